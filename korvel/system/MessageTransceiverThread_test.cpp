/*
 * Drives a MessageTransceiverThread from its owner's side over real loopback sockets and checks
 * which event codes come back, in what order and with which session paths. Workers mostly arrive
 * in one of two ways: ConnectWorker makes the thread dial out to a storage server, while
 * StartWithFactory followed by AcceptClient makes it listen for a test client. The root path
 * learnt from the attach event is then compared with the sender of later events, or turned into a
 * target by TargetOf. Reading an event takes it off the reply queue, so the order of the waits
 * matters. NextRawEvent serves the tests that need the reply Message itself.
 */
#include "korvel/system/MessageTransceiverThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/system/ThreadSupervisorSession.h"
#include "korvel/system/ThreadWorkerSession.h"
#include "korvel/system/TransceiverTestSupport.h"

namespace korvel {
namespace {

using testing::Codes;
using testing::DrainEvents;
using testing::FramedTestClient;
using testing::LoopbackTransceiver;
using testing::NextEvent;
using testing::StorageServer;
using testing::TransceiverEvent;
using testing::WaitForEvent;

constexpr uint32 kUserWhat = FourCC("user");

// TargetOf: "/*/<id>" for a session root path "/<host>/<id>".
std::string TargetOf(const std::string& rootPath) {
  return "/*/" + rootPath.substr(rootPath.rfind('/') + 1);
}

// Connect: a worker connected to the storage server; its root path, or "" on failure.
std::string ConnectWorker(LoopbackTransceiver& t, uint16 port) {
  if (t.AddNewConnectSession(String("127.0.0.1"), port) != B_NO_ERROR) return "";
  TransceiverEvent attached;
  TransceiverEvent connected;
  // Attach has to be awaited before connect. Waiting for the connect first would read past the
  // attach event, and the second wait would then time out.
  if (!WaitForEvent(t, MTT_EVENT_SESSION_ATTACHED, attached)) return "";
  if (!WaitForEvent(t, MTT_EVENT_SESSION_CONNECTED, connected)) return "";
  // Equal senders show that both events are about the same worker; a mismatch counts as failure.
  return (attached.from == connected.from) ? attached.from : "";
}

// AcceptClient: connects client to the thread's factory port; the new worker's root path after
// its 'mcr1' and 'mcr2' (in that order), or "".
std::string AcceptClient(LoopbackTransceiver& t, uint16 port, FramedTestClient& client) {
  if (!client.Connect(port)) return "";
  TransceiverEvent accepted;
  TransceiverEvent attached;
  // NextEvent takes whatever comes next, so an unrelated event in between fails the call. Older
  // events must therefore be read before calling this; StartWithFactory has already used up the
  // factory's own event.
  if (!NextEvent(t, accepted) || accepted.code != MTT_EVENT_SESSION_ACCEPTED) return "";
  if (!NextEvent(t, attached) || attached.code != MTT_EVENT_SESSION_ATTACHED) return "";
  return (accepted.from == attached.from) ? attached.from : "";
}

// StartWithFactory: starts t with the default factory on a free port; that port, or 0.
uint16 StartWithFactory(LoopbackTransceiver& t) {
  // Port 0 leaves the choice of port open, so the real number is known only from the port field of
  // the factory event. That also lets 0 stand for failure here.
  if (t.StartInternalThread() != B_NO_ERROR || t.PutAcceptFactory(0) != B_NO_ERROR) return 0;
  TransceiverEvent e;
  return WaitForEvent(t, MTT_EVENT_FACTORY_ATTACHED, e) ? e.port : 0;
}

// NextRawEvent: the next event message of that code itself, read from the reply queue within
// timeoutMs (events of other codes are put into optSkipped); null on time-out.
MessageRef NextRawEvent(MessageTransceiverThread& t, uint32 code, int timeoutMs = 5000,
                        std::vector<MessageRef>* optSkipped = nullptr) {
  // The clock counts microseconds, so 5000 ms becomes 5,000,000. The cast comes before the
  // multiplication to keep it out of int range limits.
  const uint64 deadline = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
  while (GetRunTime64() < deadline) {
    MessageRef msg;
    // Waits in slices of 20 ms, so the deadline is looked at again even when nothing arrives, and
    // the call can overrun it by about one slice. A negative result and a null message both just
    // lead to another try.
    if (t.GetNextReplyFromInternalThread(msg, GetRunTime64() + 20000) < 0 || !msg.IsValid()) {
      continue;
    }
    if (msg->what == code) return msg;
    // A skipped event is gone from the queue, and without optSkipped it is lost: a later wait for
    // its code will not find it.
    if (optSkipped != nullptr) optSkipped->push_back(msg);
  }
  return MessageRef();
}

// FromSessions: the session paths a drained-queues reply names, in their order.
std::vector<std::string> FromSessions(const Message& reply) {
  std::vector<std::string> paths;
  const char* path;
  // Stops at the first index that holds no string, so a reply without the field gives an empty
  // list.
  for (uint32 i = 0; reply.FindString(MTT_NAME_FROM_SESSION, i, path) == B_NO_ERROR; i++) {
    paths.push_back(path);
  }
  return paths;
}

TEST(MessageTransceiverThread, ConnectingToAStorageServerReportsAttachThenConnect) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  LoopbackTransceiver t;
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  ASSERT_EQ(B_NO_ERROR, t.AddNewConnectSession(String("127.0.0.1"), server.GetStoragePort()));
  std::vector<TransceiverEvent> seen;
  TransceiverEvent connected;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_CONNECTED, connected, &seen));
  // Comparing the whole list also rejects extra events ahead of the connect, not just a wrong
  // order.
  ASSERT_EQ((std::vector<uint32>{MTT_EVENT_SESSION_ATTACHED, MTT_EVENT_SESSION_CONNECTED}),
            Codes(seen));
  EXPECT_EQ(seen[0].from, connected.from);
  // A result of 0 means the path starts with the host part; a missing host would give npos.
  EXPECT_EQ(0u, connected.from.find("/127.0.0.1/"));
}

