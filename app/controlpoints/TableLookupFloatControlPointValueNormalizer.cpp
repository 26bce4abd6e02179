/*
 * Trades memory for speed by sampling another normalizer's two mapping functions once and
 * answering later calls by index. The constructor fills one array with both sets of samples, and
 * SampleIndex picks the slot for either lookup.
 */
#include "app/controlpoints/TableLookupFloatControlPointValueNormalizer.h"

namespace vexo {

TableLookupFloatControlPointValueNormalizer::TableLookupFloatControlPointValueNormalizer(
    const FloatControlPointValueNormalizer& source, uint32 resolution)
    : FloatControlPointValueNormalizer(source), _resolution(resolution) {
  // Widened before the addition so that neither it nor the byte count wraps in 32 bits.
  const uint64 numSamples = static_cast<uint64>(resolution) + 1;
  const uint64 bytes = 2 * numSamples * sizeof(float);
  if (bytes <= static_cast<uint64>(static_cast<size_t>(-1))) {
    _table = static_cast<float*>(korvel::TryMalloc(static_cast<size_t>(bytes)));
  }
  if (_table == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  for (uint32 i = 0; i <= resolution; i++) {
    // A resolution of 0 would divide by zero: its one sample is the point 0.
    const float fraction =
        (resolution > 0) ? static_cast<float>(i) / static_cast<float>(resolution) : 0.0f;
    // The calls go to source itself, so a derived class's overrides are what gets sampled.
    _table[i] = source.MapFloatValue(fraction);
    // With a resolution of 4, mapped samples fill indexes 0 to 4 and unmapped ones 5 to 9.
    _table[numSamples + i] = source.UnmapFloatValue(fraction);
  }
}

TableLookupFloatControlPointValueNormalizer::~TableLookupFloatControlPointValueNormalizer() {
  korvel::TryFree(_table);
}

// NaN fails the first comparison and so gets index 0.
uint32 TableLookupFloatControlPointValueNormalizer::SampleIndex(float fraction) const {
  // The base class clamps before the lookup; direct callers are kept inside the table too.
  if (!(fraction > 0.0f)) return 0;
  if (fraction >= 1.0f) return _resolution;
  const uint32 i = static_cast<uint32>(fraction * static_cast<float>(_resolution));
  // A large resolution may round up as a float and push the product past the last sample.
  return (i > _resolution) ? _resolution : i;
}

float TableLookupFloatControlPointValueNormalizer::MapFloatValue(float t) const {
  return (_table != nullptr) ? _table[SampleIndex(t)] : 0.0f;
}

float TableLookupFloatControlPointValueNormalizer::UnmapFloatValue(float u) const {
  return (_table != nullptr) ? _table[static_cast<uint64>(_resolution) + 1 + SampleIndex(u)] : 0.0f;
}

}  // namespace vexo
