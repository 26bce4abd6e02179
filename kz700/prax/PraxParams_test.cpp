/*
 * Tests how a parameter value travels through the hub: a spec names a category and two indices, a
 * space number selects parameters (0), meters (1) or clip indicators (2), and written values end
 * up in engine vectors such as cpvInputLevel. Most tests build a ParamMixer, write by single
 * value, fade, row fill or range recall, and compare the hub's read-back with the engine state.
 * The vectors are globals, so a mixer frame is built first wherever a spec is read or written, and
 * some tests put process-wide values back before they end.
 */
#include "kz700/prax/PraxParams.h"

#include <gtest/gtest.h>

#include <string>

#include "kz700/prax/PraxEq.h"
#include "kz700/prax/PraxMixerTestSupport.h"
#include "kz700/subsys/MIDISubSystemManager.h"

namespace prax {
namespace {

using testing::Config;
using testing::MixerFrame;

PV44ControlPointSpec Spec(int32 category, int32 i0 = 0, int32 i1 = 0) {
  return PV44ControlPointSpec{category, i0, i1, 0};
}

// Answers -12345 for a failed read whatever the getter left in v, so a failure cannot pass for a
// genuine 0. Tests that expect a failure look at ok instead of the value.
float Read(int32 space, const PV44ControlPointSpec& spec, bool* ok = nullptr) {
  float v = -12345;
  const bool r = PV44GetValue(space, spec, &v);
  if (ok != nullptr) *ok = r;
  return r ? v : -12345;
}

// Aux outputs: 0 mono, 1 and 2 a stereo pair (pan position 0), 3 mono.
const std::vector<std::pair<int, int>> kAux = {{0, 1}, {1, 2}, {2, 3}, {3, 1}};

// A configured mixer: 8 inputs, 4 buses with 3 assigns each, 4 outputs, 4 aux sends, 2 metas.
struct ParamMixer : MixerFrame {
  // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a constructor;
  // the test body therefore still runs after a failed configuration.
  ParamMixer() : MixerFrame(kAux, true) {
    EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data()));
  }
};

TEST(PraxParams, Labels) {
  struct Case {
    int32 n;
    const char* category;
    const char* space;
  };
  // Each number is looked up both as a category and as a space. 127 is the last category with a
  // name, 2 the last space, and numbers outside on either side must give the placeholder text, not
  // a null pointer.
  const Case cases[] = {{0, "cpNone", "Param"},        {1, "cpShortLabel", "Meter"},
                        {2, "cpSystemLevel", "Clip"},  {3, "cpSysLvlWaitTime", "<unknown>"},
                        {7, "cpMetaSolo", "<unknown>"}, {8, "cpInputMute", "<unknown>"},
                        {127, "cpAuxOutPan", "<unknown>"}, {128, "<unknown>", "<unknown>"},
                        {-1, "<unknown>", "<unknown>"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.category, GetCategoryLabel(c.n)) << c.n;
    EXPECT_STREQ(c.space, GetSpecSpaceLabel(c.n)) << c.n;
  }
  EXPECT_STREQ("cpMiscValues", GetCategoryLabel(117));
}

TEST(PraxParams, InitBuildsTheMapsAndTheWriterHook) {
  MixerFrame f;  // the PRAX subsystem's start-up runs PRAX_Init
  int procs = 0;
  // Counts over every space, so a procedure registered a second time in another space would also
  // push the total past 14.
  for (auto& space : prax_fillproc_map)
    for (PRAX_FillProc p : space) procs += p != nullptr;
  EXPECT_EQ(14, procs);
  EXPECT_EQ(&PRAX_FillProc_cpAuxOutPan, prax_fillproc_map[0][127]);
  EXPECT_EQ(&PRAX_FillProc_cpMatrixlevel, prax_fillproc_map[0][55]);
  struct Case {
    int category, iso, channelIn;
  };
  // channelIn tells which spec index holds the channel: category 14 has its input in index0,
  // category 20 its channel in index1. An iso of 255 is expected for 2 and 55, and also for 200,
  // so the map has to be filled beyond the named categories.
  const Case cases[] = {{6, 123, 0},  {14, 97, 0},  {20, 97, 1},  {57, 97, 1},   {30, 101, 0},
                        {41, 103, 0}, {89, 103, 1}, {116, 105, 0}, {121, 105, 1}, {2, 255, 0},
                        {55, 255, 0}, {200, 255, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.iso, IsolateMap_isoCat[c.category]) << c.category;
    EXPECT_EQ(c.channelIn, IsolateMap_channelIndex[c.category]) << c.category;
  }
  EXPECT_EQ(106, GetLowLevelFadeTime());
  EXPECT_NE(nullptr, dspsub_param_writer);
}

