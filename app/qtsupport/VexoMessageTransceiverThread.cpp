/*
 * Carries traffic news from the I/O threads to the GUI thread. A session notes the time of a read
 * or write, UpdateBits turns the times into bits in the LinkTransferState it shares with the
 * handler, and a change of bits signals the owning thread object. That passes the signal to the
 * application object, whose drain calls HandleQueuedIncomingEvents on the GUI thread, where a
 * handler compares the bits with those it last showed. Log lines take a separate path: a
 * per-thread record set up in InternalThreadEntry tells PostThreadLogEvent where to post.
 */
#include "app/qtsupport/VexoMessageTransceiverThread.h"

#include <pthread.h>

#include <QCoreApplication>
#include <memory>

#include "app/qtsupport/InstrumentedMessageIOGateway.h"
#include "app/qtsupport/VexoApplication.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::Hashtable;
using korvel::QMessageTransceiverHandler;
using korvel::RecursiveLockGuard;
using korvel::String;

const char* const kVexoIOThreadName = "Vantrel I/O thread";
const char* const kProgressBeginField = "vxsw_pbb_op";
const char* const kProgressEndField = "vxsw_pbe_op";

namespace {

// The record of the pool I/O thread that runs the calling code; none on any other thread.
struct ThreadLogRecord {
  String threadName;
  QObject* logTarget;
};
thread_local std::unique_ptr<ThreadLogRecord> tThreadLogRecord;

InstrumentedThreadWorkerSession::RunTimeFunction gRunTimeFunction = nullptr;

constexpr uint64 kActiveSpan = 200000;     // 0.2 s
constexpr uint64 kIdleSpan = 4000000;      // 4 s
constexpr uint64 kSilentSpan = 10000000;   // 10 s

// ActivityPart: the bits of one direction for a last traffic time (0 = never) at now; lowers
// next to the time at which they would change by themselves. active is the direction's 0x01 or
// 0x02; its idle bit is active << 2, its silent bit active << 4.
uint32 ActivityPart(uint64 last, uint64 now, uint32 active, uint64& next) {
  if (last == 0) return 0;
  // A now earlier than last counts as no time passed; the unsigned difference would otherwise wrap
  // to a huge value and report silence.
  const uint64 e = (now > last) ? (now - last) : 0;
  uint64 candidate = korvel::KORVEL_TIME_NEVER;
  uint32 bits = 0;
  if (e < kActiveSpan) {
    bits = active;
    candidate = last + kActiveSpan;
  } else if (e <= kIdleSpan) {
    candidate = last + kIdleSpan;
  } else if (e <= kSilentSpan) {
    bits = active << 2;
    candidate = last + kSilentSpan;
  } else {
    // No candidate here: after 10 s of silence only new traffic changes the bits. For writing,
    // 0x02 gives 0x08 and 0x20, together 0x28.
    bits = (active << 2) | (active << 4);
  }
  // The candidate is the first microsecond at which the bits differ: the 4 s and 10 s limits are
  // inclusive, so those change one microsecond later.
  if (candidate != korvel::KORVEL_TIME_NEVER && bits != active) candidate += 1;
  // Both directions lower the same next, so the earlier change wins. With the last read 5 s ago
  // and a write just now, reading would change in 5.000001 s and writing in 0.2 s, so next becomes
  // now + 200000.
  if (candidate < next) next = candidate;
  return bits;
}

}  // namespace

// ---- LinkTransferState ----

void LinkTransferState::PutFraction(bool incoming, int32 operation, float fraction) {
  RecursiveLockGuard guard(_lock);
  Hashtable<int32, float>& table = incoming ? _incoming : _outgoing;
  if (table.Put(operation, fraction) != korvel::B_NO_ERROR) return;
  // The table keeps insertion order, so the first key is the oldest. The 31st operation pushes out
  // the first; a new value for a known operation leaves the count at 30 and removes nothing.
  if (table.GetNumItems() > kMaxTransferFractions) (void)table.Remove(*table.GetFirstKey());
}

float LinkTransferState::GetFraction(bool incoming, int32 operation) const {
  RecursiveLockGuard guard(_lock);
  const float* f = (incoming ? _incoming : _outgoing).GetValue(operation);
  // The value is copied while the lock is held, since f points into a table that the I/O thread
  // may change as soon as it is released.
  return (f != nullptr) ? *f : 0.0f;
}

// ---- VexoMessageTransceiverThread ----

VexoMessageTransceiverThread::VexoMessageTransceiverThread(const String& threadName,
                                                           QObject* logTarget, QObject* parent)
    : QMessageTransceiverThread(parent), _threadName(threadName), _logTarget(logTarget) {}

