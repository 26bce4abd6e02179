#include "app/kz700/FaderLaw.h"

#include <cstdint>

namespace vexo {

namespace {

// The frames compute the law with these single-precision slopes; the arithmetic around them is
// done in double so that both sides of a round trip agree to the last step.
constexpr double kSlopeTop = 2.4f;
constexpr double kSlopeMid = 1.2f;
constexpr double kSlopeLow = 0.6f;
constexpr double kSlopeBottom = 0.1f;
constexpr double kInverseTop = 0.41666666f;
constexpr double kInverseMid = 0.8333333f;
constexpr double kInverseLow = 1.6666666f;

}  // namespace

long ConvertDBtoMM(float db, bool /*clampToTop*/) {
  const double g = db;
  double d = 100.0;  // millimetres from the top; NaN fails every comparison and lands here
  if (g > -10.0) {
    d = (10.0 - g) * kSlopeTop;
  } else if (g > -40.0) {
    d = 48.0 - (g + 10.0) * kSlopeMid;
  } else if (g > -60.0) {
    d = 84.0 - (g + 40.0) * kSlopeLow;
  } else if (g > -90.0) {
    d = 96.0 - (g + 60.0) * kSlopeBottom;
  }
  // Never below 0.5, so the conversion truncates as the law wants. A level far above the top (an
  // infinite or huge float from a console) would overflow it; it goes out as the largest
  // position the value field carries.
  const double mm = 1000.5 - 10.0 * d;
  if (!(mm < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<long>(mm);
}

float ConvertMMtoDB(long mm, bool clampToTop) {
  const double x = 100.0 - static_cast<double>(mm) / 10.0;
  double g;
  if (clampToTop && x <= 0.0) {
    g = 10.0;
  } else if (x < 48.0) {
    g = 10.0 - x * kInverseTop;
  } else if (x < 84.0) {
    g = -10.0 - (x - 48.0) * kInverseMid;
  } else if (x < 96.0) {
    g = -40.0 - (x - 84.0) * kInverseLow;
  } else if (x < 100.0) {
    g = -60.0 - (x - 96.0) * 10.0;
  } else {
    g = -90.0;
  }
  return static_cast<float>(g);
}

}  // namespace vexo