TEST(PraxParams, BeforeConfigurationOnlyLabelsAndMiscValuesPass) {
  MixerFrame f;
  bool ok;
  EXPECT_FLOAT_EQ(0, Read(0, Spec(117, 2, 0), &ok));
  EXPECT_TRUE(ok);
  Read(0, Spec(14, 0, 0), &ok);
  EXPECT_FALSE(ok);
  Read(1, Spec(14, 0, 0), &ok);
  EXPECT_FALSE(ok);
  PV44SetValue(0, Spec(14, 0), 1000);  // ignored, and nothing to write into
  // A null text removes the record. Doing so before the write and again at the end means the text
  // read in between can only come from this test, and that it does not stay behind.
  SetStringParam(1, 9, 9, nullptr);
  PV44SetValue(0, Spec(1, 9, 9), 0, "early");
  char text[32];
  float v;
  ASSERT_TRUE(PV44GetValue(0, Spec(1, 9, 9), &v, text));
  EXPECT_STREQ("early", text);
  SetStringParam(1, 9, 9, nullptr);
}

TEST(PraxParams, ShortLabelsCountTheirWrites) {
  MixerFrame f;
  char text[32] = "x";
  float v = -1;
  ASSERT_TRUE(PV44GetValue(0, Spec(1, 4, 2), &v, text));
  EXPECT_FLOAT_EQ(0, v);
  EXPECT_STREQ("", text);
  // The name has 41 characters; what comes back is the first 31, "Vocal 1 with a rather long
  // name", which with its terminator just fills the 32-byte buffer.
  PV44SetValue(0, Spec(1, 4, 2), 0, "Vocal 1 with a rather long name beyond 31");
  ASSERT_TRUE(PV44GetValue(0, Spec(1, 4, 2), &v, text));
  EXPECT_FLOAT_EQ(1, v);
  EXPECT_EQ(31u, strlen(text));
  // Starts at 2 because the long name was write 1. The count returned as the value runs up to 1000
  // and then restarts at 0.
  for (int i = 2; i <= 1001; i++) SetStringParam(1, 4, 2, "again");
  ASSERT_TRUE(PV44GetValue(0, Spec(1, 4, 2), &v, text));
  EXPECT_FLOAT_EQ(0, v);  // the 1001st write wraps the counter
  EXPECT_STREQ("again", text);
  ASSERT_TRUE(PV44GetValue(0, Spec(1, 2, 4), &v, text));  // another key
  EXPECT_FLOAT_EQ(0, v);
  PV44SetValue(0, Spec(1, 4, 2), 0, nullptr);  // no text removes the record
  ASSERT_TRUE(PV44GetValue(0, Spec(1, 4, 2), &v, text));
  EXPECT_FLOAT_EQ(0, v);
  EXPECT_STREQ("", text);
}

TEST(PraxParams, MiscValuesOfPlayersAndTimeCode) {
  ParamMixer f;
  // The time code belongs to the manager, so it is copied here and restored on the last line. The
  // loop uses only EXPECT, which lets a failed case still reach that restore.
  const MTC saved = *f.mgr->curTime;
  f.mgr->curTime->hours = 2;
  f.mgr->curTime->minutes = 3;
  f.mgr->curTime->frames = 7;
  f.mgr->curTime->rate = 1;
  struct Case {
    int32 item, player;
    bool ok;
    float value;
  };
  // 16383 is 0x3fff, the players' mark for none. Item 0 answers it even for player 9, while item
  // 22 fails there. Items 3, 4, 5 and 7 return the rate, hours, minutes and frames set above.
  const Case cases[] = {{0, 9, true, 16383},  {0, 0, true, 16383}, {2, 0, true, 0},
                        {16, 1, true, 16383}, {22, 9, false, 0},   {22, 0, true, 16383},
                        {15, 0, false, 0},    {23, 0, false, 0},   {3, 0, true, 1},
                        {4, 0, true, 2},      {5, 0, true, 3},     {7, 0, true, 7},
                        {11, 0, false, 0},    {13, testing::kFrameId, true, 0}};
  for (const Case& c : cases) {
    bool ok;
    const float v = Read(0, Spec(117, c.item, c.player), &ok);
    EXPECT_EQ(c.ok, ok) << c.item << "/" << c.player;
    if (c.ok) {
      EXPECT_FLOAT_EQ(c.value, v) << c.item << "/" << c.player;
    }
  }
  *f.mgr->curTime = saved;
}

