/*
 * Draws one channel's EQ curve, phase, handles and text-file traces, and turns handle drags into
 * sent values. SetDisplayedChannel takes the bands from the stored configuration and subscribes to
 * their parameters; ControlPointValueUpdated then fills _values and asks for a repaint. Painting,
 * hit tests and drags read that one table, and a newly arrived configuration runs
 * SetDisplayedChannel again. A press stores the grabbed band's list position and its handle's
 * pixel, which the moves build on until release clears the grab. RecalculateUserTraceState loads
 * the traces separately into _traces.
 */
#include "app/widgets/EQDisplayWidget.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/CurveScales.h"
#include "app/widgets/FilterCollection.h"

namespace vexo {

namespace {

const ControlPointAddress kSystemConfig(kz::System, kz::Config);
// Must stay at least as large as the upper limit in GetNumCurvePoints, because ComputeCurve keeps
// a stack array of this size and fills it by that count.
constexpr int kMaxCurvePoints = 600;
// The right "Set Control Points".
constexpr int32 kRightSetControlPoints = 0;

bool IsSeparator(char c) { return (c == ' ') || (c == ',') || (c == ';'); }

// One piece of a line: cut at "#", then the first two tokens as a point.
void ParseTracePiece(const char* begin, const char* end, std::vector<QPointF>& points,
                     size_t maxPoints) {
  const char* hash = static_cast<const char*>(std::memchr(begin, '#', end - begin));
  if (hash != nullptr) end = hash;
  std::string tokens[2];
  int count = 0;
  for (const char* p = begin; (p < end) && (count < 2);) {
    while ((p < end) && IsSeparator(*p)) p++;
    const char* t = p;
    while ((p < end) && !IsSeparator(*p)) p++;
    // The line end stays in the last token, as strtod skips it.
    if (p > t) tokens[count++].assign(t, p - t);
  }
  if ((count < 2) || (points.size() >= maxPoints)) return;
  // strtod gives 0 for text that is no number and can give infinity or NaN. Such points are stored
  // as they are; paintEvent passes over the non-finite ones.
  points.emplace_back(std::strtod(tokens[0].c_str(), nullptr),
                      std::strtod(tokens[1].c_str(), nullptr));
}

QString SignedLabel(int value) {
  return (value > 0) ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// A value of another type reads as -1. For frequency and Q that fails the above-zero checks in
// ComputeCurve, so the band is passed over, while for gain it counts as a real -1 dB.
float FloatOf(const ControlPointValue* v) {
  return ((v != nullptr) && (v->GetType() == CPV_TYPE_FLOAT)) ? v->GetFloat() : -1.0f;
}

bool BoolOf(const ControlPointValue* v) {
  return (v != nullptr) && (v->GetType() == CPV_TYPE_BOOL) && v->GetBool();
}

}  // namespace

void ParseEQTraceText(const char* data, size_t size, std::vector<QPointF>& points,
                      size_t maxPoints) {
  // Lines are taken in pieces of at most 255 characters, each ending at its newline.
  constexpr size_t kPiece = 255;
  // Each pass moves on by at least one character, even on a blank line, so the loop ends. A line
  // of 266 characters becomes pieces of 255 and 11, and each can give its own point.
  size_t i = 0;
  while (i < size) {
    const size_t limit = std::min(size, i + kPiece);
    size_t j = i;
    while ((j < limit) && (data[j] != '\n')) j++;
    if (j < limit) j++;  // the newline belongs to its piece
    ParseTracePiece(data + i, data + j, points, maxPoints);
    i = j;
  }
}

status_t ReadEQTraceFile(const QString& path, std::vector<QPointF>& points) {
  // A FIFO or device would block the GUI thread; only regular files are read.
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return korvel::B_ERROR;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return korvel::B_ERROR;
  const QByteArray bytes = file.read(kEQTraceMaxBytes);
  ParseEQTraceText(bytes.constData(), static_cast<size_t>(bytes.size()), points);
  return korvel::B_NO_ERROR;
}

// The configuration is subscribed here once and stays out of _subscribed, so changing the channel
// does not drop it. The band list stays empty until that value arrives.
EQDisplayWidget::EQDisplayWidget(IControlPointValueUpdateGateway* gateway,
                                 IndexedPageController* pageController, const QColor& phaseColor,
                                 QWidget* parent)
    : QWidget(parent),
      IControlPointValueSubscriber(gateway, false),
      ILabelInfoProvider(this),
      _pageController(pageController),
      _phaseColor(phaseColor) {
  (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(kSystemConfig), this);
}

EQDisplayWidget::~EQDisplayWidget() {
  _traces.clear();
  // The base unregisters, which drops every subscription.
}

ControlPointAddress EQDisplayWidget::Address(int16 parameter, int16 channel, int16 band) const {
  return ControlPointAddress(_indexType, kz::EQ, parameter, channel, band);
}

// Rebuilds what depends on the channel in a fixed order: band list, removal of the old
// subscriptions, clearing of the tables, new subscriptions. _subscribed is the record of what to
// remove, so it is cleared after the removal. Values that arrive while subscribing land in an
// already cleared table and are kept.
void EQDisplayWidget::SetDisplayedChannel(int16 indexType, int16 channel) {
  _indexType = indexType;
  _channel = channel;
  _bands.Clear();
  if (_config()) {
    const DoubleMappingRef m = _config()->GetDoubleMapping(ControlPointAddress(indexType, kz::EQ));
    if (m()) (void)m()->GetValuesFor(channel, _bands);
  }
  IControlPointValueUpdateGateway* g = GetMixerGateway();
  g->BeginGatewayOperationBatch("");
  if (_subscribed.GetSize() > 0) (void)g->RemoveMixerSubscription(_subscribed, this);
  _values.Clear();
  _subscribed.GetAddresses().Clear();
  if (indexType == -1) {
    update();
  } else {
    (void)_subscribed.AddAddress(Address(kz::Enable, channel, 0));
    for (int k = static_cast<int>(_bands.GetNumItems()) - 1; k >= 0; k--) {
      const int16 b = _bands[k];
      for (int16 p : {kz::BandEnable, kz::Type, kz::Level, kz::Frequency, kz::Q}) {
        (void)_subscribed.AddAddress(Address(p, channel, b));
      }
    }
    (void)g->AddMixerSubscription(_subscribed, this);
  }
  (void)g->EndGatewayOperationBatch();
  if (_traceUsesChannel) RecalculateUserTraceState();
}

void EQDisplayWidget::SetShowPhase(bool show) {
  _showPhase = show;
  update();
}

void EQDisplayWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                               const ControlPointValue& value) {
  // The configuration must be stored before SetDisplayedChannel reads it. That call clears
  // _values, so the Put has to come after it or this value would be lost from the table.
  if ((address[0] == kz::System) && (address[1] == kz::Config)) {
    _config = value.GetConfig();
    SetDisplayedChannel(_indexType, _channel);
  }
  (void)_values.Put(address, value);
  update();
}

void EQDisplayWidget::AccessPoliciesChanged() { update(); }

const ControlPointValue* EQDisplayWidget::GetEQParameter(int16 parameter, int16 band) const {
  return _values.GetValue(Address(parameter, _channel, band));
}

bool EQDisplayWidget::IsEQParameterAccessAllowed(int16 parameter, int16 band) const {
  const ControlPointAddress a = Address(parameter, _channel, band);
  return GetMixerGateway()->IsAccessAllowed(kRightSetControlPoints, &a);
}

bool EQDisplayWidget::IsEQOn() const { return BoolOf(GetEQParameter(kz::Enable, 0)); }

bool EQDisplayWidget::IsBandShown(int16 band) const {
  return BoolOf(GetEQParameter(kz::BandEnable, band));
}

// On false the outputs are left untouched, and callers pass uninitialised floats, so the result
// has to be tested before they are read.
bool EQDisplayWidget::GetHandleValues(int16 band, float& gain, float& frequency) const {
  const ControlPointValue* g = GetEQParameter(kz::Level, band);
  const ControlPointValue* f = GetEQParameter(kz::Frequency, band);
  if ((g == nullptr) || (f == nullptr)) return false;
  gain = FloatOf(g);
  frequency = FloatOf(f);
  return true;
}

// One settable parameter out of gain, frequency and Q is enough for a white or red handle; grey
// needs all three refused.
QColor EQDisplayWidget::GetHandleColor(int position) const {
  const int16 k = static_cast<int16>(position);
  if (IsEQParameterAccessAllowed(kz::Level, k) || IsEQParameterAccessAllowed(kz::Frequency, k) ||
      IsEQParameterAccessAllowed(kz::Q, k)) {
    return (position == _grabbed) ? QColor(Qt::red) : QColor(Qt::white);
  }
  return QColor(Qt::lightGray);
}

// Ten octaves from 20 Hz to 20480 Hz span the width, so 1000 Hz at width 400 gives 400 * log2(50)
// / 10, which is pixel 225. Positive frequencies outside that range fall outside the widget.
int EQDisplayWidget::GetXForFrequency(float f, int w) {
  if (!(f > 0.0f) || !std::isfinite(f)) return 0;
  return ToPixel(w * std::log2(f / 20.0) / 10.0);
}

float EQDisplayWidget::GetFrequencyForX(int x, int w) {
  return (w == 0) ? 20.0f : static_cast<float>(20.0 * std::exp2(10.0 * x / w));
}

// +20 dB is the top edge and -20 dB the bottom: 6 dB at height 200 gives 0.7 * 100 = 70. Of the
// non-finite gains, plus infinity goes to the top, minus infinity and NaN to the bottom.
int EQDisplayWidget::GetYForGain(float g, int h) {
  if (!std::isfinite(g)) return (g > 0) ? 0 : h;
  return ToPixel((1.0 - g / 20.0) * (h / 2.0));
}

float EQDisplayWidget::GetGainForY(int y, int h) {
  return (h == 0) ? 0.0f : static_cast<float>((1.0 - 2.0 * y / h) * 20.0);
}

int EQDisplayWidget::GetYForPhase(float p, int h) { return ToPixel((1.0 - p / 180.0) * (h / 2.0)); }

float EQDisplayWidget::GetPhaseForY(int y, int h) {
  return (h == 0) ? 0.0f : static_cast<float>((1.0 - 2.0 * y / h) * 180.0);
}

int EQDisplayWidget::GetNumCurvePoints(int w) {
  return static_cast<int>(std::max(20u, std::min(600u, static_cast<unsigned>(w) / 2u)));
}

// Multiplies the complex responses of the shown bands at each frequency point, which adds their
// gains in dB and their phases, then turns the product into pixel rows. The outputs are left alone
// when it returns false.
bool EQDisplayWidget::ComputeCurve(int w, int h, std::vector<float>& gainY,
                                   std::vector<float>& phaseY) const {
  const int n = GetNumCurvePoints(w);
  Complex table[kMaxCurvePoints];
  bool any = false;
  const bool on = IsEQOn();
  for (int k = static_cast<int>(_bands.GetNumItems()) - 1; k >= 0; k--) {
    const int16 b = _bands[k];
    if (!on || !IsBandShown(b)) continue;
    // The table is set to 1 on the first shown band, before that band's values are checked. A
    // shown band with unusable values therefore still gives true and a flat curve.
    if (!any) {
      for (int i = 0; i < n; i++) table[i] = Complex{1.0f, 0.0f};
      any = true;
    }
    const ControlPointValue* type = GetEQParameter(kz::Type, b);
    const ControlPointValue* gain = GetEQParameter(kz::Level, b);
    const ControlPointValue* freq = GetEQParameter(kz::Frequency, b);
    const ControlPointValue* q = GetEQParameter(kz::Q, b);
    if ((type == nullptr) || (gain == nullptr) || (freq == nullptr) || (q == nullptr)) continue;
    const FilterCollection::Proc proc =
        FilterCollection::GetProc((type->GetType() == CPV_TYPE_INT32) ? type->GetInt32() : 0);
    const float g = FloatOf(gain);
    const float f0 = FloatOf(freq);
    const float qv = FloatOf(q);
    // A band without a usable frequency, Q or gain would divide by zero or spread NaN.
    if ((proc == nullptr) || !(f0 > 0.0f) || !(qv > 0.0f) || !std::isfinite(f0) ||
        !std::isfinite(qv) || !std::isfinite(g)) {
      continue;
    }
    // The square root makes a * a the linear gain: for +6 dB, a is about 1.41 and a * a about 2.0.
    const float a = std::sqrt(std::pow(10.0f, g / 20.0f));
    // The filter takes frequency relative to the band's own, as an imaginary number. Points are
    // spaced evenly in octaves: with n = 200, point 100 stands for 20 * 2^5 = 640 Hz.
    for (int i = 0; i < n; i++) {
      const float fi = 20.0f * std::exp2(10.0f * i / n);
      table[i] = table[i] * proc(Complex{0.0f, fi / f0}, qv, a);
    }
  }
  if (!any) return false;
  gainY.resize(n);
  phaseY.resize(n);
  const float half = h / 2.0f;
  for (int i = 0; i < n; i++) {
    const float m = Magnitude(table[i]);
    // A factor of 10 is 20 dB and moves the curve by half the height, which matches GetYForGain: a
    // magnitude of 2 at height 200 gives about -30, so y is about 70.
    float offset = (m > 0.0f) ? -std::log10(m) * half : 0.0f;
    offset = std::max(-half, std::min(half, offset));
    gainY[i] = offset + half;
    const float phi =
        (table[i].real == 0.0f) ? 0.0f : std::atan2(table[i].imaginary, table[i].real);
    // The range -pi..pi fills the height with +pi at the top; pi/2 at height 200 gives 200 - (50 +
    // 100) = 50. A phase that passes -pi comes back at +pi, so neighbouring points can lie almost
    // a whole height apart.
    phaseY[i] = h - (phi * half / static_cast<float>(M_PI) + half);
  }
  return true;
}

void EQDisplayWidget::SetThickPen(QPainter& p, const QColor& c) {
  QPen pen = p.pen();
  pen.setColor(c);
  pen.setWidth(2);
  p.setPen(pen);
}

namespace {

// The path from (0, y[0]) through every finite point, x spread over the width.
QPainterPath CurvePath(const std::vector<float>& y, int w) {
  QPainterPath path;
  const unsigned n = static_cast<unsigned>(y.size());
  bool started = false;
  for (unsigned i = 0; i < n; i++) {
    if (!std::isfinite(y[i])) continue;
    const int x = (n > 1) ? static_cast<int>(i * static_cast<unsigned>(w) / (n - 1)) : 0;
    if (!started) {
      path.moveTo(0, ToPixel(y[i]));
      started = true;
    }
    path.lineTo(x, ToPixel(y[i]));
  }
  return path;
}

}  // namespace

// Paints from back to front: grid, user traces, phase, gain curve, handles with their labels. The
// picture is worked out anew from _values and _traces, so other methods just call update() after a
// change.
void EQDisplayWidget::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  QPainter p(this);
  p.fillRect(rect(), GetPaletteBackgroundColor(this));
  p.setPen(QPen(MixColors(GetPaletteForegroundColor(this), GetPaletteBackgroundColor(this), 0.2f),
                0));
  for (int g = -20; g <= 20; g += 5) {
    const int y = ClampPixel(GetYForGain(g, h), 0, h - 1);
    p.drawLine(0, y, w, y);
  }
  for (int i = 0; i < 10; i++) {
    const int x = ClampPixel(i * w / 10, 0, w - 1);
    p.drawLine(x, 0, x, h);
  }
  if (showUserTraces) {
    for (const UserDisplayData& t : _traces) {
      if (t.points.size() < 2) continue;
      p.setPen(QPen(t.color, 0));
      QPainterPath path;
      bool started = false;
      for (const QPointF& pt : t.points) {
        const double f = pt.x() + t.offset.x();
        const double g = pt.y() + t.offset.y();
        if (!std::isfinite(f) || !std::isfinite(g)) continue;
        const QPointF q(GetXForFrequency(static_cast<float>(f), w),
                        GetYForGain(static_cast<float>(g), h));
        if (started) {
          path.lineTo(q);
        } else {
          path.moveTo(q);
          started = true;
        }
      }
      p.drawPath(path);
    }
  }
  std::vector<float> gainY;
  std::vector<float> phaseY;
  const bool computed = ComputeCurve(w, h, gainY, phaseY);
  p.setBrush(Qt::NoBrush);
  if (computed && _showPhase) {
    SetThickPen(p, _phaseColor);
    p.drawPath(CurvePath(phaseY, w));
  }
  SetThickPen(p, QColor(Qt::white));
  if (computed) {
    p.drawPath(CurvePath(gainY, w));
  } else {
    p.drawLine(0, h / 2, w, h / 2);
  }
  if (!IsEQOn()) return;
  const QFontMetrics fm(font());
  for (int k = static_cast<int>(_bands.GetNumItems()) - 1; k >= 0; k--) {
    const int16 b = _bands[k];
    float gain;
    float freq;
    if (!IsBandShown(b) || !GetHandleValues(b, gain, freq)) continue;
    const int x = GetXForFrequency(freq, w);
    const int y = GetYForGain(gain, h);
    const QColor c = GetHandleColor(k);
    p.fillRect(x - 2, y - 2, 4, 4, c);
    const QString label = QString::asprintf("%li", static_cast<long>(k + 1));
    const int tw = fm.horizontalAdvance(label);
    const int fh = fm.height();
    // The label goes above the handle for a gain of 0 dB or more and below otherwise, then changes
    // side if it would leave the widget. With y = 10 and a font height of 15, 10 - 4 - 15 is
    // negative, so it goes below. The else keeps a label just moved down from moving up again.
    bool above = gain >= 0.0f;
    if (above && (y - 4 - fh < 0)) above = false;
    else if (!above && (y + 4 + fh > h)) above = true;
    p.setPen(QPen(c, 0));
    if (above) {
      p.drawText(QRect(x - tw / 2, y - 104, 100, 100), Qt::AlignBottom | Qt::AlignLeft, label);
    } else {
      p.drawText(QRect(x - tw / 2, y + 4, 100, 100), Qt::AlignTop | Qt::AlignLeft, label);
    }
  }
}

