// The host protocol on a configured frame: frames from the hub link through the manager, answers
// captured as they leave on the link.
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/VT4TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/util/ReleaseVersion.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxShowTestSupport.h"
#include "kz700/subsys/MIDIServices.h"

namespace {

using namespace vt4test;

// Each row runs on the same frame, so the state set before the table, such as the stamp of command
// 38, is what later rows report. A row passes only when the result fits and exactly the expected
// frame, or none, has left since the row began.
TEST(VT4Dispatch, CommandsAndTheirAnswers) {
  HostFrame f;
  const Bytes token = {1, 2, 3, 4, 5};
  // The five bytes are 7-bit groups, lowest first: 0x11 + 0x22 * 128 = 17 + 4,352 = 4,369, which
  // is 0x1111.
  ASSERT_EQ(0, f.Host(38, {0x11, 0x22, 0, 0, 0}));  // configuration stamp 0x1111
  const uint32_t sum = prax::GetProjectChecksum();
  // Four groups of seven bits cover bits 0 to 27, so the fifth carries only the top four bits and
  // is masked with 0x0F.
  const Bytes sum5 = {(uint8_t)(sum & 0x7F), (uint8_t)((sum >> 7) & 0x7F), (uint8_t)((sum >> 14) & 0x7F),
                      (uint8_t)((sum >> 21) & 0x7F), (uint8_t)((sum >> 28) & 0x0F)};
  Bytes wrong5 = sum5;
  // Flipping bit 0 changes the checksum by one and still leaves a valid 7-bit data byte, so only
  // the comparison can fail.
  wrong5[0] ^= 1;
  const struct {
    const char* what;
    int command;
    Bytes data;
    int result;
    Bytes answer;  // empty: none
  } cases[] = {
      {"unknown command", 20, {0}, 126, {}},
      {"ping", 37, token, 0, Answer(0x38, Cat({token, {0x11, 0x22, 0, 0, 0}}))},
      {"ping without its token", 37, {1, 2}, 0, {}},
      {"checksum matches", 34, Cat({token, sum5}), 0, Answer(0x5E, Cat({token, {1}}))},
      {"checksum differs", 34, Cat({token, wrong5}), 0, Answer(0x5E, Cat({token, {0}}))},
      {"echo 30", 30, {9, 8, 7, 6}, 0, Answer(0x36, {9, 8, 7, 6})},
      {"echo 33", 33, {5, 4}, 0, Answer(0x37, {5, 4})},
      {"echo 47", 47, {3}, 0, Answer(0x3E, {3})},
      {"echo 65", 65, {2, 2}, 0, Answer(0x44, {2, 2})},
      {"subscriptions emptied", 2, {}, 0, {}},
      {"configuration start to every frame", 27, {1}, 0, Frame(0x31, 0x3F, 0x1B, {0})},
      {"configuration start off", 27, {0}, 0, {}},
  };
  for (const auto& c : cases) {
    // The list of sent frames grows over the whole table; the start index keeps the answers of
    // earlier rows out of this one.
    const size_t from = f.sent.size();
    EXPECT_EQ(c.result, f.Host(c.command, c.data)) << c.what;
    std::vector<Bytes> after(f.sent.begin() + (long)from, f.sent.end());
    if (c.answer.empty()) {
      EXPECT_TRUE(after.empty()) << c.what;
    } else {
      ASSERT_EQ(1u, after.size()) << c.what;
      EXPECT_EQ(Hex(c.answer), Hex(after[0])) << c.what;
    }
  }
  // Five bytes or fewer are ignored before any command is looked at.
  MIDISysEx tiny;
  // The frame goes straight to the subsystem's handler instead of through the manager, so it is
  // the handler's own length rule that is tested.
  kz700test::ToSysEx({0xF0, 0x1F, 0x7E, 0x31, 0xF7}, &tiny);
  EXPECT_EQ(0, VT4SUB_Sysex(&vt4sub_subsystem->header, f.mgr, &tiny, -1));
}

// Frames long enough for their command but short of its fixed fields change and answer nothing.
TEST(VT4Dispatch, FramesShortOfTheirFieldsAreIgnored) {
  HostFrame f;
  prax::PV44CueListPlayer* p = prax::GetCueListPlayerByIndex(0);
  // Remembered because one of the short frames names a cue-list entry; the player has to stand
  // where it stood once all rows have run.
  const int32_t index = p->currentIndex;
  const struct {
    const char* what;
    int command;
    Bytes data;
  } cases[] = {
      {"set without flags", 3, {}},
      {"get without its tag", 4, {0, 5}},
      {"primary frame without its id", 6, {}},
      {"version with four bytes", 24, {1, 2, 3, 4}},
      {"checksum without its checksum", 34, {1, 2, 3, 4, 5, 1}},
      {"ping with a short token", 37, {1, 2, 3, 4}},
      {"soft cue entry without its player", 45, {1, 0, 2, 0, 0, 0, 0, 0, 0}},
      {"targeted without an inner frame", 8, {0, 1, 0x7F}},
      {"echo 30 with one byte", 30, {1}},
  };
  for (const auto& c : cases) {
    f.sent.clear();
    // The commands are known, so the result is 0 and not the 126 that an unknown command gives.
    EXPECT_EQ(0, f.Host(c.command, c.data)) << c.what;
    EXPECT_TRUE(f.sent.empty()) << c.what;
  }
  // 127 is the initial "none", so the frame without an id has stored nothing.
  EXPECT_EQ(127, vt4sub_subsystem->primaryFrame);
  EXPECT_EQ(index, p->currentIndex);
}

// Pre-sizing is computed in 64 bits and stops at a million entries.
TEST(VT4Dispatch, PresizingIsBounded) {
  HostFrame f;
  // Byte 0 picks the table and the next five bytes are the entry count in 7-bit groups; 10 entries
  // have to give at least 20 slots.
  ASSERT_EQ(0, f.Host(9, {0, 10, 0, 0, 0, 0}));
  EXPECT_GE(vt4sub_subsystem->subscriptions.GetTableSize(), 20u);
  const uint32_t small = vt4sub_subsystem->subscriptions.GetTableSize();
  ASSERT_EQ(0, f.Host(9, {1, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F}));  // another table: nothing
  EXPECT_EQ(small, vt4sub_subsystem->subscriptions.GetTableSize());
  // Four groups of 0x7F fill bits 0 to 27 and 0x0F fills bits 28 to 31. The same count was sent to
  // table 1 just before, so only the table byte makes the difference.
  ASSERT_EQ(0, f.Host(9, {0, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F}));  // 2^32 − 1 entries asked for
  EXPECT_GE(vt4sub_subsystem->subscriptions.GetTableSize(), VT4_PRESIZE_LIMIT);
  // The margin of 1,000 lets the table end up a little above the limit instead of exactly on it.
  EXPECT_LT(vt4sub_subsystem->subscriptions.GetTableSize(), VT4_PRESIZE_LIMIT + 1000);
}

TEST(VT4Dispatch, VersionCheckAndAccelerator) {
  HostFrame f;
  auto version5 = [](uint32_t v) {
    return Bytes{(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F), (uint8_t)((v >> 14) & 0x7F),
                 (uint8_t)((v >> 21) & 0x7F), (uint8_t)((v >> 28) & 0x0F)};
  };
  ASSERT_EQ(0, f.Host(24, version5(vexo::GetKZReleaseVersion())));
  EXPECT_FALSE(f.AlertedWith("MISMATCH"));
  // One byte holds each part of the version: 0x010203 is 66,051, sent as 3, 4, 4, 0, 0 and shown
  // as v1.2.3.
  ASSERT_EQ(0, f.Host(24, version5(0x010203)));
  EXPECT_TRUE(f.AlertedWith("Servers are running v1.2.3, Firmware is running"));
  ASSERT_EQ(0, f.Host(24, version5(0)));
  EXPECT_TRUE(f.AlertedWith("Servers are running (Unspecified), Firmware"));

  // The flag is a global of the recall code and not part of the frame, so it gets a known value
  // first; otherwise the check after the bad accelerator number would prove nothing.
  prax::prax_fast_recall = false;
  ASSERT_EQ(0, f.Host(10, {1, 1}));
  EXPECT_TRUE(f.Alerted("&eBad accelerator number"));
  EXPECT_FALSE(prax::prax_fast_recall);
  // A count other than 0 shows two things at once: the alert reports the old count, and the
  // command then resets it.
  prax::prax_fast_recall_count = 3;
  ASSERT_EQ(0, f.Host(10, {0, 1}));
  EXPECT_TRUE(f.Alerted("Accelerator 0 is now 1 - 3 accelerations,"));
  EXPECT_TRUE(prax::prax_fast_recall);
  EXPECT_EQ(0u, prax::prax_fast_recall_count);
  prax::prax_fast_recall = false;
}

// Command 8 reaches the frames whose bit is set; the inner frame gets a fresh checksum, and
// frames wrapped in frames nest only so deep.
TEST(VT4Dispatch, TargetedFramesReachTheFramesNamed) {
  // The inner frame is written without F0, checksum and F7. 0x31 is subsystem 49, 0x3F addresses
  // every frame and 37 is the ping with its five-byte token.
  const Bytes ping = {0x1F, 0x7E, 0x31, 0x3F, 37, 1, 2, 3, 4, 5};
  for (int id : {56, 57, 58, 59}) {
    kz700test::TestFrame f(id);
    ASSERT_TRUE(f.ok);
    // The target list is an offset of 8 groups, one mask byte and the mask 0x04. With seven ids a
    // group the mask starts at id 8 * 7 = 56, and bit 2 names 56 + 2 = 58.
    ASSERT_EQ(0, f.Dispatch(Frame(49, 0x3F, 8, Cat({{8, 1, 0x04}, ping}))));
    int pings = 0;
    // The length test stands first so that byte 6 exists when it is read; 0x31 there with code
    // 0x38 marks a ping answer among whatever else the frame sent.
    for (const Bytes& r : f.sent) pings += r.size() > 6 && r[3] == 0x31 && r[6] == 0x38;
    EXPECT_EQ(id == 58 ? 1 : 0, pings) << id;
  }
  kz700test::TestFrame f(58);
  Bytes inner = ping;
  // Ten wrappers, each aimed at frame 58 again, put the ping two levels deeper than the eight that
  // may be open.
  for (int depth = 0; depth < VT4_NESTING_LIMIT + 2; depth++)
    inner = Cat({{0x1F, 0x7E, 0x31, 0x3F, 8, 8, 1, 0x04}, inner});
  Bytes whole = Cat({{0xF0}, inner});
  // The checksum makes all bytes after F0 add up to 0 modulo 128. If they sum to 133, the checksum
  // is 123 and the total 256. The wrap of the 8-bit sum does no harm, since 256 is a multiple of
  // 128.
  uint8_t sum = 0;
  for (size_t i = 1; i < whole.size(); i++) sum = (uint8_t)(sum + whole[i]);
  whole.push_back((uint8_t)(-sum & 0x7F));
  whole.push_back(0xF7);
  f.sent.clear();
  f.Dispatch(whole);
  bool alerted = false, pinged = false;
  for (const Bytes& r : f.sent) {
    alerted |= r[3] == 0 && std::string(r.begin(), r.end()).find("nesting limit (8)") != std::string::npos;
    pinged |= r.size() > 6 && r[3] == 0x31 && r[6] == 0x38;
  }
  EXPECT_TRUE(alerted);
  // The alert alone would not show that the innermost frame was held back; the absence of a ping
  // answer does.
  EXPECT_FALSE(pinged);
}

// ---- Point lists --------------------------------------------------------------------------------

struct Visit {
  int space, category, i0, i1;
  uint32_t value;
  std::string text;
  // Compares all six fields, so a whole list of visits can be checked in one step, including its
  // order.
  bool operator==(const Visit& o) const {
    return space == o.space && category == o.category && i0 == o.i0 && i1 == o.i1 && value == o.value &&
           text == o.text;
  }
};
// The callback type is a plain function pointer that cannot carry captured state, so the visits
// and end calls are collected in globals. Every test that uses them has to clear them before it
// parses.
std::vector<Visit> g_visits;
int g_ends = 0;

// Counts the closing call, which has a null spec, apart from the points. A null text is stored as
// an empty one, so the expected visits cannot tell these two apart.
void Record(VT4SubSystem*, int32_t space, const PV44ControlPointSpec* spec, uint32_t value, const char* text,
            MIDISysEx*, int) {
  if (spec == nullptr) {
    g_ends++;
    return;
  }
  g_visits.push_back({space, spec->category, spec->index0, spec->index1, value, text ? text : ""});
}

TEST(VT4PointLists, GrammarAndTruncation) {
  HostFrame f;
  // The rows fix what a commit keeps: the value stays for the next commit, but the addresses are
  // dropped, or the second commit of the first row would walk a box from 1 to 2 and visit point 1
  // again. A text sets the value back to 0, and an integer removes the text.
  const struct {
    const char* what;
    Bytes list;
    std::vector<Visit> visits;
    int commits;
    std::string alert;
  } cases[] = {
      {"one value for two commits", Cat({Addr(14, 1), Int(5), kCommit, Addr(14, 2), kCommit}),
       {{0, 14, 1, 0, 5, ""}, {0, 14, 2, 0, 5, ""}}, 2, ""},
      {"a box of three", Cat({Addr(14, 3), Addr(14, 5), Int(7), kCommit}),
       {{0, 14, 3, 0, 7, ""}, {0, 14, 4, 0, 7, ""}, {0, 14, 5, 0, 7, ""}}, 1, ""},
      {"a box over both indices", Cat({Addr(20, 1, 1), Addr(20, 2, 2), kCommit}),
       {{0, 20, 1, 1, 0, ""}, {0, 20, 1, 2, 0, ""}, {0, 20, 2, 1, 0, ""}, {0, 20, 2, 2, 0, ""}}, 1, ""},
      {"a third address replaces the second", Cat({Addr(14, 1), Addr(14, 9), Addr(14, 2), kCommit}),
       {{0, 14, 1, 0, 0, ""}, {0, 14, 2, 0, 0, ""}}, 1, ""},
      {"a reversed box is empty", Cat({Addr(14, 5), Addr(14, 3), kCommit}), {}, 1, ""},
      {"a text then an integer", Cat({Addr(1, 3, 2), Text("Kick"), kCommit, Addr(14, 0), Int(9), kCommit}),
       {{0, 1, 3, 2, 0, "Kick"}, {0, 14, 0, 0, 9, ""}}, 2, ""},
      {"a commit without an address", Cat({kCommit, kCommit}), {}, 2, ""},
      {"unsupported values read 0", Cat({Int(4), {3, 2, 0, 9, 9}, Addr(14, 1), kCommit}),
       {{0, 14, 1, 0, 0, ""}}, 1, ""},
      {"unknown tag", Cat({Addr(14, 1), kCommit, {0x55}, Addr(14, 2), kCommit}), {{0, 14, 1, 0, 0, ""}}, 1,
       "&eParseCP:  Error, Unknown tag 85 (bufptr=16/"},
      {"address cut short", Cat({Addr(14, 1), kCommit, {0, 14, 1}}), {{0, 14, 1, 0, 0, ""}}, 1, "tag=A (16/"},
      {"integer count cut short", {2, 1}, {}, 0, "tag=C"},
      {"integer bytes cut short", {2, 3, 0, 1}, {}, 0, "tag=B"},
      {"text length cut short", {1, 4}, {}, 0, "tag=E"},
      {"text cut short", {1, 4, 0, 'a', 'b'}, {}, 0, "tag=D"},
      {"64-bit count cut short", {3}, {}, 0, "tag=G"},
      {"64-bit value cut short", {3, 4, 0, 1}, {}, 0, "tag=F"},
      {"message length cut short", {4, 0, 0, 1}, {}, 0, "tag=I"},
      {"message cut short", {4, 0, 0, 9, 0, 0, 0, 0, 1}, {}, 0, "tag=H"},
      {"stamp cut short", {0x7E, 1, 2}, {}, 0, "tag=J"},
  };
  for (const auto& c : cases) {
    g_visits.clear();
    g_ends = 0;
    f.sent.clear();
    MIDISysEx s;
    // The header and the flags fill bytes 0 to 6, so the list starts at 7. In the unknown-tag row
    // the address takes 7 to 13, the commit 14 and the bad tag 15; the alert shows 16 because the
    // tag has been read already.
    kz700test::ToSysEx(Frame(49, kFrameId, 3, Cat({{0}, c.list})), &s);
    EXPECT_EQ(c.commits, ParseCP(vt4sub_subsystem, &s, 7, Record, 0, nullptr)) << c.what;
    EXPECT_EQ(c.visits, g_visits) << c.what;
    // The end call depends on visited points and not on commits: the reversed box counts one
    // commit, visits nothing and gets no end call.
    EXPECT_EQ(g_visits.empty() ? 0 : 1, g_ends) << c.what;
    if (c.alert.empty())
      EXPECT_TRUE(f.sent.empty()) << c.what;
    else
      EXPECT_TRUE(f.AlertedWith(c.alert)) << c.what << " " << (f.sent.empty() ? "" : Hex(f.sent[0]));
  }
  // A box too large to walk is refused as a whole.
  g_visits.clear();
  MIDISysEx s;
  // The corners are the largest that 14-bit indices allow. The two indices alone span 2^14 * 2^14
  // = 2^28 points, far past the limit of 2^20.
  kz700test::ToSysEx(Frame(49, kFrameId, 3, Cat({{0}, Addr(0, 0, 0, 0), Addr(127, 16383, 16383, 7), kCommit})), &s);
  // A refused box still counts as a commit, so the number returned says nothing about the points
  // visited.
  EXPECT_EQ(1, ParseCP(vt4sub_subsystem, &s, 7, Record, 0, nullptr));
  EXPECT_TRUE(g_visits.empty());
  EXPECT_TRUE(f.AlertedWith("points is larger than"));
}

uint32_t g_space3Isolated = 0;  // bus whose player is isolated in the fake space 3
// Every point reads successfully, but only category 17 of the chosen bus reads 1. Tests change the
// global to move the isolate to another bus.
bool FakeSpace3Get(const PV44ControlPointSpec& spec, uint32_t* value) {
  *value = spec.category == 17 && (uint32_t)spec.index0 == g_space3Isolated ? 1 : 0;
  return true;
}

// With flag bit 0 a point whose channel is isolated is skipped; the guard depends on space and
// category.
TEST(VT4PointLists, IsolatedChannelsAreSkipped) {
  HostFrame f;
  prax::PV44SetParamValue(PV44ControlPointSpec{97, 2, 0, 0}, 1);   // input 2 isolated
  prax::PV44SetParamValue(PV44ControlPointSpec{103, 1, 0, 0}, 1);  // output 1 isolated
  g_space3Isolated = 2;
  VT4SUB_SetSpaceHandler(3, FakeSpace3Get, nullptr);
  // For labels the channel is the second index and the first is the label type: type 3 with
  // channel 2 falls under the input isolate and type 7 with channel 1 under the output isolate. In
  // the other skipped rows the first index is the channel or bus.
  const struct {
    const char* what;
    int space, category, i0, i1;
    bool skipped;
  } cases[] = {
      {"input level of an isolated input", 0, 14, 2, 0, true},
      {"input level of another input", 0, 14, 1, 0, false},
      {"input label by its type", 0, 1, 3, 2, true},
      {"output label by its type", 0, 1, 7, 1, true},
      {"a label type without a guard", 0, 1, 4, 2, false},
      {"extended value of an output", 6, 8, 1, 0, true},
      {"extended value without a guard", 6, 20, 1, 0, false},
      {"trajectory player of an isolated bus", 3, 3, 2, 0, true},
      {"player default of an isolated bus", 7, 5, 2, 0, true},
      {"the player's isolate itself", 3, 17, 2, 0, false},
      {"meters are never isolated", 1, 14, 2, 0, false},
  };
  for (const auto& c : cases) {
    g_visits.clear();
    MIDISysEx s;
    kz700test::ToSysEx(Frame(49, kFrameId, 3, Cat({{1}, Addr(c.category, c.i0, c.i1, c.space), kCommit})), &s);
    // The commit counts even when its only point is skipped. It is the flags argument that makes
    // ParseCP skip, since the walk starts behind the flags byte of the frame.
    EXPECT_EQ(1, ParseCP(vt4sub_subsystem, &s, 7, Record, 1, nullptr)) << c.what;
    EXPECT_EQ(c.skipped ? 0u : 1u, g_visits.size()) << c.what;
    // The guard is also asked directly, without the recall rule, so a wrong row shows whether the
    // guard or the walk disagrees.
    EXPECT_EQ(c.skipped, VT4ChannelIsolated(c.space, PV44ControlPointSpec{c.category, c.i0, c.i1, 0}, false))
        << c.what;
  }
  // System levels follow the system isolate bits.
  EXPECT_FALSE(VT4ChannelIsolated(0, PV44ControlPointSpec{2, 0, 0, 0}, false));
  // One call isolates both category 2 and category 5; the check before it shows that category 2
  // was free until then.
  prax::PRAX_SetManIso(1, prax::cpvSystemMute, prax::cpvSystemLevel, 0, 1);
  EXPECT_TRUE(VT4ChannelIsolated(0, PV44ControlPointSpec{2, 0, 0, 0}, false));
  EXPECT_TRUE(VT4ChannelIsolated(0, PV44ControlPointSpec{5, 0, 0, 0}, false));
  // The handlers are installed for the whole process and would otherwise still answer for space 3
  // in later tests.
  VT4SUB_SetSpaceHandler(3, nullptr, nullptr);
}

// Stamps of one sender clock that drift 100 ms or more from the local clock log the skew.
uint64_t g_now = 0;
uint64_t FakeNow() { return g_now; }

class LineCollector : public korvel::LogLineCallback {
 public:
  // The level is put in front of the text so that one string comparison can check both.
  void LogLine(long, int level, const char* line) override { lines.push_back(std::to_string(level) + " " + line); }
  std::vector<std::string> lines;
};

TEST(VT4PointLists, StampsOffTheLocalClockLogTheSkew) {
  korvel::CompleteSetupSystem setup;
  HostFrame f;
  korvel::LogCallbackRef ref(new LineCollector);
  ASSERT_EQ(0, korvel::PutLogCallback(ref));
  VT4SUB_SetClock(FakeNow);
  // Packs a stamp into 32 bits: the clock number from bit 24, the restart mark in bit 17 and the
  // time in the low 16 bits, in units of 64 microseconds. Clock 5 at 1,000 with a restart gives
  // 0x050203E8, sent as five 7-bit groups after the tag 0x7E.
  auto stamp = [&](uint32_t clock, uint32_t t, bool restart) {
    const uint32_t v = (clock << 24) | (restart ? 1u << 17 : 0) | (t & 0xFFFF);
    Bytes b = {0x7E};
    for (int i = 0; i < 5; i++) b.push_back((uint8_t)((v >> (7 * i)) & 0x7F));
    f.Host(3, Cat({{0}, b}));
  };
  g_now = 64 * 1000;
  stamp(5, 1000, true);           // the clock starts
  g_now += 64 * 1000;             // 64 ms later
  stamp(5, 2000, false);          // 64 ms on the sender too: no skew
  g_now += 64 * 1000;
  // The sender moved on by 3,000 units, 192 ms, while the local clock moved 64 ms. The skew is 64
  // - 192 = -128 ms, past the 100 ms that are tolerated.
  stamp(5, 2000 + 3000, false);   // 192 ms on the sender, 64 ms here
  ref()->Flush();
  // Clock and callback are taken back before the assertion below, which leaves the test at once
  // when it fails.
  VT4SUB_SetClock(nullptr);
  korvel::RemoveLogCallback(ref);
  std::vector<std::string> skews;
  for (const std::string& l : static_cast<LineCollector*>(ref())->lines)
    if (l.find("skew") != std::string::npos) skews.push_back(l);
  // Exactly one line also proves that the second stamp, which kept pace with the local clock,
  // logged nothing.
  ASSERT_EQ(1u, skews.size());
  EXPECT_EQ(0u, skews[0].find("3 Skew Clock 5: Detected -128ms skew"));
}

// ---- Values -------------------------------------------------------------------------------------

// GetList: the point list of a get request of these addresses, one commit each.
Bytes GetList(const std::vector<Bytes>& addresses) {
  Bytes b;
  for (const Bytes& a : addresses) b = Cat({b, a, kCommit});
  return b;
}

// Neighbouring points with equal values shrink to two addresses and one value. A text or a break
// in the order ends the run, while an unreadable point leaves it open, so 1, 400, 2 still becomes
// the run 1 to 2. An empty list is answered with the bare tag.
TEST(VT4Values, GetRepliesCollectRuns) {
  HostFrame f;
  ASSERT_EQ(0, f.Host(3, Cat({{0}, Addr(1, 3, 2), Text("Kick"), kCommit})));
  std::vector<Bytes> up, down;
  for (int i = 1; i <= 8; i++) up.push_back(Addr(14, i));
  for (int i = 5; i >= 3; i--) down.push_back(Addr(14, i));
  const struct {
    const char* what;
    Bytes list;
    Bytes results;
  } cases[] = {
      {"levels 1 to 8 read 0", GetList(up), Cat({Addr(14, 1), Addr(14, 8), {2, 0, 0}})},
      {"5 down to 3", GetList(down), Cat({Addr(14, 5), Addr(14, 3), {2, 0, 0}})},
      {"a label between levels", GetList({Addr(14, 1), Addr(14, 2), Addr(1, 3, 2), Addr(14, 3)}),
       Cat({Addr(14, 1), Addr(14, 2), {2, 0, 0}, Addr(1, 3, 2), Text("Kick"), Addr(14, 3), {2, 0, 0}})},
      {"unreadable points are left out", GetList({Addr(14, 1), Addr(14, 400), Addr(14, 2)}),
       Cat({Addr(14, 1), Addr(14, 2), {2, 0, 0}})},
      {"an empty list", {}, {}},
  };
  // Tags above 127 need both of their bytes: 1,100 travels as 76 and 8, since 76 + 8 * 128 =
  // 1,100.
  int tag = 100;
  for (const auto& c : cases) {
    const size_t from = f.sent.size();
    ASSERT_EQ(0, f.Host(4, Cat({{0}, W(tag), c.list}))) << c.what;
    const std::vector<Bytes> replies = f.Answers(0x31, from);
    ASSERT_EQ(1u, replies.size()) << c.what;
    EXPECT_EQ(Hex(Answer(0x31, Cat({W(tag), c.results}))), Hex(replies[0])) << c.what;
    tag += 1000;
  }
  // A request without its tag is ignored.
  const size_t from = f.sent.size();
  EXPECT_EQ(0, f.Host(4, {0, 1}));
  EXPECT_TRUE(f.Answers(0x31, from).empty());
}

// While the output throttle is full, get requests wait (at most 256 of them) and the poll serves
// them once it drains.
TEST(VT4Values, GetRequestsWaitForTheThrottle) {
  HostFrame f;
  // Charging a million bytes to port 1 leaves the throttle without room, so the requests that
  // follow have to queue.
  MDSERIAL_MarkSentBytes(1, 1000000);
  for (int tag = 0; tag < VT4_GET_QUEUE_LIMIT + 10; tag++)
    ASSERT_EQ(0, f.Host(4, Cat({{0}, W(tag), Addr(14, 1), kCommit})));
  EXPECT_TRUE(f.Answers(0x31).empty());
  EXPECT_TRUE(f.AlertedWith("Get request dropped, 256 requests are waiting already!"));
  // A poll alone must not serve the queue; it takes room in the throttle as well.
  MIDISubSystemManager_Poll(f.mgr);
  EXPECT_TRUE(f.Answers(0x31).empty());
  MDSERIAL_ResetThrottle();
  // Each served reply is charged to the throttle again, so 40 ms pass per turn to drain it. The
  // bound of 1,000 turns ends the loop if replies stop coming.
  for (int i = 0; i < 1000 && f.Answers(0x31).size() < (size_t)VT4_GET_QUEUE_LIMIT; i++) {
    MIDISubSystemManager_Poll(f.mgr);
    MDSERIAL_NoteMillisecondsElapsed(40);
  }
  const std::vector<Bytes> replies = f.Answers(0x31);
  ASSERT_EQ((size_t)VT4_GET_QUEUE_LIMIT, replies.size());
  // Tags 0 to 255 come back in the order of arrival, so the ten requests dropped were the latest
  // ones, 256 to 265. The tag follows the seven header bytes.
  for (int tag = 0; tag < VT4_GET_QUEUE_LIMIT; tag++) EXPECT_EQ(tag, replies[tag][7] | (replies[tag][8] << 7));
}

TEST(VT4Values, LongRepliesAreCutIntoFramesOfOneTag) {
  HostFrame f;
  std::vector<Bytes> points;
  // The step of 2 in the second index keeps neighbours from forming a run, so each point costs a
  // result of its own.
  for (int i = 0; i < 100; i++) points.push_back(Addr(14, 0, 2 * i));  // no two in a row
  ASSERT_EQ(0, f.Host(4, Cat({{0}, W(77), GetList(points)})));
  const std::vector<Bytes> replies = f.Answers(0x31);
  ASSERT_GE(replies.size(), 2u);
  size_t results = 0;
  for (const Bytes& r : replies) {
    EXPECT_LT(r.size(), 512u);
    EXPECT_EQ(77, r[7] | (r[8] << 7));
    // A frame has 7 header bytes, 2 for the tag and 2 at the end, 11 in all. A result is a 7-byte
    // address and the three bytes 2, 0, 0 of the value 0. Fifty results make 511 bytes, so 100
    // cannot fit in one frame.
    results += (r.size() - 11) / 10;  // address and a one-byte value each
  }
  EXPECT_EQ(100u, results);
}

TEST(VT4Values, AResultTooLargeForAnyReplyIsDropped) {
  HostFrame f;
  MIDISysEx answer;
  const std::string big(600, 'x');
  AddResultForGet(vt4sub_subsystem, &answer, 5, 0, PV44ControlPointSpec{1, 3, 2, 0}, nullptr, 0, big.c_str());
  // The alert prints two numbers: 9 bytes already in the reply (header and tag) and 610 for the
  // result, which is 7 for the address, 3 for the text's tag and length, and 600 characters.
  EXPECT_TRUE(f.AlertedWith("&eAddResultForGet:  Couldn't add result, value 9,610 was too large for sysex (512)!"));
  // A small result after the dropped one shows that the reply under construction is still usable.
  // It stays pending as a possible run until the flush.
  AddResultForGet(vt4sub_subsystem, &answer, 5, 0, PV44ControlPointSpec{14, 3, 0, 0}, nullptr, 4, nullptr);
  FlushGetAnswer(vt4sub_subsystem, &answer);
  ASSERT_EQ(1u, f.Answers(0x31).size());
  EXPECT_EQ(Hex(Answer(0x31, Cat({W(5), Addr(14, 3), {2, 1, 0, 4}}))), Hex(f.Answers(0x31)[0]));
}

TEST(VT4Values, SetIncrementDecrementAndTimedSet) {
  HostFrame f;
  ASSERT_EQ(0, f.Host(3, Cat({{0}, Addr(14, 0), Addr(14, 2), Int(4), kCommit})));
  EXPECT_EQ(4u, f.Read(14, 0));
  EXPECT_EQ(4u, f.Read(14, 2));
  ASSERT_EQ(0, f.Host(17, Cat({{0}, Addr(14, 1), Int(100), kCommit})));
  EXPECT_EQ(104u, f.Read(14, 1));
  // The decrement stops at 0 instead of wrapping to a huge unsigned value.
  ASSERT_EQ(0, f.Host(18, Cat({{0}, Addr(14, 0), Int(10), kCommit})));  // 4 − 10 stops at 0
  EXPECT_EQ(0u, f.Read(14, 0));
  ASSERT_EQ(0, f.Host(18, Cat({{0}, Addr(14, 1), Int(4), kCommit})));
  EXPECT_EQ(100u, f.Read(14, 1));

  // The timed form: wait 0, fade 1 s towards 1500.
  ASSERT_EQ(0, f.Host(3, Cat({{4}, W(0), W(10), Addr(14, 5), Int(1500), kCommit})));
  // The fade is kept in tenths of a second, so 10 is the one second asked for.
  EXPECT_EQ(10, vt4_timed_fade);
  f.Tick();
  // A value strictly between 0 and 1,500 after one tick shows a ramp and not a jump.
  const uint32_t early = f.Read(14, 5);
  EXPECT_GT(early, 0u);
  EXPECT_LT(early, 1500u);
  for (int i = 0; i < 200 && f.Read(14, 5) != 1500; i++) f.Tick();
  EXPECT_EQ(1500u, f.Read(14, 5));

  // Flags 4 in a frame too short for wait and fade: the plain form, from byte 7.
  vt4_timed_wait = 99;
  // Wait and fade need four bytes after the flags and only two are there. Byte 7 is therefore read
  // as a tag, and the alert shows position 8 of 9.
  ASSERT_EQ(0, f.Host(3, {4, 0x55, 0}));
  EXPECT_TRUE(f.AlertedWith("Unknown tag 85 (bufptr=8/9)"));
  // The untouched 99 proves that the timed form never stored a wait.
  EXPECT_EQ(99, vt4_timed_wait);
}

// ---- Recall reports -----------------------------------------------------------------------------

TEST(VT4Reports, CueReportsLeaveAtOnceOrAtTheBatchEnd) {
  HostFrame f;
  VT4NotifyCueRecalled(2, 300);
  ASSERT_EQ(1u, f.Answers(0x33).size());
  // An entry is the cue ID in two 7-bit bytes and then the player: 300 is sent as 44 and 2, since
  // 44 + 2 * 128 = 300.
  EXPECT_EQ(Hex(Answer(0x33, {300 & 0x7F, 300 >> 7, 2})), Hex(f.Answers(0x33)[0]));

  BeginVT4NotifyCueRecalledBatch();
  for (int i = 0; i < 200; i++) VT4NotifyCueRecalled(-1, i);
  std::vector<Bytes> r = f.Answers(0x33);
  // One frame is the single report sent before the batch; the other left in the middle of the
  // batch because its buffer was full.
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(501u, r[1].size());  // 499 bytes of 164 entries, the checksum and F7
  EndVT4NotifyCueRecalledBatch();
  r = f.Answers(0x33);
  ASSERT_EQ(3u, r.size());
  // The first batch frame took 164 of the 200 entries, which leaves 36: 7 + 108 + 2 = 117 bytes.
  EXPECT_EQ(7u + 36 * 3 + 2, r[2].size());
  EXPECT_EQ(127, r[2][9]);  // no player

  // Reports go towards 57 only while this frame is the primary one.
  EXPECT_EQ(58, VT4RecallReportTarget());
  ASSERT_EQ(0, f.Host(6, {kFrameId}));
  EXPECT_EQ(57, VT4RecallReportTarget());
  ASSERT_EQ(0, f.Host(6, {12}));
  EXPECT_EQ(58, VT4RecallReportTarget());
}

// GO reports the cue and its subcue; the end of the outermost cue batch clears the expected cues.
TEST(VT4Reports, GoReportsTheCueAndItsSubcues) {
  HostFrame f;
  auto cue = [&](int c, const Bytes& d) { return f.Dispatch(Frame(17, kFrameId, c, d)); };
  ASSERT_EQ(0, cue(1, W(5)));
  ASSERT_EQ(0, cue(2, Cat({W(7), {0}})));
  ASSERT_EQ(0, cue(2, Cat({W(8), {0}})));
  ASSERT_EQ(0, cue(4, Cat({W(27), W(9)})));
  ASSERT_EQ(0, cue(5, Cat({W(7), W(9), W(1), W(0), W(1), W(0)})));
  // List 5 gets entries 3 and 4 for cues 7 and 8; only cue 7 has a subcue, so the two cues give
  // hints of different lengths.
  for (int e = 0; e < 2; e++) {
    ASSERT_EQ(0, cue(106, Cat({W(5), W(3 + e), W(7 + e), {0, 0, 0, 0}, W(0x3fff), W(0), {0, 0, 0}, {0}})));
    ASSERT_EQ(0, cue(108, Cat({W(5), W(3 + e), {'i'}, W(e)})));
  }
  ASSERT_EQ(0, cue(36, Cat({W(5), {0}})));
  prax::PV44CueListPlayer* p = prax::GetCueListPlayerByIndex(0);
  uint8_t hints[64];
  p->nextCueID = 7;
  // Two bytes for the player's index and two for subcue 9. Cue 8 below gives the index alone, and
  // no next cue gives length 0.
  EXPECT_EQ(4, VT4BuildPreloadHints(0, hints, (int)sizeof hints));  // player 0, subcue 9
  EXPECT_EQ(9, hints[2]);
  p->nextCueID = 8;  // enabled, without subcues
  EXPECT_EQ(2, VT4BuildPreloadHints(0, hints, (int)sizeof hints));
  p->nextCueID = -1;
  EXPECT_EQ(0, VT4BuildPreloadHints(0, hints, (int)sizeof hints));

  // Building the show may have sent frames of its own; only those of the GO are to be counted.
  f.sent.clear();
  ASSERT_EQ(0, cue(80, {0}));  // GO entry 3, cue 7
  f.Tick();
  ASSERT_EQ(1u, f.Answers(0x33).size());
  EXPECT_EQ(Hex(Answer(0x33, {7, 0, 0})), Hex(f.Answers(0x33)[0]));
  ASSERT_EQ(1u, f.Answers(0x32).size());
  EXPECT_EQ(Hex(Answer(0x32, {9, 0, 0})), Hex(f.Answers(0x32)[0]));
  EXPECT_EQ(-1, p->nextCueID);  // was cue 8, until the hints were sent
}

// ---- Recalls through the host's value access ----------------------------------------------------

std::vector<Visit> g_playerWrites;
// Reports a changed output only for category 7, so the test can tell writes that call for an
// update from those that do not.
bool FakeSpaceSet(const PV44ControlPointSpec& spec, uint32_t value, int32_t) {
  g_playerWrites.push_back({3, spec.category, spec.index0, spec.index1, value, ""});
  return spec.category == 7;
}
// Records the write under space 7 and never reports a change, so an update can only come from a
// write to space 3.
bool FakeSpace7Set(const PV44ControlPointSpec& spec, uint32_t value, int32_t) {
  g_playerWrites.push_back({7, spec.category, spec.index0, spec.index1, value, ""});
  return false;
}
std::vector<int32_t> g_updated;
void FakeUpdate(int32_t bus) { g_updated.push_back(bus); }

// Recalled values of the player kinds skip isolated buses, reach the player handlers, and the
// changed players are brought up to date once, at the end of the outermost batch.
TEST(VT4Values, RecallsOfPlayerKindsHonourIsolates) {
  HostFrame f;
  g_space3Isolated = 1;
  g_playerWrites.clear();
  g_updated.clear();
  VT4SUB_SetSpaceHandler(3, FakeSpace3Get, FakeSpaceSet);
  VT4SUB_SetSpaceHandler(7, FakeSpace3Get, FakeSpace7Set);
  VT4SUB_SetPlayerUpdater(FakeUpdate);
  // Carries the space in the target's kind, while the spec names the category and the bus, and
  // recalls one value the way a cue would.
  auto recall = [](int kind, int category, int bus, uint32_t value) {
    prax::MixerParameterValueTarget t;
    t.kind = (uint8_t)kind;
    t.category = (uint8_t)category;
    t.rawValue = value;
    prax::RecallVT4Address(&t, PV44ControlPointSpec{category, bus, 0, 0}, true, 0);
  };
  BeginVT4SetValuesBatch(true);
  recall(3, 7, 0, 11);   // bus 0: written, its output changed
  recall(3, 7, 1, 12);   // bus 1 isolated: skipped
  recall(3, 17, 1, 0);   // the isolate itself is never isolated
  recall(7, 3, 1, 13);   // the default of an isolated bus: skipped
  // This one recall leaves two writes, first to space 7 and then the same category, bus and value
  // to space 3. Category 4 reports no change, so bus 2 is not updated.
  recall(7, 4, 2, 14);   // a default inside a recall reaches the player as well
  recall(3, 7, 9, 15);   // bus 9 is beyond the 4 buses: written, never updated
  // Inside the open batch a changed bus is only noted; updating at once would show up here.
  EXPECT_TRUE(g_updated.empty());
  EndVT4SetValuesBatch(true);
  const std::vector<Visit> writes = {{3, 7, 0, 0, 11, ""}, {3, 17, 1, 0, 0, ""}, {7, 4, 2, 0, 14, ""},
                                     {3, 4, 2, 0, 14, ""}, {3, 7, 9, 0, 15, ""}};
  EXPECT_EQ(writes, g_playerWrites);
  // Bus 9 reported a change too, but only a bus within the range reaches the updater.
  EXPECT_EQ(std::vector<int32_t>{0}, g_updated);
  VT4SUB_SetSpaceHandler(3, nullptr, nullptr);
  VT4SUB_SetSpaceHandler(7, nullptr, nullptr);
  VT4SUB_SetPlayerUpdater(nullptr);
}

TEST(VT4Values, ClipAlertSettings) {
  HostFrame f;
  ASSERT_EQ(0, f.Dispatch(Frame(16, kFrameId, 22, Cat({W(10), {6}}))));
  // The hold time of 10 is in tenths of a second. With 760,000 timer counts in 20 ms, one second
  // is 38,000,000 counts.
  EXPECT_EQ(38000000, KUDOR_ClipIndicatorHoldTime);
  // The 6 means 6 dB below 2^31: 2,147,483,648 * 10^(-6/20) is about 1,076,291,388. Floats of this
  // size lie 128 apart, hence the tolerance of 200.
  EXPECT_NEAR(1076291388.0, KUDOR_ClipIndicatorThreshold, 200.0);
  ASSERT_EQ(0, f.Dispatch(Frame(16, kFrameId, 22, Cat({W(0), {0}}))));
  // A time of 0 is stored as -1 and not as zero counts, and a level of 0 dB leaves the threshold
  // at the full 2^31.
  EXPECT_EQ(-1, KUDOR_ClipIndicatorHoldTime);
  EXPECT_FLOAT_EQ(2147483648.0f, KUDOR_ClipIndicatorThreshold);
}

}  // namespace
