/*
 * Runs real server loops against TCP clients on the loopback interface and checks them by what the
 * clients receive, by the lines logged, and by what the factories, sessions and policies recorded.
 * Most tests follow one path: a factory goes on a system-chosen port, the loop starts on its own
 * thread, clients connect, the test waits until the factory has made the expected sessions, then
 * it sends and stops the loop. The server takes no lock, so the test thread sets things up before
 * the loop starts and afterwards reads through a mutex, through atomics, or once the loop has
 * stopped. Tests that tell sessions apart by creation index wait after each connect, which ties an
 * index to a client.
 */
#include "korvel/reflector/ReflectServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ExpectedClientHost;
using testing::LoopThread;
using testing::MakeTestMessage;
using testing::ScopedLogCollector;
using testing::StoppableServer;
using testing::TestClient;
using testing::WaitFor;

constexpr uint32 kLoopback = KORVEL_LOOPBACK_IP;

// RecordingFactory: makes sessions of type S, lets the test adjust each one, and records their
// IDs in creation order (the loop thread writes, the test thread reads).
template <typename S>
class RecordingFactory : public ReflectSessionFactory {
 public:
  // Called on the loop thread without the lock, so a test must set it before the loop starts. Left
  // empty, sessions keep their defaults.
  std::function<void(S&)> configure;

  // Runs on the loop thread while a connection is being accepted. The session is configured before
  // it is recorded, so once GetNumCreated() counts it, its settings are in place; the server
  // attaches it only after this returns.
  AbstractReflectSessionRef CreateSession(const String& /*host*/) override {
    S* s = new S;
    if (configure) configure(*s);
    // Taken after configure has run, because std::mutex is not recursive: a configure function
    // that called one of the getters below would otherwise deadlock.
    std::lock_guard<std::mutex> lock(_mutex);
    _ids.push_back(s->GetSessionIDString());
    // Copied now because the pending address lasts only for the accept; the loopback test finds it
    // back at 0 once the loop has stopped.
    _pendingPeers.push_back(GetPendingPeerIPAddress());
    return AbstractReflectSessionRef(s);
  }
  // An index not reached yet gives 0, which is not the address of a connected peer, so a read that
  // comes too early fails its comparison instead of running past the end.
  uint32 GetPendingPeer(size_t i) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return (i < _pendingPeers.size()) ? _pendingPeers[i] : 0;
  }
  // Returns a copy, since a later push_back on the loop thread may move the strings. An index not
  // reached yet gives an empty string.
  std::string GetID(size_t i) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return (i < _ids.size()) ? _ids[i] : std::string();
  }
  size_t GetNumCreated() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _ids.size();
  }

 private:
  // Guards both vectors; mutable so that the const getters can lock it.
  mutable std::mutex _mutex;
  std::vector<std::string> _ids;
  std::vector<uint32> _pendingPeers;
};

// A server on 127.0.0.1 with one factory on a port the system chose, its loop on a thread.
template <typename S = DumbReflectSession>
class RunningServer {
 public:
  explicit RunningServer(MemoryAllocator* allocator = nullptr)
      : server(allocator), factory(new RecordingFactory<S>), loop(server) {
    // Has to precede PutAcceptFactory, because the address applies only to listening sockets made
    // after it is set.
    server.SetAcceptInterfaceAddress(kLoopback);
  }
  // Copies the chosen port before the loop thread exists, so tests can read port without a lock.
  // On failure the loop is not started.
  status_t Start() {
    if (server.PutAcceptFactory(0, factory) != B_NO_ERROR) return B_ERROR;
    port = factory->GetPort();
    loop.Start();
    return B_NO_ERROR;
  }
  // Builds the text by which log lines name the i-th accepted session: type name, ID, client host
  // and the listening port, not the client's own port. The type name is fixed, so it does not fit
  // a session class that overrides GetTypeName, such as StallSession.
  std::string Description(size_t i) const {
    return std::string("Dumb Session ") + factory->GetID(i) + " from [" + ExpectedClientHost() +
           ":" + std::to_string(port) + "]";
  }

  StoppableServer server;
  Ref<RecordingFactory<S>> factory;
  // Declared after server, on which it is built: members are destroyed in reverse order, so the
  // loop object goes before the server it runs.
  LoopThread loop;
  // Stays 0 until Start() fills it in; a test that calls PutAcceptFactory itself must set it
  // before using Description().
  uint16 port = 0;
};

// Gives -1 both for an invalid reference and for a message without the field. The tests send
// positive numbers only, so -1 cannot match an expected value.
int32 FieldN(const MessageRef& msg) {
  int32 n = -1;
  return (msg.IsValid() && msg->FindInt32("n", n) == B_NO_ERROR) ? n : -1;
}

TEST(ReflectServer, DumbReflectorSendsEachMessageToEveryOtherClient) {
  RunningServer<> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient a, b, c;
  ASSERT_EQ(B_NO_ERROR, a.Connect(rs.port));
  ASSERT_EQ(B_NO_ERROR, b.Connect(rs.port));
  ASSERT_EQ(B_NO_ERROR, c.Connect(rs.port));
  // Without this wait the first message could be handled before B or C has a session, and a client
  // without a session is not reflected to.
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 3; }));

  ASSERT_EQ(B_NO_ERROR, a.Send(MakeTestMessage(1, 11)));
  EXPECT_EQ(11, FieldN(b.Receive()));
  EXPECT_EQ(11, FieldN(c.Receive()));
  // A's first message is B's later one: it never got its own.
  ASSERT_EQ(B_NO_ERROR, b.Send(MakeTestMessage(1, 22)));
  EXPECT_EQ(22, FieldN(a.Receive()));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// Two numbered messages check order and duplicates together: if the echo came twice, the sender
