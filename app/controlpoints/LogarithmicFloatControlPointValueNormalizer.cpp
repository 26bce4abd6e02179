/*
 * Bends the linear mapping of the base class into a logarithmic curve and back. The constructor
 * computes the curve's value at both raw bounds once, and the two mapping methods interpolate
 * between those.
 */
#include "app/controlpoints/LogarithmicFloatControlPointValueNormalizer.h"

#include <cmath>

namespace vexo {

LogarithmicFloatControlPointValueNormalizer::LogarithmicFloatControlPointValueNormalizer(
    float curveConstant, const ControlPointValue& rawMin, const ControlPointValue& rawMax,
    float normalizedMin, float normalizedMax)
    : FloatControlPointValueNormalizer(rawMin, rawMax, normalizedMin, normalizedMax),
      _ln10(std::log(10.0f)),
      _curveConstant(curveConstant),
      _linearMin(std::pow(10.0f, GetRawMinimumNumber() / curveConstant)),
      _linearMax(std::pow(10.0f, GetRawMaximumNumber() / curveConstant)) {}

float LogarithmicFloatControlPointValueNormalizer::MapFloatValue(float t) const {
  if (_linearMax == _linearMin) return 0.0f;
  const float lo = GetRawMinimumNumber();
  const float hi = GetRawMaximumNumber();
  return (std::pow(10.0f, (lo + t * (hi - lo)) / _curveConstant) - _linearMin) /
         (_linearMax - _linearMin);
}

float LogarithmicFloatControlPointValueNormalizer::UnmapFloatValue(float u) const {
  const float lo = GetRawMinimumNumber();
  const float hi = GetRawMaximumNumber();
  if (hi == lo) return 0.0f;
  const float linear = _linearMin + (_linearMax - _linearMin) * u;
  // The logarithm needs a positive argument, and this form of the test catches NaN too. The result
  // is the fraction at which the raw number is 0: for bounds -90 and 10 it is 0.9.
  if (!(linear > 0.0f)) return (0.0f - lo) / (hi - lo);
  const float d = _curveConstant * std::log(linear) / _ln10;
  return (d - lo) / (hi - lo);
}

}  // namespace vexo
