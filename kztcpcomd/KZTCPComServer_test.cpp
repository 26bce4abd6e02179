// Tests of the hub daemon: run as a child process on a free port, with loopback listeners for
// its upstream hosts, a pty for a serial port, TCP clients and UDP datagrams.
#include "kztcpcomd/KZTCPComServer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/util/ReleaseVersion.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kztcpcomd/HubProcessTestSupport.h"

namespace kztcpcomd {
namespace {

using testing::Body;
using testing::Bytes;
using testing::Framed;
using testing::HubCommand;
using testing::HubProcess;
using testing::Listener;
using testing::SysexLink;

// Shorter timers than the HubTimings defaults: keep-alive 100 ms for 10 s, restart pause 100 ms
// for 2 s, connect 500 ms for 5 s, launch delay 300 ms for 2 s. The announcement interval has no
// word here.
const std::vector<std::string> kFast = {"keepalive_ms=100", "restart_ms=100", "connect_ms=500",
                                        "launch_ms=300"};

std::vector<std::string> Words(std::vector<std::string> extra) {
  std::vector<std::string> w = kFast;
  w.insert(w.end(), extra.begin(), extra.end());
  return w;
}

// Command 0x0D (13) to target 3F, as BroadcastDeath queues it. Framed puts a byte in front of the
// body and a checksum and end byte behind it.
const Bytes kKill = Framed({0x1F, 0x7E, 0x30, 0x3F, 0x0D});
// Command 0 as the hub sends it upstream while a mixerd client is registered. A new upstream head
// must get it again, so the failover tests look for it after each switch.
const Bytes kChordMixerd = Framed({0x1F, 0x7E, 0x30, 0x3F, 0x00, 0x0B, 0x04, 0x00});

// Command 0x13 (19) from id 0x38 with the version low byte first. Sysex data bytes must stay below
// 0x80, so each byte is masked to 7 bits: 0x04060100 would travel as 00 01 06 04.
Bytes Announcement() {
  const uint32 v = vexo::GetKZReleaseVersion();
  return Framed({0x1F, 0x7E, 0x30, 0x3F, 0x13, 0x38, static_cast<uint8>(v & 0x7F),
                 static_cast<uint8>((v >> 8) & 0x7F), static_cast<uint8>((v >> 16) & 0x7F),
                 static_cast<uint8>((v >> 24) & 0x7F)});
}

// Indexes run one ahead of the body because m[0] is the framing byte. The size check also makes
// sure that m[7], the text length, is present.
bool IsLogAlert(const Bytes& m) {
  return m.size() > 7 && m[1] == 0x1F && m[2] == 0x7E && m[3] == 0x00 && m[4] == 0x3E &&
         m[5] == 0x38 && m[6] == 0x01;
}

// CollectAll: the messages link holds before its next echo.
std::vector<Bytes> CollectAll(SysexLink& link) {
  std::vector<Bytes> got;
  // EXPECT, because ASSERT macros return void and cannot stand in a function with a result. After
  // a failed Sync the caller still gets what had arrived.
  EXPECT_TRUE(link.Sync(got));
  return got;
}

// Collect: the same without the hub's own traffic: announcements, log lines and the answers to
// echoes sent while the link was a backup (whose input the hub reads only once it is the head).
std::vector<Bytes> Collect(SysexLink& link) {
  std::vector<Bytes> out;
  for (Bytes& m : CollectAll(link)) {
    // Matches command 9 under id 0x38. This hides echo answers as well, so a test that checks an
    // echo itself has to use CollectAll.
    const bool staleEcho = m.size() > 5 && m[3] == 0x30 && m[4] == 0x38 && m[5] == 0x09;
    if (m != Announcement() && !IsLogAlert(m) && !staleEcho) out.push_back(m);
  }
  return out;
}

// For links where log lines or other traffic may be mixed in, so that comparing the whole list
// would depend on timing.
bool Holds(const std::vector<Bytes>& msgs, const Bytes& m) {
  for (const Bytes& x : msgs) {
    if (x == m) return true;
  }
  return false;
}

TEST(HubDaemon, LogsItsPortsAndEndsWithZeroOnEitherSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    HubProcess hub;
    ASSERT_TRUE(hub.StartServing(Words({}))) << hub.Output();
    EXPECT_EQ(1, hub.Count("kztcpcomd: serving TCP port " + std::to_string(hub.port) +
                           " and UDP port " + std::to_string(hub.port)));
    hub.Signal(sig);
    EXPECT_EQ(0, hub.WaitForExit()) << sig << hub.Output();
  }
}

// A taken accept port at start-up ends the process with 1, unlike a lost or unreachable upstream,
// after which the hub builds itself again.
TEST(HubDaemon, ASecondHubOnTheSamePortIsRefused) {
  HubProcess first;
  ASSERT_TRUE(first.StartServing(Words({})));
  HubProcess second;
  ASSERT_TRUE(second.Start(Words({"port=" + std::to_string(first.port)}), false));
  EXPECT_EQ(1, second.WaitForExit());
  EXPECT_EQ(1, second.Count("TCP port " + std::to_string(first.port) + " is already in use"));
  // The first keeps serving.
  auto client = first.Connect();
  ASSERT_NE(nullptr, client);
  EXPECT_TRUE(client->Drain());
}

TEST(HubDaemon, CommandsAnsweredOnTheSendingLink) {
  HubProcess hub;
  ASSERT_TRUE(hub.StartServing(Words({})));
  auto client = hub.Connect();
  ASSERT_NE(nullptr, client);

  // Echo: the same body, with a fresh checksum.
  const Bytes echo = HubCommand(9, {0x01, 0x02});
  Bytes corrupt = Framed(echo);
  // The checksum is the byte before the end byte. Flipping bits with 0x22 makes it wrong but
  // leaves bit 7 clear, so it is still a legal sysex data byte. The hub answers all the same, with
  // a correct checksum.
  corrupt[corrupt.size() - 2] ^= 0x22;
  ASSERT_TRUE(client->SendRaw(corrupt));
  std::vector<Bytes> got = CollectAll(*client);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Framed(echo), got[0]);

