#include "app/osc/OSCTimeTag.h"

#include <gtest/gtest.h>

#include "app/osc/OSCTestSupport.h"
#include "korvel/system/Time.h"

namespace vexo {
namespace {

// Time tags are UTC: every conversion must come out the same in UTC and in a zone with an offset
// and daylight saving.
class OSCTimeTagInZone : public ::testing::TestWithParam<const char*> {
 protected:
  testing::ScopedTimeZone zone{GetParam()};
};

constexpr uint64 kTwoTo32 = 1ULL << 32;
constexpr uint64 k1970 = 2208988800ULL;  // seconds from 1900 to 1970

TEST_P(OSCTimeTagInZone, ConversionsFollowTheUTCTable) {
  struct Case {
    uint64 micros;
    OSCTimeTag tag;
  };
  const Case cases[] = {
      {0, k1970 << 32},
      {1500000, ((k1970 + 1) << 32) | (500000ULL * 4295)},
      // 2026-12-27 05:00:00 UTC
      {1798347600ULL * 1000000, (1798347600ULL + k1970) << 32},
      // 2036-01-01 00:00:00.000250 UTC: near the end of what a tag's high word holds
      {2082758400ULL * 1000000 + 250, ((2082758400ULL + k1970) << 32) | (250ULL * 4295)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.micros);
    EXPECT_EQ(c.tag, KORVELTimeToOSCTime(c.micros));
    EXPECT_EQ(c.micros, OSCTimeToKORVELTime(c.tag));
  }
}

TEST_P(OSCTimeTagInZone, SpecialTagsKeepTheirMeaning) {
  EXPECT_EQ(0u, OSCTimeToKORVELTime(OSCTT_Immediately()));
  EXPECT_EQ(korvel::KORVEL_TIME_NEVER, OSCTimeToKORVELTime(OSCTT_BiggestPossibleTimeTag()));
  EXPECT_EQ(OSCTT_BiggestPossibleTimeTag(), KORVELTimeToOSCTime(korvel::KORVEL_TIME_NEVER));
  // Tags before 1970 are long past.
  EXPECT_EQ(0u, OSCTimeToKORVELTime(0));
  EXPECT_EQ(0u, OSCTimeToKORVELTime(5ULL << 32));
}

TEST_P(OSCTimeTagInZone, CurrentTimeConvertsBackWithinTwoMicroseconds) {
  const uint64 before = korvel::GetCurrentTime64(0);
  const OSCTimeTag tag = OSCTT_CurrentTime();
  const uint64 after = korvel::GetCurrentTime64(0);
  const uint64 back = OSCTimeToKORVELTime(tag);
  EXPECT_LE(before, back + 2);
  EXPECT_LE(back, after + 2);
}

INSTANTIATE_TEST_SUITE_P(Zones, OSCTimeTagInZone, testing::TestZones());

TEST(OSCTimeTag, LastMicrosecondsOfASecondClampToTheLargestFraction) {
  const uint64 second = 1798347600ULL * 1000000;
  EXPECT_EQ(0xFFFFFFFFu, KORVELTimeToOSCTime(second + 999999) & 0xFFFFFFFF);
  // 999992 x 4295 is the last product below 2^32.
  EXPECT_EQ(second + 999992, OSCTimeToKORVELTime(KORVELTimeToOSCTime(second + 999992)));
  EXPECT_EQ(second + 999992, OSCTimeToKORVELTime(KORVELTimeToOSCTime(second + 999993)));
  EXPECT_EQ(second + 999992, OSCTimeToKORVELTime(KORVELTimeToOSCTime(second + 999999)));
  EXPECT_EQ(second + 1000000, OSCTimeToKORVELTime(KORVELTimeToOSCTime(second + 1000000)));
}

TEST(OSCTimeTag, PlusSecondsAndCompare) {
  const OSCTimeTag t = 1000ULL << 32;
  EXPECT_EQ(t + kTwoTo32 + kTwoTo32 / 2, OSCTT_PlusSeconds(t, 1.5f));
  EXPECT_EQ(t - kTwoTo32 / 4, OSCTT_PlusSeconds(t, -0.25f));
  EXPECT_EQ(t, OSCTT_PlusSeconds(t, 0.0f));
  EXPECT_EQ(-1, OSCTT_Compare(1, OSCTT_BiggestPossibleTimeTag()));
  EXPECT_EQ(0, OSCTT_Compare(t, t));
  EXPECT_EQ(1, OSCTT_Compare(OSCTT_BiggestPossibleTimeTag(), t));
}

}  // namespace
}  // namespace vexo
