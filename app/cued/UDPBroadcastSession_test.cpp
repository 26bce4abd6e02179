// Tests of server discovery: replies built from datagrams, and pings over real loopback sockets
// to a running server, with and without an allow-list.
#include "app/cued/UDPBroadcastSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/cued/CuedServicesTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::testing::LoopThread;
using korvel::testing::StoppableServer;
using testing::UdpPeer;

Message Ping(const char* tag) {
  Message ping(korvel::PR_COMMAND_PING);
  EXPECT_EQ(0, ping.AddString("pingtag", tag));
  return ping;
}

std::string Flat(const Message& msg) {
  // The string must have its full size before Flatten, which writes straight into its memory.
  std::string bytes(msg.FlattenedSize(), '\0');
  msg.Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
  return bytes;
}

std::string Tag(const Message& msg, const char* field) {
  const char* s = nullptr;
  return msg.FindString(field, s) == 0 ? s : "<none>";
}

TEST(DiscoveryReplyTest, PingComesBackWithItsFieldsAndTheTitle) {
  const std::string bytes = Flat(Ping("console-7"));
  korvel::MessageRef reply = MakeDiscoveryReply(
      reinterpret_cast<const korvel::uint8*>(bytes.data()), static_cast<korvel::uint32>(bytes.size()));
  ASSERT_TRUE(reply.IsValid());
  EXPECT_EQ(korvel::PR_COMMAND_PING, reply->what);
  EXPECT_EQ("console-7", Tag(*reply, "pingtag"));
  EXPECT_EQ("VirtualKZ (Linux)", Tag(*reply, "title"));
}

