/*
 * Checks the mixer through its global state and free functions: a frame is built, PRAX_MixerConfig
 * creates the vectors, a test writes faders, mutes, pans or assignments, and Tick turns them into
 * matrix and aux gains that are compared with products of taper and pan table entries. The order
 * matters, because the cpv pointers are null until a configuration succeeds and the gains follow a
 * write at the next tick. Further tests follow the cue-list players, whose fade modes act on the
 * fades they own, and the refusals: bad counts, failed allocations, resets and parameters asked
 * for too early.
 */
#include "kz700/prax/PraxMixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/system/AllocatorTestSupport.h"
#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxMixerTestSupport.h"
#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDISubSystemManager.h"

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::TestFrame;

namespace prax {
namespace {

using testing::Config;
using testing::MixerFrame;
using testing::OpenEverything;

// An input count of zero is no error: the answer is 0, yet no mixer runs and the level vectors
// stay null. An out-of-range count answers 102 instead.
TEST(PraxMixer, ZeroInputsBuildNothing) {
  MixerFrame f;
  EXPECT_EQ(0, PRAX_MixerConfig(Config(0, 4, 2, 4, 1).data()));
  EXPECT_FALSE(PRAX_Run);
  EXPECT_EQ(nullptr, cpvOutputLevel);
}

TEST(PraxMixer, CountsOutOfRangeAnswer102AndBuildNothing) {
  // One argument per row is out of range while the others are small, so a refusal can be put down
  // to that argument alone.
  const std::vector<std::vector<int32>> cases = {
      Config(401, 1, 1, 1, 1),    Config(1, 401, 1, 1, 1),       Config(1, 1, 1, 401, 1),
      Config(1, 1, 1, 1, 1, 401), Config(1, 1, 1, 1, 1, 0, 401), Config(1, 1, 12801, 1, 1),
      Config(1, 1, 1, 1, 128),    Config(1, 1, 1, 1, -1),        Config(-3, 1, 1, 1, 1)};
  MixerFrame f;
  for (const auto& c : cases) {
    EXPECT_EQ(102, PRAX_MixerConfig(c.data()));
    EXPECT_FALSE(PRAX_Run);
    EXPECT_FALSE(PRAX_Alloced);
    EXPECT_EQ(nullptr, cpvInputLevel);
    f.Tick();  // does nothing
  }
  // The bounds are inclusive: 400, 400, 12800 and 127 pass where one more failed above. The
  // earlier refusals do not block a later good configuration.
  EXPECT_EQ(0, PRAX_MixerConfig(Config(400, 400, 12800, 32, 127).data()));
  EXPECT_TRUE(PRAX_Run);
}

// Refuses every allocation after the first `limit`.
class LimitedAllocator : public korvel::testing::RecordingAllocator {
 public:
  explicit LimitedAllocator(korvel::uint32 limit) : limit_(limit) {}
  // The base class runs first so that this request is already counted when the limit is compared:
  // with a limit of 3, the fourth request is the first one refused.
  korvel::status_t AboutToAllocate(korvel::uint32 a, korvel::uint32 size) override {
    RecordingAllocator::AboutToAllocate(a, size);
    return numAllocateCalls > limit_ ? korvel::B_ERROR : korvel::B_NO_ERROR;
  }

