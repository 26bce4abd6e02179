/*
 * Rounds to whole numbers through std::round: 2.5 becomes 3, -2.5 becomes -3.
 */
#include "app/controlpoints/ControlPointValueNormalizer.h"

#include <cmath>

namespace vexo {

double RoundHalfAwayFromZero(double x) { return std::round(x); }

}  // namespace vexo
