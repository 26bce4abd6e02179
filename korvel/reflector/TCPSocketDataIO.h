// TCPSocketDataIO.h: the byte stream over a connected TCP socket that sessions make by default.
#ifndef KORVEL_REFLECTOR_TCPSOCKETDATAIO_H
#define KORVEL_REFLECTOR_TCPSOCKETDATAIO_H

#include "korvel/util/DataIO.h"

namespace korvel {

// The default output stall limit of a TCP stream: 180 seconds.
constexpr uint64 KORVEL_DEFAULT_TCP_STALL_LIMIT = 180000000;

// TCPSocketDataIO: owns its socket and closes it on Shutdown and destruction. Reads and writes
// follow the would-block convention of the socket functions (0: nothing could be moved now;
// -1: the connection is finished). No position, no lock: one thread uses it at a time.
class TCPSocketDataIO : public DataIO {
 public:
  // Takes socket; switches it to the asked blocking mode (the blocking flag keeps true when
  // that fails). Nagle's algorithm is taken to be on; stall limit 180 seconds.
  TCPSocketDataIO(int socket, bool blocking);
  ~TCPSocketDataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  // No position: both give -1.
  status_t Seek(int64 offset, int whence) override;
  int64 GetPosition() const override;
  uint64 GetOutputStallLimit() const override { return _stallLimit; }
  // FlushOutput: switches Nagle's algorithm off, which sends what the system holds back, and
  // leaves it off, so only the first flush of a stream makes a system call; nothing when the
  // socket is closed or Nagle is off.
  void FlushOutput() override;
  // Shutdown: shuts both directions down and closes the socket (-1 afterwards).
  void Shutdown() override;
  int GetSelectSocket() const override { return _socket; }

  // SetOutputStallLimit: microseconds; KORVEL_TIME_NEVER disables the stall check.
  void SetOutputStallLimit(uint64 limit) { _stallLimit = limit; }
  bool IsBlocking() const { return _blocking; }
  // IsNaglesAlgorithmEnabled: whether the stream takes Nagle's algorithm to be on.
  bool IsNaglesAlgorithmEnabled() const { return _nagleEnabled; }

 private:
  int _socket;
  bool _blocking;
  bool _nagleEnabled;
  uint64 _stallLimit;
};

}  // namespace korvel

#endif
