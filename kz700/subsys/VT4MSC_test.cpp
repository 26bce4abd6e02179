// MIDI Show Control on a frame with a show of four players, and the frames the frame sends its
// disk-track processor.
#include "kz700/subsys/VT4MSC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kz700/prax/PraxExtended.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/subsys/VT4TestSupport.h"

namespace {

using namespace vt4test;
using prax::GetCueListPlayerByIndex;
using prax::testing::ShowFrame;

// Msc: F0 7F device 02 format command [five time bytes] cue [00 list] F7.
Bytes Msc(int device, int format, int command, const std::string& cue = "", const std::string& list = "",
          bool timed = false) {
  // Builds a std::string first so that the optional parts can be appended; bytes of 0x80 and above
  // are written as char escapes and come back unchanged in Bytes.
  std::string b = {'\xF0', '\x7F', (char)device, '\x02', (char)format, (char)command};
  // The five time bytes differ from any cue digits, so a handler that did not step over them would
  // read a wrong cue number.
  if (timed) b += "\x01\x02\x03\x04\x05";
  b += cue;
  // The separator is made with a count because a "\0" literal would convert to an empty string,
  // and cue and list would run together.
  if (!list.empty()) b += std::string(1, '\0') + list;
  b += '\xF7';
  return Bytes(b.begin(), b.end());
}

// MscFrame: cues 1, 2, 3 and 12, mixer subcue 9, cue list 4 of entries 40 to 47 (cues 1, 2, 3,
// 1, …) active on player 0; Show Control reception on for any device and format.
struct MscFrame : ShowFrame {
  MscFrame() : ShowFrame(4) {
    for (int cue : {1, 2, 3, 12}) EXPECT_EQ(0, Cue(2, Cat({W(cue), {0}})));
    EXPECT_EQ(0, Cue(104, Cat({W(9), W(1), W(0), W(0), W(0)})));
    EXPECT_EQ(0, Cue(1, W(4)));
    // Entry 40 + k sits at index k and holds cue 1 + k % 3. For k = 7 that is entry 47 with cue 2,
    // for k = 5 entry 45 with cue 3; the GO cases rest on these pairs.
    for (int k = 0; k < 8; k++) PutEntry(4, 40 + k, 1 + k % 3, k);
    EXPECT_EQ(0, Cue(36, Cat({W(4), {0}})));
    Enable(1, 127, 127);
    // Drops the frames sent during setup, so that a test can index sent from 0.
    sent.clear();
  }
  // Goes through the normal command path. With three data bytes the frame is six header bytes + 3
  // + checksum + F7 = 11 bytes, the shortest that command 62 accepts.
  void Enable(int on, int device, int format) {
    EXPECT_EQ(0, Dispatch(kz700test::Frame(49, kFrameId, 62, {(uint8_t)on, (uint8_t)device, (uint8_t)format})));
  }
  // Calls the handler directly, past the manager, because a test needs its return value.
  int Handle(const Bytes& bytes) {
    MIDISysEx s;
    kz700test::ToSysEx(bytes, &s);
    return HandleIncomingMSCPacket(&s);
  }
  static prax::PV44CueListPlayer* P(int i) { return GetCueListPlayerByIndex(i); }
  // Packs list and entry as the player stores its last recalled entry: list 4, entry 47 gives
  // 0x0004002F.
  static uint32_t Chord(int list, int entry) { return ((uint32_t)list << 16) | (uint32_t)entry; }
  uint32_t Extended(int category, int i0 = 0) {
    // The start value is neither 0 nor 1, so a read that writes nothing cannot pass for a mute
    // state.
    uint32_t v = 0xFFFFFFFF;
    VT4GetValue(6, PV44ControlPointSpec{category, i0, 0, 0}, &v, nullptr);
    return v;
  }
};

TEST(MSC, WhileDisabledEveryMessageAnswers0AndChangesNothing) {
  MscFrame f;
  f.Enable(0, 127, 127);
  EXPECT_TRUE(f.Alerted("MSC sysex reception disabled."));
  // The list includes an unsupported command and a bare F0 F7. Both would answer −1 with reception
  // on, so the 0 shows that the enable check comes before any parsing.
  for (const Bytes& m : {Msc(1, 1, 1, "12", "2"), Msc(1, 1, 2), Msc(1, 1, 0x0A), Msc(1, 1, 3), Bytes{0xF0, 0xF7}}) {
    EXPECT_EQ(0, f.Handle(m)) << Hex(m);
  }
  // 0x3fff is what the player holds while no cue has been recalled, so the GO for cue 12 on player
  // 2 left no trace.
  EXPECT_EQ(0x3fff, f.P(2)->currentCueID);
  EXPECT_EQ(0, f.P(0)->nextIndex);
}

TEST(MSC, SettingsAreAlertedOnAChangeAndFilterDeviceAndFormat) {
  MscFrame f;
  // The rows depend on their order, as each is compared with the settings the row before left. Row
  // two repeats row one and so expects silence; the last row leaves device 5 and any format for
  // the message cases below.
  const struct {
    int on, device, format;
    const char* alert;  // null: none
  } settings[] = {
      {1, 5, 127, "MSC sysex reception enabled:  deviceID=5 formatID=Any"},
      {1, 5, 127, nullptr},
      {1, 127, 1, "MSC sysex reception enabled:  deviceID=Any formatID=1"},
      {0, 127, 1, "MSC sysex reception disabled."},
      {1, 5, 127, "MSC sysex reception enabled:  deviceID=5 formatID=Any"},
  };
  for (const auto& s : settings) {
    f.sent.clear();
    f.Enable(s.on, s.device, s.format);
    if (s.alert != nullptr) {
      EXPECT_TRUE(f.Alerted(s.alert)) << s.alert;
    } else {
      EXPECT_TRUE(f.sent.empty());
    }
  }
  // Short settings frames change nothing.
  EXPECT_EQ(0, f.Dispatch(kz700test::Frame(49, kFrameId, 62, {0, 9})));
  // Device 5 is still the filter here. The −1 for device 6 also proves that the short frame was
  // ignored: had it switched reception off, the answer would be 0. Device 127 in a message passes
  // the filter whatever device is set.
  const struct {
    Bytes message;
    int result;
  } cases[] = {
      {Msc(5, 1, 1, "12", "2"), 0},     {Msc(6, 1, 1, "12", "2"), -1},       {Msc(127, 1, 1, "12", "2"), 0},
      {Msc(5, 99, 1, "12", "2"), 0},    {{0xF0, 0x7F, 5, 0x03, 1, 1, 0xF7}, -1},
      {{0xF0, 0x7E, 5, 0x02, 1, 1, 0xF7}, -1}, {{0xF0, 0x7F, 5, 0x02, 0xF7}, -1},
      {Msc(5, 1, 0x03), -1},            {Msc(5, 1, 0x07, "1"), -1},          {Msc(5, 1, 0x0B), -1},
      {Msc(5, 1, 0x1B, "1"), -1},       {Msc(5, 1, 0x06, "1"), -1},
  };
  for (const auto& c : cases) {
    f.sent.clear();
    EXPECT_EQ(c.result, f.Handle(c.message)) << Hex(c.message);
    if (c.result == -1) {
      // A filtered or unsupported message is dropped without an alert, unlike an unknown item type
      // in a GO or LOAD.
      EXPECT_FALSE(f.AlertedWith("MIDI_MSC")) << Hex(c.message);
    }
  }
  // Format filter set: another format is ignored, the all-types format is taken.
  f.Enable(1, 127, 1);
  EXPECT_EQ(-1, f.Handle(Msc(3, 2, 1, "12")));
  EXPECT_EQ(0, f.Handle(Msc(3, 127, 1, "12")));
}

TEST(MSC, GoRecallsWhatItsCueNumberNames) {
  // After the type, one number refers to the player's current list and two name list and item. So
  // 3.7 is index 7 of list 4 (entry 47, cue 2), while 3.4.5 names list 4 itself and works on
  // player 1, which has no list yet. Results above 0 are the recall's own codes handed back. The
  // last row is a timed GO with three of its five time bytes.
  const struct {
    const char* what;
    Bytes message;
    int result;
    int player;
    int cue;           // the player's current cue afterwards (−2: not checked)
    uint32_t chord;    // its last recalled entry (0: not checked)
  } cases[] = {
      {"cue 12 on player 2", Msc(1, 1, 1, "12", "2"), 0, 2, 12, 0},
      {"type 1 names a cue", Msc(1, 1, 1, "1.12"), 0, 0, 12, 0},
      {"index 7 of the current list", Msc(1, 1, 1, "3.7"), 0, 0, 2, MscFrame::Chord(4, 47)},
      {"index 5 of list 4 on player 1", Msc(1, 1, 1, "3.4.5", "1"), 0, 1, 3, MscFrame::Chord(4, 45)},
      {"entry 42 of the current list", Msc(1, 1, 1, "4.42"), 0, 0, 3, MscFrame::Chord(4, 42)},
      {"a run of dots is one separator", Msc(1, 1, 1, "4..4...43"), 0, 0, 1, MscFrame::Chord(4, 43)},
      {"no cue number: go", Msc(1, 1, 1), 0, 0, 1, MscFrame::Chord(4, 40)},
      {"timed go skips its time", Msc(1, 1, 4, "12", "3", true), 0, 3, 12, 0},
      {"go/jam clock", Msc(1, 1, 0x10, "12", "1"), 0, 1, 12, 0},
      {"missing cue", Msc(1, 1, 1, "99"), 13, 0, -2, 0},
      {"subcue entry of a cue", Msc(1, 1, 1, "1.12.5"), 12, 0, -2, 0},
      {"missing subcue", Msc(1, 1, 1, "2.77"), 11, 0, -2, 0},
      {"subcue 9", Msc(1, 1, 1, "2.9"), 0, 0, -2, 0},
      {"no such player", Msc(1, 1, 1, "12", "9"), 24, 0, -2, 0},
      {"timed go of 10 bytes", {0xF0, 0x7F, 1, 2, 1, 4, 1, 2, 3, 0xF7}, -1, 0, -2, 0},
  };
  for (const auto& c : cases) {
    // A fresh frame for each row, since a recall moves the player's next index and would change
    // what the following row finds.
    MscFrame f;
    EXPECT_EQ(c.result, f.Handle(c.message)) << c.what;
    if (c.cue != -2) {
      EXPECT_EQ(c.cue, f.P(c.player)->currentCueID) << c.what;
    }
    if (c.chord != 0) {
      EXPECT_EQ(c.chord, f.P(c.player)->lastRecalledChord) << c.what;
    }
  }
  MscFrame f;
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 1)));
  EXPECT_TRUE(f.Sent(ShowFrame::Report(80, 4, 0)));  // the go reports the list and index fired
  // A first part that stands for no kind of item answers −1 and is alerted.
  EXPECT_EQ(-1, f.Handle(Msc(1, 1, 1, "9.1")));
  EXPECT_TRUE(f.Alerted("&eMIDI_MSC_GO:  Unknown item type 9"));
}

