// MultiStageControlPointValueNormalizer.h: a chain of normalizers (a fader law, then a text
// form ...): normalizing runs the stages first to last, denormalizing last to first.
#ifndef VEXO_CONTROLPOINTS_MULTISTAGECONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_MULTISTAGECONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "korvel/util/Queue.h"

namespace vexo {

class MultiStageControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  // Each stage's NormalizeValue in order; empty stages are skipped; no stages: raw itself.
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  // Each stage's DenormalizeValue from the last stage to the first.
  ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const override;

  // Appends a stage (an empty reference is a stage that is skipped); the chain shares it. -1 when
  // memory runs out. Stages are added during set-up only.
  status_t AddStage(const ControlPointValueNormalizerRef& stage) { return _stages.AddTail(stage); }
  const korvel::Queue<ControlPointValueNormalizerRef>& GetStages() const { return _stages; }

 private:
  korvel::Queue<ControlPointValueNormalizerRef> _stages;
};

}  // namespace vexo

#endif
