// QMessageTransceiverHandler.cpp: setting a handler up on a thread, and its per-session signals.
#include "korvel/qtsupport/QMessageTransceiverHandler.h"

#include "korvel/system/ThreadWorkerSession.h"

namespace korvel {

QMessageTransceiverHandler::QMessageTransceiverHandler(QObject* parent, const char* name)
    : QObject(parent),
      _master(nullptr),
      _thread(nullptr),
      _handlerID(-1),
      _prevSeen(nullptr),
      _nextSeen(nullptr) {
  if (name != nullptr) setObjectName(QString::fromLatin1(name));
}

// Inside a destructor a virtual call resolves to this class's own Reset, so an override in a
// derived class does not run here. Passing false keeps EndMessageBatch from being emitted by an
// object that is already being destroyed.
QMessageTransceiverHandler::~QMessageTransceiverHandler() { Reset(false); }

AbstractReflectSessionRef QMessageTransceiverHandler::CreateDefaultWorkerSession(
    QMessageTransceiverThread& thread) {
  return thread.CreateDefaultWorkerSession();
}

// Shared path of the three setup calls; they differ only in add, which runs before SetupAux
// returns. Any earlier registration is dropped first, so a handler can be set up again and again.
// Each failure returns with the handler unregistered: before RegisterHandler nothing has been set
// since the Reset, and after it the failure of add is undone by UnregisterHandler.
template <typename AddFunc>
status_t QMessageTransceiverHandler::SetupAux(IMessageTransceiverMaster& master,
                                              const AbstractReflectSessionRef& optSession,
                                              AddFunc add) {
  Reset(true);
  QMessageTransceiverThread* thread = master.ObtainThread();
  if (thread == nullptr) return B_ERROR;
  AbstractReflectSessionRef session = optSession;
  // A null session is replaced before registering, because registration takes its key from the
  // session's ID.
  if (!session.IsValid()) session = CreateDefaultWorkerSession(*thread);
  if (!session.IsValid()) return B_ERROR;
  // Registration comes before add, so that the handler is already in the table when the new
  // session's first events are dispatched; in the other order they could find no handler.
  if (master.RegisterHandler(*thread, this, session) != B_NO_ERROR) return B_ERROR;
  if (add(*thread, session) == B_NO_ERROR) return B_NO_ERROR;
  master.UnregisterHandler(*thread, this, true);
  return B_ERROR;
}

status_t QMessageTransceiverHandler::SetupAsNewSession(IMessageTransceiverMaster& master,
                                                       int socket,
                                                       const AbstractReflectSessionRef& session) {
  return SetupAux(master, session,
                  [socket](QMessageTransceiverThread& t, const AbstractReflectSessionRef& s) {
                    return t.AddNewSession(socket, s);
                  });
}

status_t QMessageTransceiverHandler::SetupAsNewConnectSession(
    IMessageTransceiverMaster& master, uint32 ip, uint16 port,
    const AbstractReflectSessionRef& session) {
  return SetupAux(master, session,
                  [ip, port](QMessageTransceiverThread& t, const AbstractReflectSessionRef& s) {
                    return t.AddNewConnectSession(ip, port, s);
                  });
}

status_t QMessageTransceiverHandler::SetupAsNewConnectSession(
    IMessageTransceiverMaster& master, const String& hostName, uint16 port,
    const AbstractReflectSessionRef& session, bool expandLocalhost) {
  // Capturing hostName by reference is enough, since the lambda is called and discarded within
  // this SetupAux call.
  return SetupAux(master, session,
                  [&hostName, port, expandLocalhost](QMessageTransceiverThread& t,
                                                     const AbstractReflectSessionRef& s) {
                    return t.AddNewConnectSession(hostName, port, s, expandLocalhost);
                  });
}

void QMessageTransceiverHandler::Reset(bool emitEndMessageBatchIfNecessary) {
  if (_thread == nullptr) return;
  // Both pointers are copied because unregistering ends in ClearRegistrationFields, which nulls
  // the members. The session is removed first, while _sessionTarget still names it.
  QMessageTransceiverThread* thread = _thread;
  IMessageTransceiverMaster* master = _master;
  (void)thread->RemoveSessions(_sessionTarget.Cstr());
  if (master != nullptr) {
    master->UnregisterHandler(*thread, this, emitEndMessageBatchIfNecessary);
  } else {
    // Without a master the thread stands in, being a master itself.
    thread->UnregisterHandler(*thread, this, emitEndMessageBatchIfNecessary);
  }
}

status_t QMessageTransceiverHandler::SendMessageToSession(const MessageRef& msgRef) {
  if (_thread == nullptr) return B_ERROR;
  return _thread->SendMessageToSessions(msgRef, _sessionTarget.Cstr());
}

status_t QMessageTransceiverHandler::SetOutgoingMessageEncoding(int32 encoding) {
  if (_thread == nullptr) return B_ERROR;
  return _thread->SetOutgoingMessageEncoding(encoding, _sessionTarget.Cstr());
}

status_t QMessageTransceiverHandler::SetNewInputPolicy(const AbstractSessionIOPolicyRef& policy) {
  if (_thread == nullptr) return B_ERROR;
  return _thread->SetNewInputPolicy(policy, _sessionTarget.Cstr());
}

status_t QMessageTransceiverHandler::SetNewOutputPolicy(const AbstractSessionIOPolicyRef& policy) {
  if (_thread == nullptr) return B_ERROR;
  return _thread->SetNewOutputPolicy(policy, _sessionTarget.Cstr());
}

status_t QMessageTransceiverHandler::RequestOutputQueueDrainedNotification(
    const MessageRef& notifyRef, DrainTag* optDrainTag) {
  if (_thread == nullptr) return B_ERROR;
  return _thread->RequestOutputQueuesDrainedNotification(notifyRef, _sessionTarget.Cstr(),
                                                         optDrainTag);
}

// Turns one event into at most one specific signal, then emits InternalHandlerEvent for every
// code, including those the switch does not know. No registration field is read here, so a slot
// that calls Reset does not disturb the rest of the method; InternalHandlerEvent still follows.
void QMessageTransceiverHandler::HandleIncomingEvent(uint32 code, const MessageRef& msg) {
  switch (code) {
    case MTT_EVENT_INCOMING_MESSAGE:
      emit MessageReceived(msg);
      break;
    case MTT_EVENT_SESSION_ATTACHED:
      emit SessionAttached();
      break;
    case MTT_EVENT_SESSION_CONNECTED:
      emit SessionConnected();
      break;
    case MTT_EVENT_SESSION_DISCONNECTED:
      emit SessionDisconnected();
      break;
    case MTT_EVENT_SESSION_DETACHED:
      emit SessionDetached();
      break;
    case MTT_EVENT_OUTPUT_QUEUES_DRAINED:
      emit OutputQueueDrained(msg);
      break;
    default:
      break;
  }
  emit InternalHandlerEvent(code, msg);
}

// Only this object's fields change: neighbours in the seen list and the thread's table keep their
// pointers to it. A caller must therefore unlink the handler first, as UnregisterHandler does, or
// discard the whole list and table, as ClearAllRegistrations does.
void QMessageTransceiverHandler::ClearRegistrationFields() {
  _master = nullptr;
  _thread = nullptr;
  _handlerID = -1;
  _sessionTarget.SetCstr("");
  _prevSeen = nullptr;
  _nextSeen = nullptr;
}

}  // namespace korvel