// would read 1, 1 and the second check would fail.
TEST(ReflectServer, ReflectToSelfGivesTheSenderEachOfItsMessagesOnce) {
  RunningServer<> rs;
  rs.factory->configure = [](DumbReflectSession& s) { s.SetReflectToSelf(true); };
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient a, b;
  ASSERT_EQ(B_NO_ERROR, a.Connect(rs.port));
  ASSERT_EQ(B_NO_ERROR, b.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));

  ASSERT_EQ(B_NO_ERROR, a.Send(MakeTestMessage(1, 1)));
  ASSERT_EQ(B_NO_ERROR, a.Send(MakeTestMessage(1, 2)));
  EXPECT_EQ(1, FieldN(a.Receive()));
  EXPECT_EQ(2, FieldN(a.Receive()));
  EXPECT_EQ(1, FieldN(b.Receive()));
  EXPECT_EQ(2, FieldN(b.Receive()));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// Run alone (as ctest runs each test) this is the process's first session, "Dumb Session 0".
TEST(ReflectServer, LogsEachSessionsArrivalAndDepartureWithItsDescription) {
  ScopedLogCollector log;
  RunningServer<> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  {
    // Leaving this block destroys the client and so closes its connection, which is what brings
    // about the departure line awaited below.
    TestClient a;
    ASSERT_EQ(B_NO_ERROR, a.Connect(rs.port));
    ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
    ASSERT_TRUE(log->WaitForLine("New " + rs.Description(0) + " (1 total)")) << log->Dump();
  }
  EXPECT_TRUE(log->WaitForLine("Closed " + rs.Description(0) + " (0 left)")) << log->Dump();
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  // Repeats the value of KORVEL_VERSION_STRING, so both have to change together.
  EXPECT_TRUE(log->HasLine("The server was compiled with KORVEL version 3.31"));
  // The banner may come with or without a host address, and either form passes.
  EXPECT_TRUE(log->HasLine("KORVEL Server is active on " + ExpectedClientHost() +
                           " and listening on port " + std::to_string(rs.port) + ".") ||
              log->HasLine("KORVEL Server is active and listening on port " +
                           std::to_string(rs.port) + "."))
      << log->Dump();
}

TEST(ReflectServer, LoggingOffWritesNoSessionLines) {
  ScopedLogCollector log;
  RunningServer<> rs;
  rs.server.SetLoggingEnabled(false);
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  {
    TestClient a;
    ASSERT_EQ(B_NO_ERROR, a.Connect(rs.port));
    // Shows that a session really was made, so the count of 0 below means that nothing was logged
    // and not that nobody connected.
    ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  }
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  EXPECT_EQ(0, log->CountLinesContaining("Dumb Session")) << log->Dump();
}

// StallSession: queues one large message as soon as it is attached, on a stream with a small send
// buffer and a one-second stall limit, so that a client that never reads stalls it quickly.
class StallSession : public DumbReflectSession {
 public:
  const char* GetTypeName() const override { return "Stall Session"; }
  // The small send buffer lets the kernel take only a little of the large message; the rest stays
  // queued in the session, where the lack of progress can be noticed.
  DataIORef CreateDataIO(int socket) override {
    (void)SetSocketSendBufferSize(socket, 4096);
    TCPSocketDataIO* dio = new TCPSocketDataIO(socket, false);
    // The limit is in microseconds: 1000000 is the "1 seconds" that the test expects in the
    // timeout line.
    dio->SetOutputStallLimit(1000000);
    return DataIORef(dio);
  }
  // Queues 8 * 1024 * 1024 = 8388608 bytes, far more than the 4096 asked for as send buffer, so
  // output must stall against a client that does not read. Returning B_ERROR would make the
  // attachment itself fail.
  status_t AttachedToServer() override {
    MessageRef big = GetMessageFromPool(7);
    std::vector<uint8> bytes(8 * 1024 * 1024, 0x55);
    if (big->AddData("blob", TYPE_CODE_RAW, bytes.data(), static_cast<uint32>(bytes.size())) !=
        B_NO_ERROR) {
      return B_ERROR;
    }
    return AddOutgoingMessage(big);
  }
};

