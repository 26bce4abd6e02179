// ThreadWorkerSessionFactory.cpp: accepting workers and reporting the factory's attachment.
#include "korvel/system/ThreadWorkerSessionFactory.h"

#include "korvel/system/MessageTransceiverConstants.h"

namespace korvel {

void ThreadWorkerSessionFactory::BroadcastEvent(uint32 what) {
  MessageRef event = GetMessageFromPool(what);
  if (!event.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  BroadcastToAllSessions(event);
}

status_t ThreadWorkerSessionFactory::AttachedToServer() {
  // A failed inherited attach returns before the event, so no session hears of a factory that is
  // not attached.
  if (StorageReflectSessionFactory::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  BroadcastEvent(MTT_EVENT_FACTORY_ATTACHED);
  return B_NO_ERROR;
}

void ThreadWorkerSessionFactory::AboutToDetachFromServer() {
  BroadcastEvent(MTT_EVENT_FACTORY_DETACHED);
  StorageReflectSessionFactory::AboutToDetachFromServer();
}

AbstractReflectSessionRef ThreadWorkerSessionFactory::CreateSession(const String& clientHostIP) {
  ThreadWorkerSessionRef session = CreateThreadWorkerSession(clientHostIP);
  // A null session skips the size limit, which needs an object. Both failures end in the same log
  // line and null reference.
  if (session.IsValid() && SetMaxIncomingMessageSizeFor(*session) == B_NO_ERROR) {
    // Set before the session is returned, so that its AttachedToServer finds the flag and reports
    // the acceptance.
    session->SetAccepted(true);
    return session;
  }
  KORVEL_WARN_OUT_OF_MEMORY;
  return AbstractReflectSessionRef();
}

ThreadWorkerSessionRef ThreadWorkerSessionFactory::CreateThreadWorkerSession(
    const String& /*clientHostIP*/) {
  // A failed allocation gives a null reference, which CreateSession checks; an override may return
  // one to refuse a client.
  return ThreadWorkerSessionRef(TryNew<ThreadWorkerSession>());
}

}  // namespace korvel
