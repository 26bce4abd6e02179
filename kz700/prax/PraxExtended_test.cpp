/*
 * Checks the frame's extended values end to end: what a write stores, what a later read answers,
 * and which addresses are refused. Fixtures set up a mixer configuration, and the tests then write
 * and read directly, through the table-numbered hub calls (table 4 reaches the
 * acoustic-enhancement store, table 6 the extended values) or through host messages. Much of the
 * state sits in globals shared by the whole process, so tests that change settings, the clock or
 * time code put the old values back before they end. The signal-path tests build routes out of
 * ordinary channel parameters and compare the text and its change counter. One test talks over a
 * socket to a separately started frame process.
 */
#include "kz700/prax/PraxExtended.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/system/AllocatorTestSupport.h"

#include "kz700/prax/PraxEq.h"
#include "kz700/prax/PraxMixerTestSupport.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/VT4TestSupport.h"

namespace prax {
namespace {

using testing::Config;
using testing::MixerFrame;
using kz700test::Bytes;

PV44ControlPointSpec Spec(int32 category, int32 i0 = 0, int32 i1 = 0) {
  return PV44ControlPointSpec{category, i0, i1, 0};
}

// A configured mixer: 8 inputs, 4 buses with 3 assigns each, 4 outputs, 2 players, 2 metas.
struct ExtendedMixer : MixerFrame {
  // A constructor cannot use gtest's ASSERT macros, because they return from the function; a
  // failed configuration is therefore recorded here and the test body still runs.
  ExtendedMixer() { EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data())); }
};

// Reads one extended value. A refused read gives 12345, and so does a successful read that never
// writes its value, so either one fails a comparison with the expected number. Pass ok where a
// refusal must be told apart from a value.
uint32 Ex(const PV44ControlPointSpec& spec, bool* ok = nullptr, char* text = nullptr) {
  uint32 v = 12345;
  const bool r = PV44GetParamValueEx(spec, &v, text);
  if (ok != nullptr) *ok = r;
  return r ? v : 12345;
}

// The indexes a caller gives are part of the key: 13/1/0 and 13/1/1 hold 500 and 77 side by side.
TEST(PraxExtended, AcousticEnhancementDefaultsAreStoredUntilTheNextConfiguration) {
  ExtendedMixer f;
  struct Case {
    int32 category, index1;
    uint32 value;
  } cases[] = {
      {2, 0, 4},     {9, 3, 4},      {3, 0, 2000}, {4, 0, 10000}, {5, 0, 900},   {5, 1, 930},
      {6, 0, 3500},  {6, 2, 1000},   {7, 0, 1000}, {7, 1, 125},   {8, 0, 8000},  {8, 1, 0},
      {11, 0, 5000}, {12, 0, 760},   {19, 0, 760}, {21, 0, 760},  {13, 0, 144},  {13, 15, 3408},
      {13, 16, 0},   {0, 0, 0},      {1, 0, 0},    {10, 0, 0},    {26, 0, 0},    {99, 0, 0},
  };
  for (const Case& c : cases) {
    // No row expects 7, so a read that returns true without storing a value is caught.
    uint32 v = 7;
    EXPECT_TRUE(KZGetAMBRValue(Spec(c.category, 2, c.index1), &v)) << c.category;
    EXPECT_EQ(c.value, v) << c.category << "/" << c.index1;
  }
  // A write replaces; the hub and the host path both reach the store.
  PV44SetValue(4, Spec(13, 1, 0), 500);
  // The hub hands values over as float, while the store and the host path use whole numbers.
  float fv = 0;
  EXPECT_TRUE(PV44GetValue(4, Spec(13, 1, 0), &fv));
  EXPECT_EQ(500, fv);
  VT4SetValue(4, Spec(13, 1, 1), 77, nullptr, 0, -1, -1);
  uint32 v = 0;
  EXPECT_TRUE(VT4GetValue(4, Spec(13, 1, 1), &v, nullptr));
  EXPECT_EQ(77u, v);
  // Keys keep only the low bits of each field: index1 2048 is index1 0.
  EXPECT_TRUE(KZGetAMBRValue(Spec(13, 1, 2048), &v));
  EXPECT_EQ(500u, v);
  // A new configuration drops the store.
  EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data()));
  EXPECT_TRUE(KZGetAMBRValue(Spec(13, 1, 0), &v));
  // The 500 written above is gone and the default from the table is back.
  EXPECT_EQ(144u, v);
}

TEST(PraxExtended, DuringACaptureAUnitReadsOnlyTheCategoriesOfItsMode) {
  ExtendedMixer f;
  // The modes must be stored before the capture begins, since they decide which categories each
  // unit may read during it.
  KZSetAMBRValue(Spec(1, 3), 1);  // unit 3 in mode 1
  KZSetAMBRValue(Spec(1, 4), 2);  // unit 4 in mode 2
  struct Case {
    int32 category, unit;
    bool readable;
  } cases[] = {
      {9, 3, false}, {13, 3, false}, {21, 3, false}, {2, 3, true},  {25, 3, true},
      {9, 4, true},  {2, 4, false},  {15, 4, false}, {20, 4, false}, {0, 4, true},
      {14, 3, true}, {14, 4, true},  {1, 3, true},
  };
  // The nesting count is global, so the decrement below must be reached. The loop uses EXPECT,
  // which carries on after a failure, and not ASSERT, which would leave the test with the capture
  // still on.
  vt4_capture_nesting++;
  for (const Case& c : cases) {
    uint32 v = 0;
    EXPECT_EQ(c.readable, KZGetAMBRValue(Spec(c.category, c.unit), &v))
        << c.category << " of unit " << c.unit;
  }
  vt4_capture_nesting--;
  uint32 v = 0;
  // The same read was refused during the capture; outside one the mode no longer matters and the
  // default of 4 comes back.
  EXPECT_TRUE(KZGetAMBRValue(Spec(9, 3), &v));
  EXPECT_EQ(4u, v);
}

