// The simulated frame run as a real child process (kzpraxemu_testmain), against a stand-in hub
// listening on a free loopback port, or in accept mode with a scripted peer.
#include "kz700/prax/InitMain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <string>

#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/MTC.h"

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::FrameProcess;
using kz700test::Hex;
using kz700test::Listener;
using kz700test::PeerSocket;

namespace {

const char kRegistration56[] = "F0 1F 7E 30 3F 00 0D 38 00 2F F7";

std::string HostWord(int port) { return "host=127.0.0.1:" + std::to_string(port); }

// The worker's process id: the supervisor's only child.
pid_t WorkerOf(pid_t supervisor, int timeoutMs) {
  const std::string path =
      "/proc/" + std::to_string(supervisor) + "/task/" + std::to_string(supervisor) + "/children";
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    std::ifstream in(path);
    long pid = 0;
    if (in >> pid && pid > 0) return (pid_t)pid;
    struct timespec ts = {0, 20 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  return -1;
}

int BootIdAfter(FrameProcess& p, size_t from, size_t* at) {
  size_t pos = 0;
  if (!p.WaitForOutput("boot ID is ", 5000, from, &pos)) return -1;
  if (!p.WaitForOutput("\n", 2000, pos)) return -1;
  if (at) *at = pos;
  return std::stoi(p.Output().substr(pos));
}

TEST(KzpraxemuProcess, RegistersWithTheHubAndAgainAfterItReturns) {
  auto hub = std::make_unique<Listener>();
  const int port = hub->Port();
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "catchsignals", HostWord(port)}));
  PeerSocket link;
  ASSERT_TRUE(hub->Accept(&link, 5000));
  Bytes f;
  ASSERT_TRUE(link.ReadFrame(&f, 5000));
  EXPECT_EQ(kRegistration56, Hex(f));
  EXPECT_TRUE(p.WaitForOutput("kzpraxemu running as DSP #57", 5000));

  // The hub goes away: "failed!" every half second until it is back.
  link.Close();
  hub.reset();
  ASSERT_TRUE(
      p.WaitForOutput("Socket disconnected, auto-reconnecting to [127.0.0.1]... failed!", 5000));
  size_t at = 0;
  p.WaitForOutput("failed!", 5000, 0, &at);
  EXPECT_TRUE(p.WaitForOutput("failed!", 5000, at));
  hub = std::make_unique<Listener>(port);
  ASSERT_TRUE(hub->Accept(&link, 5000));
  ASSERT_TRUE(link.ReadFrame(&f, 5000));
  EXPECT_EQ(kRegistration56, Hex(f));
  EXPECT_TRUE(p.WaitForOutput("reconnected!", 5000));

  p.Signal(SIGINT);
  const int status = p.WaitExit(5000);
  ASSERT_NE(-1, status);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(1, p.CountOutput("kzpraxemu exiting."));
}

TEST(KzpraxemuProcess, IdWordSetsTheFrameIdOfTheRegistration) {
  Listener hub;
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "catchsignals", HostWord(hub.Port()), "id=3", "fakeid=1"}));
  PeerSocket link;
  ASSERT_TRUE(hub.Accept(&link, 5000));
  Bytes f;
  ASSERT_TRUE(link.ReadFrame(&f, 5000));
  EXPECT_EQ(Hex(Frame(0x30, 0x3F, 0x00, {0x0D, 0x02, 0x00})), Hex(f));
  EXPECT_TRUE(p.WaitForOutput("running as DSP #3,", 5000));
}

TEST(KzpraxemuProcess, NoHubAtStartIsNoFailure) {
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "catchsignals", HostWord(kz700test::FreePort())}));
  EXPECT_TRUE(p.WaitForOutput("kzpraxemu running as DSP #57", 5000));
  EXPECT_TRUE(p.WaitForOutput("failed!", 5000));
  EXPECT_EQ(-1, p.WaitExit(0));
}

