// Tests of OSC over TCP: the framing on its own, and sessions on a real server loop with mixerd's
// frame session and the OSC UDP session, reached by length-framing clients on loopback.
#include "app/mixerd/OSCTCPSession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "app/mixerd/OSCTransportTestSupport.h"

namespace vexo {
namespace {

using testing::BE32;
using testing::Bytes;
using testing::Concat;
using testing::Duration;
using testing::DurationBlob;
using testing::GotDuration;
using testing::IntValue;
using testing::LogWatch;
using testing::Message;
using testing::OSCTCPClient;
using testing::OSCTransportServer;
using testing::PingWith;
using testing::PongWith;
using testing::Text;
using A = ControlPointAddress;

// A ping whose answer is as large as a packet may be (2044 bytes).
Bytes BigPing() { return Concat({Text("/ping"), Text(",b"), testing::Blob(Bytes(2028, 0x5A))}); }

TEST(OSCTCPFramerTest, LengthWordsAndBodiesInAnySegments) {
  struct Case {
    const char* what;
    uint32 length;
    OSCTCPFramer::Result result;
  };
  const Case cases[] = {
      {"the largest packet", 2048, OSCTCPFramer::kPacket},
      {"a small packet", 8, OSCTCPFramer::kPacket},
      {"one byte too many", 2049, OSCTCPFramer::kTooLarge},
      {"the top bit set", 0x80000008, OSCTCPFramer::kTooLarge},
      {"nothing", 0, OSCTCPFramer::kEmpty},
  };
  for (const Case& c : cases) {
    for (uint32 segment : {1u, 3u, 4096u}) {
      SCOPED_TRACE(std::string(c.what) + ", segments of " + std::to_string(segment));
      Bytes stream = BE32(c.length);
      const uint32 body = (c.length <= 2048) ? c.length : 16;
      for (uint32 i = 0; i < body; i++) stream.push_back(static_cast<uint8>(i * 7));
      OSCTCPFramer framer;
      OSCTCPFramer::Result result = OSCTCPFramer::kNeedMore;
      uint32 at = 0;
      while (at < stream.size() && result == OSCTCPFramer::kNeedMore) {
        const uint32 size = std::min<uint32>(segment, static_cast<uint32>(stream.size()) - at);
        uint32 used = 0;
        result = framer.Feed(reinterpret_cast<const char*>(stream.data()) + at, size, 77, used);
        ASSERT_LE(used, size);
        at += used;
      }
      ASSERT_EQ(c.result, result);
      if (result != OSCTCPFramer::kPacket) continue;
      EXPECT_EQ(stream.size(), at);
      OSCPacketBufferRef packet = framer.TakePacket();
      ASSERT_TRUE(packet());
      EXPECT_EQ(c.length, packet->size);
      EXPECT_EQ(77u, packet->ip);
      EXPECT_EQ(0, packet->port);
      EXPECT_EQ(0, memcmp(packet->data, stream.data() + 4, c.length));
    }
  }
}

class OSCTCPSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(osc.Start()); }

  // Runs fn on the loop's thread with each OSC TCP session.
  bool OnTCP(const std::function<void(OSCTCPSession&)>& fn) {
    return osc.frames.server.RunOnServer([&](korvel::ReflectServer& s) {
      auto it = s.GetSessions();
      for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
        if (OSCTCPSession* t = dynamic_cast<OSCTCPSession*>(r->GetItemPointer())) fn(*t);
      }
    });
  }
  uint32 NumSessions() {
    uint32 n = 0;
    EXPECT_TRUE(OnTCP([&](OSCTCPSession&) { n++; }));
    return n;
  }
  bool WaitForSessions(uint32 count) {
    for (int i = 0; i < 5000; i++) {
      if (NumSessions() == count) return true;
      usleep(2000);
    }
    return false;
  }

  OSCTransportServer osc;
};

TEST_F(OSCTCPSessionTest, PingsBackToBackAndInOneByteSegmentsAreAnsweredInFrames) {
  OSCTCPClient client;
  ASSERT_TRUE(client.Connect(osc.oscPort));
  // Two pings in one write: two pongs, each behind its own length word.
  ASSERT_TRUE(client.SendRaw(Concat({OSCTCPClient::Framed(PingWith("a")), OSCTCPClient::Framed(PingWith("b"))})));
  EXPECT_EQ(PongWith("a"), client.Receive());
  EXPECT_EQ(PongWith("b"), client.Receive());

  // One byte per write.
  for (uint8 b : OSCTCPClient::Framed(PingWith("slow"))) ASSERT_TRUE(client.SendRaw({b}));
  EXPECT_EQ(PongWith("slow"), client.Receive());

  // The largest packet is taken: a log text that fills it.
  LogWatch log;
  ASSERT_EQ(2048u, testing::FullLogPacket().size());
  ASSERT_TRUE(client.Send(testing::FullLogPacket()));
  EXPECT_TRUE(log.WaitFor(testing::FullPacketText()));
}

TEST_F(OSCTCPSessionTest, AFramingErrorEndsOnlyItsSession) {
  struct Case {
    uint32 length;
    const char* line;
  };
  const Case cases[] = {
      {2049, "OSC/TCP:  Input packet size is too large (2049 > 2048), aborting session"},
      {0x80000010, "OSC/TCP:  Input packet size is too large (2147483664 > 2048), aborting session"},
      {0, "OSC/TCP:  Input packet size inconsistency!  0 vs 0"},
  };
  OSCTCPClient bystander;
  ASSERT_TRUE(bystander.Connect(osc.oscPort));
  ASSERT_TRUE(bystander.Send(PingWith("before")));
  ASSERT_EQ(PongWith("before"), bystander.Receive());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogWatch log;
    OSCTCPClient bad;
    ASSERT_TRUE(bad.Connect(osc.oscPort));
    ASSERT_TRUE(bad.SendRaw(Concat({BE32(c.length), Bytes(16, 0)})));
    EXPECT_TRUE(bad.WaitForClose());
    EXPECT_TRUE(log.WaitFor(c.line));
    ASSERT_TRUE(bystander.Send(PingWith("still")));
    EXPECT_EQ(PongWith("still"), bystander.Receive());
  }
}

