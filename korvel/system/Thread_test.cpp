/*
 * Checks the two message queues between a Thread and its owner: order, wake-ups, waits, shutdown,
 * restart and the closing of sockets. RecordingThread notes what its handler receives and echoes
 * it, so a test can wait in NextReply and then look at the records. Other tests never start the
 * thread and play both sides themselves, which lets them count wake-up bytes with PendingBytes
 * without a race.
 */
#include "korvel/system/Thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "korvel/system/TestSetup.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace {

// In microseconds, the unit of GetRunTime64.
constexpr uint64 kFiveSeconds = 5000000;

// RecordingThread: the default loop, recording every non-null message it is handed (and where
// it ran) and echoing it back to the owner; counts the wake-ups sent towards it.
class RecordingThread : public Thread {
 public:
  // Runs on the internal thread while the test may read the records, hence the mutex. A null
  // message is neither recorded nor echoed, but still goes to the inherited handler.
  status_t MessageReceivedFromOwner(const MessageRef& msg, uint32 numLeft) override {
    if (msg.IsValid()) {
      std::lock_guard<std::mutex> lock(_mutex);
      // Recorded before the echo, so a test that holds the reply finds the message in the records.
      _whats.push_back(msg->what);
      _numLeft.push_back(numLeft);
      _ranInside = IsCallerInternalThread();
      (void)SendMessageToOwner(msg);
    }
    return Thread::MessageReceivedFromOwner(msg, numLeft);
  }
  void SignalInternalThread() override {
    // Counts calls, not bytes: a call made before the socket pair exists is counted too.
    _signals++;
    Thread::SignalInternalThread();
  }
  std::vector<uint32> Whats() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _whats;
  }
  std::vector<uint32> NumLeft() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _numLeft;
  }
  bool RanInside() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _ranInside;
  }
  std::atomic<int> _signals{0};

 private:
  std::mutex _mutex;
  std::vector<uint32> _whats;
  std::vector<uint32> _numLeft;
  bool _ranInside = false;
};

// NextReply: the next reply within five seconds, or a null reference.
MessageRef NextReply(Thread& t) {
  MessageRef msg;
  // One fixed deadline covers all tries, so a wait that returns early without a message does not
  // extend the five seconds.
  const uint64 deadline = GetRunTime64() + kFiveSeconds;
  while (GetRunTime64() < deadline) {
    if (t.GetNextReplyFromInternalThread(msg, deadline) >= 0) return msg;
  }
  return MessageRef();
}

// PendingBytes: how many wake-up bytes wait unread on sock.
int PendingBytes(int sock) {
  char buf[64];
  // MSG_PEEK leaves the bytes in place, so counting does not disturb a later wait. With nothing to
  // read, MSG_DONTWAIT makes recv fail at once, which counts as 0. At most 64 bytes are seen.
  const ssize_t n = recv(sock, buf, sizeof(buf), MSG_DONTWAIT | MSG_PEEK);
  return (n < 0) ? 0 : static_cast<int>(n);
}

TEST(Thread, MessagesQueuedBeforeStartArriveInOrderAfterOneWakeup) {
  RecordingThread t;
  for (uint32 i = 0; i < 3; i++) {
    ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(100 + i)));
  }
  // The first message's wake-up found no socket pair yet; the later ones found a non-empty queue.
  EXPECT_EQ(1, t._signals.load());
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  for (uint32 i = 0; i < 3; i++) {
    MessageRef reply = NextReply(t);
    ASSERT_TRUE(reply.IsValid());
    EXPECT_EQ(100 + i, reply->what);
  }
  EXPECT_EQ(2, t._signals.load());  // the start's one wake-up
  t.ShutdownInternalThread(true);
  EXPECT_EQ((std::vector<uint32>{100, 101, 102}), t.Whats());
  // Each entry is the number still queued behind the message: taking 100 leaves 101 and 102, so 2,
  // then 1, then 0.
  EXPECT_EQ((std::vector<uint32>{2, 1, 0}), t.NumLeft());
}

