/*
 * Gives sessions and factories their route to the server that holds them, through one shared piece
 * of state, the owner pointer. The four virtual hooks have defaults that accept the attachment and
 * ignore the rest, so a subclass overrides just what it needs. The other methods test the owner on
 * each call and then pass the request on, so they follow attachment and detachment with nothing
 * cached here. While there is no owner, operations that return a status fail and queries return a
 * neutral value.
 */
#include "korvel/reflector/ServerComponent.h"

#include <cassert>

#include "korvel/reflector/ReflectServer.h"

namespace korvel {

// Success lets the attachment stand, so a subclass with no setup of its own need not override
// this.
status_t ServerComponent::AttachedToServer() { return B_NO_ERROR; }

void ServerComponent::AboutToDetachFromServer() {}

void ServerComponent::MessageReceivedFromSession(AbstractReflectSession& /*from*/,
                                                 const MessageRef& /*msg*/, void* /*userData*/) {}

void ServerComponent::MessageReceivedFromFactory(ReflectSessionFactory& /*from*/,
                                                 const MessageRef& /*msg*/, void* /*userData*/) {}

Message& ServerComponent::GetCentralState() const {
  // A reference cannot be empty, so there is no detached answer to return as the other accessors
  // do. Callers must be attached.
  assert(_owner != nullptr && "GetCentralState called on a detached component");
  return _owner->GetCentralState();
}

SessionTable::Iterator ServerComponent::GetSessions() const {
  // The default-constructed iterator lets a caller's loop simply find nothing, with no separate
  // test for attachment.
  return (_owner != nullptr) ? _owner->GetSessions() : SessionTable::Iterator();
}

FactoryTable::Iterator ServerComponent::GetFactories() const {
  return (_owner != nullptr) ? _owner->GetFactories() : FactoryTable::Iterator();
}

uint32 ServerComponent::GetNumSessions() const {
  return (_owner != nullptr) ? _owner->GetNumSessions() : 0;
}

uint32 ServerComponent::GetNumFactories() const {
  return (_owner != nullptr) ? _owner->GetNumFactories() : 0;
}

AbstractReflectSessionRef ServerComponent::GetSession(const char* id) const {
  return (_owner != nullptr) ? _owner->GetSession(id) : AbstractReflectSessionRef();
}

ReflectSessionFactoryRef ServerComponent::GetFactory(uint16 port) const {
  return (_owner != nullptr) ? _owner->GetFactory(port) : ReflectSessionFactoryRef();
}

status_t ServerComponent::AddNewSession(const AbstractReflectSessionRef& session, int socket) {
  return (_owner != nullptr) ? _owner->AddNewSession(session, socket) : B_ERROR;
}

status_t ServerComponent::AddNewConnectSession(const AbstractReflectSessionRef& session, uint32 ip,
                                               uint16 port) {
  return (_owner != nullptr) ? _owner->AddNewConnectSession(session, ip, port) : B_ERROR;
}

status_t ServerComponent::PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef& factory) {
  return (_owner != nullptr) ? _owner->PutAcceptFactory(port, factory) : B_ERROR;
}

status_t ServerComponent::RemoveAcceptFactory(uint16 port) {
  return (_owner != nullptr) ? _owner->RemoveAcceptFactory(port) : B_ERROR;
}

void ServerComponent::EndServer() {
  if (_owner != nullptr) _owner->EndServer();
}

uint64 ServerComponent::GetServerUptime() const {
  return (_owner != nullptr) ? _owner->GetServerUptime() : 0;
}

uint32 ServerComponent::GetNumUsedBytes() const {
  return (_owner != nullptr) ? _owner->GetNumUsedBytes() : 0;
}

uint32 ServerComponent::GetMaxNumBytes() const {
  // Detached means that no limit is known, so the answer is the no-limit constant. A 0 here would
  // read as a budget of no bytes at all.
  return (_owner != nullptr) ? _owner->GetMaxNumBytes() : KORVEL_NO_MEMORY_LIMIT;
}

uint32 ServerComponent::GetNumAvailableBytes() const {
  return (_owner != nullptr) ? _owner->GetNumAvailableBytes() : KORVEL_NO_MEMORY_LIMIT;
}

}  // namespace korvel
