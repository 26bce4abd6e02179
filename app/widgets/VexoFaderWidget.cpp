/*
 * Turns mouse positions into normalized values and values into a painted thumb. A press fixes the
 * offset between pointer and thumb, MouseUpdate converts the pointer position to 0..1 and sets the
 * value, and UpdateUserInterface schedules a repaint when the centre has moved. The paint stores
 * the centre it drew in _thumbCenter, which later serves both as the old band to erase and as the
 * place of the thumb in press tests. Thumb pictures are fetched by a key that DrawPixmap parses
 * back.
 */
#include "app/widgets/VexoFaderWidget.h"

#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <QRegion>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/PixmapKeys.h"

namespace vexo {


// ---- VexoFaderWidget

VexoFaderWidget::VexoFaderWidget(bool horizontal, IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent)
    : VexoSimpleWidget(gateway, pageController, parent), _horizontal(horizontal) {
  _thumbColor = GetDefaultThumbColor();
}

VexoFaderWidget::~VexoFaderWidget() = default;

QSize VexoFaderWidget::sizeHint() const { return _horizontal ? QSize(40, 21) : QSize(21, 40); }

QSize VexoFaderWidget::minimumSizeHint() const { return sizeHint(); }

QColor VexoFaderWidget::GetDefaultThumbColor() const {
  return (GetVTColorSet() == 1) ? QColor(Qt::white) : QColor(95, 95, 95);
}

void VexoFaderWidget::SetThumbColor(const QColor& color) {
  _thumbColor = color;
  update();
}

// The integer quotient is raised to the next odd number, so the thumb has a true middle pixel and
// is never shorter than 1: length 200 gives 30, then 31; length 1 gives 0, then 1.
int VexoFaderWidget::GetThumbExtent(int length) const {
  const int t = (22 * length) / 145;
  return ((t % 2) == 0) ? t + 1 : t;
}

int VexoFaderWidget::GetThumbCenter(float x, int length) const {
  const int e = GetThumbExtent(length);
  const float along = _horizontal ? x : 1.0f - x;
  return static_cast<int>(e * 0.5f + along * static_cast<float>(length - e));
}

int VexoFaderWidget::GetThumbCenter(int length) const {
  const ControlPointValue& v = GetDisplayValue();
  if (v.GetType() != CPV_TYPE_FLOAT) return -1;
  return GetThumbCenter(v.GetFloat(), length);
}

// Reads the stored centre, so it describes the thumb as last painted, not the current value.
QRect VexoFaderWidget::GetThumbRectangle(int w, int h) const {
  const int e = GetThumbExtent(_horizontal ? w : h);
  const int start = _thumbCenter - e / 2;
  return _horizontal ? QRect(QPoint(start, 0), QPoint(start + e - 1, h - 1))
                     : QRect(QPoint(0, start), QPoint(w - 1, start + e - 1));
}

QRect VexoFaderWidget::GetGrooveRectangle(int w, int h) const {
  const int length = _horizontal ? w : h;
  const int atOne = GetThumbCenter(1.0f, length);
  const int atZero = GetThumbCenter(0.0f, length);
  return _horizontal ? QRect(QPoint(atZero, h / 2 - 1), QPoint(atOne, h / 2 + 1))
                     : QRect(QPoint(w / 2 - 1, atOne), QPoint(w / 2 + 1, atZero));
}

// Spans the full cross length even where an override narrows the thumb, so the band covers both
// forms.
QRect VexoFaderWidget::GetThumbBand(int c) const {
  const int e = GetThumbExtent(GetLength());
  const int start = c - e / 2;
  return _horizontal ? QRect(start, 0, e, height()) : QRect(0, start, width(), e);
}

int VexoFaderWidget::PointerOf(const QMouseEvent* e) const {
  const QPointF p = e->position();
  return static_cast<int>(_horizontal ? p.x() : p.y());
}

bool VexoFaderWidget::MouseUpdate(QMouseEvent* e, int pointer, bool press) {
  if (!IsAcceptingUserInput()) return false;
  const int length = GetLength();
  const int e0 = GetThumbExtent(length);
  const float travel = static_cast<float>(length - e0);
  // A fader no longer than its thumb has nowhere to move it.
  if (travel <= 0.0f) return false;
  // g is the thumb's leading edge, from 0 to travel. Pointer 150 with offset 0 at length 200 gives
  // 134.5 of 169, which puts the centre back at 150.
  float g = static_cast<float>(pointer + _dragOffset) - e0 * 0.5f;
  // Only a press is refused in the end zones; a move beyond them is clamped below, so a drag holds
  // its limit.
  if (press && ((g < 0.0f) || (g > travel))) {
    const QPoint at(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    if (!GetThumbRectangle(width(), height()).contains(at)) return false;
  }
  g = (g < 0.0f) ? 0.0f : ((g > travel) ? travel : g);
  float x = g / travel;
  if (!_horizontal) x = 1.0f - x;
  ControlPointValue v;
  v.SetFloat(x);
  SetValue(v, 0);
  UpdateUserInterface();
  return true;
}

void VexoFaderWidget::UpdateUserInterface() {
  const int c = GetThumbCenter(GetLength());
  // Compares with the painted centre, not the previous value: a change that stays on the same
  // pixel costs no paint.
  if (c == _thumbCenter) return;
  update(QRegion(GetThumbBand(_thumbCenter)) + GetThumbBand(c));
}

// Calls the base by name, as the override would skip the repaint when only the enabled state
// changed.
void VexoFaderWidget::FullUpdateUserInterface() { VexoSimpleWidget::UpdateUserInterface(); }

void VexoFaderWidget::mousePressEvent(QMouseEvent* e) {
  if (IsRightClickEvent(e)) {
    VexoSimpleWidget::mousePressEvent(e);
    return;
  }
  const int pointer = PointerOf(e);
  const int c = GetThumbCenter(GetLength());
  // With the centre at 100, a press at 95 stores 6 and a later move to 45 aims at 51. A press at
  // 150 gives -49, beyond half the extent of 31, so the offset drops to 0 and the thumb jumps to
  // the pointer.
  _dragOffset = (c < 0) ? 0 : c - pointer + 1;
  const int half = GetThumbExtent(GetLength()) / 2;
  if ((_dragOffset > half) || (-_dragOffset > half)) _dragOffset = 0;
  // A refused press leaves _dragging false, so the moves after it are ignored.
  _dragging = MouseUpdate(e, pointer, true);
}

void VexoFaderWidget::mouseMoveEvent(QMouseEvent* e) {
  if (_dragging) (void)MouseUpdate(e, PointerOf(e), false);
}

void VexoFaderWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) return;
  _dragging = false;
}

void VexoFaderWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawGroove(p, GetGrooveRectangle(width(), height()));
  // Must be stored before GetThumbRectangle, which reads it.
  _thumbCenter = GetThumbCenter(GetLength());
  if (_thumbCenter >= 0) DrawThumb(p, GetThumbRectangle(width(), height()));
}

void VexoFaderWidget::DrawGroove(QPainter& p, const QRect& groove) {
  p.fillRect(groove, palette().color(QPalette::Active, QPalette::Text));
}

void VexoFaderWidget::DrawThumbInColor(QPainter& p, const QRect& thumb, const QColor& color) {
  const int active = (isEnabled() && IsAcceptingUserInput()) ? 1 : 0;
  const korvel::String key = ToPixmapKey(QString::asprintf("%cfaderthumb_%i_%i_%i_%i",
                                                     GetOrientationLetter(), active, color.red(),
                                                     color.green(), color.blue()));
  QPixmap pm;
  if (GetPixmap(key, thumb.width(), thumb.height(), pm) == korvel::B_NO_ERROR) {
    p.drawPixmap(thumb.topLeft(), pm);
  }
}

void VexoFaderWidget::DrawThumb(QPainter& p, const QRect& thumb) {
  DrawThumbInColor(p, thumb, _thumbColor);
}

status_t VexoFaderWidget::DrawPixmap(const korvel::String& key, QPixmap& pixmap) const {
  if (!key.StartsWith("hfaderthumb_") && !key.StartsWith("vfaderthumb_")) {
    return korvel::B_ERROR;
  }
  const bool horizontal = key.Cstr()[0] == 'h';
  const QStringList pieces = PixmapKeyPieces(key, 12);
  const bool active = !pieces[0].startsWith(QLatin1Char('0'));
  QColor base(PixmapKeyInt(pieces, 1, 255), PixmapKeyInt(pieces, 2, 255), PixmapKeyInt(pieces, 3, 255));
  const int w = pixmap.width();
  const int h = pixmap.height();
  if (!active) base = base.lighter(150);
  const QColor shadow = base.darker(228);

  QPainter p(&pixmap);
  p.fillRect(0, 0, w, h, base);
  p.setPen(shadow);
  p.drawLine(w - 1, h - 1, w - 1, 0);
  p.drawLine(w - 1, h - 1, 0, h - 1);
  p.drawLine(w - 2, h - 2, w - 2, 1);
  p.drawLine(w - 2, h - 2, 1, h - 2);
  if (active) {
    // A height of 31 gives 16 shaded rows, 2 to 17. Heights below 5 give none, so the loop never
    // divides by zero.
    const int n = static_cast<int>(h * 3.0 / 5.0 - 2.0);
    for (int i = 0; i < n; i++) {
      p.setPen(MixColors(shadow, base, static_cast<float>(i) / static_cast<float>(n)));
      p.drawLine(2, i + 2, w - 3, i + 2);
    }
  }
  QColor line;
  // Judged on the lightened base: red 100 is 150 when inactive, still under 160, so it takes the
  // lighter line.
  if (std::max({base.red(), base.green(), base.blue()}) < 160) {
    line = active ? QColor(Qt::white) : base.lighter(125);
  } else {
    line = active ? base.darker(292) : base.darker(146);
  }
  p.setPen(line);
  if (horizontal) {
    p.drawLine((w - 1) / 2, 0, (w - 1) / 2, h - 1);
  } else {
    p.drawLine(0, (h - 1) / 2, w - 1, (h - 1) / 2);
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
