// Thread.cpp: the owner/internal-thread queues, their wake-up socket pair and the thread start.
#include "korvel/system/Thread.h"

#include <errno.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>

#include <cassert>

#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

namespace {

// The bytes one wake-up read drains; more unread bytes only mean more wake-ups were sent.
constexpr uint32 kWakeupDrainBytes = 256;

// The poll events that select would report as readable, writable or exceptional.
constexpr short kReadableEvents = POLLIN | POLLHUP | POLLERR;
constexpr short kWritableEvents = POLLOUT | POLLHUP | POLLERR;
constexpr short kExceptionEvents = POLLPRI;

}  // namespace

Thread::Thread() : _socketsAllocated(false), _running(false), _thread(*this), _startupDone(false) {}

Thread::~Thread() {
  // _running falls only after a join or a failed start, so a thread that was started must be
  // waited for with WaitForInternalThreadToExit, even if it has already returned.
  assert(!_running && "a Thread was destroyed while its internal thread still runs");
  CloseSockets();
}

status_t Thread::StartInternalThread() {
  if (_running) return B_ERROR;
  // Looked at before the start, because the new thread may empty the queue at once. Messages
  // queued before the socket pair existed sent no wake-up byte, so one byte is sent for all of
  // them afterwards.
  const bool hadMessages = _threadData[MESSAGE_THREAD_INTERNAL]._messages.HasItems();
  if (StartInternalThreadAux() != B_NO_ERROR) return B_ERROR;
  if (hadMessages) {
    RecursiveLockGuard guard(_signalLock);
    SignalInternalThread();
  }
  return B_NO_ERROR;
}

status_t Thread::StartInternalThreadAux() {
  // The pair must exist before the thread does, since the thread waits on its end of it.
  if (!_socketsAllocated && GetInternalThreadWakeupSocket() < 0) return B_ERROR;
  // Set before the thread is created, so that IsCallerInternalThread already answers correctly in
  // the thread's first code.
  _running = true;
  {
    std::unique_lock<std::mutex> lock(_startupMutex);
    // Cleared for each start; a true left from an earlier run would end the wait below at once.
    _startupDone = false;
  }
  if (_thread.Start() != B_NO_ERROR) {
    _running = false;
    return B_ERROR;
  }
  std::unique_lock<std::mutex> lock(_startupMutex);
  // Returning only after Run has set the flag means _internalThreadID is written by then. The
  // predicate also covers a notification that came before the wait began.
  _startupCondition.wait(lock, [this] { return _startupDone; });
  return B_NO_ERROR;
}

status_t Thread::KorvelQThread::Start() {
  if (pthread_create(&_handle, nullptr, ThreadMain, this) != 0) return B_ERROR;
  // Set only on success, so that Wait never joins a handle that pthread_create did not fill in.
  _started = true;
  return B_NO_ERROR;
}

void Thread::KorvelQThread::Wait() {
  if (!_started) return;
  (void)pthread_join(_handle, nullptr);
  _started = false;
}

void* Thread::KorvelQThread::ThreadMain(void* arg) {
  static_cast<KorvelQThread*>(arg)->Run();
  return nullptr;
}

void Thread::KorvelQThread::Run() {
  // The id and the priority are settled before _startupDone is set, so the starter sees both
  // finished; the mutex makes the id visible to it.
  _owner._internalThreadID = std::this_thread::get_id();
  _owner.ApplyPriority();
  {
    std::lock_guard<std::mutex> lock(_owner._startupMutex);
    _owner._startupDone = true;
  }
  _owner._startupCondition.notify_one();
  _owner.InternalThreadEntryAux();
}

void Thread::ApplyPriority() {
  // This runs on the new thread, so pthread_self below names the internal thread and not the one
  // that started it.
  const Priority priority = GetInternalQThreadPriority();
  if (priority == InheritPriority) return;
  int policy;
  sched_param param;
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
  if (priority == IdlePriority) {
    policy = SCHED_IDLE;
    param.sched_priority = 0;
  } else {
    // Lowest..TimeCritical spread evenly over the current policy's range (a single value for
    // the ordinary time-sharing policy, where only niceness differs between threads).
    const int low = sched_get_priority_min(policy);
    const int high = sched_get_priority_max(policy);
    // The sched_get_priority functions answer -1 on failure, and then the inherited priority
    // stays.
    if (low < 0 || high < low) return;
    // A linear mapping with integer division: for a range of 1 to 99, LowestPriority gives 1 and
    // TimeCriticalPriority gives 99. A range of 0 to 0 gives 0 for every level.
    param.sched_priority = low + ((high - low) * (priority - LowestPriority)) /
                                     (TimeCriticalPriority - LowestPriority);
  }
  // A refused change (no privilege for it) leaves the inherited priority, which still works.
  (void)pthread_setschedparam(pthread_self(), policy, &param);
}