TEST(PraxParams, MetersAndClipIndicators) {
  ParamMixer f;
  bool ok;
  EXPECT_FLOAT_EQ(0, Read(1, Spec(14, 2), &ok));  // a zero peak lies below the floor
  EXPECT_TRUE(ok);
  // A peak of 2 to the 31st reads as 90. Categories 38 and 120 show it unchanged, while the -10 dB
  // trim brings the meter of input 1 down to 80.
  f.dsp->peak = 2147483648.0f;
  EXPECT_NEAR(90.0f, Read(1, Spec(38, 1)), 0.05f);
  EXPECT_NEAR(90.0f, Read(1, Spec(120, 1)), 0.05f);
  // Input meters take the input's trim (520 is -10 dB); a disabled input shows nothing.
  PV44SetParamValue(Spec(112, 1), 520);
  EXPECT_NEAR(80.0f, Read(1, Spec(14, 1)), 0.5f);
  cpvInputChannelEnabled[1] = 0;
  EXPECT_FLOAT_EQ(0, Read(1, Spec(14, 1)));
  // Category 11 has no meter and index 512 is out of range; both fail, unlike a disabled input,
  // which succeeds with 0.
  Read(1, Spec(11, 0), &ok);
  EXPECT_FALSE(ok);
  Read(1, Spec(14, 512), &ok);
  EXPECT_FALSE(ok);

  for (int32 c : {23, 59, 120}) {
    EXPECT_FLOAT_EQ(0, Read(2, Spec(c, 0), &ok));
    EXPECT_TRUE(ok) << c;
  }
  Read(2, Spec(30, 0), &ok);
  EXPECT_FALSE(ok);
  // One array holds the flags of both categories: input 3 sits at 3, and index 5 of category 38 at
  // 512 + 5 = 517. Clearing the first must leave the second set.
  f.dsp->clipped[3] = 1;
  f.dsp->clipped[512 + 5] = 1;
  EXPECT_FLOAT_EQ(1, Read(2, Spec(14, 3)));
  KZSetClipValue(Spec(14, 3), 1);  // only a 0 clears
  EXPECT_FLOAT_EQ(1, Read(2, Spec(14, 3)));
  PV44SetValue(2, Spec(14, 3), 0.0f);
  EXPECT_FLOAT_EQ(0, Read(2, Spec(14, 3)));
  EXPECT_FLOAT_EQ(1, Read(2, Spec(38, 5)));
  KZSetAllClipValues(1, 0);
  EXPECT_FLOAT_EQ(0, Read(2, Spec(38, 5)));
  EXPECT_FLOAT_EQ(0, Read(2, Spec(14, 999), &ok));  // out of range reads unclipped
  EXPECT_TRUE(ok);
  PV44SetValue(1, Spec(14, 3), 55);  // meters are read only
  EXPECT_FLOAT_EQ(0, cpvInputLevel->records[3].current);
}

TEST(PraxParams, LowLevelFadeTimeInDspBlocks) {
  ParamMixer f;
  struct Case {
    int32 in;
    int blocks;
    int32 readBack;
  };
  // The time is held as a number of DSP blocks, so the read-back can differ from the input: 1000
  // becomes 600 blocks and returns as 999. Both the overlong 100000 and the too short 50 end at
  // 2000 blocks, which read as 3333.
  const Case cases[] = {{106, 64, 106}, {1000, 600, 999}, {100000, 2000, 3333}, {50, 2000, 3333}};
  // The project checksum is a process-wide value that other tests leave behind; the fade time
  // must leave it as it was.
  const uint32 checksumBefore = GetProjectChecksum();
  for (const Case& c : cases) {
    SetLowLevelFadeTime(c.in);
    EXPECT_EQ(c.blocks, dspplugin_manager->lowLevelFadeBlocks) << c.in;
    EXPECT_EQ(c.readBack, GetLowLevelFadeTime()) << c.in;
  }
  SetLowLevelFadeTime(106);
  EXPECT_EQ(checksumBefore, GetProjectChecksum());
}

