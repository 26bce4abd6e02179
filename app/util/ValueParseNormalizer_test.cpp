/*
 * Pins what GetValueParseNormalizer hands out for the address categories, in both directions:
 * Parse turns typed text into a typed value, and Show turns a value into its display text. The P
 * helper fetches the normalizer of one category, and the tests compare exact results, so units,
 * offsets, range limits and the treatment of blank or mistyped input are fixed here. Two outcomes
 * are kept apart throughout: an empty text, and the kUnsetShown text that some normalizers give
 * for a value they cannot show.
 */
#include "app/util/ValueParseNormalizer.h"

#include <gtest/gtest.h>

#include "app/util/DisplayNormalizers.h"
#include "app/util/LevelDisplayNormalizers.h"
#include "app/util/NormalizerTestSupport.h"
#include "app/util/TimeDisplayNormalizers.h"

namespace vexo {
namespace {

using normtest::kUnsetShown;
using normtest::Parse;
using normtest::Show;

// The check does not end the test: a caller still gets the null reference and goes on with it, and
// the printed category tells which lookup failed.
ControlPointValueNormalizerRef P(int32 category, bool asTyped = false) {
  ControlPointValueNormalizerRef n = GetValueParseNormalizer(category, 0, asTyped);
  EXPECT_TRUE(n.IsValid()) << category;
  return n;
}

TEST(ValueParseNormalizer, UndefinedCategoriesGiveNull) {
  // These are the gaps inside the range 1 to 45, plus values just outside and far outside it at
  // both ends.
  for (int32 c : {0, 28, 38, 39, 46, 99, -1, INT32_MIN}) {
    EXPECT_FALSE(GetValueParseNormalizer(c, 0, false).IsValid()) << c;
  }
  for (int32 c = 1; c <= 45; c++) {
    if ((c == 28) || (c == 38) || (c == 39)) continue;
    ControlPointValueNormalizerRef n = GetValueParseNormalizer(c, 0, false);
    ASSERT_TRUE(n.IsValid()) << c;
    // A reference that does not count, together with two lookups comparing equal, means that the
    // normalizers are shared objects and not made per call.
    EXPECT_FALSE(n.IsRefCounting()) << c;
    EXPECT_EQ(n, GetValueParseNormalizer(c, 0, false)) << c;
  }
}

TEST(ValueParseNormalizer, FrequenciesAcceptUnitsAndHoldTheTextRange) {
  ControlPointValueNormalizerRef n = P(7);
  // The unit is optional, and so is the space before it.
  for (const char* t : {"1000Hz", "1000", "1000 Hz"})
    EXPECT_EQ(MakeFloatValue(1000.0f), Parse(n, t));
  // A number outside the range is held at the nearer end and not refused: 5 rises to 20 and 30000
  // drops to 20480.
  EXPECT_EQ(MakeFloatValue(20.0f), Parse(n, "5"));
  EXPECT_EQ(MakeFloatValue(20480.0f), Parse(n, "30000"));
  EXPECT_EQ("440Hz", Show(n, MakeFloatValue(440.0f)));
  // Text without a number gives the low end of the range, not an unset value.
  EXPECT_EQ(MakeFloatValue(20.0f), Parse(n, "bass"));
}

TEST(ValueParseNormalizer, ScaleAndOffsetCategories) {
  ControlPointValueNormalizerRef fraction = P(15);
  // The stored value is a fraction and the text a percentage, so typed 25 is stored as 0.25. Typed
  // 150 would be 1.5 and is held at 1.0.
  EXPECT_EQ("50.00%", Show(fraction, MakeFloatValue(0.5f)));
  EXPECT_EQ(MakeFloatValue(0.25f), Parse(fraction, "25"));
  EXPECT_EQ(MakeFloatValue(1.0f), Parse(fraction, "150"));
  ControlPointValueNormalizerRef patch = P(25);
  // The text counts one higher than the stored value: 0 shows as 1, and typed 0 is stored as -1.
  // Typed 600 would be 599 and is held at 512.
  EXPECT_EQ("1", Show(patch, MakeInt32Value(0)));
  EXPECT_EQ(MakeInt32Value(0), Parse(patch, "1"));
  EXPECT_EQ(MakeInt32Value(-1), Parse(patch, "0"));
  EXPECT_EQ(MakeInt32Value(512), Parse(patch, "600"));
}

TEST(ValueParseNormalizer, SwitchesAndIsolateFlags) {
  ControlPointValueNormalizerRef sw = P(3);
  for (const char* t : {"T", "TRUE", "1", "true"})
    EXPECT_EQ(MakeBoolValue(true), Parse(sw, t)) << t;
  for (const char* t : {"f", "0", "False"}) EXPECT_EQ(MakeBoolValue(false), Parse(sw, t)) << t;
  // A word the switch does not know gives unset, not false, so a caller can tell a typing error
  // from an off switch.
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(sw, "yes").GetType());
  EXPECT_EQ("true", Show(sw, MakeBoolValue(true)));
  EXPECT_EQ("false", Show(sw, MakeBoolValue(false)));
  EXPECT_EQ("", Show(sw, ControlPointValue()));
  // An unset value shows as empty text, but a set value of the wrong type shows as kUnsetShown.
  EXPECT_EQ(kUnsetShown, Show(sw, MakeInt32Value(1)));

