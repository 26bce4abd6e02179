// Thread.h: an owner and one internal thread that talk only through two locked queues of
// MessageRefs, each side woken by one byte over a connected pair of local sockets, so that either
// side can wait for messages inside its own poll together with other sockets.
#ifndef KORVEL_SYSTEM_THREAD_H
#define KORVEL_SYSTEM_THREAD_H

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "korvel/message/Message.h"
#include "korvel/system/RecursiveLock.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

namespace korvel {

// Thread: the base of every object that runs work on a thread of its own. The owner (the thread
// that creates the object) sends with SendMessageToInternalThread and reads replies with
// GetNextReplyFromInternalThread; the internal thread reads with WaitForNextMessageFromOwner and
// answers with SendMessageToOwner. A null MessageRef is a valid queue entry; the default internal
// thread takes it as the request to quit.
//
// Locking rule: each queue is touched only under its own recursive lock, and the wake-up calls of
// both directions (SignalInternalThread, SignalOwner) run under the one signal lock, so that a
// subclass's wake-up never runs twice at once. No lock is held while a message is handled. A
// process set up as single-threaded (before construction) takes none of these locks.
//
// Wake-ups: one byte per transition of a queue from empty to non-empty; a woken reader drains up
// to 256 bytes with one recv and then empties its queue by polling.
//
// Calling order: construct; optionally queue messages and fetch GetOwnerWakeupSocket for the
// owner's own poll; StartInternalThread; exchange messages; ShutdownInternalThread(true); destroy.
// The destructor does not stop the internal thread: it must not run any more by then.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class Thread {
 public:
  // The scheduling priorities the internal thread can be started with, on the scale of the
  // toolkit thread class this class stands in for. InheritPriority keeps the creator's.
  enum Priority {
    IdlePriority = 0,
    LowestPriority,
    LowPriority,
    NormalPriority,
    HighPriority,
    HighestPriority,
    TimeCriticalPriority,
    InheritPriority
  };

  // The indices of the three socket sets of each side.
  enum { SOCKET_SET_READ = 0, SOCKET_SET_WRITE, SOCKET_SET_EXCEPTION, NUM_SOCKET_SETS };

  // A socket set: further sockets one side's wait watches. After each wait the bool of every
  // listed socket tells whether it became ready.
  using SocketSet = Hashtable<int, bool>;

  // No sockets, both queues empty, not running.
  Thread();
  // Closes the sockets this object may close and releases the queued messages. The internal
  // thread must have been joined already (ShutdownInternalThread(true)).
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // StartInternalThread: starts the internal thread and returns once it has recorded its ID. -1
  // when already running, or when the socket pair or the thread cannot be made (nothing started).
  // Messages queued before the start get one wake-up.
  virtual status_t StartInternalThread();

  // ShutdownInternalThread: queues the request to quit (a null message, behind what is already
  // queued) and, with waitForThread, joins the thread. Nothing when not running. When the request
  // cannot be queued (no memory) it logs an error and returns without joining, since the join
  // would never end.
  virtual void ShutdownInternalThread(bool waitForThread = true);

  // SendMessageToInternalThread: appends msg (shared, not copied; null allowed) to the internal
  // thread's queue; owner only. -1 when the queue cannot grow (then no wake-up is sent).
  virtual status_t SendMessageToInternalThread(const MessageRef& msg);

  // GetNextReplyFromInternalThread: owner only. Takes the oldest reply into msg and returns the
  // number of replies still queued; otherwise waits until wakeupTime (GetRunTime64 microseconds;
  // KORVEL_TIME_NEVER waits without limit, 0 polls) and returns -1 when no reply came, the wait
  // failed, or another listed owner socket became ready.
  virtual int32 GetNextReplyFromInternalThread(MessageRef& msg,
                                               uint64 wakeupTime = KORVEL_TIME_NEVER);

  // MessageReceivedFromOwner: the default internal thread's handling of one message, with the
  // number still queued. Non-zero ends the thread: -1 for a null message; any other message is
  // dropped with 0.
  virtual status_t MessageReceivedFromOwner(const MessageRef& msg, uint32 numLeft);

  // InternalThreadEntry: the internal thread's body; the thread ends when it returns. The default
  // waits for messages and hands each to MessageReceivedFromOwner until that returns non-zero.
  virtual void InternalThreadEntry();

  // WaitForNextMessageFromOwner: internal thread only; the counterpart of
  // GetNextReplyFromInternalThread on the internal side.
  virtual int32 WaitForNextMessageFromOwner(MessageRef& msg, uint64 wakeupTime = KORVEL_TIME_NEVER);

  // SignalInternalThread, SignalOwner: one wake-up byte towards that side. Called under the
  // signal lock; a subclass may replace the owner's wake-up (the Qt flavour posts an event).
  virtual void SignalInternalThread();
  virtual void SignalOwner();

