#include "kz700/prax/PraxMixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDISubSystemManager.h"

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::TestFrame;

namespace prax {
namespace {

constexpr int kFrameId = 56;
constexpr int kLocal = 3;

// Config: the 15 configuration values for the counts that matter.
std::vector<int32> Config(int32 inputs, int32 buses, int32 assigns, int32 outputs, int32 players,
                          int32 metas = 0, int32 auxsends = 0, int32 system = 1000) {
  std::vector<int32> v(15, 0);
  v[1] = inputs;
  v[2] = buses;
  v[3] = assigns;
  v[6] = metas;
  v[10] = system;
  v[11] = outputs;
  v[12] = auxsends;
  v[14] = players;
  return v;
}

// A frame with local outputs 0..3 (output 3 of sub-kind 13) and inputs 0..2, its stub DSP made.
struct MixerFrame : TestFrame {
  MixerFrame() : TestFrame((PRAX_pretend_frame = kLocal, kFrameId)) {
    Cmd(5);
    for (int o = 0; o < 4; o++) Point(0, o, 1, o, o == 3 ? 13 : 127);
    for (int i = 0; i < 3; i++) Point(1, i, 0, i);
    Cmd(1);
  }
  ~MixerFrame() {
    PRAX_MixerFree();
    PRAX_MixerClear();
  }
  int Cmd(int command, const Bytes& data = {}) {
    return Dispatch(Frame(125, kFrameId, command, data));
  }
  void Point(int slot, int channel, int kind, int number, int subKind = 127) {
    Cmd(7, kz700test::IOPointData(kLocal, slot, channel, kind, number, subKind));
  }
  void Tick() {
    KUDOR_PRAX_Tick += 1;
    DoPRAXTick();
  }
  float Matrix(int output, int input) const {
    return dspplugin_manager->GainrixerGetMatrixLocation(1, output)[input];
  }
};

// Everything at unity-ish positions: inputs, buses, outputs and the system at 1000, matrix 1000.
void OpenEverything() {
  PRAX_FillFadeLevelValue(cpvInputLevel, 1000);
  PRAX_FillFadeLevelValue(cpvBusLevel, 1000);
  PRAX_FillFadeLevelValue(cpvOutputLevel, 1000);
  PRAX_FillFadeLevelValue(cpvSystemLevel, 1000);
  for (int b = 0; b < numbuses; b++) PRAX_FillFadeLevelValue(&cpvMatrixLevel[b], 1000);
}

TEST(PraxMixer, ZeroInputsBuildNothing) {
  MixerFrame f;
  EXPECT_EQ(0, PRAX_MixerConfig(Config(0, 4, 2, 4, 1).data()));
  EXPECT_FALSE(PRAX_Run);
  EXPECT_EQ(nullptr, cpvOutputLevel);
}

TEST(PraxMixer, CountsOutOfRangeAnswer102AndBuildNothing) {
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
  EXPECT_EQ(0, PRAX_MixerConfig(Config(400, 400, 12800, 32, 127).data()));
  EXPECT_TRUE(PRAX_Run);
}

TEST(PraxMixer, InputReachesOutputsThroughItsBuses) {
  MixerFrame f;
  ASSERT_EQ(0, PRAX_MixerConfig(Config(3, 2, 2, 4, 1).data()));
  OpenEverything();
  const BusAssignPair left[] = {{0, 0}, {1, 1}};
  EXPECT_TRUE(BusAssign_Set(0, left, 2));
  EXPECT_TRUE(BusAssign_Set(2, left, 1));
  cpvInputChannelEnabled[2] = 0;
  PRAX_SetFadeLevelValue(&cpvMatrixLevel[1], 2, 520);  // bus 1 to output 2 lower
  f.Tick();
  const float* lin = global_tapers[0]->lut_mm_to_lin;
  const float pan = pan_table[63];
  const float in = lin[760] * lin[1000];
  const float bus = lin[1000] * pan * lin[760];
  const float out = lin[1000] * lin[760] * lin[1000] * lin[1000];  // level, trim, system
  EXPECT_NEAR(in * (bus * lin[1000] + bus * lin[1000]) * out, f.Matrix(0, 0), 1e-5);
  EXPECT_NEAR(in * (bus * lin[1000] + bus * lin[520]) * out, f.Matrix(2, 0), 1e-5);
  EXPECT_EQ(0.0f, f.Matrix(0, 1));  // no assignments
  EXPECT_EQ(0.0f, f.Matrix(0, 2));  // disabled
  EXPECT_GT(f.Matrix(0, 0), 0.0f);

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
