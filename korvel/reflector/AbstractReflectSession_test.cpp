/*
 * Checks how sessions, factories and the TCP stream object behave at their edges: a session with
 * no server or no socket, policies set twice or dropped, broadcasts with and without the sender,
 * and a stream before and after it is shut. Small subclasses count the hook calls that reach them,
 * and the tests compare those counts between steps. The tests with a server run no server loop:
 * they call the operations directly, read the results and call Cleanup last. The stream tests use
 * real sockets, so one of them can ask the kernel as well as the object.
 */
#include "korvel/reflector/AbstractReflectSession.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace {

// CountingPolicy: counts how often it is added to and removed from a holder.
class CountingPolicy : public AbstractSessionIOPolicy {
 public:
  void PolicyHolderAdded(const PolicyHolder&) override { added++; }
  void PolicyHolderRemoved(const PolicyHolder& h) override {
    // Removals are counted in total and for input alone, so a test can tell the direction: removed
    // 1 with removedInput 0 means that the output holder went.
    removed++;
    if (h.IsInput()) removedInput++;
  }
  // No server cycle runs in these tests; the transfer hooks are defined only because the base
  // class declares them pure virtual.
  void BeginIO(uint64) override {}
  bool OkayToTransfer(const PolicyHolder&) override { return true; }
  uint32 GetMaxTransferChunkSize(const PolicyHolder&) override { return 0xFFFFFFFF; }
  void BytesTransferred(const PolicyHolder&, uint32) override {}
  void EndIO(uint64) override {}
  int added = 0;
  int removed = 0;
  int removedInput = 0;
};

// IDs are checked relative to a's, since sessions made earlier in the same process have taken some
// already. If a has 7, b must have 8 and c 9, even though a server is created in between and c is
// attached to it.
TEST(AbstractReflectSession, SessionsMadeOneAfterTheOtherGetConsecutiveIds) {
  DumbReflectSession a;
  DumbReflectSession b;
  ReflectServer otherServer;
  AbstractReflectSessionRef c(new DumbReflectSession);
  ASSERT_EQ(B_NO_ERROR, otherServer.AddNewSession(c, -1));
  const unsigned long first = std::strtoul(a.GetSessionIDString(), nullptr, 10);
  EXPECT_EQ(std::to_string(first + 1), b.GetSessionIDString());
  EXPECT_EQ(std::to_string(first + 2), c->GetSessionIDString());
  otherServer.Cleanup();
}

TEST(AbstractReflectSession, SessionAttachedWithoutSocketIsAnUnknownHostDescribedAsTo) {
  ReflectServer server;
  // ref keeps the session alive to the end of the test, so s may be used freely after the session
  // is handed to the server.
  DumbReflectSession* s = new DumbReflectSession;
  AbstractReflectSessionRef ref(s);
  ASSERT_EQ(B_NO_ERROR, server.AddNewSession(ref, -1));
  EXPECT_STREQ("<unknown>", s->GetHostName().Cstr());
  EXPECT_EQ(std::string("Dumb Session ") + s->GetSessionIDString() + " to [<unknown>:0]",
            s->GetSessionDescriptionString().Cstr());
  EXPECT_EQ(-1, s->GetSessionSelectSocket());
  EXPECT_EQ(B_ERROR, s->AddOutgoingMessage(GetMessageFromPool(1)));
  server.Cleanup();
}

TEST(AbstractReflectSession, SettingTheCurrentPolicyAgainCallsNeitherHook) {
  Ref<CountingPolicy> p(new CountingPolicy);
  DumbReflectSession s;
  s.SetInputPolicy(p);
  EXPECT_EQ(1, p->added);
  s.SetInputPolicy(p);
  EXPECT_EQ(1, p->added);
  EXPECT_EQ(0, p->removed);
  // A null reference drops the policy, and only now may the removal hook run. p still holds the
  // policy, so its counters can be read afterwards.
  s.SetInputPolicy(AbstractSessionIOPolicyRef());
  EXPECT_EQ(1, p->removed);
  EXPECT_EQ(1, p->removedInput);
}

