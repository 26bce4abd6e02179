// Tests of the hub sessions over real connections: a hub on a free loopback port, TCP clients
// that register their types, and an upstream link.
#include "kztcpcomd/KZTCPComSession.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "korvel/system/TestSetup.h"
#include "kztcpcomd/HubTestSupport.h"

namespace kztcpcomd {
namespace {

using testing::Bytes;
using testing::Framed;
using testing::HubCommand;
using testing::HubOnThread;
using testing::SysexLink;

// Runs each test against a fresh hub whose own id is 38 hex. The upstream connection type is put
// back to none afterwards because the filter table changes it, and the setting is not part of the
// fixture object.
class HubSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFrameID(HUB_FRAME_ID_HOST_FRAME);
    SetUpstreamConnectionType(HUB_UPSTREAM_NONE);
    ASSERT_TRUE(hub.Start());
  }
  void TearDown() override { SetUpstreamConnectionType(HUB_UPSTREAM_NONE); }

  HubOnThread hub;
};

// One row of the filter table: who sends which body, and exactly which links must get it.
struct FilterCase {
  const char* name;
  const char* sender;  // "up", "cl" (an unregistered client), "nest" (cl inside hub command 6),
                       // or a receiver's label
  Bytes body;
  // U is the upstream link; the other labels are the keys of the links map. The sender is never
  // listed, since a broadcast leaves it out.
  const char* receivers;  // labels, blank-separated
  // Set before the body is sent. The kzpraxemu filter consults it for target 3B.
  uint8 upstreamType;
};

