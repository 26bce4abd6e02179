#include "korvel/reflector/DumbReflectSession.h"

namespace korvel {

void DumbReflectSession::MessageReceivedFromSession(AbstractReflectSession& /*from*/,
                                                    const MessageRef& msg, void* /*userData*/) {
  (void)AddOutgoingMessage(msg);
}

const char* DumbReflectSession::GetTypeName() const { return "Dumb Session"; }

void DumbReflectSession::MessageReceivedFromGateway(const MessageRef& msg, void* /*userData*/) {
  BroadcastToAllSessions(msg, nullptr, _reflectToSelf);
}

AbstractReflectSessionRef DumbReflectSessionFactory::CreateSession(const String& /*clientHostIP*/) {
  DumbReflectSession* session = TryNew<DumbReflectSession>();
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return AbstractReflectSessionRef(session);
}

}  // namespace korvel
