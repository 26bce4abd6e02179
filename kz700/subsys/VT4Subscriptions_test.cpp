// Host subscriptions on a configured frame (reports as they leave on the link) and the packing of
// subscribed-value tables.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/VT4TestSupport.h"

namespace {

using namespace vt4test;

// Entry: one report entry of an integer value (0 has no groups).
Bytes Entry(int category, int i0, int i1, int spaceByte, uint32_t value) {
  return Cat({Addr(category, i0, i1, spaceByte), value == 0 ? Bytes{2, 0, 0} : Int(value)});
}
Bytes List(const std::vector<Bytes>& addresses) {
  Bytes l = {0};  // flags
  for (const Bytes& a : addresses) l = Cat({l, a, kCommit});
  return l;
}
uint32_t KeyOf(int category, int i0, int i1 = 0, int space = 0) {
  return VT4SubscriptionKey(space, PV44ControlPointSpec{category, i0, i1, 0});
}
prax::VT4SubscriptionRecord* Record(uint32_t key) { return vt4sub_subsystem->subscriptions.GetValue(key); }
void SetLevel(int i0, uint32_t v) { VT4SetValue(0, PV44ControlPointSpec{14, i0, 0, 0}, v, nullptr, -1, -1, -1); }
// Backdate: the subscription's last report lies far enough back to report again.
void Backdate(uint32_t key) { Record(key)->lastReportTime = TIMER_GET_COUNT(0) - 10000000u; }

TEST(VT4Subscriptions, ReportAtOnceThenOnChangeAndNotWithin20ms) {
  HostFrame f;
  ASSERT_EQ(0, f.Host(3, List({Cat({Addr(14, 1), Int(5)})})));
  const int charged = MDSERIAL_ThrottleCount(1);
  ASSERT_EQ(0, f.Host(0, List({Addr(14, 1)})));
  ASSERT_EQ(1u, f.Answers(0x30).size());
  EXPECT_EQ(Hex(Answer(0x30, Entry(14, 1, 0, 0x40, 5))), Hex(f.Answers(0x30)[0]));
  EXPECT_EQ(charged, MDSERIAL_ThrottleCount(1));  // the subscribe answer is not charged

  // Unchanged: no report, however long it waits.
  Backdate(KeyOf(14, 1));
  MIDISubSystemManager_Poll(f.mgr);
  EXPECT_EQ(1u, f.Answers(0x30).size());

  // Changed: not within 20 ms (760,000 counts) of the last report, then at once.
  SetLevel(1, 6);
  prax::VT4SubscriptionRecord* r = Record(KeyOf(14, 1));
  const uint32_t t = 4000000000u;  // the counter wraps: the difference is taken unsigned
  r->lastReportTime = t;
  MIDISysEx answer;
  answer.Empty();
  PollSubscription(KeyOf(14, 1), r, &answer, t + 760000u);
  EXPECT_EQ(0, answer.length);
  PollSubscription(KeyOf(14, 1), r, &answer, t + 760001u);
  AddSubscriptionResult(&answer, 0, nullptr, nullptr);
  ASSERT_EQ(2u, f.Answers(0x30).size());
  EXPECT_EQ(Hex(Answer(0x30, Entry(14, 1, 0, 0, 6))), Hex(f.Answers(0x30)[1]));
  EXPECT_EQ(t + 760001u, r->lastReportTime);
  EXPECT_GT(MDSERIAL_ThrottleCount(1), charged);  // poll reports are charged

  // Through the poll on the real clock: a change is reported once its 20 ms have passed.
  SetLevel(1, 7);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.Answers(0x30).size() < 3 && std::chrono::steady_clock::now() < give_up) {
    MDSERIAL_ResetThrottle();
    MIDISubSystemManager_Poll(f.mgr);
  }
  ASSERT_EQ(3u, f.Answers(0x30).size());
  EXPECT_EQ(Hex(Answer(0x30, Entry(14, 1, 0, 0, 7))), Hex(f.Answers(0x30)[2]));
}