void Thread::InternalThreadEntryAux() {
  bool repliesQueued;
  {
    ThreadSpecificData& owner = _threadData[MESSAGE_THREAD_OWNER];
    RecursiveLockGuard guard(owner._queueLock);
    // Replies may be waiting from before this run's socket pair existed, with no byte sent for
    // them. The queue lock is dropped before the signal lock is taken, as in SendMessageAux, so
    // the two are not nested here.
    repliesQueued = owner._messages.HasItems();
  }
  if (repliesQueued) {
    RecursiveLockGuard guard(_signalLock);
    SignalOwner();
  }
  InternalThreadEntry();
}

// The null message is the request to quit. It goes to the tail, so messages queued earlier are
// received first. Without waiting, _running stays true until WaitForInternalThreadToExit is
// called.
void Thread::ShutdownInternalThread(bool waitForThread) {
  if (!_running) return;
  // Without the quit request in the queue a join would never return, so a thread that cannot
  // be asked to quit is left running (and reported) rather than waited for.
  if (SendMessageToInternalThread(MessageRef()) != B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "Thread:  Couldn't queue the request to quit!\n");
    return;
  }
  if (waitForThread) (void)WaitForInternalThreadToExit();
}

status_t Thread::WaitForInternalThreadToExit() {
  if (!_running) return B_ERROR;
  // The join comes first, so the sockets are closed only when the internal thread can no longer be
  // polling them.
  _thread.Wait();
  _running = false;
  CloseSockets();
  return B_NO_ERROR;
}

bool Thread::IsCallerInternalThread() const {
  // _running is tested too, because _internalThreadID keeps its value after the thread has ended.
  return _running && std::this_thread::get_id() == _internalThreadID;
}

status_t Thread::SendMessageToInternalThread(const MessageRef& msg) {
  return SendMessageAux(MESSAGE_THREAD_INTERNAL, msg);
}

status_t Thread::SendMessageToInternalThreadAndRelease(MessageRef& msg) {
  return SendMessageAux(MESSAGE_THREAD_INTERNAL, msg, &msg);
}

status_t Thread::SendMessageToOwner(const MessageRef& msg) {
  return SendMessageAux(MESSAGE_THREAD_OWNER, msg);
}

status_t Thread::SendMessageAux(int whichSide, const MessageRef& msg, MessageRef* optRelease) {
  ThreadSpecificData& data = _threadData[whichSide];
  bool wasEmpty;
  {
    RecursiveLockGuard guard(data._queueLock);
    if (data._messages.AddTail(msg) != B_NO_ERROR) return B_ERROR;
    // Only the step from empty to one message sends a byte. That is enough because the reader
    // looks at the queue before each poll and so finds later messages without one.
    wasEmpty = (data._messages.GetNumItems() == 1);
    // Done under the queue lock, so the receiver cannot take the message out while the sender
    // still holds its reference. When AddTail fails the caller keeps it.
    if (optRelease != nullptr) optRelease->Reset();
  }
  if (wasEmpty) {
    RecursiveLockGuard guard(_signalLock);
    if (whichSide == MESSAGE_THREAD_INTERNAL) {
      SignalInternalThread();
    } else {
      SignalOwner();
    }
  }
  return B_NO_ERROR;
}

// A byte written to one end of the pair arrives at the other, so waking the internal thread means
// sending on the owner's socket, and the reverse for SignalOwner.
void Thread::SignalInternalThread() { SignalAux(MESSAGE_THREAD_OWNER); }

void Thread::SignalOwner() { SignalAux(MESSAGE_THREAD_INTERNAL); }

void Thread::SignalAux(int whichSide) {
  const int sock = _threadData[whichSide]._socket;
  // Before the pair exists the wake-up is dropped; StartInternalThread and InternalThreadEntryAux
  // make up for it.
  if (!_socketsAllocated || sock < 0) return;
  // A full socket buffer loses this byte harmlessly: the unread ones wake the reader anyway.
  const char byte = 'S';
  (void)send(sock, &byte, 1, MSG_NOSIGNAL);
}

