/*
 * Ties the items of a combo box to fixed values held in a vector that runs parallel to them. A
 * choice arrives through the activated signal and leaves through SetValue. An arriving value is
 * looked up in the vector by UpdateUserInterface, whose setCurrentIndex does not emit activated,
 * so nothing is sent back.
 */
#include "app/widgets/VexoComboBoxWidget.h"

namespace vexo {

VexoComboBoxWidget::VexoComboBoxWidget(const QString& placeholder,
                                       IControlPointValueUpdateGateway* gateway,
                                       IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<VexoComboBox>(gateway, pageController, parent, true),
      _placeholder(placeholder) {
  QFont f = font();
  if (f.pixelSize() < 12) {  // a point-sized font reports -1
    f.setPixelSize(12);
    setFont(f);
  }
  setAcceptDrops(true);
  connect(this, qOverload<int>(&QComboBox::activated), this,
          &VexoComboBoxWidget::SelectionChanged);
}

int32 VexoComboBoxWidget::GetDefaultDataTypeKey() const { return 1; }

void VexoComboBoxWidget::AddState(const QString& text, const ControlPointValue& value,
                                  const QString& tooltip) {
  // Item and value are appended together, so item i keeps the value _states[i].
  addItem(text);
  if (!tooltip.isNull()) setItemData(count() - 1, tooltip, Qt::ToolTipRole);
  _states.push_back(value);
}

void VexoComboBoxWidget::SelectionChanged(int index) {
  if ((index < 0) || (static_cast<size_t>(index) >= _states.size())) return;
  SetValue(_states[static_cast<size_t>(index)], 0);
}

void VexoComboBoxWidget::UpdateUserInterface() {
  setEnabled(IsAcceptingUserInput());
  const ControlPointValue& v = GetDisplayValue();
  int found = -1;
  // Searched from the end so that the later of two equal values wins: with 0, 1, 1, 2 an arriving
  // 1 selects index 2.
  for (size_t i = _states.size(); i-- > 0;) {
    if (_states[i] == v) {
      found = static_cast<int>(i);
      break;
    }
  }
  setCurrentIndex(found);
}

}  // namespace vexo