// Splits at blanks. The loop also handles the terminating zero, so the last label is stored, and
// doubled blanks make no empty label. Because the result is a set, the order of labels in a table
// row has no effect.
std::set<std::string> Labels(const char* text) {
  std::set<std::string> out;
  std::string cur;
  for (const char* p = text;; p++) {
    if (*p == ' ' || *p == '\0') {
      if (!cur.empty()) out.insert(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// A set iterates in sorted order, so equal sets give equal strings and a failed comparison prints
// readable label lists.
std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& l : s) out += (out.empty() ? "" : " ") + l;
  return out;
}

// Connects one link per client type, plus a few variants, sends each body of the table once and
// compares the links that received it with the expected labels. A change to any branch of the
// filters should show up here as a changed label list.
TEST_F(HubSessionTest, EachClientTypeReceivesWhatItsFilterAccepts) {
  std::map<std::string, std::unique_ptr<SysexLink>> links;
  links["D"] = hub.Connect(HUB_CLIENT_DEAF);
  links["V"] = hub.Connect(HUB_CLIENT_CONSOLE);
  links["C"] = hub.Connect(HUB_CLIENT_CUSTOM);
  links["CA"] = hub.Connect(HUB_CLIENT_CUSTOM);
  links["A"] = hub.Connect(HUB_CLIENT_ALL_HEARING);
  links["K"] = hub.Connect(HUB_CLIENT_KNET);
  links["Q"] = hub.Connect(HUB_CLIENT_TQCONFIG);
  links["X"] = hub.Connect(HUB_CLIENT_STRESSTEST);
  links["E"] = hub.Connect(HUB_CLIENT_CUED);
  links["M"] = hub.Connect(HUB_CLIENT_MIXERD);
  // Index 5 is what the tplmd rows aim at, either as the target byte or through the mask of
  // command 8.
  links["P"] = hub.Connect(HUB_CLIENT_TPLMD, 5);
  links["M1"] = hub.Connect(HUB_CLIENT_MULTI, 0, 2);   // bit 1: like a console
  links["M18"] = hub.Connect(HUB_CLIENT_MULTI, 2, 2);  // bits 1 and 8: console or cued
  links["R"] = hub.Connect(HUB_CLIENT_TQD);
  // Index 38 makes this link the host frame's emulator, which is the one that may take target 3B.
  links["Z"] = hub.Connect(HUB_CLIENT_KZPRAXEMU, HUB_FRAME_ID_HOST_FRAME);
  // Stands for the senders "cl" and "nest". Being Deaf it must receive nothing, which is checked
  // for every row.
  std::unique_ptr<SysexLink> client = hub.Connect(HUB_CLIENT_DEAF);
  for (auto& l : links) ASSERT_NE(nullptr, l.second) << l.first;
  ASSERT_NE(nullptr, client);
  // C holds a prefix and a longer one that extends it. A body that leaves the longer one at its
  // last byte, 07 in place of 05, stops on an unmarked node and is refused, although the shorter
  // prefix fits.
  ASSERT_TRUE(links["C"]->Send(HubCommand(15, {0x1F, 0x7E, 0x31})));
  ASSERT_TRUE(links["C"]->Send(HubCommand(15, {0x1F, 0x7E, 0x31, 0x3E, 0x05})));
  // An empty prefix marks the root, so CA takes whatever passes the tag and form tests.
  ASSERT_TRUE(links["CA"]->Send(HubCommand(15)));
  // Clears what the setup produced, so that it is not counted against the first row.
  for (auto& l : links) ASSERT_TRUE(l.second->Drain());
  ASSERT_TRUE(hub.upstream->Drain());  // the type chords of the registrations

  // Three bodies for the console rule on b5 = 3: byte 16 zero passes, byte 16 set is refused, and
  // a 16-byte body, which ends at byte 15, passes.
  Bytes consoleReply20(20, 0);
  consoleReply20[0] = 0x1F, consoleReply20[1] = 0x7E, consoleReply20[2] = 0x31;
  consoleReply20[3] = 0x3E, consoleReply20[4] = 0x05, consoleReply20[5] = 0x03;
  Bytes consoleReply20Marked = consoleReply20;
  consoleReply20Marked[16] = 0x01;
  Bytes consoleReply16(consoleReply20.begin(), consoleReply20.begin() + 16);

  // Worked example for the target-set rows: index 5 with b5 = 9 gives k = 5 - 63 + 64 = 6. Bit 6
  // of the first mask byte is 40 hex, so that row reaches P, while 20 hex is bit 5 and does not. Z
  // receives both because the target is 3F, and U because the upstream filter takes all
  // well-formed client traffic.
  const FilterCase cases[] = {
      {"host reply from the frames",
       "up",
       {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21, 0x00},
       "V C CA A M M1 M18",
       0},
      {"host reply forged by a client", "cl", {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21, 0x00}, "U", 0},
      {"cued command from the frames",
       "up",
       {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x60, 0x00},
       "V C CA A E M M1 M18",
       0},
      {"cued command forged by a client", "cl", {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x60, 0x00}, "U", 0},
      {"host protocol to all ids from a client",
       "cl",
       {0x1F, 0x7E, 0x31, 0x3F, 0x60, 0x00},
       "E P M18 Z U",
       0},
      {"host protocol to all ids from the frames",
       "up",
       {0x1F, 0x7E, 0x31, 0x3F, 0x60, 0x00},
       "V C CA A E P M1 M18 Z",
       0},
      {"a longer registered prefix diverges",
       "up",
       {0x1F, 0x7E, 0x31, 0x3E, 0x07, 0x21, 0x00},
       "V CA A M M1 M18",
       0},
      {"console refuses b5 = 14", "up", {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x14}, "C CA A M", 0},
      {"console refuses b5 = 3 with b16 set", "up", consoleReply20Marked, "C CA A M", 0},
      {"console takes b5 = 3 with b16 = 0", "up", consoleReply20, "V C CA A M M1 M18", 0},
      {"console takes b5 = 3 in 16 bytes", "up", consoleReply16, "V C CA A M M1 M18", 0},
      {"system pong to all ids", "up", {0x1F, 0x7E, 0x00, 0x3F, 0x21}, "V CA A P M1 M18 Z", 0},
      {"system pong to the host", "up", {0x1F, 0x7E, 0x00, 0x3E, 0x05, 0x21}, "V CA A M M1 M18", 0},
      {"cued system reply from a client", "cl", {0x1F, 0x7E, 0x00, 0x3E, 0x05, 0x25}, "E M18 U", 0},
      {"tqconfig for the hub's id", "cl", {0x1F, 0x7E, 0x1E, 0x38, 0x01}, "Q Z U", 0},
      {"tqconfig for another id", "cl", {0x1F, 0x7E, 0x1E, 0x05, 0x01}, "U", 0},
      {"tplmd command for its index", "cl", {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x40}, "P U", 0},
      {"tplmd command without bit 40", "cl", {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x00}, "U", 0},
      {"tplmd in a target set",
       "cl",
       {0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x40, 0x00},
       "P Z U",
       0},
      {"tplmd not in a target set",
       "cl",
       {0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x09, 0x01, 0x20, 0x00},
       "Z U",
       0},
      {"tplmd reply to the host", "cl", {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x32}, "P U", 0},
      {"stress test reply", "up", {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x37}, "V C CA A X M M1 M18", 0},
      {"control surface from mixerd", "M", {0x1F, 0x7E, 0x32, 0x3F, 0x01}, "R Z U", 0},
      {"control surface from another client", "cl", {0x1F, 0x7E, 0x32, 0x3F, 0x01}, "Z U", 0},
      {"a simulated frame travels like the frames",
       "Z",
       {0x1F, 0x7E, 0x32, 0x38, 0x01},
       "V CA A R M1 M18",
       0},
      {"nested subsystem 14 reaches kzpraxemu", "nest", {0x1F, 0x7E, 0x14, 0x05, 0x01}, "Z U", 0},
      {"nested other traffic skips kzpraxemu",
       "nest",
       {0x1F, 0x7E, 0x31, 0x3F, 0x60, 0x00},
       "E P M18 U",
       0},
      {"MIDI show control", "up", {0x7F, 0x7F, 0x02, 0x01, 0x01}, "V CA A M1 M18 Z", 0},
      {"a body failing the form test", "up", {0x1F, 0x7F, 0x31, 0x3E, 0x05, 0x21}, "A", 0},
      {"subsystem 7E goes only upstream", "cl", {0x1F, 0x7E, 0x7E, 0x3F, 0x01}, "U", 0},
      {"target 3B without upstream link", "cl", {0x1F, 0x7E, 0x31, 0x3B, 0x05}, "Z U", 0},
      {"target 3B with an upstream link", "cl", {0x1F, 0x7E, 0x31, 0x3B, 0x05}, "U", 1},
      {"a three-byte body", "up", {0x1F, 0x7E, 0x31}, "V C CA A M1 M18", 0},
  };

  for (const FilterCase& c : cases) {
    SetUpstreamConnectionType(c.upstreamType);
    const std::string sender = c.sender;
    // Any sender other than up, cl and nest is the label of a registered link, needed where the
    // filter depends on the sender's type.
    SysexLink* from = (sender == "up")                       ? hub.upstream.get()
                      : (sender == "cl" || sender == "nest") ? client.get()
                                                             : links[sender].get();
    // For nest the body goes inside hub command 6, so it is forwarded with a raised nesting depth.
    // The receivers must still see the inner body alone.
    ASSERT_TRUE(from->Send(sender == "nest" ? HubCommand(6, c.body) : c.body)) << c.name;
    std::set<std::string> got;
    std::vector<Bytes> before;
    // The sender is synced before the receivers are read, and whatever it received meanwhile lands
    // in before, which must stay empty.
    ASSERT_TRUE(from->Sync(before)) << c.name;
    ASSERT_TRUE(client->Sync(before)) << c.name;
    EXPECT_TRUE(before.empty()) << c.name << ": the sender got something back";
    // Requires one copy at most, correctly framed. M18 is the telling case: the cued command from
    // the frames suits both its console and its cued member, yet must arrive once. An ASSERT in
    // here leaves only the lambda, so the loop goes on with the next link.
    auto collect = [&](const std::string& label, SysexLink& link) {
      std::vector<Bytes> msgs;
      ASSERT_TRUE(link.Sync(msgs)) << c.name << " " << label;
      if (msgs.empty()) return;
      EXPECT_EQ(1u, msgs.size()) << c.name << " " << label;
      EXPECT_EQ(Framed(c.body), msgs[0]) << c.name << " " << label;
      got.insert(label);
    };
    for (auto& l : links) {
      if (l.first != sender) collect(l.first, *l.second);
    }
    // The upstream link is not in the map, so it is read separately unless it was the sender.
    if (sender != "up") collect("U", *hub.upstream);
    // Both sides are compared in full, so an unexpected receiver fails the row just as a missing
    // one does.
    EXPECT_EQ(Join(Labels(c.receivers)), Join(got)) << c.name;
  }
}

// Follows the count of one type from 0 to 2 and back. The chord must keep the type until the last
// client of it has gone.
TEST_F(HubSessionTest, TypeChordFollowsTheMixerdClients) {
  // Mixerd is type 9, so its chord is 200 hex, sent as type 0B (multi) with the halves 04 and 00.
  const Bytes chord9 = Framed({0x1F, 0x7E, 0x30, 0x3F, 0x00, 0x0B, 0x04, 0x00});
  // An empty chord is sent as type 0, Deaf, with both halves zero.
  const Bytes deaf = Framed({0x1F, 0x7E, 0x30, 0x3F, 0x00, 0x00, 0x00, 0x00});
  // Spells the frame out byte by byte, checksum included, so that the comparisons below do not
  // rest on the Framed helper alone.
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x30, 0x3F, 0x00, 0x0B, 0x04, 0x00, 0x65, 0xF7}), chord9);

  std::unique_ptr<SysexLink> first = hub.Connect(HUB_CLIENT_MIXERD);
  ASSERT_NE(nullptr, first);
  // SetClientFilterType returns early when type, index and sub index are all unchanged, so this
  // must not cause a notice.
  ASSERT_TRUE(first->Send(HubCommand(0, {HUB_CLIENT_MIXERD, 0, 0})));  // the same values again
  ASSERT_TRUE(first->Drain());
  // The count rises from 1 to 2 and the chord stays the same, but the registration is still
  // reported upstream.
  std::unique_ptr<SysexLink> second = hub.Connect(HUB_CLIENT_MIXERD);
  ASSERT_NE(nullptr, second);
  std::vector<Bytes> got;
  ASSERT_TRUE(hub.upstream->Sync(got));
  ASSERT_EQ(2u, got.size());  // one notice per registration; the repeat sent none
  EXPECT_EQ(chord9, got[0]);
  EXPECT_EQ(chord9, got[1]);

  // Closing the link detaches its session, which first registers itself as Deaf. One mixerd client
  // remains, so the chord sent is unchanged.
  first->Close();
  std::vector<Bytes> afterFirst = hub.upstream->WaitForMessages(1);
  ASSERT_EQ(1u, afterFirst.size());
  EXPECT_EQ(chord9, afterFirst[0]);
  // Now the count drops to 0 and the upstream link must announce Deaf.
  second->Close();
  std::vector<Bytes> afterSecond = hub.upstream->WaitForMessages(1);
  ASSERT_EQ(1u, afterSecond.size());
  EXPECT_EQ(deaf, afterSecond[0]);
}

