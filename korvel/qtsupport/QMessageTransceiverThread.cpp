// QMessageTransceiverThread.cpp: the posted wake-up, the batch handling and handler registration.
#include "korvel/qtsupport/QMessageTransceiverThread.h"

#include <QCoreApplication>

#include "korvel/qtsupport/QMessageTransceiverHandler.h"
#include "korvel/system/Log.h"

namespace korvel {

namespace {

// ParseSessionKey: the session ID that follows the second slash of a root path ("/<host>/<id>"),
// or -1 when there is none or it is not all decimal digits (no other text names a handler).
int64 ParseSessionKey(const String& sessionID) {
  if (sessionID.Length() < 1) return -1;
  // The search starts at index 1 to skip the leading slash. For "/host/12" it finds index 5, and
  // the digits "12" give key 12; "/host/12/x" gives -1 because the next slash is not a digit.
  const int32 slash = sessionID.IndexOf('/', 1);
  if (slash < 0) return -1;
  const char* digits = sessionID.Cstr() + slash + 1;
  // Without this test an empty ID would come out as 0, which is a valid key.
  if (*digits == '\0') return -1;
  int64 key = 0;
  for (const char* p = digits; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return -1;
    key = key * 10 + (*p - '0');
    // Checking after each digit bounds the key at 4294967295 before the next multiplication by 10,
    // so the int64 cannot overflow however long the text is.
    if (key > 0xFFFFFFFFLL) return -1;
  }
  return key;
}

// ParseIDText: a session's ID text as a key, -1 when it is not a number of 0 or more.
int64 ParseIDText(const char* text) {
  // Null and empty text are refused here, since the loop would read through a null pointer or
  // return 0 for no digits.
  if (text == nullptr || *text == '\0') return -1;
  int64 key = 0;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return -1;
    key = key * 10 + (*p - '0');
    if (key > 0xFFFFFFFFLL) return -1;
  }
  return key;
}

}  // namespace

QMessageTransceiverThread::QMessageTransceiverThread(QObject* parent, const char* name)
    : QObject(parent), _firstSeenHandler(nullptr), _lastSeenHandler(nullptr) {
  if (name != nullptr) setObjectName(QString::fromLatin1(name));
}

QMessageTransceiverThread::~QMessageTransceiverThread() {
  // The internal thread is shut down while this object is still whole, because it calls
  // SignalOwner, which posts to this object. Clearing the registrations afterwards leaves
  // surviving handlers with a null thread, so their own destructors do nothing here. No
  // EndMessageBatch is emitted on this path, unlike in Reset.
  ShutdownInternalThread(true);
  ClearAllRegistrations();
}

bool QMessageTransceiverThread::event(QEvent* e) {
  if (e->type() == static_cast<QEvent::Type>(KORVEL_QMTT_SIGNAL_EVENT_TYPE)) {
    HandleQueuedIncomingEvents();
    return true;
  }
  return QObject::event(e);
}

