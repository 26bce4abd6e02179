// Tests of OSC over UDP on a real server loop with mixerd's frame session: datagrams on loopback
// sockets, subscriptions fed by frame reports, the cull and the drop report on a clock the test
// moves, failing sends through a stand-in send function, and the allow-list area.
#include "app/mixerd/OSCUDPSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "app/controlpoints/ListAddressSet.h"
#include "app/mixerd/OSCTransportTestSupport.h"
#include "app/osc/OSCTimeTag.h"
#include "korvel/iogateway/RawDataMessageIOGateway.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/UDPSocketDataIO.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Duration;
using testing::DurationBlob;
using testing::GotDuration;
using testing::IntValue;
using testing::LogWatch;
using testing::Message;
using testing::OSCPeer;
using testing::OSCTransportServer;
using testing::PingWith;
using testing::PongWith;
using testing::Text;
using A = ControlPointAddress;

constexpr uint32 kLoopback = 0x7F000001;

class OSCUDPSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestClockOffset() = 0;
    ASSERT_TRUE(osc.Start());
    ASSERT_TRUE(osc.OnUDP([](OSCUDPSession& s) { s.SetClock(&testing::TestClock); }));
  }
  // Moves the session's clock on by seconds.
  void Advance(double seconds) {
    testing::TestClockOffset() += static_cast<uint64>(seconds * 1000000.0);
  }
  // A ping from peer answered: everything the peer sent before it has been handled.
  void Sync(OSCPeer& peer, const std::string& text = "sync") {
    ASSERT_TRUE(peer.Send(PingWith(text), osc.oscPort));
    ASSERT_EQ(PongWith(text), peer.Receive());
  }
  uint32 NumSubscriptionClients() {
    uint32 n = 0;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { n = s.GetNumSubscriptionClients(); }));
    return n;
  }

  OSCTransportServer osc;
};

TEST_F(OSCUDPSessionTest, PingsAreAnsweredToTheSendersPortAndLongDatagramsDropped) {
  OSCPeer other;
  ASSERT_TRUE(osc.peer.Send(PingWith("one"), osc.oscPort));
  ASSERT_TRUE(other.Send(PingWith("two"), osc.oscPort));
  EXPECT_EQ(PongWith("one"), osc.peer.Receive());
  EXPECT_EQ(PongWith("two"), other.Receive());

  // 2048 bytes are one whole packet; 2049 are dropped with a line, not parsed as 2048.
  LogWatch log;
  ASSERT_TRUE(osc.Send(testing::FullLogPacket()));
  EXPECT_TRUE(log.WaitFor(testing::FullPacketText()));
  Bytes tooLong = testing::FullLogPacket();
  tooLong.insert(tooLong.end(), {0, 0, 0, 0});
  ASSERT_TRUE(osc.Send(tooLong));
  EXPECT_TRUE(log.WaitFor("OSC/UDP:  Dropped a 2052-byte datagram from 127.0.0.1"));
  Sync(osc.peer);
}

TEST_F(OSCUDPSessionTest, ChangesBetweenTwoWritesReachTheSubscriberAsOneValue) {
  ASSERT_TRUE(osc.Send(Message("/subscribe", ",b", DurationBlob(1))));
  Sync(osc.peer);
  ASSERT_EQ(1u, NumSubscriptionClients());
  std::vector<std::pair<A, ControlPointValue>> changes;
  for (int32 v = 1; v <= 20; v++) changes.push_back({Duration(1), IntValue(v)});
  ASSERT_TRUE(osc.FramesReport(changes));
  EXPECT_EQ(GotDuration(1, 20), osc.peer.Receive());
  // Nothing else was pending: the next datagram is the answer to a ping.
  Sync(osc.peer);

  // A point not subscribed does not come; unsubscribing stops the updates.
  ASSERT_TRUE(osc.FramesReport({{Duration(2), IntValue(5)}, {Duration(1), IntValue(21)}}));
  EXPECT_EQ(GotDuration(1, 21), osc.peer.Receive());
  ASSERT_TRUE(osc.Send(Message("/unsubscribe", ",b", DurationBlob(1))));
  Sync(osc.peer);
  ASSERT_TRUE(osc.FramesReport({{Duration(1), IntValue(22)}}));
  Sync(osc.peer, "after");
}