// Client links do not verify checksums, and the forwarded copy is framed anew from the body, so
// the damaged checksum must not survive the hub.
TEST_F(HubSessionTest, ClientSysexWithAWrongChecksumIsForwardedRechecksummed) {
  std::unique_ptr<SysexLink> client = hub.Connect(HUB_CLIENT_DEAF);
  ASSERT_NE(nullptr, client);
  const Bytes body = {0x1F, 0x7E, 0x31, 0x05, 0x07, 0x01};
  Bytes corrupt = Framed(body);
  // The checksum is the last byte before F7. Flipping bits with 11 hex always changes it and
  // leaves the top bit clear, so it remains a legal sysex data byte.
  corrupt[corrupt.size() - 2] ^= 0x11;
  ASSERT_TRUE(client->SendRaw(corrupt));
  ASSERT_TRUE(client->Drain());
  std::vector<Bytes> got;
  ASSERT_TRUE(hub.upstream->Sync(got));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Framed(body), got[0]);
}

// The counterpart for the upstream link, whose gateway does verify checksums.
TEST_F(HubSessionTest, FrameSysexWithAWrongChecksumFromUpstreamIsLoggedAndDropped) {
  korvel::testing::ScopedLogCollector log;
  // An all-hearing client judges by the tag alone, so a missing message cannot be put down to its
  // filter.
  std::unique_ptr<SysexLink> all = hub.Connect(HUB_CLIENT_ALL_HEARING);
  ASSERT_NE(nullptr, all);
  const Bytes body = {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21};
  Bytes corrupt = Framed(body);
  corrupt[corrupt.size() - 2] ^= 0x11;
  ASSERT_TRUE(hub.upstream->SendRaw(corrupt));
  // The intact copy follows the corrupt one on the same link. Its arrival shows that the link
  // still works after the drop.
  ASSERT_TRUE(hub.upstream->Send(body));
  ASSERT_TRUE(hub.upstream->Drain());
  std::vector<Bytes> got;
  ASSERT_TRUE(all->Sync(got));
  ASSERT_EQ(1u, got.size());  // only the intact copy
  EXPECT_EQ(Framed(body), got[0]);
  EXPECT_EQ(1, log->CountLinesContaining("Sysex checksum error!"));
}