 private:
  korvel::uint32 limit_;
};

// Whichever allocation fails, the configuration answers 102 and leaves no mixer behind; the
// sanitizer run shows that nothing it built is lost.
TEST(PraxMixer, EveryAllocationFailureLeavesAnEmptyMixer) {
  MixerFrame f({{0, 1}, {1, 2}, {2, 3}});
  const auto config = Config(3, 2, 2, 4, 1, 2, 3);
  ASSERT_EQ(0, PRAX_MixerConfig(config.data()));  // the player array exists from here on
  int failures = 0;
  // Each round lets one more allocation through, so the point of failure moves step by step
  // through the whole configuration. The first round that succeeds ends the loop; 500 is just a
  // ceiling.
  for (korvel::uint32 limit = 0; limit < 500; limit++) {
    int r;
    {
      korvel::Ref<LimitedAllocator> policy(new LimitedAllocator(limit));
      korvel::testing::ScopedGlobalAllocator installed(policy);
      r = PRAX_MixerConfig(config.data());
    }
    if (r == 0) break;
    failures++;
    ASSERT_EQ(102, r) << limit;
    EXPECT_FALSE(PRAX_Alloced) << limit;
    EXPECT_FALSE(PRAX_Run) << limit;
    EXPECT_EQ(nullptr, cpvInputLevel) << limit;
    EXPECT_EQ(nullptr, cpvAuxOutPan) << limit;
    f.Tick();
  }
  // Without this count the test would pass even if the configuration hardly used the installed
  // allocator and succeeded in the first round.
  EXPECT_GT(failures, 20);
  EXPECT_TRUE(PRAX_Run);
}

TEST(PraxMixer, InputReachesOutputsThroughItsBuses) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 2, 2, 4, 1).data()));
  OpenEverything();
  // Input 0 feeds both buses, input 2 feeds bus 0 but is disabled below, and input 1 gets no
  // assignment at all.
  const BusAssignPair left[] = {{0, 0}, {1, 1}};
  EXPECT_TRUE(BusAssign_Set(0, left, 2));
  EXPECT_TRUE(BusAssign_Set(2, left, 1));
  cpvInputChannelEnabled[2] = 0;
  PRAX_SetFadeLevelValue(&cpvMatrixLevel[1], 2, 520);  // bus 1 to output 2 lower
  f.Tick();
  // The expected gains are built from the tables by hand: faders stand at position 1000 and trims
  // at 760, and an untouched pan contributes pan_table[63].
  const float* lin = global_tapers[0]->lut_mm_to_lin;
  const float pan = pan_table[63];
  const float in = lin[760] * lin[1000];
  const float bus = lin[1000] * pan * lin[760];
  const float out = lin[1000] * lin[760] * lin[1000] * lin[1000];  // level, trim, system
  // Two bus paths add up at each output. Output 2 differs from output 0 in one factor, the bus 1
  // matrix fader, which is lin[520] there instead of lin[1000].
  EXPECT_NEAR(in * (bus * lin[1000] + bus * lin[1000]) * out, f.Matrix(0, 0), 1e-5);
  EXPECT_NEAR(in * (bus * lin[1000] + bus * lin[520]) * out, f.Matrix(2, 0), 1e-5);
  EXPECT_EQ(0.0f, f.Matrix(0, 1));  // no assignments
  EXPECT_EQ(0.0f, f.Matrix(0, 2));  // disabled
  EXPECT_GT(f.Matrix(0, 0), 0.0f);

  // The system mute silences outputs 0 and 2, but output 3 keeps its signal because the system
  // level does not scale it. Its expected product therefore lacks the two closing lin[1000]
  // factors of out.
  PRAX_SetMute(cpvSystemMute, cpvSystemLevel, 0, true);
  f.Tick();
  EXPECT_EQ(0.0f, f.Matrix(0, 0));
  EXPECT_EQ(0.0f, f.Matrix(2, 0));
  EXPECT_NEAR(in * 2 * bus * lin[1000] * lin[1000] * lin[760], f.Matrix(3, 0),
              1e-5);  // sub-kind 13
}

TEST(PraxMixer, NoPlayersMeansNoFades) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 0).data()));
  // The fade is owned by player 0. With no players it never moves, while the same call with one
  // player lands. A fader sent to 1000 rests at 1000.5 in its record.
  PRAX_SetFadeLevelValueWithFade(cpvInputLevel, 0, 1000, 0, 1, 0);
  for (int i = 0; i < 20; i++) f.Tick();
  EXPECT_FLOAT_EQ(0.0f, cpvInputLevel->records[0].current);
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 1).data()));
  PRAX_SetFadeLevelValueWithFade(cpvInputLevel, 0, 1000, 0, 1, 0);
  for (int i = 0; i < 20; i++) f.Tick();
  EXPECT_FLOAT_EQ(1000.5f, cpvInputLevel->records[0].current);
}

