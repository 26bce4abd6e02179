// ReflectSessionFactory.h: the object that sits on a listening port and makes one session per
// accepted connection, or refuses it.
#ifndef KORVEL_REFLECTOR_REFLECTSESSIONFACTORY_H
#define KORVEL_REFLECTOR_REFLECTSESSIONFACTORY_H

#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/reflector/ServerComponent.h"
#include "korvel/util/String.h"

namespace korvel {

// ReflectSessionFactory: attached to a port by the server's PutAcceptFactory, which sets its port
// and listening socket (0 and -1 while detached). Owned by the counted references its server
// holds. Used only by the thread that runs its server's loop.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ReflectSessionFactory : public ServerComponent {
 public:
  ReflectSessionFactory() : _port(0), _socket(-1), _pendingPeerIPAddress(0), _polledSocket(-1) {}
  ~ReflectSessionFactory() override = default;

  // CreateSession: a new session for a client at clientHostIP (the dotted peer address, loopback
  // mapped to the local address), or a null reference to refuse the connection.
  virtual AbstractReflectSessionRef CreateSession(const String& clientHostIP) = 0;

  uint16 GetPort() const { return _port; }
  int GetAcceptSocket() const { return _socket; }

  // The raw (unmapped) peer address of the connection being decided: set by the server, and by
  // a wrapping factory for the factory it wraps, only for the duration of CreateSession; 0
  // otherwise.
  uint32 GetPendingPeerIPAddress() const { return _pendingPeerIPAddress; }
  void SetPendingPeerIPAddress(uint32 ip) { _pendingPeerIPAddress = ip; }

  // BroadcastToAllSessions: MessageReceivedFromFactory(*this, msg, userData) on every session of
  // the owner. BroadcastToAllFactories: the same on every factory, this one only when
  // includeSelf.
  void BroadcastToAllSessions(const MessageRef& msg, void* userData = nullptr);
  void BroadcastToAllFactories(const MessageRef& msg, void* userData = nullptr,
                               bool includeSelf = true);

 private:
  friend class ReflectServer;

  uint16 _port;
  int _socket;
  uint32 _pendingPeerIPAddress;
  // The listening socket the loop waits on in the current cycle (-1: none).
  int _polledSocket;
};

}  // namespace korvel

#endif
