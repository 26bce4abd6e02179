/*
 * Shows the delay taps of one channel as numbered dots, delay from left to right and level from
 * bottom to top, and lets the user drag a dot to change both. Updates from the gateway are
 * collected in _values; the end of a batch recomputes the axis ranges and repaints. Painting,
 * labels, tool tip and dragging convert through the same _delayEnd, _levelMin and _levelMax, so
 * they agree on one scale. A drag sends its values to the gateway and leaves _values alone; the
 * dot follows when the update comes back.
 */
#include "app/widgets/AMBRDelaysDisplayWidget.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/LevelDisplayNormalizers.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/CurveScales.h"

namespace vexo {

namespace {

// In the addresses used here slot 3 holds the parameter (level or delay), slot 4 the channel and
// slot 5 the tap.
constexpr uint32 kChannelSlot = 4;
constexpr int32 kRightSetControlPoints = 0;
// Limits for the right end of the delay axis, in raw delay units: short taps still get an axis up
// to 4800.
constexpr int32 kMinDelayEnd = 4800;
constexpr int32 kMaxDelayEnd = 32784000;
// Must stay ascending, because paintEvent stops at the first line past the right edge.
// GetNthLabelInfoAux repeats the count 19.
const int32 kDelayLabels[19] = {0,    480,  960,   1440,  1920,  2400,  2880,
                                3360, 3840, 4320,  4800,  7200,  9600,  12000,
                                14400, 16800, 19200, 24000, 28800};
// Must stay descending, because paintEvent stops at the first line at or below the bottom edge.
// GetNthLabelInfoAux repeats the count 13.
const int kLevelLabels[13] = {10, 5, 0, -5, -10, -15, -20, -25, -30, -35, -45, -60, -80};

}  // namespace

AMBRDelaysDisplayWidget::AMBRDelaysDisplayWidget(int16 firstTap, unsigned long tapCount,
                                                 IControlPointValueUpdateGateway* gateway,
                                                 IPageController* pageController,
                                                 QWidget* parent)
    : VexoSimpleWidget(gateway, pageController, parent),
      ILabelInfoProvider(this),
      _firstTap(firstTap),
      _tapCount(tapCount) {
  if (gateway != nullptr) {
    gateway->UnregisterSubscriber(this);
    gateway->RegisterSubscriber(this, true);
  }
  // Level and firstTap are just placeholders in slots 3 and 5: DoSubscription overwrites both and
  // keeps the channel.
  SetBaseAddress(
      ControlPointAddress(kz::AMBR, kz::Channel, kz::EarlyReflection, kz::Level, 0, firstTap));
  SetPageDelta(0, ControlPointAddress(0, 0, 0, 0, 1));
}

// The callers take a negative channel as none: the axes then keep their range and the mouse grabs
// nothing.
int16 AMBRDelaysDisplayWidget::Channel() const { return GetSubscribedAddress()[kChannelSlot]; }

ControlPointAddress AMBRDelaysDisplayWidget::TapAddress(int16 parameter, int16 tap) const {
  return ControlPointAddress(kz::AMBR, kz::Channel, kz::EarlyReflection, parameter, Channel(),
                             tap);
}

// Nothing to do here, since ControlPointValueUpdateBatchCompleted refreshes the display.
void AMBRDelaysDisplayWidget::UpdateUserInterface() {}

// Expands one address into a level and a delay address for each tap: with _firstTap 8 and
// _tapCount 4, taps 8 to 11 give 8 addresses. Adding and removing build the set the same way, so a
// removal covers exactly what was added for that channel.
status_t AMBRDelaysDisplayWidget::DoSubscription(const ControlPointAddress& address,
                                                 bool subscribe) {
  ListAddressSet set;
  for (unsigned long i = 0; i < _tapCount; i++) {
    ControlPointAddress a = address;
    a.SetSlot(5, static_cast<int16>(_firstTap + static_cast<int16>(i)));
    a.SetSlot(3, kz::Level);
    (void)set.AddAddress(a);
    a.SetSlot(3, kz::Delay);
    (void)set.AddAddress(a);
  }
  IControlPointValueUpdateGateway* g = GetMixerGateway();
  return subscribe ? g->AddMixerSubscription(set, this) : g->RemoveMixerSubscription(set, this);
}

status_t AMBRDelaysDisplayWidget::AddMixerSubscription(const ControlPointAddress& address) {
  return DoSubscription(address, true);
}

status_t AMBRDelaysDisplayWidget::RemoveMixerSubscription(const ControlPointAddress& address) {
  return DoSubscription(address, false);
}

void AMBRDelaysDisplayWidget::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  // Cleared before the base call, so that values delivered during the change of address are not
  // thrown away.
  _values.Clear();
  VexoSimpleWidget::ChangeSubscribedAddressTo(address);
}

void AMBRDelaysDisplayWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                       const ControlPointValue& value) {
  // Drops updates for other channels, such as a late one for the channel shown before. Parameter
  // and tap are not checked; entries other than the taps' levels and delays are simply not looked
  // up.
  if ((address[0] != kz::AMBR) || (address[1] != kz::Channel) ||
      (address[2] != kz::EarlyReflection) || (address[kChannelSlot] != Channel())) {
    return;
  }
  (void)_values.Put(address, value);
}

void AMBRDelaysDisplayWidget::ControlPointValueUpdateBatchCompleted() {
  // Doing this once per batch spares a rescale and repaint for each single value.
  UpdateDisplayState();
  emit DelaysStateChanged();
}

// Fits the axes to the stored values, starting from the smallest range (0 to 4800, -10 to 0 dB)
// and only widening it. Delays of 3000 and 9000 with levels of -25 and 3 give an axis end of 9000
// and a range of -25 to 3.
void AMBRDelaysDisplayWidget::UpdateDisplayState() {
  if (Channel() >= 0) {
    int64 d = kMinDelayEnd;
    float lo = -10.0f;
    float hi = 0.0f;
    for (unsigned long i = 0; i < _tapCount; i++) {
      const int16 t = static_cast<int16>(_firstTap + static_cast<int16>(i));
      const ControlPointValue* delay = _values.GetValue(TapAddress(kz::Delay, t));
      if (delay != nullptr) {
        d = std::max<int64>(d, (delay->GetType() == CPV_TYPE_INT32) ? delay->GetInt32() : 0);
      }
      const ControlPointValue* level = _values.GetValue(TapAddress(kz::Level, t));
      if (level != nullptr) {
        const float v = (level->GetType() == CPV_TYPE_FLOAT) ? level->GetFloat() : 0.0f;
        // Without this test a level of minus infinity would stretch the axis down to -90.
        if (std::isfinite(v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
    }
    const int32 delayEnd = static_cast<int32>(std::max<int64>(kMinDelayEnd, std::min<int64>(kMaxDelayEnd, d)));
    // After clamping, the minimum is at most -10 and the maximum at least 0, so the span
    // GetYForAttenuation divides by is at least 10.
    lo = std::max(-90.0f, std::min(10.0f, lo));
    hi = std::max(-90.0f, std::min(10.0f, hi));
    // Compared before the fields are overwritten; the signals follow once all three are stored, so
    // a receiver asking for label positions gets the new scale.
    const bool horizontal = delayEnd != _delayEnd;
    const bool vertical = (lo != _levelMin) || (hi != _levelMax);
    _delayEnd = delayEnd;
    _levelMin = lo;
    _levelMax = hi;
    if (horizontal) emit HorizontalAxisChanged();
    if (vertical) emit VerticalAxisChanged();
  }
  update();
}

int AMBRDelaysDisplayWidget::GetXForDelay(long delay, int w) const {
  if (_delayEnd < 1) return 0;
  // The product is taken in 64 bits because a long delay times a width exceeds 32 bits. With
  // _delayEnd 4800 and w 600, delay 2400 lands at 300; a delay past the end lands beyond w.
  const int64 x = static_cast<int64>(delay) * w / _delayEnd;
  return static_cast<int>(std::max<int64>(INT32_MIN, std::min<int64>(INT32_MAX, x)));
}

// Inverse of GetXForDelay, except for what integer division drops: at 600 pixels for 4800 units,
// one pixel covers 8 units. A position outside the widget gives a delay outside the axis, which
// mouseMoveEvent clamps.
int32 AMBRDelaysDisplayWidget::GetDelayForX(int x, int w) const {
  if (w < 1) return 0;
  const int64 d = static_cast<int64>(x) * _delayEnd / w;
  return static_cast<int32>(std::max<int64>(INT32_MIN, std::min<int64>(INT32_MAX, d)));
}

int AMBRDelaysDisplayWidget::GetYForAttenuation(float level, int h) const {
  const float span = _levelMax - _levelMin;
  // Written as a negated comparison so that a NaN span is caught too.
  if (!(span > 0.0f) || !std::isfinite(level)) return 0;
  // Pixel rows grow downwards, so _levelMin sits at h and _levelMax at 0: for -10 to 0 dB and h
  // 200, a level of -5 gives 100.
  return static_cast<int>(std::round(h - (level - _levelMin) * h / span));
}

// Inverse of GetYForAttenuation: for -10 to 0 dB and h 200, y 50 is a fraction of 0.75 and gives
// -2.5. Without a height the result is _levelMin.
float AMBRDelaysDisplayWidget::GetAttenuationForY(int y, int h) const {
  const float fraction = (h > 0) ? static_cast<float>(h - y) / h : 0.0f;
  return _levelMin + (_levelMax - _levelMin) * fraction;
}

QString AMBRDelaysDisplayWidget::DelayText(int32 delay) {
  const ControlPointValueNormalizerRef n = GetAMBRERDelayDisplayNormalizer();
  QString text;
  if (n()) {
    ControlPointValue v;
    v.SetInt32(delay);
    const ControlPointValue shown = n()->NormalizeValue(v);
    if (shown.GetType() == CPV_TYPE_STRING) text = QString::fromUtf8(shown.GetString().Cstr());
  }
  // Cuts the text at the decimal point without rounding, so "12.9" becomes "12"; whatever follows
  // the point goes too, and the callers append the unit. Without a normalizer or a string result
  // the text is empty.
  const int dot = text.indexOf(QLatin1Char('.'));
  return (dot >= 0) ? text.left(dot) : text;
}

// Axis 0 is the delay, axis 1 the level; an index past the table returns B_ERROR. Positions may
// lie outside the length: at length 600 and _delayEnd 4800, the label for 7200 is placed at 900.
status_t AMBRDelaysDisplayWidget::GetNthLabelInfoAux(unsigned long axis, unsigned long n,
                                                     int length, QString& label,
                                                     int& position) const {
  if ((axis == 0) && (n < 19)) {
    label = DelayText(kDelayLabels[n]) + QStringLiteral("ms");
    position = GetXForDelay(kDelayLabels[n], length);
    return korvel::B_NO_ERROR;
  }
  if ((axis == 1) && (n < 13)) {
    label = QStringLiteral("%1dB").arg(kLevelLabels[n]);
    position = GetYForAttenuation(static_cast<float>(kLevelLabels[n]), length);
    return korvel::B_NO_ERROR;
  }
  return korvel::B_ERROR;
}

// Describes the delay and level under the pointer, whether or not a tap is there.
QString AMBRDelaysDisplayWidget::GetToolTipText(const QPoint& pos) const {
  QString level;
  const ControlPointValueNormalizerRef n = GetDecibelsDisplayNormalizer(1, "dB");
  if (n()) {
    ControlPointValue v;
    v.SetFloat(GetAttenuationForY(pos.y(), height()));
    const ControlPointValue shown = n()->NormalizeValue(v);
    if (shown.GetType() == CPV_TYPE_STRING) level = QString::fromUtf8(shown.GetString().Cstr());
  }
  return DelayText(GetDelayForX(pos.x(), width())) + QStringLiteral("ms ") + level;
}

bool AMBRDelaysDisplayWidget::event(QEvent* e) {
  if (ShowCurveToolTip(this, e, [this](const QPoint& p) { return GetToolTipText(p); })) {
    return true;
  }
  return VexoSimpleWidget::event(e);
}

// Fails until both values of the tap have arrived with the expected types; such a tap is neither
// painted nor grabbed.
bool AMBRDelaysDisplayWidget::GetTapPoint(int16 tap, int w, int h, QPoint& point) const {
  const ControlPointValue* level = _values.GetValue(TapAddress(kz::Level, tap));
  const ControlPointValue* delay = _values.GetValue(TapAddress(kz::Delay, tap));
  if ((level == nullptr) || (delay == nullptr) || (level->GetType() != CPV_TYPE_FLOAT) ||
      (delay->GetType() != CPV_TYPE_INT32)) {
    return false;
  }
  point = QPoint(GetXForDelay(delay->GetInt32(), w), GetYForAttenuation(level->GetFloat(), h));
  return true;
}

void AMBRDelaysDisplayWidget::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  if ((w < 1) || (h < 1)) return;
  QPainter p(this);
  p.fillRect(rect(), QApplication::palette().color(QPalette::Base));
  p.setPen(QPen(Qt::lightGray, 0));
  for (int32 d : kDelayLabels) {
    const int x = GetXForDelay(d, w);
    if (x >= w) break;
    p.drawLine(x, 0, x, h);
  }
  for (int level : kLevelLabels) {
    const int y = GetYForAttenuation(static_cast<float>(level), h);
    // Levels above _levelMax come first and give negative rows, which fall outside the widget; the
    // loop goes on past them to the visible lines.
    if (y >= h) break;
    p.drawLine(0, y, w, y);
  }
  const QColor background = GetPaletteBackgroundColor(this);
  // White dots on a background whose strongest colour component is below 128, black ones
  // otherwise.
  const QColor normal =
      (std::max({background.red(), background.green(), background.blue()}) < 128) ? Qt::white
                                                                                   : Qt::black;
  const QFontMetrics fm(p.font());
  for (unsigned long i = 0; i < _tapCount; i++) {
    const int16 t = static_cast<int16>(_firstTap + static_cast<int16>(i));
    QPoint pt;
    if (!GetTapPoint(t, w, h, pt)) continue;
    const QColor c = (t == _grabbed) ? QColor(Qt::red) : normal;
    p.setPen(c);
    p.setBrush(c);
    p.drawEllipse(QRect(pt.x() - 2, pt.y() - 2, 4, 4));
    // Taps count from 0 in addresses but from 1 on screen.
    const QString label = QString::number(t + 1);
    // The number goes on the side of the dot facing the middle of the widget, which keeps it from
    // running off the near edge.
    const int x = (pt.x() > w / 2) ? pt.x() - fm.horizontalAdvance(label) - 2 : pt.x() + 2;
    const int y = (pt.y() > h / 2) ? pt.y() - 2 : pt.y() + fm.height();
    p.drawText(x, y, label);
  }
}

void AMBRDelaysDisplayWidget::mousePressEvent(QMouseEvent* e) {
  if (IsRightClickEvent(e)) {
    VexoSimpleWidget::mousePressEvent(e);
    return;
  }
  if (Channel() < 0) return;
  const QPoint pos = e->position().toPoint();
  _grabbed = -1;
  _lastX = pos.x();
  _lastY = pos.y();
  int64 best = 0;
  for (unsigned long i = 0; i < _tapCount; i++) {
    const int16 t = static_cast<int16>(_firstTap + static_cast<int16>(i));
    QPoint pt;
    if (!GetTapPoint(t, width(), height(), pt)) continue;
    const int64 dx = pt.x() - pos.x();
    const int64 dy = pt.y() - pos.y();
    const int64 d = dx * dx + dy * dy;
    // There is no distance limit, so a press anywhere takes the nearest tap that has a point. On a
    // tie the later tap wins, which is also the one painted on top.
    if ((_grabbed < 0) || (d <= best)) {
      _grabbed = t;
      best = d;
      // Remembers the dot's own position, not the pointer's, so the dot does not jump: a dot at
      // 100 pressed at 110 goes to 105 when the pointer reaches 115.
      _grabX = pt.x();
      _grabY = pt.y();
    }
  }
  e->accept();
  update();
}

void AMBRDelaysDisplayWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (_grabbed >= 0) {
    _grabbed = -1;
    update();
  }
  QWidget::mouseReleaseEvent(e);
}

void AMBRDelaysDisplayWidget::mouseMoveEvent(QMouseEvent* e) {
  if ((Channel() < 0) || (_grabbed < 0)) {
    QWidget::mouseMoveEvent(e);
    return;
  }
  const QPoint pos = e->position().toPoint();
  // The running position is not clamped, only the values made from it; a pointer dragged past the
  // edge has to come back as far before the value changes again.
  _grabX += pos.x() - _lastX;
  _grabY += pos.y() - _lastY;
  _lastX = pos.x();
  _lastY = pos.y();
  const bool requireSubscribed =
      (GetSASModifierBits(e->modifiers(), e->buttons()) & 4) != 0;
  IControlPointValueUpdateGateway* g = GetMixerGateway();
  ListAddressSet addresses;
  ListValueSet values;
  // Adds the address as a side effect when it passes, so the caller must add one value right after
  // it to keep the two lists paired by position. While modifier bit 4 is set, an address without a
  // subscribed local value is turned down as well.
  auto accepted = [&](const ControlPointAddress& a) {
    if (!g->IsAccessAllowed(kRightSetControlPoints, &a)) return false;
    if (requireSubscribed && (g->GetSubscribedLocalValue(a) == nullptr)) return false;
    return addresses.AddAddress(a) == korvel::B_NO_ERROR;
  };
  const int16 t = static_cast<int16>(_grabbed);
  if (accepted(TapAddress(kz::Delay, t))) {
    // Used when the normalizer is missing or does not yield an int32; otherwise the limit is the
    // raw delay that belongs to the normalized value 1.0.
    int32 maxDelay = 32767;
    const ControlPointValueNormalizerRef n = GetAMBRERDelayNormalizer();
    if (n()) {
      ControlPointValue one;
      one.SetFloat(1.0f);
      const ControlPointValue raw = n()->DenormalizeValue(one);
      if (raw.GetType() == CPV_TYPE_INT32) maxDelay = raw.GetInt32();
    }
    ControlPointValue v;
    v.SetInt32(std::max(0, std::min(maxDelay, GetDelayForX(_grabX, width()))));
    (void)values.AddValue(v);
  }
  if (accepted(TapAddress(kz::Level, t))) {
    ControlPointValue v;
    // The same limits as the level axis in UpdateDisplayState, so a dragged level can always be
    // shown on it.
    v.SetFloat(std::max(-90.0f, std::min(10.0f, GetAttenuationForY(_grabY, height()))));
    (void)values.AddValue(v);
  }
  // Delay and level are accepted separately, so one may go out without the other; with neither
  // accepted nothing is sent.
  if (addresses.GetSize() > 0) (void)g->SetControlPointValues(addresses, values, nullptr, 0);
  UpdateDisplayState();
}

}  // namespace vexo
