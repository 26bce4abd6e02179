// StorageReflectSessionFactory.h: the factory that makes a StorageReflectSession for every accepted
// connection, optionally with a limit on the size of the Messages its client may send.
#ifndef KORVEL_REFLECTOR_STORAGEREFLECTSESSIONFACTORY_H
#define KORVEL_REFLECTOR_STORAGEREFLECTSESSIONFACTORY_H

#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

// The maximum incoming message size that means no limit of the factory's own (the gateway keeps
// its default then).
constexpr uint32 KORVEL_NO_MAX_INCOMING_MESSAGE_SIZE = 0xFFFFFFFF;

// StorageReflectSessionFactory: used only by the thread of the server it is attached to.
class StorageReflectSessionFactory : public ReflectSessionFactory {
 public:
  // No maximum incoming message size of its own.
  StorageReflectSessionFactory();
  ~StorageReflectSessionFactory() override;

  // CreateSession: a new StorageReflectSession with the factory's incoming size limit applied; a
  // null reference (logged as out of memory) when the session cannot be made or limited, which
  // refuses the connection.
  AbstractReflectSessionRef CreateSession(const String& clientHostIP) override;

  // SetMaxIncomingMessageSize: the largest frame body (and inflated body) that sessions made from
  // now on accept from their clients; a bigger one ends only that client's connection.
  void SetMaxIncomingMessageSize(uint32 maxBytes) { _maxIncomingMessageSize = maxBytes; }
  uint32 GetMaxIncomingMessageSize() const { return _maxIncomingMessageSize; }

 protected:
  // SetMaxIncomingMessageSizeFor: applies the limit to session: nothing (0) without a limit;
  // otherwise the session gets its gateway when it has none, which must be a MessageIOGateway
  // (else -1).
  status_t SetMaxIncomingMessageSizeFor(AbstractReflectSession& session) const;

 private:
  uint32 _maxIncomingMessageSize;
};

}  // namespace korvel

#endif
