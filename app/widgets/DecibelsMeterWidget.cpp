/*
 * Draws two dynamics readings and a held peak over a base bar meter and keeps their subscriptions
 * in step with the meter's address. Incoming values are sorted by address: dynamics readings move
 * their own bars, while level readings go to the base class and into a time-windowed history. The
 * peak is recomputed from that history on a new level and on a timer, so it can fall without new
 * data. Positions are normalized, and values outside 0.0 to 1.0, such as 1.5 and 2.0, mean that
 * nothing is drawn. An address change also derives the dynamics and clip latch addresses.
 */
#include "app/widgets/DecibelsMeterWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/controlpoints/KZTokens.h"
#include "korvel/system/Time.h"

namespace vexo {

namespace {

constexpr uint32 kHiddenBitIndex = 1;
constexpr int kPeakTimerMillis = 500;
constexpr uint32 kPeakHistoryEvents = 64;
// Dynamics readings at or above this many decibels of reduction are not drawn.
constexpr float kDynamicsHideReading = 89.0f;
const float kScaleDecibels[] = {0, -5, -10, -15, -20, -25, -30, -35, -45, -60, -80};

// Rejects the hidden markers 1.5 and 2.0, the -1.0 used when a normalizer gives no float, and NaN,
// for which both comparisons fail.
bool InDrawnRange(float v) { return (v >= 0.0f) && (v <= 1.0f); }

}  // namespace

ControlPointAddress DecibelsMeterWidget::WithoutStandIn(const ControlPointAddress& address) {
  if (address[0] != kz::Unknown) return address;
  ControlPointAddress a;
  // Moves the slots down by one: {Unknown, A, B, 4} becomes {A, B, 4}, and the last slot keeps its
  // default.
  for (uint32 i = 1; i < kControlPointAddressSlots; i++) a.SetSlot(i - 1, address[i]);
  return a;
}

// The clip subscriber starts with its hidden bit set, because the widget is not visible yet;
// showEvent clears the bit.
DecibelsMeterWidget::DecibelsMeterWidget(bool vertical, IControlPointValueUpdateGateway* gateway,
                                         IPageController* pageController, QWidget* parent)
    : VexoMeterWidget(vertical, gateway, pageController, parent),
      ILabelInfoProvider(this),
      _clip(std::make_unique<ProxySingleAddressSubscriber>(this, gateway, pageController,
                                                           kDisableBitHidden)) {
  _peakTimer.setSingleShot(false);
  connect(&_peakTimer, &QTimer::timeout, this, &DecibelsMeterWidget::UpdatePeakValue);
}

DecibelsMeterWidget::~DecibelsMeterWidget() = default;

uint64 DecibelsMeterWidget::Now() const { return _clock ? _clock() : korvel::GetRunTime64(); }

void DecibelsMeterWidget::SetClock(std::function<uint64()> clock) { _clock = std::move(clock); }

status_t DecibelsMeterWidget::GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length,
                                                 QString& label, int& position) const {
  const ControlPointValueNormalizerRef& normalizer = GetNormalizer();
  if (!normalizer() || (n >= sizeof(kScaleDecibels) / sizeof(kScaleDecibels[0]))) {
    return korvel::B_ERROR;
  }
  // Rejects axis 0 for a vertical meter and any other axis for a horizontal one, before label and
  // position are written.
  if (IsVertical() == (axis == 0)) return korvel::B_ERROR;
  ControlPointValue raw;
  raw.SetFloat(kScaleDecibels[n]);
  const ControlPointValue v = normalizer()->NormalizeValue(raw);
  const float x = (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
  const int along = static_cast<int>(static_cast<float>(length) * x);
  label = QStringLiteral("%1").arg(static_cast<int>(kScaleDecibels[n]));
  // Pixel rows grow downwards while levels grow upwards, so a vertical scale is flipped: length
  // 200 and x 0.75 give 150 along and position 50.
  position = IsVertical() ? (length - along) : along;
  return korvel::B_NO_ERROR;
}

void DecibelsMeterWidget::SetPageDelta(uint32 position, const ControlPointAddress& delta) {
  VexoMeterWidget::SetPageDelta(position, delta);
  // The latch gets the same delta so that it pages together with the level.
  _clip->SetPageDelta(position, delta);
}

void DecibelsMeterWidget::SetShowCompression(bool show) {
  if (show == _showCompression) return;
  _showCompression = show;
  UpdateDynamicsMeteringSubscription();
  update();
}

void DecibelsMeterWidget::SetShowPeakHold(bool show) {
  if (show == _showPeakHold) return;
  _showPeakHold = show;
  // _peakLevel is left as it is, so after peak hold is switched on again a signal goes out only if
  // the new peak differs from the last one.
  _peakPosition = 2.0f;
  ForgetPeaks();
  _peakTimer.stop();
  update();
}

void DecibelsMeterWidget::SetPeakHoldIndicatorDuration(uint64 micros) {
  // The history takes a 32-bit window, so longer durations are capped at 4294967295 microseconds,
  // about 71 minutes, instead of wrapping to a short one.
  const uint64 most = std::numeric_limits<uint32>::max();
  (void)_history.SetWindowSize(kPeakHistoryEvents, static_cast<uint32>(std::min(micros, most)));
  UpdatePeakTimer();
}

// Sets the window to its present size again, relying on SetWindowSize to drop the stored events.
void DecibelsMeterWidget::ForgetPeaks() {
  (void)_history.SetWindowSize(_history.GetCapacity(),
                               static_cast<uint32>(_history.GetWindowLength()));
}

void DecibelsMeterWidget::UnsetValue() {
  VexoMeterWidget::UnsetValue();
  _dynamicsPosition[0] = 2.0f;
  _dynamicsPosition[1] = 2.0f;
  _peakPosition = 2.0f;
  ForgetPeaks();
  UpdatePeakTimer();
  update();
  // The signal comes after the state is reset, so a slot reads the new values. The initial 666
  // also differs from -90, so a first unset emits even if no level has arrived.
  if (_peakLevel != -90.0f) {
    _peakLevel = -90.0f;
    emit PeakValueChanged(-90.0f);
  }
}

QString DecibelsMeterWidget::GetToolTipText(const QPoint& pos) const {
  QString text = VexoMeterWidget::GetToolTipText(pos);
  const int16 first = GetSubscribedAddress()[0];
  // An empty address has 0 in its first slot and a hidden level has the Unknown token; neither
  // names a level to read, so the first dynamics meter's text is used if there is one.
  if ((first == kz::Unknown) || (first >= 0)) {
    if (_showCompression && !IsEmptyAddress(_dynamicsAddress[0])) {
      return GetToolTipTextForAddress(_dynamicsAddress[0]);
    }
    return tr("(Unassigned meter)");
  }
  const ControlPointValueNormalizerRef& normalizer = GetNormalizer();
  if (IsShowLevel() && normalizer() && (width() > 0) && (height() > 0)) {
    // Flips y because row 0 is the top: row 25 of 100 reads position 0.75.
    const float x = IsVertical() ? 1.0f - static_cast<float>(pos.y()) / static_cast<float>(height())
                                 : static_cast<float>(pos.x()) / static_cast<float>(width());
    ControlPointValue n;
    n.SetFloat(x);
    const ControlPointValue db = normalizer()->DenormalizeValue(n);
    text += QString::asprintf(" (%.1fdB)", (db.GetType() == CPV_TYPE_FLOAT) ? db.GetFloat() : -1.0);
  }
  return text;
}

void DecibelsMeterWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                   const ControlPointValue& value) {
  // Dynamics readings are taken out first so that they reach neither the base class nor the peak
  // history. The empty-address test matters because an unused dynamics slot is empty too and would
  // match.
  if (_showCompression && GetNormalizer()() && !IsEmptyAddress(address)) {
    for (int k = 0; k < 2; k++) {
      if (address == _dynamicsAddress[k]) {
        HandleDynamicsReading(k, value);
        return;
      }
    }
  }
  VexoMeterWidget::ControlPointValueUpdated(address, value);
  if (_showPeakHold && (value.GetType() == CPV_TYPE_FLOAT) && IsSubscribed() &&
      (address == GetSubscribedAddress())) {
    _history.AddEvent(Now(), value.GetFloat());
    UpdatePeakValue();
  }
}