TEST(MessageTransceiverThread, AUserMessageReachesThePeerAndItsReplyComesBackAsMcr0) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  LoopbackTransceiver t;
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  const std::string root = ConnectWorker(t, server.GetStoragePort());
  ASSERT_FALSE(root.empty());

  MessageRef ping = GetMessageFromPool(PR_COMMAND_PING);
  // The tag ties the pong to this ping, since the test expects the field to come back unchanged.
  ASSERT_EQ(B_NO_ERROR, ping->AddString("tag", "hello"));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(ping));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_INCOMING_MESSAGE, e));
  EXPECT_EQ(root, e.from);
  ASSERT_TRUE(e.msg.IsValid());
  EXPECT_EQ(PR_RESULT_PONG, e.msg->what);
  const char* tag;
  ASSERT_EQ(B_NO_ERROR, e.msg->FindString("tag", tag));
  EXPECT_STREQ("hello", tag);
}

TEST(MessageTransceiverThread, ADefaultFactoryReportsItsPortThenAcceptedAndAttached) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  FramedTestClient client;
  const std::string root = AcceptClient(t, port, client);
  ASSERT_FALSE(root.empty());

  Message hello(kUserWhat);
  ASSERT_TRUE(client.Send(hello));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_INCOMING_MESSAGE, e));
  EXPECT_EQ(root, e.from);
  EXPECT_EQ(kUserWhat, e.msg->what);
}

TEST(MessageTransceiverThread, AClientsStorageCommandIsPassedOnNotObeyed) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  FramedTestClient client;
  ASSERT_FALSE(AcceptClient(t, port, client).empty());
  Message ping(PR_COMMAND_PING);
  ASSERT_TRUE(client.Send(ping));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_INCOMING_MESSAGE, e));
  EXPECT_EQ(PR_COMMAND_PING, e.msg->what);
  // No pong went back: the next thing the client gets is what the owner sends.
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(GetMessageFromPool(kUserWhat)));
  MessageRef got = client.Receive();
  ASSERT_TRUE(got.IsValid());
  EXPECT_EQ(kUserWhat, got->what);
}

