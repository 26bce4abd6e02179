#include "korvel/util/NetworkUtilityFunctions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"
#include "korvel/system/Time.h"
#include "korvel/util/Queue.h"

namespace korvel {
namespace {

// A listener on 127.0.0.1 with a port chosen by the system, closed at the end of the test.
class Listener {
 public:
  explicit Listener(int backlog = 5)
      : sock(CreateAcceptingSocket(0, backlog, &port, KORVEL_LOOPBACK_IP)) {}
  ~Listener() { CloseSocket(sock); }
  // Must stay declared before sock: members are initialized in declaration order, and the
  // initializer of sock writes the bound port through &port. With the order reversed, the default
  // of 0 would be applied afterwards and wipe out that port.
  uint16 port = 0;
  int sock;
};

// A connected TCP pair over loopback: client and the accepted server side.
struct TcpPair {
  // One thread can do both steps because the system completes the handshake through the listener's
  // backlog, so Connect returns before Accept is called. The constructor checks nothing itself; a
  // failure leaves -1 in a member, and tests assert on the ends they need.
  TcpPair() {
    client = Connect(KORVEL_LOOPBACK_IP, listener.port);
    server = Accept(listener.sock);
  }
  // Closes both ends before the listener member is destroyed. A test that closes an end early sets
  // the member to -1, because the same descriptor number could by then belong to another socket.
  ~TcpPair() {
    CloseSocket(client);
    CloseSocket(server);
  }
  Listener listener;
  int client = -1;
  int server = -1;
};

// Restores the local-host override a test changes.
class OverrideGuard {
 public:
  // Declare the guard before calling SetLocalHostIPOverride, since the value to restore is read
  // here.
  OverrideGuard() : _saved(GetLocalHostIPOverride()) {}
  ~OverrideGuard() { SetLocalHostIPOverride(_saved); }