// A body that does not start with 1F 7E must come out byte for byte as it went in, with no
// checksum added. The receiver is all-hearing because the form test would keep this body from the
// other client types.
TEST_F(HubSessionTest, ForeignSysexIsReframedWithoutChecksum) {
  std::unique_ptr<SysexLink> all = hub.Connect(HUB_CLIENT_ALL_HEARING);
  ASSERT_NE(nullptr, all);
  const Bytes foreign = {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7};
  ASSERT_TRUE(hub.upstream->SendRaw(foreign));
  ASSERT_TRUE(hub.upstream->Drain());
  std::vector<Bytes> got;
  ASSERT_TRUE(all->Sync(got));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(foreign, got[0]);
}

// Registration governs what a client receives, not what it may send.
TEST_F(HubSessionTest, ANeverRegisteredClientGetsNothingButReachesUpstream) {
  std::unique_ptr<SysexLink> deaf = hub.Connect(HUB_CLIENT_DEAF);
  ASSERT_NE(nullptr, deaf);
  // Addressed to all ids, so a registered emulator or tplmd client would get it; the Deaf one must
  // not.
  ASSERT_TRUE(hub.upstream->Send({0x1F, 0x7E, 0x31, 0x3F, 0x60, 0x00}));
  ASSERT_TRUE(hub.upstream->Drain());
  ASSERT_TRUE(deaf->Send({0x1F, 0x7E, 0x31, 0x05, 0x07}));
  std::vector<Bytes> got;
  ASSERT_TRUE(deaf->Sync(got));
  EXPECT_TRUE(got.empty());
  std::vector<Bytes> up;
  ASSERT_TRUE(hub.upstream->Sync(up));
  ASSERT_EQ(1u, up.size());
  EXPECT_EQ(Framed({0x1F, 0x7E, 0x31, 0x05, 0x07}), up[0]);
}

}  // namespace
}  // namespace kztcpcomd

