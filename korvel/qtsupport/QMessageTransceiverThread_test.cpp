#include "korvel/qtsupport/QMessageTransceiverThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/qtsupport/QMessageTransceiverHandler.h"
#include "korvel/qtsupport/QtTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/system/ThreadWorkerSession.h"

namespace korvel {
namespace {

using testing::FramedTestClient;
using testing::LoopbackQThread;
using testing::ProcessEventsUntil;
using testing::StorageServer;

// SignalLog: the signals of a thread and of named handlers, in the order they were emitted.
class SignalLog {
 public:
  // The lambdas hold a plain pointer to this log and the connections have no context object, so Qt
  // drops them only with the sender. The log must therefore exist whenever a watched object emits.
  // Lines from the thread start with "T:", which lets a test separate them from handler lines.
  void Watch(QMessageTransceiverThread& t) {
    QObject::connect(&t, &QMessageTransceiverThread::BeginMessageBatch, [this] { Add("T:Begin"); });
    QObject::connect(&t, &QMessageTransceiverThread::EndMessageBatch, [this] { Add("T:End"); });
    QObject::connect(&t, &QMessageTransceiverThread::MessageReceived,
                     [this](const MessageRef&, const String& from) {
                       Add(std::string("T:Msg:") + from.Cstr());
                     });
    // The port becomes part of the line, so a test can check its value by text, as in
    // "T:Accepted:0".
    QObject::connect(
        &t, &QMessageTransceiverThread::SessionAccepted,
        [this](const String&, uint16 port) { Add("T:Accepted:" + std::to_string(port)); });
    QObject::connect(&t, &QMessageTransceiverThread::SessionAttached,
                     [this](const String&) { Add("T:Attached"); });
    QObject::connect(&t, &QMessageTransceiverThread::SessionConnected,
                     [this](const String&) { Add("T:Connected"); });
    QObject::connect(&t, &QMessageTransceiverThread::SessionDisconnected,
                     [this](const String&) { Add("T:Disconnected"); });
    QObject::connect(&t, &QMessageTransceiverThread::FactoryAttached,
                     [this](uint16) { Add("T:FactoryAttached"); });
    QObject::connect(&t, &QMessageTransceiverThread::ServerExited, [this] { Add("T:Exited"); });
    QObject::connect(&t, &QMessageTransceiverThread::InternalThreadEvent,
                     [this](uint32, const MessageRef&, const String&, uint16) { Add("T:Evt"); });
  }
  // The name is captured by value, since the caller's string may be a temporary that is gone when
  // a signal fires. Use a name other than "T", or its lines cannot be told from those of the
  // thread.
  void Watch(QMessageTransceiverHandler& h, const std::string& name) {
    QObject::connect(&h, &QMessageTransceiverHandler::BeginMessageBatch,
                     [this, name] { Add(name + ":Begin"); });
    QObject::connect(&h, &QMessageTransceiverHandler::EndMessageBatch,
                     [this, name] { Add(name + ":End"); });
    QObject::connect(&h, &QMessageTransceiverHandler::MessageReceived,
                     [this, name](const MessageRef&) { Add(name + ":Msg"); });
    QObject::connect(&h, &QMessageTransceiverHandler::SessionAttached,
                     [this, name] { Add(name + ":Attached"); });
    QObject::connect(&h, &QMessageTransceiverHandler::SessionConnected,
                     [this, name] { Add(name + ":Connected"); });
    QObject::connect(&h, &QMessageTransceiverHandler::SessionDisconnected,
                     [this, name] { Add(name + ":Disconnected"); });
    QObject::connect(&h, &QMessageTransceiverHandler::InternalHandlerEvent,
                     [this, name](uint32, const MessageRef&) { Add(name + ":Evt"); });
  }
  void Add(const std::string& s) { _lines.push_back(s); }
  // Compares whole lines, so a thread message is found only with its full sender path.
  bool Has(const std::string& s) const {
    for (const std::string& l : _lines) {
      if (l == s) return true;
    }
    return false;
  }
  // Open to the tests, which compare the whole sequence and clear it between rounds.
  std::vector<std::string> _lines;
};

// SyntheticEvent: an event as a worker of session id would send it.
MessageRef SyntheticEvent(uint32 code, const AbstractReflectSessionRef& session) {
  // For a session with ID 7 the sender text is "/somehost/7". The thread's message signal shows
  // this whole path, and the tests expect the event to go on to the handler registered for that
  // session.
  MessageRef e = GetMessageFromPool(code);
  (void)e->AddString(MTT_NAME_FROM_SESSION,
                     String("/somehost/") + String(session->GetSessionIDString()));
  // Only an incoming message event carries a payload; the other events consist of their code and
  // the sender.
  if (code == MTT_EVENT_INCOMING_MESSAGE) {
    (void)e->AddMessage(MTT_NAME_MESSAGE, GetMessageFromPool(FourCC("user")));
  }
  return e;
}

// Delivers events as one wake-up: they are queued before the owner's event loop runs.
void DeliverInOneWakeup(QMessageTransceiverThread& t, const std::vector<MessageRef>& events) {
  // A failing ASSERT leaves only this helper, not the calling test, which then goes on to compare
  // an incomplete log.
  for (const MessageRef& e : events) ASSERT_EQ(B_NO_ERROR, t.SendMessageToOwner(e));
  QCoreApplication::processEvents();
}

// Two registered handlers A and B on a thread that is not started, so that the test decides which
// events arrive in one wake-up.
class QMessageTransceiverBatch : public ::testing::Test {
 protected:
  // The handlers are registered before the log watches anything, so a signal emitted by
  // registration itself would not appear in the expected sequences.
  void SetUp() override {
    ASSERT_EQ(B_NO_ERROR, t.RegisterHandler(t, &a, sessionA));
    ASSERT_EQ(B_NO_ERROR, t.RegisterHandler(t, &b, sessionB));
    log.Watch(t);
    log.Watch(a, "A");
    log.Watch(b, "B");
  }
  // Declared first and so destroyed last: the handlers, which unregister on destruction, go while
  // their thread still exists.
  QMessageTransceiverThread t;
  QMessageTransceiverHandler a;
  QMessageTransceiverHandler b;
  // Needed here for their session IDs, which tie a hand-made event to handler A or B.
  AbstractReflectSessionRef sessionA{new ThreadWorkerSession};
  AbstractReflectSessionRef sessionB{new ThreadWorkerSession};
  SignalLog log;
};

// The events come in the order A, B, A. The first message opens the thread's batch and then A's,
// the second opens B's, and the third finds A's batch already open, so there is no second
// "A:Begin". At the end of the wake-up the batches close from the inside out: B, A, then the
// thread. For each event the thread's own lines, ending in "T:Evt", come before those of the
// handler.
TEST_F(QMessageTransceiverBatch, HandlersEndInReverseOrderOfTheirFirstMessageThenTheThread) {
  DeliverInOneWakeup(t, {SyntheticEvent(MTT_EVENT_INCOMING_MESSAGE, sessionA),
                         SyntheticEvent(MTT_EVENT_INCOMING_MESSAGE, sessionB),
                         SyntheticEvent(MTT_EVENT_INCOMING_MESSAGE, sessionA)});
  const std::string fromA = std::string("T:Msg:/somehost/") + sessionA->GetSessionIDString();
  const std::string fromB = std::string("T:Msg:/somehost/") + sessionB->GetSessionIDString();
  EXPECT_EQ((std::vector<std::string>{"T:Begin", fromA, "T:Evt", "A:Begin", "A:Msg", "A:Evt", fromB,
                                      "T:Evt", "B:Begin", "B:Msg", "B:Evt", fromA, "T:Evt", "A:Msg",
                                      "A:Evt", "B:End", "A:End", "T:End"}),
            log._lines);
}

// Attach events still produce their specific signal and the general "Evt" one, but no Begin or
// End, because a batch is opened by an incoming message and not by the wake-up.
TEST_F(QMessageTransceiverBatch, AWakeupWithoutMessagesHasNoBatchSignals) {
  DeliverInOneWakeup(t, {SyntheticEvent(MTT_EVENT_SESSION_ATTACHED, sessionA),
                         SyntheticEvent(MTT_EVENT_SESSION_ATTACHED, sessionB)});
  EXPECT_EQ((std::vector<std::string>{"T:Attached", "T:Evt", "A:Attached", "A:Evt", "T:Attached",
                                      "T:Evt", "B:Attached", "B:Evt"}),
            log._lines);
}

// The event names the session of B, so A must stay silent; the exact comparison would show any
// line from it.
TEST_F(QMessageTransceiverBatch, ADisconnectReachesTheThreadFirstThenItsHandler) {
  DeliverInOneWakeup(t, {SyntheticEvent(MTT_EVENT_SESSION_DISCONNECTED, sessionB)});
  EXPECT_EQ((std::vector<std::string>{"T:Disconnected", "T:Evt", "B:Disconnected", "B:Evt"}),
            log._lines);
}

// The events come in the order B, A, B, and A's message slot resets B in the middle. B has then
// opened its batch and still has one event waiting, which must not reach it. Both values of the
// Reset argument are tried, since they differ only in whether B gets its closing signal.
TEST_F(QMessageTransceiverBatch, AHandlerResetDuringABatchLeavesItAndGetsNoMoreEvents) {
  for (const bool emitEnd : {false, true}) {
    SCOPED_TRACE(emitEnd ? "reset with true" : "reset with false");
    log._lines.clear();
    // The first round finds B still registered by SetUp, the second finds it reset by the first.
    // Registering must succeed in both cases.
    ASSERT_EQ(B_NO_ERROR, t.RegisterHandler(t, &b, sessionB));
    // Connected after the log's own slot on the same signal. Qt runs slots in the order of
    // connection, so "A:Msg" is logged before "reset B".
    QMetaObject::Connection c = QObject::connect(&a, &QMessageTransceiverHandler::MessageReceived,
                                                 [this, emitEnd](const MessageRef&) {
                                                   log.Add("reset B");
                                                   b.Reset(emitEnd);
                                                 });
    DeliverInOneWakeup(t, {SyntheticEvent(MTT_EVENT_INCOMING_MESSAGE, sessionB),
                           SyntheticEvent(MTT_EVENT_INCOMING_MESSAGE, sessionA),
                           SyntheticEvent(MTT_EVENT_INCOMING_MESSAGE, sessionB)});
    // Without this the second round would first run the old slot, which resets B with false, and
    // the expected "B:End" would be missing.
    QObject::disconnect(c);
    std::vector<std::string> expected = {"B:Begin", "B:Msg", "A:Begin", "A:Msg", "reset B"};
    // Reset(true) closes B's batch at once, so "B:End" stands directly after "reset B" and before
    // "A:End". With false, B leaves without any End signal.
    if (emitEnd) expected.push_back("B:End");
    expected.insert(expected.end(), {"A:End"});
    std::vector<std::string> handlerLines;
    for (const std::string& l : log._lines) {
      // rfind with position 0 matches only at the start of the line, so this drops the thread's
      // lines. The general "Evt" lines go too, which leaves the handlers' batch and message lines
      // and the "reset B" marker.
      if (l.rfind("T:", 0) != 0 && l.find(":Evt") == std::string::npos) handlerLines.push_back(l);
    }
    EXPECT_EQ(expected, handlerLines);
    EXPECT_EQ(nullptr, b.GetThread());
    // The thread's batch still closes last, although one of its handlers left during it.
    EXPECT_EQ("T:End", log._lines.back());
  }
}

TEST_F(QMessageTransceiverBatch, DestroyingTheThreadUnregistersItsHandlers) {
  // On the heap, so that the thread can be destroyed while the handler is still registered and
  // alive.
  QMessageTransceiverThread* doomed = new QMessageTransceiverThread;
  QMessageTransceiverHandler h;
  AbstractReflectSessionRef s(new ThreadWorkerSession);
  ASSERT_EQ(B_NO_ERROR, doomed->RegisterHandler(*doomed, &h, s));
  EXPECT_EQ(doomed, h.GetThread());
  delete doomed;
  EXPECT_EQ(nullptr, h.GetThread());
  // An ID of -1 marks a handler that is not registered with any thread.
  EXPECT_EQ(-1, h.GetHandlerID());
  EXPECT_EQ(B_ERROR, h.SendMessageToSession(GetMessageFromPool(1)));
}

TEST_F(QMessageTransceiverBatch, DestroyingAHandlerUnregistersIt) {
  ASSERT_EQ(2u, t.GetNumRegisteredHandlers());
  {
    // The inner block ends the handler's life without a Reset call, so the count can return from 3
    // to 2 only through its destructor.
    QMessageTransceiverHandler c;
    AbstractReflectSessionRef s(new ThreadWorkerSession);
    ASSERT_EQ(B_NO_ERROR, t.RegisterHandler(t, &c, s));
    EXPECT_EQ(3u, t.GetNumRegisteredHandlers());
    EXPECT_EQ(std::string("/*/") + s->GetSessionIDString(), c.GetSessionTarget().Cstr());
  }
  EXPECT_EQ(2u, t.GetNumRegisteredHandlers());
}

TEST(QMessageTransceiverHandler, AHandlerWithoutAThreadRefusesEveryOperation) {
  QMessageTransceiverHandler h;
  EXPECT_EQ(B_ERROR, h.SendMessageToSession(GetMessageFromPool(1)));
  EXPECT_EQ(B_ERROR, h.SetOutgoingMessageEncoding(MESSAGE_ENCODING_ZLIB_1));
  EXPECT_EQ(B_ERROR, h.SetNewInputPolicy(AbstractSessionIOPolicyRef()));
  EXPECT_EQ(B_ERROR, h.SetNewOutputPolicy(AbstractSessionIOPolicyRef()));
  EXPECT_EQ(B_ERROR, h.RequestOutputQueueDrainedNotification(MessageRef()));
  h.Reset();  // nothing to do
  QMessageTransceiverThread t;
  // A null session reference is refused, and the check below shows that the failed call leaves the
  // handler without a thread.
  EXPECT_EQ(B_ERROR, t.RegisterHandler(t, &h, AbstractReflectSessionRef()));
  EXPECT_EQ(nullptr, h.GetThread());
}

// CustomEventThread: records the user events that reach QObject's own handling.
class CustomEventThread : public QMessageTransceiverThread {
 public:
  // QObject::event passes events of type QEvent::User and above to customEvent, so an entry here
  // means that the thread's event() left the event to its base class.
  void customEvent(QEvent* e) override { seen.push_back(static_cast<int>(e->type())); }
  std::vector<int> seen;
};

// Calls event() directly, without an event loop. The wake-up event must be consumed and never
// reach customEvent, while the other user event must pass through, so the record holds that one
// type alone.
TEST(QMessageTransceiverThread, OnlyTheWakeupEventTypeIsTakenByTheThread) {
  CustomEventThread t;
  QEvent wake(static_cast<QEvent::Type>(KORVEL_QMTT_SIGNAL_EVENT_TYPE));
  EXPECT_TRUE(t.event(&wake));
  QEvent other(static_cast<QEvent::Type>(QEvent::User + 1));
  (void)t.event(&other);
  EXPECT_EQ((std::vector<int>{QEvent::User + 1}), t.seen);
}

TEST(QMessageTransceiverThread, AHandlersLinkToAStorageServerDeliversItsEventsAsSignals) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  LoopbackQThread t;
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  QMessageTransceiverHandler h;
  SignalLog log;
  log.Watch(h, "H");
  std::vector<uint32> replies;
  // A second slot beside the log's, because the log notes only that a message came and not its
  // code.
  QObject::connect(&h, &QMessageTransceiverHandler::MessageReceived,
                   [&replies](const MessageRef& m) { replies.push_back(m->what); });
  ASSERT_EQ(B_NO_ERROR,
            h.SetupAsNewConnectSession(t, String("127.0.0.1"), server.GetStoragePort()));
  // The connect completes on the other thread, so its signal is seen only while this thread runs
  // its event loop. The attach event is expected to have come by then and is checked without
  // waiting.
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.Has("H:Connected"); }));
  EXPECT_TRUE(log.Has("H:Attached"));
  ASSERT_EQ(B_NO_ERROR, h.SendMessageToSession(GetMessageFromPool(PR_COMMAND_PING)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !replies.empty(); }));
  EXPECT_EQ(PR_RESULT_PONG, replies[0]);

  bool exited = false;
  // Connected before the shutdown so that the signal cannot be missed. The shutdown call waits for
  // the thread, but the exit report still has to pass through this thread's event loop, hence the
  // wait after it.
  QObject::connect(&t, &QMessageTransceiverThread::ServerExited, [&exited] { exited = true; });
  t.ShutdownInternalThread(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return exited; }));
}

TEST(QMessageTransceiverThread, AnAcceptedSessionIsReportedWithPortZero) {
  LoopbackQThread t;
  SignalLog log;
  log.Watch(t);
  // Zero doubles as "not yet known" for the wait below, since a listening socket never has port 0.
  uint16 factoryPort = 0;
  QObject::connect(&t, &QMessageTransceiverThread::FactoryAttached,
                   [&factoryPort](uint16 port) { factoryPort = port; });
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  // Port 0 lets the system choose a free port; FactoryAttached then reports the real one, which
  // the client needs.
  ASSERT_EQ(B_NO_ERROR, t.PutAcceptFactory(0));
  ASSERT_TRUE(ProcessEventsUntil([&] { return factoryPort != 0; }));
  FramedTestClient client;
  ASSERT_TRUE(client.Connect(factoryPort));
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.Has("T:Attached"); }));
  // The session was accepted on factoryPort, which is not zero, yet the signal carries 0. It must
  // already be in the log once the attach has been seen, so it is not waited for.
  EXPECT_TRUE(log.Has("T:Accepted:0"));
  t.ShutdownInternalThread(true);
}

}  // namespace
}  // namespace korvel
