#include "korvel/reflector/DumbReflectSession.h"

#include "korvel/iogateway/MessageIOGateway.h"

namespace korvel {

void DumbReflectSession::MessageReceivedFromSession(AbstractReflectSession& /*from*/,
                                                    const MessageRef& msg, void* /*userData*/) {
  (void)AddOutgoingMessage(msg);
}

const char* DumbReflectSession::GetTypeName() const { return "Dumb Session"; }

void DumbReflectSession::MessageReceivedFromGateway(const MessageRef& msg, void* /*userData*/) {
  BroadcastToAllSessions(msg, nullptr, _reflectToSelf);
  // The same message now waits in every other session's queue: one flatten serves them all.
  if (msg.IsValid() && msg->GetRefCount() > 2) {
    MessageIOGateway::ShareFrame(msg, static_cast<uint32>(msg->GetRefCount()));
  }
}

AbstractReflectSessionRef DumbReflectSessionFactory::CreateSession(const String& /*clientHostIP*/) {
  DumbReflectSession* session = TryNew<DumbReflectSession>();
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return AbstractReflectSessionRef(session);
}

}  // namespace korvel
