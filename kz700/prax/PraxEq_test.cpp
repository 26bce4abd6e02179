#include "kz700/prax/PraxEq.h"

#include <gtest/gtest.h>

#include "kz700/prax/PraxMixerTestSupport.h"

namespace prax {
namespace {

using testing::Config;
using testing::MixerFrame;

// Aux outputs: 0 mono with a maximum delay (356), 1..6 the listen outputs of bank 0 (sub-kinds
// 7 to 12), 7 an ordinary mono.
const std::vector<std::pair<int, int>> kAux = {{0, 1},  {1, 7},  {2, 8}, {3, 9},
                                               {4, 10}, {5, 11}, {6, 12}, {7, 1}};

// The configuration must succeed before a test body runs. Its zero return is checked with EXPECT,
// because ASSERT returns from the function and gtest does not allow that in a constructor.
struct EqMixer : MixerFrame {
  EqMixer() : MixerFrame(kAux, true) {
    EXPECT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 1, 0, 8).data()));
  }
};

TEST(PraxEq, SettersStoreByTheirRules) {
  EqMixer f;
  struct Case {
    void (*set)(int, int32, int32, float);
    bool (*get)(int, int32, int32, float*);
    float in, stored;
  };
  // Gain is an index held to 0..400, so 450 ends at 400 and -5 at 0, while the fraction in 123.5
  // survives. Bypass becomes 1 above 0.5 and 0 at 0.5 itself. Q is stored as given, even when
  // negative.
  const Case bands[] = {{PRAX_SetEqGain, PRAX_GetEqGain, 450, 400},
                        {PRAX_SetEqGain, PRAX_GetEqGain, -5, 0},
                        {PRAX_SetEqGain, PRAX_GetEqGain, 123.5f, 123.5f},
                        {PRAX_SetEqBypass, PRAX_GetEqBypass, 0.7f, 1},
                        {PRAX_SetEqBypass, PRAX_GetEqBypass, 0.5f, 0},
                        {PRAX_SetEqQ, PRAX_GetEqQ, -3, -3}};
  for (const Case& c : bands) {
    // -1 matches none of the expected values, so a getter that wrote nothing would be caught.
    float v = -1;
    c.set(1, 2, 3, c.in);
    ASSERT_TRUE(c.get(1, 2, 3, &v));
    EXPECT_FLOAT_EQ(c.stored, v) << c.in;
  }
  float v;
  PRAX_SetDynamicsRatio(0, 1, 5, 0.0001f);
  ASSERT_TRUE(PRAX_GetDynamicsRatio(0, 1, 5, &v));
  EXPECT_FLOAT_EQ(0.001f, v);
  PRAX_SetDelay(2, 0, 1000);  // above the point's maximum
  ASSERT_TRUE(PRAX_GetDelay(2, 0, &v));
  EXPECT_FLOAT_EQ(356, v);
  PRAX_SetDelay(2, 0, -4);
  ASSERT_TRUE(PRAX_GetDelay(2, 0, &v));
  EXPECT_FLOAT_EQ(0, v);
  PRAX_SetDelay(2, 50, 10);  // no point: no delay
  ASSERT_TRUE(PRAX_GetDelay(2, 50, &v));
  EXPECT_FLOAT_EQ(0, v);
  // The band edits on type 1 leave bit 3 in its master word, and the delay edits on type 2 leave
  // 0x400. The ratio edit went to type 0, whose word is not part of this check.
  EXPECT_EQ(0x400 | (1 << 3), master_praxeq_dirty[1] | master_praxeq_dirty[2]);
}

TEST(PraxEq, OutOfRangeIndicesAreRefusedAndIgnored) {
  EqMixer f;
  // 7 is a marker: the refused getters must leave it untouched, which the check after the loop
  // confirms.
  float v = 7;
  struct Case {
    int type;
    int32 channel, band;
  };
  for (const Case& c : {Case{3, 0, 0}, Case{-1, 0, 0}, Case{0, 400, 0}, Case{0, -1, 0},
                        Case{0, 0, 10}, Case{0, 0, -1}}) {
    EXPECT_FALSE(PRAX_GetEqFreq(c.type, c.channel, c.band, &v));
    PRAX_SetEqFreq(c.type, c.channel, c.band, 1);
  }
  EXPECT_FALSE(PRAX_GetDynamicsAttack(0, 2, 0, &v));
  EXPECT_FALSE(PRAX_GetDelay(0, 400, &v));
  EXPECT_FALSE(PRAX_GetDCA(0, 0, &v));
  EXPECT_FLOAT_EQ(7, v);
  // Refused setters must not leave a change mark either, or the next tick would push channels
  // nobody edited.
  for (int t = 0; t < 3; t++) EXPECT_EQ(0, master_praxeq_dirty[t]);
}

