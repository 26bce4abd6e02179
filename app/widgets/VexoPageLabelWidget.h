// VexoPageLabelWidget.h: a label that shows the number of the page a strip is on: the page offset
// of one index position + 1, or nothing while the strip has no channel (third offset non-zero).
#ifndef VEXO_WIDGETS_VEXOPAGELABELWIDGET_H
#define VEXO_WIDGETS_VEXOPAGELABELWIDGET_H

#include <QLabel>

#include "app/gateways/PageController.h"

namespace vexo {

class VexoPageLabelWidget : public QLabel, public IPageChangeSubscriber {
  Q_OBJECT

 public:
  // position: 0, 1 or 2 (larger ones are taken as 2).
  VexoPageLabelWidget(uint32 position, IPageController* pageController, QWidget* parent);

  void PagesChanged(const PageIndexOffsets& offsets) override;

 private:
  uint32 _position;
};

}  // namespace vexo

#endif
