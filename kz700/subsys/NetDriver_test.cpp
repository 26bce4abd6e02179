/*
 * Runs the TCP driver over real loopback sockets, with a listener or peer from the test support at
 * the other end. Most cases build an address with getAddress, overwrite its port, obtain a Socket
 * from connect or createServer and end with destroy. Peer calls carry a 2,000 ms limit, so a lost
 * connection fails a test instead of hanging it.
 */
#include "kz700/subsys/NetDriver.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "kz700/prax/testmain/FrameTestSupport.h"

namespace {

TEST(NetDriver, HostTextIsCutTo63Characters) {
  NetDriver* d = TCPIPNETDRIVER_Create();
  NetAddress a;
  // Overlong text still returns 0; the cut shows in the stored host alone.
  EXPECT_EQ(0, d->getAddress(d, std::string(80, 'h').c_str(), &a));
  EXPECT_EQ(63u, strlen(a.host));
}

TEST(NetDriver, FailedConnectLeavesAnUnconnectedObject) {
  NetDriver* d = TCPIPNETDRIVER_Create();
  NetAddress a;
  d->getAddress(d, "127.0.0.1", &a);
  // The port is picked before anything listens on it, so the connect below and the first reconnect
  // fail; the listener opened later on the same number lets the second reconnect succeed.
  a.port = (uint16_t)kz700test::FreePort();
  Socket* s = d->connect(d, &a);
  ASSERT_NE(nullptr, s);
  EXPECT_FALSE(s->isConnected(s));
  EXPECT_FALSE(TCPIPSocket_Reconnect(s));
  kz700test::Listener hub(a.port);
  EXPECT_TRUE(TCPIPSocket_Reconnect(s));
  EXPECT_EQ(5, s->write(s, "hello", 5, -1));
  kz700test::PeerSocket peer;
  ASSERT_TRUE(hub.Accept(&peer, 2000));
  EXPECT_TRUE(peer.Send({0x41}));
  char c = 0;
  EXPECT_EQ(1, s->read(s, &c, 1, 2000));
  EXPECT_EQ('A', c);
  s->destroy(s);
}

TEST(NetDriver, AcceptModeTakesEachPeerInTurn) {
  NetDriver* d = TCPIPNETDRIVER_Create();
  NetAddress a;
  d->getAddress(d, "127.0.0.1", &a);
  a.port = 0;
  Socket* s = d->createServer(d, &a);
  ASSERT_NE(nullptr, s);
  // Port 0 lets the system choose, so the real number has to be read back from the listening
  // socket.
  const int port = socket_local_port(s->listenFd);
  EXPECT_FALSE(s->isConnected(s));
  for (int round = 0; round < 2; round++) {
    kz700test::PeerSocket peer;
    ASSERT_TRUE(peer.Connect(port, 2000));
    EXPECT_TRUE(s->isConnected(s));  // the waiting peer is taken by the question
    peer.Close();
    char buf[8];
    ASSERT_TRUE(s->waitReadable(s, 2000));
    EXPECT_EQ(0, s->read(s, buf, sizeof(buf), 100));  // closed by the peer
    EXPECT_FALSE(s->isConnected(s));
  }
  // A second listener on the same port is refused.
  a.port = (uint16_t)port;
  // s still listens here; destroying it first would free the port and void this check.
  EXPECT_EQ(nullptr, d->createServer(d, &a));
  s->destroy(s);
}

TEST(NetDriver, PrintWritesCarriageReturnsAndReadStringStopsAtOne) {
  kz700test::Listener hub;
  NetDriver* d = TCPIPNETDRIVER_Create();
  NetAddress a;
  d->getAddress(d, "127.0.0.1", &a);
  a.port = (uint16_t)hub.Port();
  Socket* s = d->connect(d, &a);
  kz700test::PeerSocket peer;
  ASSERT_TRUE(hub.Accept(&peer, 2000));
  // The six bytes are a, =, 1, carriage return, line feed and b.
  EXPECT_EQ(6, s->print(s, "a=%d\nb", 1));  // a carriage return before the line feed
  ASSERT_TRUE(peer.Send({'x', '\n', 'y', '\r', 'z'}));
  char text[16];
  // The line feed is skipped and the carriage return ends the text uncounted, leaving x and y; z
  // lies beyond it.
  EXPECT_EQ(2, s->readString(s, text, sizeof(text), 2000));
  EXPECT_STREQ("xy", text);
  s->destroy(s);
}

}  // namespace
