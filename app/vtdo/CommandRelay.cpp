/*
 * Gets one request to its server by way of a background process that keeps the server connections
 * open. DeliverRequest first tries a process already listening on the relay port; if there is
 * none, it binds the port, detaches and runs the server loop itself, with its own request as the
 * first one. In that loop AcceptCommandSessionFactory makes a session for an incoming connection,
 * and AcceptCommandSession::HandleCommand checks the request and passes the payload to the
 * ServerRelaySession of that address and port. The sessions share no data beyond the server's
 * session table, which is searched for a connection to reuse.
 */
#include "app/vtdo/CommandRelay.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::MessageRef;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;

namespace {

constexpr uint32 kLoopback = 0x7F000001;

// The whole block whose top byte is 127 counts as this computer, not just the one address above.
bool IsLoopback(uint32 ip) { return (ip >> 24) == 127; }

}  // namespace

AcceptCommandSessionFactory::~AcceptCommandSessionFactory() = default;

AbstractReflectSessionRef AcceptCommandSessionFactory::CreateSession(const korvel::String&) {
  // The port is bound to loopback; a peer from elsewhere would mean a misconfigured interface.
  const uint32 peer = GetPendingPeerIPAddress();
  if (peer != 0 && !IsLoopback(peer)) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "vtdo relay: refusing a connection from [%s]\n",
                    korvel::Inet_NtoA(peer).Cstr());
    return AbstractReflectSessionRef();
  }
  // The pending request is empty here, because this session's request arrives over its connection.
  AcceptCommandSession* session = new (std::nothrow) AcceptCommandSession(_ports, MessageRef());
  if (session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return AbstractReflectSessionRef();
  }
  return AbstractReflectSessionRef(session);
}

AcceptCommandSession::~AcceptCommandSession() = default;

status_t AcceptCommandSession::AttachedToServer() {
  if (AbstractReflectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  // The pending request waits until this point because HandleCommand needs the owner and the
  // session table, which the session has only once it is attached.
  if (_pending.IsValid()) {
    MessageRef pending = _pending;
    _pending.Reset();
    HandleCommand(pending);
  }
  return B_NO_ERROR;
}

// Nothing is taken from other sessions: a request comes from the gateway or from the constructor.
void AcceptCommandSession::MessageReceivedFromSession(AbstractReflectSession&, const MessageRef&,
                                                      void*) {}

void AcceptCommandSession::MessageReceivedFromGateway(const MessageRef& msg, void*) {
  HandleCommand(msg);
}

// The session is ended first so that each early return below leaves it ended as well. The rest of
// the method still runs on this session.
void AcceptCommandSession::HandleCommand(const MessageRef& request) {
  // Each connection carries one request; whatever follows it is not read.
  EndSession();
  korvel::int32 ip = 0;
  korvel::int16 port = 0;
  MessageRef payload;
  if (!request.IsValid() || request->FindInt32(RELAY_FIELD_IP, ip) != B_NO_ERROR ||
      request->FindInt16(RELAY_FIELD_PORT, port) != B_NO_ERROR ||
      request->FindMessage(RELAY_FIELD_PAYLOAD, payload) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "vtdo relay: dropped a request without its fields\n");
    return;
  }
  // The fields are signed but carry unsigned numbers, so the casts restore the bits: port 50000
  // travels as -15536.
  const uint32 serverIP = static_cast<uint32>(ip);
  const uint16 serverPort = static_cast<uint16>(port);
  // The port is checked before the search, so no connection is opened for a port other than the
  // two in _ports.
  if (serverPort != _ports.mixer && serverPort != _ports.project) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "vtdo relay: refused a request for port %u (only %u and %u are served)\n",
                    serverPort, _ports.mixer, _ports.project);
    return;
  }

  AbstractReflectSessionRef relay;
  for (korvel::SessionTable::Iterator it = GetSessions(); it.HasData();) {
    AbstractReflectSessionRef* s = it.GetNextValue();
    (void)it.GetNextKey();
    // The table holds accepted sessions as well as server connections, and the cast picks out the
    // latter.
    ServerRelaySession* r =
        (s != nullptr) ? dynamic_cast<ServerRelaySession*>(s->GetItemPointer()) : nullptr;
    if (r != nullptr && r->IsFor(serverIP, serverPort)) {
      // The reference is copied, so the session stays alive for the delivery below.
      relay = *s;
      break;
    }
  }
  if (!relay.IsValid()) {
    ServerRelaySession* r = new (std::nothrow) ServerRelaySession(serverIP, serverPort);
    if (r == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    relay = AbstractReflectSessionRef(r);
    // The new session has to join the server before it gets the payload. Later requests then find
    // it in the table, and if this fails the local reference is its last holder and frees it.
    if (GetOwner() == nullptr ||
        GetOwner()->AddNewConnectSession(relay, serverIP, serverPort) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "vtdo relay: could not connect to [%s:%u]\n",
                      korvel::Inet_NtoA(serverIP).Cstr(), serverPort);
      return;
    }
  }
  // Only the inner payload goes on; the address and port around it were for the relay. The call is
  // made directly and so reaches this one session, not the others.
  relay->MessageReceivedFromSession(*this, payload, nullptr);
}

