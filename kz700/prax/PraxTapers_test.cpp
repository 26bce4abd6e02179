/*
 * Checks the three tapers and BARYtoLIN against known levels, against their own inverses and for
 * steady rise. The fixture releases and refills the global tables around each of its tests, so
 * they don't depend on their order. The last test stands outside the fixture because it needs to
 * begin with nothing made and with allocations refused.
 */
#include "kz700/prax/PraxTapers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kz700/prax/PraxTapersTestSupport.h"
#include "kz700/prax/PraxTestSupport.h"

namespace prax {
namespace {

// Every test starts from freshly made tapers (or, for the refusal test, none).
class TaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PRAX_FillTapers skips whatever exists, so without this release a test would run on tables
    // left by an earlier one.
    PRAX_ReleaseTapers();
    PRAX_FillTapers();
    for (Taper* t : global_tapers) ASSERT_NE(nullptr, t);
  }
  void TearDown() override { PRAX_ReleaseTapers(); }

  static const Taper& Standard() { return *global_tapers[0]; }
  static const Taper& Linear() { return *global_tapers[1]; }
  static const Taper& Custom() { return *global_tapers[2]; }
};

TEST_F(TaperTest, StandardPositionsGiveTheirLevelsAndGains) {
  struct Case {
    int position;
    float dB;
    float gain;
  };
  // The positions sit at the segment ends, plus 500 inside the second segment (a = 50, so -10 - 2
  // * 0.8333 = -11.667 dB) and 2000 on the continued top segment.
  const Case cases[] = {{1000, 10.0f, 3.1622777f}, {520, -10.0f, 0.31622776f},
                        {500, -11.667f, 0.26101572f}, {160, -40.0f, 0.01f},
                        {40, -60.0f, 0.001f},         {0, -100.0f, 0.0f},
                        {2000, 51.666f, 383.1187f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(c.dB, Standard().lut_mm_to_db[c.position], 0.001) << c.position;
    // The tolerance is relative to the gain, so for position 0 it is zero and the silence has to
    // be exact.
    EXPECT_NEAR(c.gain, Standard().lut_mm_to_lin[c.position], c.gain * 1e-4) << c.position;
  }
  EXPECT_EQ(3.1622777f, Standard().lut_mm_to_lin[1000]);
  EXPECT_EQ(0.0f, Standard().lut_mm_to_lin[0]);
}

TEST_F(TaperTest, StandardDBToPositionKeepsTheAccumulatorDrift) {
  EXPECT_EQ(0.0f, Standard().lut_db_to_mm[0]);
  // The top segment has 24 positions per dB, so the extra 0.04 stands for a drift of roughly
  // 0.0017 dB.
  EXPECT_NEAR(760.04f, Standard().lut_db_to_mm[2000], 0.01);
  EXPECT_NEAR(998.84f, Standard().lut_db_to_mm[2199], 0.01);
  // Drift-free steps would put entry 2000 at 0 dB, position 760 exactly.
  EXPECT_NE(760.0f, Standard().lut_db_to_mm[2000]);
  // A strict rise also proves that the drift skips no index, since a skipped entry would still
  // hold 0, and that no entry is a repeated tail.
  for (int k = 1; k < TAPER_NUM_DB_ENTRIES; k++) {
    ASSERT_GT(Standard().lut_db_to_mm[k], Standard().lut_db_to_mm[k - 1]) << k;
  }
}

TEST_F(TaperTest, StandardDBToPositionInvertsItsSegments) {
  TaperStandard& t = *static_cast<TaperStandard*>(global_tapers[0]);
  // The list takes in the joints at -10, -40 and -60 dB, where neighbouring segments must agree,
  // and points within the segments.
  for (float dB : {10.0f, 0.0f, -10.0f, -25.0f, -40.0f, -50.0f, -60.0f, -80.0f}) {
    const float position = t.CalculateDBtoMM(dB);
    EXPECT_NEAR(dB, t.CalculateMMtoDB(position), 0.001) << dB;
  }
  EXPECT_EQ(0.0f, t.CalculateDBtoMM(-100.0f));
  EXPECT_EQ(0.0f, t.CalculateDBtoMM(-250.0f));
}

TEST_F(TaperTest, LinearTaperIsProportionalAndClampsItsPositionsTo2001) {
  // The casts in these tests rely on the fixed slots: standard in 0, linear in 1.
  TaperLinear& t = *static_cast<TaperLinear*>(global_tapers[1]);
  EXPECT_NEAR(10.0f, Linear().lut_mm_to_db[1000], 1e-4);
  EXPECT_NEAR(0.0f, Linear().lut_mm_to_db[316], 0.01);
  EXPECT_EQ(-100.0f, Linear().lut_mm_to_db[0]);
  EXPECT_EQ(0.0f, Linear().lut_mm_to_lin[0]);
  EXPECT_NEAR(2.0f * Linear().lut_mm_to_lin[500], Linear().lut_mm_to_lin[1000], 1e-5);
  // 20 dB is a gain of 10, which would be position 3162 without the clamp.
  EXPECT_EQ(2001.0f, t.CalculateDBtoMM(20.0f));
  EXPECT_EQ(0.0f, t.CalculateDBtoMM(-99.9f));
  EXPECT_NEAR(1000.0f, t.CalculateDBtoMM(10.0f), 0.01);
}

TEST_F(TaperTest, CustomTaperRisesToItsTopAt999AndIsSilentFrom1000To2000) {
  EXPECT_EQ(0.0f, Custom().lut_mm_to_lin[0]);
  EXPECT_EQ(-100.0f, Custom().lut_mm_to_db[0]);
  for (int p = 1000; p <= 2000; p++) {
    ASSERT_EQ(0.0f, Custom().lut_mm_to_lin[p]) << p;
    ASSERT_EQ(-100.0f, Custom().lut_mm_to_db[p]) << p;
  }
  // Starts at 2 to compare neighbours, and covers the step from the computed gain at 998 to the
  // fixed one at 999.
  for (int p = 2; p <= 999; p++) ASSERT_GT(Custom().lut_mm_to_lin[p], Custom().lut_mm_to_lin[p - 1]) << p;
  EXPECT_EQ(3.1622f, Custom().lut_mm_to_lin[999]);
  // The pointer itself is compared: the taper must use the shared constant table and not a copy.
  EXPECT_EQ(TaperCustom::my_lut_mm_to_lin.data(), Custom().lut_mm_to_lin);
  const std::pair<int, float> samples[] = {{1, -80.7f}, {100, -31.0f}, {500, -6.4f}, {800, 2.7f}};
  for (const auto& s : samples) EXPECT_NEAR(s.second, Custom().lut_mm_to_db[s.first], 0.05) << s.first;
}

TEST_F(TaperTest, CustomDBToPositionFindsThePositionBelowTheFirstLouderOne) {
  EXPECT_EQ(0.0f, Custom().lut_db_to_mm[0]);
  // Entry 1872 is about -6.4 dB, the level of position 500.
  EXPECT_NEAR(500.0f, Custom().lut_db_to_mm[1872], 2.0f);
  for (int k = 1; k < TAPER_NUM_DB_ENTRIES; k++) {
    ASSERT_GE(Custom().lut_db_to_mm[k], Custom().lut_db_to_mm[k - 1]) << k;
  }
  EXPECT_LE(Custom().lut_db_to_mm[TAPER_NUM_DB_ENTRIES - 1], 999.0f);
  // A separate object is used with its own search variable; Init must run first, because the
  // search reads the dB table it fills.
  TaperCustom probe;
  probe.Init();
  int search = 1;
  EXPECT_EQ(1000.0f, probe.CalculateDBtoMM(20.0f, &search));  // louder than any position
}

TEST_F(TaperTest, BaryToLinearIsAboutTheRootOfAThousandth) {
  // 1e9 meets the upper cap and 0.0005 lies below the lowest decade. 250 is read at index 50 of
  // its block, sqrt(0.25) = 0.5.
  const std::pair<float, float> exact[] = {
      {1000.0f, 1.0f}, {100000.0f, 10.0f}, {1e9f, 10.0f},  {0.0005f, 0.0f},
      {-5.0f, 0.0f},   {0.0f, 0.0f},       {250.0f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto& c : exact) EXPECT_FLOAT_EQ(c.second, BARYtoLIN(c.first)) << c.first;
  for (float x : {0.0013f, 0.5f, 3.0f, 42.0f, 640.0f, 9000.0f, 77777.0f}) {
    // A table step is a twentieth of the decade: the root is at most 5% low.
    const float want = std::sqrt(x / 1000.0f);
    EXPECT_LE(BARYtoLIN(x), want * 1.0001f) << x;
    EXPECT_GE(BARYtoLIN(x), want * 0.95f * 0.9999f - 1e-6f) << x;
  }
  // The largest float below the cap must use the last entry, sqrt(99.5) or about 9.975, and not
  // run past the table.
  EXPECT_LT(BARYtoLIN(std::nextafter(100000.0f, 0.0f)), 10.0f);
}

TEST(Tapers, RefusedAllocationsLeaveThemMissingUntilALaterFill) {
  PRAX_ReleaseTapers();
  {
    // The inner braces end the refusal before the second fill, which has to succeed.
    testing::RefusingScope refusing;
    PRAX_FillTapers();
  }
  for (Taper* t : global_tapers) EXPECT_EQ(nullptr, t);
  // With the table missing the result is 0, although 1000 would otherwise give 1.
  EXPECT_EQ(0.0f, BARYtoLIN(1000.0f));
  PRAX_FillTapers();
  Taper* standard = global_tapers[0];
  ASSERT_NE(nullptr, standard);
  PRAX_FillTapers();  // a second fill changes nothing
  EXPECT_EQ(standard, global_tapers[0]);
  EXPECT_FLOAT_EQ(1.0f, BARYtoLIN(1000.0f));
  PRAX_ReleaseTapers();
}

}  // namespace
}  // namespace prax