TEST(PraxParams, AnalogSettingsLiveInTheIOPoints) {
  ParamMixer f;
  float v;
  // The value is (word + 2048) * 2048, so word 26 reads as 2074 * 2048 = 4247552. The write below
  // goes the other way: 2148 * 2048 gives word 100. Floats hold these numbers exactly, which
  // allows an exact comparison.
  ASSERT_TRUE(GetAnalogAttenuation(0, 1, &v));  // defined with attenuation code 2: word 26
  EXPECT_FLOAT_EQ((26 + 2048) * 2048.0f, v);
  SetAnalogAttenuation(0, 1, (2048 + 100) * 2048.0f);
  EXPECT_EQ(100, DSPSUB_IOPoints()->byKind[0][1]->attenuationWord);
  EXPECT_FALSE(GetAnalogAttenuation(0, 7, &v));  // no such point
  EXPECT_FALSE(GetAnalogAttenuation(0, 512, &v));
  EXPECT_FALSE(GetAnalogAttenuation(9, 1, &v));
  ASSERT_TRUE(GetAnalogInputPhantomPowerEnabled(2, &v));
  EXPECT_FLOAT_EQ(0, v);
  // Phantom power is a switch: 0.7 is stored as on and reads back as 1.
  SetAnalogInputPhantomPowerEnabled(2, 0.7f);
  ASSERT_TRUE(GetAnalogInputPhantomPowerEnabled(2, &v));
  EXPECT_FLOAT_EQ(1, v);
  SetAnalogInputPhantomPowerEnabled(600, 1);  // out of range: nothing
  PV44SetParamValue(Spec(112, 2), 1000);
  // Writing a trim also copies its gain into the table of meter trims, for that input alone; input
  // 3 stays at 0.
  EXPECT_FLOAT_EQ(cpvInputTrim->records[2].gain, cpvInputMeterTrims[2]);
  EXPECT_FLOAT_EQ(0, cpvInputMeterTrims[3]);
}

TEST(PraxParams, EveryFamilyReadsWhatItsWriteStored) {
  ParamMixer f;
  struct Case {
    int32 category, i0, i1, value;
  };
  // Rows run in order and share one mixer. The row for 52 gives slot 2 of input 5 bus 3 before the
  // row for 51 switches that slot on, and the checks after the loop rely on both.
  const Case cases[] = {
      {2, 0, 0, 900},    {5, 0, 0, 800},    {6, 1, 0, 700},    {14, 7, 0, 1200}, {30, 3, 0, 600},
      {38, 2, 0, 500},   {45, 3, 0, 400},   {83, 0, 0, 300},   {112, 4, 0, 1100}, {114, 1, 0, 1000},
      {115, 0, 0, 990},  {116, 2, 0, 980},  {8, 3, 0, 1},      {9, 3, 0, 1},     {10, 3, 0, 1},
      {28, 1, 0, 1},     {37, 2, 0, 1},     {42, 0, 0, 1},     {7, 1, 0, 1},     {86, 1, 0, 1},
      {97, 5, 1, 3},     {123, 1, 0, 2},    {88, 6, 1, 2},     {92, 3, 0, 1},    {11, 5, 0, 120},
      {17, 2, 0, 0},     {48, 0, 0, 40},    {20, 1, 3, 900},   {59, 0, 2, 4},    {121, 1, 3, 700},
      {62, 3, 7, 300},   {67, 9, 2, 4000},  {72, 0, 3, 55},    {106, 4, 0, 1},   {110, 2, 3, 1},
      {55, 3, 2, 1400},  {56, 0, 5, 1},     {57, 3, 6, 1300},  {124, 6, 0, 1},   {125, 2, 1, 1},
      {126, 0, 0, 1},    {127, 7, 1, 200},  {52, 2, 5, 3},     {51, 2, 5, 1}};
  for (const Case& c : cases) {
    PV44SetParamValue(Spec(c.category, c.i0, c.i1), c.value);
    float v = -1;
    ASSERT_TRUE(PV44GetParamValue(Spec(c.category, c.i0, c.i1), &v)) << c.category;
    // Fader positions read back as stored, half a position above.
    const bool fader = GetFaderVectorForCategory(0, c.category) != nullptr;
    // A category with a fader vector returns 1200 as 1200.5; one without, such as the EQ gain in
    // 62, returns the plain number.
    EXPECT_FLOAT_EQ((float)c.value + (fader ? 0.5f : 0.0f), v) << c.category;
  }
  // What the family writes lands in the engine's own vectors.
  EXPECT_FLOAT_EQ(1200.5f, cpvInputLevel->records[7].current);
  float bus;
  // The getter takes the channel before the band, whereas the spec for category 62 has the band in
  // index0: Spec(62, 3, 7) is band 3 of channel 7.
  ASSERT_TRUE(PRAX_GetEqGain(0, 7, 3, &bus));
  EXPECT_FLOAT_EQ(300, bus);
  // The flags field of an active pair holds its slot number, here 2; being the only active slot of
  // input 5, it comes first.
  EXPECT_EQ(2, cpvInputBusAssignList->records[5].pairs[0].flags);
  EXPECT_EQ(3, cpvInputBusAssignList->records[5].pairs[0].bus);
}