TEST(MessageTransceiverThread, ADistributionPathReachesOnlyItsSessionAndEventsNeverReachClients) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  FramedTestClient a;
  FramedTestClient b;
  // The clients are accepted one after the other because AcceptClient insists on its two events
  // being next. Connecting both first could mix their events and fail the strict check.
  const std::string rootA = AcceptClient(t, port, a);
  const std::string rootB = AcceptClient(t, port, b);
  ASSERT_FALSE(rootA.empty());
  ASSERT_FALSE(rootB.empty());

  // b's worker sees a's events ('mcr0' here) and must not pass them to b.
  Message fromA(FourCC("frmA"));
  ASSERT_TRUE(a.Send(fromA));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_INCOMING_MESSAGE, e));

  // An 'mcc0' without "mssg" sends nothing.
  ASSERT_EQ(B_NO_ERROR,
            t.SendMessageToInternalThread(GetMessageFromPool(MTT_COMMAND_SEND_USER_MESSAGE)));
  ASSERT_EQ(B_NO_ERROR,
            t.SendMessageToSessions(GetMessageFromPool(FourCC("toB1")), TargetOf(rootB).c_str()));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(GetMessageFromPool(FourCC("all2"))));
  // Two reads on b should give the targeted message and then the broadcast, in the order they were
  // sent.
  MessageRef b1 = b.Receive();
  MessageRef b2 = b.Receive();
  ASSERT_TRUE(b1.IsValid() && b2.IsValid());
  EXPECT_EQ(FourCC("toB1"), b1->what);
  EXPECT_EQ(FourCC("all2"), b2->what);
  // "toB1" was sent before "all2", so if it had gone to a as well it would be the first frame read
  // here. Finding "all2" first shows that neither it nor an event message was delivered to a.
  MessageRef a1 = a.Receive();
  ASSERT_TRUE(a1.IsValid());
  EXPECT_EQ(FourCC("all2"), a1->what);
}

TEST(MessageTransceiverThread, AnOutgoingEncodingCommandCompressesThatSessionsFrames) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  FramedTestClient client;
  const std::string root = AcceptClient(t, port, client);
  ASSERT_FALSE(root.empty());
  // The encoding must be set before the message is sent, as it is meant to apply to frames that
  // follow it.
  ASSERT_EQ(B_NO_ERROR,
            t.SetOutgoingMessageEncoding(MESSAGE_ENCODING_ZLIB_9, TargetOf(root).c_str()));
  MessageRef big = GetMessageFromPool(kUserWhat);
  ASSERT_EQ(B_NO_ERROR, big->AddString("text", std::string(4000, 'x').c_str()));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(big));
  uint32 encoding = 0;
  // encoding starts at 0 and is filled in from the received frame, so the check below looks at
  // what travelled on the wire. Comparing the Messages afterwards shows that the content survived
  // compression.
  MessageRef got = client.Receive(5000, &encoding);
  ASSERT_TRUE(got.IsValid());
  EXPECT_EQ(static_cast<uint32>(MESSAGE_ENCODING_ZLIB_9), encoding);
  EXPECT_EQ(*big, *got);
}

TEST(MessageTransceiverThread, RemoveSessionsClosesTheConnectionAndReportsDetach) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  FramedTestClient client;
  const std::string root = AcceptClient(t, port, client);
  ASSERT_FALSE(root.empty());
  ASSERT_EQ(B_NO_ERROR, t.RemoveSessions(TargetOf(root).c_str()));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_DETACHED, e));
  EXPECT_EQ(root, e.from);
  // The detach event is the owner's view of the removal; this checks the client's end of the
  // connection too.
  EXPECT_TRUE(client.WaitForClose());
}