TEST(Thread, TwoMessagesToAnIdleThreadSendOneWakeupByte) {
  RecordingThread t;
  // Asking for the socket creates the pair without starting the thread, so wake-ups have somewhere
  // to go and nobody else reads them.
  const int internalSock = t.GetInternalThreadWakeupSocket();
  ASSERT_GE(internalSock, 0);
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(1)));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(2)));
  EXPECT_EQ(1, PendingBytes(internalSock));
  MessageRef msg;
  // The result is the number of messages left: 1 after taking the first of two, then 0.
  EXPECT_EQ(1, t.WaitForNextMessageFromOwner(msg, 0));
  EXPECT_EQ(0, t.WaitForNextMessageFromOwner(msg, 0));
  // Emptied: the next message is a new transition and sends a second byte.
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(3)));
  // The first byte is still unread, because both waits found a message queued and did not touch
  // the socket; message 3 adds the second.
  EXPECT_EQ(2, PendingBytes(internalSock));
}

TEST(Thread, RepliesWakeTheOwnerSocketOncePerTransition) {
  RecordingThread t;
  const int ownerSock = t.GetOwnerWakeupSocket();
  ASSERT_GE(ownerSock, 0);
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToOwner(GetMessageFromPool(7)));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToOwner(GetMessageFromPool(8)));
  EXPECT_EQ(1, PendingBytes(ownerSock));
  MessageRef msg;
  // Replies come oldest first: 7 is returned and 8 remains, hence 1.
  EXPECT_EQ(1, t.GetNextReplyFromInternalThread(msg, 0));
  EXPECT_EQ(7u, msg->what);
}

TEST(Thread, NullMessageEndsTheDefaultLoopAndLeavesLaterMessagesQueued) {
  RecordingThread t;
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(1)));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(MessageRef()));
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(2)));
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  // No shutdown is needed here, as the null message already in the queue ends the loop.
  ASSERT_EQ(B_NO_ERROR, t.WaitForInternalThreadToExit());
  EXPECT_EQ((std::vector<uint32>{1}), t.Whats());
  // The queue stays locked until UnlockMessageQueue, so the two calls must be paired.
  Queue<MessageRef>& q = t.LockAndReturnMessageQueue();
  ASSERT_EQ(1u, q.GetNumItems());
  EXPECT_EQ(2u, q[0]->what);
  EXPECT_EQ(B_NO_ERROR, t.UnlockMessageQueue());
}

TEST(Thread, PollingAnEmptyQueueReturnsAtOnceAndNeverWaitsForAMessage) {
  RecordingThread t;
  ASSERT_GE(t.GetInternalThreadWakeupSocket(), 0);
  MessageRef msg;
  // A deadline of 0 has already passed, which turns the wait into a poll.
  EXPECT_EQ(-1, t.WaitForNextMessageFromOwner(msg, 0));
  EXPECT_FALSE(msg.IsValid());
  std::thread sender([&t] {
    // The pause makes it likely that the wait below is already asleep when the message arrives;
    // the expected result is the same if it is not.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)t.SendMessageToInternalThread(GetMessageFromPool(42));
  });
  EXPECT_EQ(0, t.WaitForNextMessageFromOwner(msg, KORVEL_TIME_NEVER));
  // Joined before the assertion that may leave the test, since destroying a joinable std::thread
  // ends the program.
  sender.join();
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(42u, msg->what);
}

TEST(Thread, WaitWithADeadlineAndNoMessageReturnsMinusOne) {
  RecordingThread t;
  ASSERT_GE(t.GetOwnerWakeupSocket(), 0);
  MessageRef msg;
  // Deadlines are absolute run times; this one lies 20 ms ahead.
  EXPECT_EQ(-1, t.GetNextReplyFromInternalThread(msg, GetRunTime64() + 20000));
  // Without any socket there is nothing to wait on.
  RecordingThread noSockets;
  EXPECT_EQ(-1, noSockets.GetNextReplyFromInternalThread(msg, KORVEL_TIME_NEVER));
}

TEST(Thread, ShutdownOfANeverStartedThreadDoesNothing) {
  RecordingThread t;
  t.ShutdownInternalThread(true);
  EXPECT_EQ(-1, t.WaitForInternalThreadToExit());
  // An empty queue shows that the shutdown left no null message behind, which would end the loop
  // of a later start at once.
  Queue<MessageRef>& q = t.LockAndReturnMessageQueue();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(B_NO_ERROR, t.UnlockMessageQueue());
}