TEST(PraxParams, OutOfRangeReadsFailAndWritesDoNothing) {
  ParamMixer f;
  // Many entries lie one past a limit: input 8 of 8, bus 4 of 4, slot 3 of 3, EQ band 10 of 10,
  // channel 400 of 400. Spec(127, 0, 0) is within the counts but fails because aux output 0 is
  // mono and has no pan position.
  const PV44ControlPointSpec bad[] = {
      Spec(14, 8),     Spec(14, -1),   Spec(30, 4),      Spec(8, 400),  Spec(97, 0, 2),
      Spec(88, 0, 2),  Spec(20, 2, 0), Spec(62, 10, 0),  Spec(62, 0, 400), Spec(55, 4, 0),
      Spec(55, 0, 4),  Spec(56, 4, 0), Spec(57, 4, 0),   Spec(51, 3, 0), Spec(51, 0, 8),
      Spec(124, 8),    Spec(127, 0, 0), Spec(127, 8, 1), Spec(0),        Spec(3),
      Spec(60),        Spec(73, 4),    Spec(128),        Spec(-5)};
  for (const PV44ControlPointSpec& s : bad) {
    // A failed read must leave the caller's variable alone, hence the odd start value that is
    // checked afterwards.
    float v = -7;
    EXPECT_FALSE(PV44GetParamValue(s, &v)) << s.category << " " << s.index0 << " " << s.index1;
    EXPECT_FLOAT_EQ(-7, v);
    PV44SetParamValue(s, 1);
  }
  for (int i = 0; i < 8; i++) {
    EXPECT_FLOAT_EQ(0.0f, cpvInputLevel->records[i].current);
    EXPECT_EQ(0, cpvInputBusAssignList->records[i].used);
  }
  EXPECT_EQ(0, cpvInputMute->muteCount);
  EXPECT_EQ(0, cpvInputPFLCount);
  // A rejected EQ write must not mark the EQ as changed either.
  for (int t = 0; t < 3; t++) EXPECT_EQ(0, master_praxeq_dirty[t]);
}

TEST(PraxParams, BusAssignsKeepADenseActiveList) {
  ParamMixer f;
  const BusAssignRecord& r = cpvInputBusAssignList->records[0];
  PV44SetParamValue(Spec(51, 2, 0), 1);
  PV44SetParamValue(Spec(51, 2, 0), 1);
  EXPECT_EQ(1, r.used);
  PV44SetParamValue(Spec(51, 0, 0), 1);
  PV44SetParamValue(Spec(51, 1, 0), 1);
  // The active slots were 2, 0, 1 in order of switching on, not of number. Taking out slot 0
  // closes the gap to 2, 1, so each remaining position must again match its place in pairs, and
  // the removed slot gets -1.
  PV44SetParamValue(Spec(51, 0, 0), 0);
  ASSERT_EQ(2, r.used);
  EXPECT_EQ(2, r.pairs[0].flags);
  EXPECT_EQ(1, r.pairs[1].flags);
  EXPECT_EQ(0, r.slots[2].position);
  EXPECT_EQ(1, r.slots[1].position);
  EXPECT_EQ(-1, r.slots[0].position);

  PV44SetParamValue(Spec(52, 1, 0), 3);  // an active slot's entry follows its bus
  EXPECT_EQ(3, r.pairs[1].bus);
  f.sent.clear();
  PV44SetParamValue(Spec(52, 1, 0), 4);  // 4 buses: no bus 4
  EXPECT_TRUE(f.Alerted("[ERROR] Attempt to set a bus assign to a nonexistant bus."));
  EXPECT_EQ(3, r.slots[1].bus);
  f.sent.clear();
  // -1 is no bus either. The row fill visits all 8 inputs and each refuses the value by itself,
  // leaving the old bus in place.
  PV44FillParamRow(Spec(52, 1, 0), -1);
  int alerts = 0;
  // Picks out the alerts by shape; the size is tested first so that byte 3 is known to exist.
  for (const auto& s : f.sent) alerts += s.size() > 10 && s[3] == 0;
  EXPECT_EQ(8, alerts);  // once per input
  EXPECT_EQ(3, r.slots[1].bus);
  // Input 0 already has slots 2 and 1 active, so it stays at 2, while the other inputs gain their
  // first active slot.
  PV44FillParamRow(Spec(51, 1, 0), 1);
  for (int i = 0; i < 8; i++) EXPECT_EQ(i == 0 ? 2 : 1, cpvInputBusAssignList->records[i].used) << i;
}