TEST(MSC, LoadSetsTheActiveListAndSkips) {
  // One frame serves all rows; that works because each row loads a different player, 0 to 3.
  MscFrame f;
  ASSERT_EQ(0, f.Cue(1, W(6)));
  // List 6 is active on no player, so loading it on player 1 must also switch that player's list.
  for (int k = 0; k < 3; k++) f.PutEntry(6, 60 + k, 1, k);
  const struct {
    const char* what;
    Bytes message;
    int result;
    int player, list, next;
  } cases[] = {
      {"index 5 on the current list", Msc(1, 1, 5, "5"), 0, 0, 4, 5},
      {"list 6, index 2, player 1", Msc(1, 1, 5, "3.6.2", "1"), 0, 1, 6, 2},
      {"list 4, entry 43, player 2", Msc(1, 1, 5, "4.4.43", "2"), 0, 2, 4, 3},
      // One part after the type names an entry of the player's current list; player 3 has none.
      {"entry 6 of no list", Msc(1, 1, 5, "3.6", "3"), 0, 3, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, f.Handle(c.message)) << c.what;
    EXPECT_EQ(c.list, f.P(c.player)->cueListID) << c.what;
    EXPECT_EQ(c.next, f.P(c.player)->nextIndex) << c.what;
  }
  // Type 1 is known to GO, but a cue has no place in a list to load, hence "Unsupported" here and
  // "Unknown" for type 7.
  EXPECT_EQ(-1, f.Handle(Msc(1, 1, 5, "1.3")));
  EXPECT_TRUE(f.Alerted("&eMIDI_MSC_LOAD:  Unsupported item type 1"));
  EXPECT_EQ(-1, f.Handle(Msc(1, 1, 5, "7.1")));
  EXPECT_TRUE(f.Alerted("&eMIDI_MSC_LOAD:  Unknown item type 7"));
  // The list is looked up before anything is set, and its code 14 comes back as the result.
  EXPECT_EQ(14, f.Handle(Msc(1, 1, 5, "3.8.0")));  // no list 8
  // LOAD needs a number, while a GO without one fires the next entry.
  EXPECT_EQ(-1, f.Handle(Msc(1, 1, 5)));
}

