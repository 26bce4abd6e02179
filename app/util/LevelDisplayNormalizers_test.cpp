/*
 * Exercises the display normalizers through their getters, using Show for value to text and Parse
 * for text to value. The cases concentrate on the sign rules for typed numbers, the difference
 * between blank text and text without a number, and the clamping limits. The infinity text and the
 * format cache last for the whole process, so those tests must allow for what earlier calls have
 * left behind.
 */
#include "app/util/LevelDisplayNormalizers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/util/NormalizerTestSupport.h"

namespace vexo {
namespace {

using normtest::kUnsetShown;
using normtest::Parse;
using normtest::Show;

TEST(LevelDisplayNormalizers, EQGainIsSignedAndACutUnlessPlusIsTyped) {
  ControlPointValueNormalizerRef n = GetEQGainDisplayNormalizer();
  EXPECT_EQ("+3.5", Show(n, MakeFloatValue(3.5f)));
  EXPECT_EQ("-3.5", Show(n, MakeFloatValue(-3.5f)));
  EXPECT_EQ("0.0", Show(n, MakeFloatValue(0.0f)));
  // A value of the wrong type shows as empty text and is not converted.
  EXPECT_EQ("", Show(n, MakeInt32Value(3)));
  EXPECT_EQ(MakeFloatValue(-3.0f), Parse(n, "3"));
  EXPECT_EQ(MakeFloatValue(3.0f), Parse(n, "+3"));
  EXPECT_EQ(MakeFloatValue(20.0f), Parse(n, "+30"));
  EXPECT_EQ(MakeFloatValue(-20.0f), Parse(n, "-30"));
  // Text without a number reads as zero, whereas blank text below means that nothing was entered
  // and gives unset.
  EXPECT_EQ(MakeFloatValue(0.0f), Parse(n, "flat"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "  ").GetType());
}

TEST(LevelDisplayNormalizers, EarlyReflectionDelayInMilliseconds) {
  ControlPointValueNormalizerRef n = GetAMBRERDelayDisplayNormalizer();
  EXPECT_EQ("1.00000", Show(n, MakeInt32Value(48)));
  // The last decimals pin the single-precision constant: 32767 * 20.833334 / 1000 shows 682.64585,
  // where an exact 1/48000 second would show 682.64583.
  EXPECT_EQ("682.64585", Show(n, MakeInt32Value(32767)));
  EXPECT_EQ("", Show(n, MakeFloatValue(1.0f)));
  EXPECT_EQ(MakeInt32Value(48), Parse(n, "1"));
  // 500 / 20.833334 falls just below 24, so this passes only because the parser rounds instead of
  // truncating.
  EXPECT_EQ(MakeInt32Value(24), Parse(n, "0.5"));
  EXPECT_EQ(MakeInt32Value(32767), Parse(n, "1000"));
  EXPECT_EQ(MakeInt32Value(0), Parse(n, "-5"));
  EXPECT_EQ(MakeInt32Value(0), Parse(n, "nan"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "").GetType());
  korvel::String entry("1");
  EXPECT_EQ(0, n->FilterInputCharacter(entry, '.'));
  // The second point is refused and the entry keeps its first one.
  EXPECT_EQ(-1, n->FilterInputCharacter(entry, '.'));
  EXPECT_EQ(korvel::String("1."), entry);
}

TEST(LevelDisplayNormalizers, PanShowsSideAndPercent) {
  ControlPointValueNormalizerRef n = GetPanDisplayNormalizer();
  EXPECT_EQ("L25", Show(n, MakeFloatValue(-0.25f)));
  // 0.4 percent rounds to zero, and zero shows the centre label without a number.
  EXPECT_EQ("C", Show(n, MakeFloatValue(0.004f)));
  EXPECT_EQ("R100", Show(n, MakeFloatValue(1.0f)));
  EXPECT_EQ("C", Show(n, MakeFloatValue(std::nanf(""))));
  EXPECT_EQ(kUnsetShown, Show(n, MakeInt32Value(1)));
  EXPECT_EQ("A25", Show(GetSonoplotPanDisplayNormalizer(), MakeFloatValue(-0.25f)));
  EXPECT_EQ("B25", Show(GetSonoplotPanDisplayNormalizer(), MakeFloatValue(0.25f)));
}

TEST(LevelDisplayNormalizers, PanParsesABareNumberAsLeft) {
  ControlPointValueNormalizerRef n = GetPanDisplayNormalizer();
  // "C" and "L" hold no digit and parse to centre. "r150" covers both case folding and the clamp
  // at 1.0, and " l 7 " allows spaces around and inside the text.
  const struct {
    const char* text;
    float pan;
  } cases[] = {{"R50", 0.5f},  {"L50", -0.5f}, {"50", -0.5f}, {"+50", 0.5f},
               {"r150", 1.0f}, {"C", 0.0f},    {"L", 0.0f},   {" l 7 ", -0.07f}};
  for (const auto& c : cases) EXPECT_EQ(MakeFloatValue(c.pan), Parse(n, c.text)) << c.text;
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, " ").GetType());
  EXPECT_EQ(MakeFloatValue(0.5f), Parse(GetSonoplotPanDisplayNormalizer(), "b50"));
}

