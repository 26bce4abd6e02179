/*
 * Converts between raw and normalized values along a logarithmic curve. The constructor derives
 * base and offset from the bounds once, and both conversions only read them, answering unset while
 * no valid curve exists.
 */
#include "app/controlpoints/ExponentialFloatControlPointValueNormalizer.h"

#include <cmath>

namespace vexo {

ExponentialFloatControlPointValueNormalizer::ExponentialFloatControlPointValueNormalizer(
    const ControlPointValue& rawMin, const ControlPointValue& rawMax, float normalizedMin,
    float normalizedMax)
    : FloatControlPointValueNormalizer(rawMin, rawMax, normalizedMin, normalizedMax) {
  const double lo = GetRawMinimumNumber();
  const double hi = GetRawMaximumNumber();
  const double span = static_cast<double>(normalizedMax) - normalizedMin;
  // Equal bounds would divide by ln 1 = 0 (or by a zero span); the result would be no number.
  if (!(lo > 0.0) || !(hi > 0.0) || lo == hi || span == 0.0) return;
  // For 20 to 20000 onto 0 to 1 the base is 1000 and the offset about -0.434, so 200 normalizes to
  // 0.767 - 0.434 = 0.333, a third of the way.
  _base = std::exp(std::log(hi / lo) / span);
  _logBase = std::log(_base);
  // A tiny span can overflow the base to infinity, and a huge one can round it to 1, whose
  // logarithm of 0 would be a divisor below.
  if (!std::isfinite(_base) || !std::isfinite(_logBase) || _logBase == 0.0) return;
  _offset = normalizedMin - std::log(lo) / _logBase;
  _valid = std::isfinite(_offset);
}

ControlPointValue ExponentialFloatControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  ControlPointValue result;
  if (!_valid || raw.GetType() != CPV_TYPE_FLOAT) return result;
  const double v = raw.GetFloat();
  result.SetFloat((v > 0.0) ? static_cast<float>(std::log(v) / _logBase + _offset) : 0.0f);
  return result;
}

ControlPointValue ExponentialFloatControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& normalized) const {
  ControlPointValue result;
  if (!_valid || normalized.GetType() != CPV_TYPE_FLOAT) return result;
  result.SetFloat(static_cast<float>(std::pow(_base, normalized.GetFloat() - _offset)));
  return result;
}

}  // namespace vexo
