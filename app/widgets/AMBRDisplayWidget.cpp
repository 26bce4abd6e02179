/*
 * Draws and edits reverb time over frequency, modelled as a feedback loop with a two-band damping
 * filter. Incoming values are stored one by one; the end of a batch turns them into a loop length,
 * a loop gain and filter coefficients, from which GetCalculatedGraph() works back to seconds for
 * the curve and the mid-band text. The time axis runs from zero at the bottom to the current
 * reverb time at the top, so it rescales with that value. Drags send values to the gateway without
 * storing them here, so the picture changes only when updates arrive.
 */
#include "app/widgets/AMBRDisplayWidget.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/UtilityFunctions.h"
#include "app/widgets/CurveScales.h"

namespace vexo {

namespace {

constexpr uint32 kChannelSlot = 3;
constexpr int32 kRightSetControlPoints = 0;
constexpr float kTwoPi = 6.2831855f;

// A value that is not a float becomes -1, which later steps treat as absent: as reverb time or
// shape factor it makes the graph invalid, and as a frequency it maps to x 0.
float FloatOf(const ControlPointValue& v) {
  return (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
}

}  // namespace

AMBRDisplayWidget::AMBRDisplayWidget(IControlPointValueUpdateGateway* gateway,
                                     IPageController* pageController, QWidget* parent)
    : VexoSimpleWidget(gateway, pageController, parent), ILabelInfoProvider(this) {
  if (gateway != nullptr) {
    // Batch ends redesign the loop.
    gateway->UnregisterSubscriber(this);
    gateway->RegisterSubscriber(this, true);
  }
  SetBaseAddress(ControlPointAddress(kz::AMBR, kz::Reverb, kz::Duration, 0));
  SetPageDelta(0, ControlPointAddress(0, 0, 0, 1));
}

// A negative band gives the four-slot form with the channel in slot 3, and sub is ignored.
// Otherwise sub takes slot 3, the channel moves to slot 4 and the band goes in slot 5.
ControlPointAddress AMBRDisplayWidget::Address(int16 parameter, int16 sub, int16 band) const {
  const int16 c = GetSubscribedAddress()[kChannelSlot];
  if (band < 0) return ControlPointAddress(kz::AMBR, kz::Reverb, parameter, c);
  return ControlPointAddress(kz::AMBR, kz::Reverb, parameter, sub, c, band);
}

void AMBRDisplayWidget::UpdateUserInterface() {}

bool AMBRDisplayWidget::IsDragSource() const { return false; }

// Builds the same nine addresses for both directions: the given one, two more per channel and
// three for each of the two bands. The channel comes from the argument, not from the current
// subscription, so a removal matches the earlier addition.
status_t AMBRDisplayWidget::DoSubscription(const ControlPointAddress& address, bool subscribe) {
  const int16 c = address[kChannelSlot];
  ListAddressSet set(9);
  (void)set.AddAddress(address);
  (void)set.AddAddress(ControlPointAddress(kz::AMBR, kz::Reverb, kz::DeltaMax, c));
  (void)set.AddAddress(ControlPointAddress(kz::AMBR, kz::Reverb, kz::ShapeFactor, c));
  for (int16 b = 0; b < 2; b++) {
    for (int16 p : {kz::Frequency, kz::Level, kz::Type}) {
      (void)set.AddAddress(ControlPointAddress(kz::AMBR, kz::Reverb, kz::Damping, p, c, b));
    }
  }
  IControlPointValueUpdateGateway* g = GetMixerGateway();
  return subscribe ? g->AddMixerSubscription(set, this) : g->RemoveMixerSubscription(set, this);
}

status_t AMBRDisplayWidget::AddMixerSubscription(const ControlPointAddress& address) {
  return DoSubscription(address, true);
}

status_t AMBRDisplayWidget::RemoveMixerSubscription(const ControlPointAddress& address) {
  return DoSubscription(address, false);
}

void AMBRDisplayWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                 const ControlPointValue& value) {
  if ((address[0] != kz::AMBR) || (address[1] != kz::Reverb)) return;
  switch (address[2]) {
    case kz::Duration: {
      const float rt = FloatOf(value);
      // The time axis is scaled by this value, so its change is announced at once and not at the
      // batch end; a repeated value stays silent.
      if (rt != _rt) {
        _rt = rt;
        emit VerticalAxisChanged();
      }
      break;
    }
    case kz::DeltaMax:
      _deltaMax = FloatOf(value);
      break;
    case kz::ShapeFactor:
      _shapeFactor = FloatOf(value);
      break;
    case kz::Damping: {
      // The band slot indexes two-element arrays, so it is forced into 0..1.
      const int b = ClampPixel(address[5], 0, 1);
      switch (address[3]) {
        case kz::Type:
          _bandType[b] = (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : 0;
          break;
        case kz::Level:
          _bandDamping[b] = FloatOf(value);
          break;
        case kz::Frequency:
          _bandFrequency[b] = FloatOf(value);
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

// Pole of a first-order filter for frequency f at 48000 samples per second. It solves p * p - 2p /
// c + 1 = 0 and takes the root of magnitude at most 1, which has the other sign of s above 12000
// Hz, where c is negative. 8000 Hz gives c = 0.5 and 2 - 1.732 = 0.268; 16000 Hz gives -0.268.
// Around 12000 Hz c nears zero and the pole does too, so 0 is returned without dividing.
float AMBRDisplayWidget::P(float f) {
  const float c = std::cos(kTwoPi * f / 48000.0f);
  if ((c == 0.0f) || ((f >= 11990.0f) && (f <= 12010.0f))) return 0.0f;
  const float r = 1.0f / (c * c) - 1.0f;
  const float s = (r < 0.0f) ? 0.0f : std::sqrt(r);
  return (f < 11990.0f) ? 1.0f / c - s : 1.0f / c + s;
}

// Keeps std::pow finite and real where it would not be: zero to a power that is not positive gives
// 0 instead of infinity or 1, and a negative base gets a whole exponent, since a fractional one
// would give NaN.
float AMBRDisplayWidget::Pow(float x, float y) {
  if ((x == 0.0f) && !(y > 0.0f)) return 0.0f;
  if (x < 0.0f) y = std::round(y);
  return std::pow(x, y);
}

void AMBRDisplayWidget::ClearCoefficients() { _a1 = _a2 = _b0 = _b1 = _b2 = 0.0f; }

void AMBRDisplayWidget::ControlPointValueUpdateBatchCompleted() {
  // A _deltaMax below 1 has a negative logarithm, which makes the length positive: time 2, shape
  // factor 0.1 and _deltaMax 0.1 give 16000 * 2 * 0.1 = 3200. With a positive time and shape
  // factor, a _deltaMax of 1 or more, or none, ends at 0.
  const float lambda = (_deltaMax > 0.0f) ? std::log10(_deltaMax) : 1.0f;
  float l0 = -16000.0f * _rt * _shapeFactor * lambda;
  // Written as a negation so that NaN becomes 0 too. The cast below needs a value in range, and
  // 4294967040 is the largest float under 2 to the power 32.
  if (!(l0 > 0.0f)) l0 = 0.0f;
  // Loops that do not fit the prime table cannot be built.
  uint32 n = (l0 >= 4294967040.0f) ? 0xFFFFFFFFu : static_cast<uint32>(l0);
  // On failure the old coefficients must not survive, and _valid makes GetCalculatedGraph() return
  // 0 before it reads the stale loop length.
  if (FindNextPrimeAfter(n) != korvel::B_NO_ERROR) {
    _valid = false;
    ClearCoefficients();
    update();
    return;
  }
  _loopLength = static_cast<float>(n);
  // An absent (-1) or negative time or shape factor would give a loop gain above 1.
  if (!(_rt > 0.0f) || !(_shapeFactor > 0.0f) || !std::isfinite(_rt) ||
      !std::isfinite(_shapeFactor)) {
    _valid = false;
    ClearCoefficients();
    update();
    return;
  }
  _valid = true;
  const float p1 = P(_bandFrequency[1]);
  const float p0 = P(_bandFrequency[0]);
  // Damping is the percentage taken off the reverb time: 25 turns 2 s into 1.5 s. The floor keeps
  // 100 percent from dividing by zero below.
  const float rt1 = std::max(0.0001f, _rt * (1.0f - _bandDamping[1] / 100.0f));
  const float rt0 = std::max(0.0001f, _rt * (1.0f - _bandDamping[0] / 100.0f));
  // Gain per pass that loses 60 dB, a factor of 0.001, in _rt seconds. A loop of 4800 samples at 1
  // s passes ten times, so g is 10 to the power -0.3, about 0.501.
  const float g = std::pow(10.0f, -3.0f * _loopLength / (_rt * 48000.0f));
  _loopGain = g;
  // Extra gain that shortens the decay to rt1, as g * r1 equals g to the power _rt / rt1. With _rt
  // 2 and rt1 1 the exponent is 1, so r1 equals g.
  const float r1 = Pow(g, _rt / rt1 - 1.0f);
  float e1;
  float g1;
  float u;
  float t;
  // Type 1 has gain 1 at 0 Hz and r1 at 24000 Hz, damping the highs; the other branch swaps the
  // ends and damps the lows. u and t are the loop gain and decay time left above band 1, where
  // band 0 takes over.
  if (_bandType[1] == 1) {
    e1 = (r1 + 1.0f) / 2.0f + (r1 - 1.0f) / 2.0f * p1;
    g1 = 1.0f - e1 - p1;
    u = r1 * g;
    t = rt1;
  } else {
    e1 = (r1 + 1.0f) / 2.0f - (r1 - 1.0f) / 2.0f * p1;
    g1 = e1 - (p1 + 1.0f);
    u = g;
    t = _rt;
  }
  // Band 0 damps the highs whatever the type of band 1. Starting from u and t, not g and _rt,
  // makes the top end decay in rt0 without counting band 1 twice.
  const float r0 = Pow(u, t / rt0 - 1.0f);
  const float e0 = (r0 + 1.0f) / 2.0f + (r0 - 1.0f) / 2.0f * p0;
  const float g0 = 1.0f - e0 - p0;
  // Multiplies the two first-order sections into one second-order filter, with 1 as the implied
  // leading denominator coefficient.
  _a1 = -(p1 + p0);
  _a2 = p1 * p0;
  _b0 = e1 * e0;
  _b1 = e0 * g1 + e1 * g0;
  _b2 = g1 * g0;
  update();
}

// Reverb time at omega, in radians per sample: evaluates the filter on the unit circle and inverts
// the gain formula of the batch end. With 4800 samples and a total gain of 0.501 the logarithm is
// -0.3 and the result 1 s. A total gain of exactly 1 divides by zero, so callers must expect a
// non-finite result.
float AMBRDisplayWidget::GetCalculatedGraph(float omega) const {
  if (!_valid) return 0.0f;
  const Complex z1{std::cos(omega), -std::sin(omega)};  // z⁻¹
  const Complex z2{z1.real * z1.real - z1.imaginary * z1.imaginary,
                   2.0f * z1.real * z1.imaginary};
  const Complex num{_b0 + _b1 * z1.real + _b2 * z2.real, _b1 * z1.imaginary + _b2 * z2.imaginary};
  const Complex den{1.0f + _a1 * z1.real + _a2 * z2.real, _a1 * z1.imaginary + _a2 * z2.imaginary};
  const Complex h = num / den;
  const float re = std::fabs(h.real);
  const float im = std::fabs(h.imaginary);
  // Takes the magnitude by scaling with the larger part, so that squaring cannot overflow or
  // underflow; the zero test avoids 0 / 0.
  const float mx = std::max(re, im);
  const float mn = std::min(re, im);
  const float m = (mx == 0.0f) ? 0.0f : mx * std::sqrt(1.0f + (mn / mx) * (mn / mx));
  const float q = _loopGain * m;
  const float lq = (q > 0.0f) ? std::log10(q) : 1.0f;
  return -3.0f * _loopLength / (48000.0f * lq);
}

// Uses the frequency scale of the painted curve, where ten octaves above 20 end at 20480 and map
// to 20000 Hz, so the text agrees with the curve.
float AMBRDisplayWidget::GetReverbTimeForFrequency(float f) const {
  return GetCalculatedGraph((f / 20.0f) * kTwoPi * (1.0f / 1024.0f) * (20000.0f / 48000.0f));
}

// Band 0 must lie above band 1, and when band 1 damps the highs, band 0 has to damp more.
// Otherwise paintEvent() leaves out the curve and the text.
bool AMBRDisplayWidget::AreAMBRParametersValid() const {
  return (_bandFrequency[0] > _bandFrequency[1]) &&
         ((_bandType[1] == 0) || (_bandDamping[0] > _bandDamping[1]));
}

// Ten octaves from 20 Hz span the width, so 640 Hz, five octaves up, is in the middle. 20480 Hz
// would land on w and is clamped to the last pixel.
int AMBRDisplayWidget::GetXForFrequency(float f, int w) const {
  if (!(f > 0.0f)) return 0;
  return ClampPixel(ToPixel(0.5 + w * std::log2(f / 20.0) / 10.0), 0, w - 1);
}

// Divides by w - 1 so that the last pixel reaches the full ten octaves, 20480, which is then cut
// to 20000. A width of 1 would divide by zero and is handled apart.
float AMBRDisplayWidget::GetFrequencyForX(int x, int w) const {
  if (w < 1) return 20.0f;
  x = ClampPixel(x, 0, w - 1);
  const float f = (w == 1) ? 20.0f : static_cast<float>(20.0 * std::exp2(10.0 * x / (w - 1)));
  return std::max(20.0f, std::min(20000.0f, f));
}

int AMBRDisplayWidget::GetYForDamping(float d, int h) const { return ToPixel(d / 100.0 * h); }

float AMBRDisplayWidget::GetDampingForY(int y, int h) const {
  if (h <= 0) return 0.0f;
  return std::max(0.0f, std::min(100.0f, 100.0f * y / h));
}

// Not clamped: with _rt 4 and h 200, 1 s is at 150 but 5 s is at -50, above the widget.
int AMBRDisplayWidget::GetYForReverbTime(float t, int h) const {
  if (!(_rt > 0.0f)) return 0;
  return ToPixel(std::round((_rt - t) / _rt * h));
}

// A negative reference selects the current _rt; a drag passes the time it started with. The result
// stays within 0.2..10 s.
float AMBRDisplayWidget::GetReverbTimeForY(int y, int h, float reference) const {
  if (h <= 0) return 0.0f;
  const float r = (reference < 0.0f) ? _rt : reference;
  return std::max(0.2f, std::min(10.0f, r * (h - y) / h));
}

status_t AMBRDisplayWidget::GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length,
                                               QString& label, int& position) const {
  if ((axis == 0) && (n <= 10)) {
    const int value = GetOctaveScaleFrequency(n);
    label = GetFrequencyScaleLabel(value);
    position = GetXForFrequency(static_cast<float>(value), length);
    return korvel::B_NO_ERROR;
  }
  if ((axis == 1) && (n <= 28)) {
    // d counts tenths of a second: steps of 0.1 s up to n = 10, then 0.5 s, so n = 12 gives 2.0s
    // and n = 28 gives 10.0s.
    const int d = (n <= 10) ? static_cast<int>(n) : 10 + 5 * (static_cast<int>(n) - 10);
    label = QStringLiteral("%1.%2s").arg(d / 10).arg(d % 10);
    position = GetYForReverbTime(d / 10.0f, length);
    return korvel::B_NO_ERROR;
  }
  return korvel::B_ERROR;
}

QString AMBRDisplayWidget::GetMidBandText() const {
  const float t = (GetReverbTimeForFrequency(500.0f) + GetReverbTimeForFrequency(1000.0f)) / 2.0f;
  return QString::asprintf("=%.02fs", t);
}

QString AMBRDisplayWidget::GetToolTipText(const QPoint& pos) const {
  return QString::asprintf("%.0fHz, %.2fs", GetFrequencyForX(pos.x(), width()),
                           GetReverbTimeForY(pos.y(), height(), -1.0f));
}

bool AMBRDisplayWidget::event(QEvent* e) {
  if (ShowCurveToolTip(this, e, [this](const QPoint& p) { return GetToolTipText(p); })) {
    return true;
  }
  return VexoSimpleWidget::event(e);
}

void AMBRDisplayWidget::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  QPainter p(this);
  const QPalette palette = QApplication::palette();
  p.fillRect(rect(), palette.color(QPalette::Base));
  if ((w < 1) || (h < 1)) return;
  // About one curve point per three pixels, within 20..300: a width of 600 takes 200 steps.
  const unsigned steps = std::max(20u, std::min(300u, static_cast<unsigned>(w) / 3u));
  p.setPen(QPen((GetVTColorSet() == 1) ? QColor(Qt::darkGray)
                                       : GetPaletteBackgroundColor(this).darker(110),
                0));
  for (int f = 20; f <= 20480; f *= 2) {
    const int x = ClampPixel(GetXForFrequency(static_cast<float>(f), w), 0, w - 1);
    p.drawLine(x, 0, x, h);
  }
  for (int t = 0; t <= 10; t++) {
    // Times above _rt have a negative y, so their lines collapse onto the top row.
    const int y = ClampPixel(GetYForReverbTime(static_cast<float>(t), h), 0, h - 1);
    p.drawLine(0, y, w, y);
  }
  const float axisTime = GetReverbTimeForY(0, h, -1.0f);
  for (int b = 0; b < 2; b++) {
    p.setPen(QPen((b == 0) ? GetPaletteForegroundColor(this) : QColor(Qt::red), 0));
    const int x = GetXForFrequency(_bandFrequency[b], w);
    const int y = GetYForDamping(_bandDamping[b], h);
    p.drawLine(x, 0, x, h);
    p.drawLine(0, y, w, y);
  }
  // The band lines are already drawn, so the operator can still see and drag the bands back into a
  // drawable order.
  if (!AreAMBRParametersValid()) return;
  p.setPen(QPen(Qt::blue, 0));
  const float s = static_cast<float>(w) / steps;
  const float fmax = GetFrequencyForX(w, w);
  QPainterPath path;
  // Runs one step past the right edge, so that rounding in the summed x leaves no gap there.
  for (float x = 0.0f; x <= w + s; x += s) {
    const float omega =
        std::exp2(10.0f * x / w) * kTwoPi * (1.0f / 1024.0f) * (fmax / 48000.0f);
    float r = GetCalculatedGraph(omega);
    if (axisTime != 0.0f) r /= axisTime;
    const float yf = (1.0f - r) * h;
    // The finiteness test comes first because casting infinity or NaN to int is undefined; such
    // points go to the bottom.
    const int y = std::isfinite(yf) ? static_cast<int>(std::max(0.0f, std::min<float>(h, yf))) : h;
    const int xi = static_cast<int>(x);
    // Below 20 pixels the step is under one pixel, so several points can fall on x 0; each one
    // restarts the path.
    if (xi == 0) {
      path.moveTo(0, y);
    } else {
      path.lineTo(xi, y);
    }
  }
  p.drawPath(path);
  p.setPen(palette.color(QPalette::Text));
  const QFont font = p.font();
  const int fh = QFontMetrics(font).height();
  const QString time = GetMidBandText();
  const int tw = GetStringWidth(font, time);
  // The text is laid out from right to left, each rectangle placed against the one before it;
  // "mid" sits a third of a line lower, like a subscript.
  const QRect timeRect(w - tw - 5, 0, tw, fh);
  p.drawText(timeRect, Qt::AlignCenter, time);
  const QString mid = QStringLiteral("mid");
  const int mw = GetStringWidth(font, mid) + 1;
  const QRect midRect(timeRect.left() - 1 - mw, fh / 3, mw, fh);
  p.drawText(midRect, Qt::AlignCenter, mid);
  const QString rt = QStringLiteral("RT");
  const int rw = GetStringWidth(font, rt) + 1;
  p.drawText(QRect(midRect.left() - 1 - rw, 0, rw, fh), Qt::AlignCenter, rt);
}

// A right click drags the reverb time, other presses the nearer band, with a tie going to band 0.
// The drag position starts at the dragged value's own point, not at the pointer, so the value does
// not jump on the first move.
void AMBRDisplayWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const int w = width();
  const int h = height();
  _dragMode = IsRightClickEvent(e) ? 2 : 1;
  _selectedBand = 0;
  _lastX = pos.x();
  _lastY = pos.y();
  if (_dragMode == 1) {
    double best = 0;
    for (int16 b = 0; b < 2; b++) {
      const double dx = GetXForFrequency(_bandFrequency[b], w) - pos.x();
      const double dy = GetYForDamping(_bandDamping[b], h) - pos.y();
      const double d = dx * dx + dy * dy;
      if ((b == 0) || (d < best)) {
        best = d;
        _selectedBand = b;
      }
    }
  }
  _dragX = GetXForFrequency(_bandFrequency[_selectedBand], w);
  _dragY = (_dragMode == 2) ? GetYForReverbTime(_rt, h)
                            : GetYForDamping(_bandDamping[_selectedBand], h);
  // Frozen for the whole drag: _rt follows the incoming updates, and scaling by it would compound
  // each step.
  _dragReference = _rt;
  e->accept();
}

void AMBRDisplayWidget::mouseReleaseEvent(QMouseEvent*) { _dragMode = 0; }

status_t AMBRDisplayWidget::AddListItem(korvel::Queue<ControlPointAddress>& queue,
                                        bool requireSubscribed,
                                        const ControlPointAddress& address) const {
  return AddSettableAddress(*GetMixerGateway(), queue, requireSubscribed, address);
}

void AMBRDisplayWidget::mouseMoveEvent(QMouseEvent* e) {
  if (_dragMode == 0) return;
  const QPoint pos = e->position().toPoint();
  const int dx = pos.x() - _lastX;
  const int dy = pos.y() - _lastY;
  _lastX = pos.x();
  _lastY = pos.y();
  // The position is not clamped, only the values sent, so a pointer that overshoots has to come
  // back as far before the value moves again.
  _dragX += dx;
  // Reverb time runs against the pointer: from 2 s at height 200, moving down 50 pixels makes
  // _dragY -50 and the time 2 * 250 / 200 = 2.5 s.
  _dragY += (_dragMode == 1) ? dy : -dy;
  const uint32 bits = GetSASModifierBits(e->modifiers(), e->buttons());
  ControlPointAddress stripFree;
  ControlPointAddress delta;
  StripIndexList channels;
  if (GetChannelStripeIndexListForModifiers(stripFree, delta, channels, bits) !=
      korvel::B_NO_ERROR) {
    return;
  }
  // With no channels from the modifiers the drag applies to the subscribed channel alone.
  if (channels.GetNumItems() == 0) {
    (void)channels.AddTail(static_cast<unsigned long>(GetSubscribedAddress()[kChannelSlot]));
  }
  const bool requireSubscribed = (bits & 4) != 0;
  const int w = width();
  const int h = height();
  ListAddressSet addresses;
  ListValueSet values;
  // Each channel gets the same absolute value, not an offset from its own. A value is added only
  // after its address was accepted, which keeps the two lists paired by index; a refused frequency
  // still lets the level through.
  for (uint32 j = 0; j < channels.GetNumItems(); j++) {
    const int16 u = static_cast<int16>(channels[j]);
    ControlPointValue v;
    if (_dragMode == 2) {
      if (AddListItem(addresses.GetAddresses(), requireSubscribed,
                      ControlPointAddress(kz::AMBR, kz::Reverb, kz::Duration, u)) ==
          korvel::B_NO_ERROR) {
        v.SetFloat(GetReverbTimeForY(_dragY, h, _dragReference));
        (void)values.AddValue(v);
      }
    } else {
      if (AddListItem(addresses.GetAddresses(), requireSubscribed,
                      ControlPointAddress(kz::AMBR, kz::Reverb, kz::Damping, kz::Frequency, u,
                                          _selectedBand)) == korvel::B_NO_ERROR) {
        v.SetFloat(GetFrequencyForX(_dragX, w));
        (void)values.AddValue(v);
      }
      if (AddListItem(addresses.GetAddresses(), requireSubscribed,
                      ControlPointAddress(kz::AMBR, kz::Reverb, kz::Damping, kz::Level, u,
                                          _selectedBand)) == korvel::B_NO_ERROR) {
        v.SetFloat(GetDampingForY(_dragY, h));
        (void)values.AddValue(v);
      }
    }
  }
  if (addresses.GetSize() == 0) return;
  (void)GetMixerGateway()->SetControlPointValues(addresses, values, nullptr, 0);
}

}  // namespace vexo