TEST(KzpraxemuProcess, KilledWorkerIsReplacedWithANewBootId) {
  Listener hub;
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", HostWord(hub.Port())}));
  size_t at = 0;
  const int first = BootIdAfter(p, 0, &at);
  ASSERT_GT(first, 0);
  const pid_t worker = WorkerOf(p.Pid(), 5000);
  ASSERT_GT(worker, 0);
  ASSERT_EQ(0, kill(worker, SIGKILL));
  EXPECT_TRUE(p.WaitForOutput("&ckzpraxemu process died!  Re-spawning a new kzpraxemu process...",
                              5000, at));
  const int second = BootIdAfter(p, at, nullptr);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);  // drawn anew (1 in 16383 to clash)

  // SIGTERM ends the worker and then the supervisor, with status 0.
  const pid_t current = WorkerOf(p.Pid(), 5000);
  p.Signal(SIGTERM);
  const int status = p.WaitExit(5000);
  ASSERT_NE(-1, status);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(0, kill(current, 0));  // the worker is gone too
}

TEST(KzpraxemuProcess, SecondFrameOnTheSameAcceptPortFailsWithStatus1) {
  const int port = kz700test::FreePort();
  const std::string accept = "accept=" + std::to_string(port);
  FrameProcess first;
  ASSERT_TRUE(first.Start({"kzpraxemu", "catchsignals", accept}));
  ASSERT_TRUE(first.WaitForOutput("accepting a peer on 127.0.0.1:" + std::to_string(port), 5000));
  FrameProcess second;
  ASSERT_TRUE(second.Start({"kzpraxemu", accept}));
  const int status = second.WaitExit(5000);
  ASSERT_NE(-1, status);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, second.Output().find("FATAL ERROR:  Couldn't bind to accept port"));
  EXPECT_NE(std::string::npos, second.Output().find("giving up"));
}

TEST(KzpraxemuProcess, LaterStartUpFailureIsRetriedUntilThePortIsFree) {
  const int port = kz700test::FreePort();
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "accept=" + std::to_string(port)}));
  size_t at = 0;
  ASSERT_GT(BootIdAfter(p, 0, &at), 0);
  const pid_t worker = WorkerOf(p.Pid(), 5000);
  ASSERT_GT(worker, 0);
  // With the supervisor held, the worker dies and the port is taken by someone else.
  ASSERT_EQ(0, kill(p.Pid(), SIGSTOP));
  ASSERT_EQ(0, kill(worker, SIGKILL));
  std::unique_ptr<Listener> squatter;
  for (int i = 0; i < 250 && (!squatter || squatter->Port() != port); i++) {
    squatter = std::make_unique<Listener>(port);
    if (squatter->Port() != port) {
      struct timespec ts = {0, 20 * 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
  ASSERT_EQ(port, squatter->Port());
  ASSERT_EQ(0, kill(p.Pid(), SIGCONT));
  size_t failed = 0;
  ASSERT_TRUE(p.WaitForOutput("FATAL ERROR:  Couldn't bind to accept port", 5000, at, &failed));
  ASSERT_TRUE(p.WaitForOutput("FATAL ERROR:  Couldn't bind to accept port", 5000, failed));
  EXPECT_EQ(-1, p.WaitExit(0));  // the supervisor keeps trying
  squatter.reset();
  EXPECT_TRUE(p.WaitForOutput("&ckzpraxemu process died!", 5000, failed));
  EXPECT_GT(BootIdAfter(p, failed, nullptr), 0);
}

// ConfigureFourBuses: the data of a mixer configuration (16/0) of 8 inputs, 1 player, 4 buses with
// 3 assignments per input and 4 outputs.
Bytes ConfigureFourBuses() {
  Bytes config(34, 0);
  config[4] = 8;   // inputs
  config[6] = 1;   // players
  config[8] = 4;   // buses
  config[10] = 3;  // assignments per input
  config[28] = 4;  // outputs
  return config;
}

class AcceptedFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = kz700test::FreePort();
    ASSERT_TRUE(p_.Start({"kzpraxemu", "catchsignals", "accept=" + std::to_string(port_)}));
    ASSERT_TRUE(p_.WaitForOutput("kzpraxemu running as DSP", 5000));
    ASSERT_TRUE(peer_.Connect(port_, 5000));
  }
  // Ask: sends the frame and reads the next frame that starts with prefix.
  bool Ask(const Bytes& frame, const Bytes& prefix, Bytes* reply) {
    return peer_.Send(frame) && peer_.ReadFrameMatching(prefix, reply, 5000);
  }
  int port_ = 0;
  FrameProcess p_;
  PeerSocket peer_;
};