TEST_F(OSCUDPSessionTest, SilentSubscribersAreCulledAndPingingOnesKept) {
  OSCPeer pinging;
  ASSERT_TRUE(osc.Send(Message("/subscribe", ",b", DurationBlob(1))));
  ASSERT_TRUE(pinging.Send(Message("/subscribe", ",b", DurationBlob(1)), osc.oscPort));
  Sync(osc.peer);
  Sync(pinging);
  ASSERT_EQ(2u, NumSubscriptionClients());
  ASSERT_TRUE(osc.PulseUDP());  // the first cull: nobody is silent yet

  // The silent one was last heard at 0 and goes at the first cull after 30 s, at most 90 s
  // after it fell silent; the other pings every 20 s.
  double elapsed = 0;
  uint32 silentGoneAt = 0;
  while (elapsed < 100) {
    Advance(20);
    elapsed += 20;
    Sync(pinging, "keepalive");
    ASSERT_TRUE(osc.PulseUDP());
    if (silentGoneAt == 0 && NumSubscriptionClients() == 1) silentGoneAt = static_cast<uint32>(elapsed);
  }
  EXPECT_GE(silentGoneAt, 40u);
  EXPECT_LE(silentGoneAt, 90u);
  ASSERT_EQ(1u, NumSubscriptionClients());
  ASSERT_TRUE(osc.FramesReport({{Duration(1), IntValue(7)}}));
  EXPECT_EQ(GotDuration(1, 7), pinging.Receive());
}

TEST_F(OSCUDPSessionTest, SubscriptionAndMappingOfOneDeviceAreTwoRecords) {
  ASSERT_TRUE(osc.Send(Message("/subscribe", ",b", DurationBlob(1))));
  Sync(osc.peer);
  const uint16 port = osc.peer.port;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    ASSERT_NE(nullptr, s.GetUDPClient(kLoopback, port, true, false));
    EXPECT_EQ(2u, s.GetNumClients());
  }));

  // unsubscribeall removes only the subscription record.
  ASSERT_TRUE(osc.Send(Text("/unsubscribeall")));
  Sync(osc.peer);
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    EXPECT_EQ(nullptr, s.GetUDPClient(kLoopback, port, false, true));
    EXPECT_NE(nullptr, s.GetUDPClient(kLoopback, port, false, false));
  }));

  // ClearOSCSource removes only the mapped record: the subscription still gets its updates.
  ASSERT_TRUE(osc.Send(Message("/subscribe", ",b", DurationBlob(1))));
  Sync(osc.peer);
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    s.ClearOSCSource(kLoopback, port);
    EXPECT_EQ(nullptr, s.GetUDPClient(kLoopback, port, false, false));
    EXPECT_NE(nullptr, s.GetUDPClient(kLoopback, port, false, true));
  }));
  ASSERT_TRUE(osc.FramesReport({{Duration(1), IntValue(3)}}));
  EXPECT_EQ(GotDuration(1, 3), osc.peer.Receive());
}

TEST_F(OSCUDPSessionTest, ClearOSCSourceMatchesAddressesAndPorts) {
  struct Case {
    const char* what;
    uint32 ip;
    uint16 port;
    std::vector<bool> left;  // of 1.2.3.4:1000, 1.2.3.4:2000, 5.6.7.8:1000
  };
  const Case cases[] = {
      {"one device", 0x01020304, 2000, {true, false, true}},
      {"every port of one address", 0x01020304, 0, {false, false, true}},
      {"every address", 0xFFFFFFFF, 0, {false, false, false}},
      {"one port of every address", 0xFFFFFFFF, 1000, {false, true, false}},
      {"nobody there", 0x01020304, 3000, {true, true, true}},
  };
  const std::pair<uint32, uint16> devices[] = {
      {0x01020304, 1000}, {0x01020304, 2000}, {0x05060708, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      for (const auto& d : devices) ASSERT_NE(nullptr, s.GetUDPClient(d.first, d.second, true, false));
      // A subscription record at a matching address is never touched.
      ASSERT_NE(nullptr, s.GetUDPClient(0x01020304, 2000, true, true));
      s.ClearOSCSource(c.ip, c.port);
      for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(c.left[i],
                  s.GetUDPClient(devices[i].first, devices[i].second, false, false) != nullptr)
            << i;
      }
      EXPECT_NE(nullptr, s.GetUDPClient(0x01020304, 2000, false, true));
      s.ClearAllOSCSources();
      EXPECT_EQ(1u, s.GetNumClients());
    }));
  }
}