int DecibelsMeterWidget::GetFirstDynamicsMeter() const {
  // The longer bar goes first so that the shorter one stays visible on top. Reduction bars grow
  // from 0, so with positions 0.3 and 0.6 meter 1 is first; gain bars run from the position up to
  // 1, so there meter 0 is first.
  if (_reductionMode) return (_dynamicsPosition[0] < _dynamicsPosition[1]) ? 1 : 0;
  return (_dynamicsPosition[1] < _dynamicsPosition[0]) ? 1 : 0;
}

void DecibelsMeterWidget::HandleDynamicsReading(int k, const ControlPointValue& value) {
  const float x = (value.GetType() == CPV_TYPE_FLOAT) ? value.GetFloat() : -1.0f;
  const float old = _dynamicsPosition[k];
  // This and the drawing order are sampled before the position changes, to be compared with their
  // state afterwards.
  const bool had = HasAllNecessaryValueData();
  const int orderBefore = GetFirstDynamicsMeter();
  const ControlPointValueNormalizerRef& normalizer = GetNormalizer();
  auto normalized = [&](float db) {
    ControlPointValue raw;
    raw.SetFloat(db);
    const ControlPointValue v = normalizer()->NormalizeValue(raw);
    return (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
  };
  bool whole = false;
  if (x > 0.0f) {
    // Both meters share _reductionMode, so a change of sign moves the anchor and colour of the two
    // filled bars and needs a full repaint.
    whole = !_reductionMode && !IsShowLevel() && had;
    _reductionMode = true;
    // Positive readings are reduction, measured from the bottom: 6 dB is stored as 1 -
    // normalized(-6).
    _dynamicsPosition[k] = (x < kDynamicsHideReading) ? 1.0f - normalized(-x) : 1.5f;
  } else {
    whole = _reductionMode && !IsShowLevel() && had;
    _reductionMode = false;
    _dynamicsPosition[k] = (x < 0.0f) ? normalized(x) : 1.5f;
  }
  if ((!had && HasAllNecessaryValueData()) || (x >= kDynamicsHideReading)) whole = true;
  if (whole) {
    update();
  } else if (IsShowLevel()) {
    UpdateBar(old);
    UpdateBar(_dynamicsPosition[k]);
  } else if (orderBefore == GetFirstDynamicsMeter()) {
    // With the order unchanged, only the strip between the old and new ends differs, for example
    // 0.6 to 0.7.
    const float a = std::clamp(old, 0.0f, 1.0f);
    const float b = std::clamp(_dynamicsPosition[k], 0.0f, 1.0f);
    update(GetRangeRect(std::min(a, b), std::max(a, b), width(), height()));
  } else {
    // The bars swapped places in the drawing order, so their overlap changes colour outside that
    // strip as well.
    update();
  }
}

QRect DecibelsMeterWidget::GetBarRect(float v) const {
  QRect r = GetRangeRect(v, v, width(), height());
  if (IsVertical()) {
    // QRect edges are inclusive, so top + 3 makes four rows.
    r.setBottom(r.top() + 3);
  } else {
    r.setRight(r.left() + 3);
  }
  return r;
}

void DecibelsMeterWidget::UpdateBar(float v) {
  if (InDrawnRange(v)) update(GetBarRect(v));
}

void DecibelsMeterWidget::UpdatePeakTimer() {
  const bool want = _showPeakHold && (_history.GetNumEvents() > 0);
  // A running timer is left alone: starting it again on readings less than 500 ms apart would keep
  // pushing its timeout back, and it would not fire.
  if (want == _peakTimer.isActive()) return;
  if (want) {
    _peakTimer.start(kPeakTimerMillis);
  } else {
    _peakTimer.stop();
  }
}

void DecibelsMeterWidget::UpdatePeakValue() {
  if (!_showPeakHold) {
    UpdatePeakTimer();
    return;
  }
  float peak = 0.0f;
  // With no event left in the window the peak falls back to the current raw level, or to -90 if
  // there is none.
  if (_history.GetMaxValue(Now(), peak) != korvel::B_NO_ERROR) {
    const ControlPointValue& raw = GetRawValue();
    peak = (raw.GetType() == CPV_TYPE_FLOAT) ? raw.GetFloat() : -90.0f;
  }
  float position = peak;
  const ControlPointValueNormalizerRef& normalizer = GetNormalizer();
  if (normalizer()) {
    ControlPointValue raw;
    raw.SetFloat(peak);
    const ControlPointValue v = normalizer()->NormalizeValue(raw);
    position = (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
  }
  const bool changed = (peak != _peakLevel);
  _peakLevel = peak;
  if (position != _peakPosition) {
    // Repaints the old band while _peakPosition still holds it; the new band follows below.
    UpdateBar(_peakPosition);
    _peakPosition = position;
    if (InDrawnRange(position)) {
      _peakColor = GetColorForNormalizedValue(position);
      UpdateBar(position);
    }
  }
  // The query above may have left the history empty as the window moved on, in which case the
  // timer stops here.
  UpdatePeakTimer();
  if (changed) emit PeakValueChanged(peak);
}

void DecibelsMeterWidget::UpdateDynamicsAddress(const ControlPointAddress& address, int index) {
  if (address == _dynamicsAddress[index]) return;
  if (!IsEmptyAddress(_dynamicsAddress[index])) {
    (void)RemoveMixerSubscription(_dynamicsAddress[index]);
  }
  _dynamicsAddress[index] = address;
  // Reset before subscribing as well, or a reading delivered during the subscribe call would be
  // wiped.
  _dynamicsPosition[index] = 2.0f;
  // Stored first: a gateway that holds the reading delivers it while subscribing.
  if (!IsEmptyAddress(address)) (void)AddMixerSubscription(address);
}

void DecibelsMeterWidget::UpdateDynamicsMeteringSubscription() {
  ControlPointAddress dynamics[2];
  const ControlPointAddress a = WithoutStandIn(GetSubscribedAddress());
  if (_showCompression && !IsEmptyAddress(a)) {
    // {A0, Dynamics, A1, ..., A6}; meter 1 sets the second index slot to 1.
    dynamics[0].SetSlot(0, a[0]);
    dynamics[0].SetSlot(1, kz::Dynamics);
    for (uint32 i = 2; i < kControlPointAddressSlots; i++) dynamics[0].SetSlot(i, a[i - 1]);
    // For {A, Dynamics, B, 4} the second index is the slot after the 4. If the address has no such
    // slot, meter 1 stays empty and unsubscribed.
    const int32 second = dynamics[0].GetNthIndexSlot(1);
    if (second >= 0) {
      dynamics[1] = dynamics[0];
      dynamics[1].SetSlot(static_cast<uint32>(second), 1);
    }
  }
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  gateway->BeginGatewayOperationBatch(korvel::String());
  for (int k = 0; k < 2; k++) UpdateDynamicsAddress(dynamics[k], k);
  (void)gateway->EndGatewayOperationBatch();
}

void DecibelsMeterWidget::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  // Cleared before the base class subscribes, since a level delivered during that call belongs to
  // the new address and must survive.
  ForgetPeaks();
  _peakPosition = 2.0f;
  VexoMeterWidget::ChangeSubscribedAddressTo(address);
  UpdateDynamicsMeteringSubscription();
  // The channel's latch {C, Clip, channel}, paged like the meter: its channel comes from the
  // meter's base address, so that a meter that is not paged resets its own channel's latch.
  const ControlPointAddress base = WithoutStandIn(GetBaseAddress());
  _clip->SetBaseAddress(IsEmptyAddress(base)
                            ? ControlPointAddress()
                            : ControlPointAddress(base[0], kz::Clip, base.GetNthIndexValue(0, 0)));
  UpdatePeakTimer();
  update();
}

bool DecibelsMeterWidget::ResetClipLatch() {
  if (!_clip->ShouldAcceptUserInput()) return false;
  ControlPointValue off;
  off.SetBool(false);
  _clip->SetValue(off, 0);
  return true;
}

void DecibelsMeterWidget::mousePressEvent(QMouseEvent* e) {
  // The base class handles the press first, so a click is reported even when the latch reset is
  // refused.
  VexoMeterWidget::mousePressEvent(e);
  (void)ResetClipLatch();
}

void DecibelsMeterWidget::paintEvent(QPaintEvent* e) {
  VexoMeterWidget::paintEvent(e);
  QPainter p(this);
  p.setPen(Qt::NoPen);
  if (_showCompression) {
    static const QColor kColors[2][2] = {{QColor(255, 180, 0), QColor(205, 130, 0)},
                                         {QColor(255, 0, 180), QColor(205, 0, 130)}};
    const int first = GetFirstDynamicsMeter();
    // Draws the other meter second, over the first; colours follow the meter number k, not the
    // drawing order.
    for (int k : {first, 1 - first}) {
      const float v = _dynamicsPosition[k];
      if (!InDrawnRange(v)) continue;
      QRect r;
      if (IsShowLevel()) {
        r = GetBarRect(v);
      } else if (_reductionMode) {
        r = GetRangeRect(0.0f, v, width(), height());
      } else {
        r = GetRangeRect(v, 1.0f, width(), height());
      }
      p.fillRect(r, kColors[_reductionMode ? 1 : 0][k]);
    }
  }
  if (_showPeakHold && InDrawnRange(_peakPosition)) p.fillRect(GetBarRect(_peakPosition), _peakColor);
}

void DecibelsMeterWidget::showEvent(QShowEvent* e) {
  VexoMeterWidget::showEvent(e);
  // The clip subscriber is not a widget and gets no show or hide events, so its bit is switched by
  // hand here and in hideEvent.
  _clip->ClearDisableBit(kHiddenBitIndex);
}

void DecibelsMeterWidget::hideEvent(QHideEvent* e) {
  VexoMeterWidget::hideEvent(e);
  _clip->SetDisableBit(kHiddenBitIndex);
}

}  // namespace vexo
