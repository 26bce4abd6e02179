/*
 * Passes a value through the stages, each one taking the result of the stage before it.
 */
#include "app/controlpoints/MultiStageControlPointValueNormalizer.h"

namespace vexo {

ControlPointValue MultiStageControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  ControlPointValue v = raw;
  for (uint32 i = 0; i < _stages.GetNumItems(); i++) {
    if (_stages[i]()) v = _stages[i]->NormalizeValue(v);
  }
  return v;
}

ControlPointValue MultiStageControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& normalized) const {
  ControlPointValue v = normalized;
  // Counts down to 1 and indexes with i - 1, because an unsigned i is never below 0.
  for (uint32 i = _stages.GetNumItems(); i > 0; i--) {
    if (_stages[i - 1]()) v = _stages[i - 1]->DenormalizeValue(v);
  }
  return v;
}

}  // namespace vexo