TEST_F(OSCUDPSessionTest, TheFramesClearMappedDevicesBySysex) {
  ASSERT_TRUE(osc.OnUDP([](OSCUDPSession& s) {
    ASSERT_NE(nullptr, s.GetUDPClient(kLoopback, 9000, true, false));
    ASSERT_NE(nullptr, s.GetUDPClient(kLoopback, 9001, true, false));
  }));
  // Clear code 1 for 127.0.0.1 port 9000: the IP field, then the 3-byte port.
  Bytes data = {0x00, 0x01};
  for (char ch : std::string("127000000001")) data.push_back(static_cast<uint8>(ch));
  testing::PutGroups(data, 9000, 3);
  ASSERT_TRUE(osc.frames.FromHub(testing::HostReply(3, 0x3E, data)));
  ASSERT_TRUE(osc.WaitOnUDP([](OSCUDPSession& s) {
    return s.GetUDPClient(kLoopback, 9000, false, false) == nullptr;
  }));
  ASSERT_TRUE(osc.OnUDP([](OSCUDPSession& s) {
    EXPECT_NE(nullptr, s.GetUDPClient(kLoopback, 9001, false, false));
  }));

  // A nybblized packet for the test's own port: "/pong" with no type tags, as nybbles.
  Bytes packet = {0x00, 0x00};
  for (char ch : std::string("127000000001")) packet.push_back(static_cast<uint8>(ch));
  testing::PutGroups(packet, osc.peer.port, 3);
  for (uint8 b : Text("/pong")) {
    packet.push_back(b >> 4);
    packet.push_back(b & 0x0F);
  }
  ASSERT_TRUE(osc.frames.FromHub(testing::HostReply(3, 0x3F, packet)));
  EXPECT_EQ(Text("/pong"), osc.peer.Receive());
}

TEST_F(OSCUDPSessionTest, TheFramesSetControlNameAliases) {
  // Clear flag, then name and alias pairs; an odd last name is dropped.
  Bytes data = {0x01};
  for (const char* text : {"/fader", "/ping", "/odd"}) {
    data.insert(data.end(), text, text + strlen(text));
    data.push_back(0);
  }
  ASSERT_TRUE(osc.frames.FromHub(testing::HostReply(3, 0x43, data)));
  ASSERT_TRUE(osc.WaitOnUDP([](OSCUDPSession&) {
    OSCReceiveState* state = OSCSession::GetOSCReceiveState(false);
    return state != nullptr && state->controlNameAliases.GetNumItems() == 1;
  }));
  ASSERT_TRUE(osc.Send(Message("/fader", ",s", Text("aliased"))));
  EXPECT_EQ(PongWith("aliased"), osc.peer.Receive());
}

// The stand-in send: fails while failures remain, then sends.
std::atomic<int> gSendFailures(0);
int32 FlakySend(int sock, const void* buffer, uint32 size, bool blocking, uint32 ip,
                uint16 port) {
  if (gSendFailures > 0) {
    gSendFailures--;
    return 0;
  }
  return korvel::SendDataUDP(sock, buffer, size, blocking, ip, port);
}

TEST_F(OSCUDPSessionTest, AFailedSendIsRetriedOnceThenDroppedAndReported) {
  ASSERT_TRUE(osc.OnUDP([](OSCUDPSession& s) { s.SetSendFunction(&FlakySend); }));
  LogWatch log;
  // One failure: the packet goes out in the next output call.
  gSendFailures = 1;
  ASSERT_TRUE(osc.Send(PingWith("retried")));
  EXPECT_EQ(PongWith("retried"), osc.peer.Receive());

  // Two failures for each of two packets: both dropped, then one line with their count.
  gSendFailures = 4;
  ASSERT_TRUE(osc.Send(PingWith("lost")));
  ASSERT_TRUE(osc.Send(PingWith("lost too")));
  ASSERT_TRUE(osc.WaitOnUDP([](OSCUDPSession&) { return gSendFailures == 0; }));
  ASSERT_TRUE(osc.PulseUDP());
  EXPECT_EQ(0, log.Count("couldn't send"));
  Advance(1.0);
  ASSERT_TRUE(osc.PulseUDP());
  EXPECT_TRUE(log.WaitFor(
      "Error, couldn't send 2 OSC UDP packets to 127.0.0.1 (invalid IP address?)"));
  Sync(osc.peer);
  ASSERT_TRUE(osc.PulseUDP());
  EXPECT_EQ(1, log.Count("couldn't send"));
}