TEST(MSC, AllOffRestoreResetStandbyAndChase) {
  MscFrame f;
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 8)));
  EXPECT_EQ(1u, f.Extended(3));  // the system mute
  EXPECT_EQ(1u, f.Extended(6));  // the aux mute
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 9)));
  EXPECT_EQ(0u, f.Extended(3));
  EXPECT_EQ(0u, f.Extended(6));

  // Player 0 has list 4 from the fixture; the other three need it before their next index can be
  // stepped.
  for (int p = 1; p < 4; p++) ASSERT_EQ(0, f.Cue(36, Cat({W(4), {(uint8_t)p}})));
  // The players start at 3, 4, 5 and 6 in a list of eight, which leaves room to step either way,
  // and the distinct values show which player moved.
  for (int p = 0; p < 4; p++) f.P(p)->nextIndex = 3 + p;
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 0x11, "3")));
  EXPECT_EQ(7, f.P(3)->nextIndex);
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 0x12, "1")));
  EXPECT_EQ(3, f.P(1)->nextIndex);
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 0x11)));  // no number: player 0
  EXPECT_EQ(4, f.P(0)->nextIndex);
  // Without a number RESET takes in all four players, whereas STANDBY falls back to player 0.
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 0x0A)));
  for (int p = 0; p < 4; p++) EXPECT_EQ(0, f.P(p)->nextIndex) << p;

  // Chase is switched off everywhere first, so that the next check can tell that number 2 turns on
  // player 2 alone.
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 0x1A)));
  for (int p = 0; p < 4; p++) EXPECT_FALSE(f.P(p)->timeCodeEnabled) << p;
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 0x19, "2")));
  for (int p = 0; p < 4; p++) EXPECT_EQ(p == 2, f.P(p)->timeCodeEnabled) << p;
}

