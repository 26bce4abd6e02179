#include "korvel/reflector/TCPSocketDataIO.h"

#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

TCPSocketDataIO::TCPSocketDataIO(int socket, bool blocking)
    : _socket(socket),
      _blocking(true),
      _nagleEnabled(true),
      _stallLimit(KORVEL_DEFAULT_TCP_STALL_LIMIT) {
  if (SetSocketBlockingEnabled(_socket, blocking) == B_NO_ERROR) _blocking = blocking;
}

TCPSocketDataIO::~TCPSocketDataIO() { Shutdown(); }

int32 TCPSocketDataIO::Read(void* buffer, uint32 size) {
  return ReceiveData(_socket, buffer, size, _blocking);
}

int32 TCPSocketDataIO::Write(const void* buffer, uint32 size) {
  return SendData(_socket, buffer, size, _blocking);
}

status_t TCPSocketDataIO::Seek(int64 /*offset*/, int /*whence*/) { return B_ERROR; }

int64 TCPSocketDataIO::GetPosition() const { return -1; }

void TCPSocketDataIO::FlushOutput() {
  // Switching Nagle's algorithm off sends what the system holds back. It then stays off: the
  // gateways hand over whole batches of frames per write, which leaves the system nothing to
  // coalesce, and switching it on again would cost a second call for every burst.
  if (_socket < 0 || !_nagleEnabled) return;
  (void)SetSocketNaglesAlgorithmEnabled(_socket, false);
  _nagleEnabled = false;  // also when the socket has no such option: no use asking again
}

void TCPSocketDataIO::Shutdown() {
  if (_socket < 0) return;
  (void)ShutdownSocket(_socket, true, true);
  CloseSocket(_socket);
  _socket = -1;
}

}  // namespace korvel