TEST(ReflectServer, ClientThatStopsReadingIsDroppedAfterTheStallLimit) {
  ScopedLogCollector log;
  RunningServer<StallSession> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient sleeper;
  ASSERT_EQ(B_NO_ERROR, sleeper.Connect(rs.port, 4096));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  // Put together by hand because Description() assumes the type name "Dumb Session".
  const std::string desc = std::string("Stall Session ") + rs.factory->GetID(0) + " from [" +
                           ExpectedClientHost() + ":" + std::to_string(rs.port) + "]";
  EXPECT_TRUE(log->WaitForLine(
      "Connection for " + desc + " timed out (output stall, no data movement for 1 seconds).", 1000,
      10))
      << log->Dump();
  // The timeout only marks the end of the connection; this second line shows that the session has
  // also left the table.
  EXPECT_TRUE(log->WaitForLine("Closed " + desc + " (0 left)")) << log->Dump();
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// RaiseSession: raises SIGTERM on the loop's own thread from its pulse, once.
class RaiseSession : public DumbReflectSession {
 public:
  const char* GetTypeName() const override { return "Raise Session"; }
  // Due at once until the signal has been raised, then never again, so the pulse runs a single
  // time, within a cycle of the running loop.
  uint64 GetPulseTime(uint64 now, uint64 /*prev*/) override {
    return _raised ? KORVEL_TIME_NEVER : now;
  }
  void Pulse(uint64 /*now*/, uint64 /*scheduled*/) override {
    _raised = true;
    (void)raise(SIGTERM);
  }

 private:
  bool _raised = false;
};

TEST(ReflectServer, SigtermEndsTheLoopWithStatusZero) {
  ScopedLogCollector log;
  ReflectServer server;
  // Must come before the loop starts: without the handler, the default action of SIGTERM would end
  // the whole test process.
  ASSERT_EQ(B_NO_ERROR, server.SetSignalHandlingEnabled(true));
  ASSERT_EQ(B_NO_ERROR, server.AddNewSession(AbstractReflectSessionRef(new RaiseSession), -1));
  status_t result = B_ERROR;
  std::atomic<bool> done{false};
  std::thread t([&] {
    // result needs no atomic: it is written before done is set and read only after the thread has
    // been joined.
    result = server.ServerProcessLoop();
    done = true;
  });
  const bool ended = WaitFor([&] { return done.load(); }, 300, 10);
  if (!ended) server.EndServer();  // only so that a failing test does not hang
  t.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(B_NO_ERROR, result);
  // Has to be checked before signal handling is switched off, because SetSignalHandlingEnabled
  // clears the flag, as the last check of this test confirms.
  EXPECT_TRUE(WasSignalCaught());
  EXPECT_TRUE(log->HasLine("SignalHandler:  Signal caught, shutting down server!")) << log->Dump();
  server.Cleanup();
  EXPECT_EQ(B_NO_ERROR, server.SetSignalHandlingEnabled(false));
  EXPECT_FALSE(WasSignalCaught());
}

TEST(ReflectServer, PeerThatBreaksTheStreamLosesOnlyItsOwnSession) {
  ScopedLogCollector log;
  RunningServer<> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient midFrame, garbage, sender, receiver;
  ASSERT_EQ(B_NO_ERROR, midFrame.Connect(rs.port));
  // Waiting here and after the next connect makes midFrame session 0 and garbage session 1, as the
  // checks on the "Closed" lines assume. The last two clients need no fixed order.
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  ASSERT_EQ(B_NO_ERROR, garbage.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));
  ASSERT_EQ(B_NO_ERROR, sender.Connect(rs.port));
  ASSERT_EQ(B_NO_ERROR, receiver.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 4; }));

  // A header announcing 100 body bytes, then only 5 of them, then the connection closes.
  uint8 partial[13] = {100, 0, 0, 0, 0x30, 0x63, 0x6E, 0x45, 1, 2, 3, 4, 5};
  // Sends 13 bytes, an 8-byte header and 5 of the 100 announced body bytes, so the server still
  // waits for 95 more when the connection closes.
  ASSERT_EQ(B_NO_ERROR, midFrame.SendRaw(partial, sizeof(partial)));
  midFrame.Close();
  // A header with an encoding that does not exist.
  const uint8 bad[8] = {4, 0, 0, 0, 'X', 'X', 'X', 'X'};
  ASSERT_EQ(B_NO_ERROR, garbage.SendRaw(bad, sizeof(bad)));
  // This client keeps its own end open, so the close has to come from the server's side, in answer
  // to the header.
  EXPECT_TRUE(garbage.WaitForClose());

  // The two sessions may end in either order, so the test waits for the total first and then
  // checks that each description was closed exactly once.
  EXPECT_TRUE(WaitFor([&] { return log->CountLinesContaining("Closed ") == 2; })) << log->Dump();
  EXPECT_EQ(1, log->CountLinesContaining("Closed " + rs.Description(0)));
  EXPECT_EQ(1, log->CountLinesContaining("Closed " + rs.Description(1)));
  // The remaining pair must still exchange messages, which shows that the two broken streams
  // harmed neither the loop nor other sessions.
  ASSERT_EQ(B_NO_ERROR, sender.Send(MakeTestMessage(1, 5)));
  EXPECT_EQ(5, FieldN(receiver.Receive()));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// KillerSession: a message with a "victim" string ends the session of that ID; anything else is
// reflected as usual.
class KillerSession : public DumbReflectSession {
 public:
  // Runs on the loop thread in the middle of a cycle, which is the point of the test: the victim
  // is ended while sessions are being served. An ID that is not in the table gives an invalid
  // reference and is ignored.
  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override {
    const char* victim = nullptr;
    if (msg->FindString("victim", victim) == B_NO_ERROR) {
      AbstractReflectSessionRef target = GetSession(victim);
      if (target.IsValid()) {
        target->EndSession();
        target->EndSession();  // a second request must not remove it twice
      }
      // Returning here keeps the kill request from being reflected; otherwise the witness would
      // read it first, in place of the later message with 9.
      return;
    }
    DumbReflectSession::MessageReceivedFromGateway(msg, userData);
  }
};