int32 Thread::GetNextReplyFromInternalThread(MessageRef& msg, uint64 wakeupTime) {
  return WaitForNextMessageAux(_threadData[MESSAGE_THREAD_OWNER], msg, wakeupTime);
}

int32 Thread::WaitForNextMessageFromOwner(MessageRef& msg, uint64 wakeupTime) {
  return WaitForNextMessageAux(_threadData[MESSAGE_THREAD_INTERNAL], msg, wakeupTime);
}

// Returns how many messages remain after the one taken, or -1 when none was taken: the time is up,
// a listed socket is ready, or the wait failed. wakeupTime is an absolute time, so going round the
// loop does not extend the wait.
int32 Thread::WaitForNextMessageAux(ThreadSpecificData& data, MessageRef& msg, uint64 wakeupTime) {
  // A loop rather than a call per wake-up, so that any number of wake-ups costs no stack.
  bool peerGone = false;
  for (;;) {
    {
      RecursiveLockGuard guard(data._queueLock);
      if (data._messages.RemoveHead(msg) == B_NO_ERROR) {
        // With three messages queued this returns 2; 0 means that msg was the last one.
        return static_cast<int32>(data._messages.GetNumItems());
      }
    }
    if (data._socket < 0 || peerGone) return -1;

    const uint64 now = GetRunTime64();
    // A time already past becomes now, since the unsigned subtraction below would otherwise wrap
    // to an enormous wait. A wakeupTime of 0 thus checks the queue and sockets without blocking.
    if (wakeupTime < now) wakeupTime = now;
    timespec timeout;
    const bool hasTimeout = (wakeupTime != KORVEL_TIME_NEVER);
    if (hasTimeout) {
      const uint64 wait = wakeupTime - now;
      // The times are in microseconds: a wait of 2,500,000 becomes 2 s and 500,000,000 ns.
      timeout.tv_sec = static_cast<time_t>(wait / 1000000);
      timeout.tv_nsec = static_cast<long>((wait % 1000000) * 1000);
    }

    // One poll entry for this side's socket, then one per listed socket and set, in set order.
    uint32 numFds = 1;
    for (int set = 0; set < NUM_SOCKET_SETS; set++) {
      numFds += data._socketSets[set].GetNumItems();
    }
    // Up to seven listed sockets fit beside this side's own without an allocation.
    pollfd inlineArray[8];
    pollfd* array = inlineArray;
    if (numFds > 8) {
      array = static_cast<pollfd*>(TryMalloc(numFds * sizeof(pollfd)));
      if (array == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return -1;
      }
    }
    static const short kSetEvents[NUM_SOCKET_SETS] = {POLLIN, POLLOUT, POLLPRI};
    array[0] = pollfd{data._socket, POLLIN, 0};
    uint32 next = 1;
    // The loop after ppoll walks the sets in the same order and matches entries by index alone, so
    // the sets must not change in between.
    for (int set = 0; set < NUM_SOCKET_SETS; set++) {
      for (SocketSet::Iterator it = data._socketSets[set].GetIterator(); it.HasData();) {
        const int sock = *it.GetNextKey();
        (void)it.GetNextValue();
        array[next++] = pollfd{sock, kSetEvents[set], 0};
      }
    }

    const int ready = ppoll(array, numFds, hasTimeout ? &timeout : nullptr, nullptr);
    bool ownReadable = false;
    // After a failed ppoll, an interrupted one included, the flags keep their earlier values.
    if (ready >= 0) {
      ownReadable = (array[0].revents & kReadableEvents) != 0;
      uint32 index = 1;
      static const short kReadyEvents[NUM_SOCKET_SETS] = {kReadableEvents, kWritableEvents,
                                                          kExceptionEvents};
      for (int set = 0; set < NUM_SOCKET_SETS; set++) {
        for (SocketSet::Iterator it = data._socketSets[set].GetIterator(); it.HasData();) {
          (void)it.GetNextKey();
          // Each flag is overwritten, with false as well as true, so no result of an earlier wait
          // lingers.
          bool* flag = it.GetNextValue();
          *flag = (array[index].revents & kReadyEvents[set]) != 0;
          index++;
        }
      }
    }
    if (array != inlineArray) TryFree(array);
    // Without a wake-up the caller gets -1 and learns from the flags whether a listed socket is
    // ready. With one, the loop drains the bytes and looks at the queue again; if that is empty,
    // it polls until the same deadline.
    if (ready < 0 || !ownReadable) return -1;

    char scratch[kWakeupDrainBytes];
    const ssize_t got = recv(data._socket, scratch, sizeof(scratch), 0);
    // End of stream or a hard error: the other side's socket is gone and would wake every poll
    // at once, so look at the queue one last time instead of spinning.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      peerGone = true;
    }
  }
}

