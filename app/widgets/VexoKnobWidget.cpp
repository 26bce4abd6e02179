/*
 * Turns pointer positions into values on a rotary control and paints the result. Press and move
 * events go through MouseUpdate(), which gets a normalized position from GetPositionAt() and sends
 * either that, clamped, or the raw centre value. paintEvent() fetches the face under a text key
 * whose flags and colours DrawPixmap() reads back, then draws the pointer over it. The angle
 * formulas in GetPositionAt() and paintEvent() are inverses of each other and must change
 * together.
 */
#include "app/widgets/VexoKnobWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/PixmapKeys.h"

namespace vexo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kKnobSize = 19;

}  // namespace

VexoKnobWidget::VexoKnobWidget(IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, QWidget* parent)
    : VexoSimpleWidget(gateway, pageController, parent) {
  setMaximumHeight(kKnobSize);
}

VexoKnobWidget::~VexoKnobWidget() = default;

QSize VexoKnobWidget::sizeHint() const { return QSize(kKnobSize, kKnobSize); }

QSize VexoKnobWidget::minimumSizeHint() const { return sizeHint(); }

void VexoKnobWidget::SetCenterValue(const ControlPointValue& value) {
  if (value == _centerValue) return;
  _centerValue = value;
  update();
}

// For 59 x 19, s is 19 and d is -9, so the square runs from (20, 0) to (38, 18). QRect's two-point
// form includes both corners, hence the - 1.
QRect VexoKnobWidget::GetKnobRect(int w, int h) const {
  const int s = std::min(w, h);
  const int d = (-s) / 2;
  const QPoint tl(w / 2 + d, h / 2 + d);
  return QRect(tl, QPoint(tl.x() + s - 1, tl.y() + s - 1));
}

bool VexoKnobWidget::IsPointInKnobArea(const QPoint& p) const {
  const double a = width() * 0.5;
  const double b = height() * 0.5;
  // An empty widget would divide by zero below.
  if ((a <= 0.0) || (b <= 0.0)) return false;
  const double x = p.x() - a;
  const double y = p.y() - b;
  return (x * x) / (a * a) + (y * y) / (b * b) < 1.0;
}

// Screen y grows downward, so the angles grow clockwise. Those below pi / 2 gain a full turn,
// which puts the jump at straight down, in the middle of the dead zone: results run from -1/6
// there and to its left up to just under 7/6 on its right. Straight up is 3 pi / 2 and gives 0.5.
float VexoKnobWidget::GetPositionAt(const QPoint& p) const {
  const double dx = p.x() - width() * 0.5;
  const double dy = p.y() - height() * 0.5;
  double theta;
  // The exact centre also lands here and reads as straight up.
  if (dx == 0.0) {
    theta = (dy > 0.0) ? kPi / 2.0 : 3.0 * kPi / 2.0;
  } else {
    theta = std::atan2(dy, dx);
    if (theta < 0.0) theta += 2.0 * kPi;
  }
  if (theta < kPi / 2.0) theta += 2.0 * kPi;
  return static_cast<float>((theta - 3.0 * kPi / 4.0) / (3.0 * kPi / 2.0));
}

bool VexoKnobWidget::MouseUpdate(const QPoint& p, bool press) {
  if (!IsAcceptingUserInput()) return false;
  float v = GetPositionAt(p);
  // The 0.01 margin keeps a press right at an end of the arc from counting as the dead zone. The
  // centre value is raw, so it does not go through the normalized SetValue().
  if (press && HasCenterValue() && ((v < -0.01f) || (v > 1.01f))) {
    SetValueRaw(_centerValue, 0);
    UpdateUserInterface();
    return true;
  }
  // With the value at 1.0, a move to v = -0.16 below the centre changes halves and is dropped,
  // while v = 1.12 stays in the right half and is clamped to 1.0 further down.
  if (!press) {
    const ControlPointValue& now = GetDisplayValue();
    const float current = (now.GetType() == CPV_TYPE_FLOAT) ? now.GetFloat() : -1.0f;
    // No jump across the dead zone: a drag through the bottom stops at the end it left.
    if (((v <= 0.5f) != (current <= 0.5f)) && (p.y() > height() / 2)) return false;
  }
  v = std::min(1.0f, std::max(0.0f, v));
  ControlPointValue value;
  value.SetFloat(v);
  SetValue(value, 0);
  UpdateUserInterface();
  return true;
}

void VexoKnobWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!IsPointInKnobArea(p)) {
    // An ignored press is offered to the parent widget by Qt.
    e->ignore();
    return;
  }
  if (IsRightClickEvent(e)) {
    VexoSimpleWidget::mousePressEvent(e);
    return;
  }
  _dragging = true;
  (void)MouseUpdate(p, true);
}

void VexoKnobWidget::mouseMoveEvent(QMouseEvent* e) {
  if (_dragging) (void)MouseUpdate(e->position().toPoint(), false);
}

