/*
 * Chooses the normalizer that maps a fader's value to its 0 to 1 position, given a category and
 * optionally a narrowed range. Range ends arrive as fixed-point numbers: the natural value times
 * the category's scale, plus kFaderRangeOffset. A range that covers the category's full span
 * generally gets the stock normalizer, and a narrower one a new linear normalizer. Categories 12
 * and 22 have their own paths, the first because the decibel law must survive the narrowing; the
 * rest are driven by kRows.
 */
#include "app/util/FaderNormalizer.h"

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/controlpoints/MultiStageControlPointValueNormalizer.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/NormalizerText.h"

namespace vexo {

const int32 kFaderRangeOffset = 1000000;

namespace {

constexpr int32 kERDelayMaximum = 32767;

// The limits are fixed-point without the offset, so dividing by scale gives natural units: row 7
// runs from 2000 / 100 = 20 to 2000000 / 100 = 20000. With alwaysRebuild, a used range gives a new
// linear normalizer even if it covers the limits.
struct FaderRow {
  int32 category;
  ControlPointValueNormalizerRef (*base)();
  int32 lower;
  int32 upper;
  float scale;
  bool alwaysRebuild;
};

// The table holds functions without parameters, so these two wrappers fix the argument.
ControlPointValueNormalizerRef NormFloat() { return GetNormFloatNormalizer(false); }
ControlPointValueNormalizerRef NormFloatTop099() { return GetNormFloatNormalizer(true); }

const FaderRow kRows[] = {
    {7, GetEQFrequencyNormalizer, 2000, 2000000, 100.0f, false},
    {8, GetPercentNormalizer, 0, 10000, 1.0f, true},
    {9, GetRotationNormalizer, -360, 360, 1.0f, false},
    {14, GetSonoplotDistanceNormalizer, -1000000, 1000000, 100.0f, false},
    {15, NormFloat, 0, 100, 100.0f, false},
    {18, GetPercentNormalizer, 0, 10000, 100.0f, false},
    {19, GetAMBRReverbTimeNormalizer, 20, 1000, 100.0f, false},
    {20, GetAMBRDeltaMaxNormalizer, 7000, 9900, 10000.0f, false},
    {21, GetAMBRShapeFactorNormalizer, 20000, 200000, 10000.0f, false},
    {32, GetPanNormalizer, -100, 100, 100.0f, false},
};

float ClampFloat(float x, float lo, float hi) { return (x < lo) ? lo : ((x > hi) ? hi : x); }

// Takes 64 bits so that callers can subtract the offset from an extreme range end without overflow
// before clamping.
int32 ClampInt(int64 x, int32 lo, int32 hi) {
  return static_cast<int32>((x < lo) ? lo : ((x > hi) ? hi : x));
}

ControlPointValueNormalizerRef NewLinear(const ControlPointValue& lo, const ControlPointValue& hi) {
  LinearFloatControlPointValueNormalizer* n =
      korvel::TryNew<LinearFloatControlPointValueNormalizer>(lo, hi, 0.0f, 1.0f);
  if (n == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  return ControlPointValueNormalizerRef(n);
}

// The decibel position of a fixed-point level, clamped to 0 .. 1 (0 for a non-float answer).
float DecibelPosition(const ControlPointValueNormalizerRef& base, int32 fixedPoint) {
  const float dB = static_cast<float>(static_cast<int64>(fixedPoint) - kFaderRangeOffset);
  const ControlPointValue p = base->NormalizeValue(MakeFloatValue(dB));
  return (p.GetType() == CPV_TYPE_FLOAT) ? ClampFloat(p.GetFloat(), 0.0f, 1.0f) : 0.0f;
}

ControlPointValueNormalizerRef GetDecibelFader(bool useRange, int32 rangeMin, int32 rangeMax) {
  ControlPointValueNormalizerRef base = GetDecibelsNormalizer();
  const bool covers = (rangeMin <= kFaderRangeOffset) && (rangeMax >= kFaderRangeOffset + 100);
  // An invalid base has to leave here, since DecibelPosition calls through it.
  if (!useRange || !base.IsValid() || covers) return base;

  // The range ends are turned into positions on the decibel curve, and a second, linear stage
  // stretches that part to 0 to 1. With ends at positions 0.25 and 0.75, a level at 0.25 comes out
  // as 0 and one at 0.5 stays at 0.5. The decibel stage must be added first, as the second works
  // on its output.
  const float p1 = DecibelPosition(base, rangeMin);
  const float p2 = DecibelPosition(base, rangeMax);
  MultiStageControlPointValueNormalizer* chain =
      korvel::TryNew<MultiStageControlPointValueNormalizer>();
  if (chain == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  ControlPointValueNormalizerRef ref(chain);
  if (chain->AddStage(base) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  // Without its second stage the chain still follows the decibel law over the whole span.
  ControlPointValueNormalizerRef second = NewLinear(MakeFloatValue(p1), MakeFloatValue(p2));
  if (second.IsValid() && (chain->AddStage(second) != korvel::B_NO_ERROR)) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  return ref;
}

ControlPointValueNormalizerRef GetERDelayFader(bool useRange, int32 rangeMin, int32 rangeMax) {
  const bool covers =
      (rangeMin <= kFaderRangeOffset) && (rangeMax >= kFaderRangeOffset + kERDelayMaximum);
  if (!useRange || covers) return GetAMBRERDelayNormalizer();
  // Ends of 1000100 and 1000500 become delays of 100 and 500; anything outside 0 to 32767 is
  // pulled to the nearer limit.
  const int32 lo = ClampInt(static_cast<int64>(rangeMin) - kFaderRangeOffset, 0, kERDelayMaximum);
  const int32 hi = ClampInt(static_cast<int64>(rangeMax) - kFaderRangeOffset, 0, kERDelayMaximum);
  return NewLinear(MakeInt32Value(lo), MakeInt32Value(hi));
}

}  // namespace

ControlPointValueNormalizerRef GetFaderNormalizer(int32 category, bool useRange, int32 rangeMin,
                                                  int32 rangeMax, bool topAt099) {
  if (category == 12) return GetDecibelFader(useRange, rangeMin, rangeMax);
  if (category == 22) return GetERDelayFader(useRange, rangeMin, rangeMax);

  const FaderRow* row = nullptr;
  for (const FaderRow& r : kRows) {
    if (r.category == category) row = &r;
  }
  // An unknown category gives a null reference, so callers have to check the result.
  if (row == nullptr) return ControlPointValueNormalizerRef();

  // topAt099 matters for category 15 alone; other rows ignore it.
  ControlPointValueNormalizerRef base =
      ((category == 15) && topAt099) ? NormFloatTop099() : row->base();
  if (!useRange) return base;
  const bool covers = (static_cast<int64>(rangeMin) <= row->lower + kFaderRangeOffset) &&
                      (static_cast<int64>(rangeMax) >= row->upper + kFaderRangeOffset);
  if (!row->alwaysRebuild && covers) return base;

  // For category 32, ends of 999950 and 1000050 become -50 / 100 = -0.5 and 50 / 100 = 0.5, both
  // within the row's -1 to 1, so the fader's travel is spread over the middle half. Ends beyond
  // the row's limits are clamped to them.
  const float lo = static_cast<float>(row->lower) / row->scale;
  const float hi = static_cast<float>(row->upper) / row->scale;
  const float a = static_cast<float>(static_cast<int64>(rangeMin) - kFaderRangeOffset) / row->scale;
  const float b = static_cast<float>(static_cast<int64>(rangeMax) - kFaderRangeOffset) / row->scale;
  return NewLinear(MakeFloatValue(ClampFloat(a, lo, hi)), MakeFloatValue(ClampFloat(b, lo, hi)));
}

}  // namespace vexo