  struct Case {
    const char* name;
    Bytes body;
    std::vector<Bytes> replies;
  };
  const Bytes state = Framed({0x1F, 0x7E, 0x30, 0x3E, 0x00, 0x00, 0x00});
  // The fourth body byte is the target: 38 (this hub), 3F (all) and 7E (the host) are accepted, 05
  // belongs to another device and gets no answer. Commands 6 and 7 carry a whole inner message,
  // which is unwrapped and executed, so the innermost command 12 produces the state reply.
  const Case cases[] = {
      {"state without host", HubCommand(12), {state}},
      {"state to all ids", {0x1F, 0x7E, 0x30, 0x3F, 0x0C}, {state}},
      {"state to the host", {0x1F, 0x7E, 0x30, 0x7E, 0x0C}, {state}},
      {"another target", {0x1F, 0x7E, 0x30, 0x05, 0x0C}, {}},
      {"a number above 20", HubCommand(21), {}},
      {"nested twice", HubCommand(6, HubCommand(6, HubCommand(12))), {state}},
      {"nested 7", HubCommand(7, HubCommand(12)), {state}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(client->Send(c.body)) << c.name;
    EXPECT_EQ(c.replies, Collect(*client)) << c.name;
  }

  // Nested more than 64 deep: dropped, logged.
  Bytes deep = HubCommand(12);
  // Builds 65 envelopes around command 12, one more than the 64 allowed. The Collect below gets
  // its echo answered, so the drop leaves the link usable.
  for (int i = 0; i < 65; i++) deep = HubCommand(6, deep);
  ASSERT_TRUE(client->Send(deep));
  EXPECT_TRUE(Collect(*client).empty());
  EXPECT_TRUE(hub.WaitForOutput("Dropped a hub command nested more than 64 deep."));
}

TEST(HubDaemon, RegistrationMasterFlagAndLogLinesAsSysex) {
  HubProcess hub;
  ASSERT_TRUE(hub.StartServing(Words({})));
  auto deaf = hub.Connect();
  auto console = hub.Connect(HUB_CLIENT_CONSOLE);
  auto shortOne = hub.Connect();
  ASSERT_TRUE(deaf && console && shortOne);
  // Below the minimum length: not registered (it stays Deaf and gets nothing).
  ASSERT_TRUE(shortOne->Send({0x1F, 0x7E, 0x30, 0x38, 0x00, HUB_CLIENT_CONSOLE}));
  // The round trip makes sure the hub has already handled the short registration. Without it, an
  // empty result further down could just mean that the message was still on its way.
  ASSERT_TRUE(shortOne->Drain());

  auto cued = hub.Connect(HUB_CLIENT_CUED, 0);  // n = 7: sub index 0
  ASSERT_NE(nullptr, cued);
  // The first cued registration makes the hub send the kill command to its sessions whose type is
  // not Deaf. The console gets it once; the two links still Deaf get nothing.
  EXPECT_EQ(std::vector<Bytes>{kKill}, Collect(*console));
  EXPECT_TRUE(Collect(*deaf).empty());
  EXPECT_TRUE(Collect(*shortOne).empty());
  auto second = hub.Connect(HUB_CLIENT_CUED);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(Collect(*console).empty()) << "the second registration does nothing more";

  // Time-code logic with rate 7: "Unknown", logged as a line that reaches the cued clients as
  // the system alert 1F 7E 00 3E 38 01 <n> <text>.
  ASSERT_TRUE(console->Send(HubCommand(16, {7})));
  ASSERT_TRUE(
      hub.WaitForOutput("Time Code Logic set to Rate=(Unknown) DropFrame=(Detect from Stream)."));
  const std::string line =
      "kztcpcomd: Time Code Logic set to Rate=(Unknown) DropFrame=(Detect from Stream).";
  // The length byte counts the daemon prefix too: 11 characters of "kztcpcomd: " plus 69 of
  // message give 80 (0x50), below the 112 limit. An info line carries no level mark.
  Bytes alert = {0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x01, static_cast<uint8>(line.size())};
  alert.insert(alert.end(), line.begin(), line.end());
  std::vector<Bytes> logs = CollectAll(*cued);
  EXPECT_TRUE(Holds(logs, Framed(alert))) << logs.size();

  // Version check from frame 0 with version 0: a warning, "&w" marked.
  ASSERT_TRUE(console->Send(HubCommand(19, {0x00, 0, 0, 0, 0})));
  const std::string mismatch =
      "KZ-GRX firmware version mismatch detected:  kzpraxemu has v4.6.1, "
      "but Frame #1 has (Unspecified)";
  ASSERT_TRUE(hub.WaitForOutput(mismatch));
  std::string text = "&wkztcpcomd: " + mismatch;
  // The "&w" mark and the prefix count towards HUB_MAX_LOG_LINE_BYTES. This text has 2 + 11 + 96 =
  // 109 bytes and just fits; a longer version string would be cut as the hub cuts it.
  if (text.size() > 112) text.resize(112);
  Bytes warn = {0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x01, static_cast<uint8>(text.size())};
  warn.insert(warn.end(), text.begin(), text.end());
  const std::vector<Bytes> warnings = CollectAll(*cued);
  EXPECT_TRUE(Holds(warnings, Framed(warn))) << ::testing::PrintToString(warnings);
}

TEST(HubDaemon, CommandFourteenTwiceLaunchesTheDaemonsOnce) {
  HubProcess hub;
  ASSERT_TRUE(hub.StartServing(Words({})));
  auto client = hub.Connect();
  ASSERT_NE(nullptr, client);
  // Both commands go out in one write, so the second is handled while the first launch is still
  // waiting out its 300 ms. ArmLaunch does nothing while a launch is armed.
  Bytes both = Framed(HubCommand(14));
  const Bytes again = both;
  both.insert(both.end(), again.begin(), again.end());
  ASSERT_TRUE(client->SendRaw(both));
  ASSERT_TRUE(hub.WaitForOutput("Master daemons launched."));
  // One more round trip past a second launch delay would show a second launch.
  ASSERT_TRUE(client->Drain());
  EXPECT_EQ(1, hub.Count("^!VwnwyjOwlwso!^"));
  EXPECT_EQ(1, hub.Count("Master daemons launched."));
}

// A hub with two upstream hosts A and B joined into one failover stream.
class FailoverTest : public ::testing::Test {
 protected:
  // The order of the host words sets the order in the failover stream: A is the head, B the
  // backup. The hub connects upstream before it serves, so both connections are already waiting
  // when StartServing returns.
  void SetUp() override {
    ASSERT_TRUE(hub.StartServing(Words({"master", "host=127.0.0.1:" + std::to_string(a.port),
                                        "host=127.0.0.1:" + std::to_string(b.port)})))
        << hub.Output();
    linkA = a.Accept();
    linkB = b.Accept();
    ASSERT_TRUE(linkA && linkB);
  }
  // Members are destroyed in reverse order: links, listeners, then the hub. The listeners are
  // built before SetUp runs, so their ports are known when the hub's words are put together.
  HubProcess hub;
  Listener a, b;
  std::unique_ptr<SysexLink> linkA, linkB;
};

TEST_F(FailoverTest, MasterKillMessageAnnouncementChordAndFailovers) {
  EXPECT_EQ(1, hub.Count("Master Daemon mode activated."));
  std::vector<Bytes> first;
  // Log alerts may arrive between the two messages, so they are skipped and the wait is repeated
  // up to ten times. The order matters: the kill command goes out on attach, ahead of the
  // announcement.
  for (int round = 0; round < 10 && first.size() < 2; round++) {
    for (Bytes& m : linkA->WaitForMessages(1)) {
      if (!IsLogAlert(m)) first.push_back(m);
    }
  }
  ASSERT_LE(2u, first.size());
  EXPECT_EQ(kKill, first[0]);
  EXPECT_EQ(Announcement(), first[1]);

  auto mixerd = hub.Connect(HUB_CLIENT_MIXERD);
  ASSERT_NE(nullptr, mixerd);
  EXPECT_EQ(std::vector<Bytes>{kChordMixerd}, Collect(*linkA));

  // Command 18 rotates A, B to B, A: the chord goes to B; a second one brings A back.
  ASSERT_TRUE(mixerd->Send(HubCommand(18)));
  ASSERT_TRUE(hub.WaitForOutput("Forcing an immediate failover"));
  // B's echo is read only once B is the head, so a completed Collect here also shows that the
  // rotation took effect.
  EXPECT_EQ(std::vector<Bytes>{kChordMixerd}, Collect(*linkB));
  ASSERT_TRUE(mixerd->Send(HubCommand(18)));
  // The output accumulates, so the count of 2 is needed; the line from the first rotation would
  // otherwise satisfy the wait at once.
  ASSERT_TRUE(hub.WaitForOutput("Forcing an immediate failover", 2));
  EXPECT_EQ(std::vector<Bytes>{kChordMixerd}, Collect(*linkA));

  // Traffic from a client goes to the head only.
  ASSERT_TRUE(mixerd->Send({0x1F, 0x7E, 0x31, 0x05, 0x07}));
  // The round trip on the client link makes sure the hub has read the message before A is asked
  // for it.
  ASSERT_TRUE(mixerd->Drain());
  EXPECT_EQ(std::vector<Bytes>{Framed({0x1F, 0x7E, 0x31, 0x05, 0x07})}, Collect(*linkA));

  // Closing A fails over to B.
  linkA->Close();
  ASSERT_TRUE(hub.WaitForOutput(
      "DataIO failover occurred, sending type chord filter to new upstream DataIO!"));
  EXPECT_EQ(std::vector<Bytes>{kChordMixerd}, Collect(*linkB));

  // Losing the last link restarts the server, which connects to both again.
  linkB->Close();
  // The wording of this line does not follow the timer: here the pause is the 100 ms of
  // restart_ms. The listeners are still open, so the rebuilt server can connect to both hosts
  // again.
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd will restart in two seconds..."));
  EXPECT_NE(nullptr, a.Accept());
  EXPECT_NE(nullptr, b.Accept());
}

TEST_F(FailoverTest, ADatagramRegistersTheUDPSession) {
  // Takes in the kill command and the announcement sent on attach, so that fewer messages stand
  // before the chord in the loop below.
  linkA->WaitForMessages(2);
  const int s = korvel::CreateUDPSocket();
  ASSERT_EQ(korvel::B_NO_ERROR,
            korvel::SetUDPSocketTarget(s, korvel::KORVEL_LOOPBACK_IP, hub.port));
  // A full registration: type and two more bytes. The UDP session registers like a TCP client, so
  // the chord sent upstream must now include it. No shared memory key is set, so the allow-list
  // passes any sender.
  const Bytes reg = Framed(HubCommand(0, {HUB_CLIENT_MIXERD, 0, 0}));
  ASSERT_EQ(static_cast<ssize_t>(reg.size()), send(s, reg.data(), reg.size(), 0));
  // The greeting and log alerts may still be arriving: read on until the chord is seen.
  bool chord = false;
  for (int round = 0; round < 10 && !chord; round++) {
    for (const Bytes& m : linkA->WaitForMessages(1)) chord = chord || m == kChordMixerd;
  }
  korvel::CloseSocket(s);
  EXPECT_TRUE(chord);
}

TEST(HubDaemon, OneChildGetsTheFailoverPassedUpstream) {
  Listener a;
  HubProcess hub;
  ASSERT_TRUE(hub.StartServing(Words({"host=127.0.0.1:" + std::to_string(a.port)})));
  auto link = a.Accept();
  ASSERT_NE(nullptr, link);
  auto client = hub.Connect();
  ASSERT_NE(nullptr, client);
  // With one host AddUpstreamDataIO keeps the plain stream, so there is no FailoverDataIO to
  // rotate. The hub logs this and passes command 18 (0x12) upstream to target 3F instead.
  ASSERT_TRUE(client->Send(HubCommand(18)));
  ASSERT_TRUE(hub.WaitForOutput("Redundant upstream connections aren't enabled"));
  EXPECT_TRUE(Holds(Collect(*link), Framed({0x1F, 0x7E, 0x30, 0x3F, 0x12})));
  // The state names the TCP upstream link.
  ASSERT_TRUE(client->Send(HubCommand(12)));
  // The last byte is 1 with a TCP upstream link; the hub without a host answered 0 there.
  EXPECT_EQ(std::vector<Bytes>{Framed({0x1F, 0x7E, 0x30, 0x3E, 0x00, 0x00, 0x01})},
            Collect(*client));
}

TEST(HubDaemon, SerialUpstreamGetsTheKeepAlive) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_LE(0, master);
  // The slave side can be opened by the hub only after grantpt and unlockpt. The name is copied
  // because ptsname returns a static buffer.
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  const std::string device = ptsname(master);
  HubProcess hub;
  // The first device cannot be opened. That is logged and adds nothing to the upstream stream, so
  // the hub still starts on the second one.
  ASSERT_TRUE(hub.StartServing(Words({"host=serial./nonexistent/tty", "host=serial." + device})))
      << hub.Output();
  EXPECT_EQ(1, hub.Count("Couldn't open serial device [/nonexistent/tty]"));
  EXPECT_EQ(1, hub.Count("Opened serial device [" + device + "]"));
  const Bytes keepAlive = Framed({0x1F, 0x7E, 0x31, 0x3B, 0x05});
  // Built from a range rather than a C string, so the length is kept whatever the bytes are. Reads
  // may split a message, hence the search over all the bytes gathered so far.
  const std::string wanted(keepAlive.begin(), keepAlive.end());
  std::string got;
  const uint64 end = korvel::GetRunTime64() + 10000000;
  auto count = [&] {
    int n = 0;
    for (size_t at = got.find(wanted); at != std::string::npos; at = got.find(wanted, at + 1)) n++;
    return n;
  };
  // Two copies show that the keep-alive repeats and is not just sent on attach. The deadline is 10
  // s in microseconds; the 100 ms poll lets the loop check it while the line is quiet.
  while (count() < 2 && korvel::GetRunTime64() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[1024];
    const ssize_t r = read(master, buf, sizeof(buf));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  close(master);
  EXPECT_LE(2, count());
}

TEST(HubDaemon, UnreachableUpstreamRetriesAndServesNobody) {
  // Opening a listener and letting it go gives a port that nobody listens on, so the connect is
  // refused.
  uint16 closed = 0;
  {
    Listener gone;
    closed = gone.port;
  }
  HubProcess hub;
  ASSERT_TRUE(hub.Start(Words({"host=127.0.0.1:" + std::to_string(closed)})));
  // Two restart lines show that the hub keeps trying. It opens no accept port meanwhile, and
  // SIGTERM still ends it with 0.
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd will restart in two seconds...", 2)) << hub.Output();
  EXPECT_EQ(0, hub.Count("serving TCP port"));
  hub.Signal(SIGTERM);
  EXPECT_EQ(0, hub.WaitForExit());
}

TEST(HubDaemon, KNetLinksGroupsAndClosing) {
  HubProcess hub;
  ASSERT_TRUE(hub.StartServing(Words({})));
  auto client = hub.Connect();
  ASSERT_NE(nullptr, client);
  Listener peer;
  // Command 1 carries the address as 12 ASCII digits, three per octet, then the port in three
  // 7-bit groups and c and s in two each, low group first. Port 2980 becomes 24 17 00 and c = 2
  // becomes 02 00.
  auto open = [&](uint16 c, uint16 s) {
    Bytes d;
    for (char ch : std::string("127000000001")) d.push_back(static_cast<uint8>(ch));
    d.push_back(peer.port & 0x7F);
    d.push_back((peer.port >> 7) & 0x7F);
    d.push_back((peer.port >> 14) & 0x7F);
    d.push_back(c & 0x7F), d.push_back(c >> 7), d.push_back(s & 0x7F), d.push_back(s >> 7);
    return HubCommand(1, d);
  };
  std::vector<std::unique_ptr<SysexLink>> links;
  // Two links share c1 and one has c2, all with s5. Accepting after each send keeps links in the
  // order of opening, which the indexes below rely on.
  for (uint16 c : {1, 1, 2}) {
    ASSERT_TRUE(client->Send(open(c, 5)));
    links.push_back(peer.Accept());
    ASSERT_NE(nullptr, links.back());
  }
  EXPECT_TRUE(hub.WaitForOutput(
      "Opening KNet connection (c2:s5) to [127.0.0.1:" + std::to_string(peer.port) + "]"));
  const Bytes inner = {0x1F, 0x7E, 0x31, 0x05, 0x09};
  // Command 2 takes an s number (05 00 is 5) followed by the complete message to pass on.
  Bytes group = {0x05, 0x00};
  group.insert(group.end(), inner.begin(), inner.end());
  ASSERT_TRUE(client->Send(HubCommand(2, group)));
  ASSERT_TRUE(client->Drain());
  int copies = 0;
  std::vector<int> per;
  for (auto& l : links) {
    const size_t n = Collect(*l).size();
    per.push_back(static_cast<int>(n));
    copies += static_cast<int>(n);
  }
  // Three links match s5 but just two copies go out, one per c number. Which of the two c1 links
  // gets its copy is left open.
  EXPECT_EQ(2, copies);
  EXPECT_EQ(1, per[2]) << "c2 gets its copy";

  // Command 5 closes by c number and command 4 by s number. After c2 is gone, closing s5 leaves
  // the two c1 links, so their log line appears twice and that of c2 stays at one.
  ASSERT_TRUE(client->Send(HubCommand(5, {0x02, 0x00})));
  EXPECT_TRUE(links[2]->WaitForMessages(1).empty());  // its stream ends
  ASSERT_TRUE(client->Send(HubCommand(4, {0x05, 0x00})));
  ASSERT_TRUE(hub.WaitForOutput("Closing KNet connection (c1:s5)", 2));
  EXPECT_EQ(1, hub.Count("Closing KNet connection (c2:s5)"));
  EXPECT_TRUE(links[0]->WaitForMessages(1).empty());
  EXPECT_TRUE(links[1]->WaitForMessages(1).empty());

  // A failed connect is logged; the hub goes on.
  uint16 closed = 0;
  {
    Listener gone;
    closed = gone.port;
  }
  Bytes d;
  for (char ch : std::string("127000000001")) d.push_back(static_cast<uint8>(ch));
  // The top port group needs no mask: a 16-bit port shifted right by 14 is at most 3. The rest is
  // c = 3 and s = 5.
  d.insert(d.end(), {static_cast<uint8>(closed & 0x7F), static_cast<uint8>((closed >> 7) & 0x7F),
                     static_cast<uint8>(closed >> 14), 3, 0, 5, 0});
  ASSERT_TRUE(client->Send(HubCommand(1, d)));
  EXPECT_TRUE(hub.WaitForOutput("KNet connection failed!"));
  // Unlike a lost upstream link, a failed KNet connect does not end the server, so the client link
  // still answers.
  EXPECT_TRUE(client->Drain());
}

// SendDatagram: body, framed, to the hub's UDP port from the loopback address from.
bool SendDatagram(uint32 from, uint16 port, const Bytes& body) {
  const int s = korvel::CreateUDPSocket();
  const Bytes d = Framed(body);
  const bool ok =
      korvel::BindUDPSocket(s, 0, nullptr, from) == korvel::B_NO_ERROR &&
      korvel::SetUDPSocketTarget(s, korvel::KORVEL_LOOPBACK_IP, port) == korvel::B_NO_ERROR &&
      send(s, d.data(), d.size(), 0) == static_cast<ssize_t>(d.size());
  korvel::CloseSocket(s);
  return ok;
}

TEST(HubDaemon, TheAllowListGuardsDatagramsAndEvictsClients) {
  const std::string why = korvel::testing::SystemVUnavailableReason();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string key = korvel::testing::UniqueAreaName("kztcpcomd-allow-");
  // Must match GetAllowListName, which is the key followed by "_allowedips". The unique key keeps
  // runs on the same machine apart.
  const std::string name = key + "_allowedips";
  constexpr uint32 kAllLocal = 0x7F000001, kTwo = 0x7F000002, kThree = 0x7F000003;
  // Replaces the whole area, because its size is the list length: 4 bytes for each host-order
  // address. A failed ASSERT in here leaves just the lambda; the test is marked failed but runs
  // on.
  auto writeList = [&](const std::vector<uint32>& ips) {
    korvel::testing::RemoveArea(name.c_str());
    korvel::SharedMemory area;
    ASSERT_EQ(korvel::B_NO_ERROR,
              area.SetArea(name.c_str(), static_cast<uint32>(4 * ips.size()), true));
    memcpy(area.GetAreaPointer(), ips.data(), 4 * ips.size());
  };
  writeList({kAllLocal, kTwo});
  HubProcess hub;
  ASSERT_TRUE(hub.StartServing(Words({"shmem=" + key})));
  auto client = hub.Connect(HUB_CLIENT_CONSOLE);
  ASSERT_NE(nullptr, client);

  // A datagram from a sender the list refuses is not read at all; an allowed one is.
  ASSERT_TRUE(SendDatagram(kThree, hub.port, HubCommand(16, {1, 0})));
  ASSERT_TRUE(SendDatagram(kTwo, hub.port, HubCommand(16, {2, 0})));
  ASSERT_TRUE(hub.WaitForOutput("Rate=(30fps preferred)"));
  EXPECT_EQ(0, hub.Count("Rate=(29.97fps preferred)"));

  // The list changes: command 20 ends the client that no longer passes.
  writeList({kTwo});
  ASSERT_TRUE(SendDatagram(kTwo, hub.port, HubCommand(20)));
  EXPECT_TRUE(hub.WaitForOutput("is no longer allowed"));
  std::vector<Bytes> ignored;
  EXPECT_FALSE(client->Sync(ignored)) << "the hub closed the link";
  hub.Signal(SIGTERM);
  EXPECT_EQ(0, hub.WaitForExit());
  // System V shared memory outlives the processes that used it, so the area must be removed
  // explicitly.
  korvel::testing::RemoveArea(name.c_str());
}

TEST(HubHostWords, AddressPortAndSerialForms) {
  struct Case {
    const char* word;
    bool serial;
    const char* name;
    uint16 port;
  } cases[] = {
      {"10.0.0.5:3000", false, "10.0.0.5", 3000},
      {"10.0.0.5", false, "10.0.0.5", 2980},
      {"frames:3000", false, "frames", 3000},  // no '.': split at the last ':' before digits
      {"frames", false, "frames", 2980},
      {"frames:x1", false, "frames:x1", 2980},
      {"10.0.0.5:0", false, "10.0.0.5", 2980},
      {"serial./dev/ttyS0", true, "/dev/ttyS0", 2980},
      {"serial./dev/ttyS0:12", true, "/dev/ttyS0", 12},
  };
  for (const Case& c : cases) {
    const HubHost h = ParseHubHost(c.word);
    EXPECT_EQ(c.serial, h.serial) << c.word;
    EXPECT_STREQ(c.name, h.name.Cstr()) << c.word;
    EXPECT_EQ(c.port, h.port) << c.word;
  }
}

TEST(HubUpstream, StreamsJoinIntoOneFailoverStreamInOrder) {
  korvel::DataIORef acc;
  AddUpstreamDataIO(acc, korvel::DataIORef());
  EXPECT_FALSE(acc.IsValid());
  korvel::DataIORef a(new korvel::testing::ScriptedDataIO), b(new korvel::testing::ScriptedDataIO),
      c(new korvel::testing::ScriptedDataIO);
  AddUpstreamDataIO(acc, a);
  EXPECT_EQ(a(), acc());
  AddUpstreamDataIO(acc, b);
  // The third stream is appended to the existing FailoverDataIO. Wrapping again would nest the
  // streams and leave two children at the top instead of three.
  AddUpstreamDataIO(acc, c);
  korvel::FailoverDataIO* f = dynamic_cast<korvel::FailoverDataIO*>(acc());
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(3u, f->GetChildIOs().GetNumItems());
  EXPECT_EQ(a(), f->GetChildIOs()[0]());
  EXPECT_EQ(b(), f->GetChildIOs()[1]());
  EXPECT_EQ(c(), f->GetChildIOs()[2]());
}

// Log lines as sysex, in process: a cued link of a server that does not run its loop.
TEST(HubLogLines, LinesAreSplitMarkedCappedAndSevenBitClean) {
  // The id becomes the fifth byte of the alerts, 0x38. The daemon's main function does not run
  // here, so the test sets it.
  SetFrameID(HUB_FRAME_ID_HOST_FRAME);
  KZTCPComServer server(korvel::String(), korvel::String("hub"));
  int hubEnd = -1, farEnd = -1;
  ASSERT_EQ(korvel::B_NO_ERROR, korvel::CreateConnectedSocketPair(hubEnd, farEnd, false));
  KZTCPComSession* cued = new KZTCPComSession(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES);
  korvel::AbstractReflectSessionRef ref(cued);
  // Set before anything is logged: the forwarder hands a line just to sessions whose filter takes
  // it at that moment.
  cued->SetClientFilterType(HUB_CLIENT_CUED, 0, 0);
  ASSERT_EQ(korvel::B_NO_ERROR, server.AddNewSession(ref, hubEnd));

  // "a" is complete and goes out; "b" has no newline and stays in _pendingLogText until the next
  // call completes it as "bc".
  korvel::Log(korvel::LOG_LEVEL_INFO, "a\nb");
  korvel::Log(korvel::LOG_LEVEL_INFO, "c\n");
  korvel::Log(korvel::LOG_LEVEL_DEBUG, "dropped\n");
  // The leading newline ends an empty line, which gives no alert. Mark and prefix take 13 of the
  // 112 bytes, so 99 of the 200 x are left.
  korvel::Log(korvel::LOG_LEVEL_CRITICAL, "\n%s\n", std::string(200, 'x').c_str());
  // The accented letter is two UTF-8 bytes above 0x7F. Sysex data has 7 bits, so each of the two
  // becomes a '?'.
  korvel::Log(korvel::LOG_LEVEL_ERROR, "caf\xc3\xa9\n");
  (void)cued->DoOutput(korvel::KORVEL_NO_BYTE_LIMIT);
  Bytes out;
  uint8 buf[4096];
  // MSG_DONTWAIT ends the loop when the socket is drained; a blocking recv would hang, since the
  // far side stays open.
  for (ssize_t r; (r = recv(farEnd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;)
    out.insert(out.end(), buf, buf + r);
  server.Cleanup();
  korvel::CloseSocket(farEnd);

  auto alert = [](const std::string& text) {
    Bytes b = {0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x01, static_cast<uint8>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return Framed(b);
  };
  // The alerts are joined into one byte stream, so the comparison also fails on a wrong order or
  // on an extra alert, such as one for the debug line.
  Bytes expected;
  for (const Bytes& m : {alert("kztcpcomd: a"), alert("kztcpcomd: bc"),
                         alert(("&ckztcpcomd: " + std::string(200, 'x')).substr(0, 112)),
                         alert("&ekztcpcomd: caf??")}) {
    expected.insert(expected.end(), m.begin(), m.end());
  }
  EXPECT_EQ(expected, out);
}

}  // namespace
}  // namespace kztcpcomd
