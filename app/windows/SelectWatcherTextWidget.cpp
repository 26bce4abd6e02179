/*
 * Merges the states of two select watchers into one number and shades a text field's background by
 * it. GetPaintColors shades the plain background first and may then mix in a tint for a value at
 * its minimum. SelectStateUpdated only asks for a repaint, so the colours are worked out afresh
 * from the watchers each time. The show and hide events switch both watchers together.
 */
#include "app/windows/SelectWatcherTextWidget.h"

#include "app/qtsupport/ColorSets.h"

namespace vexo {

// Both watchers start with the hidden bit set, as a new widget is not yet shown; the first
// showEvent clears it.
SelectWatcherTextWidget::SelectWatcherTextWidget(IControlPointValueUpdateGateway* valueGateway,
                                                 IControlPointValueUpdateGateway* selectGateway,
                                                 IPageController* pageController, QWidget* parent)
    : VexoTextWidget(valueGateway, pageController, parent),
      _first(selectGateway, pageController, kDisableBitHidden, this),
      _second(selectGateway, pageController, kDisableBitHidden, this) {}

int SelectWatcherTextWidget::GetSelectState() const {
  const int a = _first.GetSelectState();
  const int b = _second.GetSelectState();
  // 2 is tested before 1, so states 1 and 2 together give 2.
  if ((a == 2) || (b == 2)) return 2;
  if ((a == 1) || (b == 1)) return 1;
  return 0;
}

QColor SelectWatcherTextWidget::ModifyColorWithSelectState(const QColor& color) const {
  const bool dark = (GetVTColorSet() == 1);
  switch (GetSelectState()) {
    case 1:
      return dark ? QColor(Qt::darkGreen) : color.darker(120);
    case 2:
      return dark ? QColor(Qt::black) : color.lighter(120);
    default:
      return color;
  }
}

void SelectWatcherTextWidget::GetPaintColors(QColor& foreground, QColor& background) const {
  background = ModifyColorWithSelectState(GetBackgroundColor());
  foreground = GetDefaultForegroundColor();
  if (GetBarStyle() & kTextBarTintAtMinimum) {
    const ControlPointValue& nv = GetDisplayValue();
    // A value that is not a float counts as being at the minimum, so an unset field is tinted too.
    if ((nv.GetType() != CPV_TYPE_FLOAT) || (nv.GetFloat() <= 0.0f)) {
      background = MixColors(background, foreground.lighter(110), 0.5f);
    }
  }
}

void SelectWatcherTextWidget::SelectStateUpdated() { update(); }

void SelectWatcherTextWidget::showEvent(QShowEvent* e) {
  VexoTextWidget::showEvent(e);
  for (VexoSelectWatcher* w : {&_first, &_second}) {
    // Only the hidden bit changes; other reasons for disabling a watcher stay as they are.
    w->SetDisableBits(w->GetDisableBits() & ~kDisableBitHidden);
  }
}

void SelectWatcherTextWidget::hideEvent(QHideEvent* e) {
  VexoTextWidget::hideEvent(e);
  for (VexoSelectWatcher* w : {&_first, &_second}) {
    w->SetDisableBits(w->GetDisableBits() | kDisableBitHidden);
  }
}

}  // namespace vexo
