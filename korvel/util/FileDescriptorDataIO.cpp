// FileDescriptorDataIO.cpp: a byte stream over an open descriptor (FileDescriptorDataIO.h).
#include "korvel/util/FileDescriptorDataIO.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace korvel {

int32 NonBlockingDescriptorResult(ssize_t n, uint32 size) {
  // errno must still be that of the failed call, so n has to come here straight from read or write
  // with no other call in between.
  if (n < 0) return ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == EINTR)) ? 0 : -1;
  if ((n == 0) && (size > 0)) return -1;
  return static_cast<int32>(n);
}

status_t SetDescriptorBlocking(int fd, bool blocking) {
  if (fd < 0) {
    errno = EBADF;
    return B_ERROR;
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return B_ERROR;
  // Starting from the current flags keeps the others: O_APPEND with blocking false becomes
  // O_APPEND | O_NONBLOCK. When nothing changes, the second fcntl is skipped.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if ((wanted != flags) && (fcntl(fd, F_SETFL, wanted) != 0)) return B_ERROR;
  return B_NO_ERROR;
}

// _blocking starts as true and changes only after a successful switch, so a failed switch or a
// missing descriptor leaves it true.
FileDescriptorDataIO::FileDescriptorDataIO(int fd, bool blocking) : _fd(fd), _blocking(true) {
  if (_fd >= 0) (void)SetBlockingIOEnabled(blocking);
}

FileDescriptorDataIO::~FileDescriptorDataIO() { Shutdown(); }

int32 ReadDescriptor(int fd, void* buffer, uint32 size, bool blocking) {
  if (fd < 0) return -1;
  const ssize_t n = read(fd, buffer, size);
  return blocking ? static_cast<int32>(n) : NonBlockingDescriptorResult(n, size);
}

int32 FileDescriptorDataIO::Read(void* buffer, uint32 size) {
  return ReadDescriptor(_fd, buffer, size, _blocking);
}

int32 FileDescriptorDataIO::Write(const void* buffer, uint32 size) {
  if (_fd < 0) return -1;
  const ssize_t n = write(_fd, buffer, size);
  return _blocking ? static_cast<int32>(n) : NonBlockingDescriptorResult(n, size);
}

status_t FileDescriptorDataIO::Seek(int64 offset, int whence) {
  if (_fd < 0) return B_ERROR;
  int origin;
  if (GetSeekOrigin(whence, origin) != B_NO_ERROR) return B_ERROR;
  // lseek64 returns the new position, so zero and above all mean success.
  return (lseek64(_fd, offset, origin) < 0) ? B_ERROR : B_NO_ERROR;
}

int64 FileDescriptorDataIO::GetPosition() const {
  if (_fd < 0) return -1;
  // Moving by 0 from the current place reports the position without changing it; a pipe cannot
  // seek and gives -1.
  const off64_t pos = lseek64(_fd, 0, SEEK_CUR);
  return (pos < 0) ? -1 : static_cast<int64>(pos);
}

void FileDescriptorDataIO::Shutdown() {
  if (_fd >= 0) {
    (void)close(_fd);
    // The system may give the closed number to the next file opened, so keeping it would let a
    // later Shutdown close somebody else's descriptor.
    _fd = -1;
  }
}

status_t FileDescriptorDataIO::SetBlockingIOEnabled(bool blocking) {
  if (_fd < 0) return B_ERROR;
  if (SetDescriptorBlocking(_fd, blocking) != B_NO_ERROR) {
    perror("FileDescriptorDataIO:SetBlockingIO failed");
    return B_ERROR;
  }
  _blocking = blocking;
  return B_NO_ERROR;
}

}  // namespace korvel
