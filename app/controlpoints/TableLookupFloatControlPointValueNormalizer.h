// TableLookupFloatControlPointValueNormalizer.h: a numeric law read from tables sampled once from
// another numeric normalizer, for laws too costly to compute per fader move. Only the source's
// MapFloatValue and UnmapFloatValue are sampled, so a source whose curve lives in its conversions
// (the exponential one) gives a linear table.
#ifndef VEXO_CONTROLPOINTS_TABLELOOKUPFLOATCONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_TABLELOOKUPFLOATCONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/FloatControlPointValueNormalizer.h"

namespace vexo {

class TableLookupFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer {
 public:
  // Copies source's numeric members as the copy constructor does and samples its law at
  // resolution + 1 points, 0 to 1 (a resolution of 0 samples the point 0 alone). When the table
  // cannot be allocated (logged) the normalizer has none and both lookups answer 0.
  TableLookupFloatControlPointValueNormalizer(const FloatControlPointValueNormalizer& source,
                                              uint32 resolution);
  // The normalizer owns its table and frees it.
  ~TableLookupFloatControlPointValueNormalizer() override;
  TableLookupFloatControlPointValueNormalizer(const TableLookupFloatControlPointValueNormalizer&) =
      delete;
  TableLookupFloatControlPointValueNormalizer& operator=(
      const TableLookupFloatControlPointValueNormalizer&) = delete;

  bool HasTable() const { return _table != nullptr; }
  uint32 GetResolution() const { return _resolution; }

  // The nearest lower sample, no interpolation; a fraction outside 0 to 1 reads the end sample.
  float MapFloatValue(float t) const override;
  float UnmapFloatValue(float u) const override;

 private:
  uint32 SampleIndex(float fraction) const;

  uint32 _resolution;
  // 2 (resolution + 1) floats: the mapped samples, then the unmapped ones.
  float* _table = nullptr;
};

}  // namespace vexo

#endif