TEST(ReflectServer, CallbackThatEndsAnotherSessionRemovesItOnceAtTheNextCycle) {
  ScopedLogCollector log;
  RunningServer<KillerSession> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient killer, victim, witness;
  ASSERT_EQ(B_NO_ERROR, killer.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  ASSERT_EQ(B_NO_ERROR, victim.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));
  ASSERT_EQ(B_NO_ERROR, witness.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 3; }));

  MessageRef kill = GetMessageFromPool(2);
  ASSERT_EQ(B_NO_ERROR, kill->AddString("victim", rs.factory->GetID(1).c_str()));
  ASSERT_EQ(B_NO_ERROR, killer.Send(kill));
  EXPECT_TRUE(victim.WaitForClose());
  EXPECT_TRUE(log->WaitForLine("Closed " + rs.Description(1) + " (2 left)")) << log->Dump();

  // This message passes through the loop after the victim was removed, so a second removal left in
  // the queue would have had its turn before the count below is taken.
  ASSERT_EQ(B_NO_ERROR, killer.Send(MakeTestMessage(1, 9)));
  EXPECT_EQ(9, FieldN(witness.Receive()));
  EXPECT_EQ(1, log->CountLinesContaining("Closed " + rs.Description(1)));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// Descriptor 1500 lies beyond what select() can watch with the usual FD_SETSIZE of 1024, so this
// test fails if the loop's poll() is ever replaced by select().
TEST(ReflectServer, SocketNumberedAbove1024IsServed) {
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur < 1600) {
    // A process without privileges can raise its soft limit only as far as the hard limit. With a
    // hard limit of 1024, rlim_cur becomes 1024 and the test is skipped below.
    limit.rlim_cur = (limit.rlim_max < 1600) ? limit.rlim_max : 1600;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 1600) GTEST_SKIP() << "descriptor limit too low";

  RunningServer<> rs;
  // A connection accepted by hand and moved to descriptor 1500 before the loop starts.
  uint16 port = 0;
  const int listener = CreateAcceptingSocket(0, 1, &port, kLoopback);
  ASSERT_GE(listener, 0);
  TestClient high;
  ASSERT_EQ(B_NO_ERROR, high.Connect(port));
  const int accepted = Accept(listener);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(1500, dup2(accepted, 1500));
  // The connection stays open through descriptor 1500, which refers to the same socket; closing
  // the listener does not affect a connection already accepted.
  close(accepted);
  close(listener);
  DumbReflectSession* s = new DumbReflectSession;
  // Added while no loop thread runs, since the server takes no lock. On success the session's
  // stream owns descriptor 1500, so the test must not close it.
  ASSERT_EQ(B_NO_ERROR, rs.server.AddNewSession(AbstractReflectSessionRef(s), 1500));
  EXPECT_EQ(1500, s->GetSessionSelectSocket());
  ASSERT_EQ(B_NO_ERROR, rs.Start());

  TestClient low;
  ASSERT_EQ(B_NO_ERROR, low.Connect(rs.port));
  // Counts 1, not 2, because the session on descriptor 1500 was made by the test and not by the
  // factory.
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  ASSERT_EQ(B_NO_ERROR, high.Send(MakeTestMessage(1, 1500)));
  EXPECT_EQ(1500, FieldN(low.Receive()));
  ASSERT_EQ(B_NO_ERROR, low.Send(MakeTestMessage(1, 3)));
  EXPECT_EQ(3, FieldN(high.Receive()));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// FailingSession: reports a failed allocation to the server's allocator whenever it receives a
// message from its client.
class FailingSession : public DumbReflectSession {
 public:
  // Only sets the allocator's flag, no memory really runs out. The flag is raised during this
  // session's turn, so the loop takes this session for the cause. The server must have been given
  // an allocator, or the call would go through a null pointer.
  void MessageReceivedFromGateway(const MessageRef& /*msg*/, void* /*userData*/) override {
    GetOwner()->GetMemoryAllocator()->SetAllocationHasFailed(true);
  }
};

TEST(ReflectServer, FailedAllocationAbortsTheSessionWhoseTurnItWas) {
  ScopedLogCollector log;
  // Declared before rs so that it is destroyed after it: the server does not own the allocator,
  // which must outlive it.
  MemoryAllocator allocator;
  RunningServer<FailingSession> rs(&allocator);
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient greedy, bystander;
  ASSERT_EQ(B_NO_ERROR, greedy.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  ASSERT_EQ(B_NO_ERROR, bystander.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));

  ASSERT_EQ(B_NO_ERROR, greedy.Send(MakeTestMessage(1, 1)));
  EXPECT_TRUE(log->WaitForLine("Low Memory!  Aborting " + rs.Description(0) + " to get some back!"))
      << log->Dump();
  EXPECT_TRUE(greedy.WaitForClose());
  EXPECT_TRUE(log->WaitForLine("Closed " + rs.Description(0) + " (1 left)"));
  EXPECT_EQ(0, log->CountLinesContaining("Aborting " + rs.Description(1)));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  // The server must have cleared the flag after reacting to it; left set, it would read as a fresh
  // failure.
  EXPECT_FALSE(allocator.HasAllocationFailed());
}

