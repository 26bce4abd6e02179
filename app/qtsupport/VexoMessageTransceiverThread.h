// VexoMessageTransceiverThread.h: the console's client I/O threads. Every link of every console
// window is a VexoMessageTransceiverHandler on the GUI thread whose TCP session runs in one of the
// application's pooled I/O threads (up to 16 links per thread). On top of the library's Qt
// transceiver classes they add:
// - coalesced wake-ups: a thread with news tells the application object, which posts one event
//   however many threads signal, and drains them all in one pass;
// - activity bits per link (bytes moving now, long silences), kept by the I/O-thread session and
//   announced on the GUI thread only when they change;
// - transfer fractions per progress operation, measured by the session's gateway between the
//   operation's begin and end ping markers;
// - log routing: a line logged on an I/O thread is posted to the application as a ThreadLogEvent
//   and never touches a window.
#ifndef VEXO_QTSUPPORT_VEXOMESSAGETRANSCEIVERTHREAD_H
#define VEXO_QTSUPPORT_VEXOMESSAGETRANSCEIVERTHREAD_H

#include <QEvent>
#include <QObject>
#include <atomic>

#include "korvel/qtsupport/QMessageTransceiverHandler.h"
#include "korvel/qtsupport/QMessageTransceiverThreadPool.h"
#include "korvel/system/RecursiveLock.h"
#include "korvel/system/ThreadWorkerSession.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;

// The name of every console I/O thread; log lines written on one start with it.
extern const char* const kVexoIOThreadName;

// Event type of ThreadLogEvent.
constexpr int kThreadLogEventType = 1500;

// Activity bits of a link.
constexpr uint32 kActivityReading = 0x01;      // bytes read less than 0.2 s ago
constexpr uint32 kActivityWriting = 0x02;      // bytes written less than 0.2 s ago
constexpr uint32 kActivityReadIdle = 0x04;     // nothing read for more than 4 s
constexpr uint32 kActivityWriteIdle = 0x08;    // nothing written for more than 4 s
constexpr uint32 kActivityReadSilent = 0x10;   // nothing read for more than 10 s (with 0x04)
constexpr uint32 kActivityWriteSilent = 0x20;  // nothing written for more than 10 s (with 0x08)

// Progress markers: the int32 fields of the pings '!Pc9' (and their pongs '!Pr5') that open and
// close a progress operation on a link.
extern const char* const kProgressBeginField;  // "vxsw_pbb_op"
extern const char* const kProgressEndField;    // "vxsw_pbe_op"

// At most this many fractions are kept per direction; the oldest goes first.
constexpr uint32 kMaxTransferFractions = 30;

// ThreadLogEvent: one log line from an I/O thread. Qt owns it once posted.
class ThreadLogEvent : public QEvent {
 public:
  ThreadLogEvent(long when, int level, const korvel::String& text)
      : QEvent(static_cast<QEvent::Type>(kThreadLogEventType)),
        when(when),
        level(level),
        text(text) {}

  long when;  // seconds since the epoch, as the log call gave it
  int level;  // log level 0 to 6
  korvel::String text;
};

// LinkTransferState: what a link's handler shares with the session and gateway that carry it on
// the I/O thread: the activity bits (one atomic word) and the two fraction tables (under the
// lock, which is a no-op when the library runs single-threaded). Reference-counted, so that a
// session still winding down after its handler was destroyed never touches freed memory.
class LinkTransferState : public korvel::RefCountable {
 public:
  std::atomic<uint32> activityBits{0};

  // PutFraction: stores fraction for operation (an existing entry keeps its place and takes the
  // new value); past kMaxTransferFractions entries the oldest is dropped.
  void PutFraction(bool incoming, int32 operation, float fraction);
  // GetFraction: the stored fraction, 0.0 when operation is not in the table.
  float GetFraction(bool incoming, int32 operation) const;

 private:
  korvel::RecursiveLock _lock;
  korvel::Hashtable<int32, float> _incoming;
  korvel::Hashtable<int32, float> _outgoing;
};
using LinkTransferStateRef = korvel::Ref<LinkTransferState>;

// VexoMessageTransceiverThread: an I/O thread of the pool. GUI-thread object but for
// SignalOwner and InternalThreadEntry.
class VexoMessageTransceiverThread : public korvel::QMessageTransceiverThread {
  Q_OBJECT

 public:
  // threadName: copied; logTarget (not owned): where lines logged on this thread are posted.
  VexoMessageTransceiverThread(const korvel::String& threadName, QObject* logTarget,
                               QObject* parent = nullptr);
  // Shuts the internal thread down, then drops any wake-up still pending for this thread at the
  // application object, so that no drain reaches a destroyed thread.
  ~VexoMessageTransceiverThread() override;

