/*
 * Turns a bound, non-blocking UDP socket into the session's input and throws its output away.
 * CreateDataIO() prepares the socket, and DoOutput() empties the gateway at each call instead of
 * writing to that socket.
 */
#include "kztcpcomd/KZUDPComSession.h"

#include <new>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/UDPSocketDataIO.h"

namespace kztcpcomd {

KZUDPComSession::KZUDPComSession(uint16 port)
    : KZTCPComSession(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES), _port(port) {}

void KZUDPComSession::MessageReceivedFromSession(korvel::AbstractReflectSession&,
                                                 const korvel::MessageRef&, void*) {}

korvel::DataIORef KZUDPComSession::CreateDataIO(int socket) {
  if (socket < 0) return korvel::DataIORef();
  if (korvel::BindUDPSocket(socket, _port) != korvel::B_NO_ERROR) return korvel::DataIORef();
  if (korvel::SetSocketBlockingEnabled(socket, false) != korvel::B_NO_ERROR) {
    return korvel::DataIORef();
  }
  korvel::DataIO* io = new (std::nothrow) korvel::UDPSocketDataIO(socket, false);
  if (io == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::DataIORef(io);
}

int32 KZUDPComSession::DoOutput(uint32 maxBytes) {
  tqserverd::TQSysexMessageIOGateway* gw =
      dynamic_cast<tqserverd::TQSysexMessageIOGateway*>(GetGateway().GetItemPointer());
  // A sysex gateway drops its data through its own call; any other has its Message queue cleared.
  if (gw != nullptr) {
    gw->DumpOutgoingData();
  } else if (GetGateway().IsValid()) {
    GetGateway()->GetOutgoingMessageQueue().Clear();
  }
  // Clamped because a larger budget could turn negative in the cast: 0xFFFFFFFF is reported as
  // 2147483647, not -1.
  return static_cast<int32>((maxBytes > 0x7FFFFFFFu) ? 0x7FFFFFFFu : maxBytes);
}

}  // namespace kztcpcomd