  ControlPointValueNormalizerRef iso = P(31);
  // This flag is kept as an int32, where 5 shows as true just as 1 would. Parsing gives back 0 or
  // 1, so the 5 does not survive a round trip through text.
  EXPECT_EQ("true", Show(iso, MakeInt32Value(5)));
  EXPECT_EQ("false", Show(iso, MakeInt32Value(0)));
  EXPECT_EQ(MakeInt32Value(0), Parse(iso, "FALSE"));
  EXPECT_EQ(MakeInt32Value(1), Parse(iso, "on"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(iso, "").GetType());
}

TEST(ValueParseNormalizer, FixedChoices) {
  // The stored value is the position of the name counted from 0, so Mid is 1 and Low is 0. Names
  // are matched without regard to case.
  EXPECT_EQ("Mid", Show(P(30), MakeInt32Value(1)));
  EXPECT_EQ(MakeInt32Value(0), Parse(P(30), "low"));
  EXPECT_EQ("Record", Show(P(36), MakeInt32Value(3)));
  EXPECT_EQ(MakeInt32Value(1), Parse(P(36), "PAUSE"));
  EXPECT_EQ("Restart", Show(P(40), MakeInt32Value(2)));
  // A name outside the list parses to unset, and a position that has no name shows as kUnsetShown.
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(P(40), "Walk").GetType());
  EXPECT_EQ(kUnsetShown, Show(P(40), MakeInt32Value(7)));
}

TEST(ValueParseNormalizer, BlankWrapperMapsUnsetToEmptyText) {
  // For these categories empty text and the unset value stand for each other, so clearing an entry
  // does not turn into a zero.
  for (int32 c : {1,  2,  5,  6,  7,  8,  9,  10, 12, 14, 15, 16, 17, 18,
                  19, 20, 21, 24, 25, 26, 27, 34, 35, 37, 41, 42, 43, 44}) {
    ControlPointValueNormalizerRef n = P(c);
    EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "").GetType()) << c;
    EXPECT_EQ("", Show(n, ControlPointValue())) << c;
  }
  // A single space is not empty text: it reaches the number parser and gives 0, where empty text
  // gives unset.
  EXPECT_EQ(MakeInt32Value(0), Parse(P(2), " "));
  EXPECT_EQ("12ms", Show(P(2), MakeInt32Value(12)));
  EXPECT_EQ(MakeInt32Value(100000), Parse(P(2), "999999ms"));
  EXPECT_EQ(MakeStringValue("Kick"), Parse(P(16), " Kick "));
}

TEST(ValueParseNormalizer, DecibelVariants) {
  // Without a sign the number is taken as negative, so 6 means -6 dB, and a plus sign is needed
  // for a gain. With asTyped set, the same text 6 stays +6.
  EXPECT_EQ(MakeFloatValue(-6.0f), Parse(P(12), "6"));
  EXPECT_EQ(MakeFloatValue(6.0f), Parse(P(12), "+6"));
  EXPECT_EQ(MakeFloatValue(-50.0f), Parse(P(12), "50"));
  EXPECT_EQ(MakeFloatValue(6.0f), Parse(P(12, true), "6"));
  // The flag selects a different normalizer object, so the two readings cannot be mixed up through
  // a shared one.
  EXPECT_NE(P(12), P(12, true));
  EXPECT_EQ("-6.0dB", Show(P(12), MakeFloatValue(-6.0f)));
  EXPECT_EQ(MakeFloatValue(-12.0f), Parse(P(42), "12"));
  EXPECT_EQ(MakeFloatValue(12.0f), Parse(P(42, true), "12"));
}