  // SignalOwner: through the application object's coalesced wake-up when there is one, else
  // the base's posted event. Called on the I/O thread.
  void SignalOwner() override;

  // PostThreadLogEvent: on a pool I/O thread posts a ThreadLogEvent whose text is the thread's
  // name followed directly by text, to the thread's log target, and returns 0; on any other
  // thread returns -1 and does nothing.
  static status_t PostThreadLogEvent(long when, int level, const char* text);

  const korvel::String& GetThreadName() const { return _threadName; }
  QObject* GetLogTarget() const { return _logTarget; }

 public slots:
  // HandleQueuedIncomingEvents: refreshes the activity indicators of every registered handler,
  // then delivers the queued events as the base does.
  void HandleQueuedIncomingEvents() override;
  // Reset: drops any pending wake-up at the application object, then the base Reset.
  void Reset() override;

 protected:
  // InternalThreadEntry: records the thread's name and log target for PostThreadLogEvent, then
  // runs the server loop.
  void InternalThreadEntry() override;

 private:
  korvel::String _threadName;
  QObject* _logTarget;
};

// VexoMessageTransceiverThreadPool: the application-wide pool.
class VexoMessageTransceiverThreadPool : public korvel::QMessageTransceiverThreadPool {
 public:
  // logTarget (not owned): given to every thread; the application object.
  VexoMessageTransceiverThreadPool(uint32 maxSessionsPerThread, QObject* logTarget);

  // CreateThread: a new thread named kVexoIOThreadName without QObject parent, or null (logged
  // as out of memory).
  korvel::QMessageTransceiverThread* CreateThread() override;

 private:
  QObject* _logTarget;
};

// VexoMessageTransceiverHandler: one link of a console window. GUI thread only.
class VexoMessageTransceiverHandler : public korvel::QMessageTransceiverHandler {
  Q_OBJECT

 public:
  explicit VexoMessageTransceiverHandler(QObject* parent = nullptr);

  // CreateDefaultWorkerSession: a new InstrumentedThreadWorkerSession bound to this handler, or
  // a null reference (logged as out of memory).
  korvel::AbstractReflectSessionRef CreateDefaultWorkerSession(
      korvel::QMessageTransceiverThread& thread) override;

  // Reset(bool): the base reset, then both activity words cleared. Reset(): Reset(true); what a
  // window calls when it drops the link. The fraction tables stay.
  void Reset(bool emitEndMessageBatchIfNecessary) override;
  virtual void Reset();

  // GetMessagePercentage: the transfer fraction (0.0 to 1.0) of the operation's message in the
  // given direction; 0.0 for an unknown operation.
  float GetMessagePercentage(int32 operation, bool incoming) const;

  // HandleUpdateActivityIndicators: when the I/O thread's bits differ from the shown ones, shows
  // them and emits UpdateNetworkActivityIndicators.
  void HandleUpdateActivityIndicators();

  uint32 GetActivityBits() const { return _state()->activityBits.load(std::memory_order_relaxed); }
  uint32 GetShownActivityBits() const { return _shownBits; }
  const LinkTransferStateRef& GetTransferState() const { return _state; }

 signals:
  void UpdateNetworkActivityIndicators();

 private:
  LinkTransferStateRef _state;
  uint32 _shownBits;
};

// InstrumentedThreadWorkerSession: the I/O-thread side of a link; turns the times of its last
// read and write into activity bits, and comes back by itself exactly when they next change.
class InstrumentedThreadWorkerSession : public korvel::ThreadWorkerSession {
 public:
  // state: shared with the handler; owner: the thread whose server runs this session (told when
  // the bits change; may be null).
  InstrumentedThreadWorkerSession(const LinkTransferStateRef& state,
                                  korvel::MessageTransceiverThread* owner);

  void AsyncConnectCompleted() override;
  int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;
  int32 DoOutput(uint32 maxBytes) override;
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;

  // NoteInput, NoteOutput, NoteConnected: a read, a write, or both at run time now, then
  // UpdateBits(now).
  void NoteInput(uint64 now);
  void NoteOutput(uint64 now);
  void NoteConnected(uint64 now);

  // UpdateBits: recomputes the bits for run time now (see the thresholds above), tells the owner
  // when they changed, and sets the next time they would change by themselves.
  void UpdateBits(uint64 now);

  uint64 GetNextIndicatorTime() const { return _nextIndicatorTime; }

  // The run-time clock of every such session (microseconds); null restores the system's.
  using RunTimeFunction = uint64 (*)();
  static void SetRunTimeFunction(RunTimeFunction f);
  static uint64 Now();

 private:
  LinkTransferStateRef _state;
  korvel::MessageTransceiverThread* _owner;
  uint64 _nextIndicatorTime;
  uint64 _lastOutputTime;
  uint64 _lastInputTime;
};

}  // namespace vexo

#endif
