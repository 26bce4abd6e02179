// UDPSocketDataIO.h: a byte stream over a UDP socket, one datagram per read or write.
#ifndef KORVEL_UTIL_UDPSOCKETDATAIO_H
#define KORVEL_UTIL_UDPSOCKETDATAIO_H

#include "korvel/util/DataIO.h"

namespace korvel {

// UDPSocketDataIO: owns its socket (Shutdown and destruction shut it down in both directions and
// close it; -1 afterwards). Read takes exactly one datagram (its first size bytes; the rest of a
// longer one is lost), without its source; 0 when none waits on a non-blocking socket. Write sends
// one datagram to the socket's connected peer (SetUDPSocketTarget); -1 when it has none. No
// position: Seek and GetPosition answer -1. Not locked.
class UDPSocketDataIO : public DataIO {
 public:
  // Takes ownership of sock and sets its blocking mode; the flag is recorded when that succeeds.
  UDPSocketDataIO(int sock, bool blocking);
  ~UDPSocketDataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  status_t Seek(int64, int) override { return B_ERROR; }
  int64 GetPosition() const override { return -1; }
  void FlushOutput() override {}
  void Shutdown() override;
  int GetSelectSocket() const override { return _sock; }

  bool IsBlockingIOEnabled() const { return _blocking; }

 private:
  int _sock;
  bool _blocking;
};

}  // namespace korvel

#endif