TEST(Thread, StartingARunningThreadFailsAndItCanBeStartedAgainAfterTheJoin) {
  RecordingThread t;
  EXPECT_FALSE(t.IsCallerInternalThread());
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  EXPECT_EQ(-1, t.StartInternalThread());
  EXPECT_FALSE(t.IsCallerInternalThread());
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(5)));
  // Waiting for the echo guarantees that the handler has run before RanInside is read.
  ASSERT_TRUE(NextReply(t).IsValid());
  EXPECT_TRUE(t.RanInside());
  t.ShutdownInternalThread(true);
  EXPECT_FALSE(t.IsInternalThreadRunning());

  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(6)));
  MessageRef reply = NextReply(t);
  ASSERT_TRUE(reply.IsValid());
  // The first reply belongs to message 6, so nothing from the earlier run is ahead of it.
  EXPECT_EQ(6u, reply->what);
  t.ShutdownInternalThread(true);
}

TEST(Thread, CloseSocketsLeavesASocketThatIsNotOkayToCloseOpen) {
  RecordingThread t;
  const int internalSock = t.GetInternalThreadWakeupSocket();
  const int ownerSock = t.GetOwnerWakeupSocket();
  ASSERT_GE(internalSock, 0);
  ASSERT_GE(ownerSock, 0);
  t.SetOkayToCloseInternalThreadWakeupSocket(false);
  t.CloseSockets();
  // fcntl with F_GETFD returns -1 for a descriptor that is not open, so it tells open from closed
  // without using the socket.
  EXPECT_NE(-1, fcntl(internalSock, F_GETFD));
  EXPECT_EQ(-1, fcntl(ownerSock, F_GETFD));
  // CloseSockets left this descriptor to the caller, so the test closes it.
  close(internalSock);

  // The flag is back to true: a new pair is closed completely.
  const int second = t.GetInternalThreadWakeupSocket();
  ASSERT_GE(second, 0);
  t.CloseSockets();
  EXPECT_EQ(-1, fcntl(second, F_GETFD));
}

TEST(Thread, AListedReadSocketIsMarkedReadyEvenWhenTheWaitFindsNoMessage) {
  RecordingThread t;
  ASSERT_GE(t.GetOwnerWakeupSocket(), 0);
  int a = -1;
  int b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b));
  // Each listed socket carries a flag that starts false here; the wait sets it when the socket is
  // ready. The byte sent below makes a readable, while b has room to write from the start.
  ASSERT_EQ(B_NO_ERROR, t.GetOwnerSocketSet(Thread::SOCKET_SET_READ).Put(a, false));
  ASSERT_EQ(B_NO_ERROR, t.GetOwnerSocketSet(Thread::SOCKET_SET_WRITE).Put(b, false));
  ASSERT_EQ(1, send(b, "x", 1, 0));
  MessageRef msg;
  // Returns although there is no deadline: a ready listed socket ends the wait, and -1 says that
  // no message came with it.
  EXPECT_EQ(-1, t.GetNextReplyFromInternalThread(msg, KORVEL_TIME_NEVER));
  EXPECT_TRUE(*t.GetOwnerSocketSet(Thread::SOCKET_SET_READ).GetValue(a));
  EXPECT_TRUE(*t.GetOwnerSocketSet(Thread::SOCKET_SET_WRITE).GetValue(b));
  CloseSocket(a);
  CloseSocket(b);
}

TEST(Thread, AWaitWhosePeerSocketIsGoneReturnsInsteadOfSpinning) {
  RecordingThread t;
  const int ownerSock = t.GetOwnerWakeupSocket();
  ASSERT_GE(ownerSock, 0);
  // The test closes this descriptor itself, so the thread object must not close the same number
  // again.
  t.SetOkayToCloseOwnerWakeupSocket(false);
  close(ownerSock);
  MessageRef msg;
  // With the owner's end closed, the internal end stays readable at end of stream. A wait that
  // simply tried again would never sleep and never return.
  EXPECT_EQ(-1, t.WaitForNextMessageFromOwner(msg, KORVEL_TIME_NEVER));
}

TEST(Thread, ManyMessagesFromAnotherThreadAllArriveInOrder) {
  RecordingThread t;
  ASSERT_EQ(B_NO_ERROR, t.StartInternalThread());
  constexpr uint32 kCount = 2000;
  for (uint32 i = 0; i < kCount; i++) {
    ASSERT_EQ(B_NO_ERROR, t.SendMessageToInternalThread(GetMessageFromPool(i)));
  }
  // Replies are read only after everything is sent, so both queues must hold whatever piles up.
  // One sender and one internal thread make the order exact.
  for (uint32 i = 0; i < kCount; i++) {
    MessageRef reply = NextReply(t);
    ASSERT_TRUE(reply.IsValid());
    ASSERT_EQ(i, reply->what);
  }
  t.ShutdownInternalThread(true);
}

}  // namespace
}  // namespace korvel