void VexoKnobWidget::mouseReleaseEvent(QMouseEvent*) { _dragging = false; }

void VexoKnobWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool accepting = IsAcceptingUserInput();
  const QColor knob =
      accepting ? _knobColor : palette().color(QPalette::Disabled, QPalette::Button);
  const QColor background = GetPaletteBackgroundColor(this);
  const char letter = (GetRawValue() == _centerValue) ? 'c' : 'r';
  // The wedge belongs to the picture too, so knobs with and without a centre value never share.
  const QString key = QString::asprintf("%cknob_%i_%i_%i_%i_%i_%i_%i_%i", letter,
                                        accepting ? 1 : 0, knob.red(), knob.green(), knob.blue(),
                                        background.red(), background.green(), background.blue(),
                                        HasCenterValue() ? 1 : 0);
  const QRect r = GetKnobRect(width(), height());
  QPixmap pm;
  if (GetPixmap(ToPixmapKey(key), r.width(), r.height(), pm) ==
      korvel::B_NO_ERROR) {
    p.drawPixmap(r.topLeft(), pm);
  }
  const ControlPointValue& v = GetDisplayValue();
  // An unset value shows the face without a pointer.
  if (v.GetType() == CPV_TYPE_UNSET) return;
  p.setPen(QPen(accepting ? QColor(Qt::black) : QColor(Qt::darkGray), 2));
  const float x = (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
  // Position 0.0 gives -5 pi / 4, the lower left; 0.5 gives -pi / 2, straight up; 1.0 gives pi /
  // 4, the lower right.
  DrawRadial(p, r, static_cast<float>(x * 3.0 * kPi / 2.0 - 5.0 * kPi / 4.0), 0.8f);
}

void VexoKnobWidget::DrawRadial(QPainter& p, const QRect& r, float angle, float f) const {
  const int cx = (r.left() + r.right()) / 2 + 1;
  const int cy = (r.top() + r.bottom()) / 2 + 1;
  const double dx = std::cos(angle) * r.width() * f * 0.5;
  const double dy = std::sin(angle) * r.height() * f * 0.5;
  p.drawLine(cx, cy, cx + static_cast<int>(0.5 + dx), cy + static_cast<int>(0.5 + dy));
}

status_t VexoKnobWidget::DrawPixmap(const korvel::String& key, QPixmap& pixmap) const {
  if (!key.StartsWith("rknob") && !key.StartsWith("cknob")) return korvel::B_ERROR;
  const QStringList pieces =
      QString::fromUtf8(key.Cstr(), static_cast<int>(key.Length())).split(QLatin1Char('_'));
  const bool active = (pieces.size() < 2) || !pieces[1].startsWith(QLatin1Char('0'));
  const QColor knob(PixmapKeyInt(pieces, 2, 192), PixmapKeyInt(pieces, 3, 192), PixmapKeyInt(pieces, 4, 192));
  const QColor background(PixmapKeyInt(pieces, 5, 128), PixmapKeyInt(pieces, 6, 128),
                          PixmapKeyInt(pieces, 7, 128));
  const bool wedge = PixmapKeyInt(pieces, 8, 0) != 0;
  QPainter p(&pixmap);
  return DrawKnob(p, pixmap.width(), pixmap.height(), knob, background, key.Cstr()[0] == 'c',
                  wedge, active ? QColor(Qt::black) : QColor(Qt::gray));
}

status_t VexoKnobWidget::DrawKnob(QPainter& p, int w, int h, const QColor& knob,
                                  const QColor& background, bool atCenter, bool wedge,
                                  const QColor& outline) const {
  p.fillRect(0, 0, w, h, background);
  // Leaves one pixel around the face: 1 to 17 in a 19 pixel pixmap.
  const QRect r(QPoint(1, 1), QPoint(w - 2, h - 2));
  p.setPen(Qt::NoPen);
  auto shade = [](int c, double factor) {
    return std::min(255, std::max(0, static_cast<int>(c * factor)));
  };
  // Twelve slices shade the face. Doubling the angle makes opposite slices equal: a channel of 192
  // becomes 229 in the slice at 120 degrees and 154 in the one at 30. drawPie() counts in
  // sixteenths of a degree.
  for (int a = 0; a < 360; a += 30) {
    const double factor = 1.0 + 0.2 * std::sin((2.0 * a + 225.0) * kPi / 180.0);
    p.setBrush(QColor(shade(knob.red(), factor), shade(knob.green(), factor),
                      shade(knob.blue(), factor)));
    p.drawPie(r, a * 16, 30 * 16);
  }
  if (wedge) {
    p.setPen(QColor(Qt::darkGray).darker(200));
    p.setBrush(atCenter ? QColor(Qt::lightGray) : QColor(Qt::white));
    // Runs clockwise from -55 to -125 degrees, centred on straight down and 10 degrees short of
    // the dead zone's edge on each side.
    p.drawPie(r, -55 * 16, -70 * 16);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(outline);
  p.drawEllipse(r);
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
