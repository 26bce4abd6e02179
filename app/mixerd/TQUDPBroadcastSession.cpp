/*
 * Receives meter datagrams over UDP and passes them to a gateway from within a server session.
 * GetUDPSocketSessionAndObject opens the socket and pairs a session with an object that holds a
 * reference to it. DoInput then drains the socket in bounded bursts. The session's gateway pointer
 * is raw, so destroying the object clears it before ending the session.
 */
#include "app/mixerd/TQUDPBroadcastSession.h"

#include <new>

#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/UDPSocketDataIO.h"

namespace vexo {

TQUDPBroadcastSession::TQUDPBroadcastSession(uint32 source, UDPBroadcastUpdateGateway* gateway)
    : _source(source), _gateway(gateway) {}

int32 TQUDPBroadcastSession::DoInput(korvel::AbstractGatewayMessageReceiver&, uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return 0;
  // The gateway's subscribers may change the source while values are delivered, which drops the
  // gateway: a counted gateway stays alive until the burst is done.
  const UDPBroadcastUpdateGatewayRef held(_gateway,
                                          _gateway != nullptr && _gateway->GetRefCount() > 0);
  uint32 read = 0;
  (void)ReceiveBroadcastDatagrams(
      sock, _source, _gateway,
      (maxBytes < kMeterSessionMaxBytesPerInput) ? maxBytes : kMeterSessionMaxBytesPerInput, &read);
  // The receive result is discarded and only the byte count returned, so a failed read looks like
  // a quiet socket.
  return static_cast<int32>(read);
}

korvel::DataIORef TQUDPBroadcastSession::CreateDataIO(int socket) {
  korvel::DataIO* io = new (std::nothrow) korvel::UDPSocketDataIO(socket, false);
  if (io == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::DataIORef(io);
}

void TQUDPBroadcastSession::ForgetGateway() {
  _gateway = nullptr;
  EndSession();
}

SessionBroadcastUDPSocketObject::~SessionBroadcastUDPSocketObject() {
  if (_session()) _session->ForgetGateway();
}

int32 GetMeteringPortFor(uint16 basePort, uint32 sourceAddress) {
  if (basePort == 0) return 0;
  const uint32 port = static_cast<uint32>(basePort) + (sourceAddress & 0x3FF);
  return (port <= 0xFFFF) ? static_cast<int32>(port) : -1;
}

korvel::AbstractReflectSessionRef GetUDPSocketSessionAndObject(
    UDPBroadcastUpdateGateway* gateway, uint32 sourceAddress, uint16 port,
    korvel::Ref<IBroadcastUDPSocketObject>& object, int& socket, uint16* boundPort) {
  object.Reset();
  socket = -1;
  const int sock =
      IBroadcastUDPSocketObject::CreateUDPBroadcastReceiveSocket(sourceAddress, port, boundPort);
  if (sock < 0) return korvel::AbstractReflectSessionRef();
  TQUDPBroadcastSessionRef session(new (std::nothrow)
                                       TQUDPBroadcastSession(sourceAddress, gateway));
  korvel::Ref<IBroadcastUDPSocketObject> made(
      session() ? new (std::nothrow) SessionBroadcastUDPSocketObject(session) : nullptr);
  // Catches both failed allocations, since without a session no object is made. No DataIO owns the
  // socket yet, so it is closed here.
  if (!made()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    korvel::CloseSocket(sock);
    return korvel::AbstractReflectSessionRef();
  }
  object = made;
  socket = sock;
  return korvel::AbstractReflectSessionRef(session);
}

}  // namespace vexo
