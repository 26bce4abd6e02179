// mixerd's reception of the frames' UDP meter broadcast: one socket session per meter source.
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/TQUDPBroadcastSession.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

BroadcastUDPSocketObjectRef KZ700MixerSession::CreateUDPSocketObject(
    UDPBroadcastUpdateGateway* gateway, uint32 sourceAddress) {
  korvel::ReflectServer* server = GetOwner();
  const int32 port = GetMeteringPortFor(_meterBasePort, sourceAddress);
  const korvel::String source = korvel::Inet_NtoA(sourceAddress);
  if (server == nullptr || port < 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "No UDP metering port for %s (base port %u)!\n",
                    source.Cstr(), static_cast<unsigned>(_meterBasePort));
    return BroadcastUDPSocketObjectRef();
  }
  BroadcastUDPSocketObjectRef object;
  int sock = -1;
  uint16 bound = 0;
  const korvel::AbstractReflectSessionRef session = GetUDPSocketSessionAndObject(
      gateway, sourceAddress, static_cast<uint16>(port), object, sock, &bound);
  if (!session.IsValid()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't open UDP metering port %i for %s!\n",
                    static_cast<int>(port), source.Cstr());
    return BroadcastUDPSocketObjectRef();
  }
  if (server->AddNewSession(session, sock) != korvel::B_NO_ERROR) {
    // The socket is closed exactly once: by the session's stream when it took it.
    if (session->GetSessionSelectSocket() != sock) korvel::CloseSocket(sock);
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't add the UDP metering session for %s!\n",
                    source.Cstr());
    return BroadcastUDPSocketObjectRef();
  }
  _meterPort = bound;
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "mixerd receiving the UDP meter broadcast of %s on UDP port %u.\n", source.Cstr(),
                  static_cast<unsigned>(_meterPort));
  return object;
}

}  // namespace vexo