// BoggingSession: with bog set, queues eight 1 MiB messages as soon as it is attached (its client
// reads nothing, so all but the first stay queued); with fail set, reports a failed allocation
// when its client sends something.
class BoggingSession : public DumbReflectSession {
 public:
  bool bog = false;
  bool fail = false;
  // Queues 8 * 1048576 = 8388608 bytes. Even with the first message gone, 7340032 remain, which is
  // above KORVEL_BOGGED_SESSION_BYTES (0x500000 = 5242880), so the low-memory reaction must pick
  // this session as well.
  status_t AttachedToServer() override {
    if (!bog) return B_NO_ERROR;
    std::vector<uint8> bytes(1024 * 1024, 0x33);
    for (int i = 0; i < 8; i++) {
      MessageRef m = GetMessageFromPool(8);
      if (m->AddData("b", TYPE_CODE_RAW, bytes.data(), 1024 * 1024) != B_NO_ERROR ||
          AddOutgoingMessage(m) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
    return B_NO_ERROR;
  }
  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override {
    if (fail) {
      GetOwner()->GetMemoryAllocator()->SetAllocationHasFailed(true);
    } else {
      DumbReflectSession::MessageReceivedFromGateway(msg, userData);
    }
  }
};

TEST(ReflectServer, LowMemoryAlsoDumpsSessionsWithMoreThanFiveMebibytesQueued) {
  ScopedLogCollector log;
  MemoryAllocator allocator;
  RunningServer<BoggingSession> rs(&allocator);
  int made = 0;
  // Gives the roles by creation order: the first session bogs, the second reports the failure, the
  // third does neither. This runs before the session is attached, so AttachedToServer already sees
  // bog. Once the loop runs, only its thread touches made.
  rs.factory->configure = [&made](BoggingSession& s) {
    s.bog = (made == 0);
    s.fail = (made == 1);
    made++;
  };
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient bogged, greedy, bystander;
  ASSERT_EQ(B_NO_ERROR, bogged.Connect(rs.port, 4096));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  ASSERT_EQ(B_NO_ERROR, greedy.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));
  ASSERT_EQ(B_NO_ERROR, bystander.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 3; }));

  ASSERT_EQ(B_NO_ERROR, greedy.Send(MakeTestMessage(1, 1)));
  const std::string bogLine = "Low Memory!  Aborting " + rs.Description(0) + " to get some back!";
  EXPECT_TRUE(log->WaitForLine(bogLine)) << log->Dump();
  // Checked without waiting, so it relies on the server logging the session whose turn it was
  // before it goes on to the bogged ones.
  EXPECT_TRUE(log->HasLine("Low Memory!  Aborting " + rs.Description(1) + " to get some back!"));
  EXPECT_TRUE(WaitFor([&] { return log->CountLinesContaining("Closed ") == 2; }));
  EXPECT_EQ(0, log->CountLinesContaining("Aborting " + rs.Description(2)));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

TEST(ReflectServer, ClientOnLoopbackGetsTheMappedHostAndKeepsItsRawAddress) {
  RunningServer<> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient a;
  ASSERT_EQ(B_NO_ERROR, a.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  EXPECT_EQ(kLoopback, rs.factory->GetPendingPeer(0));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  // Read from the test thread only after the loop has stopped. Outside an accept there is no
  // pending peer, hence 0.
  EXPECT_EQ(0u, rs.factory->GetPendingPeerIPAddress());
}

TEST(ReflectServer, SlowClientIsDroppedOnceItsQueuedOutputPassesTheCap) {
  ScopedLogCollector log;
  RunningServer<> rs;
  // Both sessions get this cap of 1 MiB, but the writer's queue does not grow: its messages are
  // not reflected to itself and the sleeper sends none.
  rs.factory->configure = [](DumbReflectSession& s) { s.SetMaxOutputQueueBytes(1024 * 1024); };
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient writer, sleeper;
  ASSERT_EQ(B_NO_ERROR, writer.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  ASSERT_EQ(B_NO_ERROR, sleeper.Connect(rs.port, 4096));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));

  std::vector<uint8> bytes(64 * 1024, 1);
  bool dropped = false;
  // Sixteen messages of 64 KiB make up the 1 MiB cap, but the kernel's buffers absorb some output
  // first. Up to 400 messages, 25 MiB in all, leave room for that, and the loop stops as soon as
  // the drop is logged.
  for (int i = 0; i < 400 && !dropped; i++) {
    MessageRef m = GetMessageFromPool(3);
    ASSERT_EQ(B_NO_ERROR, m->AddData("b", TYPE_CODE_RAW, bytes.data(), 64 * 1024));
    ASSERT_EQ(B_NO_ERROR, writer.Send(m));
    dropped = log->CountLinesContaining("Connection for " + rs.Description(1) + " dropped") > 0;
  }
  EXPECT_TRUE(log->WaitForLine("Closed " + rs.Description(1) + " (1 left)")) << log->Dump();
  EXPECT_EQ(1, log->CountLinesContaining("Connection for " + rs.Description(1) + " dropped ("));
  EXPECT_EQ(0, log->CountLinesContaining(rs.Description(0) + " dropped"));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

TEST(ReflectServer, SingleFifteenMebibyteMessagePassesTheDefaultCap) {
  RunningServer<> rs;
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient writer, reader;
  ASSERT_EQ(B_NO_ERROR, writer.Connect(rs.port));
  ASSERT_EQ(B_NO_ERROR, reader.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));
  std::vector<uint8> bytes(15 * 1024 * 1024, 7);
  MessageRef m = GetMessageFromPool(4);
  ASSERT_EQ(B_NO_ERROR,
            m->AddData("b", TYPE_CODE_RAW, bytes.data(), static_cast<uint32>(bytes.size())));
  ASSERT_EQ(B_NO_ERROR, writer.Send(m, 30000));
  MessageRef got = reader.Receive(30000);
  ASSERT_TRUE(got.IsValid());
  // Compares the sizes, not the contents: a message cut short or dropped would show here, changed
  // bytes would not.
  EXPECT_EQ(m->FlattenedSize(), got->FlattenedSize());
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
}