TEST(MessageTransceiverThread, ADrainWaitsForTheSessionWithQueuedOutputAndNamesBoth) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  testing::TestClient slow;  // reads nothing until told to
  ASSERT_EQ(B_NO_ERROR, slow.Connect(port, 4096));
  TransceiverEvent e;
  // Passes over the accepted event. Waiting here before the second client connects ensures that
  // this path belongs to the slow one.
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_ATTACHED, e));
  const std::string slowRoot = e.from;
  FramedTestClient idle;
  ASSERT_TRUE(idle.Connect(port));
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_ATTACHED, e));
  const std::string idleRoot = e.from;

  MessageRef big = GetMessageFromPool(kUserWhat);
  // 8 * 1024 * 1024 is 8,388,608 characters, meant to be more than the sockets take in while the
  // client is not reading, so that output stays queued in the worker.
  ASSERT_EQ(B_NO_ERROR, big->AddString("text", std::string(8 * 1024 * 1024, 'y').c_str()));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(big, TargetOf(slowRoot).c_str()));
  // This has to follow the send: a request made earlier could find both queues empty and be
  // answered at once. With no path given it covers both sessions.
  ASSERT_EQ(B_NO_ERROR,
            t.RequestOutputQueuesDrainedNotification(GetMessageFromPool(FourCC("note"))));
  // While the slow client reads nothing, the request stays open.
  EXPECT_FALSE(NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED, 300).IsValid());

  // Reading the big message empties the worker's queue, and that is what lets the open request
  // finish.
  MessageRef got = slow.Receive(10000);
  ASSERT_TRUE(got.IsValid());
  EXPECT_EQ(kUserWhat, got->what);
  MessageRef reply = NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED);
  ASSERT_TRUE(reply.IsValid());
  MessageRef note;
  ASSERT_EQ(B_NO_ERROR, reply->FindMessage(MTT_NAME_MESSAGE, note));
  EXPECT_EQ(FourCC("note"), note->what);
  // The slow session is expected first although the idle one had nothing to send, so the names do
  // not follow the order in which sessions drained.
  ASSERT_EQ((std::vector<std::string>{slowRoot, idleRoot}), FromSessions(*reply));
  // One request, one 'mcr8'.
  EXPECT_FALSE(NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED, 200).IsValid());
}

TEST(MessageTransceiverThread, AWorkerThatClosesWithQueuedOutputLetsItsDrainRequestFinish) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  testing::TestClient slow;
  ASSERT_EQ(B_NO_ERROR, slow.Connect(port, 4096));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_ATTACHED, e));
  MessageRef big = GetMessageFromPool(kUserWhat);
  ASSERT_EQ(B_NO_ERROR, big->AddString("text", std::string(8 * 1024 * 1024, 'z').c_str()));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(big));
  ASSERT_EQ(B_NO_ERROR, t.RequestOutputQueuesDrainedNotification(MessageRef()));
  // Shows that the request is still open before the client closes. Without this check the test
  // could pass on a request that had finished by itself.
  EXPECT_FALSE(NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED, 200).IsValid());
  slow.Close();
  EXPECT_TRUE(NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED).IsValid());
}

TEST(MessageTransceiverThread, ADrainOverTwoIdleSessionsFinishesAtOnceWithBothNames) {
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  FramedTestClient a;
  FramedTestClient b;
  const std::string rootA = AcceptClient(t, port, a);
  const std::string rootB = AcceptClient(t, port, b);
  ASSERT_FALSE(rootA.empty() || rootB.empty());
  ASSERT_EQ(B_NO_ERROR, t.RequestOutputQueuesDrainedNotification(MessageRef()));
  ASSERT_EQ(B_NO_ERROR, t.RequestOutputQueuesDrainedNotification(MessageRef()));
  // Two requests must give two replies, and each has to name both sessions; a null request message
  // leaves the message field out of the reply.
  for (int request = 0; request < 2; request++) {
    MessageRef reply = NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED);
    ASSERT_TRUE(reply.IsValid());
    EXPECT_FALSE(reply->HasName(MTT_NAME_MESSAGE));
    ASSERT_EQ((std::vector<std::string>{rootA, rootB}), FromSessions(*reply));
  }
}