TEST_F(OSCTCPSessionTest, SubscriptionsBelongToTheirConnection) {
  OSCTCPClient first, second;
  ASSERT_TRUE(first.Connect(osc.oscPort));
  ASSERT_TRUE(second.Connect(osc.oscPort));
  ASSERT_TRUE(first.Send(Message("/subscribe", ",b", DurationBlob(1))));
  ASSERT_TRUE(first.Send(PingWith("subscribed")));
  ASSERT_EQ(PongWith("subscribed"), first.Receive());
  ASSERT_TRUE(osc.FramesReport({{Duration(1), IntValue(4)}}));
  EXPECT_EQ(GotDuration(1, 4), first.Receive());
  // The same client computer on another connection: its next packet answers its own ping.
  ASSERT_TRUE(second.Send(PingWith("other")));
  EXPECT_EQ(PongWith("other"), second.Receive());

  // unsubscribeall ends the first connection's updates.
  ASSERT_TRUE(first.Send(Text("/unsubscribeall")));
  ASSERT_TRUE(first.Send(PingWith("gone")));
  ASSERT_EQ(PongWith("gone"), first.Receive());
  ASSERT_TRUE(osc.FramesReport({{Duration(1), IntValue(5)}}));
  ASSERT_TRUE(first.Send(PingWith("after")));
  EXPECT_EQ(PongWith("after"), first.Receive());
}

TEST_F(OSCTCPSessionTest, UpdatesCollapseBehindALargeReplyAndFollowIt) {
  OSCTCPClient client;
  // A small window, and a small send buffer on the server's side, so that the replies wait.
  const int small = 4096;
  ASSERT_TRUE(client.Connect(osc.oscPort, small));
  ASSERT_TRUE(WaitForSessions(1));
  ASSERT_TRUE(OnTCP([&](OSCTCPSession& s) {
    ASSERT_EQ(0, setsockopt(s.GetSessionSelectSocket(), SOL_SOCKET, SO_SNDBUF, &small,
                            sizeof(small)));
  }));
  ASSERT_TRUE(client.Send(Message("/subscribe", ",b", DurationBlob(1))));
  ASSERT_TRUE(client.Send(PingWith("subscribed")));
  ASSERT_EQ(PongWith("subscribed"), client.Receive());

  const int kPings = 64;
  for (int i = 0; i < kPings; i++) ASSERT_TRUE(client.Send(BigPing()));
  // Wait until replies are held back in the session's queue.
  bool waiting = false;
  for (int i = 0; i < 5000 && !waiting; i++) {
    ASSERT_TRUE(OnTCP([&](OSCTCPSession& s) { waiting = s.GetQueuedBytes() > 20 * 2048; }));
    if (!waiting) usleep(2000);
  }
  ASSERT_TRUE(waiting);
  for (int32 v = 1; v <= 20; v++) ASSERT_TRUE(osc.FramesReport({{Duration(1), IntValue(v)}}));
  ASSERT_TRUE(OnTCP([&](OSCTCPSession& s) {
    EXPECT_EQ(1u, s.GetNumPendingUpdates());
    EXPECT_GT(s.GetQueuedBytes(), 0u);
  }));
  for (int i = 0; i < kPings; i++) {
    const Bytes pong = client.Receive();
    ASSERT_EQ(2044u, pong.size()) << i;
  }
  EXPECT_EQ(GotDuration(1, 20), client.Receive());
  ASSERT_TRUE(client.Send(PingWith("end")));
  EXPECT_EQ(PongWith("end"), client.Receive());
}

TEST_F(OSCTCPSessionTest, AClientThatNeverReadsIsEndedAtTheQueueCap) {
  OSCTCPClient reader;
  ASSERT_TRUE(reader.Connect(osc.oscPort));
  OSCTCPClient client;
  ASSERT_TRUE(client.Connect(osc.oscPort, 4096));
  // A small send buffer on the server's side, so that the replies stay in the session's queue.
  ASSERT_TRUE(WaitForSessions(2));
  const int small = 4096;
  ASSERT_TRUE(OnTCP([&](OSCTCPSession& s) {
    ASSERT_EQ(0, setsockopt(s.GetSessionSelectSocket(), SOL_SOCKET, SO_SNDBUF, &small,
                            sizeof(small)));
  }));
  LogWatch log;
  const Bytes framed = OSCTCPClient::Framed(BigPing());
  // More than the cap's worth of replies; the session ends before they are all asked for.
  bool ended = false;
  for (uint32 sent = 0; sent < 2 * kOSCTCPMaxQueuedBytes && !ended; sent += 2048) {
    ended = !client.SendRaw(framed) || log.Count("aborting session") > 0;
  }
  EXPECT_TRUE(log.WaitFor("bytes queued for"));
  EXPECT_TRUE(client.WaitForClose());
  ASSERT_TRUE(reader.Send(PingWith("fine")));
  EXPECT_EQ(PongWith("fine"), reader.Receive());
}

}  // namespace
}  // namespace vexo
