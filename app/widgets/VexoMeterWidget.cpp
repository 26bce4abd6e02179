/*
 * Draws a level as coloured bands and keeps that drawing in step with the base widget's
 * subscription. A new value enters at ControlPointValueUpdated, which notes the old level and lets
 * the base class store the new one; UpdateUserInterface then invalidates the strip between the
 * two, and paintEvent paints from the current level. GetRangeRect serves both invalidating and
 * painting, so both round alike. A level of -1.0 stands for no float value, and a negative band
 * end closes the list of bands.
 */
#include "app/widgets/VexoMeterWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/NormalizerCatalogue.h"

namespace vexo {

namespace {

constexpr uint32 kResubscribeBitIndex = 0;
const QColor kNoDataColor(150, 150, 150);

// The nearest integer, halves away from zero.
int Nearest(float x) { return static_cast<int>(std::lround(x)); }

}  // namespace

// ---- ColorRangeInfo

void ColorRangeInfo::AddRange(float end, const QColor& color) {
  _ends.push_back(end);
  _colors.push_back(color);
}

// The limits go through the meter normalizer, so the band ends lie on the same scale as a level
// normalized by it. While no normalizer exists, filled stays false and a later call tries again;
// references handed out before then see the bands too, as they point to the same static table.
ColorRangeInfoRef GetDecibelColorRangeInfo() {
  static ColorRangeInfo table{QColor(0, 0, 0)};
  static bool filled = false;
  if (!filled) {
    const ControlPointValueNormalizerRef n = GetMeterDecibelsNormalizer();
    if (n()) {
      const struct {
        float db;
        Qt::GlobalColor color;
      } bands[] = {{-6.0f, Qt::green}, {-1.0f, Qt::yellow}, {0.0f, Qt::red}};
      for (const auto& b : bands) {
        ControlPointValue raw;
        raw.SetFloat(b.db);
        const ControlPointValue v = n()->NormalizeValue(raw);
        table.AddRange((v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f, b.color);
      }
      filled = true;
    }
  }
  return ColorRangeInfoRef(&table, false);
}

// ---- VexoMeterWidget

VexoMeterWidget::VexoMeterWidget(bool vertical, IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent)
    : VexoSimpleWidget(gateway, pageController, parent), _vertical(vertical) {
  // Every pixel is painted here; painting straight on screen is left to the toolkit.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

VexoMeterWidget::~VexoMeterWidget() = default;

void VexoMeterWidget::SetColorRangeInfo(const ColorRangeInfoRef& ranges) {
  _ranges = ranges;
  update();
}

void VexoMeterWidget::SetShowLevel(bool show) {
  if (show == _showLevel) return;
  // Must be set before the bits change, because ChangeSubscribedAddressTo reads it to choose the
  // address.
  _showLevel = show;
  // Dropping and restoring a disable bit makes the subscription again through
  // ChangeSubscribedAddressTo, which picks the real or the stand-in address.
  const uint32 bits = GetDisableBits();
  SetDisableBit(kResubscribeBitIndex);
  SetDisableBits(bits);
  update();
}

QRect VexoMeterWidget::GetRangeRect(float from, float to, int w, int h) const {
  if (_vertical) {
    return QRect(QPoint(0, h - Nearest(to * h)), QPoint(w - 1, h - Nearest(from * h) - 1));
  }
  return QRect(QPoint(Nearest(from * w), 0), QPoint(Nearest(to * w) - 1, h - 1));
}

float VexoMeterWidget::GetRangeInfo(size_t k, QColor& color) const {
  if (_ranges()) {
    if (k >= _ranges()->GetNumRanges()) return -1.0f;
    color = _ranges()->GetRangeColor(k);
    return _ranges()->GetRangeEnd(k);
  }
  if (k != 0) return -1.0f;
  color = Qt::green;
  return 1.0f;
}

// A band's end belongs to the next band: with ends 0.3 and 0.8, the value 0.3 gets the second
// colour. Values past the last end keep the last colour.
QColor VexoMeterWidget::GetColorForNormalizedValue(float v) const {
  if (!_ranges()) return Qt::white;
  QColor c = Qt::white;
  for (size_t k = 0; k < _ranges()->GetNumRanges(); k++) {
    c = _ranges()->GetRangeColor(k);
    const float end = _ranges()->GetRangeEnd(k);
    if ((end > v) || (end < 0.0f)) break;
  }
  return c;
}

float VexoMeterWidget::GetLevel() const {
  const ControlPointValue& v = GetDisplayValue();
  return (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
}

void VexoMeterWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                               const ControlPointValue& value) {
  // Read before the base class replaces the value. The reset to -1.0 afterwards makes
  // UpdateUserInterface calls outside a delivery take the base class's way.
  _previousLevel = GetLevel();
  VexoSimpleWidget::ControlPointValueUpdated(address, value);
  _previousLevel = -1.0f;
}

bool VexoMeterWidget::HasAllNecessaryValueData() const {
  return !_showLevel || VexoSimpleWidget::HasAllNecessaryValueData();
}

status_t VexoMeterWidget::AddValuesForSubcue(AddressValueTable&, uint32) const {
  return korvel::B_NO_ERROR;
}

void VexoMeterWidget::UpdateUserInterface() {
  if (_previousLevel < 0.0f) {
    VexoSimpleWidget::UpdateUserInterface();
    return;
  }
  const float now = GetLevel();
  // If the new value is no float, now is -1.0 and the rectangle runs past the zero end, so the
  // whole old bar is still repainted.
  update(GetRangeRect(std::min(_previousLevel, now), std::max(_previousLevel, now), width(),
                      height()));
}

void VexoMeterWidget::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  if (_showLevel || (address[0] == 0)) {
    VexoSimpleWidget::ChangeSubscribedAddressTo(address);
    return;
  }
  // A stand-in that keeps the address's shape but names no meter point.
  ControlPointAddress standIn;
  standIn.SetSlot(0, kz::Unknown);
  // Each slot moves up by one and the last is dropped.
  for (uint32 i = 1; i < kControlPointAddressSlots; i++) standIn.SetSlot(i, address[i - 1]);
  VexoSimpleWidget::ChangeSubscribedAddressTo(standIn);
}

void VexoMeterWidget::mousePressEvent(QMouseEvent* e) {
  VexoSimpleWidget::mousePressEvent(e);
  if (!IsRightClickEvent(e)) emit MeterClicked();
}

void VexoMeterWidget::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setPen(Qt::NoPen);
  if ((GetDisableBits() != 0) || !HasAllNecessaryValueData()) {
    p.fillRect(GetRangeRect(0.0f, 1.0f, width(), height()), kNoDataColor);
    return;
  }
  DrawMeter(p, e, _showLevel ? GetLevel() : 0.0f, width(), height());
}

void VexoMeterWidget::DrawMeter(QPainter& p, const QPaintEvent*, float level, int w,
                                int h) const {
  if (!_showLevel) {
    FillBackground(p, 0.0f, 1.0f, w, h);
    return;
  }
  DrawBands(p, level, w, h);
}

// With level 0.5 and ends 0.3 and 0.8 this fills 0.0 to 0.3, then 0.3 to 0.5, then background up
// to 1.0. A level of -1.0 skips the loop and leaves background only.
void VexoMeterWidget::DrawBands(QPainter& p, float level, int w, int h) const {
  float start = 0.0f;
  for (size_t k = 0; level > start; k++) {
    QColor color;
    const float end = GetRangeInfo(k, color);
    if (end < 0.0f) break;
    const float top = std::min(level, end);
    p.fillRect(GetRangeRect(start, top, w, h), color);
    start = top;
  }
  if (start < 1.0f) FillBackground(p, start, 1.0f, w, h);
}

void VexoMeterWidget::FillBackground(QPainter& p, float from, float to, int w, int h) const {
  p.fillRect(GetRangeRect(from, to, w, h),
             _ranges() ? _ranges()->GetBackgroundColor() : QColor(Qt::black));
}

}  // namespace vexo
