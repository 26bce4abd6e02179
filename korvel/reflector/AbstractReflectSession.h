// AbstractReflectSession.h: one endpoint inside a server: normally one TCP connection, carrying
// messages through a gateway over a byte stream, and exchanging messages with the other sessions
// and factories of the same server.
#ifndef KORVEL_REFLECTOR_ABSTRACTREFLECTSESSION_H
#define KORVEL_REFLECTOR_ABSTRACTREFLECTSESSION_H

#include "korvel/iogateway/AbstractGatewayMessageReceiver.h"
#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/reflector/AbstractSessionIOPolicy.h"
#include "korvel/reflector/ServerComponent.h"
#include "korvel/util/DataIO.h"
#include "korvel/util/String.h"

namespace korvel {

// The default cap on the bytes a session may have queued for output behind the message being
// written: 64 MiB, the largest message a peer may send.
constexpr uint32 KORVEL_DEFAULT_MAX_OUTPUT_QUEUE_BYTES = 64 * 1024 * 1024;

// AbstractReflectSession: the base of every session. Owned by the counted references its server
// (and anyone else) holds; owns its gateway, which owns its data stream. Every session gets a new
// ID from one process-wide counter ("0" for the first session of the process), never reused.
//
// Output queue cap: AddOutgoingMessage counts the bytes waiting in the gateway's queue behind
// its head (the head is the message about to be, or being, written, so one message of any size
// always passes). When they exceed the cap, the session logs a warning, ends itself and the call
// returns -1, as does every later call: a client that reads, but more slowly than the server feeds
// it, cannot make the server hold unbounded memory. Messages queued on the gateway directly are not
// counted until the next AddOutgoingMessage recounts the queue.
//
// A session is used only by the thread that runs its server's loop.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class AbstractReflectSession : public ServerComponent, public AbstractGatewayMessageReceiver {
 public:
  // Takes a new ID; empty host name, no gateway, no policies, allowances without limit, stall
  // limit never.
  AbstractReflectSession();
  // Drops both policies first (so each sees PolicyHolderRemoved once), then the gateway.
  ~AbstractReflectSession() override;

  // GetSessionIDString: the ID text (the key of this session in its server's table).
  virtual const char* GetSessionIDString() const;

  // ClientConnectionClosed: the connection is gone. true (the default) removes the session;
  // false keeps it, for instance after calling Reconnect().
  virtual bool ClientConnectionClosed();

  // AsyncConnectCompleted: an outgoing connect finished. The default does nothing.
  virtual void AsyncConnectCompleted();

  // HasBytesToOutput, IsReadyForInput: false without gateway, else the gateway's answer.
  virtual bool HasBytesToOutput() const;
  virtual bool IsReadyForInput() const;

  // DoInput: the gateway's input step delivering to receiver, at most maxBytes; bytes read or
  // -1. 0 without gateway or stream.
  virtual int32 DoInput(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes);

  // DoOutput: the gateway's output step, at most maxBytes; bytes written or -1. 0 without gateway
  // or stream.
  virtual int32 DoOutput(uint32 maxBytes);

  // CreateGateway: a new gateway for this session, or a null reference; the default is a
  // MessageIOGateway sending plain 'Enc0' frames.
  virtual AbstractMessageIOGatewayRef CreateGateway();

  // CreateDataIO: a new stream over socket (which it then owns), or a null reference (the caller
  // keeps the socket); the default is a non-blocking TCPSocketDataIO.
  virtual DataIORef CreateDataIO(int socket);

  // GetTypeName: the session type shown in log lines; every concrete session supplies it.
  virtual const char* GetTypeName() const = 0;

  // GetDefaultHostName: the host name when no peer address is known: "<unknown>".
  virtual String GetDefaultHostName() const;

  // GetSessionRootPath: the root path field (empty unless a subclass sets it).
  virtual const String& GetSessionRootPath() const;

  // AddOutgoingMessage: queues msg (shared, not copied) on the gateway. -1 without gateway, when
  // the gateway refuses it, or when the output queue cap was exceeded (see above).
  virtual status_t AddOutgoingMessage(const MessageRef& msg);

  const String& GetHostName() const { return _hostName; }
  uint16 GetPort() const { return _port; }