int Thread::GetOwnerWakeupSocket() {
  return GetThreadWakeupSocketAux(_threadData[MESSAGE_THREAD_OWNER]);
}

int Thread::GetInternalThreadWakeupSocket() {
  return GetThreadWakeupSocketAux(_threadData[MESSAGE_THREAD_INTERNAL]);
}

int Thread::GetThreadWakeupSocketAux(ThreadSpecificData& data) {
  // Whichever side asks first creates both ends, so either wake-up socket can be fetched before
  // the thread starts. Afterwards each call returns the same descriptor until CloseSockets.
  if (!_socketsAllocated) {
    int internalSock = -1;
    int ownerSock = -1;
    if (CreateConnectedSocketPair(internalSock, ownerSock, false, false) != B_NO_ERROR) return -1;
    _threadData[MESSAGE_THREAD_INTERNAL]._socket = internalSock;
    _threadData[MESSAGE_THREAD_OWNER]._socket = ownerSock;
    _socketsAllocated = true;
  }
  return data._socket;
}

// The caller holds the queue lock until UnlockMessageQueue and may use the reference only until
// then. Messages added directly to the queue send no wake-up byte.
Queue<MessageRef>& Thread::LockAndReturnMessageQueue() {
  ThreadSpecificData& data = _threadData[MESSAGE_THREAD_INTERNAL];
  (void)data._queueLock.Lock();
  return data._messages;
}

status_t Thread::UnlockMessageQueue() {
  return _threadData[MESSAGE_THREAD_INTERNAL]._queueLock.Unlock();
}

// The same contract for the replies, released with UnlockReplyQueue.
Queue<MessageRef>& Thread::LockAndReturnReplyQueue() {
  ThreadSpecificData& data = _threadData[MESSAGE_THREAD_OWNER];
  (void)data._queueLock.Lock();
  return data._messages;
}

status_t Thread::UnlockReplyQueue() {
  return _threadData[MESSAGE_THREAD_OWNER]._queueLock.Unlock();
}

// WaitForNextMessageAux walks these sets without a lock, so they should be changed only by the
// thread that waits on that side, or before it starts.
Thread::SocketSet& Thread::GetInternalSocketSet(uint32 setIndex) {
  assert(setIndex < NUM_SOCKET_SETS && "socket set index out of range");
  return _threadData[MESSAGE_THREAD_INTERNAL]._socketSets[setIndex];
}

Thread::SocketSet& Thread::GetOwnerSocketSet(uint32 setIndex) {
  assert(setIndex < NUM_SOCKET_SETS && "socket set index out of range");
  return _threadData[MESSAGE_THREAD_OWNER]._socketSets[setIndex];
}

void Thread::CloseSockets() {
  for (int i = 0; i < NUM_MESSAGE_THREADS; i++) {
    ThreadSpecificData& data = _threadData[i];
    // An end whose _okayToClose is false is only forgotten here, not closed. The flag returns to
    // true for the next pair, and the queues keep their messages for a later start.
    if (data._okayToClose) CloseSocket(data._socket);
    data._socket = -1;
    data._okayToClose = true;
  }
  _socketsAllocated = false;
}

// The default handler drops each message and asks to quit on the null one that
// ShutdownInternalThread sends.
status_t Thread::MessageReceivedFromOwner(const MessageRef& msg, uint32 /*numLeft*/) {
  return msg.IsValid() ? B_NO_ERROR : B_ERROR;
}

void Thread::InternalThreadEntry() {
  for (;;) {
    MessageRef msg;
    const int32 numLeft = WaitForNextMessageFromOwner(msg, KORVEL_TIME_NEVER);
    // A result of -1 brought no message and must not be taken for the null quit request, so the
    // loop simply waits again.
    if (numLeft >= 0 && MessageReceivedFromOwner(msg, static_cast<uint32>(numLeft)) != B_NO_ERROR) {
      return;
    }
  }
}

// InheritPriority makes ApplyPriority return without touching the scheduler.
Thread::Priority Thread::GetInternalQThreadPriority() const { return InheritPriority; }

}  // namespace korvel