TEST_F(AcceptedFrame, Control64ListsTheSubsystems) {
  Bytes r;
  ASSERT_TRUE(
      Ask({0xF0, 0x1F, 0x7E, 0x7F, 0x38, 0x40, 0x00, 0x6C, 0xF7}, {0xF0, 0x1F, 0x7E, 0x7F}, &r));
  EXPECT_EQ(
      "F0 1F 7E 7F 3E 38 40 14 00 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 25 7D 31 4F F7",
      Hex(r));
  // Control 67 for 49; no acknowledgement came in between.
  ASSERT_TRUE(Ask(Frame(0x7F, 0x38, 67, {1, 49}), {0xF0, 0x1F, 0x7E, 0x7F}, &r));
  EXPECT_EQ(Hex(Frame(0x7F, 0x3E, 0x38, {67, 6, 49, '1', '.', '0', 'a', 0})), Hex(r));
}

TEST_F(AcceptedFrame, Control68IdentityArrivesTwice) {
  Bytes a, b;
  ASSERT_TRUE(Ask(Frame(0x7F, 0x38, 68, {0}), {0xF0, 0x1F, 0x7E, 0x7F, 0x3E, 0x38, 0x44}, &a));
  ASSERT_TRUE(peer_.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x7F, 0x3E, 0x38, 0x44}, &b, 5000));
  EXPECT_EQ(Hex(a), Hex(b));
}

TEST_F(AcceptedFrame, SystemSubsystemAnswersVersionAndStatistics) {
  Bytes r;
  ASSERT_TRUE(Ask({0xF0, 0x1F, 0x7E, 0x00, 0x38, 0x04, 0x00, 0x27, 0xF7},
                  {0xF0, 0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x01}, &r));
  EXPECT_EQ(0, std::string(r.begin() + 8, r.end() - 2).rfind("VIRTUAL DSP", 0));
  ASSERT_TRUE(
      Ask(Frame(0, 0x38, 33, {0}), {0xF0, 0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x21, 0x00, 0x00}, &r));
  ASSERT_EQ(43u, r.size());
  const int bootId = r[9 + 28] | (r[9 + 29] << 7);
  EXPECT_TRUE(p_.WaitForOutput("boot ID is " + std::to_string(bootId) + "\n", 1000));
}

TEST_F(AcceptedFrame, HostFrameIsWrittenBackUnchangedAndBadBytesAreAlerted) {
  const Bytes host = Frame(0x31, 0x3E, 5, {1, 2, 3});
  Bytes r;
  ASSERT_TRUE(Ask(host, {0xF0, 0x1F, 0x7E, 0x31}, &r));
  EXPECT_EQ(Hex(host), Hex(r));
  // A stray data byte and an F7 with no sysex open: each alerted to the host, the frame goes on.
  ASSERT_TRUE(peer_.Send({0x45, 0xF7}));
  ASSERT_TRUE(peer_.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x01}, &r, 5000));
  EXPECT_NE(std::string::npos,
            std::string(r.begin(), r.end()).find("While waiting for Status, got 0x45"));
  EXPECT_TRUE(p_.WaitForOutput("Unexpected EOX", 5000));
  ASSERT_TRUE(Ask(Frame(0x7F, 0x38, 67, {1, 0}), {0xF0, 0x1F, 0x7E, 0x7F, 0x3E, 0x38, 67}, &r));
}

TEST_F(AcceptedFrame, NextPeerIsTakenAfterTheFirstCloses) {
  peer_.Close();
  PeerSocket next;
  ASSERT_TRUE(next.Connect(port_, 5000));
  Bytes r;
  ASSERT_TRUE(next.Send(Frame(0x7F, 0x38, 67, {1, 0})));
  EXPECT_TRUE(next.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x7F, 0x3E, 0x38, 67}, &r, 5000));
}