// In category 4 with index0 0, index1 names the kind of flag by its own category number: muting
// input 2 through category 8 turns summary 8 to 1, while 9 and 27 stay 0.
TEST(PraxExtended, SummariesTellWhetherAnythingOfAKindIsSet) {
  ExtendedMixer f;
  bool ok = false;
  EXPECT_EQ(0u, Ex(Spec(4, 0, 8), &ok));
  EXPECT_TRUE(ok);
  PV44SetValue(0, Spec(8, 2), 1);  // mute input 2
  EXPECT_EQ(1u, Ex(Spec(4, 0, 8)));
  EXPECT_EQ(0u, Ex(Spec(4, 0, 9)));   // nothing soloed
  EXPECT_EQ(0u, Ex(Spec(4, 0, 27)));  // no bus muted
  PV44SetValue(0, Spec(8, 2), 0);
  EXPECT_EQ(0u, Ex(Spec(4, 0, 8)));
  EXPECT_EQ(0u, Ex(Spec(4, 0, 125)));
  EXPECT_EQ(0u, Ex(Spec(4, 6, 0)));
  for (const PV44ControlPointSpec& bad : {Spec(4, 0, 11), Spec(4, 1, 8), Spec(4, 6, 1)}) {
    Ex(bad, &ok);
    EXPECT_FALSE(ok) << bad.index0 << "/" << bad.index1;
  }
}

TEST(PraxExtended, SettingsReadWhatWasWritten) {
  ExtendedMixer f;
  // These settings are globals that outlive the fixture, so they are saved here and written back
  // at the end.
  const int32 fromTop = _trackFromTopCount, hold = cpPFLHold, metaHold = cpVGroupPFLHold;
  // Category 10 is inverted: writing 0 enables fades and writing 1 disables them.
  PV44SetParamValueEx(Spec(10), 0);
  EXPECT_TRUE(_fadesEnabled);
  EXPECT_EQ(0u, Ex(Spec(10)));
  PV44SetParamValueEx(Spec(10), 1);
  EXPECT_FALSE(_fadesEnabled);
  EXPECT_EQ(1u, Ex(Spec(10)));
  struct Case {
    int32 category;
    int32 value;
    uint32 reads;
  } cases[] = {{1, 0, 0}, {1, 5, 1}, {37, 0, 0}, {37, 1, 1}, {33, 4, 4}, {6, 1, 1}, {6, 0, 0}};
  // Categories 1, 6 and 37 read back as flags, so 5 written to category 1 reads 1, while category
  // 33 keeps its number and reads 4.
  for (const Case& c : cases) {
    PV44SetValue(6, Spec(c.category), (float)c.value);
    float v = -1;
    EXPECT_TRUE(PV44GetValue(6, Spec(c.category), &v)) << c.category;
    EXPECT_EQ((float)c.reads, v) << c.category;
  }
  bool ok = false;
  // Here index0 has to be the frame's own device ID; the next ID up is refused.
  EXPECT_EQ(10000u, Ex(Spec(34, MISC_GetDeviceID()), &ok));
  Ex(Spec(34, MISC_GetDeviceID() + 1), &ok);
  EXPECT_FALSE(ok);
  for (int32 c : {14, 50, 51, 52, 200}) {
    Ex(Spec(c), &ok);
    EXPECT_FALSE(ok) << c;
  }
  _trackFromTopCount = fromTop;
  cpPFLHold = hold;
  cpVGroupPFLHold = metaHold;
}