TEST(AbstractReflectSession, DestroyingASessionRemovesEachOfItsPoliciesOnce) {
  Ref<CountingPolicy> in(new CountingPolicy);
  Ref<CountingPolicy> out(new CountingPolicy);
  {
    // s is destroyed at the end of this block while in and out live on, which is what lets the
    // counters be read below.
    DumbReflectSession s;
    s.SetInputPolicy(in);
    s.SetOutputPolicy(out);
  }
  EXPECT_EQ(1, in->removed);
  EXPECT_EQ(1, in->removedInput);
  EXPECT_EQ(1, out->removed);
  EXPECT_EQ(0, out->removedInput);
}

// Reconnect is tried without a gateway and then with one, so the second failure cannot be put down
// to a missing gateway. The same gateway object must still be in place afterwards.
TEST(AbstractReflectSession, ReconnectWithoutConnectAddressFailsAndChangesNothing) {
  DumbReflectSession s;
  EXPECT_EQ(B_ERROR, s.Reconnect());
  AbstractMessageIOGatewayRef gw = s.CreateGateway();
  ASSERT_TRUE(gw.IsValid());
  s.SetGateway(gw);
  EXPECT_EQ(B_ERROR, s.Reconnect());
  EXPECT_FALSE(s.WasReconnected());
  EXPECT_TRUE(s.GetGateway() == gw);
}

TEST(AbstractReflectSession, DetachedSessionCannotUseServerOperations) {
  DumbReflectSession s;
  EXPECT_FALSE(s.DisconnectSession());
  EXPECT_EQ(B_ERROR, s.ReplaceSession(AbstractReflectSessionRef(new DumbReflectSession)));
  EXPECT_EQ(0u, s.GetNumSessions());
  EXPECT_FALSE(s.GetSession("0").IsValid());
  // There is no result to check here; the test only asks that the call returns when the session
  // has no server.
  s.EndSession();
}

// Listener: a server component (a session or a factory) that counts what reaches it from sessions
// and from factories.
template <typename Component>
class Listener : public Component {
 public:
  void MessageReceivedFromSession(AbstractReflectSession&, const MessageRef&, void*) override {
    fromSessions++;
  }
  void MessageReceivedFromFactory(ReflectSessionFactory&, const MessageRef&, void*) override {
    fromFactories++;
  }
  int fromSessions = 0;
  int fromFactories = 0;
};

using ListenerSession = Listener<DumbReflectSession>;
using ListenerFactory = Listener<DumbReflectSessionFactory>;

TEST(AbstractReflectSession, BroadcastsReachEveryTargetAndSelfOnlyWhenAsked) {
  ReflectServer server;
  server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
  // The references passed to the server below are temporaries, so these raw pointers are good only
  // while the server holds its own. All counters are therefore read before Cleanup.
  ListenerSession* a = new ListenerSession;
  ListenerSession* b = new ListenerSession;
  ListenerFactory* f = new ListenerFactory;
  ListenerFactory* g = new ListenerFactory;
  ASSERT_EQ(B_NO_ERROR, server.AddNewSession(AbstractReflectSessionRef(a), -1));
  ASSERT_EQ(B_NO_ERROR, server.AddNewSession(AbstractReflectSessionRef(b), -1));
  ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(0, ReflectSessionFactoryRef(f)));
  // A second factory on its own chosen port: port 0 would replace the first.
  uint16 port = 0;
  // Port 0 lets the system choose a free port and report it in port. The probe is closed again so
  // that the second factory can listen there.
  const int probe = CreateAcceptingSocket(0, 1, &port, KORVEL_LOOPBACK_IP);
  ASSERT_GE(probe, 0);
  CloseSocket(probe);
  ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(port, ReflectSessionFactoryRef(g)));
  const MessageRef msg = GetMessageFromPool(1);

  a->BroadcastToAllSessions(msg, nullptr, false);
  EXPECT_EQ(0, a->fromSessions);
  EXPECT_EQ(1, b->fromSessions);
  // Counts are never reset between broadcasts, so each expectation is a running total: a goes from
  // 0 to 1 here.
  a->BroadcastToAllSessions(msg, nullptr, true);
  EXPECT_EQ(1, a->fromSessions);
  a->BroadcastToAllFactories(msg);
  EXPECT_EQ(1, f->fromSessions);
  EXPECT_EQ(1, g->fromSessions);

  f->BroadcastToAllSessions(msg);
  EXPECT_EQ(1, a->fromFactories);
  EXPECT_EQ(1, b->fromFactories);
  // g, the other factory, shows that the message went out at all, so a count of 0 for f means it
  // was left out as the sender.
  f->BroadcastToAllFactories(msg, nullptr, false);
  EXPECT_EQ(0, f->fromFactories);
  EXPECT_EQ(1, g->fromFactories);
  f->BroadcastToAllFactories(msg, nullptr, true);
  EXPECT_EQ(1, f->fromFactories);
  server.Cleanup();
}