TEST(KzpraxemuProcess, RebootLeftArmedEndsTheWorkerAndANewOneStarts) {
  const int port = kz700test::FreePort();
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "accept=" + std::to_string(port)}));
  size_t at = 0;
  const int first = BootIdAfter(p, 0, &at);
  ASSERT_GT(first, 0);
  PeerSocket peer;
  ASSERT_TRUE(peer.Connect(port, 5000));
  Bytes data = {6, 'R', 'E', 'B', 'O', 'O', 'T'};
  ASSERT_TRUE(peer.Send(Frame(0, 0x38, 24, data)));
  EXPECT_TRUE(p.WaitForOutput("Self destruct sequence activated", 5000, at));
  EXPECT_TRUE(p.WaitForOutput("&cSELF DESTRUCT IN 0 SECONDS", 10000, at));
  EXPECT_TRUE(peer.WaitClosed(5000));
  EXPECT_TRUE(p.WaitForOutput("&ckzpraxemu process died!", 5000, at));
  EXPECT_GT(BootIdAfter(p, at, nullptr), 0);
}

TEST(KzpraxemuProcess, PeerDefinesIOPointsAndDumpsTheMatrix) {
  const int port = kz700test::FreePort();
  FrameProcess p;
  ASSERT_TRUE(p.Start({"kzpraxemu", "accept=" + std::to_string(port)}));
  EXPECT_TRUE(p.WaitForOutput("kzpraxemu running as DSP #57", 5000));
  PeerSocket peer;
  ASSERT_TRUE(peer.Connect(port, 5000));
  ASSERT_TRUE(peer.Send(Frame(125, 0x38, 5, {})));
  ASSERT_TRUE(peer.Send(Frame(125, 0x38, 7, kz700test::IOPointData(56, 0, 0, 1, 0))));
  ASSERT_TRUE(peer.Send(Frame(125, 0x38, 1, {})));
  ASSERT_TRUE(peer.Send(Frame(125, 0x38, 10, {})));
  Bytes r;
  ASSERT_TRUE(peer.ReadFrameMatching({0xF0, 0x1F, 0x7E, 125, 0x3E, 0x38, 97}, &r, 5000));
  // The matrix is all zero: the dump closes at the next tick without a gain.
  ASSERT_TRUE(peer.ReadFrameMatching({0xF0, 0x1F, 0x7E, 125, 0x3E, 0x38}, &r, 5000));
  EXPECT_EQ(98, r[6]);
}

// A peer configures the mixer, builds a one-entry show and fires it: the frame reports the list
// and the index fired to the host, and counts its show on request.
TEST_F(AcceptedFrame, PlaysAShowBuiltOverTheLink) {
  auto w = [](int v) { return Bytes{(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F)}; };
  ASSERT_TRUE(peer_.Send(Frame(16, 0x38, 0, ConfigureFourBuses())));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 1, w(5))));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 2, {7, 0, 0})));
  Bytes put = {5, 0, 3, 0, 7, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 106, put)));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 108, {5, 0, 3, 0, 'i', 0, 0})));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 36, {5, 0, 0})));
  Bytes r;
  ASSERT_TRUE(Ask(Frame(17, 0x38, 80, {0}), {0xF0, 0x1F, 0x7E, 0x11, 0x3E, 0x38, 80}, &r));
  EXPECT_EQ(Hex(Frame(0x11, 0x3E, 0x38, {80, 5, 0, 0, 0})), Hex(r));
  ASSERT_TRUE(Ask(Frame(16, 0x38, 26, {}), {0xF0, 0x1F, 0x7E, 0x10, 0x3E, 0x38, 27}, &r));
  ASSERT_EQ(27u, r.size());
  EXPECT_EQ((Bytes{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), Bytes(r.begin() + 7, r.begin() + 25));
}