VexoMessageTransceiverThread::~VexoMessageTransceiverThread() {
  // The shutdown comes first, so that the I/O thread cannot signal again after its pending wake-up
  // was dropped. It must also happen in this destructor: once it has finished, virtual calls no
  // longer reach the overrides of this class, and _threadName is gone.
  ShutdownInternalThread(true);
  VexoApplication* app = VexoApplication::GetInstance();
  if (app != nullptr) app->ForgetNetworkThread(this);
}

void VexoMessageTransceiverThread::SignalOwner() {
  VexoApplication* app = VexoApplication::GetInstance();
  if (app != nullptr) {
    app->NetworkEventSignalled(this);
  } else {
    QMessageTransceiverThread::SignalOwner();
  }
}

void VexoMessageTransceiverThread::Reset() {
  VexoApplication* app = VexoApplication::GetInstance();
  if (app != nullptr) app->ForgetNetworkThread(this);
  QMessageTransceiverThread::Reset();
}

void VexoMessageTransceiverThread::HandleQueuedIncomingEvents() {
  // A copy, since an indicator slot may reset handlers; each is checked against the live table
  // before it is called, so a handler destroyed meanwhile is skipped.
  const Hashtable<uint32, QMessageTransceiverHandler*> handlers = GetRegisteredHandlers();
  for (auto it = handlers.GetIterator(); it.HasData();) {
    const uint32 key = *it.GetNextKey();
    QMessageTransceiverHandler* handler = *it.GetNextValue();
    QMessageTransceiverHandler* const* live = GetRegisteredHandlers().GetValue(key);
    // Only the pointer is compared, and the object behind it is not touched before the match. A
    // new handler registered under the same key fails the test too.
    if (live == nullptr || *live != handler) continue;
    auto* vexoHandler = qobject_cast<VexoMessageTransceiverHandler*>(handler);
    if (vexoHandler != nullptr) vexoHandler->HandleUpdateActivityIndicators();
  }
  QMessageTransceiverThread::HandleQueuedIncomingEvents();
}

