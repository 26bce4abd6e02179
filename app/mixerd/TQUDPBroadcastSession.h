// TQUDPBroadcastSession.h: the server-side reception of the frames' UDP meter broadcast. A session
// of the server loop reads the datagrams of one metering socket and hands those of its source to
// a reception gateway; the socket object that the gateway holds keeps the session, and the
// session ends when the gateway lets go of the object.
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_TQUDPBROADCASTSESSION_H
#define VEXO_MIXERD_TQUDPBROADCASTSESSION_H

#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "korvel/reflector/AbstractReflectSession.h"

namespace vexo {

// The most bytes one input step reads, so that a flood of datagrams cannot hold the loop.
constexpr uint32 kMeterSessionMaxBytesPerInput = 256 * 1024;

class TQUDPBroadcastSession : public korvel::AbstractReflectSession {
 public:
  // gateway (not owned, may be null) receives the datagrams whose sender is source.
  TQUDPBroadcastSession(uint32 source, UDPBroadcastUpdateGateway* gateway);

  // Reads waiting datagrams (at most maxBytes and kMeterSessionMaxBytesPerInput) for the
  // gateway; the bytes read, never -1 (a socket error is no reason to end the metering).
  int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;
  // Nothing is ever sent.
  int32 DoOutput(uint32) override { return 0; }
  bool HasBytesToOutput() const override { return false; }
  // A non-blocking UDP stream over the bound socket (which it then owns).
  korvel::DataIORef CreateDataIO(int socket) override;
  void MessageReceivedFromGateway(const korvel::MessageRef&, void*) override {}
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef&,
                                  void*) override {}
  const char* GetTypeName() const override { return "UDP Metering"; }

  uint32 GetSource() const { return _source; }
  UDPBroadcastUpdateGateway* GetMeteringGateway() const { return _gateway; }
  // From now on datagrams are read and dropped; the session ends itself.
  void ForgetGateway();

 private:
  uint32 _source;
  UDPBroadcastUpdateGateway* _gateway;
};

using TQUDPBroadcastSessionRef = korvel::Ref<TQUDPBroadcastSession>;

// The socket object of a metering session: while it lives the session runs; its destruction
// (the gateway dropping it) detaches the session from the gateway and ends it.
class SessionBroadcastUDPSocketObject : public IBroadcastUDPSocketObject {
 public:
  explicit SessionBroadcastUDPSocketObject(const TQUDPBroadcastSessionRef& session)
      : _session(session) {}
  ~SessionBroadcastUDPSocketObject() override;

  const TQUDPBroadcastSessionRef& GetSession() const { return _session; }

 private:
  TQUDPBroadcastSessionRef _session;
};

// GetUDPSocketSessionAndObject: opens a non-blocking UDP socket for the meters of
// sourceAddress on port (0: one the system chooses), makes a session that reads it for gateway
// and the socket object that keeps the session. Returns the session with object, socket and
// boundPort (may be null) set; an empty reference (object empty, socket -1, nothing left open)
// when any step fails. The caller adds the session to its server on the socket.
korvel::AbstractReflectSessionRef GetUDPSocketSessionAndObject(
    UDPBroadcastUpdateGateway* gateway, uint32 sourceAddress, uint16 port,
    korvel::Ref<IBroadcastUDPSocketObject>& object, int& socket, uint16* boundPort = nullptr);

// GetMeteringPortFor: basePort plus the low ten bits of sourceAddress; 0 for base port 0 (the
// system chooses, for tests); -1 when the sum is no port.
int32 GetMeteringPortFor(uint16 basePort, uint32 sourceAddress);

}  // namespace vexo

#endif
