// MeterTestSupport.h: what the tests of the meter widgets share besides the widget fixtures.
#ifndef VEXO_WIDGETS_METERTESTSUPPORT_H
#define VEXO_WIDGETS_METERTESTSUPPORT_H

#include <QColor>
#include <QImage>
#include <QRect>
#include <functional>

#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {

// The meter decibel normalizer's position of a level in dB (-1 when it gives no float).
inline float NormalizedMeterDecibels(float db) {
  const ControlPointValue v = GetMeterDecibelsNormalizer()()->NormalizeValue(FloatValue(db));
  return (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
}

// The pixels of area in image that match.
inline int CountPixels(const QImage& image, const QRect& area,
                       const std::function<bool(const QColor&)>& match) {
  int n = 0;
  const QRect r = area & image.rect();
  for (int y = r.top(); y <= r.bottom(); y++) {
    for (int x = r.left(); x <= r.right(); x++) n += match(image.pixelColor(x, y)) ? 1 : 0;
  }
  return n;
}
inline bool IsWhitish(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
inline bool IsReddish(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

}  // namespace testing
}  // namespace vexo

#endif
