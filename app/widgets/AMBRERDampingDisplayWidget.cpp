/*
 * Shows and edits a high-shelf damping curve held as two control points, a frequency and an
 * attenuation percentage. SetDisplayedChannel subscribes the pair, ControlPointValueUpdated stores
 * what arrives in _values, and painting and the start of a drag read it back from there.
 * ComputeCurve turns the pair into pixel heights. A drag takes the opposite path: pointer movement
 * shifts a handle position, which is converted to frequency and gain, limited, and sent to the
 * chosen channels. Until both values have arrived there is just the grid and no drag can start.
 */
#include "app/widgets/AMBRERDampingDisplayWidget.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/CurveScales.h"
#include "app/widgets/EQDisplayWidget.h"
#include "app/widgets/FilterCollection.h"

namespace vexo {

namespace {

constexpr int32 kRightSetControlPoints = 0;
// ComputeCurve limits its point count to the same 600, so the two numbers must be changed
// together; a smaller value here would leave the tail of the curve at 0 dB.
constexpr int kMaxCurvePoints = 600;

}  // namespace

// Nothing is subscribed in this constructor's body; values are requested once SetDisplayedChannel
// is called.
AMBRERDampingDisplayWidget::AMBRERDampingDisplayWidget(IControlPointValueUpdateGateway* gateway,
                                                       IndexedPageController* pageController,
                                                       QWidget* parent)
    : QWidget(parent),
      IControlPointValueSubscriber(gateway, false),
      ILabelInfoProvider(this),
      _pageController(pageController) {}

ControlPointAddress AMBRERDampingDisplayWidget::Address(int16 parameter, int16 channel) const {
  return ControlPointAddress(kz::AMBR, kz::EarlyReflection, parameter, channel);
}

void AMBRERDampingDisplayWidget::SetDisplayedChannel(int16 channel) {
  _channel = channel;
  IControlPointValueUpdateGateway* g = GetMixerGateway();
  g->BeginGatewayOperationBatch("");
  // The removal needs the old addresses, so it must run before _subscribed is cleared below.
  if (_subscribed.GetSize() > 0) (void)g->RemoveMixerSubscription(_subscribed, this);
  // Old values go before the new subscription is made, so a value delivered during that call would
  // not be wiped.
  _values.Clear();
  _subscribed.GetAddresses().Clear();
  if (channel >= 0) {
    (void)_subscribed.AddAddress(Address(kz::Frequency, channel));
    (void)_subscribed.AddAddress(Address(kz::Attenuation, channel));
    (void)g->AddMixerSubscription(_subscribed, this);
  }
  (void)g->EndGatewayOperationBatch();
  update();
}

// Values are stored under their full address. Lookups build theirs from _channel, so a value for
// another channel would not be drawn.
void AMBRERDampingDisplayWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                          const ControlPointValue& value) {
  (void)_values.Put(address, value);
  update();
}

// Access rights affect the handle's colour, which is worked out while painting, so a repaint is
// enough.
void AMBRERDampingDisplayWidget::AccessPoliciesChanged() { update(); }

const ControlPointValue* AMBRERDampingDisplayWidget::GetEQParameter(int16 parameter) const {
  return _values.GetValue(Address(parameter, _channel));
}

bool AMBRERDampingDisplayWidget::IsAMBRParameterAccessAllowed(int16 parameter) const {
  const ControlPointAddress a = Address(parameter, _channel);
  return GetMixerGateway()->IsAccessAllowed(kRightSetControlPoints, &a);
}

// The right to change either parameter is enough for an active handle: white at rest, red during a
// drag. Light gray means that neither may be changed.
QColor AMBRERDampingDisplayWidget::GetHandleColor() const {
  if (IsAMBRParameterAccessAllowed(kz::Attenuation) ||
      IsAMBRParameterAccessAllowed(kz::Frequency)) {
    return _dragging ? QColor(Qt::red) : QColor(Qt::white);
  }
  return QColor(Qt::lightGray);
}

// Tests presence, not type: a value that is not a float still counts here and is read as -1 by
// StoredFloat.
bool AMBRERDampingDisplayWidget::HasBothValues() const {
  return (GetEQParameter(kz::Attenuation) != nullptr) && (GetEQParameter(kz::Frequency) != nullptr);
}

// Returns -1 for a missing value or one of another type. As a frequency, -1 fails ComputeCurve's
// test for a positive value and leads to the flat line.
float AMBRERDampingDisplayWidget::StoredFloat(int16 parameter) const {
  const ControlPointValue* v = GetEQParameter(parameter);
  return ((v != nullptr) && (v->GetType() == CPV_TYPE_FLOAT)) ? v->GetFloat() : -1.0f;
}

float AMBRERDampingDisplayWidget::AttenuationToGain(float attenuation) const {
  const ControlPointValueNormalizerRef n = GetMeterDecibelsNormalizer();
  if (!n()) return -1.0f;
  ControlPointValue v;
  // The percentage counts down from the top of the scale: attenuation 0 is position 1, 25 is 0.75
  // and 100 is 0.
  v.SetFloat((100.0f - attenuation) / 100.0f);
  const ControlPointValue raw = n()->DenormalizeValue(v);
  return (raw.GetType() == CPV_TYPE_FLOAT) ? raw.GetFloat() : -1.0f;
}

