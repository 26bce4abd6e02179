// FloatControlPointValueNormalizer.h: the numeric normalizers: a raw range mapped onto a
// normalized range (0.0 to 1.0 for a fader) through a law given by the subclass, with step,
// centre, quantum and precision settings; and the linear law.
#ifndef VEXO_CONTROLPOINTS_FLOATCONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_FLOATCONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/ControlPointValueNormalizer.h"

namespace vexo {

// Precision that means "no rounding"; also the largest precision kept.
constexpr uint32 kNoNormalizerRounding = 20;

class FloatControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  // Raw minimum and maximum unset (their numbers 0.0 and 1.0), normalized range 0.0 to 1.0.
  FloatControlPointValueNormalizer();
  // As SetRanges.
  FloatControlPointValueNormalizer(const ControlPointValue& rawMin, const ControlPointValue& rawMax,
                                   float normalizedMin, float normalizedMax);
  // Takes the raw values and their numbers, the step and centre values and the normalized range;
  // the data type key, quantum and precision start at their defaults.
  FloatControlPointValueNormalizer(const FloatControlPointValueNormalizer& other);

  // Raw (a float, 32- or 64-bit integer, or bool) -> float in the normalized range, clamped, after
  // snapping to the quantum when one is set; unset for another type.
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  // Float in the normalized range (clamped) -> a value of the raw minimum's type, rounded to the
  // precision; unset for a value that is not a float or a raw type that cannot hold a number.
  ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const override;

  // The law: a fraction of the raw range (0 to 1, linear in raw units) -> a fraction of the
  // normalized range, and its inverse.
  virtual float MapFloatValue(float t) const = 0;
  virtual float UnmapFloatValue(float u) const = 0;

  // Stores the four and converts the raw values to their numbers (a raw value that does not
  // convert keeps 0.0 for the minimum, 1.0 for the maximum).
  void SetRanges(const ControlPointValue& rawMin, const ControlPointValue& rawMax,
                 float normalizedMin, float normalizedMax);

  // A bool gives the raw maximum's number when true, the minimum's when false; a float itself;
  // an integer its float. -1 for any other type.
  status_t ControlPointValueToFloat(const ControlPointValue& value, float& out) const;
  // x as a value of the raw minimum's type (bool: true when strictly nearer the raw maximum's
  // number; integers rounded halves away from zero and kept within their type); -1 with out
  // unchanged for another type.
  status_t FloatToControlPointValue(float x, ControlPointValue& out) const;

  // The step value when set; otherwise 1 / -1 / 0 by the integer raw range's direction, a
  // hundredth of a float raw range, or unset.
  ControlPointValue GetStepValueRaw() const;
  // The centre value when set; otherwise the raw value at the middle of the normalized range.
  ControlPointValue GetCenterValueRaw() const;

  const ControlPointValue& GetRawMinimum() const { return _rawMin; }
  const ControlPointValue& GetRawMaximum() const { return _rawMax; }
  float GetRawMinimumNumber() const { return _rawMinNumber; }
  float GetRawMaximumNumber() const { return _rawMaxNumber; }
  float GetNormalizedMinimum() const { return _normalizedMin; }
  float GetNormalizedMaximum() const { return _normalizedMax; }

  // Settings, filled in by whoever sets the normalizer up, before it is shared.
  const ControlPointValue& GetStepValue() const { return _step; }
  void SetStepValue(const ControlPointValue& v) { _step = v; }
  const ControlPointValue& GetCenterValue() const { return _center; }
  void SetCenterValue(const ControlPointValue& v) { _center = v; }
  // Raw values are snapped to a whole multiple of the quantum before they are normalized.
  const ControlPointValue& GetQuantum() const { return _quantum; }
  void SetQuantum(const ControlPointValue& v) { _quantum = v; }
  // Decimal places of denormalized results, kept between 0 and 20 (20: no rounding).
  uint32 GetPrecision() const { return _precision; }
  void SetPrecision(uint32 decimals);

 private:
  ControlPointValue _rawMin;
  ControlPointValue _rawMax;
  ControlPointValue _step;
  ControlPointValue _center;
  ControlPointValue _quantum;
  float _rawMinNumber;
  float _rawMaxNumber;
  float _normalizedMin;
  float _normalizedMax;
  uint32 _precision = kNoNormalizerRounding;
  float _roundingFactor = 1.0f;
};

using FloatControlPointValueNormalizerRef = korvel::Ref<FloatControlPointValueNormalizer>;

// The linear law: both directions return their argument.
class LinearFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer {
 public:
  LinearFloatControlPointValueNormalizer() = default;
  LinearFloatControlPointValueNormalizer(const ControlPointValue& rawMin,
                                         const ControlPointValue& rawMax, float normalizedMin,
                                         float normalizedMax)
      : FloatControlPointValueNormalizer(rawMin, rawMax, normalizedMin, normalizedMax) {}

  float MapFloatValue(float t) const override { return t; }
  float UnmapFloatValue(float u) const override { return u; }
};

}  // namespace vexo

#endif