 private:
  uint32 _saved;
};

TEST(InetAtoN, ReadsUpToFourComponentsWithoutValidating) {
  struct Case {
    const char* text;
    uint32 address;
  } cases[] = {
      {"10.1.2.3", 0x0A010203},
      {"1.2.3.300", 0x0102032C},
      {"10.1", 0x0A010000},
      {"abc", 0},
      {"", 0},
      {"1.2.3.4.5", 0x01020304},
      {"255.255.255.255", 0xFFFFFFFF},
      {"127.0.0.1", KORVEL_LOOPBACK_IP},
  };
  for (const Case& c : cases) EXPECT_EQ(c.address, Inet_AtoN(c.text)) << c.text;
}

TEST(InetNtoA, WritesDottedTextThatReadsBack) {
  char buf[16];
  Inet_NtoA(0x0A010203, buf);
  EXPECT_STREQ("10.1.2.3", buf);
  EXPECT_EQ(0x0A010203u, Inet_AtoN(buf));
  Inet_NtoA(0xFFFFFFFF, buf);
  EXPECT_STREQ("255.255.255.255", buf);
}

// The rejected texts each break one rule: too few or too many components, an empty component, a
// value above 255, a fourth digit even though the value is 0, a stray letter, or a space at either
// end.
TEST(IsIPAddress, AcceptsOnlyFourDottedDecimalComponents) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.1", true},   {"0.0.0.0", true},   {"255.255.255.255", true}, {"10.0.0", false},
      {"10.0.0.1.", false}, {"10..0.1", false},  {"10.0.0.256", false},     {"10.0.0.0001", false},
      {"1.2.3.", false},    {".1.2.3", false},   {"1.2.3.4.5", false},      {"1.2.3.x", false},
      {"", false},          {" 1.2.3.4", false}, {"1.2.3.4 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, IsIPAddress(c.text)) << c.text;
  EXPECT_FALSE(IsIPAddress(nullptr));
}

TEST(GetHostByName, ConvertsDottedTextAndExpandsLoopbackOnlyWhenAsked) {
  OverrideGuard guard;
  SetLocalHostIPOverride(0x0A000005);
  EXPECT_EQ(0x0A000005u, GetHostByName("127.0.0.1", true));
  EXPECT_EQ(KORVEL_LOOPBACK_IP, GetHostByName("127.0.0.1", false));
  EXPECT_EQ(0x0A010203u, GetHostByName("10.1.2.3", true));
  EXPECT_EQ(KORVEL_LOOPBACK_IP, GetHostByName("localhost", false));
  // The top-level domain .invalid is reserved and never registered, so the lookup is expected to
  // fail on any properly set up resolver.
  EXPECT_EQ(0u, GetHostByName("no-such-host.invalid", false));
  EXPECT_EQ(0u, GetHostByName(nullptr, false));
}

TEST(CreateAcceptingSocket, PortZeroReportsTheChosenPort) {
  Listener listener;
  ASSERT_GE(listener.sock, 0);
  EXPECT_NE(0, listener.port);
}

TEST(CreateAcceptingSocket, APortInUseFails) {
  Listener first;
  ASSERT_GE(first.sock, 0);
  // Starts at a value other than 0, so the check below can tell an untouched variable from one
  // that was reset to 0 on failure.
  uint16 bound = 1;
  // SO_REUSEADDR does not let a second listener share an active listening port.
  EXPECT_EQ(-1, CreateAcceptingSocket(first.port, 5, &bound, KORVEL_LOOPBACK_IP));
  EXPECT_EQ(1, bound);
}

TEST(Connect, ConnectsToALocalListenerInBlockingMode) {
  Listener listener;
  ASSERT_GE(listener.sock, 0);
  const int sock = Connect(KORVEL_LOOPBACK_IP, listener.port, nullptr, "test", false, 2000000);
  ASSERT_GE(sock, 0);
  // The caller must get a blocking socket even when a time limit of 2 seconds was given.
  EXPECT_EQ(0, fcntl(sock, F_GETFL) & O_NONBLOCK);
  const int accepted = Accept(listener.sock);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(KORVEL_LOOPBACK_IP, GetPeerIPAddress(accepted, false));
  CloseSocket(accepted);
  CloseSocket(sock);
}

// LineCollector: keeps every log line while registered.
class LineCollector : public LogLineCallback {
 public:
  // Puts the level in front of the text, so one string comparison checks both, as in "4
  // Connected!".
  void LogLine(long, int level, const char* line) override {
    lines.push_back(std::to_string(level) + " " + line);
  }
  std::vector<std::string> lines;
};

TEST(Connect, LogsItsProgressOrOnlyItsFailures) {
  // The reference holds the collector, which keeps it alive after RemoveLogCallback so that its
  // lines can still be read at the end.
  LogCallbackRef ref(new LineCollector);
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(ref));
  Listener listener;
  ASSERT_GE(listener.sock, 0);
  const int quiet = Connect(KORVEL_LOOPBACK_IP, listener.port, nullptr, "t", true);
  const int chatty = Connect(KORVEL_LOOPBACK_IP, listener.port, "stage", "t", false);
  // The inner block destroys its listener before the port is used, which leaves a port number that
  // nobody listens on.
  uint16 closedPort = 0;
  {
    Listener gone;
    closedPort = gone.port;
  }
  const std::string closed = "[127.0.0.1:" + std::to_string(closedPort) + "]";
  EXPECT_EQ(-1, Connect(KORVEL_LOOPBACK_IP, closedPort, nullptr, "t", true));
  EXPECT_EQ(-1, Connect(KORVEL_LOOPBACK_IP, closedPort, nullptr, "t", false));
  // Flushing and removing the callback come before the comparison, so the list is complete and
  // later log output cannot add to it.
  ref()->Flush();
  RemoveLogCallback(ref);
  EXPECT_GE(quiet, 0);
  EXPECT_GE(chatty, 0);
  CloseSocket(quiet);
  CloseSocket(chatty);
  // The announcement is flushed before connecting, so a line callback gets it as a piece of its
  // own; the console shows the outcome on the same line.
  const std::vector<std::string> expected = {
      "4 t: Connecting to [stage:" + std::to_string(listener.port) + "]: ",
      "4 Connected!",
      "4 t: connect() to " + closed + " failed!",
      "4 t: Connecting to " + closed + ": ",
      "4 Connection failed!",
  };
  // Compares order as well as content. The quiet success adds no line, the announced success two,
  // the quiet failure one and the announced failure two, which makes five.
  EXPECT_EQ(expected, static_cast<LineCollector*>(ref())->lines);
}

TEST(Connect, ByNameResolvesFirstAndFailsForAnUnknownName) {
  Listener listener;
  ASSERT_GE(listener.sock, 0);
  const int sock = Connect("127.0.0.1", listener.port);
  EXPECT_GE(sock, 0);
  CloseSocket(sock);
  EXPECT_EQ(-1, Connect("no-such-host.invalid", listener.port, "test"));
}

TEST(Connect, ToAClosedPortFailsWithinItsTimeLimit) {
  uint16 port = 0;
  {
    Listener gone;  // a port that was free a moment ago and is closed now
    ASSERT_GE(gone.sock, 0);
    port = gone.port;
  }
  const uint64 limit = 2000000;
  const uint64 start = GetRunTime64();
  EXPECT_EQ(-1, Connect(KORVEL_LOOPBACK_IP, port, nullptr, "test", true, limit));
  // Runs without a time limit and relies on the local host refusing the connection at once.
  EXPECT_EQ(-1, Connect(KORVEL_LOOPBACK_IP, port, nullptr, nullptr, true, KORVEL_TIME_NEVER));
  // One bound covers both attempts together: 2 * 2000000 microseconds, or 4 seconds.
  EXPECT_LE(GetRunTime64() - start, 2 * limit);
}

TEST(Connect, ToAListenerThatNeverAcceptsGivesUpAtItsTimeLimit) {
  // With its accept queue full, the listener's host drops further connection requests, so the
  // connect can only end by its time limit.
  Listener listener(0);
  ASSERT_GE(listener.sock, 0);
  int fillers[8];
  int numFillers = 0;
  // Starts up to eight connects without waiting for them, to fill the accept queue. Leaving the
  // loop at a failed one keeps numFillers equal to the number of valid descriptors, which is what
  // the closing loop relies on.
  for (; numFillers < 8; numFillers++) {
    bool ready = false;
    fillers[numFillers] = ConnectAsync(KORVEL_LOOPBACK_IP, listener.port, ready);
    if (fillers[numFillers] < 0) break;
  }
  Snooze64(100000);  // let the handshakes that can complete do so
  const uint64 limit = 300000;
  const uint64 start = GetRunTime64();
  const int sock = Connect(KORVEL_LOOPBACK_IP, listener.port, nullptr, nullptr, true, limit);
  const uint64 elapsed = GetRunTime64() - start;
  // Placed ahead of the skip below, so the fillers are closed on both ways out of the test.
  for (int i = 0; i < numFillers; i++) CloseSocket(fillers[i]);
  if (sock >= 0) {
    CloseSocket(sock);
    GTEST_SKIP() << "this kernel completed the connection despite the full accept queue";
  }
  // With a limit of 300000 and 20000 of slack, a measured wait of 280000 microseconds or more
  // passes.
  EXPECT_GE(elapsed + 20000, limit);  // the run-time clock ticks in hundredths of a second
  EXPECT_LE(elapsed, limit + 1000000);
}

TEST(ReceiveData, WouldBlockGivesZeroAndAClosedPeerGivesMinusOne) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  ASSERT_GE(pair.server, 0);
  ASSERT_EQ(B_NO_ERROR, SetSocketBlockingEnabled(pair.server, false));
  char buf[16];
  EXPECT_EQ(0, ReceiveData(pair.server, buf, sizeof(buf), false));

