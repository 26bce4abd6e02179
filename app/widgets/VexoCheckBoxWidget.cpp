/*
 * Keeps a check box and one bool control point in step in both directions: a click goes out
 * through SetValue, and UpdateUserInterface brings the displayed value back into the box. Both
 * paths end in UpdateColors, so the optional target widget follows the state whoever changed it.
 */
#include "app/widgets/VexoCheckBoxWidget.h"

#include <QPalette>

namespace vexo {

VexoCheckBoxWidget::VexoCheckBoxWidget(const QString& text,
                                       IControlPointValueUpdateGateway* gateway,
                                       IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<QCheckBox>(gateway, pageController, parent, true) {
  setText(text);
  setAcceptDrops(true);
  // Uses clicked and not toggled: setChecked emits toggled but not clicked, so showing an arrived
  // value does not send it out again.
  connect(this, &QCheckBox::clicked, this, &VexoCheckBoxWidget::UserClicked);
}

int32 VexoCheckBoxWidget::GetDefaultDataTypeKey() const { return 3; }

void VexoCheckBoxWidget::UserClicked() {
  ControlPointValue v;
  v.SetBool(isChecked());
  SetValue(v, 0);
  UpdateColors();
}

void VexoCheckBoxWidget::UpdateUserInterface() {
  const ControlPointValue& v = GetDisplayValue();
  setChecked((v.GetType() == CPV_TYPE_BOOL) && v.GetBool());
  setEnabled(IsAcceptingUserInput());
  UpdateColors();
}

void VexoCheckBoxWidget::SetColors(const QColor& checked, const QColor& unchecked,
                                   QWidget* target) {
  _colorTarget = target;
  _checkedColor = checked;
  _uncheckedColor = unchecked;
  UpdateColors();
}

void VexoCheckBoxWidget::UpdateColors() {
  // The QPointer becomes null when the target is deleted, so a target may go before the box.
  if (_colorTarget.isNull()) return;
  QPalette p = _colorTarget->palette();
  p.setColor(QPalette::Window, isChecked() ? _checkedColor : _uncheckedColor);
  _colorTarget->setPalette(p);
  // Without this a child widget would not paint the Window colour set above.
  _colorTarget->setAutoFillBackground(true);
}

}  // namespace vexo