// Inverse of AttenuationToGain: a gain at normalised position 0.75 gives 100 - 75 = 25 %.
float AMBRERDampingDisplayWidget::GainToAttenuation(float gain) const {
  const ControlPointValueNormalizerRef n = GetMeterDecibelsNormalizer();
  float position = -1.0f;
  if (n()) {
    ControlPointValue v;
    v.SetFloat(gain);
    const ControlPointValue normalized = n()->NormalizeValue(v);
    if (normalized.GetType() == CPV_TYPE_FLOAT) position = normalized.GetFloat();
  }
  return 100.0f - 100.0f * position;
}

// The same ten-octave axis as the EQ display's.
int AMBRERDampingDisplayWidget::GetXForFrequency(float f, int w) {
  return EQDisplayWidget::GetXForFrequency(f, w);
}

float AMBRERDampingDisplayWidget::GetFrequencyForX(int x, int w) {
  return EQDisplayWidget::GetFrequencyForX(x, w);
}

// 0 dB is y 0 and -45 dB is y h, so -15 dB at height 90 lands on 30. The result is not limited to
// the widget.
int AMBRERDampingDisplayWidget::GetYForGain(float g, int h) {
  return ToPixel(h * static_cast<double>(g) / -45.0);
}

float AMBRERDampingDisplayWidget::GetGainForY(int y, int h) {
  // The test for zero height avoids a division by zero while the widget has no size.
  return (h == 0) ? 0.0f : static_cast<float>(-45.0 * y / h);
}

bool AMBRERDampingDisplayWidget::ComputeCurve(int w, int h, std::vector<float>& y) const {
  if (!HasBothValues()) return false;
  // One point for every two pixels, between 20 and 600: width 300 gives 150 points. The lower
  // limit also keeps paintEvent's division by n - 1 away from zero.
  const int n = static_cast<int>(std::max(20u, std::min(600u, static_cast<unsigned>(w) / 2u)));
  const float gain = AttenuationToGain(StoredFloat(kz::Attenuation));
  const float f0 = StoredFloat(kz::Frequency);
  y.assign(n, 0.0f);
  // Without a usable frequency or gain the shelf would divide by zero: the flat line.
  if (!(f0 > 0.0f) || !std::isfinite(f0) || !std::isfinite(gain)) return true;
  // This is the square root of the linear gain, because the shelf formula applies it twice: -20 dB
  // gives about 0.316, and its square is 0.1.
  const float a = std::sqrt(std::pow(10.0f, gain / 20.0f));
  const float k = std::sqrt(std::fabs(a)) / 0.707f;
  for (int i = 0; i < n && i < kMaxCurvePoints; i++) {
    // The points are evenly spaced in octaves from 20 Hz: halfway along, five octaves up, is 640
    // Hz.
    const float fi = 20.0f * std::exp2(10.0f * i / n);
    const Complex s{0.0f, fi / f0};
    // Second-order high shelf with a Q of 0.707. For small s it tends to a * 1 / a = 1, so low
    // frequencies stay at 0 dB; for large s it tends to a * a, the full gain.
    const Complex hs = a * (a * (s * s) + k * s + Complex{1.0f, 0.0f}) /
                       (s * s + k * s + Complex{a, 0.0f});
    const float m = Magnitude(hs);
    // Pixels grow downwards, hence the minus sign: -45 dB becomes h. The test keeps a zero
    // magnitude out of the logarithm.
    y[i] = (m > 0.0f) ? -20.0f * std::log10(m) * h / 45.0f : 0.0f;
  }
  return true;
}

void AMBRERDampingDisplayWidget::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  QPainter p(this);
  p.fillRect(rect(), GetPaletteBackgroundColor(this));
  p.setPen(QPen(MixColors(GetPaletteForegroundColor(this), GetPaletteBackgroundColor(this), 0.2f),
                0));
  for (unsigned long n = 0; n < 9; n++) {
    QString label;
    int y = 0;
    (void)GetNthLabelInfoAux(1, n, h, label, y);
    p.drawLine(0, y, w, y);
  }
  for (int i = 0; i < 10; i++) {
    const int x = ClampPixel(i * w / 10, 0, w - 1);
    p.drawLine(x, 0, x, h);
  }
  std::vector<float> y;
  if (!ComputeCurve(w, h, y)) return;
  QPen pen = p.pen();
  pen.setColor(Qt::white);
  pen.setWidth(2);
  p.setPen(pen);
  QPainterPath path;
  const unsigned n = static_cast<unsigned>(y.size());
  bool started = false;
  for (unsigned i = 0; i < n; i++) {
    // A point that is not finite is left out, and the line joins its neighbours. The first usable
    // point starts the path at the left edge.
    if (!std::isfinite(y[i])) continue;
    if (!started) {
      path.moveTo(0, ToPixel(y[i]));
      started = true;
    }
    path.lineTo(static_cast<int>(i * static_cast<unsigned>(w) / (n - 1)), ToPixel(y[i]));
  }
  p.drawPath(path);
  // The handle is placed from the stored values, not from the drag position, and may lie partly
  // outside the widget.
  const int x = GetXForFrequency(StoredFloat(kz::Frequency), w);
  const int hy = GetYForGain(AttenuationToGain(StoredFloat(kz::Attenuation)), h);
  p.fillRect(x - 2, hy - 2, 4, 4, GetHandleColor());
}