// A peer builds a map and a trajectory with the spatial commands, plays the trajectory on a bus
// and cancels every bus (the frame answers with the range); then quarter frames on the link run
// the time code past a cue list entry of trigger mode 3, which fires and is reported.
TEST_F(AcceptedFrame, SpatialCommandsAndTimeCodeOverTheLink) {
  auto w = [](int v) { return Bytes{(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F)}; };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  auto coord = [](int v) {
    const uint32_t n = (uint32_t)(v + 1000) * 1000;
    return Bytes{(uint8_t)(n & 0x7F), (uint8_t)((n >> 7) & 0x7F), (uint8_t)((n >> 14) & 0x7F)};
  };
  ASSERT_TRUE(peer_.Send(Frame(16, 0x38, 0, ConfigureFourBuses())));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 0, {})));
  ASSERT_TRUE(peer_.Send(Frame(18, 0x38, 1, w(1))));
  const int corners[3][3] = {{1, 0, 0}, {2, 10, 0}, {3, 0, 10}};
  for (const auto& c : corners)
    ASSERT_TRUE(peer_.Send(Frame(18, 0x38, 2, cat({w(1), w(c[0]), {1}, w(c[0] - 1), coord(c[1]), coord(c[2])}))));
  ASSERT_TRUE(peer_.Send(Frame(18, 0x38, 3, cat({w(1), w(1), w(1), w(2), w(3)}))));
  ASSERT_TRUE(peer_.Send(Frame(18, 0x38, 0, w(5))));
  for (int x : {0, 10})
    ASSERT_TRUE(peer_.Send(Frame(18, 0x38, 4, cat({w(5), {0}, coord(x), coord(0), w(8192), w(8192), w(1000),
                                                   {0x7F, 0x7F, 0, 0, 0}}))));
  ASSERT_TRUE(peer_.Send(Frame(18, 0x38, 25, cat({w(5), w(1), {0}}))));
  Bytes r;
  ASSERT_TRUE(Ask(Frame(18, 0x38, 23, {}), {0xF0, 0x1F, 0x7E, 0x12, 0x3E, 0x38, 23}, &r));
  EXPECT_EQ(Hex(Frame(0x12, 0x3E, 0x38, {23, 0, 0, 4, 0})), Hex(r));

  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 1, w(5))));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 2, {7, 0, 0})));
  const uint32_t at = 1 * 30;  // 00:00:01:00
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 106, cat({w(5), w(3), w(7), w((int)at), w(0), {0x7F, 0x7F}, w(0), {0, 0, 0}, {3}}))));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 108, {5, 0, 3, 0, 'i', 0, 0})));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 36, {5, 0, 0})));
  MTC t;
  MTC_Clear(&t);
  t.rate = 30;
  t.frames = 20;
  Bytes quarters;
  for (int k = 0; k < 64; k++) {
    MIDIMsg m;
    MTC_FormMsg(&t, &m);
    quarters.push_back(m.status);
    quarters.push_back(m.data1);
    MTC_IncQf(&t);
  }
  ASSERT_TRUE(peer_.Send(quarters));
  ASSERT_TRUE(peer_.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x11, 0x3E, 0x38, 51}, &r, 5000));
  EXPECT_EQ(Hex(Frame(0x11, 0x3E, 0x38, {51, 5, 0, 0, 0})), Hex(r));
}

}  // namespace

// The host protocol over the link: a value set by the host reads back in a get reply, and a ping
// comes back with its token.
TEST_F(AcceptedFrame, HostSetsAndReadsAValue) {
  Bytes config(34, 0);
  config[4] = 16;   // inputs
  config[6] = 1;    // players
  config[8] = 4;    // buses
  config[10] = 3;   // assignments
  config[28] = 4;   // outputs
  ASSERT_TRUE(peer_.Send(Frame(16, 0x38, 0, config)));
  const Bytes address = {0, 14, 2, 0, 0, 0, 0};  // input level 2
  Bytes set = {0};
  set.insert(set.end(), address.begin(), address.end());
  set.insert(set.end(), {2, 2, 0, 1234 & 0x7F, 1234 >> 7, 0x7F});
  ASSERT_TRUE(peer_.Send(Frame(0x31, 0x38, 3, set)));
  Bytes get = {0, 42, 0};
  get.insert(get.end(), address.begin(), address.end());
  get.push_back(0x7F);
  Bytes r;
  ASSERT_TRUE(Ask(Frame(0x31, 0x38, 4, get), {0xF0, 0x1F, 0x7E, 0x31, 0x3E, 0x38, 0x31}, &r));
  Bytes expected = {0x31, 42, 0};
  expected.insert(expected.end(), address.begin(), address.end());
  expected.insert(expected.end(), {2, 2, 0, 1234 & 0x7F, 1234 >> 7});
  EXPECT_EQ(Hex(Frame(0x31, 0x3E, 0x38, expected)), Hex(r));
  ASSERT_TRUE(Ask(Frame(0x31, 0x38, 37, {9, 8, 7, 6, 5}), {0xF0, 0x1F, 0x7E, 0x31, 0x3E, 0x38, 0x38}, &r));
  EXPECT_EQ(Hex(Frame(0x31, 0x3E, 0x38, {0x38, 9, 8, 7, 6, 5, 0, 0, 0, 0, 0})), Hex(r));
}