status_t EQDisplayWidget::GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length,
                                             QString& label, int& position) const {
  switch (axis) {
    case 0: {
      if (n > 10) return korvel::B_ERROR;
      const int value = GetOctaveScaleFrequency(n);
      label = GetFrequencyScaleLabel(value);
      position = GetXForFrequency(static_cast<float>(value), length);
      return korvel::B_NO_ERROR;
    }
    case 1:
    case 2: {
      if (n > 8) return korvel::B_ERROR;
      const int step = (axis == 1) ? 5 : 45;
      // n is cast first, since 4 - n in unsigned arithmetic would wrap for the negative half. On
      // the phase axis n = 3 gives 45 and n = 8 gives -180.
      const int value = (4 - static_cast<int>(n)) * step;
      label = SignedLabel(value);
      position = (axis == 1) ? GetYForGain(static_cast<float>(value), length)
                             : GetYForPhase(static_cast<float>(value), length);
      return korvel::B_NO_ERROR;
    }
    default:
      return korvel::B_ERROR;
  }
}

QString EQDisplayWidget::GetToolTipText(const QPoint& pos) const {
  const float f = GetFrequencyForX(pos.x(), width());
  const float g = GetGainForY(pos.y(), height());
  if (_showPhase) {
    return QString::asprintf("%.0fHz, %.1fdB, %.1fdeg", f, g, GetPhaseForY(pos.y(), height()));
  }
  return QString::asprintf("%.0fHz, %.1fdB", f, g);
}

