/*
 * Shows a string control point as label text: UpdateUserInterface() hands the display value to
 * SetTextFromValue(), which subclasses can also call with a value of their own.
 */
#include "app/widgets/VexoLabelWidget.h"

namespace vexo {

VexoLabelWidget::VexoLabelWidget(IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<QLabel>(gateway, pageController, parent, false) {
  setTextFormat(Qt::PlainText);
}

status_t VexoLabelWidget::AddValuesForSubcue(AddressValueTable&, uint32) const {
  return korvel::B_NO_ERROR;
}

void VexoLabelWidget::UpdateUserInterface() { SetTextFromValue(GetDisplayValue()); }

void VexoLabelWidget::SetTextFromValue(const ControlPointValue& v) {
  if (v.GetType() == CPV_TYPE_STRING) {
    const korvel::String& s = v.GetString();
    setText(QString::fromUtf8(s.Cstr(), static_cast<int>(s.Length())));
  } else {
    // Clears the old text when the value changes from a string to another type.
    setText(QString());
  }
}

}  // namespace vexo