TEST_F(OSCUDPSessionTest, AFutureBundleRunsWhenDue) {
  const OSCTimeTag due = OSCTT_PlusSeconds(OSCTT_CurrentTime(), 2.0f);
  ASSERT_TRUE(osc.Send(testing::Bundle(due, {PingWith("later")})));
  Sync(osc.peer, "now");
  // The session asks to be woken when the bundle falls due, on the pulse clock.
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    const uint64 now = korvel::GetRunTime64();
    const uint64 wake = s.GetPulseTime(now, korvel::KORVEL_TIME_NEVER);
    const uint64 left = OSCTimeToKORVELTime(due) - OSCTimeToKORVELTime(OSCTT_CurrentTime());
    EXPECT_GE(wake, now + left - 1000);
    EXPECT_LE(wake, now + left + 1000);
  }));
  EXPECT_EQ(PongWith("later"), osc.peer.Receive(10000));
  // Not before it was due.
  EXPECT_GE(OSCTimeToKORVELTime(OSCTT_CurrentTime()), OSCTimeToKORVELTime(due));
}

TEST_F(OSCUDPSessionTest, SubscriptionClientsAreLimited) {
  std::vector<std::unique_ptr<OSCPeer>> peers;
  LogWatch log;
  for (uint32 i = 0; i <= kOSCMaxSubscriptionClients; i++) {
    peers.emplace_back(new OSCPeer);
    ASSERT_TRUE(peers.back()->Send(Message("/subscribe", ",b", DurationBlob(1)), osc.oscPort));
  }
  ASSERT_TRUE(osc.WaitOnUDP([](OSCUDPSession& s) {
    return s.GetNumSubscriptionClients() == kOSCMaxSubscriptionClients;
  }));
  EXPECT_TRUE(log.WaitFor("OSC Subscribe request failed"));
  Sync(*peers.back());
  EXPECT_EQ(kOSCMaxSubscriptionClients, NumSubscriptionClients());
}

TEST_F(OSCUDPSessionTest, OneGetQueuesAtMostItsShareOfReplies) {
  // 30,000 points of four slots and an integer: about 16 bytes each, more than the share.
  ListAddressSet addresses;
  ListValueSet values;
  for (int16 i = 0; i < 30000; i++) {
    ASSERT_EQ(korvel::B_NO_ERROR, addresses.AddAddress(Duration(i)));
    ASSERT_EQ(korvel::B_NO_ERROR, values.AddValue(IntValue(i)));
  }
  LogWatch log;
  uint64 queued = 0;
  const std::string tag = "get-" + std::to_string(kLoopback) + ":" +
                          std::to_string(osc.peer.port) + ",big";
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    s.ControlPointValuesRequestResultsReturned(korvel::String(tag.c_str()), &addresses, &values);
    const korvel::Queue<OSCPacketBufferRef>& q = s.GetOutgoingPackets();
    for (uint32 i = 0; i < q.GetNumItems(); i++) queued += q[i]->size;
  }));
  EXPECT_LE(queued, kOSCMaxGetReplyBytes);
  EXPECT_GT(queued, kOSCMaxGetReplyBytes - 2 * kOSCPacketBufferSize);
  EXPECT_TRUE(log.WaitFor("OSC Get reply [big] is larger than 262144 bytes: the rest is dropped"));
  EXPECT_EQ(1, log.Count("is larger than"));
}

// Without a packet buffer the input call ends after its first pass and the datagram waits for
// the next call. A session on its own socket, outside any server loop.
TEST(OSCUDPSessionInputTest, NoPacketBufferEndsTheInputCall) {
  uint16 port = 0;
  const int sock = korvel::CreateUDPSocket();
  ASSERT_EQ(korvel::B_NO_ERROR,
            korvel::BindUDPSocket(sock, 0, &port, korvel::KORVEL_LOOPBACK_IP));
  korvel::AbstractMessageIOGatewayRef gateway(new korvel::RawDataMessageIOGateway);
  gateway->SetDataIO(korvel::DataIORef(new korvel::UDPSocketDataIO(sock, false)));
  korvel::Ref<OSCUDPSession> session(new OSCUDPSession);
  session->SetGateway(gateway);
  // The built-in methods run in the context of the process-wide UDP session.
  session->SetOSCUDPSession(session());
  OSCPeer peer;
  ASSERT_TRUE(peer.Send(PingWith("waits"), port));
  pollfd p{sock, POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 5000));

  LogWatch log;
  korvel::AbstractObjectRecycler::GlobalFlushAllCachedObjects();
  korvel::SetFailingAllocations(1000);
  const int32 none = session->DoInput(*session, 0xFFFFFFFF);
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(0, none);
  EXPECT_EQ(1, log.Count("Out of memory for packet buffers -- had to drop an OSC packet!"));

  EXPECT_EQ(static_cast<int32>(PingWith("waits").size()), session->DoInput(*session, 0xFFFFFFFF));
  EXPECT_EQ(1u, session->GetOutgoingPackets().GetNumItems()) << "the ping was answered";
  session->SetOSCUDPSession(nullptr);
}