bool EQDisplayWidget::event(QEvent* e) {
  if (ShowCurveToolTip(this, e, [this](const QPoint& p) { return GetToolTipText(p); })) {
    return true;
  }
  return QWidget::event(e);
}

// Returns the list position, not the band number, of the nearest shown handle, or -1. There is no
// distance limit, so with one band shown a press anywhere grabs it. At equal distance the higher
// position stays, as the loop runs downwards and replaces only on a smaller distance.
int EQDisplayWidget::FindClosestBandAt(int x, int y) const {
  if (!IsEQOn()) return -1;
  int best = -1;
  double bestDistance = 0;
  for (int k = static_cast<int>(_bands.GetNumItems()) - 1; k >= 0; k--) {
    const int16 b = _bands[k];
    float gain;
    float freq;
    if (!IsBandShown(b) || !GetHandleValues(b, gain, freq)) continue;
    const double dx = GetXForFrequency(freq, width()) - x;
    const double dy = GetYForGain(gain, height()) - y;
    const double d = dx * dx + dy * dy;
    if ((best < 0) || (d < bestDistance)) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

void EQDisplayWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  _grabbed = FindClosestBandAt(pos.x(), pos.y());
  if (_grabbed >= 0) {
    _lastX = pos.x();
    _lastY = pos.y();
    _rightButton = IsRightClickEvent(e);
    // Handles are found, coloured and dragged by the band number at their position.
    float gain;
    float freq;
    if (GetHandleValues(_bands[_grabbed], gain, freq)) {
      // The drag moves the handle from its own pixel by the pointer's steps, so it does not jump
      // to where the press landed. A handle outside the widget starts at the nearest edge.
      _dragX = ClampPixel(GetXForFrequency(freq, width()), 0, width() - 1);
      _dragY = ClampPixel(GetYForGain(gain, height()), 0, height() - 1);
    } else {
      _grabbed = -1;
    }
  }
  update();
}

void EQDisplayWidget::mouseReleaseEvent(QMouseEvent*) {
  _grabbed = -1;
  update();
}

status_t EQDisplayWidget::AddListItem(korvel::Queue<ControlPointAddress>& queue,
                                      bool requireSubscribed,
                                      const ControlPointAddress& address) const {
  return AddSettableAddress(*GetMixerGateway(), queue, requireSubscribed, address);
}

void EQDisplayWidget::SendToList(korvel::Queue<ControlPointAddress>& list,
                                 const ControlPointAddress& own, float value) {
  SendDraggedValue(*GetMixerGateway(), list, own, value, _values, this);
}

void EQDisplayWidget::mouseMoveEvent(QMouseEvent* e) {
  if (_grabbed < 0) return;
  const QPoint pos = e->position().toPoint();
  const int dx = pos.x() - _lastX;
  const int dy = pos.y() - _lastY;
  _lastX = pos.x();
  _lastY = pos.y();
  // The dragged position is not clamped here, only the values made from it. After a pull 50 pixels
  // past the top, the pointer has to come back those 50 pixels before the gain changes.
  _dragX += dx;
  _dragY += dy;
  const int w = width();
  const int h = height();
  // Drags address the band by the number at the grabbed position.
  const int16 b = _bands[_grabbed];
  korvel::Queue<ControlPointAddress> freqList;
  korvel::Queue<ControlPointAddress> gainList;
  korvel::Queue<ControlPointAddress> qList;
  const uint32 bits = GetSASModifierBits(e->modifiers(), e->buttons());
  const bool shift = (bits & 1) != 0;
  const bool control = (bits & 2) != 0;
  const bool alt = (bits & 8) != 0;
  const bool requireSubscribed = (bits & 4) != 0;
  auto addChannel = [&](int16 u) {
    (void)AddListItem(gainList, requireSubscribed, Address(kz::Level, u, b));
    if (_rightButton) {
      (void)AddListItem(qList, requireSubscribed, Address(kz::Q, u, b));
    } else {
      (void)AddListItem(freqList, requireSubscribed, Address(kz::Frequency, u, b));
    }
  };
  // With Ctrl alone the change goes to the selected channels; adding Alt makes the condition false
  // and it goes to all of them.
  ForEachFanOutChannel(_pageController, _channel, shift, control, control && !alt, false,
                       addChannel);
  if (_rightButton) {
    const ControlPointValueNormalizerRef normalizer = GetEQQNormalizer();
    if ((w >= 1) && normalizer()) {
      float current = 0.0f;
      const ControlPointValue* q = GetEQParameter(kz::Q, b);
      if (q != nullptr) {
        const ControlPointValue nv = normalizer()->NormalizeValue(*q);
        current = (nv.GetType() == CPV_TYPE_FLOAT) ? nv.GetFloat() : -1.0f;
      }
      const int half = w / 2;
      // Q moves in its normalised range 0..1, where half the widget's width is the full range and
      // right is lower: 20 pixels at width 400 take off 0.1. Each move starts from the stored Q,
      // so it relies on SendToList having stored the previous step.
      const float moved = (half != 0) ? current - static_cast<float>(dx) / half : current;
      ControlPointValue nv;
      nv.SetFloat(std::max(0.0f, std::min(1.0f, moved)));
      const ControlPointValue raw = normalizer()->DenormalizeValue(nv);
      SendToList(qList, Address(kz::Q, _channel, b), FloatOf(&raw));
    }
  } else {
    const float f = std::max(20.0f, std::min(20000.0f, GetFrequencyForX(_dragX, w)));
    SendToList(freqList, Address(kz::Frequency, _channel, b), f);
  }
  // Sent in right-button drags as well, where a vertical movement still changes the gain, and
  // after the Q or frequency.
  const float g = std::max(-20.0f, std::min(20.0f, GetGainForY(_dragY, h)));
  SendToList(gainList, Address(kz::Level, _channel, b), g);
  update();
}

void EQDisplayWidget::SetUserTraceState(const korvel::MessageRef& state) {
  _traceState = state;
  RecalculateUserTraceState();
}

// Drops all traces and reads their files again. showUserTraces is a plain field, so whoever
// changes it has to call this for the traces to be loaded or dropped. While it is false, channel
// changes read no files, because _traceUsesChannel is reset here.
void EQDisplayWidget::RecalculateUserTraceState() {
  _traces.clear();
  _traceUsesChannel = false;
  if (!_traceState() || !showUserTraces) {
    update();
    return;
  }
  const korvel::Message& state = *_traceState();
  korvel::MessageRef entry;
  for (uint32 i = 0; state.FindMessage("equt_sub", i, entry) == korvel::B_NO_ERROR; i++) {
    if (!entry()) continue;
    bool enabled = false;
    korvel::String dir;
    korvel::String file;
    if ((entry()->FindBool("tv_en", enabled) != korvel::B_NO_ERROR) || !enabled ||
        (entry()->FindString("tv_dir", dir) != korvel::B_NO_ERROR) ||
        (entry()->FindString("tv_file", file) != korvel::B_NO_ERROR)) {
      continue;
    }
    QString path = QString::fromUtf8(dir.Cstr());
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    QString name = QString::fromUtf8(file.Cstr());
    if (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    path += name;
    const QString placeholder = QStringLiteral("%CHAN%");
    const int at = path.indexOf(placeholder, 0, Qt::CaseInsensitive);
    // Set before any file is tried, so a channel whose file cannot be read does not stop the next
    // channel from trying its own.
    if (at >= 0) _traceUsesChannel = true;
    UserDisplayData trace;
    bool read = false;
    if ((at >= 0) && (_channel >= 0)) {
      QString numbered = path;
      // Replaces the first placeholder with the channel counted from 1, so channel 4 turns
      // "ch%chan%.txt" into "ch5.txt".
      numbered.replace(at, placeholder.size(), QString::number(_channel + 1));
      read = ReadEQTraceFile(numbered, trace.points) == korvel::B_NO_ERROR;
    }
    // Reached for a path without placeholder and when the numbered file failed; the path is then
    // used as written, placeholder included. The failed read added no points.
    if (!read) read = ReadEQTraceFile(path, trace.points) == korvel::B_NO_ERROR;
    if (!read) continue;
    float f = 0.0f;
    float g = 0.0f;
    int32 color = 0;
    (void)entry()->FindFloat("tv_freq", f);
    (void)entry()->FindFloat("tv_gain", g);
    trace.offset = QPointF(f, g);
    trace.color = (entry()->FindInt32("tv_color", color) == korvel::B_NO_ERROR)
                      ? QColor::fromRgba(static_cast<QRgb>(color))
                      : QColor(Qt::red);
    _traces.push_back(std::move(trace));
  }
  update();
}

}  // namespace vexo
