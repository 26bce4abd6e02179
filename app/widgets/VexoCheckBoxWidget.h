// VexoCheckBoxWidget.h: a check box that stands for one bool control point. A click sends the
// box's new state; an arriving value checks the box only when it is a bool that is true. An
// optional target widget takes the checked or the unchecked colour as its background.
#ifndef VEXO_WIDGETS_VEXOCHECKBOXWIDGET_H
#define VEXO_WIDGETS_VEXOCHECKBOXWIDGET_H

#include <QCheckBox>
#include <QColor>
#include <QPointer>

#include "app/widgets/VexoStandardWrapper.h"

namespace vexo {

class VexoCheckBoxWidget : public VexoStandardWrapper<QCheckBox> {
  Q_OBJECT

 public:
  VexoCheckBoxWidget(const QString& text, IControlPointValueUpdateGateway* gateway,
                     IPageController* pageController, QWidget* parent);

  void UpdateUserInterface() override;
  int32 GetDefaultDataTypeKey() const override;

  // Keeps the target (not owned) and both colours, then colours the target.
  void SetColors(const QColor& checked, const QColor& unchecked, QWidget* target);
  // The target's background: the checked colour while checked, else the unchecked one.
  void UpdateColors();

 public slots:
  void UserClicked();

 private:
  QPointer<QWidget> _colorTarget;
  QColor _checkedColor;
  QColor _uncheckedColor;
};

}  // namespace vexo

#endif
