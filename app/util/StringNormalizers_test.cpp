/*
 * Checks each normalizer in both directions against exact expected values: Parse gives the raw
 * value read from typed text, Show gives the text for a raw value, with kUnsetShown standing for
 * an unset result. The cases sit mostly at edges, such as limits, missing numbers, words, and raw
 * values of the wrong type. Tests build their normalizers on the stack and don't depend on each
 * other's order. Only the keyword test touches process-wide state, the default address translator,
 * and a scope guard puts that back.
 */
#include "app/util/StringNormalizers.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/util/NormalizerTestSupport.h"

namespace vexo {
namespace {

using normtest::kUnsetShown;
using normtest::Parse;
using normtest::Show;

ControlPointValue Pt(float x, float y) {
  ControlPointValue v;
  v.SetPoint(korvel::Point(x, y));
  return v;
}

TEST(PointStringNormalizer, ReadsTwoTokensAtCommasAndBlanks) {
  PointStringNormalizer n;
  // The last text shows that a run of separators counts as one and that a third token is ignored:
  // "9" has no effect on the point.
  for (const char* text : {"1.5,2", "1.5 2", "1.5, 2", "  1.5\t,, 2 9"}) {
    EXPECT_EQ(Pt(1.5f, 2.0f), Parse(n, text)) << text;
  }
  EXPECT_EQ(Pt(7.0f, 0.0f), Parse(n, "7"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, " , ").GetType());
  EXPECT_EQ("0.5, 100", Show(n, Pt(0.5f, 100.0f)));
  // A value that isn't a point shows as unset, not as a point with a missing y.
  EXPECT_EQ(kUnsetShown, Show(n, MakeFloatValue(1.0f)));
}

// Installs a translator as the process-wide default for one scope. The destructor body puts the
// old pointer back before the member translator is destroyed, so the static never points at a dead
// object. Declare it before the code that looks up keywords.
class ScopedKeywordTranslator {
 public:
  ScopedKeywordTranslator() : _previous(ControlPointAddress::_defaultTranslator) {
    ControlPointAddress::_defaultTranslator = &_translator;
  }
  ~ScopedKeywordTranslator() { ControlPointAddress::_defaultTranslator = _previous; }

