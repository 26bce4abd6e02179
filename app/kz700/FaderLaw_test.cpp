#include "app/kz700/FaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vexo {
namespace {

TEST(FaderLaw, LevelsGiveTheFramesPositions) {
  struct Case {
    float db;
    long mm;
  };
  const Case cases[] = {
      {20.0f, 1240}, {10.0f, 1000}, {0.0f, 760},  {-1.0f, 736}, {-10.0f, 520}, {-20.0f, 400},
      {-40.0f, 160}, {-60.0f, 40},  {-89.9f, 10}, {-90.0f, 0},  {-120.0f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mm, ConvertDBtoMM(c.db, false)) << c.db;
    EXPECT_EQ(c.mm, ConvertDBtoMM(c.db, true)) << c.db;  // the bool is not read
  }
}

TEST(FaderLaw, PositionsGiveLevelsWithTheTopClampOnlyWhenAsked) {
  struct Case {
    long mm;
    bool clamp;
    float db;
  };
  const Case cases[] = {
      {1240, true, 10.0f}, {1240, false, 20.0f}, {1000, true, 10.0f}, {1000, false, 10.0f},
      {760, true, 0.0f},   {520, true, -10.0f},  {160, true, -40.0f}, {40, true, -60.0f},
      {10, true, -90.0f},  {5, true, -95.0f},    {0, true, -90.0f},   {-50, false, -90.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.db, ConvertMMtoDB(c.mm, c.clamp), 1e-5) << c.mm << " " << c.clamp;
  }
  EXPECT_EQ(10.0f, ConvertMMtoDB(1240, true));
}

TEST(FaderLaw, TheTwoLawsAreInversesOnEverySegment) {
  // Position 10 is -90 dB, which goes out as the bottom: the segments end just above it.
  for (long mm = 11; mm <= 1000; mm++) {
    const float db = ConvertMMtoDB(mm, true);
    // The bottom 30 dB take 3 mm, so a step there is a full dB: compare positions, not levels.
    EXPECT_EQ(mm, ConvertDBtoMM(db, false)) << mm << " " << db;
  }
}

TEST(FaderLaw, LevelsBeyondAnyFaderStayWithinTheValueField) {
  EXPECT_EQ(0, ConvertDBtoMM(std::numeric_limits<float>::quiet_NaN(), false));
  EXPECT_EQ(0, ConvertDBtoMM(-std::numeric_limits<float>::infinity(), false));
  EXPECT_EQ(INT32_MAX, ConvertDBtoMM(std::numeric_limits<float>::infinity(), false));
  EXPECT_EQ(INT32_MAX, ConvertDBtoMM(std::numeric_limits<float>::max(), false));
  EXPECT_EQ(-90.0f, ConvertMMtoDB(std::numeric_limits<long>::min(), false));
  EXPECT_TRUE(std::isfinite(ConvertMMtoDB(std::numeric_limits<long>::max(), false)));
}

}  // namespace
}  // namespace vexo