void QMessageTransceiverThread::SignalOwner() {
  QEvent* e = TryNew<QEvent>(static_cast<QEvent::Type>(KORVEL_QMTT_SIGNAL_EVENT_TYPE));
  // Without an event nothing is posted; whatever is queued stays there until
  // HandleQueuedIncomingEvents next runs, which drains it all.
  if (e == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // postEvent may be called from any thread and takes ownership of the event, which is why it is
  // allocated on the heap and not deleted here.
  QCoreApplication::postEvent(this, e);
}

// Only forwards to the base class; the override exists here as a Qt slot.
status_t QMessageTransceiverThread::SendMessageToSessions(const MessageRef& msgRef,
                                                          const char* optDistPath) {
  return MessageTransceiverThread::SendMessageToSessions(msgRef, optDistPath);
}

// Drains the queue in order. For each event the thread's own signal goes out first, then
// InternalThreadEvent, then the handler's part. The thread's batch opens at the first message, so
// a wake-up with only session events emits no batch signals.
void QMessageTransceiverThread::HandleQueuedIncomingEvents() {
  bool batchBegun = false;
  uint32 code;
  MessageRef msg;
  String sessionID;
  uint16 port;
  while (GetNextEventFromInternalThread(code, &msg, &sessionID, &port) >= 0) {
    switch (code) {
      case MTT_EVENT_INCOMING_MESSAGE:
        if (!batchBegun) {
          batchBegun = true;
          emit BeginMessageBatch();
        }
        emit MessageReceived(msg, sessionID);
        break;
      case MTT_EVENT_SESSION_ACCEPTED:
        emit SessionAccepted(sessionID, port);
        break;
      case MTT_EVENT_SESSION_ATTACHED:
        emit SessionAttached(sessionID);
        break;
      case MTT_EVENT_SESSION_CONNECTED:
        emit SessionConnected(sessionID);
        break;
      case MTT_EVENT_SESSION_DISCONNECTED:
        emit SessionDisconnected(sessionID);
        break;
      case MTT_EVENT_SESSION_DETACHED:
        emit SessionDetached(sessionID);
        break;
      case MTT_EVENT_FACTORY_ATTACHED:
        emit FactoryAttached(port);
        break;
      case MTT_EVENT_FACTORY_DETACHED:
        emit FactoryDetached(port);
        break;
      case MTT_EVENT_OUTPUT_QUEUES_DRAINED:
        emit OutputQueuesDrained(msg);
        break;
      case MTT_EVENT_SERVER_EXITED:
        emit ServerExited();
        break;
      default:
        break;
    }
    emit InternalThreadEvent(code, msg, sessionID, port);
    DispatchToHandler(code, msg, sessionID);
  }
  while (_firstSeenHandler != nullptr) RemoveFromSeenList(_firstSeenHandler, true);
  // Handlers are closed before this, so the thread's pair encloses theirs. If A and then B got
  // their first message, the list is B, A and the order is B's end, A's end, then this one.
  if (batchBegun) emit EndMessageBatch();
}

void QMessageTransceiverThread::DispatchToHandler(uint32 code, const MessageRef& msg,
                                                  const String& sessionID) {
  if (_handlers.IsEmpty()) return;
  const int64 key = ParseSessionKey(sessionID);
  // Events whose session text holds no numeric ID belong to no handler and end here.
  if (key < 0) return;
  QMessageTransceiverHandler* handler;
  if (_handlers.GetValue(static_cast<uint32>(key), handler) != B_NO_ERROR) return;
  if (code == MTT_EVENT_INCOMING_MESSAGE) {
    // A handler alone in the list has both links null, so the comparison with _lastSeenHandler is
    // needed to tell it from one that is not in the list.
    const bool inList = handler->_prevSeen != nullptr || handler->_nextSeen != nullptr ||
                        _lastSeenHandler == handler;
    if (!inList) {
      // Inserting at the front gives the reverse closing order. The links are complete before
      // BeginMessageBatch is emitted, so a slot that resets the handler finds it in the list and
      // it still gets its EndMessageBatch.
      handler->_nextSeen = _firstSeenHandler;
      if (_firstSeenHandler != nullptr) {
        _firstSeenHandler->_prevSeen = handler;
      } else {
        _lastSeenHandler = handler;
      }
      _firstSeenHandler = handler;
      emit handler->BeginMessageBatch();
    }
  }
  // A slot of BeginMessageBatch may have reset or destroyed the handler: look it up again.
  if (_handlers.GetValue(static_cast<uint32>(key), handler) != B_NO_ERROR) return;
  handler->HandleIncomingEvent(code, msg);
}

void QMessageTransceiverThread::RemoveFromSeenList(QMessageTransceiverHandler* handler,
                                                   bool emitEndMessageBatch) {
  // The same membership test as in DispatchToHandler, which makes a second removal harmless.
  if (handler->_prevSeen == nullptr && handler->_nextSeen == nullptr &&
      _lastSeenHandler != handler) {
    return;
  }
  if (handler->_prevSeen != nullptr) {
    handler->_prevSeen->_nextSeen = handler->_nextSeen;
  } else {
    _firstSeenHandler = handler->_nextSeen;
  }
  if (handler->_nextSeen != nullptr) {
    handler->_nextSeen->_prevSeen = handler->_prevSeen;
  } else {
    _lastSeenHandler = handler->_prevSeen;
  }
  // Null links mark the handler as outside the list, so a later message can start a new batch for
  // it. The signal comes last, when the list is consistent again and slots may change it.
  handler->_prevSeen = nullptr;
  handler->_nextSeen = nullptr;
  if (emitEndMessageBatch) emit handler->EndMessageBatch();
}

QMessageTransceiverThread* QMessageTransceiverThread::ObtainThread() { return this; }

status_t QMessageTransceiverThread::RegisterHandler(QMessageTransceiverThread& thread,
                                                    QMessageTransceiverHandler* handler,
                                                    const AbstractReflectSessionRef& session) {
  if (&thread != this) return thread.RegisterHandler(thread, handler, session);
  // A null session or a non-numeric ID gives -1, which skips the Put and leads to the failure path
  // below.
  const int64 key = session.IsValid() ? ParseIDText(session->GetSessionIDString()) : -1;
  if (key >= 0 && _handlers.Put(static_cast<uint32>(key), handler) == B_NO_ERROR) {
    handler->_handlerID = static_cast<int32>(key);
    handler->_thread = this;
    handler->_master = this;
    handler->_sessionTarget = "/*/";
    handler->_sessionTarget += session->GetSessionIDString();
    return B_NO_ERROR;
  }
  handler->ClearRegistrationFields();
  return B_ERROR;
}

void QMessageTransceiverThread::UnregisterHandler(QMessageTransceiverThread& thread,
                                                  QMessageTransceiverHandler* handler,
                                                  bool emitEndMessageBatchIfNecessary) {
  if (&thread != this) {
    thread.UnregisterHandler(thread, handler, emitEndMessageBatchIfNecessary);
    return;
  }
  QMessageTransceiverHandler* registered = nullptr;
  const uint32 key = static_cast<uint32>(handler->_handlerID);
  // The entry is removed only if it points to this very handler, so another handler stored under
  // the same ID stays registered.
  if (handler->_handlerID >= 0 && _handlers.GetValue(key, registered) == B_NO_ERROR &&
      registered == handler) {
    (void)_handlers.Remove(key);
    // The table entry is already gone when EndMessageBatch is emitted, so events can no longer be
    // dispatched to this handler through it.
    RemoveFromSeenList(handler, emitEndMessageBatchIfNecessary);
    (void)RemoveSessions(handler->_sessionTarget.Cstr());
  }
  handler->ClearRegistrationFields();
}

// Emits nothing, so a caller that owes handlers an EndMessageBatch must empty the seen list first,
// as Reset does. The table is cleared only after the loop, which leaves the iterator undisturbed.
void QMessageTransceiverThread::ClearAllRegistrations() {
  for (auto it = _handlers.GetIterator(); it.HasData();) {
    (void)it.GetNextKey();
    QMessageTransceiverHandler* handler = *it.GetNextValue();
    handler->ClearRegistrationFields();
  }
  _handlers.Clear();
  _firstSeenHandler = nullptr;
  _lastSeenHandler = nullptr;
}

void QMessageTransceiverThread::Reset() {
  while (_firstSeenHandler != nullptr) RemoveFromSeenList(_firstSeenHandler, true);
  // The seen list was closed above while registrations were still in place. When a slot calls
  // Reset during a batch, the thread's own EndMessageBatch still comes from
  // HandleQueuedIncomingEvents, which keeps batchBegun in a local variable.
  ClearAllRegistrations();
  MessageTransceiverThread::Reset();
}

}  // namespace korvel