TEST(MessageTransceiverThread, ADrainMatchingNoSessionNamesItsPathOrNothing) {
  LoopbackTransceiver t;
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  ASSERT_EQ(B_NO_ERROR, t.RequestOutputQueuesDrainedNotification(MessageRef(), "/nobody/here"));
  MessageRef reply = NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED);
  ASSERT_TRUE(reply.IsValid());
  const char* path;
  // With a path that matches no session, the reply carries the requested path itself, so the owner
  // can tell which request it answers. The request without a path, further down, has nothing to
  // name and leaves the field out.
  ASSERT_EQ(B_NO_ERROR, reply->FindString(MTT_NAME_FROM_SESSION, path));
  EXPECT_STREQ("/nobody/here", path);

  ASSERT_EQ(B_NO_ERROR, t.RequestOutputQueuesDrainedNotification(MessageRef()));
  reply = NextRawEvent(t, MTT_EVENT_OUTPUT_QUEUES_DRAINED);
  ASSERT_TRUE(reply.IsValid());
  EXPECT_FALSE(reply->HasName(MTT_NAME_FROM_SESSION));
}

TEST(MessageTransceiverThread, AfterShutdownTheLastEventIsServerExitedWithNoDetachBeforeIt) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  LoopbackTransceiver t;
  const uint16 port = StartWithFactory(t);
  ASSERT_NE(0, port);
  // A factory and a connected worker both exist at shutdown, so there is something whose detach
  // could have been reported.
  ASSERT_FALSE(ConnectWorker(t, server.GetStoragePort()).empty());
  (void)DrainEvents(t, 50);
  t.ShutdownInternalThread(true);
  // A wait of 0 is enough only because the exit event is already queued when the shutdown call
  // returns.
  std::vector<TransceiverEvent> rest = DrainEvents(t, 0);
  ASSERT_EQ((std::vector<uint32>{MTT_EVENT_SERVER_EXITED}), Codes(rest));

  t.Reset();
  uint32 code;
  EXPECT_EQ(-1, t.GetNextEventFromInternalThread(code));
}

TEST(MessageTransceiverThread, EventsOfDirectAttachmentsBeforeTheStartAreQueuedInOrder) {
  LoopbackTransceiver t;
  EXPECT_EQ(B_NO_ERROR, t.RemoveAcceptFactory(1234));  // no server yet
  ASSERT_EQ(B_NO_ERROR, t.PutAcceptFactory(0));
  ASSERT_EQ(B_NO_ERROR, t.AddNewSession(-1));
  ASSERT_EQ(B_NO_ERROR, t.AddNewSession(-1));
  // The outputs start with stale values, so the checks below show that a call also clears the
  // fields its event does not use.
  uint32 code = 0;
  MessageRef msg = GetMessageFromPool(1);
  String from("stale");
  uint16 port = 99;
  // The result is the number of events still queued after this one: three events give 2, 1 and 0,
  // and then -1 for an empty queue.
  EXPECT_EQ(2, t.GetNextEventFromInternalThread(code, &msg, &from, &port));
  EXPECT_EQ(MTT_EVENT_FACTORY_ATTACHED, code);
  EXPECT_NE(0, port);
  EXPECT_FALSE(msg.IsValid());
  EXPECT_STREQ("", from.Cstr());
  EXPECT_EQ(1, t.GetNextEventFromInternalThread(code, &msg, &from, &port));
  EXPECT_EQ(MTT_EVENT_SESSION_ATTACHED, code);
  EXPECT_EQ(0, port);
  EXPECT_EQ(0, t.GetNextEventFromInternalThread(code, &msg, &from, &port));
  EXPECT_EQ(-1, t.GetNextEventFromInternalThread(code, &msg, &from, &port));
  EXPECT_STREQ("", from.Cstr());
  t.Reset();
}

