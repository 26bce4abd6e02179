/*
 * Converts control values between a raw range and a normalized float range. Normalizing snaps to
 * the quantum, turns the value into a float, takes its clamped fraction of the raw range, passes
 * that through the subclass's law and scales it; denormalizing runs the same path backwards and
 * rounds at the end. Both directions rely on the float copies of the raw limits, which SetRanges
 * must keep in step with the raw values. The raw minimum's type decides the type of denormalized
 * results and default steps.
 */
#include "app/controlpoints/FloatControlPointValueNormalizer.h"

#include <cmath>
#include <cstdint>

namespace vexo {

namespace {

// A NaN fails both comparisons and comes back as NaN.
float Clamp01(float t) { return (t < 0.0f) ? 0.0f : ((t > 1.0f) ? 1.0f : t); }

bool IsSet(const ControlPointValue& v) { return v.GetType() != CPV_TYPE_UNSET; }

// Rounded and kept within [lo, hi], so that no float outside an integer type's range (or NaN)
// is converted into it.
double RoundWithin(double x, double lo, double hi) {
  // Only NaN differs from itself; it becomes 0 here because the limit checks below would let it
  // through.
  if (!(x == x)) return 0.0;
  const double r = RoundHalfAwayFromZero(x);
  return (r < lo) ? lo : ((r > hi) ? hi : r);
}

}  // namespace

FloatControlPointValueNormalizer::FloatControlPointValueNormalizer()
    : _rawMinNumber(0.0f), _rawMaxNumber(1.0f), _normalizedMin(0.0f), _normalizedMax(1.0f) {}

FloatControlPointValueNormalizer::FloatControlPointValueNormalizer(const ControlPointValue& rawMin,
                                                                   const ControlPointValue& rawMax,
                                                                   float normalizedMin,
                                                                   float normalizedMax)
    : FloatControlPointValueNormalizer() {
  SetRanges(rawMin, rawMax, normalizedMin, normalizedMax);
}

FloatControlPointValueNormalizer::FloatControlPointValueNormalizer(
    const FloatControlPointValueNormalizer& other)
    : IControlPointValueNormalizer(other),
      _rawMin(other._rawMin),
      _rawMax(other._rawMax),
      _step(other._step),
      _center(other._center),
      _rawMinNumber(other._rawMinNumber),
      _rawMaxNumber(other._rawMaxNumber),
      _normalizedMin(other._normalizedMin),
      _normalizedMax(other._normalizedMax) {}

void FloatControlPointValueNormalizer::SetRanges(const ControlPointValue& rawMin,
                                                 const ControlPointValue& rawMax,
                                                 float normalizedMin, float normalizedMax) {
  _rawMin = rawMin;
  _rawMax = rawMax;
  _normalizedMin = normalizedMin;
  _normalizedMax = normalizedMax;
  // The defaults must be back before the conversions, because a bool is converted through these
  // same two fields: false gives 0.0 and true gives 1.0, not the numbers of an earlier range.
  _rawMinNumber = 0.0f;
  _rawMaxNumber = 1.0f;
  float f;
  if (ControlPointValueToFloat(_rawMin, f) == korvel::B_NO_ERROR) _rawMinNumber = f;
  if (ControlPointValueToFloat(_rawMax, f) == korvel::B_NO_ERROR) _rawMaxNumber = f;
}

void FloatControlPointValueNormalizer::SetPrecision(uint32 decimals) {
  _precision = (decimals > kNoNormalizerRounding) ? kNoNormalizerRounding : decimals;
  // Two decimals give a factor of 100. The cap of 20 keeps the power well inside float's range.
  _roundingFactor = static_cast<float>(std::pow(10.0, static_cast<double>(_precision)));
}

status_t FloatControlPointValueNormalizer::ControlPointValueToFloat(const ControlPointValue& value,
                                                                    float& out) const {
  switch (value.GetType()) {
    case CPV_TYPE_BOOL:
      out = value.GetBool() ? _rawMaxNumber : _rawMinNumber;
      return korvel::B_NO_ERROR;
    case CPV_TYPE_FLOAT:
      out = value.GetFloat();
      return korvel::B_NO_ERROR;
    case CPV_TYPE_INT32:
      // A float holds whole numbers exactly only up to 16777216, so larger neighbours can share
      // one result: 16777217 becomes 16777216.
      out = static_cast<float>(value.GetInt32());
      return korvel::B_NO_ERROR;
    case CPV_TYPE_INT64:
      out = static_cast<float>(value.GetInt64());
      return korvel::B_NO_ERROR;
    default:
      return korvel::B_ERROR;
  }
}

status_t FloatControlPointValueNormalizer::FloatToControlPointValue(float x,
                                                                    ControlPointValue& out) const {
  switch (_rawMin.GetType()) {
    case CPV_TYPE_BOOL:
      // With limits 0 and 1, 0.6 gives true, while 0.5 is equally far from both and gives false.
      // Distances also work when the maximum is the smaller number.
      out.SetBool(std::fabs(x - _rawMaxNumber) < std::fabs(x - _rawMinNumber));
      return korvel::B_NO_ERROR;
    case CPV_TYPE_FLOAT:
      out.SetFloat(x);
      return korvel::B_NO_ERROR;
    case CPV_TYPE_INT32:
      // Converting a float outside the integer's range is undefined, so 3e9 is first limited to
      // 2147483647.
      out.SetInt32(static_cast<int32>(RoundWithin(x, INT32_MIN, INT32_MAX)));
      return korvel::B_NO_ERROR;
    case CPV_TYPE_INT64:
      // The largest double below 2^63, so that the conversion stays within the type.
      out.SetInt64(
          static_cast<int64>(RoundWithin(x, -9223372036854775808.0, 9223372036854774784.0)));
      return korvel::B_NO_ERROR;
    default:
      return korvel::B_ERROR;
  }
}

ControlPointValue FloatControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  ControlPointValue v = raw;
  if (IsSet(_quantum)) {
    ControlPointValue q = v;
    q /= _quantum;
    // Only a float quotient is rounded; other types are multiplied back as the division left them.
    // Raw 7.3 with quantum 0.5 gives 14.6, then 15, then 7.5.
    if (q.GetType() == CPV_TYPE_FLOAT)
      q.SetFloat(static_cast<float>(RoundHalfAwayFromZero(q.GetFloat())));
    q *= _quantum;
    v = q;
  }
  float x;
  if (ControlPointValueToFloat(v, x) != korvel::B_NO_ERROR) return ControlPointValue();
  float t;
  // A raw range of no width would divide by zero, so it acts as a threshold: with both limits at
  // 5, raw 5 gives 1 and raw 4 gives 0.
  if (_rawMaxNumber == _rawMinNumber) {
    t = (x >= _rawMinNumber) ? 1.0f : 0.0f;
  } else {
    // A reversed range works too, as both differences change sign: from 10 down to 0, raw 2 gives
    // -8 / -10 = 0.8.
    t = Clamp01((x - _rawMinNumber) / (_rawMaxNumber - _rawMinNumber));
  }
  ControlPointValue result;
  result.SetFloat(_normalizedMin + (_normalizedMax - _normalizedMin) * MapFloatValue(t));
  return result;
}

