// FileDescriptorDataIO.h: a byte stream over an already open file descriptor (a pipe, a file, a
// device), and the result rule the descriptor streams share.
#ifndef KORVEL_UTIL_FILEDESCRIPTORDATAIO_H
#define KORVEL_UTIL_FILEDESCRIPTORDATAIO_H

#include <sys/types.h>

#include "korvel/util/DataIO.h"

namespace korvel {

// NonBlockingDescriptorResult: what a non-blocking descriptor stream answers for a read or write
// of size bytes whose system call gave n: 0 when nothing could be moved yet (EAGAIN, EINTR), -1
// for any other error and for n == 0 with size above 0 (the other end is gone), else n.
int32 NonBlockingDescriptorResult(ssize_t n, uint32 size);

// ReadDescriptor: read() on fd (-1 without a system call for fd < 0), the result as it is in
// blocking mode, NonBlockingDescriptorResult otherwise.
int32 ReadDescriptor(int fd, void* buffer, uint32 size, bool blocking);

// FileDescriptorDataIO: owns its descriptor (Shutdown and destruction close it; -1 afterwards).
// Read and Write: in blocking mode the system call's result as it is (0 at the end of a file);
// in non-blocking mode NonBlockingDescriptorResult. Seek and GetPosition use 64-bit positions.
// Every operation answers -1 without a system call when there is no descriptor. Not locked.
class FileDescriptorDataIO : public DataIO {
 public:
  // Takes ownership of fd (-1 for none) and sets its blocking mode.
  FileDescriptorDataIO(int fd, bool blocking);
  ~FileDescriptorDataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  // Seek: origins 0 (start), 1 (current), 2 (end); 0 or -1 (also for any other origin).
  status_t Seek(int64 offset, int whence) override;
  int64 GetPosition() const override;
  void FlushOutput() override {}
  // Shutdown: closes the descriptor.
  void Shutdown() override;
  int GetSelectSocket() const override { return _fd; }

  // SetBlockingIOEnabled: switches only the descriptor's O_NONBLOCK flag (its other status flags,
  // O_APPEND among them, stay). 0 and the flag recorded, or -1 (after printing
  // "FileDescriptorDataIO:SetBlockingIO failed" with the error text on standard error); -1 too
  // without a descriptor.
  status_t SetBlockingIOEnabled(bool blocking);
  bool IsBlockingIOEnabled() const { return _blocking; }

  int GetFileDescriptor() const { return _fd; }

 private:
  int _fd;
  bool _blocking;
};

// SetDescriptorBlocking: switches only O_NONBLOCK of fd; 0 or -1 (errno set).
status_t SetDescriptorBlocking(int fd, bool blocking);

}  // namespace korvel

#endif