void VexoMessageTransceiverThread::InternalThreadEntry() {
  ThreadLogRecord* record = korvel::TryNew<ThreadLogRecord>();
  if (record != nullptr) {
    record->threadName = _threadName;
    record->logTarget = _logTarget;
    // Without a record the thread still serves its links; only PostThreadLogEvent returns an error
    // on it.
    tThreadLogRecord.reset(record);
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  // The system shows at most 15 characters of a thread's name.
  char shortName[16];
  // Cut here because pthread_setname_np refuses a longer name instead of shortening it: "Vantrel
  // I/O thread" becomes "Vantrel I/O thr".
  snprintf(shortName, sizeof(shortName), "%s", _threadName.Cstr());
  (void)pthread_setname_np(pthread_self(), shortName);
  QMessageTransceiverThread::InternalThreadEntry();
  tThreadLogRecord.reset();
}

status_t VexoMessageTransceiverThread::PostThreadLogEvent(long when, int level, const char* text) {
  const ThreadLogRecord* record = tThreadLogRecord.get();
  if (record == nullptr || record->logTarget == nullptr) return korvel::B_ERROR;
  String line = record->threadName;
  // No separator is added, so the caller's text brings its own: ": hello" gives "Vantrel I/O
  // thread: hello". A null text leaves just the name.
  line += (text != nullptr) ? text : "";
  ThreadLogEvent* event = korvel::TryNew<ThreadLogEvent>(when, level, line);
  if (event == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  QCoreApplication::postEvent(record->logTarget, event);
  return korvel::B_NO_ERROR;
}

// ---- VexoMessageTransceiverThreadPool ----

VexoMessageTransceiverThreadPool::VexoMessageTransceiverThreadPool(uint32 maxSessionsPerThread,
                                                                   QObject* logTarget)
    : QMessageTransceiverThreadPool(maxSessionsPerThread), _logTarget(logTarget) {}

korvel::QMessageTransceiverThread* VexoMessageTransceiverThreadPool::CreateThread() {
  VexoMessageTransceiverThread* thread =
      korvel::TryNew<VexoMessageTransceiverThread>(String(kVexoIOThreadName), _logTarget);
  if (thread == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return thread;
}

// ---- VexoMessageTransceiverHandler ----

VexoMessageTransceiverHandler::VexoMessageTransceiverHandler(QObject* parent)
    : QMessageTransceiverHandler(parent), _shownBits(0) {
  LinkTransferState* state = korvel::TryNew<LinkTransferState>();
  if (state == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  _state.SetRef(state);
}

korvel::AbstractReflectSessionRef VexoMessageTransceiverHandler::CreateDefaultWorkerSession(
    korvel::QMessageTransceiverThread& thread) {
  if (!_state.IsValid()) return korvel::AbstractReflectSessionRef();
  InstrumentedThreadWorkerSession* session =
      korvel::TryNew<InstrumentedThreadWorkerSession>(_state, &thread);
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractReflectSessionRef(session);
}

void VexoMessageTransceiverHandler::Reset(bool emitEndMessageBatchIfNecessary) {
  QMessageTransceiverHandler::Reset(emitEndMessageBatchIfNecessary);
  // Both words are cleared without a signal, and the next HandleUpdateActivityIndicators finds
  // them equal, so a window that resets its link has to refresh its own display.
  if (_state.IsValid()) _state()->activityBits.store(0, std::memory_order_relaxed);
  _shownBits = 0;
}

void VexoMessageTransceiverHandler::Reset() { Reset(true); }

float VexoMessageTransceiverHandler::GetMessagePercentage(int32 operation, bool incoming) const {
  return _state.IsValid() ? _state()->GetFraction(incoming, operation) : 0.0f;
}

void VexoMessageTransceiverHandler::HandleUpdateActivityIndicators() {
  const uint32 bits = GetActivityBits();
  if (bits == _shownBits) return;
  // Stored before the signal, so that a slot reads the new bits from GetShownActivityBits and a
  // nested call emits nothing more. Changes that cancel out between two drains, such as 0x03 to 0
  // and back, are not announced.
  _shownBits = bits;
  emit UpdateNetworkActivityIndicators();
}

// ---- InstrumentedThreadWorkerSession ----

InstrumentedThreadWorkerSession::InstrumentedThreadWorkerSession(
    const LinkTransferStateRef& state, korvel::MessageTransceiverThread* owner)
    : _state(state),
      _owner(owner),
      _nextIndicatorTime(korvel::KORVEL_TIME_NEVER),
      _lastOutputTime(0),
      _lastInputTime(0) {}

void InstrumentedThreadWorkerSession::SetRunTimeFunction(RunTimeFunction f) { gRunTimeFunction = f; }

uint64 InstrumentedThreadWorkerSession::Now() {
  return (gRunTimeFunction != nullptr) ? gRunTimeFunction() : korvel::GetRunTime64();
}

korvel::AbstractMessageIOGatewayRef InstrumentedThreadWorkerSession::CreateGateway() {
  InstrumentedMessageIOGateway* gateway = korvel::TryNew<InstrumentedMessageIOGateway>(_state);
  if (gateway == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

void InstrumentedThreadWorkerSession::AsyncConnectCompleted() {
  ThreadWorkerSession::AsyncConnectCompleted();
  // A new connection counts as traffic both ways and starts the silence clocks. Without this a
  // peer that sends nothing would keep a last input time of 0 and not be shown as idle.
  NoteConnected(Now());
}

int32 InstrumentedThreadWorkerSession::DoInput(korvel::AbstractGatewayMessageReceiver& receiver,
                                               uint32 maxBytes) {
  const int32 r = ThreadWorkerSession::DoInput(receiver, maxBytes);
  if (r > 0) NoteInput(Now());
  return r;
}

int32 InstrumentedThreadWorkerSession::DoOutput(uint32 maxBytes) {
  const int32 r = ThreadWorkerSession::DoOutput(maxBytes);
  if (r > 0) NoteOutput(Now());
  return r;
}

uint64 InstrumentedThreadWorkerSession::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 base = ThreadWorkerSession::GetPulseTime(now, prevResult);
  return (base < _nextIndicatorTime) ? base : _nextIndicatorTime;
}

void InstrumentedThreadWorkerSession::Pulse(uint64 now, uint64 scheduledTime) {
  ThreadWorkerSession::Pulse(now, scheduledTime);
  // The base may have asked for an earlier pulse than the indicators need, so the bits are
  // recomputed only when their own time has come.
  if (now >= _nextIndicatorTime) UpdateBits(now);
}

void InstrumentedThreadWorkerSession::NoteInput(uint64 now) {
  _lastInputTime = now;
  UpdateBits(now);
}

void InstrumentedThreadWorkerSession::NoteOutput(uint64 now) {
  _lastOutputTime = now;
  UpdateBits(now);
}

void InstrumentedThreadWorkerSession::NoteConnected(uint64 now) {
  _lastInputTime = now;
  _lastOutputTime = now;
  UpdateBits(now);
}

void InstrumentedThreadWorkerSession::UpdateBits(uint64 now) {
  uint64 next = korvel::KORVEL_TIME_NEVER;
  const uint32 bits = ActivityPart(_lastOutputTime, now, kActivityWriting, next) |
                      ActivityPart(_lastInputTime, now, kActivityReading, next);
  _nextIndicatorTime = next;
  // exchange() stores the bits and yields the old ones in one step. Steady traffic keeps them the
  // same, so it costs no wake-up per read or write.
  if (_state.IsValid() && _state()->activityBits.exchange(bits) != bits && _owner != nullptr) {
    _owner->SignalOwner();
  }
  // Needed even when the bits stayed the same, as new traffic moves _nextIndicatorTime and
  // GetPulseTime has to be asked again.
  InvalidatePulseTime();
}

}  // namespace vexo