ControlPointValue FloatControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& normalized) const {
  if (normalized.GetType() != CPV_TYPE_FLOAT) return ControlPointValue();
  const float n = normalized.GetFloat();
  float t;
  // The same threshold as in NormalizeValue, here for a normalized range of no width.
  if (_normalizedMax == _normalizedMin) {
    t = (n >= _normalizedMin) ? 1.0f : 0.0f;
  } else {
    t = Clamp01((n - _normalizedMin) / (_normalizedMax - _normalizedMin));
  }
  float x = _rawMinNumber + UnmapFloatValue(t) * (_rawMaxNumber - _rawMinNumber);
  if (_precision < kNoNormalizerRounding) {
    // With one decimal, 2.34 becomes 23.4, then 23, then 2.3. An integer raw type is rounded once
    // more in the conversion below.
    x = static_cast<float>(RoundHalfAwayFromZero(static_cast<double>(x) * _roundingFactor) /
                           _roundingFactor);
  }
  ControlPointValue result;
  (void)FloatToControlPointValue(x, result);
  // Still unset when the raw minimum's type cannot hold a number, since the conversion then leaves
  // its output alone; that is why its status is not needed.
  return result;
}

ControlPointValue FloatControlPointValueNormalizer::GetStepValueRaw() const {
  if (IsSet(_step)) return _step;
  ControlPointValue step;
  switch (_rawMin.GetType()) {
    case CPV_TYPE_INT32: {
      const int32 lo = _rawMin.GetInt32();
      const int32 hi = (_rawMax.GetType() == CPV_TYPE_INT32) ? _rawMax.GetInt32() : 0;
      // The sign follows the direction from minimum to maximum: 0 to 100 steps by 1, 10 to 0 by
      // -1. A maximum of another type counts as 0.
      step.SetInt32((hi > lo) ? 1 : ((hi < lo) ? -1 : 0));
      return step;
    }
    case CPV_TYPE_INT64: {
      const int64 lo = _rawMin.GetInt64();
      const int64 hi = (_rawMax.GetType() == CPV_TYPE_INT64) ? _rawMax.GetInt64() : 0;
      step.SetInt64((hi > lo) ? 1 : ((hi < lo) ? -1 : 0));
      return step;
    }
    case CPV_TYPE_FLOAT: {
      ControlPointValue hundred;
      hundred.SetFloat(100.0f);
      // Maximum minus minimum keeps the direction: -60 to 0 gives 60 / 100 = 0.6.
      step = _rawMax;
      step -= _rawMin;
      step /= hundred;
      return step;
    }
    default:
      // The step is known to be unset at this point, so a bool range has no default step.
      return _step;
  }
}

ControlPointValue FloatControlPointValueNormalizer::GetCenterValueRaw() const {
  if (IsSet(_center)) return _center;
  ControlPointValue middle;
  middle.SetFloat((_normalizedMin + _normalizedMax) / 2.0f);
  // Going through the law and the precision means the centre need not be the arithmetic middle of
  // the raw range; with the linear law and raw 0 to 200 it is 100.
  return DenormalizeValue(middle);
}

}  // namespace vexo