// ConnectSession: a connect session that counts its completed connects.
class ConnectSession : public DumbReflectSession {
 public:
  // Runs on the loop thread, while the test thread polls the counter; hence the atomic.
  void AsyncConnectCompleted() override { _completed++; }
  std::atomic<int> _completed{0};
};

TEST(ReflectServer, ConnectSessionReachesAListeningPortAndIsDescribedAsTo) {
  ScopedLogCollector log;
  RunningServer<> rs;
  // Done by hand instead of through Start(), because the connect session needs the port and must
  // be added before the loop thread runs. The kernel can complete the connection on the listening
  // socket before the server accepts it.
  ASSERT_EQ(B_NO_ERROR, rs.server.PutAcceptFactory(0, rs.factory));
  const uint16 port = rs.factory->GetPort();
  ConnectSession* c = new ConnectSession;
  // Keeps the session alive for the test, which reads its counter through the raw pointer even
  // after the server may have released it.
  AbstractReflectSessionRef cref(c);
  ASSERT_EQ(B_NO_ERROR, rs.server.AddNewConnectSession(cref, kLoopback, port));
  const std::string desc = std::string("Dumb Session ") + c->GetSessionIDString() +
                           " to [127.0.0.1:" + std::to_string(port) + "]";
  EXPECT_EQ(desc, c->GetSessionDescriptionString().Cstr());
  rs.port = port;
  rs.loop.Start();
  EXPECT_TRUE(WaitFor([&] { return c->_completed.load() == 1; }));
  EXPECT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 1; }));
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  // One in total, because the connect session was attached before the loop had accepted its other
  // end.
  EXPECT_TRUE(log->HasLine("New " + desc + " (1 total)")) << log->Dump();
}

TEST(ReflectServer, FailedConnectIsReportedAndTheSessionRemoved) {
  ScopedLogCollector log;
  // A port that was free a moment ago: nothing listens there any more.
  uint16 port = 0;
  const int probe = CreateAcceptingSocket(0, 1, &port, kLoopback);
  ASSERT_GE(probe, 0);
  close(probe);
  StoppableServer server;
  ConnectSession* c = new ConnectSession;
  AbstractReflectSessionRef hold(c);  // the server lets go of it when it is removed
  // Succeeds although nobody listens, because the connect is non-blocking; the refusal only comes
  // up once the loop runs.
  ASSERT_EQ(B_NO_ERROR, server.AddNewConnectSession(hold, kLoopback, port));
  const std::string desc = std::string("Closed Dumb Session ") + c->GetSessionIDString() +
                           " to [127.0.0.1:" + std::to_string(port) + "] (0 left)";
  LoopThread loop(server);
  loop.Start();
  EXPECT_TRUE(log->WaitForLine(desc)) << log->Dump();
  EXPECT_EQ(B_NO_ERROR, loop.Stop());
  EXPECT_EQ(0, c->_completed.load());
}

// HangUpSession: ends itself at its first pulse after being attached.
class HangUpSession : public DumbReflectSession {
 public:
  // Due in every cycle until the session is removed. EndSession may then be asked for more than
  // once, which does no harm.
  uint64 GetPulseTime(uint64 now, uint64 /*prev*/) override { return now; }
  void Pulse(uint64 /*now*/, uint64 /*scheduled*/) override { EndSession(); }
};

// RedialSession: keeps itself and reconnects when its connection is lost, twice; the third loss
// removes it.
class RedialSession : public DumbReflectSession {
 public:
  void AsyncConnectCompleted() override { connects++; }
  // True lets the server remove the session, false keeps it. The first loss takes redials from 0
  // to 1 and the second from 1 to 2, each time keeping the session if Reconnect() succeeds; the
  // third finds 2 and gives up. A Reconnect() that fails also gives up.
  bool ClientConnectionClosed() override {
    if (redials >= 2) return true;
    redials++;
    return Reconnect() != B_NO_ERROR;
  }
  std::atomic<int> connects{0};
  std::atomic<int> redials{0};
};

TEST(ReflectServer, SessionThatReconnectsKeepsItsPlaceUntilItGivesUp) {
  ScopedLogCollector log;
  RunningServer<HangUpSession> rs;
  ASSERT_EQ(B_NO_ERROR, rs.server.PutAcceptFactory(0, rs.factory));
  const uint16 port = rs.factory->GetPort();
  RedialSession* r = new RedialSession;
  AbstractReflectSessionRef hold(r);
  ASSERT_EQ(B_NO_ERROR, rs.server.AddNewConnectSession(hold, kLoopback, port));
  const std::string desc = std::string("Dumb Session ") + r->GetSessionIDString() +
                           " to [127.0.0.1:" + std::to_string(port) + "]";
  rs.loop.Start();
  EXPECT_TRUE(log->WaitForLine("Closed " + desc + " (0 left)")) << log->Dump();
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  // The first connect and two redials make 3 completed connects, and each one makes the factory
  // create a session. Only the 2 losses that were survived log "was severed"; the third logs
  // "Closed" instead.
  EXPECT_EQ(3, r->connects.load());
  EXPECT_EQ(2, r->redials.load());
  EXPECT_EQ(3u, rs.factory->GetNumCreated());
  EXPECT_EQ(2, log->CountLinesContaining("Connection for " + desc + " was severed."));
}