// A sysex client on the accept port: it sets a level through the host protocol, reads it back
// through an external-control value query (the reply and its acknowledgement each arrive twice),
// turns Show Control reception on, and a Show Control GO fires the show's entry while a STOP
// tells the disk-track processor (id 120) and the host.
TEST_F(AcceptedFrame, ExternalControlQueriesAndShowControlOverTheLink) {
  ASSERT_TRUE(peer_.Send(Frame(16, 0x38, 0, ConfigureFourBuses())));
  ASSERT_TRUE(peer_.Send(Frame(0x31, 0x38, 3, {0, 0, 14, 2, 0, 0, 0, 0, 2, 2, 0, 1234 & 0x7F, 1234 >> 7, 0x7F})));
  Bytes r, again;
  const Bytes reply = {0xF0, 0x1F, 0x7E, 0x25, 0x3E, 0x38, 0x42};
  ASSERT_TRUE(Ask(Frame(37, 0x38, 66, {10, 5, 14, 1, 0, 0, 0, 3, 0, 0, 0}), reply, &r));
  EXPECT_EQ(Hex(Frame(37, 0x3E, 0x38, {0x42, 17, 5, 14, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1234 & 0x7F, 1234 >> 7,
                                       0, 0, 0})),
            Hex(r));
  ASSERT_TRUE(peer_.ReadFrameMatching(reply, &again, 5000));
  EXPECT_EQ(Hex(r), Hex(again));
  const Bytes ack = Frame(0x7F, 0x3E, 0x38, {0x7F, 3, 37, 66, 0});
  ASSERT_TRUE(peer_.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x7F, 0x3E, 0x38, 0x7F}, &r, 5000));
  EXPECT_EQ(Hex(ack), Hex(r));

  auto w = [](int v) { return Bytes{(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F)}; };
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 1, w(5))));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 2, {7, 0, 0})));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 106, {5, 0, 3, 0, 7, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 108, {5, 0, 3, 0, 'i', 0, 0})));
  ASSERT_TRUE(peer_.Send(Frame(17, 0x38, 36, {5, 0, 0})));
  ASSERT_TRUE(Ask(Frame(0x31, 0x38, 62, {1, 127, 127}), {0xF0, 0x1F, 0x7E, 0x00, 0x3E, 0x38, 0x01}, &r));
  EXPECT_EQ("MSC sysex reception enabled:  deviceID=Any formatID=Any", std::string(r.begin() + 8, r.end() - 2));
  ASSERT_TRUE(Ask({0xF0, 0x7F, 0x10, 0x02, 0x01, 0x01, 0xF7}, {0xF0, 0x1F, 0x7E, 0x11, 0x3E, 0x38, 80}, &r));
  EXPECT_EQ(Hex(Frame(0x11, 0x3E, 0x38, {80, 5, 0, 0, 0})), Hex(r));
  ASSERT_TRUE(Ask({0xF0, 0x7F, 0x10, 0x02, 0x01, 0x02, 0xF7}, {0xF0, 0x1F, 0x7E, 0x31, 0x3F, 0x08}, &r));
  EXPECT_EQ(Hex(Frame(0x31, 0x3F, 0x08, {17, 1, 0x02, 0x1F, 0x7E, 0x31, 0x3F, 0x15, 127})), Hex(r));
  ASSERT_TRUE(peer_.ReadFrameMatching({0xF0, 0x1F, 0x7E, 0x31, 0x3E, 0x38, 0x3D}, &r, 5000));
  EXPECT_EQ(Hex(Frame(0x31, 0x3E, 0x38, {0x3D, 127})), Hex(r));
}
