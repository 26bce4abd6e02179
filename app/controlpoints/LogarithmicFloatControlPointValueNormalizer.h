// LogarithmicFloatControlPointValueNormalizer.h: the decibel-style curve. With raw values in
// decibels, a curve constant of 20 makes the normalized value follow amplitude linearly; the
// console's decibel faders use 80 over -90 to +10 dB, which puts 0 dB at about 0.735.
#ifndef VEXO_CONTROLPOINTS_LOGARITHMICFLOATCONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_LOGARITHMICFLOATCONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/FloatControlPointValueNormalizer.h"

namespace vexo {

class LogarithmicFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer {
 public:
  LogarithmicFloatControlPointValueNormalizer(float curveConstant, const ControlPointValue& rawMin,
                                              const ControlPointValue& rawMax, float normalizedMin,
                                              float normalizedMax);

  // t -> (10^(raw(t) / c) - Lmin) / (Lmax - Lmin), where raw(t) is the raw number at fraction t
  // and Lmin, Lmax are 10^(raw bound / c); 0 when Lmin equals Lmax.
  float MapFloatValue(float t) const override;
  // The inverse; 0 when the raw bounds are equal.
  float UnmapFloatValue(float u) const override;

 private:
  float _ln10;
  float _curveConstant;
  float _linearMin;
  float _linearMax;
};

}  // namespace vexo

#endif