TEST(PraxExtended, FrameTextIsClearedOnItsFirstRead) {
  ExtendedMixer f;
  // The buffer starts full of x, so the empty string found below must have been written by the
  // read.
  char text[8] = "xxxxxxx";
  bool ok = false;
  const uint32 first = Ex(Spec(11, MISC_GetDeviceID()), &ok, text);
  EXPECT_TRUE(ok);
  EXPECT_STREQ("", text);
  // A repeated read does not move the counter, because the text has not changed since.
  EXPECT_EQ(first, Ex(Spec(11, MISC_GetDeviceID()), &ok, text));
  Ex(Spec(11, MISC_GetDeviceID()), &ok);  // no text pointer
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, TimeCodeEnablesAlertOnlyOnARealChange) {
  ExtendedMixer f;
  const int32 master = PRAX_MTC_Master_Enable, syncMaps = PRAX_MTC_SyncMap_Enable;
  // Switching off first makes the write of 5 a real change whatever state the global was in. The
  // notice count is taken after this write, because the write may itself send a notice.
  PV44SetParamValueEx(Spec(26), 0);
  const int sent = PRAX_TapeloomNotices().timeCodeEnables;
  f.sent.clear();
  PV44SetParamValueEx(Spec(26), 5);
  // Any nonzero value counts as on, so 5 reads back as 1.
  EXPECT_EQ(1u, Ex(Spec(26)));
  EXPECT_TRUE(f.Alerted("All parsing of incoming time code is now ENABLED"));
  EXPECT_EQ(sent + 1, PRAX_TapeloomNotices().timeCodeEnables);
  EXPECT_TRUE(PRAX_TapeloomNotices().timeCodeEnabled);
  f.sent.clear();
  // The enable is already on, so this write sends no alert and no further notice.
  PV44SetParamValueEx(Spec(26), 1);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(sent + 1, PRAX_TapeloomNotices().timeCodeEnables);
  PV44SetParamValueEx(Spec(26), 0);
  EXPECT_TRUE(f.Alerted("All parsing of incoming time code is now DISABLED"));
  EXPECT_FALSE(PRAX_TapeloomNotices().timeCodeEnabled);

  // The sync-map enable follows the same pattern: off first, then a change that alerts, then a
  // repeat that stays silent.
  PV44SetParamValueEx(Spec(28), 0);
  f.sent.clear();
  PV44SetParamValueEx(Spec(28), 1);
  EXPECT_TRUE(f.Alerted("Playing SyncMaps in response to incoming time code is now ENABLED"));
  f.sent.clear();
  PV44SetParamValueEx(Spec(28), 1);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(1u, Ex(Spec(28)));
  PRAX_MTC_Master_Enable = master;
  PRAX_MTC_SyncMap_Enable = syncMaps;
}

TEST(PraxExtended, DottedAddresses) {
  struct Case {
    const char* text;
    uint32 address;
  } cases[] = {
      {"10.1.2.255", 0x0A0102FF}, {"10.1.3.255:1.2.3.4", 0x0A0103FF}, {"1.2", 0x01020000},
      {"300.1.1.1", 0x2C010101},  {"1.2.3.4.5", 0x01020304},          {"", 0},
      {"a.b", 0},
  };
  // 300 masked to 8 bits is 44, or 0x2C. "1.2" fills the two upper bytes and leaves the lower ones
  // 0, a fifth number is ignored, and a text without digits gives 0.
  for (const Case& c : cases) EXPECT_EQ(c.address, ParseDottedAddress(c.text)) << c.text;
}

TEST(PraxExtended, BroadcastAddressesPassOnAndCountTheirChanges) {
  ExtendedMixer f;
  char text[64] = {};
  bool ok = false;
  // The counter's starting point is not assumed; the checks below count upward from this reading.
  const uint32 before = Ex(Spec(29), &ok, text);
  EXPECT_TRUE(ok);
  PV44SetParamValueEx(Spec(29), 0, "10.1.2.255");
  EXPECT_EQ(0x0A0102FFu, PRAX_TapeloomNotices().firstAddress);
  // A text without a colon has no second address, which then goes out as 0.
  EXPECT_EQ(0u, PRAX_TapeloomNotices().secondAddress);
  PV44SetParamValueEx(Spec(29), 0, "10.1.2.255:10.1.3.255");
  EXPECT_EQ(0x0A0102FFu, PRAX_TapeloomNotices().firstAddress);
  EXPECT_EQ(0x0A0103FFu, PRAX_TapeloomNotices().secondAddress);
  // Two writes with differing texts have moved the counter by two.
  EXPECT_EQ(before + 2, Ex(Spec(29), &ok, text));
  EXPECT_STREQ("10.1.2.255:10.1.3.255", text);
  // Without a text nothing changes; a long text keeps 63 characters.
  PV44SetParamValueEx(Spec(29), 0);
  EXPECT_EQ(before + 2, Ex(Spec(29), &ok, text));
  const std::string longText(100, '7');
  // 63 characters and the terminator exactly fill the 64-byte buffer above.
  PV44SetParamValueEx(Spec(29), 0, longText.c_str());
  Ex(Spec(29), &ok, text);
  EXPECT_EQ(longText.substr(0, 63), text);
  Ex(Spec(29), &ok);
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, SecondsLeftOfAPlayersRecallRoundUp) {
  ExtendedMixer f;
  PV44CueListPlayer* p = GetCueListPlayerByIndex(1);
  ASSERT_NE(nullptr, p);
  struct Case {
    int32 ticksLeft;
    uint32 seconds;
  } cases[] = {{1, 1}, {93, 1}, {94, 2}, {0, 0}, {-5, 0}};
  const uint32 savedTime = PRAX_Time;
  PRAX_Time = 1000;  // 0 would mean no recall
  for (const Case& c : cases) {
    // The unsigned sum wraps, so -5 gives 1000 - 5 = 995, a time already past, which must read as
    // 0 seconds and not as a huge remainder. 93 ticks still count as 1 second and one tick more
    // makes 2.
    p->busyUntil = PRAX_Time + (uint32)c.ticksLeft;
    EXPECT_EQ(c.seconds, Ex(Spec(16, 1))) << c.ticksLeft;
  }
  PRAX_Time = savedTime;
  // With the clock restored, a busyUntil of 0 stands for no recall and reads 0.
  p->busyUntil = 0;
  EXPECT_EQ(0u, Ex(Spec(16, 1)));
  bool ok = true;
  Ex(Spec(16, 9), &ok);
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, TimeCodeWordPacksTheFields) {
  ExtendedMixer f;
  const MTC saved = PRAX_MTC;
  // An hours field of 255 makes the word read 0 instead of being packed.
  PRAX_MTC.hours = 255;
  EXPECT_EQ(0u, Ex(Spec(5)));
  PRAX_MTC = MTC{1, 2, 3, 4, 0, 25, 1, 1};
  // The fields sit side by side without overlapping: 25 << 3 fills bits 3 to 7, right below the 4
  // that starts at bit 8. The sum is 0x021064CB.
  EXPECT_EQ((1u << 25) | (2u << 19) | (3u << 13) | (4u << 8) | (25u << 3) | 2u | 1u, Ex(Spec(5)));
  PRAX_MTC = saved;
}

