// KZUDPComSession.h: the hub's receive-only UDP link: every datagram on its port is read as
// sysex traffic from a client; nothing is ever sent back.
#ifndef KZTCPCOMD_KZUDPCOMSESSION_H
#define KZTCPCOMD_KZUDPCOMSESSION_H

#include "kztcpcomd/KZTCPComSession.h"

namespace kztcpcomd {

// KZUDPComSession: a client link (receive what 3, send what 2) on a UDP socket. Forwarded traffic
// is never delivered to it, and whatever gets queued on its gateway (a reply to a hub command)
// is discarded.
class KZUDPComSession : public KZTCPComSession {
 public:
  explicit KZUDPComSession(uint16 port);

  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  const char* GetTypeName() const override { return "KZUDPCom"; }
  // CreateDataIO: binds socket to the port on every local address, makes it non-blocking and
  // wraps it in a UDPSocketDataIO (which then owns it); none when socket is negative or any step
  // fails.
  korvel::DataIORef CreateDataIO(int socket) override;
  // DoOutput: drops everything queued and reports the budget as used.
  int32 DoOutput(uint32 maxBytes) override;

  uint16 GetUDPPort() const { return _port; }

 private:
  uint16 _port;
};

}  // namespace kztcpcomd

#endif
