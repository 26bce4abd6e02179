// TapeloomSampleMath.h: 64-bit sample-count arithmetic that saturates instead of overflowing.
// Positions and lengths of multitrack entries come from archives and users, so sums and products
// of them may not fit; a result that does not fit is held at the largest (TAPELOOM_ENDLESS, which
// means "without end" anyway) or the smallest int64.
#ifndef VEXO_DB_TAPELOOMSAMPLEMATH_H
#define VEXO_DB_TAPELOOMSAMPLEMATH_H

#include <cstdint>

#include "korvel/util/KorvelSupport.h"

namespace vexo {

inline korvel::int64 SaturatingAdd(korvel::int64 a, korvel::int64 b) {
  korvel::int64 r;
  if (__builtin_add_overflow(a, b, &r)) return (b > 0) ? INT64_MAX : INT64_MIN;
  return r;
}

inline korvel::int64 SaturatingSub(korvel::int64 a, korvel::int64 b) {
  korvel::int64 r;
  if (__builtin_sub_overflow(a, b, &r)) return (b < 0) ? INT64_MAX : INT64_MIN;
  return r;
}

inline korvel::int64 SaturatingMul(korvel::int64 a, korvel::int64 b) {
  korvel::int64 r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
  return r;
}

inline korvel::int64 SaturatingAbs(korvel::int64 a) {
  return (a >= 0) ? a : ((a == INT64_MIN) ? INT64_MAX : -a);
}

}  // namespace vexo

#endif
