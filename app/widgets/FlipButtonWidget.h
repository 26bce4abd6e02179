// FlipButtonWidget.h: the strip button that swaps a strip's trim and level controls. It is a
// toggle only the operator changes (values never move it; its owner reacts to toggled) and it
// takes input exactly at a page position that is not empty, whatever the rights.
#ifndef VEXO_WIDGETS_FLIPBUTTONWIDGET_H
#define VEXO_WIDGETS_FLIPBUTTONWIDGET_H

#include "app/widgets/VexoToggleButtonWidget.h"

namespace vexo {

class FlipButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  // No gateway; drops are refused.
  FlipButtonWidget(const QString& label, IPageController* pageController, QWidget* parent);

  void UpdateUserInterface() override;
  bool ShouldAcceptUserInput() const override;
  QString GetToolTipText(const QPoint& pos) const override;
};

}  // namespace vexo

#endif