// GatePolicy: admits nobody until opened, then lets at most 100 bytes through per cycle; records
// what the loop told it (loop thread only; the test reads after the loop stopped, or the atomics).
class GatePolicy : public AbstractSessionIOPolicy {
 public:
  void PolicyHolderAdded(const PolicyHolder&) override {}
  void PolicyHolderRemoved(const PolicyHolder&) override {}
  // A firstBegin of 0 means that no cycle has been seen yet. A second BeginIO without an EndIO in
  // between, or an EndIO without a BeginIO, sets unpaired, which stays set for the test to find at
  // the end.
  void BeginIO(uint64 now) override {
    if (firstBegin == 0) firstBegin = now;
    lastBegin = now;
    if (inCycle) unpaired = true;
    inCycle = true;
  }
  // The test thread flips open while the loop asks here, so it is atomic. A holder without a
  // session is refused even when the gate is open.
  bool OkayToTransfer(const PolicyHolder& h) override { return open && h.GetSession() != nullptr; }
  uint32 GetMaxTransferChunkSize(const PolicyHolder&) override { return 100; }
  // More than the 100 bytes granted by GetMaxTransferChunkSize in one report counts as an overrun.
  void BytesTransferred(const PolicyHolder&, uint32 n) override {
    if (n > 100) overrun = true;
    total += n;
  }
  void EndIO(uint64) override {
    if (!inCycle) unpaired = true;
    inCycle = false;
  }
  std::atomic<bool> open{false};
  std::atomic<uint64> firstBegin{0};
  std::atomic<uint64> lastBegin{0};
  std::atomic<uint64> total{0};
  bool inCycle = false;
  bool unpaired = false;
  bool overrun = false;
};

// GatedSession: its output goes through the factory-wide gate, with a 200 ms stall limit.
class GatedSession : public DumbReflectSession {
 public:
  DataIORef CreateDataIO(int socket) override {
    TCPSocketDataIO* dio = new TCPSocketDataIO(socket, false);
    dio->SetOutputStallLimit(200000);
    return DataIORef(dio);
  }
};

TEST(ReflectServer, OutputPolicyBoundsEachWriteAndAHeldBackSessionNeverTimesOut) {
  ScopedLogCollector log;
  Ref<GatePolicy> gate(new GatePolicy);
  RunningServer<GatedSession> rs;
  // The sessions share one gate, so total adds up the output of both; only the reader's session
  // has any, as the writer's message is not reflected to itself.
  rs.factory->configure = [&gate](GatedSession& s) { s.SetOutputPolicy(gate); };
  ASSERT_EQ(B_NO_ERROR, rs.Start());
  TestClient writer, reader;
  ASSERT_EQ(B_NO_ERROR, writer.Connect(rs.port));
  ASSERT_EQ(B_NO_ERROR, reader.Connect(rs.port));
  ASSERT_TRUE(WaitFor([&] { return rs.factory->GetNumCreated() == 2; }));
  std::vector<uint8> bytes(10000, 9);
  MessageRef m = GetMessageFromPool(5);
  ASSERT_EQ(B_NO_ERROR, m->AddData("b", TYPE_CODE_RAW, bytes.data(), 10000));
  ASSERT_EQ(B_NO_ERROR, writer.Send(m));

  // Held back for five stall limits by the loop's own clock.
  EXPECT_TRUE(WaitFor([&] { return gate->lastBegin - gate->firstBegin > 1000000; }, 500, 10));
  // Waiting on the policy must not count as a stall: with the client ready to read, the 200 ms
  // limit has passed five times over and the session must still be there.
  EXPECT_EQ(0, log->CountLinesContaining("timed out")) << log->Dump();
  EXPECT_EQ(0u, gate->total.load());
  // From here the message leaves in pieces of at most 100 bytes, so the 10000-byte blob alone
  // takes 100 transfers.
  gate->open = true;
  MessageRef got = reader.Receive();
  ASSERT_TRUE(got.IsValid());
  EXPECT_EQ(m->FlattenedSize(), got->FlattenedSize());
  EXPECT_EQ(B_NO_ERROR, rs.loop.Stop());
  EXPECT_FALSE(gate->overrun);
  EXPECT_FALSE(gate->unpaired);
  // The gate counts bytes on the stream: the flattened message and the 8-byte header of its frame.
  EXPECT_EQ(m->FlattenedSize() + 8u, gate->total.load());
}

// RefusingFactory: refuses every connection.
class RefusingFactory : public ReflectSessionFactory {
 public:
  // An invalid reference is how a factory turns a connection down.
  AbstractReflectSessionRef CreateSession(const String&) override {
    return AbstractReflectSessionRef();
  }
};