TEST(ValueParseNormalizer, BusLevelsShowAmplitudeInDecibels) {
  ControlPointValueNormalizerRef n = P(45);
  // The stored value is an amplitude: 20 * log10(0.5) is about -6.02, shown as -6.0dB, and 1.0
  // gives 0 dB.
  EXPECT_EQ("-6.0dB", Show(n, MakeFloatValue(0.5f)));
  EXPECT_EQ("0.0dB", Show(n, MakeFloatValue(1.0f)));
  // Here even inf without a minus sign means silence. The result is compared with a tolerance,
  // because it only has to be close to zero amplitude.
  for (const char* t : {"-inf", "inf", "none"}) {
    const ControlPointValue a = Parse(n, t);
    ASSERT_EQ(CPV_TYPE_FLOAT, a.GetType()) << t;
    EXPECT_NEAR(0.0f, a.GetFloat(), 1e-6f) << t;
  }
  const ControlPointValue half = Parse(n, "-6.0206");
  ASSERT_EQ(CPV_TYPE_FLOAT, half.GetType());
  EXPECT_NEAR(0.5f, half.GetFloat(), 1e-3f);
  EXPECT_NE(P(45), P(45, true));
  EXPECT_EQ("", Show(n, MakeStringValue("x")));
}

TEST(ValueParseNormalizer, DeferringCategoriesUseTheDisplayNormalizers) {
  // These categories must return the very object of the display normalizer, so the two lookups
  // cannot drift apart.
  EXPECT_EQ(GetPanDisplayNormalizer(), P(4));
  EXPECT_EQ(GetEQGainDisplayNormalizer(), P(11));
  EXPECT_EQ(GetAMBRERDelayDisplayNormalizer(), P(22));
  EXPECT_EQ(GetSonoplotPanDisplayNormalizer(), P(32));
  EXPECT_EQ(GetEQTypeDisplayNormalizer(1), P(33));
  // The second argument matters for category 29: 2 is passed on as it is, while 9 gives the same
  // normalizer as 6.
  EXPECT_EQ(GetSampleSMPTEDisplayNormalizer(6), GetValueParseNormalizer(29, 9, false));
  EXPECT_EQ(GetValueParseNormalizer(29, 6, false), GetValueParseNormalizer(29, 9, false));
  EXPECT_EQ(GetSampleSMPTEDisplayNormalizer(2), GetValueParseNormalizer(29, 2, false));
  EXPECT_EQ(MakeFloatValue(-0.3f), Parse(P(4), "L30"));
}

TEST(ValueParseNormalizer, OtherWrappedKinds) {
  // The stored unit is a sixth of a millisecond: 1.5 ms * 6 = 9, and 9 shows as 1.50ms again.
  EXPECT_EQ(MakeInt32Value(9), Parse(P(34), "1.5"));
  EXPECT_EQ("1.50ms", Show(P(34), MakeInt32Value(9)));
  EXPECT_EQ(MakeInt32Value(0), Parse(P(44), "0"));
  EXPECT_EQ(MakeInt32Value(514), Parse(P(35), "3.2"));
  // The address is read from the high byte down: 0x0A is 10, then two zero bytes, then 7.
  EXPECT_EQ("10.0.0.7", Show(P(43), MakeInt32Value(0x0A000007)));
  // The word stands for the stored value -1, which is not a duration.
  EXPECT_EQ(MakeFloatValue(-1.0f), Parse(P(27), "Forever"));
  EXPECT_EQ(MakeFloatValue(16.0f), Parse(P(26), "20"));
  EXPECT_EQ(MakeFloatValue(10.6f), Parse(P(41), "1"));
  EXPECT_EQ("5.0ms", Show(P(24), MakeFloatValue(5.0f)));
  EXPECT_EQ("-12ms", Show(P(37), MakeInt32Value(-12)));
  EXPECT_EQ("150%", Show(P(8), MakeFloatValue(150.0f)));
  // The dynamics time filter reaches the widget through the wrapper.
  korvel::String entry("3");
  // The filter itself appends the accepted character to the entry and returns 0, so its caller
  // must not append it again.
  EXPECT_EQ(0, P(34)->FilterInputCharacter(entry, '.'));
  EXPECT_EQ(korvel::String("3."), entry);
}

TEST(ValueParseNormalizer, WrongValueTypesShowEmptyOrUnset) {
  EXPECT_EQ("", Show(P(7), MakeInt32Value(440)));
  EXPECT_EQ("", Show(P(1), MakeFloatValue(1.0f)));
  EXPECT_EQ(kUnsetShown, Show(P(13), MakeFloatValue(1.0f)));
  // Parsing a value that is not text gives the default 0 of this category: the 5.0 is not
  // converted.
  EXPECT_EQ(MakeInt32Value(0), P(1)->DenormalizeValue(MakeFloatValue(5.0f)));
}

}  // namespace
}  // namespace vexo
