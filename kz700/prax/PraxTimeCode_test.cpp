#include "kz700/prax/PraxTimeCode.h"

#include <gtest/gtest.h>

#include "kz700/prax/PraxSpatialTestSupport.h"
#include "kz700/subsys/MIDISubSystemManager.h"

namespace prax {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::ShowFrame;
using testing::SpatialFrame;
using testing::W;

MTC Code(int h, int m, int s, int f, bool running = true) {
  MTC t;
  MTC_Clear(&t);
  t.hours = (uint8_t)h;
  t.minutes = (uint8_t)m;
  t.seconds = (uint8_t)s;
  t.frames = (uint8_t)f;
  t.rate = 30;
  t.direction = 1;
  t.valid = running ? 1 : 0;
  return t;
}

// ChaseFrame: cue list 1 on player 0, with entries of cue 1 at the times and trigger modes given.
struct ChaseFrame : SpatialFrame {
  struct At {
    int id;
    uint32 packed;
    int mode;
  };
  explicit ChaseFrame(const std::vector<At>& entries) {
    EXPECT_EQ(0, Cue(1, W(1)));
    EXPECT_EQ(0, Cue(2, Cat({W(1), {0}})));
    for (size_t k = 0; k < entries.size(); k++) {
      const At& e = entries[k];
      EXPECT_EQ(0, Cue(106, Cat({W(1), W(e.id), W(1), W((int)(e.packed & 0x3fff)), W((int)(e.packed >> 14)),
                                 W(0x3fff), W(0), {0, 0, 0}, {(uint8_t)e.mode}})));
      EXPECT_EQ(0, Cue(108, Cat({W(1), W(e.id), {'i'}, W((int)k)})));
    }
    EXPECT_EQ(0, Cue(36, Cat({W(1), {0}})));
    PRAXSUB_Time(nullptr, mgr, nullptr);
  }
  // Fired: the indices of the time-code recalls reported since the last clear, in order.
  std::vector<int> Fired() const {
    std::vector<int> out;
    for (const Bytes& r : sent)
      if (r.size() == 13 && r[3] == 0x11 && r[6] == 51) out.push_back(r[9] | (r[10] << 7));
    return out;
  }
  void Time(int h, int m, int s, int f, bool running = true) {
    const MTC t = Code(h, m, s, f, running);
    PRAXSUB_Time(nullptr, mgr, &t);
  }
  PV44CueListPlayer* P() { return GetCueListPlayerByIndex(0); }
};

TEST(PraxChase, AJumpFiresTheEntriesInBetweenInTimeOrder) {
  for (int mode : {2, 3}) {
    ChaseFrame f({{10, PackSMPTE(0, 0, 11, 0), 2},
                  {11, PackSMPTE(0, 0, 12, 15), mode},
                  {12, PackSMPTE(0, 0, 12, 0), 3},
                  {13, PackSMPTE(0, 0, 20, 0), 2}});
    f.Time(0, 0, 10, 0);
    f.sent.clear();
    f.Time(0, 0, 13, 0);
    // Entry 11 comes after its index was passed: only trigger mode 3 fires it.
    const std::vector<int> expected = mode == 3 ? std::vector<int>{0, 2, 1} : std::vector<int>{0, 2};
    EXPECT_EQ(expected, f.Fired()) << mode;
    EXPECT_EQ(mode == 3 ? 2 : 3, f.P()->nextIndex);
    EXPECT_EQ(mode == 3 ? 12 : 13, f.P()->nextEntryID);
    // Nothing passed again: nothing fires; backwards fires nothing either.
    f.sent.clear();
    f.Time(0, 0, 13, 1);
    f.Time(0, 0, 5, 0);
    EXPECT_TRUE(f.Fired().empty());
  }
}

TEST(PraxChase, RepeatsAreIgnoredAndTheHostHearsEachSecond) {
  ChaseFrame f({{10, PackSMPTE(0, 0, 1, 0), 2}});
  auto report = [](int h, int m, int s, int fr, int valid) {
    return kz700test::Frame(0x1F, 0x3E, testing::kFrameId,
                            Bytes{5, 8, (uint8_t)h, (uint8_t)m, (uint8_t)s, (uint8_t)fr, 0, 30, 1, (uint8_t)valid});
  };
  f.Time(0, 0, 0, 29);
  EXPECT_TRUE(f.Sent(report(0, 0, 0, 29, 1)));
  f.sent.clear();
  f.Time(0, 0, 0, 29);  // the same frame again
  f.Time(0, 0, 0, 28);  // back within the second
  EXPECT_EQ(PackSMPTE(0, 0, 0, 29), (uint32)PRAX_MTC_Prev);
  EXPECT_TRUE(f.sent.empty());
  f.Time(0, 0, 1, 0);  // exactly at the entry: it fires, and the new second is reported
  EXPECT_EQ(std::vector<int>{0}, f.Fired());
  EXPECT_TRUE(f.Sent(report(0, 0, 1, 0, 1)));
  f.sent.clear();
  f.Time(0, 0, 1, 1);  // same second, running: not reported
  EXPECT_TRUE(f.sent.empty());
  // Stopped time code reports the last position with the new flags.
  f.Time(0, 0, 1, 2, false);
  EXPECT_TRUE(f.Sent(report(0, 0, 1, 1, 0)));
}

TEST(PraxChase, ThroughTheManagerALongJumpResetsTheChase) {
  ChaseFrame f({{10, PackSMPTE(0, 0, 30, 0), 3}, {11, PackSMPTE(0, 1, 0, 5), 3}});
  MTC t = Code(0, 0, 10, 0);
  MIDISubSystemManager_HandleMTC(f.mgr, &t, -1);  // the manager's first time code is a jump
  MIDISubSystemManager_HandleMTC(f.mgr, &t, -1);
  EXPECT_EQ(PackSMPTE(0, 0, 10, 0), (uint32)PRAX_MTC_Prev);
  f.sent.clear();
  t = Code(0, 1, 0, 0);
  MIDISubSystemManager_HandleMTC(f.mgr, &t, -1);
  EXPECT_TRUE(f.Fired().empty());
  EXPECT_EQ(-1, PRAX_MTC_Prev);
  t = Code(0, 1, 0, 5);
  MIDISubSystemManager_HandleMTC(f.mgr, &t, -1);
  EXPECT_EQ(std::vector<int>{1}, f.Fired());
}

TEST(PraxChase, TimeCodePerPlayerAndTheMasterSwitch) {
  ChaseFrame f({{10, PackSMPTE(0, 0, 2, 0), 3}});
  EXPECT_EQ(0, f.Cue(93, {0, 1}));
  EXPECT_TRUE(f.Alerted("Recalling cues in response to incoming time code is now DISABLED on player #2"));
  EXPECT_FALSE(GetCueListPlayerByIndex(1)->timeCodeEnabled);
  EXPECT_TRUE(f.P()->timeCodeEnabled);
  f.sent.clear();
  EXPECT_EQ(0, f.Cue(93, {0, 1}));  // no change, no alert
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(0, f.Cue(93, {1, 1}));
  EXPECT_TRUE(f.Alerted("Recalling cues in response to incoming time code is now ENABLED on player #2"));
  EXPECT_EQ(0, f.Cue(93, {0}));  // every player
  EXPECT_FALSE(f.P()->timeCodeEnabled);
  f.sent.clear();
  f.Time(0, 0, 2, 0);
  EXPECT_TRUE(f.Fired().empty());
  EXPECT_EQ(0, f.Cue(93, {1}));
  PRAXSUB_Time(nullptr, f.mgr, nullptr);
  PRAX_MTC_Master_Enable = 0;
  f.Time(0, 0, 2, 0);
  PRAX_MTC_Master_Enable = 1;
  EXPECT_TRUE(f.Fired().empty());
  PRAXSUB_Time(nullptr, f.mgr, nullptr);
  f.Time(0, 0, 2, 0);
  EXPECT_EQ(std::vector<int>{0}, f.Fired());
}

TEST(PraxChase, HostTimeCodeCommand) {
  ChaseFrame f({{10, PackSMPTE(1, 2, 3, 4), 3}});
  MIDISysEx s;
  kz700test::ToSysEx(kz700test::Frame(49, testing::kFrameId, 11, Bytes{0, 0, 0, 0, 0, 25, 1, 2, 3, 4, 6, 1, 0}), &s);
  ASSERT_EQ(21, s.length);
  f.sent.clear();
  EXPECT_TRUE(PRAX_HostTimeCode(f.mgr, &s));
  EXPECT_EQ(PackSMPTE(1, 2, 3, 4), (uint32)PRAX_MTC_Prev);
  EXPECT_EQ(25, PRAX_MTC.rate);
  EXPECT_EQ(6, PRAX_MTC.quarter);
  EXPECT_EQ(1, PRAX_MTC.valid);
  EXPECT_EQ(0, PRAX_MTC.direction);
  EXPECT_EQ(std::vector<int>{0}, f.Fired());
  kz700test::ToSysEx(kz700test::Frame(49, testing::kFrameId, 11, Bytes{0, 0, 0, 0, 0, 25, 1, 2}), &s);
  EXPECT_FALSE(PRAX_HostTimeCode(f.mgr, &s));
}

TEST(PraxTimeCode, NodeTimeOfPackedTimeCode) {
  struct Case {
    uint32 packed;
    int32 rate;
    bool dropFrame;
    float nodeTime;
  } cases[] = {
      {PackSMPTE(0, 0, 1, 0), 2500, false, 9375},
      {PackSMPTE(0, 0, 1, 0), 2400, false, 9375},
      {PackSMPTE(0, 0, 1, 0), 3000, false, 9375},
      {PackSMPTE(0, 0, 0, 15), 3000, false, 4687.5f},
      {PackSMPTE(0, 0, 1, 0), 2997, false, 9384.384f},
      {PackSMPTE(0, 10, 0, 0), 3000, false, 18000 * 312.5f},
      {PackSMPTE(0, 10, 0, 0), 3000, true, (18000 - 18) * 312.5f},
      {PackSMPTE(1, 0, 0, 0), 3000, true, (108000 - 108) * 312.5f},
      {PackSMPTE(0, 1, 0, 0), 3000, true, (1800 - 2) * 312.5f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.nodeTime, SMPTEToNodeTime(c.packed, c.rate, c.dropFrame), c.nodeTime * 1e-6) << c.packed << " " << c.rate;
  uint32 h, m, s, fr;
  UnpackSMPTE(PackSMPTE(23, 59, 58, 29), &h, &m, &s, &fr);
  EXPECT_EQ(23u, h);
  EXPECT_EQ(59u, m);
  EXPECT_EQ(58u, s);
  EXPECT_EQ(29u, fr);
}

// ---- Sync maps --------------------------------------------------------------------------------

// SyncEntry: one 33-byte entry of 17/101 at start h:m:s:f on bus, trajectory and map IDs as
// the frame holds them, the repeats and, when given, a pass duration in seconds.
Bytes SyncEntry(int s, int bus, int trajectory, int map, int repeats, int durationSeconds = -1) {
  const Bytes none = {127, 0, 0, 0};
  const Bytes duration = durationSeconds < 0 ? none : Bytes{0, 0, (uint8_t)durationSeconds, 0};
  const Bytes zero = testing::Coord(0);
  return Cat({{0, 0, (uint8_t)s, 0}, W(bus + 1), W(trajectory + 1), W(map + 1), W(0), W(repeats), zero, zero,
              duration, W(8292), W(8292), W(8192), {64, 0, 127}});
}

Bytes SyncMapData(int subcue, int group, const std::vector<Bytes>& entries, int count = -1) {
  Bytes d = Cat({W(subcue), W(group), {1}, {0, 0, 0, 0}, W(count < 0 ? (int)entries.size() : count)});
  for (const Bytes& e : entries) d = Cat({d, e});
  return d;
}

// SyncFrame: the triangle map and trajectory 5 from (0, 0) to (10, 0) in ten seconds.
struct SyncFrame : SpatialFrame {
  SyncFrame() {
    TriangleMap();
    EXPECT_EQ(0, Sp(0, W(5)));
    EXPECT_EQ(0, Node(5, 0, 0, 93750));
    EXPECT_EQ(0, Node(5, 10, 0, 0));
    PRAXSUB_Time(nullptr, mgr, nullptr);
  }
  void Time(int s, bool running = true) {
    const MTC t = Code(0, 0, s, 0, running);
    PRAXSUB_Time(nullptr, mgr, &t);
    TimeoutSyncMaps(0);  // the next tick applies it
  }
};

TEST(PraxSyncMap, TimeCodeDrivesThePlayerUntilItStopsFeedingIt) {
  SyncFrame f;
  ASSERT_EQ(0, f.Cue(101, SyncMapData(0x3fff, 3, {SyncEntry(1, 0, 5, 1, 0)})));
  const SyncMap* map = Doc_FindSyncMapByID(3);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(1u, map->CountEntries());
  EXPECT_EQ(0, map->GetEntry(0)->bus);
  EXPECT_FLOAT_EQ(1.0f, map->GetEntry(0)->xScale);
  EXPECT_EQ(-1, map->GetEntry(0)->duration);
  EXPECT_EQ(-1, map->GetEntry(0)->map2ID);

  f.Time(0);  // before the start: untouched
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  f.Time(6);  // five seconds in: half-way
  PV44TrajectoryPlayer& p = f.Player(0);
  EXPECT_LT(p.remaining, 0);
  EXPECT_NEAR(5.0f, p.x, 1e-3);
  EXPECT_FLOAT_EQ(100, p.rate);
  EXPECT_EQ(0u, map->GetEntry(0)->GetMillisSinceUpdate());
  TimeoutSyncMaps(1999);
  EXPECT_LT(p.remaining, 0);
  TimeoutSyncMaps(1);
  EXPECT_FLOAT_EQ(0, p.remaining);
  EXPECT_EQ(2000u, map->GetEntry(0)->GetMillisSinceUpdate());
  TimeoutSyncMaps(5000);  // stopped once only
  p.remaining = -1;
  TimeoutSyncMaps(5000);
  EXPECT_LT(p.remaining, 0);

  // Stopped time code places the player and leaves it stopped.
  f.Time(3, false);
  EXPECT_NEAR(2.0f, p.x, 1e-3);
  EXPECT_FLOAT_EQ(0, p.remaining);
  // Without the sync-map switch nothing moves.
  PRAX_MTC_SyncMap_Enable = 0;
  f.Time(8);
  PRAX_MTC_SyncMap_Enable = 1;
  EXPECT_NEAR(2.0f, p.x, 1e-3);
}

TEST(PraxSyncMap, RepeatsAndPassDurations) {
  SyncFrame f;
  // Two passes of five seconds each from second 1, on bus 1; one endless pass on bus 2.
  ASSERT_EQ(0, f.Cue(101, SyncMapData(0x3fff, 3, {SyncEntry(1, 1, 5, 1, 2, 5), SyncEntry(1, 2, 5, 1, 0)})));
  f.Time(9);  // 8 s in: the second pass, 3 s into it
  EXPECT_FLOAT_EQ(200, f.Player(1).rate);
  EXPECT_NEAR(6.0f, f.Player(1).x, 1e-2);
  EXPECT_NEAR(2 * 9375.0f * 5 * 2 - 8 * 9375.0f * 2, f.Player(1).remaining, 1);
  f.Player(1).Stop();
  f.Time(11);  // all ten seconds done: not played again
  EXPECT_FLOAT_EQ(0, f.Player(1).remaining);
  EXPECT_LT(f.Player(2).remaining, 0);
  // Of two entries for one bus at one time the earlier one in the map wins.
  ASSERT_EQ(0, f.Cue(101, SyncMapData(0x3fff, 3, {SyncEntry(1, 0, 5, 1, 0, 2), SyncEntry(1, 0, 5, 1, 0)})));
  f.Time(12);
  EXPECT_FLOAT_EQ(500, f.Player(0).rate);
}

TEST(PraxSyncMap, EnablingByGroupAndRecallingASubcue) {
  SyncFrame f;
  ASSERT_EQ(0, f.Cue(101, SyncMapData(0x3fff, 3, {SyncEntry(1, 0, 5, 1, 0)})));
  ASSERT_EQ(0, f.Cue(101, SyncMapData(0x3fff, 4, {SyncEntry(1, 1, 5, 1, 0)})));
  ASSERT_EQ(0, f.Sp(30, Cat({W(3), W(2), {0}})));
  EXPECT_FALSE(Doc_FindSyncMapByID(3)->GetEnabled());
  EXPECT_FALSE(Doc_FindSyncMapByID(4)->GetEnabled());
  ASSERT_EQ(0, f.Sp(30, Cat({W(4), W(1), {1}})));
  EXPECT_TRUE(Doc_FindSyncMapByID(4)->GetEnabled());
  ASSERT_EQ(0, f.Sp(30, Cat({W(3), W(0), {1}})));
  EXPECT_FALSE(Doc_FindSyncMapByID(3)->GetEnabled());
  f.Time(4);
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);  // group 3 is off
  EXPECT_LT(f.Player(1).remaining, 0);

  // A stored sync-map subcue becomes its group's active map only when it is recalled, as a copy.
  ASSERT_EQ(0, f.Cue(101, SyncMapData(7, 9, {SyncEntry(1, 2, 5, 1, 0)})));
  EXPECT_EQ(nullptr, Doc_FindSyncMapByID(9));
  EXPECT_EQ(0, RecallSubcue(7, 0, true));
  const SyncMap* active = Doc_FindSyncMapByID(9);
  ASSERT_NE(nullptr, active);
  const auto* stored = static_cast<PV44SyncMapSubcue*>(Doc_FindSubcueByID(7));
  EXPECT_NE(stored->syncMap, active);
  EXPECT_EQ(1u, active->CountEntries());
  EXPECT_EQ(2, active->GetEntry(0)->bus);
  uint32 counts[9];
  Doc_GetCounts(counts);
  EXPECT_EQ(3u, counts[5]);
}

TEST(PraxSyncMap, EntryCountsPastTheFrameAreCut) {
  SyncFrame f;
  const Bytes one = SyncEntry(1, 0, 5, 1, 0);
  const Bytes partial(one.begin(), one.begin() + 20);
  ASSERT_EQ(0, f.Cue(101, Cat({SyncMapData(0x3fff, 3, {one}, 5), partial})));
  ASSERT_NE(nullptr, Doc_FindSyncMapByID(3));
  EXPECT_EQ(1u, Doc_FindSyncMapByID(3)->CountEntries());
  ASSERT_EQ(0, f.Cue(101, SyncMapData(0x3fff, 3, {}, 16383)));
  EXPECT_EQ(0u, Doc_FindSyncMapByID(3)->CountEntries());
  ASSERT_EQ(0, f.Cue(101, Bytes{0x7f, 0x7f, 3}));  // shorter than the header: ignored
  EXPECT_NE(nullptr, Doc_FindSyncMapByID(3));
  PRAX_FreeCues();
  EXPECT_EQ(10, f.Cue(101, SyncMapData(0x3fff, 3, {one})));
  PRAX_InitCues();
}

}  // namespace
}  // namespace prax