// ---- The allow-list ---------------------------------------------------------------------------

class OSCAllowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = ::korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    _key = ::korvel::testing::UniqueAreaName("osc-allow-").c_str();
    _name = _key + "_allowedips";
  }
  void TearDown() override {
    _area.UnsetArea();
    ::korvel::testing::RemoveArea(_name.Cstr());
  }
  // The area with exactly these addresses (an empty list makes an area too small for one),
  // replacing the one there was.
  void WriteList(const std::vector<uint32>& ips) {
    _area.UnsetArea();
    ::korvel::testing::RemoveArea(_name.Cstr());
    const uint32 size = ips.empty() ? 1 : static_cast<uint32>(4 * ips.size());
    ASSERT_EQ(korvel::B_NO_ERROR, _area.SetArea(_name.Cstr(), size));
    if (!ips.empty()) memcpy(_area.GetAreaPointer(), ips.data(), size);
  }
  // Whether a ping from peer is answered; a refused one is counted before the answer to a
  // mapped device's ping, so that "no answer" needs no waiting.
  bool Answered(OSCTransportServer& osc, OSCPeer& peer) {
    EXPECT_TRUE(peer.Send(PingWith("knock"), osc.oscPort));
    OSCPeer mapped;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      EXPECT_NE(nullptr, s.GetUDPClient(kLoopback, mapped.port, true, false));
    }));
    EXPECT_TRUE(mapped.Send(PingWith("mapped"), osc.oscPort));
    EXPECT_EQ(PongWith("mapped"), mapped.Receive());
    const Bytes reply = peer.Receive(200);
    return !reply.empty();
  }

  korvel::String _key;
  korvel::String _name;
  korvel::SharedMemory _area;
};

TEST_F(OSCAllowListTest, WhoIsServed) {
  struct Case {
    const char* what;
    bool useArea;
    bool makeArea;
    std::vector<uint32> list;
    bool served;
  };
  const Case cases[] = {
      {"no area name (public mode)", false, false, {}, true},
      {"an area name without an area", true, false, {}, true},
      {"an area that lists loopback", true, true, {0x0A000001, kLoopback}, true},
      {"an area without this computer", true, true, {0x0A000001}, false},
      {"an empty area", true, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.makeArea) WriteList(c.list);
    {
      OSCTransportServer osc;
      ASSERT_TRUE(osc.Start(c.useArea ? _key : korvel::String()));
      OSCPeer peer;
      EXPECT_EQ(c.served, Answered(osc, peer));

      testing::OSCTCPClient tcp;
      ASSERT_TRUE(tcp.Connect(osc.oscPort));
      ASSERT_TRUE(tcp.Send(PingWith("tcp")));
      if (c.served) {
        EXPECT_EQ(PongWith("tcp"), tcp.Receive());
      } else {
        EXPECT_TRUE(tcp.WaitForClose());
      }
    }
    _area.UnsetArea();
    ::korvel::testing::RemoveArea(_name.Cstr());
  }
}

TEST_F(OSCAllowListTest, EvictionDropsSubscribersTheListNoLongerAdmits) {
  WriteList({kLoopback});
  OSCTransportServer osc;
  ASSERT_TRUE(osc.Start(_key));
  ASSERT_TRUE(osc.Send(Message("/subscribe", ",b", DurationBlob(1))));
  ASSERT_TRUE(osc.Send(PingWith("in")));
  ASSERT_EQ(PongWith("in"), osc.peer.Receive());
  // A device the frames map at the same address keeps its record.
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    ASSERT_NE(nullptr, s.GetUDPClient(kLoopback, 9000, true, false));
    ASSERT_EQ(1u, s.GetNumSubscriptionClients());
  }));
  WriteList({0x0A000001});
  ASSERT_TRUE(osc.frames.OnSession([](testing::RecordingFrameSession& s) {
    s.EvictDisallowedClients();
  }));
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    EXPECT_EQ(0u, s.GetNumSubscriptionClients());
    EXPECT_NE(nullptr, s.GetUDPClient(kLoopback, 9000, false, false));
  }));
}

}  // namespace
}  // namespace vexo
