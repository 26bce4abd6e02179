/*
 * Builds a toggle that has no gateway and decides whether it takes input from the page
 * controller's offsets.
 */
#include "app/widgets/FlipButtonWidget.h"

namespace vexo {

// Which page offset marks an empty page position (not 0: empty).
static constexpr uint32 kEmptyPositionOffset = 2;

FlipButtonWidget::FlipButtonWidget(const QString& label, IPageController* pageController,
                                   QWidget* parent)
    : VexoToggleButtonWidget(label, nullptr, pageController, parent) {
  setAcceptDrops(false);
}

void FlipButtonWidget::UpdateUserInterface() {}

bool FlipButtonWidget::ShouldAcceptUserInput() const {
  // The base class check is deliberately not combined in here, so none of its conditions can block
  // the button.
  return GetPages().GetIndexOffset(kEmptyPositionOffset) == 0;
}

QString FlipButtonWidget::GetToolTipText(const QPoint&) const {
  return QStringLiteral("Swap trim and level controls");
}

}  // namespace vexo