// Tapeloom: the targeted frame that reaches only the disk-track processor of frame 56 (120:
// mask byte 17, bit 1).
Bytes Tapeloom(int command, const Bytes& data) {
  // 120 = 7 × 17 + 1, so the mask starts at byte 17, is one byte long and has bit 1 set. The inner
  // frame goes without F0, checksum and F7, which the receiver puts back.
  return Frame(0x31, 0x3F, 0x08, Cat({{17, 1, 0x02, 0x1F, 0x7E, 0x31, 0x3F, (uint8_t)command}, data}));
}

TEST(MSC, StopStopsThePlayersAndTellsTheDiskTrackProcessor) {
  MscFrame f;
  // The cue part is empty and the list part names the player.
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 2, "", "2")));
  EXPECT_EQ(Hex(Tapeloom(0x15, {2})), Hex(f.sent.at(0)));
  EXPECT_EQ(Hex(Answer(0x3D, {2})), Hex(f.sent.at(1)));
  f.sent.clear();
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 2)));
  // Counted instead of indexed, so the check does not depend on where the two frames stand among
  // others.
  EXPECT_EQ(1, f.CountSent(Tapeloom(0x15, {127})));
  EXPECT_EQ(1, f.CountSent(Answer(0x3D, {127})));
}

TEST(MSC, ReachesTheFrameThroughTheManager) {
  MscFrame f;
  // Sends the raw F0 7F message through the manager, which the other tests bypass by calling the
  // handler.
  f.Dispatch(Msc(1, 1, 1, "12", "1"));
  EXPECT_EQ(12, f.P(1)->currentCueID);
}