  // GetRawPeerIPAddress: the peer's IPv4 address as the socket reports it, loopback not mapped to
  // the local address (the host name holds the mapped form); 0 when unknown. For checks such as
  // "this computer only".
  uint32 GetRawPeerIPAddress() const { return _rawPeerIPAddress; }

  // GetSessionDescriptionString: "<type> <id> from [<host>:<port>]", or " to [" with the connect
  // port for a session not made by a factory.
  String GetSessionDescriptionString() const;

  // GetSessionSelectSocket: the gateway's stream's select socket, -1 without either.
  int GetSessionSelectSocket() const;

  // SetGateway: stores gateway (shared) and takes the output stall limit from it (never for a
  // null reference).
  void SetGateway(const AbstractMessageIOGatewayRef& gateway);
  const AbstractMessageIOGatewayRef& GetGateway() const { return _gateway; }

  // SetInputPolicy, SetOutputPolicy: a null reference clears. The old policy sees
  // PolicyHolderRemoved, the new one PolicyHolderAdded; setting the current policy does nothing.
  void SetInputPolicy(const AbstractSessionIOPolicyRef& policy);
  void SetOutputPolicy(const AbstractSessionIOPolicyRef& policy);
  const AbstractSessionIOPolicyRef& GetInputPolicy() const { return _inputPolicy; }
  const AbstractSessionIOPolicyRef& GetOutputPolicy() const { return _outputPolicy; }

  uint64 GetOutputStallLimit() const { return _outputStallLimit; }

  // The output queue cap in bytes (KORVEL_DEFAULT_MAX_OUTPUT_QUEUE_BYTES at construction;
  // 0xFFFFFFFF switches it off).
  void SetMaxOutputQueueBytes(uint32 maxBytes) { _maxOutputQueueBytes = maxBytes; }
  uint32 GetMaxOutputQueueBytes() const { return _maxOutputQueueBytes; }

  // Reconnect: repeats the outgoing connect on the same gateway (queued output is discarded). -1
  // without connect address or gateway, or when no connect or stream can be made.
  status_t Reconnect();

  bool IsConnectingAsync() const { return _connecting; }
  bool WasReconnected() const { return _reconnected; }

  // Server operations for this session; they need an owner (false or -1 without one).
  bool DisconnectSession();
  void EndSession();
  status_t ReplaceSession(const AbstractReflectSessionRef& newSession);

  // BroadcastToAllSessions: MessageReceivedFromSession(*this, msg, userData) on every session of
  // the owner in table order, this one only when includeSelf. BroadcastToAllFactories: the same
  // on every factory.
  void BroadcastToAllSessions(const MessageRef& msg, void* userData = nullptr,
                              bool includeSelf = true);
  void BroadcastToAllFactories(const MessageRef& msg, void* userData = nullptr);

 protected:
  // For subclasses that keep their data under a path (the storage session).
  void SetSessionRootPath(const String& path) { _rootPath = path; }

 private:
  friend class ReflectServer;

  // Recounts the queued bytes when the running bound passes the cap; see the class comment.
  status_t CheckOutputQueueLimit(const MessageRef& justAdded);

  char _idString[32];
  uint16 _port;
  bool _connecting;
  String _hostName;
  uint32 _connectIP;
  uint16 _connectPort;
  AbstractMessageIOGatewayRef _gateway;
  uint64 _stallTimer;
  AbstractSessionIOPolicyRef _inputPolicy;
  AbstractSessionIOPolicyRef _outputPolicy;
  uint32 _inputAllowance;
  uint32 _outputAllowance;
  uint64 _outputStallLimit;
  bool _reconnected;
  String _rootPath;
  uint32 _rawPeerIPAddress;
  uint32 _maxOutputQueueBytes;
  // An upper bound of the bytes queued behind the head: raised by every add, set to the exact
  // figure by each recount.
  uint64 _queuedBytesBound;
  // Set once the cap was exceeded; later messages are refused without another log line.
  bool _outputQueueOverflowed;
  // The socket the loop waits on for this session in the current cycle (-1: none), so that a
  // socket number reused within the cycle is never mistaken for this session's.
  int _polledSocket;
};

}  // namespace korvel

#endif
