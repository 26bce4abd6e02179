/*
 * Checks what GetFaderNormalizer hands back, in two ways: by comparing references, which tells a
 * shared catalogue instance from a newly built one, and by sending values through NormalizeValue
 * and DenormalizeValue. Range limits are written as kOff plus or minus a scaled raw value, and the
 * scale differs by category: 50 stands for 0.5 in pan, while 60 stands for 60 dB in decibels. Raw
 * ends are read from the concrete float class, so those tests cast with AsFloat and check for null
 * first.
 */
#include "app/util/FaderNormalizer.h"

#include <gtest/gtest.h>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/NormalizerText.h"

namespace vexo {
namespace {

// Raw zero in fixed-point, so kOff - 50 with pan's scale of 100 means -0.5.
const int32 kOff = kFaderRangeOffset;

// A wrong result type is recorded without stopping, because gtest's fatal ASSERT macros cannot be
// used in a function that returns a value.
float Pos(const ControlPointValueNormalizerRef& n, const ControlPointValue& raw) {
  const ControlPointValue v = n->NormalizeValue(raw);
  EXPECT_EQ(CPV_TYPE_FLOAT, v.GetType());
  return v.GetFloat();
}

// Null when the item is of another class, so callers assert on the result before they read the raw
// ends.
const FloatControlPointValueNormalizer* AsFloat(const ControlPointValueNormalizerRef& n) {
  return dynamic_cast<const FloatControlPointValueNormalizer*>(n.GetItemPointer());
}

TEST(FaderNormalizer, PanRangeIsANewLinearSubRange) {
  ControlPointValueNormalizerRef n = GetFaderNormalizer(32, true, kOff - 50, kOff + 50, false);
  ASSERT_TRUE(n.IsValid());
  EXPECT_TRUE(n.IsRefCounting());
  EXPECT_EQ(-1, n->GetDataTypeKey());
  EXPECT_FLOAT_EQ(0.5f, Pos(n, MakeFloatValue(0.0f)));
  EXPECT_EQ(MakeFloatValue(0.5f), n->DenormalizeValue(MakeFloatValue(1.0f)));
  EXPECT_EQ(MakeFloatValue(-0.5f), n->DenormalizeValue(MakeFloatValue(0.0f)));

  // Limits equal to the full pan span, -1.0 to 1.0, need no new instance. In the next call -1000
  // means -10.0 and is held at -1.0, but the top of 0.0 still cuts the span, so a new instance is
  // expected.
  EXPECT_EQ(GetPanNormalizer(), GetFaderNormalizer(32, true, kOff - 100, kOff + 100, false));
  ControlPointValueNormalizerRef wide = GetFaderNormalizer(32, true, kOff - 1000, kOff, false);
  ASSERT_NE(nullptr, AsFloat(wide));
  EXPECT_EQ(MakeFloatValue(-1.0f), AsFloat(wide)->GetRawMinimum());
}

TEST(FaderNormalizer, CategoriesWithoutFaderLawGiveNull) {
  // Both forms are tried because a usable range must not turn an unsupported category into a valid
  // reference.
  for (int32 c : {4, 5, 6, 11, 0, -1, 3, 10, 13, 16, 17, 23, 31, 33, 45, 99}) {
    EXPECT_FALSE(GetFaderNormalizer(c, false, 0, 0, false).IsValid()) << c;
    EXPECT_FALSE(GetFaderNormalizer(c, true, kOff, kOff + 10, false).IsValid()) << c;
  }
}

TEST(FaderNormalizer, RateAlwaysRebuildsOverPercentBase) {
  ControlPointValueNormalizerRef n = GetFaderNormalizer(8, true, kOff, kOff + 10000, false);
  ASSERT_NE(nullptr, AsFloat(n));
  EXPECT_TRUE(n.IsRefCounting());
  // The top stays at 10000, so the range is not held to the percent span of 0 to 100. Without a
  // range the percent instance itself is returned, and 5000 then reads as the top of travel.
  EXPECT_EQ(MakeFloatValue(10000.0f), AsFloat(n)->GetRawMaximum());
  ControlPointValueNormalizerRef base = GetFaderNormalizer(8, false, 0, 0, false);
  EXPECT_EQ(GetPercentNormalizer(), base);
  EXPECT_FLOAT_EQ(1.0f, Pos(base, MakeFloatValue(5000.0f)));
}

TEST(FaderNormalizer, FrequencyRangeIsLinearInHertz) {
  ControlPointValueNormalizerRef n = GetFaderNormalizer(7, true, kOff + 2000, kOff + 200000, false);
  ASSERT_TRUE(n.IsValid());
  // The scale here is 100, so the limits are 20 and 2000 Hz and the middle is (20 + 2000) / 2 =
  // 1010.
  EXPECT_FLOAT_EQ(0.5f, Pos(n, MakeFloatValue(1010.0f)));
  EXPECT_EQ(GetEQFrequencyNormalizer(), GetFaderNormalizer(7, false, 0, 0, false));
}

TEST(FaderNormalizer, DecibelRangeKeepsTheCurve) {
  ControlPointValueNormalizerRef n = GetFaderNormalizer(12, true, kOff - 60, kOff + 6, false);
  ASSERT_TRUE(n.IsValid());
  EXPECT_NE(GetDecibelsNormalizer(), n);
  EXPECT_NEAR(0.0f, Pos(n, MakeFloatValue(-60.0f)), 1e-5f);
  EXPECT_NEAR(1.0f, Pos(n, MakeFloatValue(6.0f)), 1e-5f);
  // A straight line from -60 to 6 would put 0 dB at 60 / 66, about 0.909. The lower figure shows
  // that the decibel curve is still in use.
  EXPECT_NEAR(0.813f, Pos(n, MakeFloatValue(0.0f)), 0.001f);
  EXPECT_FLOAT_EQ(0.0f, Pos(n, MakeFloatValue(-90.0f)));
  const ControlPointValue back = n->DenormalizeValue(MakeFloatValue(1.0f));
  EXPECT_NEAR(6.0f, back.GetFloat(), 0.002f);
  EXPECT_EQ(GetDecibelsNormalizer(), GetFaderNormalizer(12, true, kOff, kOff + 100, false));
  // With useRange false the limits are ignored, even though they describe a real sub-range.
  EXPECT_EQ(GetDecibelsNormalizer(), GetFaderNormalizer(12, false, kOff - 60, kOff, false));
}

TEST(FaderNormalizer, DecibelChainFailsCleanlyWhenMemoryRunsOut) {
  korvel::SetFailingAllocations(1);
  ControlPointValueNormalizerRef n = GetFaderNormalizer(12, true, kOff - 60, kOff + 6, false);
  // Turned off before the check so that a leftover failure cannot reach later code.
  korvel::SetFailingAllocations(0);
  EXPECT_FALSE(n.IsValid());
}

TEST(FaderNormalizer, EarlyReflectionRangeKeepsIntegers) {
  ControlPointValueNormalizerRef n = GetFaderNormalizer(22, true, kOff + 100, kOff + 1000, false);
  ASSERT_NE(nullptr, AsFloat(n));
  EXPECT_EQ(MakeInt32Value(100), AsFloat(n)->GetRawMinimum());
  EXPECT_EQ(MakeInt32Value(1000), AsFloat(n)->GetRawMaximum());
  // Halfway along 100 to 1000 is 100 + 0.5 * 900 = 550, and it must come back as an int32, not a
  // float.
  EXPECT_EQ(MakeInt32Value(550), n->DenormalizeValue(MakeFloatValue(0.5f)));
  EXPECT_EQ(GetAMBRERDelayNormalizer(), GetFaderNormalizer(22, true, kOff, kOff + 32767, false));
  // Subtracting the offset from INT32_MIN does not fit in 32 bits. The limits must still clamp to
  // 0 and 32767 instead of wrapping round.
  ControlPointValueNormalizerRef clamped =
      GetFaderNormalizer(22, true, INT32_MIN, INT32_MAX - 1, false);
  EXPECT_EQ(GetAMBRERDelayNormalizer(), clamped);
  ControlPointValueNormalizerRef low = GetFaderNormalizer(22, true, INT32_MIN, kOff + 10, false);
  ASSERT_NE(nullptr, AsFloat(low));
  EXPECT_EQ(MakeInt32Value(0), AsFloat(low)->GetRawMinimum());
}

TEST(FaderNormalizer, FixedPointRangesByCategory) {
  // Scales differ by row: -250 in category 14 is -2.5 with scale 100, while 8000 in category 20 is
  // 0.8 with scale 10000. Two rows also cross the span: 2000000 is held at 10000.0 in category 14,
  // and 0 is held at 0.2 in category 19. The last row gives its limits in reverse, and the raw
  // ends must keep that order.
  const struct {
    int32 category;
    ControlPointValueNormalizerRef (*base)();
    int32 lower, upper;  // the catalogue span, fixed-point
    int32 rangeMin, rangeMax;
    float a, b;  // the sub-range's raw ends
  } cases[] = {
      {9, GetRotationNormalizer, -360, 360, -90, 90, -90.0f, 90.0f},
      {14, GetSonoplotDistanceNormalizer, -1000000, 1000000, -250, 2000000, -2.5f, 10000.0f},
      {18, GetPercentNormalizer, 0, 10000, 2500, 5000, 25.0f, 50.0f},
      {19, GetAMBRReverbTimeNormalizer, 20, 1000, 0, 500, 0.2f, 5.0f},
      {20, GetAMBRDeltaMaxNormalizer, 7000, 9900, 8000, 9000, 0.8f, 0.9f},
      {21, GetAMBRShapeFactorNormalizer, 20000, 200000, 50000, 100000, 5.0f, 10.0f},
      {32, GetPanNormalizer, -100, 100, 50, -50, 0.5f, -0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.base(), GetFaderNormalizer(c.category, false, 0, 0, false)) << c.category;
    // Limits that match the span exactly count as covering it.
    EXPECT_EQ(c.base(), GetFaderNormalizer(c.category, true, kOff + c.lower, kOff + c.upper, false))
        << c.category;
    ControlPointValueNormalizerRef n =
        GetFaderNormalizer(c.category, true, kOff + c.rangeMin, kOff + c.rangeMax, false);
    ASSERT_NE(nullptr, AsFloat(n)) << c.category;
    EXPECT_EQ(MakeFloatValue(c.a), AsFloat(n)->GetRawMinimum()) << c.category;
    EXPECT_EQ(MakeFloatValue(c.b), AsFloat(n)->GetRawMaximum()) << c.category;
  }
}

TEST(FaderNormalizer, NormFloatTopAt099) {
  ControlPointValueNormalizerRef top = GetNormFloatNormalizer(true);
  EXPECT_EQ(top, GetFaderNormalizer(15, false, 0, 0, true));
  // A covering range must not lose the topAt099 choice.
  EXPECT_EQ(top, GetFaderNormalizer(15, true, kOff, kOff + 100, true));
  EXPECT_EQ(GetNormFloatNormalizer(false), GetFaderNormalizer(15, false, 0, 0, false));
}

}  // namespace
}  // namespace vexo
