// ExponentialFloatControlPointValueNormalizer.h: equal normalized steps multiply the raw value by
// equal factors (20 to 20000 Hz onto 0 to 1 for EQ frequencies). Raw values are floats; the raw
// bounds must be positive.
#ifndef VEXO_CONTROLPOINTS_EXPONENTIALFLOATCONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_EXPONENTIALFLOATCONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/FloatControlPointValueNormalizer.h"

namespace vexo {

class ExponentialFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer {
 public:
  // The raw minimum lands on normalizedMin and the raw maximum on normalizedMax. Bounds that
  // give no curve (equal raw or normalized bounds, a raw bound that is not positive) leave the
  // normalizer without one: IsValid() is false and both conversions answer unset.
  ExponentialFloatControlPointValueNormalizer(const ControlPointValue& rawMin,
                                              const ControlPointValue& rawMax, float normalizedMin,
                                              float normalizedMax);

  bool IsValid() const { return _valid; }

  // A float raw value v gives ln(v) / ln(base) + offset when v > 0, else 0.0; not clamped, no
  // quantum. Any other type gives unset.
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  // A float n gives the float base^(n - offset); not clamped, no precision rounding. Any other
  // type gives unset.
  ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const override;

  // The curve lives in the two conversions above; sampled laws see a linear one.
  float MapFloatValue(float t) const override { return t; }
  float UnmapFloatValue(float u) const override { return u; }

 private:
  double _base = 1.0;
  double _offset = 0.0;
  double _logBase = 0.0;
  bool _valid = false;
};

}  // namespace vexo

#endif