TEST(VT4Subscriptions, TableOfSubscribeAndUnsubscribe) {
  HostFrame f;
  const struct {
    const char* what;
    int command;
    Bytes list;
    size_t reports;  // 0x30 frames sent
    uint32_t count;  // subscriptions afterwards
  } cases[] = {
      {"one point", 0, List({Addr(14, 1)}), 1, 1},
      {"the same point again: a fresh initial report", 0, List({Addr(14, 1)}), 1, 1},
      {"key 0 is never stored", 0, List({Addr(0, 0, 0, 0)}), 0, 1},
      {"space 5 is never stored", 0, List({Addr(14, 2, 0, 5)}), 0, 1},
      {"index0 2049 is index0 1", 0, List({Addr(14, 2049)}), 1, 1},
      {"a box of three points", 0, List({Cat({Addr(14, 3), Addr(14, 5)})}), 1, 4},
      {"unsubscribe one", 1, List({Addr(14, 4)}), 0, 3},
      {"unsubscribe key 0 does nothing", 1, List({Addr(0, 0)}), 0, 3},
      {"unsubscribe all", 2, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const size_t from = f.sent.size();
    ASSERT_EQ(0, f.Host(c.command, c.list)) << c.what;
    EXPECT_EQ(c.reports, f.Answers(0x30, from).size()) << c.what;
    EXPECT_EQ(c.count, (uint32_t)GetVT4SubscriptionCount()) << c.what;
  }
  // The repeated subscribe restarted the record and both reports were initial.
  ASSERT_EQ(0, f.Host(0, List({Addr(14, 1), Addr(14, 1)})));
  const std::vector<Bytes> r = f.Answers(0x30);
  EXPECT_EQ(Hex(Answer(0x30, Cat({Entry(14, 1, 0, 0x40, 0), Entry(14, 1, 0, 0x40, 0)}))), Hex(r.back()));
  EXPECT_EQ(1, GetVT4SubscriptionCount());
  EXPECT_EQ(0, Record(KeyOf(14, 2049))->initial);

  // The statistics message carries the count.
  ASSERT_EQ(0, f.Host(0, List({Cat({Addr(14, 10), Addr(14, 20)})})));
  const size_t from = f.sent.size();
  ASSERT_EQ(0, f.Dispatch(Frame(0, kFrameId, 33, {0})));
  ASSERT_EQ(from + 1, f.sent.size());
  const uint8_t* d = f.sent.back().data() + 9;
  EXPECT_EQ(12, d[30] | (d[31] << 7));
}

// A set by the host is not echoed back unless it asks (flags bit 1).
TEST(VT4Subscriptions, HostSetsAreEchoedOnlyWhenAsked) {
  HostFrame f;
  ASSERT_EQ(0, f.Host(0, List({Addr(14, 1)})));
  const struct {
    uint8_t flags;
    uint32_t value;
    bool reported;
  } cases[] = {{0, 9, false}, {2, 10, true}, {0, 11, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, f.Host(3, Cat({{c.flags}, Addr(14, 1), Int(c.value), kCommit})));
    Backdate(KeyOf(14, 1));
    const size_t from = f.sent.size();
    MIDISubSystemManager_Poll(f.mgr);
    const std::vector<Bytes> r = f.Answers(0x30, from);
    ASSERT_EQ(c.reported ? 1u : 0u, r.size()) << (int)c.flags;
    if (c.reported) {
      EXPECT_EQ(Hex(Answer(0x30, Entry(14, 1, 0, 0, c.value))), Hex(r[0]));
    }
    EXPECT_EQ((int32_t)c.value, Record(KeyOf(14, 1))->lastValue);
  }
}

// With little room on the link the poll goes on where it stopped, so every changed point is
// reported once before any is reported twice; get replies and reports take turns in front.
TEST(VT4Subscriptions, PollIsRoundRobinWithinTheThrottleAndAlternatesWithGets) {
  HostFrame f;
  std::vector<Bytes> points;
  for (int i = 0; i < 120; i++) points.push_back(Addr(14, 0, i));
  ASSERT_EQ(0, f.Host(0, List(points)));
  ASSERT_EQ(120, GetVT4SubscriptionCount());
  for (int i = 0; i < 120; i++) {
    VT4SetValue(0, PV44ControlPointSpec{14, 0, i, 0}, 50, nullptr, -1, -1, -1);
    Backdate(KeyOf(14, 0, i));
  }
  // Little room: a tick sends one report frame, then the throttle is full.
  auto tight = [&]() {
    MDSERIAL_ResetThrottle();
    MDSERIAL_MarkSentBytes(1, MDSERIAL_ThrottleLimit(1));
  };
  std::vector<int> order;
  const size_t from = f.sent.size();
  int ticks = 0;
  for (; ticks < 20 && order.size() < 120; ticks++) {
    tight();
    const size_t before = f.Answers(0x30, from).size();
    MIDISubSystemManager_Poll(f.mgr);
    const std::vector<Bytes> r = f.Answers(0x30, from);
    ASSERT_LT(before, r.size()) << ticks;
    for (size_t k = before; k < r.size(); k++) {
      EXPECT_LE(r[k].size(), 512u);
      for (size_t at = 7; at + 2 < r[k].size(); at += 11) order.push_back(r[k][at + 4] | (r[k][at + 5] << 7));
    }
  }
  EXPECT_GE(ticks, 3);  // no tick had room for all of them
  ASSERT_EQ(120u, order.size());
  EXPECT_EQ(120u, std::set<int>(order.begin(), order.end()).size());
  for (int i = 0; i < 120; i++) EXPECT_EQ(i, order[i]);

  // A waiting get request and changed subscriptions: whichever went last waits its turn.
  for (int i = 0; i < 120; i++) {
    VT4SetValue(0, PV44ControlPointSpec{14, 0, i, 0}, 51, nullptr, -1, -1, -1);
    Backdate(KeyOf(14, 0, i));
  }
  MDSERIAL_MarkSentBytes(1, 1000000);
  ASSERT_EQ(0, f.Host(4, Cat({{0}, W(7), Addr(14, 1), kCommit})));  // waits for room
  for (const bool getWasLast : {true, false}) {
    tight();
    vt4_last_flush_was_get = getWasLast;
    const size_t mark = f.sent.size();
    MIDISubSystemManager_Poll(f.mgr);
    ASSERT_LT(mark, f.sent.size()) << getWasLast;
    for (size_t k = mark; k < f.sent.size(); k++) EXPECT_EQ(getWasLast ? 0x30 : 0x31, f.sent[k][6]) << getWasLast;
  }
}

TEST(VT4Subscriptions, AnEntryTooLargeForAnyReportIsDropped) {
  HostFrame f;
  prax::VT4SubscriptionRecord r;
  MIDISysEx answer;
  answer.Empty();
  const std::string fits(493, 'x'), big(494, 'x');
  AddSubscriptionResult(&answer, KeyOf(1, 3, 2), &r, big.c_str());
  EXPECT_TRUE(f.AlertedWith("Couldn't add result, value 0,504 was too large for sysex (512)!"));
  EXPECT_EQ(0, answer.length);
  AddSubscriptionResult(&answer, KeyOf(1, 3, 2), &r, fits.c_str());
  AddSubscriptionResult(&answer, 0, nullptr, nullptr);
  ASSERT_EQ(1u, f.Answers(0x30).size());
  EXPECT_EQ(512u, f.Answers(0x30)[0].size());
}

// ---- Packing ------------------------------------------------------------------------------------

std::string BitsOf(const uint8_t* d, int n) {
  std::string s;
  for (int k = 0; k < n; k++)
    for (int j = 6; j >= 0; j--) s += ((d[k] >> j) & 1) ? '1' : '0';
  return s;
}

TEST(VT4Packing, RunsWidthsGapsAndBases) {
  const struct {
    const char* what;
    std::vector<uint16_t> values;
    std::vector<uint16_t> positions;  // empty: none
    std::string bits;                 // the stream, padded to whole bytes
  } cases[] = {
      {"5 6 7: width 3, no base", {5, 6, 7}, {}, "0011" "0" "0000" "0" "1101" "1110" "1111" "0" "00000"},
      {"1000 to 1003 at 10: gap 10, a 14-bit base, width 2",
       {1000, 1001, 1002, 1003},
       {10, 11, 12, 13},
       "0010" "0" "1010" "1" "1" "00001111101000" "100" "101" "110" "111" "0" "0000"},
      {"two runs: the second's gap counts from the first's end",
       {1, 1},
       {0, 20},
       "0001" "0" "0000" "0" "11" "0" "0001" "1" "00000000010011" "0" "11" "0" "000000"},
  };
  for (const auto& c : cases) {
    uint8_t out[VT4_PACKED_LIMIT];
    const int n = PackSubscriptionData(c.values.data(), c.positions.empty() ? nullptr : c.positions.data(),
                                       (int)c.values.size(), out);
    EXPECT_EQ(c.bits, BitsOf(out, n)) << c.what;
    std::vector<uint16_t> values(c.values.size() + 4), positions(c.values.size() + 4);
    const int read = UnpackSubscriptionData(out, n, values.data(), positions.data(), (int)values.size());
    ASSERT_EQ((int)c.values.size(), read) << c.what;
    for (int i = 0; i < read; i++) {
      EXPECT_EQ(c.values[i], values[i]) << c.what << " " << i;
      EXPECT_EQ(c.positions.empty() ? i : c.positions[i], positions[i]) << c.what << " " << i;
    }
  }
  uint8_t out[VT4_PACKED_LIMIT];
  EXPECT_EQ(4, PackSubscriptionData(std::vector<uint16_t>{5, 6, 7}.data(), nullptr, 3, out));
  EXPECT_EQ(0, PackSubscriptionData(nullptr, nullptr, 0, out));
}

// Many values of mixed widths at scattered positions come back; what would pass the 292 bytes
// the reader takes is left out and the rest still unpacks.
TEST(VT4Packing, RoundTripsAndStaysWithinItsBits) {
  std::vector<uint16_t> values, positions;
  uint16_t p = 0;
  for (int i = 0; i < 300; i++) {
    values.push_back((uint16_t)((i * 7919) % 32768));
    p = (uint16_t)(p + ((i % 5 == 0) ? 1 + (i % 40) : 1));
    positions.push_back(p);
  }
  for (const int count : {30, 300}) {
    uint8_t out[VT4_PACKED_LIMIT];
    const int n = PackSubscriptionData(values.data(), positions.data(), count, out);
    EXPECT_LE(n, VT4_PACKED_LIMIT);
    std::vector<uint16_t> v(count), q(count);
    const int read = UnpackSubscriptionData(out, n, v.data(), q.data(), count);
    EXPECT_GT(read, 0);
    if (count == 30) {
      EXPECT_EQ(30, read);
    } else {
      EXPECT_LT(read, 300);
    }
    for (int i = 0; i < read; i++) {
      EXPECT_EQ(values[i], v[i]) << i;
      EXPECT_EQ(positions[i], q[i]) << i;
    }
  }
  // Unpacking stops at its maximum and ignores bytes past 292.
  uint8_t junk[400];
  for (int i = 0; i < 400; i++) junk[i] = (uint8_t)(i * 37 & 0x7F);
  uint16_t v[8];
  EXPECT_LE(UnpackSubscriptionData(junk, 400, v, nullptr, 8), 8);
}

}  // namespace