TEST(DiscoveryReplyTest, WhatIsNotOnePingGetsNoReply) {
  const std::string ping = Flat(Ping("t"));
  // A well-formed message whose code is not the ping's, so that the comparison of the code is what
  // has to refuse it.
  Message other(korvel::FourCC("!Pc8"));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another code", Flat(other)},
      {"not a flattened message", "hello there, server"},
      {"cut short", ping.substr(0, ping.size() - 3)},
      {"one byte", std::string(1, 'x')},
      {"a lying field length", [&] {
         std::string b = ping;
         b[b.size() - 6] = '\x7f';
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(MakeDiscoveryReply(reinterpret_cast<const korvel::uint8*>(c.bytes.data()),
                                    static_cast<korvel::uint32>(c.bytes.size()))
                     .IsValid());
  }
}

// A server on its own thread with the discovery session on a loopback UDP socket.
class DiscoveryTest : public ::testing::Test {
 protected:
  // The loop thread is stopped before the fixture's members are destroyed, as it runs the server
  // and the session.
  void TearDown() override { loop.Stop(); }
  // Start: the session (with the allow-list name) on a free port, and the loop.
  void Start(const korvel::String& allowListName) {
    const int sock = korvel::CreateUDPSocket();
    ASSERT_GE(sock, 0);
    // Port 0 lets the system choose a free port, which is written to port for the peers to send
    // to.
    ASSERT_EQ(0, korvel::BindUDPSocket(sock, 0, &port, testing::Loopback()));
    session.SetRef(new UDPBroadcastSession(allowListName));
    // The session is added before the loop starts, so the server is not changed from this thread
    // while the other one runs it.
    ASSERT_EQ(0, server.AddNewSession(session, sock));
    loop.Start();
  }

  // The order of these members matters: loop is built from server, so server has to be declared
  // first and is destroyed after it.
  StoppableServer server;
  LoopThread loop{server};
  UDPBroadcastSessionRef session;
  korvel::uint16 port = 0;
};

TEST_F(DiscoveryTest, SeveralPingsInOneReadEachGetTheirOwnReply) {
  UdpPeer a;
  UdpPeer b;
  // Sent before the loop runs, so that one read finds them all, with rubbish in between.
  const int sock = korvel::CreateUDPSocket();
  ASSERT_GE(sock, 0);
  ASSERT_EQ(0, korvel::BindUDPSocket(sock, 0, &port, testing::Loopback()));
  ASSERT_TRUE(a.SendTo(port, Ping("a1")));
  ASSERT_TRUE(b.SendTo(port, "not a message"));
  ASSERT_TRUE(b.SendTo(port, Ping("b1")));
  ASSERT_TRUE(a.SendTo(port, Flat(Message(korvel::FourCC("!Pc8")))));
  ASSERT_TRUE(a.SendTo(port, Ping("a2")));
  session.SetRef(new UDPBroadcastSession(""));
  ASSERT_EQ(0, server.AddNewSession(session, sock));
  loop.Start();

  Message m;
  // Replies leave the queue in the order of the pings, so a1 comes before a2. Each peer has its
  // own socket, which shows that a reply goes back to the sender of its ping.
  ASSERT_TRUE(a.ReceiveMessage(m));
  EXPECT_EQ("a1", Tag(m, "pingtag"));
  ASSERT_TRUE(a.ReceiveMessage(m));
  EXPECT_EQ("a2", Tag(m, "pingtag"));
  EXPECT_EQ("VirtualKZ (Linux)", Tag(m, "title"));
  ASSERT_TRUE(b.ReceiveMessage(m));
  EXPECT_EQ("b1", Tag(m, "pingtag"));
  std::string extra;
  // Five datagrams, three replies: a short wait without further data shows that the rubbish and
  // the message with another code stayed unanswered.
  EXPECT_FALSE(a.Receive(extra, 200));
  EXPECT_FALSE(b.Receive(extra, 200));
}

TEST_F(DiscoveryTest, DatagramOverTheLimitIsDroppedAndALimitSizedPingIsAnswered) {
  Start("");
  UdpPeer peer;
  // A ping padded to exactly the limit with a filler field, and the same one byte longer.
  auto padded = [](const char* tag, size_t total) {
    // The probe with a filler of one character measures the overhead. If it takes 80 bytes and
    // 2048 are wanted, the filler becomes 1 + 2048 - 80 = 1969 characters, which is 1968 more than
    // in the probe.
    Message probe = Ping(tag);
    EXPECT_EQ(0, probe.AddString("f", "x"));
    Message ping = Ping(tag);
    EXPECT_EQ(0, ping.AddString("f", std::string(1 + total - probe.FlattenedSize(), 'x').c_str()));
    // Checks the arithmetic, since a ping one byte off would test the wrong side of the limit.
    EXPECT_EQ(total, ping.FlattenedSize());
    return ping;
  };
  // The longer ping goes first, so when the first reply received is "limit", the other one was
  // dropped and is not merely late.
  ASSERT_TRUE(peer.SendTo(port, padded("long", CUED_DISCOVERY_DATAGRAM_SIZE + 1)));
  ASSERT_TRUE(peer.SendTo(port, padded("limit", CUED_DISCOVERY_DATAGRAM_SIZE)));
  Message m;
  ASSERT_TRUE(peer.ReceiveMessage(m));
  EXPECT_EQ("limit", Tag(m, "pingtag"));
}

// Adds a real shared memory area as the allow-list. The tests are skipped where System V shared
// memory can't be used.
class DiscoveryAllowListTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    const std::string why = korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    // A unique name keeps runs at the same time from sharing one list.
    key = korvel::testing::UniqueAreaName("cued-discovery-").c_str();
  }
  void TearDown() override {
    // The server stops first, so it no longer consults the area when that is detached and removed.
    DiscoveryTest::TearDown();
    area.UnsetArea();
    korvel::testing::RemoveArea((key + "_allowedips").Cstr());
  }
  void Allow(std::vector<korvel::uint32> ips) {
    // The area is the bare list, four bytes for each address and no count, so its size tells how
    // many there are: two addresses make 8 bytes.
    const korvel::uint32 size = static_cast<korvel::uint32>(4 * ips.size());
    ASSERT_EQ(0, area.SetArea((key + "_allowedips").Cstr(), size));
    std::memcpy(area.GetAreaPointer(), ips.data(), size);
  }
  korvel::String key;
  korvel::SharedMemory area;
};

TEST_F(DiscoveryAllowListTest, AListThatLeavesTheSenderOutGetsSilence) {
  // The list is in place before the server starts, so the ping can't slip through while there is
  // no area.
  Allow({korvel::Inet_AtoN("10.9.8.7")});
  Start(key);
  UdpPeer peer;
  ASSERT_TRUE(peer.SendTo(port, Ping("refused")));
  std::string got;
  EXPECT_FALSE(peer.Receive(got, 300));
}

TEST_F(DiscoveryAllowListTest, ListedSenderAndNoAreaAreAnswered) {
  Start(key);  // no area yet: everybody
  UdpPeer peer;
  Message m;
  ASSERT_TRUE(peer.SendTo(port, Ping("open")));
  // Waiting for this reply before creating the list makes sure the first ping was judged without
  // an area.
  ASSERT_TRUE(peer.ReceiveMessage(m));
  EXPECT_EQ("open", Tag(m, "pingtag"));
  // The server is already running and the session is the same; the new list counts for the next
  // ping because DoInput asks for each datagram. The sender's loopback address comes second, so
  // the search has to go beyond the first entry.
  Allow({korvel::Inet_AtoN("10.9.8.7"), testing::Loopback()});
  ASSERT_TRUE(peer.SendTo(port, Ping("listed")));
  ASSERT_TRUE(peer.ReceiveMessage(m));
  EXPECT_EQ("listed", Tag(m, "pingtag"));
}

}  // namespace
}  // namespace vexo