// ---- Signal-path text ----------------------------------------------------------------------

// Path: the signal-path text of the node (index0 45 aux output, 14 input, 30 bus, 38 output)
// and its counter; "<fails>" when the read fails.
std::string Path(int32 node, int32 channel, uint32* counter = nullptr) {
  char text[PRAX_EXTENDED_TEXT_BYTES];
  // With no terminator in the buffer beforehand, an empty result can only come from the read
  // itself.
  memset(text, 'x', sizeof text);
  uint32 v = 0;
  if (!PV44GetParamValueEx(Spec(35, node, channel), &v, text)) return "<fails>";
  if (counter != nullptr) *counter = v;
  return text;
}

// Puts a slot of an input on a bus (category 52) and turns the slot on (category 51). Both are
// needed, since a slot that is off passes nothing. All arguments count from 0, whereas the path
// texts count from 1.
void Assign(int32 input, int32 slot, int32 bus) {
  PV44SetValue(0, Spec(52, slot, input), (float)bus);
  PV44SetValue(0, Spec(51, slot, input), 1);
}

// A routed mixer: input 1 (channel 0) on buses 1 and 2, both into output 3; input 3 on bus 4
// (from its slot 1) and aux 2; input 4 on buses 1, 3 and 4 with input 5 also on aux 2; bus 4
// into outputs 1 and 2.
struct RoutedMixer : MixerFrame {
  RoutedMixer() {
    EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data()));
    Assign(0, 0, 0);
    Assign(0, 1, 1);
    Assign(2, 1, 3);
    Assign(3, 0, 0);
    Assign(3, 1, 2);
    Assign(3, 2, 3);
    // Category 55 is the level from a bus (index0) into an output (index1). Bus 3 gets no level
    // anywhere, so it shows up in texts without adding an output.
    PV44SetValue(0, Spec(55, 0, 2), 760);
    PV44SetValue(0, Spec(55, 1, 2), 760);
    PV44SetValue(0, Spec(55, 3, 0), 1);  // the lowest level that passes
    PV44SetValue(0, Spec(55, 3, 1), 1000);
    // Category 57 is the send level to an aux output (index0) from an input (index1).
    PV44SetValue(0, Spec(57, 1, 2), 760);
    PV44SetValue(0, Spec(57, 1, 4), 760);
  }
};

TEST(PraxExtended, SignalPathTextsListEveryNodeTheSignalPasses) {
  RoutedMixer f;
  // Input 4 shows how a text comes about: its slots lead to buses 1, 3 and 4, written "B1,3-4";
  // bus 1 feeds output 3, bus 4 feeds outputs 1 and 2 and bus 3 feeds none, which together gives
  // "O1-3".
  struct Case {
    int32 node, channel;
    const char* text;
  } cases[] = {
      {14, 0, "I1;B1-2;O3"},
      {14, 4, "A2;I5"},            // an aux send only
      {14, 5, "I6"},               // feeds nothing
      {14, 2, "A2;I3;B4;O1-2"},
      {14, 3, "I4;B1,3-4;O1-3"},   // runs and single channels
      {38, 2, "I1,4;B1-2;O3"},     // an output: the buses into it and their inputs
      {38, 3, "O4"},
      {30, 3, "I3-4;B4;O1-2"},     // a bus both ways
      {30, 1, "I1;B2;O3"},
      {45, 1, "A2;I3,5"},          // an aux output: the inputs sending to it
      {14, 300, "I301"},           // the queried node is always part of its text
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, Path(c.node, c.channel)) << c.node << "/" << c.channel;

  // The pan: hard left feeds only even slots, hard right only odd ones.
  PV44SetValue(0, Spec(11, 0), 0);
  // Input 1 holds bus 1 in slot 0 and bus 2 in slot 1. Both buses feed output 3, so panning drops
  // a bus from the text but never the output.
  EXPECT_EQ("I1;B1;O3", Path(14, 0));
  PV44SetValue(0, Spec(11, 0), 1260);
  EXPECT_EQ("I1;B2;O3", Path(14, 0));
  PV44SetValue(0, Spec(11, 2), 0);  // input 3 on bus 4 through its odd slot
  // Input 4 stays because it reaches bus 4 through slot 2, an even slot, and its own pan was not
  // touched.
  EXPECT_EQ("I4;B4;O1-2", Path(30, 3));
  // A slot turned off, a matrix point and a send at the bottom pass nothing.
  PV44SetValue(0, Spec(51, 2, 3), 0);
  PV44SetValue(0, Spec(55, 3, 1), 0);
  PV44SetValue(0, Spec(57, 1, 4), 0);
  // Losing slot 2 takes bus 4 away from input 4 and outputs 1 and 2 with it; bus 1 still leads to
  // output 3.
  EXPECT_EQ("I4;B1,3;O3", Path(14, 3));
  EXPECT_EQ("I5", Path(14, 4));
  // Neither input reaches bus 4 any more, and output 2 is at level 0. Output 1 remains, as level 1
  // still passes.
  EXPECT_EQ("B4;O1", Path(30, 3));

  for (const PV44ControlPointSpec& bad : {Spec(35, 15, 0), Spec(35, 0, 0)}) {
    uint32 v = 0;
    char text[PRAX_EXTENDED_TEXT_BYTES];
    EXPECT_FALSE(PV44GetParamValueEx(bad, &v, text)) << bad.index0;
  }
  uint32 v = 0;
  EXPECT_FALSE(PV44GetParamValueEx(Spec(35, 14, 0), &v, nullptr));

  // Without a configuration the text is empty.
  PRAX_MixerFree();
  PRAX_MixerClear();
  // Path would give "<fails>" for a refused read, so this read succeeds with nothing to list.
  EXPECT_EQ("", Path(14, 0));
}