TEST(PraxMixer, TooManyLocalOutputsStopTheMatrix) {
  MixerFrame f;
  f.Cmd(5);
  // Outputs 0 to 31 get 2 and their own number as the first two arguments; output 32 wraps to 3
  // and 0. That makes 33 points, the number in the alert.
  for (int o = 0; o < 33; o++) f.Point(2 + o / 32, o % 32, 1, o);
  f.Point(1, 0, 0, 0);
  f.Cmd(1);
  ASSERT_EQ(0, PRAX_MixerConfig(Config(1, 1, 1, 33, 1).data()));
  OpenEverything();
  const BusAssignPair one[] = {{0, 0}};
  BusAssign_Set(0, one, 1);
  f.sent.clear();
  f.Tick();
  EXPECT_EQ(0.0f, f.Matrix(0, 0));
  bool alerted = false;
  // The size test comes first so that r[3] exists and the text range, from byte 8 to two bytes
  // before the end, is not empty.
  for (const Bytes& r : f.sent)
    if (r.size() > 10 && r[3] == 0 &&
        std::string(r.begin() + 8, r.end() - 2) == "&cToo many local outputs (33)")
      alerted = true;
  EXPECT_TRUE(alerted);
}

TEST(PraxMixer, ResetFreesAndClearsTheMixer) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 1).data()));
  MIDISubSystemManager_Reset(f.mgr);
  EXPECT_FALSE(PRAX_Run);
  EXPECT_FALSE(PRAX_Alloced);
  EXPECT_EQ(nullptr, cpvInputLevel);
}

TEST(PraxMixer, StartIOPointClearsTheMixer) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 1).data()));
  EXPECT_EQ(0, f.Cmd(5));
  EXPECT_FALSE(PRAX_Run);
  EXPECT_EQ(nullptr, cpvInputLevel);
}

}  // namespace
}  // namespace prax

namespace prax {
namespace {

using testing::Config;
using testing::MixerFrame;
using testing::OpenEverything;

TEST(PraxMixerPlayers, GrowingRebuildsShrinkingClearsTheSurplus) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 2).data()));
  ASSERT_EQ(2, GetNumCueListPlayers());
  // A rebuilt player may land at the same address as the old one, so the serial is compared to
  // tell whether it is new.
  const uint32 first = GetCueListPlayerByIndex(1)->serial;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 3).data()));  // grows: every player anew
  EXPECT_EQ(3, GetNumCueListPlayers());
  EXPECT_NE(first, GetCueListPlayerByIndex(1)->serial);
  const uint32 kept = GetCueListPlayerByIndex(2)->serial;
  PV44CueListPlayer* surplus = GetCueListPlayerByIndex(2);
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 1).data()));  // shrinks: kept, cleared
  EXPECT_EQ(1, GetNumCueListPlayers());
  EXPECT_EQ(3, GetCueListPlayerCapacity());
  EXPECT_EQ(nullptr, GetCueListPlayerByIndex(2));
  EXPECT_EQ(kept, surplus->serial);
  EXPECT_EQ(3, surplus->fadeMode);
  EXPECT_EQ(0, GetCueListPlayerByIndex(0)->fadeMode);
  EXPECT_EQ(0, GetCueListPlayerIndex(GetCueListPlayerByIndex(0)));
  EXPECT_EQ(-1, GetCueListPlayerIndex(nullptr));
}

// The players' fade modes act on their own fades at the next tick and go back to 0.
TEST(PraxMixerPlayers, FadeModesCancelAndFinishTheirOwnersFades) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 2).data()));
  auto arm = [] {
    // The owner is i % 2, so player 0 owns the fades of inputs 0 and 2 and player 1 owns that of
    // input 1.
    for (int i = 0; i < 3; i++) PRAX_SetFadeLevelValueWithFade(cpvInputLevel, i, 1000, 0, 10, i % 2);
  };
  arm();
  f.Tick();
  const float moved = cpvInputLevel->records[0].current;
  GetCueListPlayerByIndex(0)->fadeMode = 1;  // cancel player 0
  GetCueListPlayerByIndex(1)->fadeMode = 2;  // finish player 1
  f.Tick();
  EXPECT_FLOAT_EQ(moved, cpvInputLevel->records[0].current);
  EXPECT_FLOAT_EQ(moved, cpvInputLevel->records[2].current);
  EXPECT_FLOAT_EQ(1000.5f, cpvInputLevel->records[1].current);
  EXPECT_EQ(0, GetCueListPlayerByIndex(0)->fadeMode);
  EXPECT_EQ(0, GetCueListPlayerByIndex(1)->fadeMode);
  for (int i = 0; i < 100; i++) f.Tick();
  EXPECT_FLOAT_EQ(moved, cpvInputLevel->records[0].current);  // a cancelled fade stays put

  arm();
  GetCueListPlayerByIndex(0)->fadeMode = 2;
  GetCueListPlayerByIndex(1)->fadeMode = 2;  // every player: all fades land
  f.Tick();
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(1000.5f, cpvInputLevel->records[i].current);
}

