/*
 * Checks the catalogue from the outside: which categories resolve, which data type key, range,
 * step and centre an instance carries, and where chosen raw values land on the 0 to 1 travel. Pos
 * and Raw convert in the two directions, and AsFloat reaches settings that the general interface
 * does not offer. Comparing references tells shared, cached and per-call instances apart. Curve
 * positions are compared with a tolerance, rounded raw values exactly.
 */
#include "app/util/NormalizerCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/util/NormalizerText.h"

namespace vexo {
namespace {

float Pos(const ControlPointValueNormalizerRef& n, const ControlPointValue& raw) {
  // Uses EXPECT below because the ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  const ControlPointValue v = n->NormalizeValue(raw);
  EXPECT_EQ(CPV_TYPE_FLOAT, v.GetType());
  return v.GetFloat();
}

ControlPointValue Raw(const ControlPointValueNormalizerRef& n, float position) {
  return n->DenormalizeValue(MakeFloatValue(position));
}

// The result refers into the normalizer and does not keep it alive. With a temporary reference as
// argument it may be used only within the same full expression.
const FloatControlPointValueNormalizer& AsFloat(const ControlPointValueNormalizerRef& n) {
  const FloatControlPointValueNormalizer* f =
      dynamic_cast<const FloatControlPointValueNormalizer*>(n.GetItemPointer());
  EXPECT_NE(nullptr, f);
  return *f;
}

TEST(NormalizerCatalogue, CategoriesWithoutNormalizerGiveNull) {
  // Includes 1, 14 and 37, which are keys of catalogue getters yet not categories of the switch,
  // besides negative and large numbers.
  for (int32 c : {0,  1,  2,  10, 13, 14, 16, 23, 25, 26, 28, 29,   30, 33,
                  35, 36, 37, 38, 39, 40, 41, 43, 45, 46, 99, 1000, -1, -100}) {
    EXPECT_FALSE(GetNormalizerForValueCategory(c).IsValid()) << c;
  }
}

TEST(NormalizerCatalogue, EveryCategoryInstanceCarriesItsCategoryAsKey) {
  for (int32 c :
       {3, 4, 5, 6, 7, 8, 9, 11, 12, 15, 17, 18, 19, 20, 21, 22, 24, 27, 31, 34, 42, 44, 32}) {
    ControlPointValueNormalizerRef n = GetNormalizerForValueCategory(c);
    ASSERT_TRUE(n.IsValid()) << c;
    // 32 is the one category whose instance carries another key: it shares the pan normalizer, key
    // 4.
    EXPECT_EQ((c == 32) ? 4 : c, n->GetDataTypeKey()) << c;
    EXPECT_TRUE(n->AcceptsDataTypeKey((c == 32) ? 4 : c));
  }
  EXPECT_EQ(GetNormalizerForValueCategory(4), GetNormalizerForValueCategory(32));
  EXPECT_EQ(GetPanNormalizer(), GetNormalizerForValueCategory(32));
  EXPECT_FALSE(GetPanNormalizer().IsRefCounting());
}

TEST(NormalizerCatalogue, DecibelLawPositions) {
  ControlPointValueNormalizerRef n = GetDecibelsNormalizer();
  EXPECT_FLOAT_EQ(0.0f, Pos(n, MakeFloatValue(-90.0f)));
  EXPECT_NEAR(0.735f, Pos(n, MakeFloatValue(0.0f)), 0.001f);
  EXPECT_NEAR(0.885f, Pos(n, MakeFloatValue(6.0f)), 0.001f);
  EXPECT_FLOAT_EQ(1.0f, Pos(n, MakeFloatValue(10.0f)));
  // Below the range the decibel law clamps to the bottom position, unlike the exponential laws
  // tested next.
  EXPECT_FLOAT_EQ(0.0f, Pos(n, MakeFloatValue(-120.0f)));
  EXPECT_EQ(MakeFloatValue(-12.182f), Raw(n, 0.5f));
  // 0.735 is only close to the position of 0 dB; rounding to three decimals turns the tiny
  // remainder into exactly 0.0.
  EXPECT_EQ(MakeFloatValue(0.0f), Raw(n, 0.735f));
  EXPECT_EQ(MakeFloatValue(1.0f), AsFloat(n).GetStepValueRaw());
  EXPECT_EQ(MakeFloatValue(0.0f), AsFloat(n).GetCenterValueRaw());
  EXPECT_EQ(MakeFloatValue(0.1f), AsFloat(GetFineGrainDecibelsNormalizer()).GetStepValueRaw());
  EXPECT_NEAR(0.527f, Pos(GetMeterDecibelsNormalizer(), MakeFloatValue(-20.0f)), 0.001f);
  EXPECT_FLOAT_EQ(1.0f, Pos(GetMeterDecibelsNormalizer(), MakeFloatValue(0.0f)));
  // The range up to +50 pushes 0 dB down to 0.223, from 0.735 when the top is +10.
  EXPECT_NEAR(0.223f, Pos(GetMakeupGainDecibelsNormalizer(), MakeFloatValue(0.0f)), 0.001f);
}

TEST(NormalizerCatalogue, ExponentialLawsTakeFloatsOnlyAndDoNotClamp) {
  ControlPointValueNormalizerRef f = GetEQFrequencyNormalizer();
  EXPECT_NEAR(0.0f, Pos(f, MakeFloatValue(20.0f)), 1e-6f);
  EXPECT_NEAR(0.566f, Pos(f, MakeFloatValue(1000.0f)), 0.001f);
  EXPECT_NEAR(1.0f, Pos(f, MakeFloatValue(20000.0f)), 1e-6f);
  // Beyond the maximum the position goes on rising: ln(40000 / 20) / ln(20000 / 20) = 7.601 /
  // 6.908, about 1.100.
  EXPECT_NEAR(1.100f, Pos(f, MakeFloatValue(40000.0f)), 0.001f);
  // 1000 lies within the range, but as an int32 it is refused, not converted.
  EXPECT_EQ(CPV_TYPE_UNSET, f->NormalizeValue(MakeInt32Value(1000)).GetType());
  EXPECT_EQ(MakeFloatValue(10.0f), AsFloat(f).GetStepValueRaw());
  EXPECT_EQ(MakeFloatValue(1000.0f), AsFloat(f).GetCenterValueRaw());
  // ln(1.0 / 0.5) / ln(100 / 0.5) = 0.693 / 5.298, about 0.131.
  EXPECT_NEAR(0.131f, Pos(GetEQQNormalizer(), MakeFloatValue(1.0f)), 0.001f);
  EXPECT_NEAR(0.565f, Pos(GetEQQNormalizer(), MakeFloatValue(10.0f)), 0.001f);
}

TEST(NormalizerCatalogue, LinearLawsKeepTheirRawTypes) {
  ControlPointValueNormalizerRef b = GetBoolNormalizer();
  EXPECT_FLOAT_EQ(1.0f, Pos(b, MakeBoolValue(true)));
  // Exactly halfway still counts as false; 0.51 is the first probe to give true.
  EXPECT_EQ(MakeBoolValue(false), Raw(b, 0.5f));
  EXPECT_EQ(MakeBoolValue(true), Raw(b, 0.51f));

  ControlPointValueNormalizerRef er = GetAMBRERDelayNormalizer();
  EXPECT_EQ(MakeInt32Value(32767), Raw(er, 1.0f));
  // Half of 32767 is 16383.5, which rounds up to 16384.
  EXPECT_EQ(MakeInt32Value(16384), Raw(er, 0.5f));
  EXPECT_EQ(MakeInt32Value(32767), AsFloat(er).GetCenterValueRaw());

  ControlPointValueNormalizerRef top = GetNormFloatNormalizer(true);
  EXPECT_NE(top, GetNormFloatNormalizer(false));
  EXPECT_EQ(MakeFloatValue(0.99f), Raw(top, 1.0f));
  // The raw value 1.0 lies above this instance's 0.99 and is clamped to the end of travel.
  EXPECT_FLOAT_EQ(1.0f, Pos(top, MakeFloatValue(1.0f)));

  ControlPointValueNormalizerRef reps = GetSonoplotRepetitionsNormalizer();
  EXPECT_FLOAT_EQ(0.0f, Pos(reps, MakeFloatValue(-0.1f)));
  // The range is 1000.1 wide, so 0.50005 * 1000.1 - 0.1 is about 500.000005, which two decimals
  // round to 500.0.
  EXPECT_EQ(MakeFloatValue(500.0f), Raw(reps, 0.50005f));
  EXPECT_EQ(MakeFloatValue(0.1f), AsFloat(reps).GetStepValueRaw());

  EXPECT_EQ(CPV_TYPE_UNSET, GetPanNormalizer()->NormalizeValue(MakeStringValue("0")).GetType());
  // A position has to be a float; an int32 0 gives an unset value.
  EXPECT_EQ(CPV_TYPE_UNSET, GetPanNormalizer()->DenormalizeValue(MakeInt32Value(0)).GetType());
  // A 64-bit raw value is accepted by bounds given as int32: (0 + 512) / 1024 = 0.5.
  EXPECT_FLOAT_EQ(0.5f, Pos(GetPageGroupOffsetNormalizer(), MakeInt64Value(0)));
}

TEST(NormalizerCatalogue, DelayGettersShareOnlyForANegativeMaximum) {
  ControlPointValueNormalizerRef shared = GetNormalizerForValueCategory(24);
  EXPECT_FALSE(shared.IsRefCounting());
  EXPECT_EQ(MakeFloatValue(1360.0f), AsFloat(shared).GetRawMaximum());
  EXPECT_EQ(shared, GetDelayNormalizer(-1.0f));
  // Each delay getter has its own static instance, so the fine-grain one is a different object
  // although its range is the same.
  EXPECT_NE(GetFineGrainDelayNormalizer(-1.0f), shared);

  ControlPointValueNormalizerRef a = GetDelayNormalizer(500.0f);
  ControlPointValueNormalizerRef b = GetDelayNormalizer(500.0f);
  ASSERT_TRUE(a.IsValid());
  EXPECT_TRUE(a.IsRefCounting());
  // Equal maxima are not cached: each call allocates a new instance.
  EXPECT_NE(a, b);
  EXPECT_EQ(MakeFloatValue(500.0f), AsFloat(a).GetRawMaximum());
  EXPECT_EQ(24, a->GetDataTypeKey());
  EXPECT_EQ(MakeFloatValue(1.0f), AsFloat(a).GetStepValueRaw());
  EXPECT_EQ(MakeFloatValue(0.1f), AsFloat(GetFineGrainDelayNormalizer(20.0f)).GetStepValueRaw());
}

TEST(NormalizerCatalogue, BadDelayMaximumGivesTheSharedInstance) {
  EXPECT_EQ(GetDelayNormalizer(-1.0f), GetDelayNormalizer(-0.5f));
  // NaN fails the test maximum >= 0.0 just as a negative number does.
  EXPECT_EQ(GetDelayNormalizer(-1.0f), GetDelayNormalizer(std::nanf("")));
  EXPECT_EQ(GetFineGrainDelayNormalizer(-1.0f), GetFineGrainDelayNormalizer(std::nanf("")));
}

TEST(NormalizerCatalogue, PerCallDelayFailsCleanlyWhenMemoryRunsOut) {
  korvel::SetFailingAllocations(1);
  ControlPointValueNormalizerRef n = GetDelayNormalizer(100.0f);
  // Switched off before the checks, so that they and the next getter call can allocate again.
  korvel::SetFailingAllocations(0);
  EXPECT_FALSE(n.IsValid());
  EXPECT_TRUE(GetDelayNormalizer(100.0f).IsValid());
}

TEST(NormalizerCatalogue, WaitFadeInstancesAreCachedPerStep) {
  ControlPointValueNormalizerRef a = GetWaitFadeNormalizer(100);
  ControlPointValueNormalizerRef b = GetWaitFadeNormalizer(10);
  EXPECT_EQ(a, GetWaitFadeNormalizer(100));
  // Category 17 asks for step 100 and so meets the entry cached above.
  EXPECT_EQ(a, GetNormalizerForValueCategory(17));
  EXPECT_NE(a, b);
  for (const ControlPointValueNormalizerRef& n : {a, b}) {
    EXPECT_EQ(17, n->GetDataTypeKey());
    EXPECT_EQ(MakeInt32Value(0), AsFloat(n).GetRawMinimum());
    EXPECT_EQ(MakeInt32Value(999990), AsFloat(n).GetRawMaximum());
  }
  // The step is the table key and also the step value of the instance, so two steps must never
  // share one.
  EXPECT_EQ(MakeInt32Value(100), AsFloat(a).GetStepValueRaw());
  EXPECT_EQ(MakeInt32Value(10), AsFloat(b).GetStepValueRaw());
}

}  // namespace
}  // namespace vexo
