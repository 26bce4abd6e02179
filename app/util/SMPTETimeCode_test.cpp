/*
 * Checks the packed time with its text form, and the conversion between time codes and sample
 * positions. Formats are passed as plain numbers, 0 to 6 in the order of the SMPTE_FORMAT
 * constants. Tests with worked values pin absolute positions, while the round trips only show that
 * SMPTEToSamples and SamplesToSMPTE agree with each other, so both kinds are needed.
 */
#include "app/util/SMPTETimeCode.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

struct Fields {
  uint32 h, m, s, f, sub;
};

Fields ToFields(uint64 samples, uint32 format) {
  Fields r;
  SamplesToSMPTE(samples, format, r.h, r.m, r.s, r.f, r.sub);
  return r;
}

TEST(SMPTETimeCode, TextParsesAndPrintsBothWays) {
  // 1 * 108000 + 2 * 1800 + 3 * 30 + 4 = 111694.
  EXPECT_EQ(111694, StringToSMPTE("01:02:03:04"));
  EXPECT_STREQ("01:02:03:04", SMPTEToString(111694).Cstr());
  EXPECT_EQ(111694, StringToSMPTE("1.2.3.4"));
  // The minus sign is skipped like any other non-digit byte, so -1 reads as 1.
  EXPECT_EQ(111694, StringToSMPTE(" -1 2 3 4"));
  EXPECT_EQ(12 * 108000, StringToSMPTE("12"));
  EXPECT_EQ(0, StringToSMPTE("abc"));
  EXPECT_EQ(75 * 1800, StringToSMPTE("0:75:0:0"));
  EXPECT_STREQ("01:15:00:00", SMPTEToString(75 * 1800).Cstr());
  // Kept modulo 256, a run of 30 nines leaves 255, because 10 to the 30th is a multiple of 256.
  EXPECT_EQ(PackSMPTE(0, 0, 0, 0xFF), StringToSMPTE("0:0:0:999999999999999999999999999999"));
}

TEST(SMPTETimeCode, BlankTextIsNoTimeAndNoTimePrintsEmpty) {
  EXPECT_EQ(-1, StringToSMPTE("   "));
  EXPECT_EQ(-1, StringToSMPTE(""));
  EXPECT_EQ(-1, StringToSMPTE("\t\n"));
  EXPECT_EQ(-1, StringToSMPTE(nullptr));
  EXPECT_STREQ("", SMPTEToString(-1).Cstr());
}

TEST(SMPTETimeCode, FieldsAreCutToEightBitsAndHoursWrapAt24) {
  // 260 keeps its low 8 bits, which is 4.
  EXPECT_EQ(PackSMPTE(4, 0, 0, 0), StringToSMPTE("260"));
  uint8 h, m, s, f;
  UnpackSMPTE(PackSMPTE(25, 0, 0, 0), h, m, s, f);
  EXPECT_EQ(1, h);
  UnpackSMPTE(-5, h, m, s, f);
  EXPECT_EQ(0, h + m + s + f);
}

TEST(SMPTETimeCode, FormatNamesAndFrameCodes) {
  EXPECT_STREQ("29.97 drop frame", GetSMPTEFormatDescription(4, false));
  EXPECT_STREQ("29.97DF", GetSMPTEFormatDescription(4, true));
  EXPECT_STREQ("30DF", GetSMPTEFormatDescription(6, true));
  EXPECT_STREQ("Samples", GetSMPTEFormatDescription(0, true));
  EXPECT_STREQ("Unknown", GetSMPTEFormatDescription(7, false));
  // Indexed by the code; 0 and 6 are unknown codes and fall back to 30fps, format 5.
  const uint32 expected[] = {5, 3, 6, 4, 1, 2, 5};
  for (uint32 code = 0; code < 7; code++)
    EXPECT_EQ(expected[code], GetSMPTEFormatForOKVFormat(code));
}

TEST(SMPTETimeCode, OneHourInEachThirtyFrameFormat) {
  EXPECT_EQ(172800000u, SMPTEToSamples(5, 1, 0, 0, 0, 0));
  EXPECT_EQ(172972972u, SMPTEToSamples(3, 1, 0, 0, 0, 0));
  // The hour drops 108 of its 108000 frame numbers; 107892 * 1600 = 172627200 samples, and the
  // 1000/999 stretch brings that back to exactly 172800000. Format 6 drops the same numbers but
  // has no stretch.
  EXPECT_EQ(172800000u, SMPTEToSamples(4, 1, 0, 0, 0, 0));
  EXPECT_EQ(172627200u, SMPTEToSamples(6, 1, 0, 0, 0, 0));
  EXPECT_EQ(0u, SMPTEToSamples(9, 1, 0, 0, 0, 0));
}

TEST(SMPTETimeCode, TenMinutesDropFrameIsExactRealTime) {
  EXPECT_EQ(600u * 48000, SMPTEToSamples(4, 0, 10, 0, 0, 0));
  Fields r = ToFields(600u * 48000, 4);
  EXPECT_EQ(0u, r.h);
  EXPECT_EQ(10u, r.m);
  EXPECT_EQ(0u, r.s + r.f + r.sub);
}

TEST(SMPTETimeCode, DropFrameSkipsTwoNumbersAtMinutesNotDivisibleByTen) {
  const uint64 last = SMPTEToSamples(6, 0, 0, 59, 29, 0);
  // At 30 frames per second a frame is 1600 samples, so this is the very next frame: real frame
  // 1800, which is numbered 1802.
  Fields r = ToFields(last + 1600, 6);
  EXPECT_EQ(1u, r.m);
  EXPECT_EQ(0u, r.s);
  EXPECT_EQ(2u, r.f);
  // The tenth minute skips nothing, so real frame 17982 gets number 18000 and the frame field
  // starts at 0.
  r = ToFields(SMPTEToSamples(6, 0, 9, 59, 29, 0) + 1600, 6);
  EXPECT_EQ(10u, r.m);
  EXPECT_EQ(0u, r.f);
}