namespace kztcpcomd {
namespace {

// Runs the Custom filter on a session without a server or connection. The tag must equal the
// session's receive what, or FilterMessage would refuse the body before looking at the prefix
// tree. The record only points at the bytes, so body has to outlive the call.
bool PassesCustom(const KZTCPComSession& s, const Bytes& body) {
  TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_WHAT_FROM_FRAMES, body.data(),
                             static_cast<uint32>(body.size()), nullptr);
  bool highPriority = false;
  return s.FilterMessage(record, HUB_CLIENT_CUSTOM, highPriority);
}

// Fills the tree almost to its limit, then checks that a refused prefix adds no node and that
// prefixes already stored still work.
TEST(KZTCPComSessionPrefixes, APrefixThatWouldPassTenThousandNodesIsRefusedWhole) {
  korvel::testing::ScopedLogCollector log;
  KZTCPComSession s(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES);
  auto prefix = [](uint8 first) {
    Bytes p = {0x1F, 0x7E, first};
    while (p.size() < 100) p.push_back(static_cast<uint8>(p.size()));
    return p;
  };
  // The first prefix makes 100 nodes, each later one 98 (1F 7E are shared).
  uint32 expected = 0;
  uint8 first = 0;
  // Stops at 100 + 101 * 98 = 9998 nodes, after 102 prefixes. Another 98 would make 10096, past
  // the limit.
  for (; expected + 98 <= HUB_MAX_CUSTOM_PREFIX_NODES; first++) {
    const Bytes p = prefix(first);
    ASSERT_EQ(korvel::B_NO_ERROR, s.RegisterCustomPrefix(p.data(), 100)) << int(first);
    expected += (first == 0) ? 100 : 98;
    ASSERT_EQ(expected, s.GetNumCustomPrefixNodes());
  }
  const Bytes refused = prefix(first);
  EXPECT_EQ(korvel::B_ERROR, s.RegisterCustomPrefix(refused.data(), 100));
  EXPECT_EQ(expected, s.GetNumCustomPrefixNodes());
  EXPECT_EQ(1, log->CountLinesContaining("refused a sysex prefix of 100 bytes"));
  // The walk gets through the shared 1F 7E and stops there, on a node without an end mark.
  EXPECT_FALSE(PassesCustom(s, refused));
  EXPECT_TRUE(PassesCustom(s, prefix(5)));
  const Bytes known = prefix(5);  // already in the tree: needs no node
  // All 50 nodes exist, so only an end mark is added, which works even with the tree nearly full.
  // The body checked next is exactly these 50 bytes and ends on the newly marked node.
  EXPECT_EQ(korvel::B_NO_ERROR, s.RegisterCustomPrefix(known.data(), 50));
  EXPECT_TRUE(PassesCustom(s, Bytes(known.begin(), known.begin() + 50)));
}

// The refused prefix extends a registered one with FF, which would lead the walk onto the shared
// end-mark node and hang a child below it.
TEST(KZTCPComSessionPrefixes, APrefixHoldingFFIsRefusedAndTheEndMarkStaysEmpty) {
  korvel::testing::ScopedLogCollector log;
  KZTCPComSession s(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES);
  const Bytes p = {0x1F, 0x7E, 0x31};
  ASSERT_EQ(korvel::B_NO_ERROR, s.RegisterCustomPrefix(p.data(), 3));
  const Bytes bad = {0x1F, 0x7E, 0x31, 0xFF, 0x05};
  EXPECT_EQ(korvel::B_ERROR, s.RegisterCustomPrefix(bad.data(), 5));
  // Still the three nodes of the first prefix: the FF test comes before anything is added.
  EXPECT_EQ(3u, s.GetNumCustomPrefixNodes());
  EXPECT_TRUE(PassesCustom(s, {0x1F, 0x7E, 0x31, 0x3E}));
  // Leaves the tree after 1F 7E, where no prefix ends.
  EXPECT_FALSE(PassesCustom(s, {0x1F, 0x7E, 0x30}));
}

TEST(KZTCPComSessionFilters, HostCommandsThreeSeventeenAndEighteenGoUpstreamFirst) {
  // Made with the upstream link's tags, so the to-frames records below match its receive what.
  KZTCPComSession up(HUB_WHAT_TO_FRAMES, HUB_WHAT_FROM_FRAMES);
  for (uint8 command = 0; command < 20; command++) {
    // Five bytes is the shortest body that has a command in byte 4.
    const uint8 body[] = {0x1F, 0x7E, 0x31, 0x05, command};
    TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_WHAT_TO_FRAMES, body,
                               sizeof(body), nullptr);
    // Reset for every command, because the filter sets the flag but never clears it.
    bool highPriority = false;
    EXPECT_TRUE(up.FilterMessage(record, HUB_CLIENT_UPSTREAM, highPriority));
    EXPECT_EQ(command == 3 || command == 17 || command == 18, highPriority) << int(command);
  }
}

TEST(KZTCPComSessionFilters, TypeNamesAndMasks) {
  EXPECT_STREQ("Vantrel", KZTCPComSession::ClientTypeName(HUB_CLIENT_CONSOLE));
  EXPECT_STREQ("kzpraxemu", KZTCPComSession::ClientTypeName(HUB_CLIENT_KZPRAXEMU));
  // 14 is the first value past the last known type.
  EXPECT_STREQ("<Unknown>", KZTCPComSession::ClientTypeName(14));
  // Index and sub index play no part in the mask unless the type is multi.
  EXPECT_EQ(1u << 9, KZTCPComSession::TypeMask(HUB_CLIENT_MIXERD, 7, 7));
  // 2 shifted left by 7 is 100 hex, and the sub index adds bit 1.
  EXPECT_EQ(0x102u, KZTCPComSession::TypeMask(HUB_CLIENT_MULTI, 2, 2));
  EXPECT_EQ(0x2u, KZTCPComSession::TypeMask(HUB_CLIENT_MULTI, 0x10, 2));  // bit 11 never counts
}

}  // namespace
}  // namespace kztcpcomd
