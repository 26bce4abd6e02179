// Real datagrams from an independent OSC implementation: liblo-tools' oscsend and oscsendfile,
// run as separate processes, send to a loopback UDP socket; the datagrams are fed in as packets.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/osc/OSCReceive.h"
#include "app/osc/OSCTestSupport.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

extern char** environ;

namespace vexo {
namespace {

using testing::Bytes;
using testing::OSCLogRecorder;
using Names = std::vector<std::string>;

constexpr uint32 kLoopback = 0x7F000001;

// Runs a program with its arguments and waits for it; its exit status, or -1.
int RunPeer(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OSCPeer : public testing::OSCReceiveFixture {
 protected:
  void SetUp() override {
    _socket = korvel::CreateUDPSocket();
    ASSERT_GE(_socket, 0);
    ASSERT_EQ(0, korvel::BindUDPSocket(_socket, 0, &_port, kLoopback));
    ASSERT_EQ(0, korvel::SetSocketBlockingEnabled(_socket, false));
  }
  void TearDown() override { korvel::CloseSocket(_socket); }

  // oscsend to the socket, then the datagram it sent, fed in.
  void Send(const std::vector<std::string>& message) {
    std::vector<std::string> args = {"oscsend", "127.0.0.1", std::to_string(_port)};
    args.insert(args.end(), message.begin(), message.end());
    ASSERT_EQ(0, RunPeer(args)) << "oscsend failed or is missing: run scripts/install-deps";
    ReceiveAndFeed(1);
  }

  // Waits (bounded) for count datagrams and feeds each in as it came.
  void ReceiveAndFeed(int count) {
    for (int i = 0; i < count; i++) {
      pollfd p = {_socket, POLLIN, 0};
      ASSERT_EQ(1, poll(&p, 1, 10000)) << "no datagram arrived";
      OSCPacketBufferRef packet = OSCAllocPacketBuffer(0, 0, 0);
      ASSERT_TRUE(packet.IsValid());
      const int32 got = korvel::ReceiveDataUDP(_socket, packet->data, kOSCPacketBufferSize, false,
                                               &packet->ip, &packet->port);
      ASSERT_GT(got, 0);
      packet->size = static_cast<uint32>(got);
      OSCAcceptPacket(state, &container, packet);
    }
  }

  int _socket = -1;
  uint16 _port = 0;
};

TEST_F(OSCPeer, MessageArrivesWithItsArgumentsAndSender) {
  Send({"/set", "ifs", "3", "1.5", "hello"});
  ASSERT_EQ(Names{"set"}, CalledNames());
  const Bytes expected = {',', 'i', 'f', 's', 0, 0, 0, 0, 0, 0, 0, 3, 0x3F, 0xC0, 0, 0,
                          'h', 'e', 'l', 'l', 'o', 0, 0, 0};
  EXPECT_EQ(expected, calls[0].arguments);
  EXPECT_EQ(kLoopback, calls[0].ip);
  EXPECT_NE(0, calls[0].port);
  EXPECT_EQ(OSCTT_Immediately(), calls[0].timeTag);
}

TEST_F(OSCPeer, PatternsFromThePeerReachTheirMethods) {
  struct Case {
    std::vector<std::string> message;
    Names reached;
  };
  const std::vector<Case> cases = {
      {{"/ping"}, {"ping"}},
      {{"/set*", "i", "1"}, {"setblockwf", "setblock", "setwf", "set"}},
      {{"/{go,stop}", "i", "2"}, {"stop", "go"}},
      {{"/[!s]et"}, {"get"}},
      {{"/unknown/thing", "s", "x"}, {}},
  };
  OSCLogRecorder log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message[0]);
    calls.clear();
    Send(c.message);
    EXPECT_EQ(c.reached, CalledNames());
  }
  EXPECT_EQ(1, log.CountContaining("\"/unknown/thing\" did not correspond"));
}

// The peer stamps its bundles with the current time as the standard defines it, in UTC; read in
// any local zone they must come out as the wall clock, not hours off.
class OSCPeerInZone : public OSCPeer, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    _zone.reset(new testing::ScopedTimeZone(GetParam()));
    OSCPeer::SetUp();
  }
  void TearDown() override {
    OSCPeer::TearDown();
    _zone.reset();
  }

 private:
  std::unique_ptr<testing::ScopedTimeZone> _zone;
};

TEST_P(OSCPeerInZone, PeerBundlesWaitForTheirUTCTimeTag) {
  char path[] = "/tmp/oscpeerXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string lines = "e8000000.00000000 /go i 1\ne8000000.00000000 /stop i 2\n";
  ASSERT_EQ(static_cast<ssize_t>(lines.size()), write(fd, lines.data(), lines.size()));
  close(fd);
  const int status = RunPeer({"oscsendfile", "127.0.0.1", std::to_string(_port), path});
  unlink(path);
  ASSERT_EQ(0, status) << "oscsendfile failed or is missing: run scripts/install-deps";
  // Lines with one time stamp come as one bundle of two messages.
  ReceiveAndFeed(1);
  // The start time tag is "immediately", so anything the peer stamps with a real time waits.
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(1u, state->queue.GetNumItems());
  const korvel::int64 stamped =
      static_cast<korvel::int64>(OSCTimeToKORVELTime(OSCGetNextEventTime(state)));
  const korvel::int64 now = static_cast<korvel::int64>(korvel::GetCurrentTime64(0));
  EXPECT_LT(std::llabs(stamped - now), 60LL * 1000000) << "time tag read in the wrong zone";
  OSCInvokeAllMessagesThatAreReady(state, &container, OSCTT_PlusSeconds(OSCTT_CurrentTime(), 60));
  EXPECT_EQ((Names{"go", "stop"}), CalledNames());
}

INSTANTIATE_TEST_SUITE_P(Zones, OSCPeerInZone, testing::TestZones());

}  // namespace
}  // namespace vexo