 private:
  KZ700AddressProtocolTranslator _translator;
  const IAddressProtocolTranslator* _previous;
};

TEST(CategoryControlPointValueNormalizer, ShowsAndReadsKeywordTokens) {
  ScopedKeywordTranslator scoped;
  CategoryControlPointValueNormalizer n;
  EXPECT_EQ("Aux", Show(n, MakeInt32Value(-112)));
  EXPECT_EQ(MakeInt32Value(-112), Parse(n, "aUX"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "NoSuchWord").GetType());
  EXPECT_EQ(kUnsetShown, Show(n, MakeInt32Value(5)));
  // A number outside the 16-bit token range names nothing, rather than the token it would cut to.
  EXPECT_EQ(kUnsetShown, Show(n, MakeInt32Value(-112 - 65536)));
}

TEST(AnalogScaleNormalizer, HoldsTheScaleAndShowsWholeDecibels) {
  AnalogScaleNormalizer n;
  EXPECT_EQ(MakeFloatValue(26.0f), Parse(n, "+26dB"));
  // 20 falls in the gap between +16 and +26 and is held at 16, while 26 itself is accepted.
  EXPECT_EQ(MakeFloatValue(16.0f), Parse(n, "20"));
  EXPECT_EQ(MakeFloatValue(-57.0f), Parse(n, "-60"));
  EXPECT_EQ(MakeFloatValue(0.0f), Parse(n, "loud"));
  EXPECT_EQ("+26dB", Show(n, MakeFloatValue(26.0f)));
  EXPECT_EQ("+3dB", Show(n, MakeFloatValue(3.0f)));
  // The fraction is dropped but the sign comes from the raw value: 0.5 shows "+0dB", whereas -0.5
  // shows "0dB" with no sign.
  EXPECT_EQ("+0dB", Show(n, MakeFloatValue(0.5f)));
  EXPECT_EQ("0dB", Show(n, MakeFloatValue(-0.5f)));
  EXPECT_EQ("-57dB", Show(n, MakeFloatValue(-57.0f)));
  // An integer isn't taken as decibels: 3 shows "-1dB", not "+3dB".
  EXPECT_EQ("-1dB", Show(n, MakeInt32Value(3)));
}

TEST(DynamicsTimeDisplayNormalizer, CountsSixthsOfAMillisecond) {
  DynamicsTimeDisplayNormalizer n(2);
  EXPECT_EQ(MakeInt32Value(2), Parse(n, "0"));
  // 1.5 ms times 6 is 9 sixths. Shown again, 9 / 6 is 1 with 3 sixths left, which is the .50.
  EXPECT_EQ(MakeInt32Value(9), Parse(n, "1.5"));
  EXPECT_EQ("1.50ms", Show(n, MakeInt32Value(9)));
  // 10.25 * 6 is 61.5, and the half is cut, not rounded up.
  EXPECT_EQ(MakeInt32Value(61), Parse(n, "10.25"));
  EXPECT_EQ(MakeInt32Value(30000), Parse(n, "6000"));
  // Far beyond 32 bits once multiplied, so the limit has to apply before the number is narrowed to
  // an integer.
  EXPECT_EQ(MakeInt32Value(30000), Parse(n, "99999999999999"));
  // One sixth is 0.1666..., shown as "16": the two digits are cut as well.
  EXPECT_EQ("1.16ms", Show(n, MakeInt32Value(7)));
  // A negative time shows as an empty string, which is a different answer from unset.
  EXPECT_EQ("", Show(n, MakeInt32Value(-1)));
  EXPECT_EQ(MakeInt32Value(0), Parse(DynamicsTimeDisplayNormalizer(0), "0"));
}

TEST(DynamicsTimeDisplayNormalizer, FilterAppendsOnePoint) {
  DynamicsTimeDisplayNormalizer n(2);
  korvel::String entry("12");
  EXPECT_EQ(0, n.FilterInputCharacter(entry, '.'));
  EXPECT_EQ(korvel::String("12."), entry);
  // The text now holds a point, so a second one is left to the caller and the entry stays as it
  // was.
  EXPECT_EQ(-1, n.FilterInputCharacter(entry, '.'));
  EXPECT_EQ(-1, n.FilterInputCharacter(entry, '5'));
  EXPECT_EQ(korvel::String("12."), entry);
}

TEST(TPLMTrackStringNormalizer, PacksTrackAndSubTrack) {
  TPLMTrackStringNormalizer n;
  // Track 3 is index 2 and sub-track 2 is kept as typed: 2 + 256 * 2 = 514. Likewise "64.63" is 63
  // + 256 * 63 = 16191.
  EXPECT_EQ(MakeInt32Value(514), Parse(n, "3.2"));
  EXPECT_EQ(MakeInt32Value(16191), Parse(n, "64.63"));
  EXPECT_EQ(MakeInt32Value(63), Parse(n, "65"));
  // Track 0 means no track, so the whole value is -1 and the typed sub-track is dropped.
  EXPECT_EQ(MakeInt32Value(-1), Parse(n, "0.5"));
  EXPECT_EQ(MakeInt32Value(-1), Parse(n, "0"));
  EXPECT_EQ("3.2", Show(n, MakeInt32Value(514)));
  EXPECT_EQ("3", Show(n, MakeInt32Value(2)));
  EXPECT_EQ("0", Show(n, MakeInt32Value(-1)));
  EXPECT_EQ("0", Show(n, MakeFloatValue(2.0f)));
}

TEST(IPAddressNormalizer, ReadsPointsOrBlanks) {
  IPAddressNormalizer n;
  const ControlPointValue a = Parse(n, "10 0 0 7");
  EXPECT_EQ(MakeInt32Value(0x0A000007), a);
  EXPECT_EQ(a, Parse(n, " 10.0.0.7 "));
  EXPECT_EQ("10.0.0.7", Show(n, a));
  // Numbers that aren't typed count as 0 and the first still fills the top byte, so "10.0" is
  // 10.0.0.0.
  EXPECT_EQ(MakeInt32Value(0x0A000000), Parse(n, "10.0"));
  EXPECT_EQ(MakeInt32Value(0), Parse(n, "host"));
  // -1 has all 32 bits set; each byte must be read as unsigned to show 255.
  EXPECT_EQ("255.255.255.255", Show(n, MakeInt32Value(-1)));
  EXPECT_EQ(kUnsetShown, Show(n, MakeFloatValue(1.0f)));
}

TEST(InverseControlPointValueNormalizer, SwapsDirectionsAndIsUnsetWithoutInner) {
  InverseControlPointValueNormalizer none{ControlPointValueNormalizerRef()};
  EXPECT_EQ(CPV_TYPE_UNSET, none.NormalizeValue(MakeFloatValue(1.0f)).GetType());
  EXPECT_EQ(CPV_TYPE_UNSET, none.DenormalizeValue(MakeStringValue("1")).GetType());

  TPLMTrackStringNormalizer inner;
  // The false makes a reference that doesn't count, because inner lives on the stack. Inner is
  // declared first and so outlives the inverse normalizer that points to it.
  InverseControlPointValueNormalizer inverse(ControlPointValueNormalizerRef(&inner, false));
  EXPECT_EQ(MakeInt32Value(514), inverse.NormalizeValue(MakeStringValue("3.2")));
  EXPECT_EQ(MakeStringValue("3.2"), inverse.DenormalizeValue(MakeInt32Value(514)));
}

TEST(ConstantControlPointValueNormalizer, AnswersWithItsValues) {
  ConstantControlPointValueNormalizer n(MakeInt32Value(1), MakeStringValue("true"));
  EXPECT_EQ(MakeStringValue("true"), n.NormalizeValue(MakeFloatValue(3.0f)));
  EXPECT_EQ(MakeInt32Value(1), n.DenormalizeValue(ControlPointValue()));
}

TEST(DecibelStringNormalizer, ReadsWordsCutsAndLimits) {
  // The text range of -100 to 100 is wider than the -90 to 10 limits, so the cases can tell which
  // of the two held a number.
  DecibelStringNormalizer n(korvel::String("%.1fdB"), -100.0f, 100.0f, 10.0f, false);
  const struct {
    const char* text;
    float dB;
  } cases[] = {{"inf", -90.0f},     {"-inf", -90.0f}, {"none", -90.0f}, {"zero", 0.0f},
               {"x", 10.0f},        {"max", 0.0f},    {"6", -6.0f},     {"+6", 6.0f},
               {"15", -15.0f},      {"+15", 10.0f},   {"-100", -90.0f}, {"", 0.0f},
               {"Infinity", -90.0f}};
  // "max" gives 0 because only a leading x means the maximum and the text has no number. "15"
  // becomes the cut -15, while "+15" is held at 10.
  for (const auto& c : cases) EXPECT_EQ(MakeFloatValue(c.dB), Parse(n, c.text)) << c.text;

  DecibelStringNormalizer typed(korvel::String("%.1fdB"), -100.0f, 100.0f, 10.0f, true);
  EXPECT_EQ(MakeFloatValue(6.0f), Parse(typed, "6"));
  // As typed, -100 passes below -90 and only the text range would stop it.
  EXPECT_EQ(MakeFloatValue(-100.0f), Parse(typed, "-100"));
}

TEST(DecibelStringNormalizer, ShowsInfAtTheFloor) {
  DecibelStringNormalizer n(korvel::String("%.1fdB"), -100.0f, 100.0f, 10.0f, false);
  EXPECT_EQ("-inf", Show(n, MakeFloatValue(-90.0f)));
  EXPECT_EQ("-inf", Show(n, MakeFloatValue(-120.0f)));
  EXPECT_EQ("-12.3dB", Show(n, MakeFloatValue(-12.34f)));
  EXPECT_EQ("", Show(n, MakeInt32Value(3)));
}

TEST(MakeupGainDecibelStringNormalizer, ReadsCutsAndLimitsToFifty) {
  MakeupGainDecibelStringNormalizer n(korvel::String("%.1fdB"), -100.0f, 100.0f, false);
  EXPECT_EQ(MakeFloatValue(50.0f), Parse(n, "+60"));
  EXPECT_EQ(MakeFloatValue(-12.0f), Parse(n, "12"));
  EXPECT_EQ(MakeFloatValue(-90.0f), Parse(n, "Infinity"));
  // "off" holds neither an i nor a number, so it reads as 0 and not as the floor.
  EXPECT_EQ(MakeFloatValue(0.0f), Parse(n, "off"));
  EXPECT_EQ("-inf", Show(n, MakeFloatValue(-95.0f)));
  MakeupGainDecibelStringNormalizer typed(korvel::String("%.1fdB"), -100.0f, 100.0f, true);
  // 60 keeps its sign and passes the +50 limit, since asTyped leaves only the text range of 100.
  EXPECT_EQ(MakeFloatValue(60.0f), Parse(typed, "60"));
}

TEST(RepetitionsDisplayNormalizer, ForeverIsMinusOne) {
  RepetitionsDisplayNormalizer n(korvel::String("%.02f"), -1.0f, 1000.0f);
  EXPECT_EQ(MakeFloatValue(-1.0f), Parse(n, "inf"));
  // The f alone decides, so "Forever" and "inf" both give -1 before any number is looked for.
  EXPECT_EQ(MakeFloatValue(-1.0f), Parse(n, "Forever"));
  EXPECT_EQ("Infinite", Show(n, MakeFloatValue(-1.0f)));
  EXPECT_EQ(MakeFloatValue(1000.0f), Parse(n, "5000"));
  EXPECT_EQ("3.00", Show(n, MakeFloatValue(3.0f)));
}

}  // namespace
}  // namespace vexo
