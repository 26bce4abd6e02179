// UDPSocketDataIO.cpp: one datagram per read or write (UDPSocketDataIO.h).
#include "korvel/util/UDPSocketDataIO.h"

#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

// The flag starts as true, the mode sockets are created in, and keeps that value if the mode
// change fails.
UDPSocketDataIO::UDPSocketDataIO(int sock, bool blocking) : _sock(sock), _blocking(true) {
  if (SetSocketBlockingEnabled(_sock, blocking) == B_NO_ERROR) _blocking = blocking;
}

UDPSocketDataIO::~UDPSocketDataIO() { Shutdown(); }

int32 UDPSocketDataIO::Read(void* buffer, uint32 size) {
  return ReceiveDataUDP(_sock, buffer, size, _blocking);
}

int32 UDPSocketDataIO::Write(const void* buffer, uint32 size) {
  return SendDataUDP(_sock, buffer, size, _blocking);
}

void UDPSocketDataIO::Shutdown() {
  if (_sock >= 0) {
    (void)ShutdownSocket(_sock, true, true);
    CloseSocket(_sock);
    // With -1 here a repeated Shutdown, or the destructor after it, skips the close and cannot hit
    // a descriptor number the system has since reused.
    _sock = -1;
  }
}

}  // namespace korvel