TEST(PraxExtended, SignalPathCounterMovesOnlyWhenTheTextChanges) {
  RoutedMixer f;
  uint32 first = 0, again = 0, changed = 0, shorter = 0, longer = 0;
  EXPECT_EQ("I1;B1-2;O3", Path(14, 0, &first));
  EXPECT_EQ("I1;B1-2;O3", Path(14, 0, &again));
  EXPECT_EQ(first, again);
  PV44SetValue(0, Spec(51, 1, 0), 0);
  EXPECT_EQ("I1;B1;O3", Path(14, 0, &shorter));  // kept in place
  EXPECT_EQ(first + 1, shorter);
  // These loops and the two sends below make twelve writes before the next read. The counter moves
  // by one all the same, because it follows the text found at a read and not the writes.
  for (int32 o = 0; o < 4; o++) PV44SetValue(0, Spec(55, 0, o), 500);
  for (int32 b = 0; b < 3; b++) Assign(0, b, b);
  PV44SetValue(0, Spec(57, 0, 0), 500);
  PV44SetValue(0, Spec(57, 3, 0), 500);
  EXPECT_EQ("A1,4;I1;B1-3;O1-4", Path(14, 0, &longer));  // a larger record
  EXPECT_EQ(shorter + 1, longer);
  EXPECT_EQ("A1,4;I1;B1-3;O1-4", Path(14, 0, &changed));
  EXPECT_EQ(longer, changed);
}

TEST(PraxExtended, SignalPathReadFailsWhenItsRecordCannotBeMade) {
  RoutedMixer f;
  // Makes the record for input 7 while memory can still be had, so that the refusal below meets an
  // existing record that must grow. Input 8 has no record yet, which covers the other case.
  Path(14, 6);
  PV44SetValue(0, Spec(57, 2, 6), 760);  // a longer text: the record must grow
  korvel::Ref<korvel::testing::RecordingAllocator> policy(new korvel::testing::RecordingAllocator);
  policy->refuse = true;
  std::string grown, fresh;
  {
    // The refusing allocator is in force only inside this scope; the results are checked after it
    // ends.
    korvel::testing::ScopedGlobalAllocator installed(policy);
    grown = Path(14, 6);
    fresh = Path(14, 7);
  }
  EXPECT_EQ("<fails>", grown);
  EXPECT_EQ("<fails>", fresh);
  // The failed node's record went: the next read starts it again at counter 0.
  uint32 counter = 99;
  EXPECT_EQ("A3;I7", Path(14, 6, &counter));
  EXPECT_EQ(0u, counter);
  EXPECT_EQ("I8", Path(14, 7, &counter));
}

// The longest texts (every other channel of 400 inputs and 400 buses) are cut to the room a
// text pointer has.
TEST(PraxExtended, LongSignalPathTextsAreCutToTheTextRoom) {
  MixerFrame f;
  EXPECT_EQ(0, PRAX_MixerConfig(Config(400, 400, 1, 1, 1).data()));
  std::string inputs = "I", buses = ";B";
  // Taking every other channel stops numbers from merging into runs. Each list has 200 numbers
  // with 545 digits and 199 commas, so the whole text runs to 1494 characters and the cut at 1024
  // falls inside the bus list.
  for (int32 i = 0; i < 400; i += 2) {
    Assign(i, 0, i);
    PV44SetValue(0, Spec(55, i, 0), 760);
    inputs += std::to_string(i + 1) + (i < 398 ? "," : "");
    buses += std::to_string(i + 1) + (i < 398 ? "," : "");
  }
  const std::string whole = inputs + buses + ";O1";
  ASSERT_GT(whole.size(), PRAX_EXTENDED_TEXT_BYTES - 1);
  EXPECT_EQ(whole.substr(0, PRAX_EXTENDED_TEXT_BYTES - 1), Path(38, 0));
  // A short path in the same large configuration comes back uncut.
  EXPECT_EQ("I399;B399;O1", Path(14, 398));
}

