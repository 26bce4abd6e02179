/*
 * Turns page offsets into the label's text, so an offset of 3 reads as 4, and clamps the position
 * once in the constructor so that PagesChanged can use it unchecked.
 */
#include "app/widgets/VexoPageLabelWidget.h"

namespace vexo {

VexoPageLabelWidget::VexoPageLabelWidget(uint32 position, IPageController* pageController,
                                         QWidget* parent)
    : QLabel(parent), _position(qMin<uint32>(position, kNumPageIndexPositions - 1)) {
  setTextFormat(Qt::PlainText);
  SetPageController(pageController);
}

void VexoPageLabelWidget::PagesChanged(const PageIndexOffsets& offsets) {
  setText((offsets.GetIndexOffset(2) == 0)
              ? QString::number(offsets.GetIndexOffset(_position) + 1)
              : QString());
}

}  // namespace vexo