// A byte is handed out when its index is not negative and index + 2 is below the message length;
// otherwise the given default comes back. For index 6 of 9 bytes, 8 is below 9, so the byte is
// read.
TEST(PraxMixerPlayers, PlayerBytesNeedTwoBytesAfterThem) {
  MIDISysEx s;
  kz700test::ToSysEx(Bytes{0xF0, 0x1F, 0x7E, 16, 56, 3, 9, 0, 0xF7}, &s);  // 9 bytes
  EXPECT_EQ(9, GetCueListPlayerByte(&s, 6, -1));
  EXPECT_EQ(-1, GetCueListPlayerByte(&s, 7, -1));  // 7 + 2 is not below 9
  EXPECT_EQ(-1, GetCueListPlayerByte(&s, 8, -1));
  EXPECT_EQ(-1, GetCueListPlayerByte(&s, -1, -1));
  EXPECT_EQ(-1, GetCueListPlayerByte(nullptr, 6, -1));
}

TEST(PraxMixerPlayers, BusyUntilClearsWhenReachedOrNotRunning) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 1, 1, 4, 2).data()));
  f.Tick();
  // Both players get the same end, three ticks ahead. Player 0 clears when the third tick reaches
  // it; player 1, in fade mode 3, clears at the first tick.
  GetCueListPlayerByIndex(0)->busyUntil = KUDOR_PRAX_Tick + 3;
  GetCueListPlayerByIndex(1)->busyUntil = KUDOR_PRAX_Tick + 3;
  GetCueListPlayerByIndex(1)->fadeMode = 3;
  f.Tick();
  EXPECT_NE(0u, GetCueListPlayerByIndex(0)->busyUntil);
  EXPECT_EQ(0u, GetCueListPlayerByIndex(1)->busyUntil);
  f.Tick();
  f.Tick();
  EXPECT_EQ(0u, GetCueListPlayerByIndex(0)->busyUntil);
}

// Aux outputs 0 mono, 1 and 2 a stereo pair, 3/4 a stereo AFL pair (sub-kinds 8, 9), 5/6 a
// stereo PFL/AFL pair (11, 12).
const std::vector<std::pair<int, int>> kAux = {{0, 1}, {1, 2},  {2, 3}, {3, 8},
                                               {4, 9}, {5, 11}, {6, 12}};

// Inputs 0 and 1 feed both buses and input 2 feeds none. The faders are opened after the
// configuration because their vectors do not exist before it. The constructor uses EXPECT, since
// ASSERT cannot return from a constructor.
struct AuxMixer : MixerFrame {
  AuxMixer() : MixerFrame(kAux, true) {
    EXPECT_EQ(0, PRAX_MixerConfig(Config(3, 2, 2, 4, 1, 0, 7).data()));
    OpenEverything();
    const BusAssignPair both[] = {{0, 0}, {1, 1}};
    BusAssign_Set(0, both, 2);
    BusAssign_Set(1, both, 2);
  }
};

float Lin(int position) { return global_tapers[0]->lut_mm_to_lin[position]; }

TEST(PraxMixerAux, SendsFollowLevelsPansAndTheAuxMute) {
  AuxMixer f;
  f.Tick();
  const float send = Lin(1000) * Lin(760) * Lin(1000) * Lin(1000) * Lin(760);  // out, send, in
  EXPECT_NEAR(send, f.dsp->Gain(0, 0), 1e-5);
  EXPECT_NEAR(send * pan_table[63], f.dsp->Gain(0, 1), 1e-5);
  EXPECT_NEAR(send * pan_table[63], f.dsp->Gain(0, 2), 1e-5);
  cpvAuxOutPan->Set(0, 0, 0);  // input 0 hard left into the pair
  PRAX_SetFadeLevelValue(&cpvAuxLevel[2], 0, 0);  // the right half's own send: the left keeps its
  f.Tick();
  EXPECT_NEAR(send, f.dsp->Gain(0, 1), 1e-5);
  EXPECT_EQ(0.0f, f.dsp->Gain(0, 2));
  cpAuxMute = 1.0f;
  f.Tick();
  for (int a = 0; a < 3; a++) EXPECT_EQ(0.0f, f.dsp->Gain(0, a)) << a;
  cpAuxMute = 0.0f;
}

