// FaderNormalizer.h: the normalizer of a fader mapped onto a control point, optionally restricted
// to a range of the value's span so that the fader's bottom and top reach the range limits.
// Same threading rule as the catalogue: one thread per process, nothing locked.
#ifndef VEXO_UTIL_FADERNORMALIZER_H
#define VEXO_UTIL_FADERNORMALIZER_H

#include "app/controlpoints/ControlPointValueNormalizer.h"

namespace vexo {

// Range limits are fixed-point: raw value * the category's scale + this offset.
extern const int32 kFaderRangeOffset;  // 1000000

// GetFaderNormalizer: for value categories 7, 8, 9, 12, 14, 15, 18 to 22 and 32 the catalogue
// normalizer, or with useRange a normalizer whose travel spans rangeMin .. rangeMax (fixed-point,
// clamped to the catalogue span; a range that covers the span gives the catalogue instance). A
// sub-range is linear in raw units, except category 12, which keeps the decibel curve inside the
// range, and category 22, which keeps integer values. topAt099 selects the 0.0 .. 0.99 instance
// for category 15. A null reference for any other category, or when a new instance cannot be
// allocated (logged).
ControlPointValueNormalizerRef GetFaderNormalizer(int32 category, bool useRange, int32 rangeMin,
                                                  int32 rangeMax, bool topAt099);

}  // namespace vexo

#endif
