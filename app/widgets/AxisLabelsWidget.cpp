/*
 * Draws the labels that a provider gives for one axis, centred on the positions it returns. For
 * each paint the widget works out the length to ask with, then turns each label into a rectangle,
 * drops those wholly outside, shifts the rest inside the edges and skips one that meets the label
 * drawn before it. The rectangles and texts that survive are kept until the next paint, so they
 * can be read back. The size hints use the same provider, through a cached width.
 */
#include "app/widgets/AxisLabelsWidget.h"

#include <QPainter>
#include <algorithm>

#include "app/qtsupport/ColorSets.h"

namespace vexo {

AxisLabelsWidget::AxisLabelsWidget(const ILabelInfoProvider* provider, bool horizontal,
                                   unsigned long axis, QWidget* parent, QWidget* leadingCompanion,
                                   QWidget* trailingCompanion)
    : QWidget(parent), _provider(provider), _horizontal(horizontal), _axis(axis) {
  _companions[0] = leadingCompanion;
  _companions[1] = trailingCompanion;
  setSizePolicy(horizontal ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed)
                           : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred));
}

void AxisLabelsWidget::SetProvider(const ILabelInfoProvider* provider) {
  _provider = provider;
  // The cached width has to go before minimumSizeHint is asked, or the new minimum would still fit
  // the old provider's texts.
  _maxLabelWidth = -1;
  setMinimumSize(minimumSizeHint());
  update();
}

int AxisLabelsWidget::GetMaxLabelWidth() const {
  if (_maxLabelWidth >= 0) return _maxLabelWidth;
  if (_provider == nullptr) return 0;
  const QFontMetrics fm(font());
  int widest = 0;
  QString text;
  int position = 0;
  // The length of 1 is a dummy, as only the texts are measured. The loop ends at the first index
  // the provider refuses, so a provider has to run out of labels at some point.
  for (unsigned long n = 0; _provider->GetNthLabelInfoAux(_axis, n, 1, text, position) ==
                            korvel::B_NO_ERROR;
       n++) {
    widest = std::max(widest, fm.horizontalAdvance(text));
  }
  _maxLabelWidth = widest;
  return widest;
}

QSize AxisLabelsWidget::sizeHint() const {
  // Just the thickness across the axis is asked for; the 0 leaves the extent along it to the
  // layout.
  if (_horizontal) return QSize(0, fontMetrics().lineSpacing() + 2 * _margin);
  return QSize(GetMaxLabelWidth() + 2 * _margin, 0);
}

QSize AxisLabelsWidget::minimumSizeHint() const { return sizeHint(); }

void AxisLabelsWidget::paintEvent(QPaintEvent*) {
  _drawnRects.clear();
  _drawnTexts.clear();
  QPainter p(this);
  p.setFont(font());
  // The background of the first widget up the parents that paints its own, else the window's.
  const QWidget* filler = this;
  while (!filler->autoFillBackground() && (filler->parentWidget() != nullptr) &&
         !filler->isWindow()) {
    filler = filler->parentWidget();
  }
  p.fillRect(rect(), GetPaletteBackgroundColor(filler));
  if (_provider == nullptr) return;
  p.setPen(GetPaletteForegroundColor(this));
  const QFontMetrics fm(font());
  const int lineHeight = fm.height() + 4;
  int length = _horizontal ? width() : height();
  for (const auto& c : _companions) {
    // A companion that has been deleted reads as null and takes nothing. With a height of 100 and
    // a shown companion 30 high, the provider is asked with 70.
    if (!c.isNull() && !c->isHidden()) length -= _horizontal ? c->width() : c->height();
  }
  const QRect bounds = rect();
  QRect last;
  QString text;
  int pos = 0;
  for (unsigned long n = 0;
       _provider->GetNthLabelInfo(this, _axis, n, length, text, pos) == korvel::B_NO_ERROR; n++) {
    QRect r;
    if (_horizontal) {
      const int s = fm.horizontalAdvance(text) + 2 * _margin;
      r = QRect(pos - s / 2, 0, s, height());
    } else {
      r = QRect(0, pos - lineHeight / 2, width(), lineHeight);
    }
    // Tested before the shift; otherwise a label far outside would be pulled in and drawn at the
    // edge.
    if (!r.intersects(bounds)) continue;
    // Shifted inside at either end, keeping its size.
    if (_horizontal) {
      // The left edge is corrected last, so a label wider than the widget keeps its beginning
      // visible.
      if (r.right() > bounds.right()) r.moveRight(bounds.right());
      if (r.left() < 0) r.moveLeft(0);
    } else {
      if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
      if (r.top() < 0) r.moveTop(0);
    }
    // Compares the shifted rectangle with the last one drawn, not the last one offered, so a
    // dropped label doesn't block the next. This relies on the provider giving positions in order
    // along the axis.
    if (!last.isNull() && r.intersects(last)) continue;
    p.drawText(r, _textFlags, text);
    last = r;
    _drawnRects.push_back(r);
    _drawnTexts.push_back(text);
  }
}

void AxisLabelsWidget::mousePressEvent(QMouseEvent* e) {
  QWidget::mousePressEvent(e);
  // Sent for a press of any button, after the base class has handled the event.
  emit Clicked();
}

}  // namespace vexo