  ASSERT_EQ(5, SendData(pair.client, "hello", 5, true));
  int32 got = 0;
  // TCP delivery is not instant even over loopback, so 0 means try again. At most 200 tries with 5
  // ms pauses bound the wait to about one second.
  for (int tries = 0; (got == 0) && (tries < 200); tries++) {
    got = ReceiveData(pair.server, buf, sizeof(buf), false);
    if (got == 0) Snooze64(5000);
  }
  ASSERT_EQ(5, got);
  EXPECT_EQ(0, memcmp(buf, "hello", 5));

  CloseSocket(pair.client);
  pair.client = -1;
  // Begins at 0, the would-block value, so that the loop runs until the close arrives as -1 or the
  // tries are used up.
  int32 closed = 0;
  for (int tries = 0; (closed == 0) && (tries < 200); tries++) {
    closed = ReceiveData(pair.server, buf, sizeof(buf), false);
    if (closed == 0) Snooze64(5000);
  }
  EXPECT_EQ(-1, closed);
  EXPECT_EQ(-1, ReceiveData(-1, buf, sizeof(buf), false));
}

TEST(SendData, WouldBlockGivesZeroOnAFullSocket) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  ASSERT_EQ(B_NO_ERROR, SetSocketBlockingEnabled(pair.client, false));
  // A small send buffer makes the socket fill up sooner, as the server end never reads.
  ASSERT_EQ(B_NO_ERROR, SetSocketSendBufferSize(pair.client, 4096));
  char block[4096];
  memset(block, 'x', sizeof(block));
  int32 result = 1;
  // A partial send is still positive and keeps the loop going; only 0 or -1 ends it early. The cap
  // of 100000 blocks stops the test if the socket never reports full.
  for (int i = 0; (result > 0) && (i < 100000); i++) {
    result = SendData(pair.client, block, sizeof(block), false);
  }
  EXPECT_EQ(0, result);
  EXPECT_EQ(-1, SendData(-1, block, 1, false));
}