TEST(PraxMixerAux, PreFaderSendsIgnoreTheInputsFaderAndMute) {
  AuxMixer f;
  PRAX_SetFadeLevelValue(cpvInputLevel, 0, 0);
  PRAX_SetMute(cpvInputMute, cpvInputLevel, 0, true);
  f.Tick();
  EXPECT_EQ(0.0f, f.dsp->Gain(0, 0));
  // A value of 1 takes the send before the input's fader and mute, so the input level drops out of
  // the product and the trim stays. At 0.5 the closed fader contributes nothing to the other half,
  // which leaves half of the full pre-fader gain.
  cpvAuxPrePost[0][0] = 1.0f;
  f.Tick();
  EXPECT_NEAR(Lin(1000) * Lin(760) * Lin(1000) * Lin(760), f.dsp->Gain(0, 0), 1e-5);
  cpvAuxPrePost[0][0] = 0.5f;
  f.Tick();
  EXPECT_NEAR(0.5f * Lin(1000) * Lin(760) * Lin(1000) * Lin(760), f.dsp->Gain(0, 0), 1e-5);
}

TEST(PraxMixerAux, ListenOutputsTakeTheAflSelectionElseThePfl) {
  AuxMixer f;
  BoolVectorSet(cpvInputPFL, 0, true);
  SetOutputAFL(3, 0, 1.0f);
  f.Tick();
  const float sys = Lin(1000) * Lin(1000);
  const float out3 = f.Matrix(3, 0) * sys;  // output 3 is not scaled by the system in the matrix
  ASSERT_GT(out3, 0.0f);
  // A selected mixer output reaches both sides at 0.7071, about one over the square root of two.
  // Aux 5 carries it too although input 0 is on PFL, so an AFL selection wins.
  EXPECT_NEAR(0.70710677f * out3, f.dsp->Gain(0, 3), out3 * 1e-6);
  EXPECT_NEAR(0.70710677f * out3, f.dsp->Gain(0, 4), out3 * 1e-6);
  EXPECT_NEAR(0.70710677f * out3, f.dsp->Gain(0, 5), out3 * 1e-6);
  PRAX_SetMute(cpvSystemMute, cpvSystemLevel, 0, true);  // AFL from an output takes the system
  f.Tick();
  EXPECT_EQ(0.0f, f.dsp->Gain(0, 3));
  PRAX_SetMute(cpvSystemMute, cpvSystemLevel, 0, false);

  SetOutputAFL(3, 0, 0.0f);
  f.Tick();
  EXPECT_EQ(0.0f, f.dsp->Gain(0, 3));                     // AFL only: nothing selected
  EXPECT_NEAR(pan_table[63], f.dsp->Gain(0, 5), 1e-6);    // PFL/AFL falls back to PFL left
  EXPECT_EQ(0.0f, f.dsp->Gain(1, 5));                     // input 1 is not on PFL

  SetAuxOutAFL(0, 0, 1.0f);  // a mono aux takes both sides
  EXPECT_EQ(0, cpAuxOutAFLLeft[0]);
  EXPECT_EQ(0, cpAuxOutAFLRight[0]);
  f.Tick();
  // A selected aux output is heard at its own gain, without the 0.7071 factor that a mixer output
  // takes.
  EXPECT_NEAR(f.dsp->Gain(0, 0), f.dsp->Gain(0, 3), 1e-6);
  SetAuxOutAFL(0, 0, 0.0f);
  EXPECT_EQ(-1, cpAuxOutAFLLeft[0]);
  EXPECT_EQ(-1, cpAuxOutAFLRight[0]);
}