  // GetInternalQThreadPriority: the priority the internal thread starts with; InheritPriority.
  virtual Priority GetInternalQThreadPriority() const;

  // SendMessageToInternalThreadAndRelease: as SendMessageToInternalThread (without its virtual
  // hook), but on success clears msg while the queue lock is still held, so that the caller's
  // reference is never the last one: everything the message carries is then released on the
  // internal thread. On failure msg stays as it was.
  status_t SendMessageToInternalThreadAndRelease(MessageRef& msg);

  // SendMessageToOwner: appends msg (null allowed) to the owner's reply queue; internal thread
  // only (or the owner before the start). -1 when the queue cannot grow.
  status_t SendMessageToOwner(const MessageRef& msg);

  // The wake-up sockets, creating the pair on first use (non-blocking); -1 on failure. Owned by
  // this object unless marked not okay to close.
  int GetOwnerWakeupSocket();
  int GetInternalThreadWakeupSocket();

  // Whether CloseSockets closes that side's socket (true at construction and after each close);
  // false when another object owns the descriptor now.
  void SetOkayToCloseOwnerWakeupSocket(bool okay) {
    _threadData[MESSAGE_THREAD_OWNER]._okayToClose = okay;
  }
  void SetOkayToCloseInternalThreadWakeupSocket(bool okay) {
    _threadData[MESSAGE_THREAD_INTERNAL]._okayToClose = okay;
  }

  // WaitForInternalThreadToExit: joins the internal thread, then closes the sockets. -1 when not
  // running.
  status_t WaitForInternalThreadToExit();

  // IsCallerInternalThread: whether running and the calling thread is the internal thread.
  bool IsCallerInternalThread() const;

  bool IsInternalThreadRunning() const { return _running; }

  // Direct access to a queue: the Lock call takes that queue's lock and returns the queue; the
  // caller must call the matching Unlock (always 0) and must not send or wait in between.
  Queue<MessageRef>& LockAndReturnMessageQueue();
  status_t UnlockMessageQueue();
  Queue<MessageRef>& LockAndReturnReplyQueue();
  status_t UnlockReplyQueue();

  // The socket sets of the internal side (used by the internal thread's waits) and of the owner
  // side (used by the owner's waits); setIndex is one of SOCKET_SET_READ, _WRITE, _EXCEPTION.
  SocketSet& GetInternalSocketSet(uint32 setIndex);
  SocketSet& GetOwnerSocketSet(uint32 setIndex);

  // CloseSockets: closes each side's socket where okay to close, sets both to -1 and their flags
  // back to true, and marks the pair as not allocated. Only while the internal thread is not
  // running.
  void CloseSockets();

 private:
  enum { MESSAGE_THREAD_INTERNAL = 0, MESSAGE_THREAD_OWNER, NUM_MESSAGE_THREADS };

  // ThreadSpecificData: one side: the queue that side reads, the socket it waits on, and the
  // further sockets its wait watches.
  struct ThreadSpecificData {
    ThreadSpecificData() : _socket(-1), _okayToClose(true) {}
    RecursiveLock _queueLock;
    int _socket;
    bool _okayToClose;
    Queue<MessageRef> _messages;
    SocketSet _socketSets[NUM_SOCKET_SETS];
  };

  // KorvelQThread: the system thread that runs the internal side; Run is its body.
  class KorvelQThread {
   public:
    explicit KorvelQThread(Thread& owner) : _owner(owner), _started(false) {}
    // Start: creates the system thread; -1 when it cannot be made.
    status_t Start();
    // Wait: joins the thread started last; only after a successful Start.
    void Wait();
    void Run();

   private:
    static void* ThreadMain(void* arg);
    Thread& _owner;
    pthread_t _handle;
    bool _started;
  };

  // SendMessageAux: appends msg to that side's queue (clearing *optRelease under the lock when
  // given) and signals that side on the empty-to-non-empty transition.
  status_t SendMessageAux(int whichSide, const MessageRef& msg, MessageRef* optRelease = nullptr);
  void SignalAux(int whichSide);
  int32 WaitForNextMessageAux(ThreadSpecificData& data, MessageRef& msg, uint64 wakeupTime);
  int GetThreadWakeupSocketAux(ThreadSpecificData& data);
  status_t StartInternalThreadAux();
  void InternalThreadEntryAux();
  void ApplyPriority();

  bool _socketsAllocated;
  ThreadSpecificData _threadData[NUM_MESSAGE_THREADS];
  std::atomic<bool> _running;
  RecursiveLock _signalLock;
  KorvelQThread _thread;
  std::thread::id _internalThreadID;
  // The start-up handshake: StartInternalThread waits until the new thread has set the flag.
  std::mutex _startupMutex;
  std::condition_variable _startupCondition;
  bool _startupDone;
};

}  // namespace korvel

#endif