TEST(SendData, ToAPeerThatWentAwayFinallyGivesMinusOne) {
  TcpPair pair;
  ASSERT_GE(pair.server, 0);
  CloseSocket(pair.server);
  pair.server = -1;
  int32 result = 0;
  // The first sends can still succeed, because the system accepts the bytes before it learns that
  // the peer is gone. Hence the loop, which expects -1 only in the end.
  for (int i = 0; (result >= 0) && (i < 1000); i++) result = SendData(pair.client, "x", 1, true);
  EXPECT_EQ(-1, result);  // and no SIGPIPE ended the test program
}

TEST(SocketPair, CarriesBytesBothWaysAndNamesItsPeerLoopback) {
  int a = -1, b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b, false, true));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(0, fcntl(a, F_GETFL) & O_NONBLOCK);
  char buf[8];
  EXPECT_EQ(0, ReceiveData(b, buf, sizeof(buf), false));
  ASSERT_EQ(3, SendData(a, "abc", 3, false));
  // No polling is needed here, unlike over TCP: on a local pair the bytes are readable as soon as
  // the send returns.
  ASSERT_EQ(3, ReceiveData(b, buf, sizeof(buf), false));
  ASSERT_EQ(2, SendData(b, "de", 2, false));
  ASSERT_EQ(2, ReceiveData(a, buf, sizeof(buf), false));
  // A local pair has no IPv4 peer address of its own, yet callers are to see it as a loopback
  // connection.
  EXPECT_EQ(KORVEL_LOOPBACK_IP, GetPeerIPAddress(a, false));
  CloseSocket(a);
  EXPECT_EQ(-1, ReceiveData(b, buf, sizeof(buf), false));
  CloseSocket(b);
}

