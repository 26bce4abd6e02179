// CommandRelay.h: the relay daemon of vtdo. Every invocation hands its one request to the relay
// on the loopback relay port; the relay keeps one connection per server address and port and
// forwards each request's payload on it, discarding whatever the servers answer.
#ifndef VEXO_VTDO_COMMANDRELAY_H
#define VEXO_VTDO_COMMANDRELAY_H

#include "app/vtdo/CommandTranslation.h"
#include "korvel/message/Message.h"
#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/reflector/ReflectSessionFactory.h"

namespace vexo {

// AcceptCommandSessionFactory: a new AcceptCommandSession for every connection from this computer.
class AcceptCommandSessionFactory : public korvel::ReflectSessionFactory {
 public:
  explicit AcceptCommandSessionFactory(const VtdoPorts& ports) : _ports(ports) {}
  ~AcceptCommandSessionFactory() override;
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientHostIP) override;

 private:
  VtdoPorts _ports;
};

// AcceptCommandSession: one connection of an invocation, carrying one CommandRelayRequest; or,
// without connection, the request of the invocation that became the relay (pending request).
class AcceptCommandSession : public korvel::AbstractReflectSession {
 public:
  AcceptCommandSession(const VtdoPorts& ports, const korvel::MessageRef& pendingRequest)
      : _ports(ports), _pending(pendingRequest) {}
  ~AcceptCommandSession() override;
  korvel::status_t AttachedToServer() override;
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from, const korvel::MessageRef& msg,
                                  void* userData) override;
  const char* GetTypeName() const override { return "AcceptCommandSession"; }
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;

 private:
  // HandleCommand: forwards the payload of one request to the relay session of its server (made
  // when there is none yet), then ends this session. A request without its fields, or for a port
  // other than the two servers', is dropped.
  void HandleCommand(const korvel::MessageRef& request);

  VtdoPorts _ports;
  korvel::MessageRef _pending;
};

// ServerRelaySession: the relay's one connection to a server's address and port. Requests
// delivered while the connection is being made wait in its output queue.
class ServerRelaySession : public korvel::AbstractReflectSession {
 public:
  ServerRelaySession(korvel::uint32 ip, korvel::uint16 port) : _ip(ip), _serverPort(port) {}
  ~ServerRelaySession() override;
  // CreateGateway: the default gateway, flushing when its queue empties, so that a request goes
  // out at once instead of waiting behind the previous one's acknowledgement.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from, const korvel::MessageRef& msg,
                                  void* userData) override;
  const char* GetTypeName() const override { return "ServerRelaySession"; }
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;

  bool IsFor(korvel::uint32 ip, korvel::uint16 port) const { return ip == _ip && port == _serverPort; }

 private:
  korvel::uint32 _ip;
  korvel::uint16 _serverPort;
};

// The time an invocation waits for the relay to accept: 5 seconds.
constexpr korvel::uint64 VTDO_RELAY_CONNECT_TIME_LIMIT = 5000000;

// HandOverRequest: connects to the relay on 127.0.0.1:relayPort (within timeLimit) and writes the
// whole request. 0 when every byte was written, -1 when no relay accepted or a write failed.
korvel::status_t HandOverRequest(const korvel::MessageRef& request, korvel::uint16 relayPort,
                                 korvel::uint64 timeLimit = VTDO_RELAY_CONNECT_TIME_LIMIT);

// DeliverRequest: an invocation's whole delivery: hand the request over to a running relay, or
// else become the relay (binding its port first, then detaching; the invoking process exits 0 in
// there) and forward it; when another relay took the port in between, hand it to that one.
// Returns the invocation's exit status (non-zero, with a line on standard error, when the
// request could not be handed over); in the relay process it returns only when the relay ends.
int DeliverRequest(const korvel::MessageRef& request, const VtdoPorts& ports);

}  // namespace vexo

#endif
