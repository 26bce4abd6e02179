/*
 * Tests the normalizers that map raw control-point values to a normalized range and back. The
 * linear, exponential and logarithmic kinds are built from raw and normalized bounds, and the
 * tests pin down their curves, clamping, rounding and answers for unsuitable types or bounds. The
 * table-lookup kind samples another normalizer at a given resolution, and the multi-stage kind
 * runs a chain of them forwards and, for the inverse, backwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/controlpoints/ExponentialFloatControlPointValueNormalizer.h"
#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/controlpoints/LogarithmicFloatControlPointValueNormalizer.h"
#include "app/controlpoints/MultiStageControlPointValueNormalizer.h"
#include "app/controlpoints/TableLookupFloatControlPointValueNormalizer.h"

namespace vexo {
namespace {

ControlPointValue (*const F)(float) = MakeFloatValue;
ControlPointValue (*const I)(int32) = MakeInt32Value;
ControlPointValue (*const B)(bool) = MakeBoolValue;

// The float a conversion gave; NaN when it gave another type, so a wrong type fails the test.
float Float(const ControlPointValue& v) {
  // NaN compares unequal to every number, so EXPECT_FLOAT_EQ and EXPECT_NEAR both fail on it.
  return (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : std::nanf("");
}

TEST(LinearNormalizer, MapsAndClampsBothWays) {
  // Raw 0 lies half way from -1 to 1 and gives 0.5, while 3 and -5 are held to the ends. Going
  // back, 0.25 gives -1 + 0.25 * 2 = -0.5. An int32 is accepted as raw input for this float range,
  // but a normalized value has to be a float.
  const LinearFloatControlPointValueNormalizer n(F(-1.0f), F(1.0f), 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(0.5f, Float(n.NormalizeValue(F(0.0f))));
  EXPECT_FLOAT_EQ(1.0f, Float(n.NormalizeValue(F(3.0f))));
  EXPECT_FLOAT_EQ(0.0f, Float(n.NormalizeValue(I(-5))));
  EXPECT_FLOAT_EQ(-0.5f, Float(n.DenormalizeValue(F(0.25f))));
  EXPECT_EQ(CPV_TYPE_UNSET, n.NormalizeValue(ControlPointValue("0.5")).GetType());
  EXPECT_EQ(CPV_TYPE_UNSET, n.DenormalizeValue(I(0)).GetType());
  EXPECT_FLOAT_EQ(0.0f, Float(n.GetCenterValueRaw()));
}

TEST(LinearNormalizer, IntegerRangeRoundsHalvesAwayFromZero) {
  const LinearFloatControlPointValueNormalizer n(I(0), I(10), 0.0f, 1.0f);
  // 0.24 * 10 = 2.4 rounds to 2, and 0.25 * 10 = 2.5 rounds up to 3.
  EXPECT_EQ(I(2), n.DenormalizeValue(F(0.24f)));
  EXPECT_EQ(I(3), n.DenormalizeValue(F(0.25f)));
  EXPECT_EQ(I(1), n.GetStepValueRaw());
  // The default step of an integer range is 1 in the direction of the second bound, so swapped
  // bounds give -1 and equal ones 0.
  EXPECT_EQ(I(-1),
            LinearFloatControlPointValueNormalizer(I(10), I(0), 0.0f, 1.0f).GetStepValueRaw());
  const LinearFloatControlPointValueNormalizer flat(I(4), I(4), 0.0f, 1.0f);
  EXPECT_EQ(I(0), flat.GetStepValueRaw());
  // Equal raw bounds: the normalized maximum at or above them, the minimum below.
  EXPECT_FLOAT_EQ(1.0f, Float(flat.NormalizeValue(I(4))));
  EXPECT_FLOAT_EQ(0.0f, Float(flat.NormalizeValue(I(3))));
}

TEST(LinearNormalizer, StepDefaultsAndSettings) {
  LinearFloatControlPointValueNormalizer n(F(0.0f), F(50.0f), 0.0f, 1.0f);
  // With no step set, the range 0 to 50 gives a hundredth of its width, 0.5.
  EXPECT_FLOAT_EQ(0.5f, Float(n.GetStepValueRaw()));
  n.SetStepValue(F(2.0f));
  EXPECT_FLOAT_EQ(2.0f, Float(n.GetStepValueRaw()));
  n.SetCenterValue(F(10.0f));
  EXPECT_FLOAT_EQ(10.0f, Float(n.GetCenterValueRaw()));
  EXPECT_EQ(CPV_TYPE_UNSET, LinearFloatControlPointValueNormalizer().GetStepValueRaw().GetType());
  n.SetPrecision(99);
  EXPECT_EQ(kNoNormalizerRounding, n.GetPrecision());
}

TEST(LinearNormalizer, PrecisionRoundsDenormalizedValues) {
  // Both ranges are 0 to 10, so the mapping leaves the number as it is and only the rounding
  // shows.
  LinearFloatControlPointValueNormalizer n(F(0.0f), F(10.0f), 0.0f, 10.0f);
  EXPECT_FLOAT_EQ(1.23456f, Float(n.DenormalizeValue(F(1.23456f))));
  n.SetPrecision(3);
  EXPECT_FLOAT_EQ(1.235f, Float(n.DenormalizeValue(F(1.23456f))));
  n.SetPrecision(0);
  EXPECT_FLOAT_EQ(1.0f, Float(n.DenormalizeValue(F(1.23456f))));
}

TEST(LinearNormalizer, BoolRangeAndQuantum) {
  const LinearFloatControlPointValueNormalizer b(B(false), B(true), 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(1.0f, Float(b.NormalizeValue(B(true))));
  // A bool needs more than half: exactly 0.5 stays false, unlike in the integer range above, where
  // 2.5 rounds up.
  EXPECT_EQ(B(false), b.DenormalizeValue(F(0.5f)));
  EXPECT_EQ(B(true), b.DenormalizeValue(F(0.51f)));

  LinearFloatControlPointValueNormalizer q(F(0.0f), F(2.0f), 0.0f, 1.0f);
  // The raw value goes to the nearest multiple of the quantum before it is mapped: 0.74 / 0.5 =
  // 1.48 becomes one quantum, 0.5, a quarter of the range, and 0.75 / 0.5 = 1.5 becomes two, 1.0,
  // half of it.
  q.SetQuantum(F(0.5f));
  EXPECT_FLOAT_EQ(0.25f, Float(q.NormalizeValue(F(0.74f))));
  EXPECT_FLOAT_EQ(0.5f, Float(q.NormalizeValue(F(0.75f))));
}

TEST(LinearNormalizer, CopyKeepsRangesButNotKeyQuantumOrPrecision) {
  LinearFloatControlPointValueNormalizer n(F(0.0f), F(4.0f), 0.0f, 1.0f);
  n.SetDataTypeKey(12);
  n.SetPrecision(1);
  n.SetQuantum(F(1.0f));
  n.SetStepValue(F(0.25f));
  // The step set by hand goes along with the ranges; key, precision and quantum fall back to -1,
  // no rounding and unset.
  const LinearFloatControlPointValueNormalizer copy(n);
  EXPECT_EQ(-1, copy.GetDataTypeKey());
  EXPECT_TRUE(n.AcceptsDataTypeKey(12));
  EXPECT_FALSE(copy.AcceptsDataTypeKey(12));
  EXPECT_EQ(kNoNormalizerRounding, copy.GetPrecision());
  EXPECT_EQ(CPV_TYPE_UNSET, copy.GetQuantum().GetType());
  EXPECT_FLOAT_EQ(0.25f, Float(copy.GetStepValueRaw()));
  EXPECT_FLOAT_EQ(4.0f, copy.GetRawMaximumNumber());
  korvel::String text;
  EXPECT_EQ(-1, copy.FilterInputCharacter(text, 'x'));
}

TEST(ExponentialNormalizer, EqualNormalizedStepsMultiplyTheRawValue) {
  const ExponentialFloatControlPointValueNormalizer n(F(20.0f), F(20000.0f), 0.0f, 1.0f);
  ASSERT_TRUE(n.IsValid());
  EXPECT_NEAR(0.0f, Float(n.NormalizeValue(F(20.0f))), 1e-6);
  // From 20 to 20000 is a factor of 1000, so the middle is 20 * sqrt(1000), about 632.46. Zero and
  // negative numbers have no logarithm and give the normalized minimum.
  EXPECT_NEAR(0.5f, Float(n.NormalizeValue(F(632.46f))), 1e-5);
  EXPECT_NEAR(1.0f, Float(n.NormalizeValue(F(20000.0f))), 1e-6);
  EXPECT_FLOAT_EQ(0.0f, Float(n.NormalizeValue(F(0.0f))));
  EXPECT_FLOAT_EQ(0.0f, Float(n.NormalizeValue(F(-3.0f))));
  // Going back is not clamped: 1.5 gives 20 * 1000^1.5, about 632456, far above the raw maximum.
  EXPECT_NEAR(632456.0f, Float(n.DenormalizeValue(F(1.5f))), 10.0f);
  EXPECT_NEAR(632.46f, Float(n.DenormalizeValue(F(0.5f))), 0.01f);
}

TEST(ExponentialNormalizer, NonFloatInputAndEqualBoundsGiveUnset) {
  const ExponentialFloatControlPointValueNormalizer n(F(20.0f), F(20000.0f), 0.0f, 1.0f);
  // Unlike the linear kind, this one takes no int32 as raw input.
  EXPECT_EQ(CPV_TYPE_UNSET, n.NormalizeValue(I(100)).GetType());
  EXPECT_EQ(CPV_TYPE_UNSET, n.DenormalizeValue(I(0)).GetType());
  const ExponentialFloatControlPointValueNormalizer flat(F(100.0f), F(100.0f), 0.0f, 1.0f);
  // Equal raw bounds have the ratio 1, whose logarithm is 0 and cannot be divided by. Equal
  // normalized bounds or a raw bound of 0 make the normalizer invalid as well.
  EXPECT_FALSE(flat.IsValid());
  EXPECT_EQ(CPV_TYPE_UNSET, flat.NormalizeValue(F(100.0f)).GetType());
  EXPECT_EQ(CPV_TYPE_UNSET, flat.DenormalizeValue(F(0.5f)).GetType());
  EXPECT_FALSE(
      ExponentialFloatControlPointValueNormalizer(F(20.0f), F(200.0f), 1.0f, 1.0f).IsValid());
  EXPECT_FALSE(
      ExponentialFloatControlPointValueNormalizer(F(0.0f), F(200.0f), 0.0f, 1.0f).IsValid());
}

TEST(LogarithmicNormalizer, DecibelCurve) {
  const LogarithmicFloatControlPointValueNormalizer n(80.0f, F(-90.0f), F(10.0f), 0.0f, 1.0f);
  EXPECT_NEAR(0.0f, Float(n.NormalizeValue(F(-90.0f))), 1e-6);
  EXPECT_NEAR(1.0f, Float(n.NormalizeValue(F(10.0f))), 1e-6);
  // Raw 0 is 0.9 of the way from -90 to 10 but maps to about 0.735, so the curve is no straight
  // line. As 0.735 is itself rounded, the way back is checked with a wider tolerance.
  EXPECT_NEAR(0.735f, Float(n.NormalizeValue(F(0.0f))), 0.001f);
  EXPECT_NEAR(0.0f, Float(n.DenormalizeValue(F(0.735f))), 0.05f);
  EXPECT_NEAR(-90.0f, Float(n.DenormalizeValue(F(0.0f))), 0.01f);
}

TEST(LogarithmicNormalizer, EqualRawBoundsGiveTheNormalizedMinimum) {
  const LogarithmicFloatControlPointValueNormalizer n(80.0f, F(-6.0f), F(-6.0f), 0.0f, 1.0f);
  // Values at and above the equal bounds give 0 here, where the linear kind gives 1 at its bounds
  // and the exponential kind an unset value.
  EXPECT_FLOAT_EQ(0.0f, Float(n.NormalizeValue(F(-6.0f))));
  EXPECT_FLOAT_EQ(0.0f, Float(n.NormalizeValue(F(3.0f))));
  EXPECT_FLOAT_EQ(0.0f, n.MapFloatValue(0.5f));
}

TEST(TableLookupNormalizer, SamplesTheNearestLowerValueWithoutInterpolation) {
  const LogarithmicFloatControlPointValueNormalizer source(80.0f, F(-90.0f), F(10.0f), 0.0f, 1.0f);
  const TableLookupFloatControlPointValueNormalizer n(source, 10);
  ASSERT_TRUE(n.HasTable());
  // Resolution 10 puts the samples 0.1 apart, with 0 and 1 both included. 0.95 * 10 = 9.5 is cut
  // down to sample 9 and 0.39 * 10 = 3.9 to sample 3, but 0.9 is a sample itself and must not slip
  // to the one below.
  EXPECT_FLOAT_EQ(source.MapFloatValue(0.9f), n.MapFloatValue(0.95f));
  EXPECT_FLOAT_EQ(source.MapFloatValue(0.9f), n.MapFloatValue(0.9f));
  EXPECT_FLOAT_EQ(source.UnmapFloatValue(0.3f), n.UnmapFloatValue(0.39f));
  EXPECT_FLOAT_EQ(source.MapFloatValue(1.0f), n.MapFloatValue(1.0f));
  // Outside 0 to 1 the end samples answer; the table is never read past.
  EXPECT_FLOAT_EQ(source.MapFloatValue(1.0f), n.MapFloatValue(7.0f));
  EXPECT_FLOAT_EQ(source.MapFloatValue(0.0f), n.MapFloatValue(-1.0f));
  // raw -9 dB is the fraction 0.81 of the range: it reads the sample at 0.8.
  EXPECT_FLOAT_EQ(source.MapFloatValue(0.8f), Float(n.NormalizeValue(F(-9.0f))));
}

TEST(TableLookupNormalizer, ExponentialSourceGivesALinearTable) {
  const ExponentialFloatControlPointValueNormalizer source(F(20.0f), F(20000.0f), 0.0f, 1.0f);
  const TableLookupFloatControlPointValueNormalizer n(source, 4);
  // The table holds the source's MapFloatValue, which for the exponential kind returns the
  // fraction itself; its NormalizeValue would put the middle of the raw range, 10010, at about
  // 0.9. With four steps, 0.8 * 4 = 3.2 is cut down to 3, which is 0.75.
  EXPECT_FLOAT_EQ(0.5f, n.MapFloatValue(0.5f));
  EXPECT_FLOAT_EQ(0.75f, n.UnmapFloatValue(0.8f));
}

TEST(TableLookupNormalizer, WithoutMemoryOrResolutionItStaysSafe) {
  const LinearFloatControlPointValueNormalizer source(F(0.0f), F(1.0f), 0.0f, 1.0f);
  // The failure is switched off again right after the constructor, so that it hits the table's
  // allocation and nothing later.
  korvel::SetFailingAllocations(1);
  const TableLookupFloatControlPointValueNormalizer none(source, 16);
  korvel::SetFailingAllocations(0);
  EXPECT_FALSE(none.HasTable());
  EXPECT_FLOAT_EQ(0.0f, none.MapFloatValue(0.5f));
  EXPECT_FLOAT_EQ(0.0f, none.UnmapFloatValue(0.5f));
  // Resolution 0 still makes one sample, the one at 0, and it answers for 1 as well.
  const TableLookupFloatControlPointValueNormalizer single(source, 0);
  ASSERT_TRUE(single.HasTable());
  EXPECT_FLOAT_EQ(0.0f, single.MapFloatValue(1.0f));
}

// A stage that adds its amount going one way and subtracts it going back, so the order shows.
class ScaleStage : public IControlPointValueNormalizer {
 public:
  explicit ScaleStage(float factor) : _factor(factor) {}
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override {
    return F(raw.GetFloat() * _factor);
  }
  ControlPointValue DenormalizeValue(const ControlPointValue& n) const override {
    // The added 1 makes the order visible. Without it, 60 would come back as 3 whichever stage ran
    // first; with it, the wrong order would give 60 / 2 + 1 = 31 and then 31 / 10 + 1 = 4.1.
    return F(n.GetFloat() / _factor + 1.0f);
  }

 private:
  float _factor;
};

TEST(MultiStageNormalizer, NormalizesFirstToLastAndDenormalizesLastToFirst) {
  MultiStageControlPointValueNormalizer n;
  // Without stages the value passes through unchanged.
  EXPECT_FLOAT_EQ(3.0f, Float(n.NormalizeValue(F(3.0f))));
  ASSERT_EQ(0, n.AddStage(ControlPointValueNormalizerRef(new ScaleStage(2.0f))));
  // An empty reference is accepted with result 0 and has no effect in either direction: 3 * 2 * 10
  // = 60 still holds.
  ASSERT_EQ(0, n.AddStage(ControlPointValueNormalizerRef()));
  ASSERT_EQ(0, n.AddStage(ControlPointValueNormalizerRef(new ScaleStage(10.0f))));
  EXPECT_FLOAT_EQ(60.0f, Float(n.NormalizeValue(F(3.0f))));
  // B's inverse first: 60 / 10 + 1 = 7, then A's: 7 / 2 + 1 = 4.5.
  EXPECT_FLOAT_EQ(4.5f, Float(n.DenormalizeValue(F(60.0f))));
}

}  // namespace
}  // namespace vexo