// Through the host: a subscribed signal path is worked out again only every tenth poll.
TEST(PraxExtended, SubscribedSignalPathIsCachedForTenPolls) {
  vt4test::HostFrame f;
  Assign(0, 0, 0);
  PV44SetValue(0, Spec(55, 0, 2), 760);
  const Bytes subscribe = vt4test::Cat({{0}, vt4test::Addr(35, 14, 0, 6), vt4test::kCommit});
  ASSERT_EQ(0, f.Host(0, subscribe));
  // Looks for the text in the answers of type 0x30 sent since the given position, so that older
  // reports can be left out.
  auto reported = [&f](size_t from, const std::string& text) {
    for (const Bytes& r : f.Answers(0x30, from))
      if (std::string(r.begin(), r.end()).find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(reported(0, "I1;B1;O3"));
  const uint32 key = VT4SubscriptionKey(6, Spec(35, 14, 0));
  Assign(0, 1, 1);
  PV44SetValue(0, Spec(55, 1, 2), 760);
  const size_t from = f.sent.size();
  int polls = 0;
  // The limit of 20 ends the loop if the new text never arrives; the count check below then fails
  // instead of the test hanging.
  while (polls < 20 && !reported(from, "I1;B1-2;O3")) {
    // Moving the last report time back makes the subscription due on every pass without real
    // waiting. The unsigned subtraction may wrap, which does no harm to a time difference.
    vt4sub_subsystem->subscriptions.GetValue(key)->lastReportTime = TIMER_GET_COUNT(0) - 10000000u;
    MDSERIAL_ResetThrottle();
    PollSubscriptions(vt4sub_subsystem);
    polls++;
  }
  // Nine polls keep to the text cached before the routing changed; the tenth works it out again
  // and reports bus 2.
  EXPECT_EQ(10, polls);
  // Outside a poll the text is worked out at once.
  Assign(0, 2, 2);
  EXPECT_EQ("I1;B1-3;O3", Path(14, 0));
}

// A sysex client on the frame's accept port routes input 1 and reads its signal path through the
// host protocol.
TEST(PraxExtended, ClientReadsASignalPathFromTheFrameProcess) {
  using vt4test::Addr;
  using vt4test::Cat;
  using vt4test::Int;
  using vt4test::kCommit;
  using vt4test::W;
  const int port = kz700test::FreePort();
  kz700test::FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "catchsignals", "accept=" + std::to_string(port)}));
  ASSERT_TRUE(p.WaitForOutput("kzpraxemu running as DSP", 5000));
  kz700test::PeerSocket peer;
  ASSERT_TRUE(peer.Connect(port, 5000));
  ASSERT_TRUE(peer.Send(kz700test::Frame(16, 0x38, 0, testing::ConfigureData(8, 4, 3, 4, 1))));
  // No slot is given a bus here. The expected "B1-2" rests on the new configuration having slots 0
  // and 1 of input 1 on buses 1 and 2 already.
  const Bytes sets = Cat({{0}, Addr(51, 0, 0), Int(1), kCommit, Addr(51, 1, 0), Int(1), kCommit,
                          Addr(55, 0, 2), Int(760), kCommit, Addr(55, 1, 2), Int(760), kCommit});
  ASSERT_TRUE(peer.Send(kz700test::Frame(49, 0x38, 3, sets)));
  // One request asks for two paths. The answer must repeat the word 9 and then give each address
  // with its text, in the order asked.
  const Bytes get = Cat({{0}, W(9), Addr(35, 14, 0, 6), kCommit, Addr(35, 14, 4, 6), kCommit});
  ASSERT_TRUE(peer.Send(kz700test::Frame(49, 0x38, 4, get)));
  Bytes r;
  // Waits for the frame that starts with these bytes, since the process may send others before the
  // answer.
  ASSERT_TRUE(peer.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x31, 0x3E, 0x38, 0x31}, &r, 5000));
  const Bytes results = Cat({W(9), Addr(35, 14, 0, 6), vt4test::Text("I1;B1-2;O3"),
                             Addr(35, 14, 4, 6), vt4test::Text("I5")});
  EXPECT_EQ(kz700test::Hex(kz700test::Frame(0x31, 0x3E, 0x38, Cat({{0x31}, results}))),
            kz700test::Hex(r));
}

// ---- Remaining extended values ------------------------------------------------------------

TEST(PraxExtended, MetaListensIsolatesAndSystemMute) {
  ExtendedMixer f;
  bool ok = false;
  PV44SetParamValueEx(Spec(0, 0), 1);
  EXPECT_EQ(1u, Ex(Spec(0, 0)));
  EXPECT_EQ(1u, Ex(Spec(4, 6, 0)));
  PV44SetParamValueEx(Spec(0, 1), 1);  // without hold a new listen is exclusive
  EXPECT_EQ(0u, Ex(Spec(0, 0)));
  EXPECT_EQ(1u, Ex(Spec(0, 1)));
  // Category 37 is the hold for meta listens. With it on, listens add up, so the summary write
  // below can leave both metas listening.
  PV44SetParamValueEx(Spec(37), 1);
  PV44SetParamValueEx(Spec(4, 6, 0), 1);  // every meta group, in order
  EXPECT_EQ(2, cpvMetaPFLCount);
  EXPECT_EQ(1u, Ex(Spec(0, 0)));
  PV44SetParamValueEx(Spec(4, 6, 0), 0);
  EXPECT_EQ(0, cpvMetaPFLCount);
  EXPECT_EQ(0u, Ex(Spec(4, 6, 0)));
  PV44SetParamValueEx(Spec(37), 0);
  // Two metas are configured, so 2 is the first index past the end.
  for (int32 meta : {2, -1}) {
    Ex(Spec(0, meta), &ok);
    EXPECT_FALSE(ok) << meta;
  }

  PV44SetParamValueEx(Spec(3), 1);
  EXPECT_EQ(1u, Ex(Spec(3)));
  float mute = 0;
  EXPECT_TRUE(PRAX_GetMute(cpvSystemMute, 0, &mute));
  EXPECT_EQ(1, mute);
  PV44SetParamValueEx(Spec(3), 0);
  EXPECT_EQ(0u, Ex(Spec(3)));
  PV44SetParamValueEx(Spec(2, 0, 1), 3);
  EXPECT_EQ(3u, Ex(Spec(2, 0, 1)));
  EXPECT_EQ(0u, Ex(Spec(2, 0, 0)));
  // The isolate value 3 is read back whole, yet it adds just one to the isolate count of its kind.
  EXPECT_EQ(1, cpvSystemMute->manIsoCount[1]);
  Ex(Spec(2, 0, 2), &ok);
  EXPECT_FALSE(ok);
}