TEST(PraxEq, FillsRunToTheLastChannelOnANegativeCount) {
  EqMixer f;
  // The arguments are type 0, first channel 395, band 2, count -1, value 3, so channels 395 to 399
  // change and 394 keeps its default of 8. The dynamics fill puts the unit before the first
  // channel instead.
  PRAX_FillEqType(0, 395, 2, -1, 3);
  PRAX_FillDynamicsThreshold(1, 0, 10, 2, 900);
  float v;
  for (int32 c = 394; c < 400; c++) {
    ASSERT_TRUE(PRAX_GetEqType(0, c, 2, &v));
    EXPECT_FLOAT_EQ(c == 394 ? 8 : 3, v) << c;
  }
  for (int32 c = 9; c < 13; c++) {
    ASSERT_TRUE(PRAX_GetDynamicsThreshold(1, 0, c, &v));
    EXPECT_FLOAT_EQ(c == 10 || c == 11 ? 900 : 760, v) << c;
  }
}

TEST(PraxEq, ChannelBypassCountsChannelsOnce) {
  EqMixer f;
  PRAX_SetEqChannelBypass(0, 4, 1);
  // Channel 4 is already bypassed, so the second write must not raise the count. The fill then
  // adds channels 0 to 2, making 4, and clearing channel 4 leaves 3.
  PRAX_SetEqChannelBypass(0, 4, 0.9f);
  EXPECT_EQ(1, GetEQBypassCount(0));
  PRAX_FillEqChannelBypass(0, 0, 3, 1);
  EXPECT_EQ(4, GetEQBypassCount(0));
  PRAX_SetEqChannelBypass(0, 4, 0);
  EXPECT_EQ(3, GetEQBypassCount(0));
  EXPECT_EQ(0, GetEQBypassCount(1));
}

TEST(PraxEq, PushSendsTheChangesAndSetsTheStatus) {
  EqMixer f;
  PRAX_SetEqGain(0, 1, 4, 200);  // unity gain of a peaking type: no shaping
  f.Tick();
  EXPECT_EQ(0, praxeq_status[0][1] & PRAXEQ_STATUS_EQ);
  ASSERT_EQ(1u, f.dsp->eqCalls.size());
  EXPECT_EQ(4, f.dsp->eqCalls[0].index);
  EXPECT_FLOAT_EQ(1.0f, f.dsp->eqCalls[0].value);
  PRAX_SetEqType(0, 1, 4, 3);  // type 3 shapes even at unity
  PRAX_SetDynamicsEnable(0, 1, 1, 1);
  PRAX_SetDynamicsRatio(0, 1, 1, 4);
  f.Tick();
  EXPECT_EQ(PRAXEQ_STATUS_EQ | PRAXEQ_STATUS_DYNAMICS, praxeq_status[0][1]);
  EXPECT_EQ(0, praxeq_dirty[0][1]);
  EXPECT_EQ(0, master_praxeq_dirty[0]);
  // Both units go out, each with its nine parameters.
  ASSERT_EQ(18u, f.dsp->dynamicsCalls.size());
  EXPECT_FLOAT_EQ(global_tapers[0]->lut_mm_to_lin[760] * 8, f.dsp->dynamicsCalls[2].value);
  // Each unit sends nine values, so index 15 is 9 + 6, the seventh value of unit 1: with ratio 4
  // it is 1 / 0.4 = 2.5. Index 2 is the third value of unit 0, still at its default threshold.
  EXPECT_FLOAT_EQ(1.0f / (0.1f * 4), f.dsp->dynamicsCalls[15].value);
  EXPECT_FLOAT_EQ(1.0f, f.dsp->dynamicsCalls[17].value);  // the input point's channel byte
  f.dsp->eqCalls.clear();
  f.Tick();  // nothing changed: nothing pushed
  EXPECT_TRUE(f.dsp->eqCalls.empty());

  PRAX_SetDelay(2, 0, 100);
  PRAX_SetEqChannelBypass(2, 0, 1);
  f.Tick();
  ASSERT_EQ(1u, f.dsp->delayCalls.size());
  // A delay of 100 gives 100 * 4.8 + 1 = 481. Switching the delay off sends 1, the same formula
  // with a delay of 0.
  EXPECT_EQ((int)(100 * 4.8f + 1), f.dsp->delayCalls[0].index);
  EXPECT_EQ(PRAXEQ_STATUS_BYPASSED | PRAXEQ_STATUS_DELAY, praxeq_status[2][0]);
  PRAX_SetDelayEnabled(2, 0, false);
  f.Tick();
  EXPECT_EQ(1, f.dsp->delayCalls.back().index);
  EXPECT_EQ(PRAXEQ_STATUS_BYPASSED, praxeq_status[2][0]);
}

