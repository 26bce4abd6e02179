/*
 * Makes storage sessions and puts the size limit on their gateway before anyone else sees them.
 * CreateSession hands the new session to SetMaxIncomingMessageSizeFor and treats a failure there
 * like a failed allocation, so a session that should be limited but is not does not get out.
 */
#include "korvel/reflector/StorageReflectSessionFactory.h"

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/Log.h"

namespace korvel {

StorageReflectSessionFactory::StorageReflectSessionFactory()
    : _maxIncomingMessageSize(KORVEL_NO_MAX_INCOMING_MESSAGE_SIZE) {}

StorageReflectSessionFactory::~StorageReflectSessionFactory() = default;

AbstractReflectSessionRef StorageReflectSessionFactory::CreateSession(const String&) {
  AbstractReflectSessionRef session(TryNew<StorageReflectSession>());
  if (!session.IsValid() || SetMaxIncomingMessageSizeFor(*session) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return AbstractReflectSessionRef();
  }
  return session;
}

status_t StorageReflectSessionFactory::SetMaxIncomingMessageSizeFor(
    AbstractReflectSession& session) const {
  if (_maxIncomingMessageSize == KORVEL_NO_MAX_INCOMING_MESSAGE_SIZE) return B_NO_ERROR;
  if (!session.GetGateway().IsValid()) {
    // The limit is kept by the gateway, so one must exist by now; without a limit this early
    // creation is skipped.
    AbstractMessageIOGatewayRef gateway(session.CreateGateway());
    if (!gateway.IsValid()) return B_ERROR;
    session.SetGateway(gateway);
  }
  MessageIOGateway* gateway =
      dynamic_cast<MessageIOGateway*>(session.GetGateway().GetItemPointer());
  if (gateway == nullptr) return B_ERROR;
  gateway->SetMaxIncomingMessageSize(_maxIncomingMessageSize);
  return B_NO_ERROR;
}

}  // namespace korvel