TEST(PraxExtended, SummaryWritesSetOrClearEveryFlagOfAKind) {
  MixerFrame f({{0, 2}, {1, 3}}, true);
  EXPECT_EQ(0, PRAX_MixerConfig(Config(8, 4, 3, 4, 2, 2, 4).data()));
  struct Case {
    int32 category;
    std::vector<PV44ControlPointSpec> points;  // read 1 after the write of 1, 0 after 0
  } cases[] = {
      {8, {Spec(8, 0), Spec(8, 7)}},       {9, {Spec(9, 3)}},   {10, {Spec(10, 5)}},
      {27, {Spec(27, 0), Spec(27, 3)}},    {36, {Spec(36, 2)}}, {44, {Spec(44, 3)}},
      {86, {Spec(86, 1)}},                 {97, {Spec(97, 6)}}, {101, {Spec(101, 2)}},
      {106, {Spec(106, 0), Spec(106, 7)}}, {108, {Spec(108, 3)}},
      {124, {Spec(124, 0), Spec(124, 7)}},
  };
  for (const Case& c : cases) {
    // The write of 1 comes first so that the write of 0 has flags to clear. The points checked
    // often include the first and last channel, which shows that the summary write reaches the
    // whole range.
    for (int32 value : {1, 0}) {
      PV44SetParamValueEx(Spec(4, 0, c.category), value);
      EXPECT_EQ((uint32)value, Ex(Spec(4, 0, c.category))) << c.category << " = " << value;
      for (const PV44ControlPointSpec& p : c.points) {
        float v = -1;
        EXPECT_TRUE(PV44GetValue(0, p, &v)) << c.category;
        EXPECT_EQ((float)value, v) << c.category << " " << p.index0 << " = " << value;
      }
    }
  }
  PV44SetParamValueEx(Spec(4, 0, 124), 1);
  EXPECT_EQ(8, cpvInputPFLCount);
  PV44SetParamValueEx(Spec(4, 0, 124), 0);

  // The listen selections clear only with 0.
  PV44SetValue(0, Spec(125, 2, 1), 1);
  PV44SetValue(0, Spec(126, 0, 0), 1);
  PV44SetParamValueEx(Spec(4, 0, 125), 1);
  PV44SetParamValueEx(Spec(4, 0, 126), 1);
  // The selections made one by one are still there after the summary writes of 1.
  EXPECT_EQ(1u, Ex(Spec(4, 0, 125)));
  EXPECT_EQ(1u, Ex(Spec(4, 0, 126)));
  PV44SetParamValueEx(Spec(4, 0, 125), 0);
  PV44SetParamValueEx(Spec(4, 0, 126), 0);
  EXPECT_EQ(0u, Ex(Spec(4, 0, 125)));
  EXPECT_EQ(0u, Ex(Spec(4, 0, 126)));

  // index0 2: every clip indicator of inputs, outputs or aux outputs, with 0 only.
  f.dsp->clipped[0 * 512 + 5] = 1;
  f.dsp->clipped[1 * 512 + 3] = 1;
  f.dsp->clipped[2 * 512 + 511] = 1;
  PV44SetParamValueEx(Spec(4, 2, 14), 1);
  EXPECT_EQ(1, f.dsp->clipped[0 * 512 + 5]);
  PV44SetParamValueEx(Spec(4, 2, 14), 0);
  PV44SetParamValueEx(Spec(4, 2, 38), 0);
  EXPECT_EQ(0, f.dsp->clipped[0 * 512 + 5]);
  EXPECT_EQ(0, f.dsp->clipped[1 * 512 + 3]);
  // Clearing outputs leaves the aux block alone until its own node, 45, is written.
  EXPECT_EQ(1, f.dsp->clipped[2 * 512 + 511]);
  PV44SetParamValueEx(Spec(4, 2, 45), 0);
  EXPECT_EQ(0, f.dsp->clipped[2 * 512 + 511]);
}

// A stub DSP that keeps the input patches it is told.
class PatchingDSP : public testing::RecordingDSP {
 public:
  using RecordingDSP::RecordingDSP;
  // Records the call instead of passing it on, so the test can compare the exact patches and their
  // order.
  void PatchInputChannel(int input, int channel) override { patches.push_back({input, channel}); }
  std::vector<std::pair<int, int>> patches;
};