TEST(PraxEq, AflOutputCopiesOntoTheListenOutputsInTheSameTick) {
  EqMixer f;
  PRAX_SetEqGain(1, 2, 0, 300);
  PRAX_SetEqChannelBypass(1, 2, 1);
  PRAX_SetDynamicsThreshold(1, 1, 2, 900);
  // This tick uses up the marks of the three edits, and the clear drops their calls, so the pushes
  // counted below come from the copy.
  f.Tick();
  f.dsp->eqCalls.clear();
  SetOutputAFL(2, 0, 1.0f);
  f.Tick();
  float v;
  for (int32 a = 0; a < 8; a++) {
    const bool listen = a >= 1 && a <= 6;
    ASSERT_TRUE(PRAX_GetEqGain(2, a, 0, &v));
    EXPECT_FLOAT_EQ(listen ? 300 : 200, v) << a;
    ASSERT_TRUE(PRAX_GetEqChannelBypass(2, a, &v));
    EXPECT_FLOAT_EQ(listen ? 1 : 0, v) << a;
    ASSERT_TRUE(PRAX_GetDynamicsThreshold(2, 1, a, &v));
    EXPECT_FLOAT_EQ(listen ? 900 : 760, v) << a;
    int pushed = 0;
    for (const auto& c : f.dsp->eqCalls) pushed += c.type == 2 && c.channel == a;
    // The copy goes through the setters and so marks all ten bands of a listen output, hence ten
    // calls each. Aux outputs 0 and 7 must stay silent.
    EXPECT_EQ(listen ? 10 : 0, pushed) << a;
  }
}

TEST(PraxEq, ConfigurationRestoresTheDefaults) {
  EqMixer f;
  PRAX_SetEqFreq(0, 0, 9, 5);
  PRAX_SetDynamicsLinkChannel(1, 0, 3, 7);
  PRAX_SetEqChannelBypass(0, 0, 1);
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 1).data()));
  float v;
  int32 link;
  ASSERT_TRUE(PRAX_GetEqFreq(0, 0, 9, &v));
  EXPECT_FLOAT_EQ(8000, v);
  ASSERT_TRUE(PRAX_GetDynamicsLinkChannel(1, 0, 3, &link));
  EXPECT_EQ(-1, link);
  EXPECT_EQ(0, GetEQBypassCount(0));
  EXPECT_EQ(-1, channel_patch[2][399]);
  ASSERT_NE(nullptr, eq_gain_table);
  // Entry i stands for (i - 200) / 10 dB, so entry 0 is -20 dB or 0.1, entry 200 is 1 and entry
  // 400 is +20 dB or 10. The guard entries repeat the nearest end.
  EXPECT_NEAR(0.1f, eq_gain_table[0], 1e-6);
  EXPECT_FLOAT_EQ(1.0f, eq_gain_table[200]);
  EXPECT_NEAR(10.0f, eq_gain_table[400], 1e-5);
  EXPECT_FLOAT_EQ(eq_gain_table[0], eq_gain_table[-2]);
  EXPECT_FLOAT_EQ(eq_gain_table[400], eq_gain_table[402]);
}

}  // namespace
}  // namespace prax