TEST(PraxMixerAux, MetaPflsSelectTheirInputs) {
  MixerFrame f(kAux, true);
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 2, 2, 4, 1, 4, 7).data()));
  PRAX_SetMetaNum(cpvInputMute, cpvMetaMute, 1, 3, 1);  // input 1 follows meta 3 in slot 1
  // Meta numbers count from 1 and the vector counts from 0, so meta 3 is bit 2.
  BoolVectorSet(cpvMetaPFL, 2, true);
  // The bit is set directly instead of through SetPFLBit, so the count and the pending flag have
  // to be set by hand for the tick to act.
  cpvMetaPFLCount = 1;
  _metaPFLsUpdatePending = true;
  f.Tick();
  EXPECT_FALSE(_metaPFLsUpdatePending);
  EXPECT_FALSE(BoolVectorGet(cpvInputPFLForVGroups, 0));
  EXPECT_TRUE(BoolVectorGet(cpvInputPFLForVGroups, 1));
  EXPECT_EQ(0.0f, f.dsp->Gain(0, 5));
  EXPECT_NEAR(pan_table[63], f.dsp->Gain(1, 5), 1e-6);
}

TEST(PraxMixer, TapersFollowTheirCategories) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 2, 1, 4, 1, 2, 2).data()));
  for (int32 c : {2, 5, 6, 14, 30, 38, 45, 55, 57, 83, 112, 114, 115, 116}) {
    EXPECT_EQ(0, GetTaperForCategory(0, c)) << c;
    SetTaperForCategory(0, c, 7);  // clamped to 2
    EXPECT_EQ(2, GetTaperForCategory(0, c)) << c;
  }
  EXPECT_EQ(global_tapers[2], cpvMatrixLevel[1].taper);  // every matrix row
  EXPECT_EQ(global_tapers[2], cpvAuxLevel[1].taper);
  SetTaperForCategory(0, 8, 1);
  // The write to space 6 leaves nothing behind: the read answers 0, although category 14 of space
  // 0 holds 2 by now.
  SetTaperForCategory(6, 14, 1);
  EXPECT_EQ(0, GetTaperForCategory(6, 14));
  EXPECT_TRUE(f.Alerted("SetTaperForCategory:  No faders present in category 0x8"));
}

TEST(PraxMixer, SendMsgRoutesByPort) {
  MixerFrame f;
  MIDISysEx s;
  kz700test::ToSysEx(Frame(0, 60, 1, {}), &s);
  f.sent.clear();
  EXPECT_TRUE(PRAX_SendMsg(1, nullptr, &s));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(Frame(0, 60, 1, {}), f.sent[0]);
  EXPECT_FALSE(PRAX_SendMsg(0, nullptr, &s));
  EXPECT_FALSE(PRAX_SendMsg(6, nullptr, &s));
}

TEST(PraxMixer, DumpGainsReportsOneGain) {
  MixerFrame f;
  f.sent.clear();
  DumpGains(130, 2, 5, 1.0f);
  EXPECT_TRUE(f.Alerted("in 131  Aux 6  gain=0.000000 db"));
  bool reply = false;
  // The printed text counts from 1, giving 131 and Aux 6, while the reply keeps the raw numbers:
  // 130 travels as 2 and 1, that is 2 + 1 * 128.
  for (const Bytes& r : f.sent)
    if (r.size() == 20 && r[6] == 96)
      reply = Bytes(r.begin() + 8, r.begin() + 18) == Bytes{2, 1, 2, 5, 0, 0, 0, 0, 0x7C, 3};
  EXPECT_TRUE(reply);
}

TEST(PraxMixer, OnlyAFewParametersPassBeforeConfiguration) {
  struct Case {
    int space;
    int32 category;
    bool ok;
  };
  // No frame is built here, so the question is put without a configured mixer. In space 6 the
  // category 51 passes and 52 does not, and a category that passes in space 0 can still be refused
  // in spaces 1 and 4.
  const Case cases[] = {{0, 1, true},  {0, 117, true}, {0, 14, false}, {0, 0, false},
                        {6, 5, true},  {6, 34, true},  {6, 47, true},  {6, 51, true},
                        {6, 52, false}, {6, 14, false}, {1, 117, false}, {4, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.ok, OKAY_TO_CHECK_PARAM_AUX(c.space, PV44ControlPointSpec{c.category, 0, 0, 0}))
        << c.space << "/" << c.category;
}

}  // namespace
}  // namespace prax