TEST(SocketPair, BlockingModeIsHonoured) {
  int a = -1, b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b, true));
  EXPECT_EQ(0, fcntl(a, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(0, fcntl(b, F_GETFL) & O_NONBLOCK);
  CloseSocket(a);
  CloseSocket(b);
}

TEST(GetPeerIPAddress, ExpandsLoopbackToTheOverrideWhenAsked) {
  OverrideGuard guard;
  SetLocalHostIPOverride(0x0A000005);
  TcpPair pair;
  ASSERT_GE(pair.server, 0);
  EXPECT_EQ(0x0A000005u, GetPeerIPAddress(pair.server, true));
  EXPECT_EQ(KORVEL_LOOPBACK_IP, GetPeerIPAddress(pair.server, false));
  EXPECT_EQ(0u, GetPeerIPAddress(-1, false));
  Listener unconnected;
  // A listening socket is valid but has no peer, which is a different failure from the negative
  // descriptor above.
  EXPECT_EQ(0u, GetPeerIPAddress(unconnected.sock, false));
}

TEST(UDP, DatagramsTravelWithTheirSenderAddress) {
  const int receiver = CreateUDPSocket();
  const int sender = CreateUDPSocket();
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  uint16 receiverPort = 0, senderPort = 0;
  ASSERT_EQ(B_NO_ERROR, BindUDPSocket(receiver, 0, &receiverPort, KORVEL_LOOPBACK_IP));
  ASSERT_EQ(B_NO_ERROR, BindUDPSocket(sender, 0, &senderPort, KORVEL_LOOPBACK_IP, true));
  EXPECT_NE(0, receiverPort);

  ASSERT_EQ(4, SendDataUDP(sender, "ping", 4, true, KORVEL_LOOPBACK_IP, receiverPort));
  char buf[16];
  uint32 fromIP = 0;
  uint16 fromPort = 0;
  ASSERT_EQ(4, ReceiveDataUDP(receiver, buf, sizeof(buf), true, &fromIP, &fromPort));
  EXPECT_EQ(0, memcmp(buf, "ping", 4));
  EXPECT_EQ(KORVEL_LOOPBACK_IP, fromIP);
  EXPECT_EQ(senderPort, fromPort);

  // A connected target fills in the part of the destination that is not given.
  ASSERT_EQ(B_NO_ERROR, SetUDPSocketTarget(sender, "127.0.0.1", receiverPort));
  // The address is given but the port is 0, so the port must come from the target set just before.
  ASSERT_EQ(2, SendDataUDP(sender, "hi", 2, true, KORVEL_LOOPBACK_IP, 0));
  ASSERT_EQ(2, ReceiveDataUDP(receiver, buf, sizeof(buf), true));
  // An empty datagram is really sent. The receiver is still in blocking mode, so the next receive
  // would hang if nothing had arrived.
  ASSERT_EQ(0, SendDataUDP(sender, "", 0, true));
  EXPECT_EQ(0, ReceiveDataUDP(receiver, buf, sizeof(buf), true));

  ASSERT_EQ(B_NO_ERROR, SetSocketBlockingEnabled(receiver, false));
  // Here 0 means would-block, whereas the 0 just above stood for an empty datagram; the return
  // value alone does not tell them apart.
  EXPECT_EQ(0, ReceiveDataUDP(receiver, buf, sizeof(buf), false));
  CloseSocket(receiver);
  CloseSocket(sender);
}

TEST(UDP, AnUnconnectedSocketWithoutAPortCannotSend) {
  const int sock = CreateUDPSocket();
  ASSERT_GE(sock, 0);
  // The missing port would have to come from a connected peer, and this socket has none.
  EXPECT_EQ(-1, SendDataUDP(sock, "x", 1, true, KORVEL_LOOPBACK_IP, 0));
  EXPECT_EQ(B_ERROR, SetUDPSocketTarget(sock, "no-such-host.invalid", 9));
  EXPECT_EQ(B_NO_ERROR, SetUDPSocketBroadcastEnabled(sock, true));
  CloseSocket(sock);
}

TEST(ShutdownSocket, WithoutFlagsLeavesTheSocketUsable) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  ASSERT_GE(pair.server, 0);
  EXPECT_EQ(B_NO_ERROR, ShutdownSocket(pair.client, false, false));
  EXPECT_EQ(1, SendData(pair.client, "x", 1, true));
  EXPECT_EQ(B_NO_ERROR, ShutdownSocket(pair.client, false, true));
  char buf[4];
  // The byte sent before the shutdown must still arrive; only the following read reports the end
  // of the stream.
  EXPECT_EQ(1, ReceiveData(pair.server, buf, sizeof(buf), true));
  EXPECT_EQ(-1, ReceiveData(pair.server, buf, sizeof(buf), true));  // end of stream
  EXPECT_EQ(B_ERROR, ShutdownSocket(-1, true, true));
}