// The limit is in microseconds: 180000000 / 1000000 = 180 seconds, or three minutes.
TEST(TCPSocketDataIO, HasNoPositionAndAThreeMinuteStallLimit) {
  int a = -1, b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b, true));
  TCPSocketDataIO dio(a, false);
  EXPECT_FALSE(dio.IsBlocking());
  EXPECT_EQ(180000000u, dio.GetOutputStallLimit());
  EXPECT_EQ(B_ERROR, dio.Seek(0, 0));
  EXPECT_EQ(-1, dio.GetPosition());
  EXPECT_EQ(a, dio.GetSelectSocket());
  char c = 0;
  EXPECT_EQ(0, dio.Read(&c, 1));  // nothing there yet, non-blocking
  EXPECT_EQ(1, dio.Write("x", 1));
  dio.Shutdown();
  EXPECT_EQ(-1, dio.GetSelectSocket());
  dio.FlushOutput();  // a closed stream does nothing
  EXPECT_EQ(-1, dio.Write("x", 1));
  CloseSocket(b);
}

TEST(TCPSocketDataIO, FlushSwitchesNagleOffOnceAndLeavesItOff) {
  uint16 port = 0;
  // TCP_NODELAY exists only on TCP sockets, so this test needs a real TCP connection, made over
  // the loopback address.
  const int listener = CreateAcceptingSocket(0, 1, &port, 0x7F000001);
  ASSERT_GE(listener, 0);
  const int client = Connect(0x7F000001, port);
  ASSERT_GE(client, 0);
  const int server = Accept(listener);
  ASSERT_GE(server, 0);
  TCPSocketDataIO dio(client, false);
  // Asks the kernel for the option instead of trusting the object's own flag; the two are compared
  // after each flush.
  auto noDelay = [&] {
    int on = -1;
    socklen_t len = sizeof(on);
    EXPECT_EQ(0, getsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, &len));
    return on != 0;
  };
  EXPECT_TRUE(dio.IsNaglesAlgorithmEnabled());
  EXPECT_FALSE(noDelay());
  for (int burst = 0; burst < 3; burst++) {
    EXPECT_EQ(4, dio.Write("cue!", 4));
    dio.FlushOutput();
    EXPECT_TRUE(noDelay()) << "burst " << burst;
    EXPECT_FALSE(dio.IsNaglesAlgorithmEnabled());
  }
  char got[12];
  uint32 have = 0;
  // TCP may deliver the 12 bytes in pieces, so reading goes on until got is full or a call returns
  // 0 or less. With pieces of 4 and 8, have goes 0, 4, 12. A negative r adds nothing, which keeps
  // the unsigned count from wrapping.
  for (int32 r = 1; have < sizeof(got) && r > 0; have += static_cast<uint32>(r > 0 ? r : 0)) {
    r = ReceiveData(server, got + have, sizeof(got) - have, true);
  }
  ASSERT_EQ(sizeof(got), have);
  EXPECT_EQ(std::string("cue!cue!cue!"), std::string(got, sizeof(got)));
  // Only the descriptors that were not handed to dio are closed here.
  CloseSocket(server);
  CloseSocket(listener);
}

}  // namespace
}  // namespace korvel
