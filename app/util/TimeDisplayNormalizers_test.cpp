/*
 * Checks the time normalizers through their shared getters, in both directions: stored value to
 * shown text, and typed text to stored value. Show and Parse wrap the two conversions, and a few
 * tests call the normalizer directly to see the returned type or to compare a round trip. Sample
 * positions assume 48000 samples a second, so 172800000 is one hour. The character filters are fed
 * one character at a time, with the text checked afterwards because accepted characters are
 * appended to it.
 */
#include "app/util/TimeDisplayNormalizers.h"

#include <gtest/gtest.h>

#include "app/util/NormalizerTestSupport.h"

namespace vexo {
namespace {

using normtest::Parse;
using normtest::Show;

// Packs the fields with the same shifts that SMPTEDisplayNormalizer uses, but without its
// clamping, so callers must pass fields that fit their bits.
int32 FramesTimeCode(uint32 h, uint32 m, uint32 s, uint32 f, uint32 code, bool drop) {
  return static_cast<int32>((h << 25) | (m << 19) | (s << 13) | (f << 8) | (code << 3) |
                            (drop ? 4u : 0u));
}

TEST(TimeDisplayNormalizers, SampleTimeCodeShowsByFormat) {
  ControlPointValueNormalizerRef n = GetSampleSMPTEDisplayNormalizer(5);
  EXPECT_EQ(29, n->GetDataTypeKey());
  EXPECT_EQ("01:00:00:00.00", Show(n, MakeInt64Value(172800000)));
  EXPECT_EQ("-00:00:01:00.00", Show(n, MakeInt64Value(-48000)));
  EXPECT_EQ("01:00:00.00000", Show(GetSampleSMPTEDisplayNormalizer(0), MakeInt64Value(172800000)));
  EXPECT_EQ("", Show(n, MakeInt64Value(INT64_MAX)));
  EXPECT_EQ("", Show(n, MakeInt32Value(5)));
  EXPECT_EQ("00;00;01;00.00", Show(GetSampleSMPTEDisplayNormalizer(6), MakeInt64Value(48000)));
  // INT64_MIN cannot be negated as an int64; the test just asks that some text comes out.
  EXPECT_FALSE(Show(n, MakeInt64Value(INT64_MIN)).empty());
  // Format 9 is held to 6, so both calls return the same shared instance.
  EXPECT_EQ(GetSampleSMPTEDisplayNormalizer(6), GetSampleSMPTEDisplayNormalizer(9));
}

TEST(TimeDisplayNormalizers, SampleTimeCodeParsesBack) {
  ControlPointValueNormalizerRef n = GetSampleSMPTEDisplayNormalizer(5);
  EXPECT_EQ(MakeInt64Value(172800000), Parse(n, "1:00:00:00"));
  // A single field without a period is the seconds.
  EXPECT_EQ(MakeInt64Value(-48000), Parse(n, "-1"));
  // 5 frames and 10 hundredths at 30 fps.
  EXPECT_EQ(MakeInt64Value(5 * 1600 + 160), Parse(n, "5.10"));
  EXPECT_EQ(MakeInt64Value(0), Parse(n, "none"));
  // In the samples format the period follows the seconds, so this is 1 second and 100 samples.
  EXPECT_EQ(MakeInt64Value(48000 + 100), Parse(GetSampleSMPTEDisplayNormalizer(0), "1.100"));
  // The shown text resolves hundredths of a frame, 16 samples at this format, so the values must
  // be multiples of that to come back exactly; 123456000 is 77160 whole frames.
  for (int64 s : {int64(0), int64(172800000), int64(123456000), int64(-48000)}) {
    ControlPointValue shown = n->NormalizeValue(MakeInt64Value(s));
    EXPECT_EQ(MakeInt64Value(s), n->DenormalizeValue(shown)) << shown.GetString().Cstr();
  }
  // A huge hour count is held, and many separators never overrun the token list.
  EXPECT_EQ(CPV_TYPE_INT64, Parse(n, "99999999999:1:2:3:4:5:6:7:8:9:1.2.3.4.5").GetType());
}

TEST(TimeDisplayNormalizers, SampleTimeCodeFilter) {
  ControlPointValueNormalizerRef n = GetSampleSMPTEDisplayNormalizer(5);
  korvel::String entry("01");
  for (char c : {':', '2', ';', ' ', '.'}) EXPECT_EQ(0, n->FilterInputCharacter(entry, c)) << c;
  EXPECT_EQ(korvel::String("01:2; ."), entry);
  EXPECT_EQ(-1, n->FilterInputCharacter(entry, '.'));
  EXPECT_EQ(-1, n->FilterInputCharacter(entry, 'x'));
  // The terminating zero is refused as well, so it cannot get into the text.
  EXPECT_EQ(-1, n->FilterInputCharacter(entry, '\0'));
}

TEST(TimeDisplayNormalizers, FramesTimeCodeShowsAndParsesBack) {
  ControlPointValueNormalizerRef n = GetSMPTEDisplayNormalizer(true, true);
  EXPECT_EQ(39, n->GetDataTypeKey());
  const int32 v = FramesTimeCode(1, 2, 3, 4, 4, false);
  // The sum of the parts: 33554432 + 1048576 + 24576 + 1024 + 32.
  EXPECT_EQ(34628640, v);
  EXPECT_EQ("01:02:03.04 (24fps)", Show(n, MakeInt32Value(v)));
  EXPECT_EQ(MakeInt32Value(v), Parse(n, "01:02:03.04 (24fps)"));
  EXPECT_EQ("01;02;03.04", Show(GetSMPTEDisplayNormalizer(true, false),
                                MakeInt32Value(FramesTimeCode(1, 2, 3, 4, 4, true))));
  EXPECT_EQ("24fps", Show(GetSMPTEDisplayNormalizer(false, true), MakeInt32Value(v)));
  EXPECT_EQ("", Show(GetSMPTEDisplayNormalizer(false, false), MakeInt32Value(v)));
  EXPECT_EQ("N/A", Show(n, MakeFloatValue(1.0f)));
}

TEST(TimeDisplayNormalizers, FramesTimeCodeParsing) {
  ControlPointValueNormalizerRef n = GetSMPTEDisplayNormalizer(true, true);
  // Without "fps" no rate is recognised, so the code stays 0; the frames still come from the first
  // period.
  EXPECT_EQ(MakeInt32Value(FramesTimeCode(1, 2, 3, 4, 0, false)),
            Parse(n, "01:02:03.04 (29.97DF)"));
  EXPECT_EQ(MakeInt32Value(FramesTimeCode(0, 1, 2, 0, 0, false)), Parse(n, "1:2"));
  // Each field is clamped on its own, with nothing carried into the next one.
  EXPECT_EQ(MakeInt32Value(FramesTimeCode(23, 59, 59, 29, 0, false)), Parse(n, "99:99:99:99"));
  EXPECT_EQ(MakeInt32Value(FramesTimeCode(0, 0, 5, 0, 5, false)), Parse(n, "5 25fps"));
  // "drop frame" after the rate selects code 3, while the display bit stays clear.
  EXPECT_EQ(MakeInt32Value(FramesTimeCode(0, 0, 5, 0, 3, false)),
            Parse(n, "5 29.97fps drop frame"));
  // "Drop" without a rate sets the display bit; as the fourth field it reads as 0 frames.
  EXPECT_EQ(MakeInt32Value(FramesTimeCode(0, 0, 5, 0, 0, true)), Parse(n, "0:0:5 Drop"));
  // No number stands before "fps" and nothing is left after the cut, so every field is 0.
  EXPECT_EQ(MakeInt32Value(0), Parse(n, "fps"));
  EXPECT_EQ(CPV_TYPE_UNSET, n->DenormalizeValue(MakeInt32Value(3)).GetType());
}

TEST(TimeDisplayNormalizers, MillisecondsShowAndTrim) {
  const int32 count = ((1 * 60 + 2) * 60 + 3) * 1000 + 4;
  EXPECT_EQ("1:02:03.004", Show(GetTimeCodeMillisecondsNormalizer(false), MakeInt32Value(count)));
  ControlPointValueNormalizerRef trim = GetTimeCodeMillisecondsNormalizer(true);
  EXPECT_EQ("1:02:03.004", Show(trim, MakeInt32Value(count)));
  EXPECT_EQ("0.500", Show(trim, MakeInt32Value(500)));
  EXPECT_EQ("1:01.000", Show(trim, MakeInt32Value(61000)));
  EXPECT_EQ("0.000", Show(trim, MakeInt32Value(0)));
  // A value that is not an int32 is shown as 0 milliseconds, not as blank text.
  EXPECT_EQ("0.000", Show(trim, MakeStringValue("x")));
  EXPECT_EQ(MakeInt32Value(count), Parse(trim, "1:02:03.004"));
  // Two fields are hours and minutes even with a period between them: 65 minutes.
  EXPECT_EQ(MakeInt32Value(65 * 60 * 1000), Parse(trim, "1.5"));
  // Hours wrap at 596, which keeps the largest count within 32 bits.
  EXPECT_EQ(MakeInt32Value(4 * 3600 * 1000), Parse(trim, "600:00:00.000"));
  // The largest time that can be typed, 2145599999 ms, just below the int32 limit.
  EXPECT_EQ(MakeInt32Value(((595 * 60 + 59) * 60 + 59) * 1000 + 999), Parse(trim, "595:59:59.999"));
}

TEST(TimeDisplayNormalizers, WaitFadeSeconds) {
  ControlPointValueNormalizerRef n = GetWaitFadeDisplayNormalizer();
  EXPECT_EQ("1.50", Show(n, MakeInt32Value(1500)));
  // The last digit is cut off; rounding would have given "2.00".
  EXPECT_EQ("1.99", Show(n, MakeInt32Value(1999)));
  EXPECT_EQ(MakeInt32Value(1500), Parse(n, "1.5"));
  EXPECT_EQ(MakeInt32Value(2000), Parse(n, "2"));
  EXPECT_EQ(MakeInt32Value(0), Parse(n, "soon"));
  EXPECT_EQ(MakeInt32Value(INT32_MAX), Parse(n, "1e300"));
  korvel::String entry("1");
  EXPECT_EQ(0, n->FilterInputCharacter(entry, '.'));
  EXPECT_EQ(-1, n->FilterInputCharacter(entry, '.'));
  // A digit is refused here too, and the text stays as it was.
  EXPECT_EQ(-1, n->FilterInputCharacter(entry, '5'));
  EXPECT_EQ(korvel::String("1."), entry);
}

}  // namespace
}  // namespace vexo