ServerRelaySession::~ServerRelaySession() = default;

korvel::AbstractMessageIOGatewayRef ServerRelaySession::CreateGateway() {
  korvel::AbstractMessageIOGatewayRef gateway = AbstractReflectSession::CreateGateway();
  if (gateway.IsValid()) gateway->SetFlushOnEmpty(true);
  return gateway;
}

void ServerRelaySession::MessageReceivedFromSession(AbstractReflectSession&, const MessageRef& msg,
                                                    void*) {
  (void)AddOutgoingMessage(msg);
}

void ServerRelaySession::MessageReceivedFromGateway(const MessageRef&, void*) {}

status_t HandOverRequest(const MessageRef& request, uint16 relayPort, korvel::uint64 timeLimit) {
  const int sock = korvel::Connect(kLoopback, relayPort, nullptr, nullptr, true, timeLimit);
  if (sock < 0) return B_ERROR;
  // The request is written in a few pieces at once: none of them waits for an acknowledgement.
  (void)korvel::SetSocketNaglesAlgorithmEnabled(sock, false);
  korvel::TCPSocketDataIO* io = new (std::nothrow) korvel::TCPSocketDataIO(sock, true);
  if (io == nullptr) {
    // Until the data IO object exists nothing else owns the socket, so it is closed by hand on
    // this path.
    korvel::CloseSocket(sock);
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  korvel::MessageIOGateway gateway(korvel::MESSAGE_ENCODING_DEFAULT);
  gateway.SetDataIO(korvel::DataIORef(io));
  if (gateway.AddOutgoingMessage(request) != B_NO_ERROR) return B_ERROR;
  // The process may exit right after this call, so the loop writes out the whole queue before
  // returning.
  while (gateway.HasBytesToOutput()) {
    if (gateway.DoOutput() < 0) return B_ERROR;
  }
  // An empty queue alone is not taken as success: the stream must also be unbroken.
  return gateway.IsStreamBroken() ? B_ERROR : B_NO_ERROR;
}

int DeliverRequest(const MessageRef& request, const VtdoPorts& ports) {
  // The usual case: a relay is already listening, and nothing below is needed.
  if (HandOverRequest(request, ports.relay) == B_NO_ERROR) return 0;

  korvel::ReflectServer server;
  // Set before PutAcceptFactory, so that the port is bound on loopback alone.
  server.SetAcceptInterfaceAddress(kLoopback);
  korvel::ReflectSessionFactoryRef factory(new (std::nothrow) AcceptCommandSessionFactory(ports));
  if (!factory.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return 1;
  }
  // Binding the port decides who becomes the relay. When two invocations find none at the same
  // moment, one gets the port and the other fails here.
  if (server.PutAcceptFactory(ports.relay, factory) != B_NO_ERROR) {
    // Another invocation became the relay a moment ago: it took the port, so it listens.
    if (HandOverRequest(request, ports.relay) == B_NO_ERROR) return 0;
    fprintf(stderr,
            "vtdo: could not hand the request to a relay: 127.0.0.1:%u neither accepts nor can be "
            "listened on\n",
            ports.relay);
    return 1;
  }

  // The port is bound before the invoking process returns, so the next invocation finds it.
  const char* log = getenv("VTDO_RELAY_LOG");
  // An unset variable and an empty one both send the output to the null device.
  if (korvel::BecomeDaemonProcess(nullptr, (log != nullptr && *log != '\0') ? log : "/dev/null",
                                  true) != B_NO_ERROR) {
    fprintf(stderr, "vtdo: could not start the relay process\n");
    return 1;
  }
  server.SetSignalHandlingEnabled(true);
  // The own request is added only after detaching, so its server connection belongs to the process
  // that stays. This session has no connection of its own, and AttachedToServer handles its
  // request at once.
  AbstractReflectSessionRef own(new (std::nothrow) AcceptCommandSession(ports, request));
  if (!own.IsValid() || server.AddNewSession(own) != B_NO_ERROR) {
    // From here on problems go to the log, since the invoking process has already ended and nobody
    // reads its standard error.
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "vtdo relay: could not take its own request\n");
    server.Cleanup();
    return 1;
  }
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "vtdo relay (pid %i) listening on 127.0.0.1:%u, forwarding to ports %u and %u\n",
                  static_cast<int>(getpid()), ports.relay, ports.mixer, ports.project);
  // Stays here for the whole life of the relay; the cleanup then runs whether the loop ended well
  // or not.
  const status_t ret = server.ServerProcessLoop();
  server.Cleanup();
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "vtdo relay (pid %i) ends\n", static_cast<int>(getpid()));
  return (ret == B_NO_ERROR) ? 0 : 1;
}

}  // namespace vexo