TEST(PraxExtended, ChannelSettingsReadWhatWasWritten) {
  ExtendedMixer f;
  // The fixture's DSP is deleted before the recording one takes its place in the global manager
  // pointer, where the patch writes find it.
  DSPPlugInManager_Delete();
  PatchingDSP* dsp = new PatchingDSP(DSPSUB_IOPoints());
  dspplugin_manager = dsp;
  struct Case {
    PV44ControlPointSpec spec;
    int32 value;
    uint32 reads;
  } cases[] = {
      {Spec(7, 1), 2050 * 2048, 2050 * 2048},  // analog attenuation of an input
      {Spec(8, 3), 2040 * 2048, 2040 * 2048},  // ... of an output
      {Spec(17, 2), 1, 1},                     // phantom power
      {Spec(17, 2), 0, 0},
      {Spec(12, 3), 0, 0},  // input enabled
      {Spec(12, 3), 7, 1},
      {Spec(23, 2), 5, 5},  // channel patches, value 0 unpatched
      {Spec(23, 399), 1, 1},
      {Spec(24, 4), 12, 12},
      {Spec(25, 0), 3, 3},
      {Spec(25, 0), 0, 0},
      {Spec(30, 1, 3), 250, 250},  // dynamics hold: unit, channel
      {Spec(31, 0, 399), 40, 40},
      {Spec(32, 1, 0), 7, 7},
  };
  for (const Case& c : cases) {
    PV44SetValue(6, c.spec, (float)c.value);
    bool ok = false;
    EXPECT_EQ(c.reads, Ex(c.spec, &ok)) << c.spec.category << "/" << c.spec.index0;
    EXPECT_TRUE(ok) << c.spec.category << "/" << c.spec.index0;
  }
  float hold = 0;
  EXPECT_TRUE(PRAX_GetDynamicsHold(0, 1, 3, &hold));
  EXPECT_EQ(250, hold);
  // A patch is stored as the written value less one, so 5 becomes 4 and 1 becomes 0.
  EXPECT_EQ(4, channel_patch[0][2]);
  // Only the two writes to category 23 reach the DSP as input patches; those to 24 and 25 do not.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 4}, {399, 0}}), dsp->patches);
  EXPECT_EQ(1, cpvInputChannelEnabled[3]);
  PV44SetParamValueEx(Spec(12, 3), 0);
  EXPECT_EQ(0, cpvInputChannelEnabled[3]);

  praxeq_status[1][5] = PRAXEQ_STATUS_EQ | PRAXEQ_STATUS_DELAY;
  // Category 21 reads row 1 of the status table, and the two bits set above come back together as
  // 10.
  EXPECT_EQ(10u, Ex(Spec(21, 5)));
  praxeq_status[1][5] = 0;

  // Out of range: the reads fail and the writes change nothing.
  PV44SetParamValueEx(Spec(23, 400), 9);
  PV44SetParamValueEx(Spec(12, 8), 0);
  EXPECT_EQ(2u, dsp->patches.size());
  for (const PV44ControlPointSpec& bad :
       {Spec(7, 9), Spec(17, 9), Spec(12, 8), Spec(12, -1), Spec(20, 400), Spec(22, -1),
        Spec(23, 400), Spec(30, 2, 0), Spec(30, 0, 400), Spec(32, 400, 0)}) {
    bool ok = true;
    Ex(bad, &ok);
    EXPECT_FALSE(ok) << bad.category << "/" << bad.index0 << "/" << bad.index1;
  }
  // The patch tables are global, so the entries written above go back to -1, unpatched, for the
  // tests that follow.
  for (int c = 0; c < 3; c++) channel_patch[c][0] = channel_patch[c][2] = -1;
  channel_patch[0][399] = channel_patch[1][4] = -1;
}

TEST(PraxExtended, BandTextsAreKeyedBandFirst) {
  ExtendedMixer f;
  char text[PRAX_EXTENDED_TEXT_BYTES];
  bool ok = false;
  for (int32 c : {47, 48, 49}) {
    // Maps 47, 48 and 49 to the string categories 61, 65 and 69.
    const int32 category = 61 + 4 * (c - 47);
    PV44SetValue(6, Spec(c, 2, 5), 0, "Low shelf");
    const uint32 counter0 = Ex(Spec(c, 2, 5), &ok, text);
    EXPECT_TRUE(ok);
    EXPECT_STREQ("Low shelf", text);
    float counter = -1;
    char stored[64] = {};
    // The string store takes the indexes the other way round, 5 before 2, although the extended
    // value was written as 2, 5.
    EXPECT_TRUE(GetStringParam(category, 5, 2, &counter, stored));
    EXPECT_STREQ("Low shelf", stored) << c;
    PV44SetParamValueEx(Spec(c, 2, 5), 0, "Air");
    EXPECT_EQ(counter0 + 1, Ex(Spec(c, 2, 5), &ok, text));
    EXPECT_STREQ("Air", text);
    EXPECT_EQ(0u, Ex(Spec(c, 5, 2), &ok, text));  // the other order is another text
    EXPECT_STREQ("", text);
    PV44SetParamValueEx(Spec(c, 2, 5), 0);  // no text removes it
    // Removing the text also drops its counter, which reads 0 again and does not count the removal
    // as another change.
    EXPECT_EQ(0u, Ex(Spec(c, 2, 5), &ok, text));
    EXPECT_STREQ("", text);
  }
}

}  // namespace
}  // namespace prax