TEST(SocketOptions, FailForANegativeDescriptor) {
  EXPECT_EQ(B_ERROR, SetSocketBlockingEnabled(-1, true));
  EXPECT_EQ(B_ERROR, SetSocketNaglesAlgorithmEnabled(-1, true));
  EXPECT_EQ(B_ERROR, SetSocketSendBufferSize(-1, 1024));
  EXPECT_EQ(B_ERROR, SetSocketReceiveBufferSize(-1, 1024));
  EXPECT_EQ(B_ERROR, SetUDPSocketBroadcastEnabled(-1, true));
  EXPECT_EQ(B_ERROR, FinalizeAsyncConnect(-1));
  EXPECT_EQ(-1, Accept(-1));
  CloseSocket(-1);  // ignored
}

TEST(SocketOptions, NagleCanBeSwitchedOnATcpSocket) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  ASSERT_EQ(B_NO_ERROR, SetSocketNaglesAlgorithmEnabled(pair.client, false));
  int noDelay = 0;
  socklen_t len = sizeof(noDelay);
  ASSERT_EQ(0, getsockopt(pair.client, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len));
  // The option is the inverse of the function's flag: switching Nagle's algorithm off turns
  // TCP_NODELAY on. The check accepts any non-zero value, not just 1.
  EXPECT_NE(0, noDelay);
}

TEST(ConnectAsync, FinalizeSucceedsOnceConnected) {
  Listener listener;
  ASSERT_GE(listener.sock, 0);
  bool ready = false;
  const int sock = ConnectAsync(KORVEL_LOOPBACK_IP, listener.port, ready);
  ASSERT_GE(sock, 0);
  if (!ready) {
    fd_set writeSet;
    FD_ZERO(&writeSet);
    FD_SET(sock, &writeSet);
    struct timeval timeout = {5, 0};
    // A socket becomes writable when the connect fails as well as when it succeeds, so this only
    // ends the wait; FinalizeAsyncConnect gives the outcome.
    ASSERT_EQ(1, select(sock + 1, nullptr, &writeSet, nullptr, &timeout));
  }
  EXPECT_EQ(B_NO_ERROR, FinalizeAsyncConnect(sock));
  CloseSocket(sock);
}

TEST(NetworkInterfaces, ListIncludesLoopback) {
  Queue<NetworkInterfaceInfo> infos;
  ASSERT_EQ(B_NO_ERROR, GetNetworkInterfaceInfos(infos));
  bool sawLoopback = false;
  for (uint32 i = 0; i < infos.GetNumItems(); i++) {
    if (infos[i].GetLocalAddress() == KORVEL_LOOPBACK_IP) {
      sawLoopback = true;
      EXPECT_EQ(0xFF000000u, infos[i].GetNetmask());
      EXPECT_STREQ("", infos[i].GetDescription());
    }
  }
  // Needed because the checks in the loop run only for a loopback entry, so a list without one
  // would otherwise pass.
  EXPECT_TRUE(sawLoopback);
  // The local addresses never include loopback.
  for (uint32 i = 0; i < 4; i++) EXPECT_NE(KORVEL_LOOPBACK_IP, GetLocalIPAddress(i));
}

TEST(NetworkInterfaceInfo, CutsLongNamesAndComparesAllFields) {
  const std::string longName(200, 'n');
  const NetworkInterfaceInfo info(longName.c_str(), nullptr, 1, 2, 3);
  // The 128-byte field keeps 127 of the 200 characters and the terminating zero.
  EXPECT_EQ(127u, strlen(info.GetName()));
  EXPECT_STREQ("", info.GetDescription());
  EXPECT_EQ(info, NetworkInterfaceInfo(longName.c_str(), "", 1, 2, 3));
  // Differs from info only in the broadcast address, the last field, so a comparison that stopped
  // earlier would be caught.
  EXPECT_NE(info, NetworkInterfaceInfo(longName.c_str(), "", 1, 2, 4));
  EXPECT_EQ(0u, NetworkInterfaceInfo().GetLocalAddress());
}

TEST(Snooze64, ReturnsSuccessAfterAnUninterruptedWait) {
  EXPECT_EQ(B_NO_ERROR, Snooze64(1000));
  // A wait of zero counts as a completed wait, not as an error.
  EXPECT_EQ(B_NO_ERROR, Snooze64(0));
}

}  // namespace
}  // namespace korvel