TEST(MessageTransceiverThread, AnUnresolvableHostOrZeroAddressGivesMcr4WithAnEmptySender) {
  LoopbackTransceiver t;
  EXPECT_EQ(-1, t.AddNewConnectSession(String("no-such-host.invalid"), 1));  // resolved at once
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  // On a running thread the call itself succeeds and the failed lookup arrives later as an event,
  // unlike the direct call above.
  ASSERT_EQ(B_NO_ERROR, t.AddNewConnectSession(String("no-such-host.invalid"), 1));
  TransceiverEvent e;
  std::vector<TransceiverEvent> seen;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_DISCONNECTED, e, &seen));
  EXPECT_EQ("", e.from);
  // The disconnect is the only event seen, so no attach was reported for a session that could not
  // be made.
  EXPECT_EQ(1u, seen.size());
  // The cast selects the overload that takes a numeric address rather than a host name.
  ASSERT_EQ(B_NO_ERROR, t.AddNewConnectSession(static_cast<uint32>(0), 1));  // cannot start
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_DISCONNECTED, e));
  EXPECT_EQ("", e.from);
}

TEST(MessageTransceiverThread, ASocketHandedToARunningThreadBecomesAWorker) {
  LoopbackTransceiver t;
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  int mine = -1;
  int theirs = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(mine, theirs, true));
  FramedTestClient peer;
  // One end goes to the peer and the other to the thread; the test closes neither itself.
  peer.Adopt(mine);
  ASSERT_EQ(B_NO_ERROR, t.AddNewSession(theirs));
  TransceiverEvent e;
  ASSERT_TRUE(WaitForEvent(t, MTT_EVENT_SESSION_ATTACHED, e));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToSessions(GetMessageFromPool(kUserWhat)));
  MessageRef got = peer.Receive();
  ASSERT_TRUE(got.IsValid());
  EXPECT_EQ(kUserWhat, got->what);
}

// ProbeWorker: answers a 'prob' message (from any session) by telling the owner whether some
// session owns a node at "/*/*/probed".
class ProbeWorker : public ThreadWorkerSession {
 public:
  void MessageReceivedFromSession(AbstractReflectSession& from, const MessageRef& msg,
                                  void* userData) override {
    // The tree is searched from inside the server and the result sent back as a 'pres' message,
    // which the test reads as a raw event. The null check comes first because the code is read
    // through the reference.
    if (msg.IsValid() && msg->what == FourCC("prob")) {
      MessageRef answer = GetMessageFromPool(FourCC("pres"));
      (void)answer->AddBool("found",
                            FindMatchingSession("/*/*/probed", QueryFilterRef(), true).IsValid());
      BroadcastToAllSessions(answer, nullptr, false);
      return;
    }
    // Everything else goes to the base class, so apart from the probe this session behaves as an
    // ordinary worker.
    ThreadWorkerSession::MessageReceivedFromSession(from, msg, userData);
  }
};

TEST(MessageTransceiverThread, AnOwnerMessageThatIsNoCommandActsOnTheTreeAndItsRepliesAreDropped) {
  LoopbackTransceiver t;
  // Attached before the start, so the worker is already there when the first probe is handled.
  ASSERT_EQ(B_NO_ERROR, t.AddNewSession(-1, AbstractReflectSessionRef(new ProbeWorker)));
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(FourCC("prob"))));
  // This first read also discards the worker's attach event. Otherwise that event would turn up in
  // skipped later and fail the final check.
  MessageRef before = NextRawEvent(t, FourCC("pres"));
  ASSERT_TRUE(before.IsValid());
  // Starts as true, so the check for false cannot pass on a value that was not written.
  bool found = true;
  ASSERT_EQ(B_NO_ERROR, before->FindBool("found", found));
  EXPECT_FALSE(found);

  MessageRef set = GetMessageFromPool(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set->AddMessage("probed", GetMessageFromPool(FourCC("data"))));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(set));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(PR_COMMAND_PING)));
  // The probe goes last on purpose: its answer should come after anything the set and the ping
  // send to the owner, so a leaked pong would be found in skipped.
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(FourCC("prob"))));
  std::vector<MessageRef> skipped;
  MessageRef after = NextRawEvent(t, FourCC("pres"), 5000, &skipped);
  ASSERT_TRUE(after.IsValid());
  ASSERT_EQ(B_NO_ERROR, after->FindBool("found", found));
  EXPECT_TRUE(found);
  // The pong and any other reply for the supervisor's own client stayed inside.
  EXPECT_TRUE(skipped.empty());
}

}  // namespace
}  // namespace korvel