TEST(SMPTETimeCode, SubframesRoundAndHalfStepCarries) {
  // A 25fps frame is 1920 samples. 48959 is 959 samples into frame 25, and (100 * (959 + 9)) /
  // 1920 gives 50.
  Fields r = ToFields(48959, 2);
  EXPECT_EQ(1u, r.s);
  EXPECT_EQ(0u, r.f);
  EXPECT_EQ(50u, r.sub);
  // 1911 samples into the frame, the rounding reaches 100 hundredths, so the frame goes up by one
  // and the subframes return to 0.
  r = ToFields(49911, 2);
  EXPECT_EQ(1u, r.s);
  EXPECT_EQ(1u, r.f);
  EXPECT_EQ(0u, r.sub);
  // Five samples short of the hour, the carry runs through frames, seconds and minutes up to the
  // hours.
  r = ToFields(172800000 - 5, 5);
  EXPECT_EQ(1u, r.h);
  EXPECT_EQ(0u, r.m + r.s + r.f + r.sub);
}

TEST(SMPTETimeCode, SampleFormatCountsSamplesInTheFramesField) {
  Fields r = ToFields(48100, 0);
  EXPECT_EQ(1u, r.s);
  EXPECT_EQ(100u, r.f);
  EXPECT_EQ(0u, r.sub);
  EXPECT_EQ(48100u, SMPTEToSamples(0, 0, 0, 1, 100, 0));
}

// These positions fit in 64 bits, but multiplying the whole count by the rate before dividing
// would not.
TEST(SMPTETimeCode, MillionsOfHoursInTheSampleFormatDoNotWrap) {
  const uint64 hours = 40000000;
  EXPECT_EQ(hours * 3600 * 48000, SMPTEToSamples(0, static_cast<uint32>(hours), 0, 0, 0, 0));
  EXPECT_EQ(hours * 3600 * 48000 + 48000 + 7,
            SMPTEToSamples(0, static_cast<uint32>(hours), 0, 1, 7, 0));
}

TEST(SMPTETimeCode, DropFrameCodesRoundTripAtAnyHour) {
  // The frame numbers skipped so far grow with the hours; a conversion that only approximates
  // them lands on skipped numbers from about 149 hours on and drifts further after that.
  const uint32 hours[] = {149, 150, 1000, 100000, 35791394};
  for (uint32 format : {4u, 6u}) {
    for (uint32 h : hours) {
      for (uint32 m = 0; m < 60; m++) {
        for (uint32 s = 0; s < 60; s += 29) {
          for (uint32 f : {0u, 1u, 2u, 3u, 29u}) {
            // Frame numbers 0 and 1 do not exist at the start of these minutes, so they cannot
            // come back unchanged.
            if ((s == 0) && (f < 2) && (m % 10 != 0)) continue;
            Fields r = ToFields(SMPTEToSamples(format, h, m, s, f, 50), format);
            ASSERT_TRUE(r.h == h && r.m == m && r.s == s && r.f == f && r.sub == 50)
                << "format " << format << " " << h << ":" << m << ":" << s << ":" << f
                << " came back as " << r.h << ":" << r.m << ":" << r.s << ":" << r.f << "."
                << r.sub;
          }
        }
      }
    }
  }
}

TEST(SMPTETimeCode, UnknownFormatConvertsToZeroFields) {
  Fields r = ToFields(123456, 7);
  EXPECT_EQ(0u, r.h + r.m + r.s + r.f + r.sub);
}

TEST(SMPTETimeCode, EveryValidCodeRoundTrips) {
  // Starts at 1 because the sample format, with 48000 values in its frames field, has its own
  // coarser loop below.
  for (uint32 format = 1; format < NUM_SMPTE_FORMATS; format++) {
    const uint32 g = (format == 1) ? 24 : (format == 2) ? 25 : 30;
    const bool drop = (format == 4) || (format == 6);
    // Visits hours 0, 1, 2, 9, 16 and 23.
    for (uint32 h = 0; h < 24; h += (h < 2) ? 1 : 7) {
      for (uint32 m = 0; m < 60; m++) {
        for (uint32 s = 0; s < 60; s++) {
          for (uint32 f = 0; f < g; f++) {
            if (drop && (s == 0) && (f < 2) && (m % 10 != 0)) continue;
            // Multiplying by 37, which shares no factor with 100, gives each frame of a second a
            // different subframe value.
            const uint32 sub = (f * 37 + s) % 100;
            Fields r = ToFields(SMPTEToSamples(format, h, m, s, f, sub), format);
            ASSERT_TRUE(r.h == h && r.m == m && r.s == s && r.f == f && r.sub == sub)
                << "format " << format << " " << h << ":" << m << ":" << s << ":" << f << "." << sub
                << " came back as " << r.h << ":" << r.m << ":" << r.s << ":" << r.f << "."
                << r.sub;
          }
        }
      }
    }
  }
  for (uint32 s = 0; s < 3600; s += 59) {
    for (uint32 f = 0; f < 48000; f += 7) {
      Fields r = ToFields(SMPTEToSamples(0, 1, s / 60, s % 60, f, 0), 0);
      ASSERT_TRUE(r.h == 1 && r.m == s / 60 && r.s == s % 60 && r.f == f && r.sub == 0);
    }
  }
}

}  // namespace
}  // namespace vexo