TEST(PraxParams, InputPflIsExclusiveWithoutHold) {
  ParamMixer f;
  for (int i : {1, 2}) PV44SetParamValue(Spec(124, i), 1);
  // Without hold, switching on one input switches off the one before, so of inputs 1, 2 and 3 only
  // the last is left.
  PV44SetParamValue(Spec(124, 3), 1);
  EXPECT_EQ(1, cpvInputPFLCount);
  EXPECT_FALSE(BoolVectorGet(cpvInputPFL, 1));
  EXPECT_TRUE(BoolVectorGet(cpvInputPFL, 3));
  // With hold set, inputs 1 and 2 join input 3, which makes 3. The count follows changes of state,
  // so repeating an "on" must not raise it.
  cpPFLHold = 1;
  for (int i : {1, 2}) PV44SetParamValue(Spec(124, i), 1);
  PV44SetParamValue(Spec(124, 2), 1);  // already on: nothing
  EXPECT_EQ(3, cpvInputPFLCount);
  PV44SetParamValue(Spec(124, 2), 0);
  EXPECT_EQ(2, cpvInputPFLCount);
  PV44FillParamRow(Spec(124), 1);
  EXPECT_EQ(8, cpvInputPFLCount);
}

TEST(PraxParams, OnlyLevelsAndPansFade) {
  ParamMixer f;
  PV44SetParamValueWithFade(Spec(14, 1), 1000, 0, 10, nullptr, 1);
  PV44SetParamValueWithFade(Spec(8, 1), 1, 0, 10, nullptr, 1);
  PV44SetParamValueWithFade(Spec(112, 1), 1000, 0, 10, nullptr, 1);  // trims are set at once
  PV44SetParamValueWithFade(Spec(55, 1, 2), 900, 0, 10, nullptr, 1);
  PV44SetParamValueWithFade(Spec(127, 0, 1), 0, 0, 10, nullptr, 1);
  float v;
  ASSERT_TRUE(PRAX_GetMute(cpvInputMute, 1, &v));
  EXPECT_FLOAT_EQ(1, v);
  EXPECT_FLOAT_EQ(1000.5f, cpvInputTrim->records[1].current);
  // The fades have been started but no tick has run yet: the level still has its old value, and
  // each vector counts one active fade.
  EXPECT_FLOAT_EQ(0.0f, cpvInputLevel->records[1].current);
  EXPECT_EQ(1, cpvInputLevel->active);
  EXPECT_EQ(1, cpvMatrixLevel[1].active);
  EXPECT_EQ(1, cpvAuxOutPan->Row(0)->active);
  for (int i = 0; i < 94; i++) f.Tick();
  EXPECT_FLOAT_EQ(1000.5f, cpvInputLevel->records[1].current);
  ASSERT_TRUE(PV44GetParamValue(Spec(127, 0, 1), &v));
  EXPECT_FLOAT_EQ(0, v);
  PV44SetValueWithFade(0, Spec(30, 2), 1000.9f, nullptr, 0, 0, 0);  // truncated, at once
  EXPECT_FLOAT_EQ(1000.5f, cpvBusLevel->records[2].current);
}

