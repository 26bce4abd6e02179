/*
 * Keeps a checkable button and a bool control point in step in both directions. Incoming values
 * pass through UpdateUserInterface to setChecked, whose toggled signal refreshes colours and
 * label. A click makes Qt flip the state, emit toggled and then emit clicked, and only that last
 * signal sends a value out.
 */
#include "app/widgets/VexoToggleButtonWidget.h"

#include "app/qtsupport/ColorSets.h"

namespace vexo {

VexoToggleButtonWidget::VexoToggleButtonWidget(const QString& label,
                                               IControlPointValueUpdateGateway* gateway,
                                               IPageController* pageController, QWidget* parent)
    : VexoButtonWidget(label, gateway, pageController, parent), _offLabel(label), _onLabel(label) {
  Connect();
}

VexoToggleButtonWidget::VexoToggleButtonWidget(const QString& offLabel, const QString& onLabel,
                                               IControlPointValueUpdateGateway* gateway,
                                               IPageController* pageController, QWidget* parent)
    : VexoButtonWidget(offLabel, gateway, pageController, parent),
      _twoLabels(true),
      _offLabel(offLabel),
      _onLabel(onLabel) {
  Connect();
}

void VexoToggleButtonWidget::Connect() {
  setCheckable(true);
  connect(this, SIGNAL(clicked()), this, SLOT(Clicked()));
  connect(this, SIGNAL(toggled(bool)), this, SLOT(Toggled()));
}

void VexoToggleButtonWidget::UpdateUserInterface() {
  VexoButtonWidget::UpdateUserInterface();
  const ControlPointValue& v = GetDisplayValue();
  // setChecked emits toggled but not clicked: a value from the mixer is not sent back.
  setChecked((v.GetType() == CPV_TYPE_BOOL) && v.GetBool());
}

// Qt has already flipped the state when clicked arrives, so isChecked() is the new state: a click
// on an unchecked button sends true.
void VexoToggleButtonWidget::Clicked() {
  ControlPointValue v;
  v.SetBool(isChecked());
  SetValue(v, 0);
}

// Qt emits toggled only on a real change, so a repeated equal value does not get here.
void VexoToggleButtonWidget::Toggled() {
  UpdateColors();
  if (_twoLabels) setText(isChecked() ? _onLabel : _offLabel);
}

void VexoToggleButtonWidget::SetColors(const QColor& checked, const QColor& unchecked) {
  _checkedColor = checked;
  _uncheckedColor = unchecked;
  _customColors = true;
  UpdateColors();
}

void VexoToggleButtonWidget::UpdateColors() {
  if (!_customColors) {
    UnsetPalette(this);
    return;
  }
  SetButtonColor(this, isChecked() ? _checkedColor : _uncheckedColor, GetCustomTextColor());
}

const QColor* VexoToggleButtonWidget::GetCustomTextColor() const { return nullptr; }

}  // namespace vexo