status_t AMBRERDampingDisplayWidget::GetNthLabelInfoAux(unsigned long axis, unsigned long n,
                                                        int length, QString& label,
                                                        int& position) const {
  if ((axis == 0) && (n <= 10)) {
    const int value = GetOctaveScaleFrequency(n);
    label = GetFrequencyScaleLabel(value);
    position = GetXForFrequency(static_cast<float>(value), length);
    return korvel::B_NO_ERROR;
  }
  if ((axis == 1) && (n <= 8)) {
    // Steps of 5 dB run from 0 to -35 for n 0 to 7; n 8 goes straight to -45, the bottom edge, so
    // -40 has no label or grid line.
    const int value = (n == 8) ? -45 : -5 * static_cast<int>(n);
    label = QString::number(static_cast<double>(value), 'g');
    position = GetYForGain(static_cast<float>(value), length);
    return korvel::B_NO_ERROR;
  }
  return korvel::B_ERROR;
}

QString AMBRERDampingDisplayWidget::GetToolTipText(const QPoint& pos) const {
  return QString::asprintf("%.0fHz, %.1fdB", GetFrequencyForX(pos.x(), width()),
                           GetGainForY(pos.y(), height()));
}

bool AMBRERDampingDisplayWidget::event(QEvent* e) {
  if (ShowCurveToolTip(this, e, [this](const QPoint& p) { return GetToolTipText(p); })) {
    return true;
  }
  return QWidget::event(e);
}

void AMBRERDampingDisplayWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  _lastX = pos.x();
  _lastY = pos.y();
  _rightButton = IsRightClickEvent(e);
  _dragging = HasBothValues();
  if (_dragging) {
    // The drag starts from the handle's position, not the pointer's, so a press anywhere moves the
    // handle relatively and it does not jump. A handle beyond an edge starts at that edge.
    _dragX = ClampPixel(GetXForFrequency(StoredFloat(kz::Frequency), width()), 0, width() - 1);
    _dragY = ClampPixel(GetYForGain(AttenuationToGain(StoredFloat(kz::Attenuation)), height()), 0,
                      height() - 1);
  }
  update();
}

void AMBRERDampingDisplayWidget::mouseReleaseEvent(QMouseEvent*) {
  _dragging = false;
  update();
}

status_t AMBRERDampingDisplayWidget::AddListItem(korvel::Queue<ControlPointAddress>& queue,
                                                 bool requireSubscribed,
                                                 const ControlPointAddress& address) const {
  return AddSettableAddress(*GetMixerGateway(), queue, requireSubscribed, address);
}

void AMBRERDampingDisplayWidget::SendToList(korvel::Queue<ControlPointAddress>& list,
                                            int16 parameter, float value) {
  SendDraggedValue(*GetMixerGateway(), list, Address(parameter, _channel), value, _values, this);
}

void AMBRERDampingDisplayWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!_dragging) return;
  const QPoint pos = e->position().toPoint();
  // The sums are not limited here, only the values derived from them. A pointer dragged past an
  // edge must come back the same distance before the value changes again.
  _dragX += pos.x() - _lastX;
  _dragY += pos.y() - _lastY;
  _lastX = pos.x();
  _lastY = pos.y();
  const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
  const bool control = (e->modifiers() & Qt::ControlModifier) != 0;
  const bool requireSubscribed =
      (_pageController != nullptr) && ((e->buttons() & Qt::MiddleButton) != 0);
  // Both lists are rebuilt on each move, so pressing or releasing Shift or Ctrl during a drag
  // takes effect at once. They are separate because each parameter is sent its own value.
  korvel::Queue<ControlPointAddress> freqList;
  korvel::Queue<ControlPointAddress> attenuationList;
  ForEachFanOutChannel(_pageController, _channel, shift, control, control, true, [&](int16 u) {
    (void)AddListItem(attenuationList, requireSubscribed, Address(kz::Attenuation, u));
    (void)AddListItem(freqList, requireSubscribed, Address(kz::Frequency, u));
  });
  // The axis reaches 20480 Hz at its right end, but the value sent stops at 20000 Hz.
  const float f = std::max(20.0f, std::min(20000.0f, GetFrequencyForX(_dragX, width())));
  SendToList(freqList, kz::Frequency, f);
  const float g = std::max(-45.0f, std::min(0.0f, GetGainForY(_dragY, height())));
  // The limit applies in decibels, and the gain is then converted because the control point holds
  // a percentage.
  SendToList(attenuationList, kz::Attenuation, GainToAttenuation(g));
  update();
}

}  // namespace vexo