TEST(LevelDisplayNormalizers, PanFilterSwitchesSidesAndKeepsTheNumber) {
  ControlPointValueNormalizerRef n = GetPanDisplayNormalizer();
  // The results are 0 for accepted and -1 for refused. "R0" with a minus sign ends as a bare "L"
  // because a zero is not carried over. In the last row the centre label is removed before x is
  // refused, so the entry changes although the call fails.
  const struct {
    const char* entry;
    char typed;
    int32 result;
    const char* after;
  } cases[] = {{"L30", 'R', 0, "R30"}, {"L30", 'r', 0, "R30"}, {"R0", '-', 0, "L"},
               {"R30", '+', 0, "R30"}, {"", '5', 0, "L5"},     {"L30", 'C', 0, "C"},
               {"L30", '.', 0, "L30"}, {"C", '5', 0, "L5"},    {"L3", '5', -1, "L3"},
               {"C", 'x', -1, ""}};
  for (const auto& c : cases) {
    korvel::String entry(c.entry);
    EXPECT_EQ(c.result, n->FilterInputCharacter(entry, c.typed)) << c.entry << " " << c.typed;
    EXPECT_EQ(korvel::String(c.after), entry) << c.entry << " " << c.typed;
  }
}

TEST(LevelDisplayNormalizers, InfinityTextFallsBackWithoutWidgets) {
  // No widget layer in this program: the probe answers no, for good.
  EXPECT_EQ(korvel::String("-oo"), GetDecibelsInfinityText());
  // The text was fixed by the call above, so a probe that now says yes must change nothing.
  SetInfinityGlyphProbe([]() { return true; });
  EXPECT_EQ(korvel::String("-oo"), GetDecibelsInfinityText());
  // Removes the probe so that it does not stay installed for other tests.
  SetInfinityGlyphProbe(nullptr);
}

TEST(LevelDisplayNormalizers, DecibelsShowAndParse) {
  ControlPointValueNormalizerRef n = GetDecibelsDisplayNormalizer(1, "dB");
  ASSERT_TRUE(n.IsValid());
  // Equal arguments must give the very same instance; a different suffix makes another format text
  // and so another instance.
  EXPECT_EQ(n, GetDecibelsDisplayNormalizer(1, "dB"));
  EXPECT_NE(n, GetDecibelsDisplayNormalizer(1, nullptr));
  // Taken from the getter, so the checks hold whichever form of the infinity text is in force.
  const std::string inf = GetDecibelsInfinityText().Cstr();
  EXPECT_EQ(inf, Show(n, MakeFloatValue(-90.0f)));
  EXPECT_EQ(inf, Show(n, MakeFloatValue(-120.0f)));
  EXPECT_EQ("0.0dB", Show(n, MakeFloatValue(0.0f)));
  EXPECT_EQ("+6.0dB", Show(n, MakeFloatValue(6.0f)));
  EXPECT_EQ("", Show(n, MakeInt32Value(6)));
  EXPECT_EQ(MakeFloatValue(-6.0f), Parse(n, "6"));
  EXPECT_EQ(MakeFloatValue(6.0f), Parse(n, "+6"));
  EXPECT_EQ(MakeFloatValue(10.0f), Parse(n, "+20"));
  EXPECT_EQ(MakeFloatValue(-90.0f), Parse(n, inf.c_str()));
  EXPECT_EQ(MakeFloatValue(-90.0f), Parse(n, "-200"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "").GetType());
  // With no digits and a null suffix the text is just a sign and "6"; substr drops the sign.
  EXPECT_EQ("6", Show(GetDecibelsDisplayNormalizer(0, nullptr), MakeFloatValue(-6.0f)).substr(1));
  // The three kinds differ in their upper limit: 10 for the cached ones, 0 for meters and 50 for
  // makeup gain.
  EXPECT_EQ(MakeFloatValue(0.0f), Parse(GetMeterLevelsDisplayNormalizer(), "+3"));
  EXPECT_EQ(MakeFloatValue(50.0f), Parse(GetMakeupGainDisplayNormalizer(), "+60"));
  EXPECT_EQ("-3.0dB", Show(GetMeterLevelsDisplayNormalizer(), MakeFloatValue(-3.0f)));
}

TEST(LevelDisplayNormalizers, DecibelsCacheFailsCleanlyWhenMemoryRunsOut) {
  // However many of the next allocations fail, the getter gives a null reference (never an
  // instance with a lost format), and the next call builds a working one.
  for (uint32 skip = 0; skip < 6; skip++) {
    // Each round uses a digit count from 3 to 8 that has not been cached with this suffix. A
    // repeated one could be found in the table and would not test the building of an instance.
    const uint32 digits = 3 + skip;
    korvel::SetFailingAllocations(skip + 1);
    ControlPointValueNormalizerRef n = GetDecibelsDisplayNormalizer(digits, "dBu");
    // Ends the failures before the checks, so that the second request can succeed.
    korvel::SetFailingAllocations(0);
    EXPECT_FALSE(n.IsValid()) << skip;
    ControlPointValueNormalizerRef again = GetDecibelsDisplayNormalizer(digits, "dBu");
    ASSERT_TRUE(again.IsValid());
    // Asks for the three-digit instance cached in the first round, which shows that later failures
    // leave existing entries usable.
    EXPECT_EQ("+1.000dBu", Show(GetDecibelsDisplayNormalizer(3, "dBu"), MakeFloatValue(1.0f)));
  }
}

}  // namespace
}  // namespace vexo
