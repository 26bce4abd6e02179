// ServerComponent.h: the common base of sessions and session factories, through which they reach
// the server that owns them.
#ifndef KORVEL_REFLECTOR_SERVERCOMPONENT_H
#define KORVEL_REFLECTOR_SERVERCOMPONENT_H

#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/PulseNode.h"
#include "korvel/util/RefCount.h"

namespace korvel {

class AbstractReflectSession;
class ReflectSessionFactory;
class ReflectServer;

using AbstractReflectSessionRef = Ref<AbstractReflectSession>;
using ReflectSessionFactoryRef = Ref<ReflectSessionFactory>;

// The server's tables, as its components iterate them.
using SessionTable = Hashtable<const char*, AbstractReflectSessionRef>;
using FactoryTable = Hashtable<uint16, ReflectSessionFactoryRef>;

// ServerComponent: knows its owner server (null while detached; the server sets and clears it)
// and forwards to the owner's tables and services. Every accessor below is meant for use while
// attached; detached, the queries give empty or failing results and GetCentralState asserts.
// A component is used only by the thread that runs its server's loop.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ServerComponent : public RefCountable, public PulseNode {
 public:
  ServerComponent() : _owner(nullptr) {}
  ~ServerComponent() override = default;
  ServerComponent(const ServerComponent&) = delete;
  ServerComponent& operator=(const ServerComponent&) = delete;

  // AttachedToServer: called after the owner is set and the component is in its table; a
  // non-zero result undoes the attachment. The default returns 0.
  virtual status_t AttachedToServer();

  // AboutToDetachFromServer: called while the owner is still set. The default does nothing.
  virtual void AboutToDetachFromServer();

  // MessageReceivedFromSession: a session of the same server sent msg (shared: copy it before
  // changing it) with userData. The default ignores it.
  virtual void MessageReceivedFromSession(AbstractReflectSession& from, const MessageRef& msg,
                                          void* userData);

  // MessageReceivedFromFactory: the same from a factory. The default ignores it.
  virtual void MessageReceivedFromFactory(ReflectSessionFactory& from, const MessageRef& msg,
                                          void* userData);

  // GetOwner: the server this component is attached to, or null.
  ReflectServer* GetOwner() const { return _owner; }

  // GetCentralState: the owner's central-state Message, shared by all its components.
  Message& GetCentralState() const;

  // Iterators over the owner's tables (registered: they survive changes of the table); an
  // iterator with no table while detached.
  SessionTable::Iterator GetSessions() const;
  FactoryTable::Iterator GetFactories() const;
  uint32 GetNumSessions() const;
  uint32 GetNumFactories() const;

  // GetSession, GetFactory: a null reference when absent or detached.
  AbstractReflectSessionRef GetSession(const char* id) const;
  ReflectSessionFactoryRef GetFactory(uint16 port) const;

  // Forwarders to the owner's operations of the same names; -1 (or nothing) while detached.
  status_t AddNewSession(const AbstractReflectSessionRef& session, int socket = -1);
  status_t AddNewConnectSession(const AbstractReflectSessionRef& session, uint32 ip, uint16 port);
  status_t PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef& factory);
  status_t RemoveAcceptFactory(uint16 port);
  void EndServer();
  uint64 GetServerUptime() const;
  uint32 GetNumUsedBytes() const;
  uint32 GetMaxNumBytes() const;
  uint32 GetNumAvailableBytes() const;

 private:
  friend class ReflectServer;
  void SetOwner(ReflectServer* owner) { _owner = owner; }

  ReflectServer* _owner;
};

}  // namespace korvel

#endif