TEST(ReflectServer, RefusedConnectionIsClosedAndLogged) {
  ScopedLogCollector log;
  StoppableServer server;
  server.SetAcceptInterfaceAddress(kLoopback);
  ReflectSessionFactoryRef f(new RefusingFactory);
  ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(0, f));
  const uint16 port = f->GetPort();
  LoopThread loop(server);
  loop.Start();
  TestClient a;
  // The connect itself succeeds, because the kernel completes it before the server asks the
  // factory; the client sees the refusal only as a close.
  ASSERT_EQ(B_NO_ERROR, a.Connect(port));
  EXPECT_TRUE(a.WaitForClose());
  EXPECT_TRUE(log->WaitForLine("Session creation denied for [" + ExpectedClientHost() +
                               "] on port " + std::to_string(port) + "."))
      << log->Dump();
  EXPECT_EQ(B_NO_ERROR, loop.Stop());
}

TEST(ReflectServer, PutAcceptFactoryOnPortZeroLeavesOnlyTheNewFactory) {
  ReflectServer server;
  server.SetAcceptInterfaceAddress(kLoopback);
  ReflectSessionFactoryRef a(new DumbReflectSessionFactory);
  ReflectSessionFactoryRef b(new DumbReflectSessionFactory);
  ReflectSessionFactoryRef c(new DumbReflectSessionFactory);
  ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(0, a));
  ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(0, b));
  EXPECT_EQ(1u, server.GetNumFactories());
  // The replaced factory is detached at once, without a loop running: no port, no socket, no
  // owner. Only its release waits for the next cycle.
  EXPECT_EQ(0, a->GetPort());
  EXPECT_EQ(-1, a->GetAcceptSocket());
  EXPECT_EQ(nullptr, a->GetOwner());
  // The system chose b's port, so it is not 1 and the argument is again 0; b is therefore removed
  // although c listens on a different port.
  ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(b->GetPort() == 1 ? 2 : 0, c));
  EXPECT_EQ(1u, server.GetNumFactories());
  EXPECT_TRUE(server.GetFactory(c->GetPort()) == c);
  // Port 0 removes the existing factories even when the new one is null, so the call fails and
  // still leaves the server with none.
  EXPECT_EQ(B_ERROR, server.PutAcceptFactory(0, ReflectSessionFactoryRef()));
  EXPECT_EQ(0u, server.GetNumFactories());
  EXPECT_EQ(B_ERROR, server.RemoveAcceptFactory(1));
  server.Cleanup();
}

// FailingServer: its start-up hook fails.
class FailingServer : public ReflectServer {
 public:
  status_t ReadyToRun() override { return B_ERROR; }
};

TEST(ReflectServer, FailingReadyToRunAbortsTheLoop) {
  ScopedLogCollector log;
  FailingServer server;
  EXPECT_EQ(B_ERROR, server.ServerProcessLoop());
  EXPECT_TRUE(log->HasLine("Server:  ReadyToRun() failed, aborting."));
}

TEST(ReflectServer, EndedServerReturnsZeroAtTheTopOfItsFirstCycle) {
  ReflectServer server;
  EXPECT_GT(server.GetServerUptime() + 1, 0u);
  // ServerProcessLoop does not set the flag back, so both runs below end before doing any work, on
  // the test's own thread.
  server.EndServer();
  EXPECT_EQ(B_NO_ERROR, server.ServerProcessLoop());
  EXPECT_EQ(B_NO_ERROR, server.ServerProcessLoop());
}

// AbortingSession: refuses to be attached.
class AbortingSession : public DumbReflectSession {
 public:
  status_t AttachedToServer() override { return B_ERROR; }
};

TEST(ReflectServer, SessionWhoseAttachFailsIsNotKept) {
  ScopedLogCollector log;
  ReflectServer server;
  AbortingSession* s = new AbortingSession;
  // Holds the session after the server has let go of it, so that the checks below can still read
  // its owner and ID.
  AbstractReflectSessionRef ref(s);
  EXPECT_EQ(B_ERROR, server.AddNewSession(ref, -1));
  EXPECT_EQ(0u, server.GetNumSessions());
  EXPECT_EQ(nullptr, s->GetOwner());
  // A session without a connection is described with "to", an unknown host and port 0. The count
  // is 0 because it was already out of the table when the line was written.
  EXPECT_TRUE(log->HasLine(std::string("Dumb Session ") + s->GetSessionIDString() +
                           " to [<unknown>:0] aborted startup (0 left)"))
      << log->Dump();
  EXPECT_EQ(B_ERROR, server.AddNewSession(AbstractReflectSessionRef(), -1));
}

TEST(ReflectServer, SessionCannotBeAttachedTwice) {
  ReflectServer server;
  AbstractReflectSessionRef s(new DumbReflectSession);
  ASSERT_EQ(B_NO_ERROR, server.AddNewSession(s, -1));
  // The refused second call must leave the first attachment alone, so the session is still counted
  // once.
  EXPECT_EQ(B_ERROR, server.AddNewSession(s, -1));
  EXPECT_EQ(1u, server.GetNumSessions());
  server.Cleanup();
  EXPECT_EQ(0u, server.GetNumSessions());
  EXPECT_EQ(nullptr, s->GetOwner());
}

TEST(ReflectServer, MemoryFiguresWithoutAllocatorAreUnlimited) {
  ReflectServer server;
  // With nothing counted as used, the available figure equals the maximum, and both are the
  // constant that stands for no limit.
  EXPECT_EQ(0u, server.GetNumUsedBytes());
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, server.GetMaxNumBytes());
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, server.GetNumAvailableBytes());
  EXPECT_STREQ("KORVEL", server.GetServerName());
}

}  // namespace
}  // namespace korvel