TEST(PraxParams, RowFillsCoverTheirChannels) {
  ParamMixer f;
  PV44FillParamRow(Spec(20, 1, 5), 900);  // dynamics: channels from index1 on
  float v;
  // 4 and 5 lie on either side of the first filled channel, and 399 is the last one. 760 is the
  // threshold a channel has before any write.
  for (int32 c : {0, 4, 5, 399}) {
    ASSERT_TRUE(PRAX_GetDynamicsThreshold(0, 1, c, &v));
    EXPECT_FLOAT_EQ(c >= 5 ? 900 : 760, v) << c;
  }
  PV44FillParamRow(Spec(14), 1000);
  PV44FillParamRow(Spec(8), 1);
  PV44FillParamRow(Spec(64, 2), 50);
  PV44FillParamRow(Spec(57, 1), 1500);
  PV44FillParamRow(Spec(127, 2), 0);
  PV44FillParamRow(Spec(125, 0, 1), 0);
  for (int i = 0; i < 8; i++) {
    EXPECT_FLOAT_EQ(1000.5f, cpvInputLevel->records[i].current);
    ASSERT_TRUE(PRAX_GetMute(cpvInputMute, i, &v));
    EXPECT_FLOAT_EQ(1, v);
    EXPECT_FLOAT_EQ(1500.5f, cpvAuxLevel[1].records[i].current);
  }
  ASSERT_TRUE(PRAX_GetEqQ(0, 399, 2, &v));
  EXPECT_FLOAT_EQ(50, v);
  ASSERT_TRUE(cpvAuxOutPan->Get(2, 0, &v));
  EXPECT_FLOAT_EQ(0, v);
  ASSERT_TRUE(cpvAuxOutPan->Get(3, 0, &v));
  EXPECT_FLOAT_EQ(630, v);
}

TEST(PraxParams, FillRangeFixLowersTheRanges) {
  MixerParameterValueTarget t;
  FillProcInfo in{&t, {10, 12}, {0, 5}, true, false, 1}, out{};
  EXPECT_FALSE(FillRangeFix(in, &out, 4, 0));
  EXPECT_FALSE(FillRangeFix(in, &out, 0, 4));
  // Only the upper ends are lowered, to the count minus 1: 12 becomes 3 and 5 becomes 2. The first
  // index stays at 10, so a successful result can hold a range whose first lies above its last.
  ASSERT_TRUE(FillRangeFix(in, &out, 4, 3));
  EXPECT_EQ(10, out.rangeA.first);
  EXPECT_EQ(3, out.rangeA.last);
  EXPECT_EQ(2, out.rangeB.last);
  EXPECT_EQ(1, out.owner);
  // A range that is already empty on entry is refused, even though both counts are ample.
  FillProcInfo empty{&t, {5, 4}, {3, 2}, true, false, 1};
  EXPECT_FALSE(FillRangeFix(empty, &out, 10, 10));
}

TEST(PraxParams, RangeRecallsHonourManualIsolates) {
  ParamMixer f;
  PV44SetParamValue(Spec(97, 2, 1), 1);  // input 2 isolated from fader recalls
  MixerParameterValueTarget t;
  t.kind = 0;
  t.category = 14;
  t.rawValue = 1000;
  // The same recall runs by fill procedure and then point by point. Both ways have to spare input
  // 2, and only the fast one raises the counter.
  for (bool fast : {true, false}) {
    // Row fills pay no heed to isolates: this puts every input, number 2 included, at 0.5, the
    // value input 2 must still show after the recall.
    PV44FillParamRow(Spec(14), 0);
    prax_fast_recall = fast;
    const uint32 before = prax_fast_recall_count;
    RecallVT4Entry(&t, IndexRange{0, 20}, IndexRange{0, 0}, true, 0);
    EXPECT_EQ(before + (fast ? 1 : 0), prax_fast_recall_count);
    for (int i = 0; i < 8; i++)
      EXPECT_FLOAT_EQ(i == 2 ? 0.5f : 1000.5f, cpvInputLevel->records[i].current) << fast << i;
  }
  // The loop ends with the fast way switched off, so it is switched on again here.
  prax_fast_recall = true;
  RecallVT4Entry(&t, IndexRange{2, 2}, IndexRange{0, 0}, true, 0);  // one point: isolated too
  EXPECT_FLOAT_EQ(0.5f, cpvInputLevel->records[2].current);
  t.category = 112;  // trims are not fader levels: group 1 lets them through
  t.rawValue = 900;
  RecallVT4Entry(&t, IndexRange{0, 7}, IndexRange{0, 0}, false, 0);
  EXPECT_FLOAT_EQ(900.5f, cpvInputTrim->records[2].current);
}