TEST(Tapeloom, StopGoesToTheProcessorThenTheHost) {
  HostFrame f;
  f.sent.clear();
  EXPECT_EQ(120, TapeloomId());
  SendStopToTapeloom(-1);
  ASSERT_EQ(2u, f.sent.size());
  // Spelled out byte by byte to check the layout without the Tapeloom helper. The bytes from 1F up
  // to and including the checksum 36 add up to 0x300, whose low seven bits are zero.
  EXPECT_EQ("F0 1F 7E 31 3F 08 11 01 02 1F 7E 31 3F 15 7F 36 F7", Hex(f.sent[0]));
  EXPECT_EQ(Hex(Answer(0x3D, {127})), Hex(f.sent[1]));
}

TEST(Tapeloom, TimeCodeEnableIsSentOnARealChangeOnly) {
  HostFrame f;
  // Set to 0 first, so that the 1 below is a real change whatever the value was before.
  VT4SetValue(6, PV44ControlPointSpec{26, 0, 0, 0}, 0, nullptr, -1, -1, -1);
  f.sent.clear();
  VT4SetValue(6, PV44ControlPointSpec{26, 0, 0, 0}, 1, nullptr, -1, -1, -1);
  EXPECT_EQ(1, std::count(f.sent.begin(), f.sent.end(), Tapeloom(0x28, {1})));
  EXPECT_TRUE(f.Alerted("All parsing of incoming time code is now ENABLED"));
  // 5 counts as enabled just like 1, so no second frame may leave.
  VT4SetValue(6, PV44ControlPointSpec{26, 0, 0, 0}, 5, nullptr, -1, -1, -1);
  EXPECT_EQ(1, std::count(f.sent.begin(), f.sent.end(), Tapeloom(0x28, {1})));
  VT4SetValue(6, PV44ControlPointSpec{26, 0, 0, 0}, 0, nullptr, -1, -1, -1);
  EXPECT_EQ(1, std::count(f.sent.begin(), f.sent.end(), Tapeloom(0x28, {0})));
}

TEST(Tapeloom, PreloadHintsLeaveAsATargetedFrame) {
  MscFrame f;
  // An entry's recall names the next expected cue: list 4's next entry holds cue 3 (with no
  // subcue entries), so the hints carry player 0 alone.
  EXPECT_EQ(0, f.Handle(Msc(1, 1, 1, "3.1")));
  // Index 1 fires entry 41 (cue 2); the next is entry 42, whose cue is 1 + 2 % 3 = 3.
  EXPECT_EQ(1, f.CountSent(Tapeloom(0x33, W(0))));
}

TEST(Tapeloom, Command38WritesTheBroadcastAddresses) {
  HostFrame f;
  // The notices outlast a single frame, so the test compares with the count from before.
  const int before = prax::PRAX_TapeloomNotices().broadcastAddresses;
  const Bytes a = {0x7F, 0x05, 0x04, 0x50, 0x00};  // 10.1.2.255 in 7-bit groups, low first
  const Bytes b = {0x7F, 0x07, 0x04, 0x50, 0x00};  // 10.1.3.255
  f.sent.clear();
  // The stamp fills bytes 6 to 10, the first address 11 to 15 and the second 17 to 21; the zeros
  // at 16 and 22 are not read.
  ASSERT_EQ(0, f.Host(38, Cat({{1, 2, 3, 4, 5}, a, {0}, b, {0}})));
  // A reference, so the last check sees the count after the second command too.
  const prax::TapeloomNotices& n = prax::PRAX_TapeloomNotices();
  EXPECT_EQ(before + 1, n.broadcastAddresses);
  EXPECT_EQ(0x0A0102FFu, n.firstAddress);
  EXPECT_EQ(0x0A0103FFu, n.secondAddress);
  EXPECT_TRUE(f.sent.empty());  // the addresses are only passed on
  char text[1100];
  uint32_t counter = 0;
  ASSERT_TRUE(VT4GetValue(6, PV44ControlPointSpec{29, 0, 0, 0}, &counter, text));
  EXPECT_STREQ("10.1.2.255:10.1.3.255", text);
  // The stamp alone leaves the addresses as they were.
  ASSERT_EQ(0, f.Host(38, {1, 2, 3, 4, 5}));
  EXPECT_EQ(before + 1, n.broadcastAddresses);
}

}  // namespace