// A range recall of a category without a fill procedure goes point by point, and a range that
// reaches past every control point ends at the last one.
TEST(PraxParams, PointByPointRecallsStopAtTheLastIndex) {
  ParamMixer f;
  MixerParameterValueTarget t;
  t.category = 62;  // input EQ gain: band index0, channel index1
  t.rawValue = 250;
  // Of these huge ranges only bands 0 to 9 and channels 398 and 399 exist, so 20 points are
  // written and channel 397 keeps its 200.
  RecallVT4Entry(&t, IndexRange{0, 65535}, IndexRange{398, 65535}, true, 0);
  float v;
  for (int32 band : {0, 9})
    for (int32 c : {397, 398, 399}) {
      ASSERT_TRUE(PRAX_GetEqGain(0, c, band, &v));
      EXPECT_FLOAT_EQ(c >= 398 ? 250 : 200, v) << band << "/" << c;
    }
}

TEST(PraxParams, AuxPanFillNeedsPanPositions) {
  MixerFrame f({{0, 1}, {1, 1}, {2, 1}}, true);  // mono aux outputs only
  ASSERT_EQ(0, PRAX_MixerConfig(Config(4, 1, 1, 4, 1, 0, 3).data()));
  MixerParameterValueTarget t;
  t.category = 127;
  t.rawValue = 0;
  // With no stereo pair there is no pan position to move, so each pan still reads 630, its value
  // before any fill.
  PRAX_FillProc_cpAuxOutPan(FillProcInfo{&t, {0, 3}, {0, 2}, false, true, 0});
  float v;
  for (uint32 i = 0; i < 4; i++)
    for (uint32 c = 0; c < 3; c++) {
      ASSERT_TRUE(cpvAuxOutPan->Get(i, c, &v));
      EXPECT_FLOAT_EQ(630, v);
    }
}

TEST(PraxParams, AuxPanFillMovesThePairsOfTheRange) {
  ParamMixer f;
  MixerParameterValueTarget t;
  t.category = 127;
  t.rawValue = 1260;
  // The first range selects rows 1 and 2, the second spans all four aux outputs, of which only the
  // pair 1 and 2 has a pan. Rows 0 and 3 must keep 630.
  PRAX_FillProc_cpAuxOutPan(FillProcInfo{&t, {1, 2}, {0, 3}, false, true, 0});
  float v;
  for (int32 i = 0; i < 4; i++) {
    ASSERT_TRUE(PV44GetParamValue(Spec(127, i, 1), &v));
    EXPECT_FLOAT_EQ(i == 1 || i == 2 ? 1260 : 630, v) << i;
  }
}

// The compressor-pair command of the DSP subsystem writes the links through the parameter hub.
TEST(PraxParams, CompressorPairLinksThroughTheHub) {
  ParamMixer f;
  // Channels arrive as two 7-bit halves, low one first: 2, 0 is channel 2 and 5, 0 channel 5. In
  // the refused command below, 0x7F, 3 is 127 + 3 * 128 = 511, and 0x10, 3 is 400, one past the
  // last channel.
  EXPECT_EQ(0, f.Cmd(12, {6, 1, 2, 0, 5, 0, 1}));
  int32 link;
  bool on;
  // One command links both directions, 2 to 5 and 5 to 2, in both units.
  for (int32 unit = 0; unit < 2; unit++) {
    ASSERT_TRUE(PRAX_GetDynamicsLinkChannel(1, unit, 2, &link));
    EXPECT_EQ(5, link);
    ASSERT_TRUE(PRAX_GetDynamicsLinkChannel(1, unit, 5, &link));
    EXPECT_EQ(2, link);
    ASSERT_TRUE(PRAX_GetDynamicsLinkEnable(1, unit, 5, &on));
    EXPECT_TRUE(on);
  }
  float v;
  ASSERT_TRUE(PV44GetValue(6, Spec(42, 2, 1), &v));
  EXPECT_FLOAT_EQ(6, v);
  EXPECT_EQ(126, f.Cmd(12, {6, 1, 0x7F, 3, 0x10, 3, 1}));  // channels 511, 400: nothing written
}

}  // namespace
}  // namespace prax
