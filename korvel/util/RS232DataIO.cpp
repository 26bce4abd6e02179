// RS232DataIO.cpp: a serial port in raw mode (RS232DataIO.h).
#include "korvel/util/RS232DataIO.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "korvel/util/FileDescriptorDataIO.h"

namespace korvel {

namespace {

// B0 doubles as the mark for an unsupported rate. As a real line speed it means hang up, so
// callers must test for it before setting the port.
speed_t SpeedFor(uint32 baudRate) {
  switch (baudRate) {
    case 1200:
      return B1200;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

}  // namespace

bool RS232DataIO::IsSupportedBaudRate(uint32 baudRate) { return SpeedFor(baudRate) != B0; }

RS232DataIO::RS232DataIO(const char* portName, uint32 baudRate, bool blocking)
    : _blocking(blocking), _fd(-1) {
  if (portName == nullptr) return;
  _fd = open(portName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (_fd < 0) return;
  termios t;
  const speed_t speed = SpeedFor(baudRate);
  // tcgetattr fills t first, so settings not changed below keep the port's values.
  if ((SetDescriptorBlocking(_fd, blocking) != B_NO_ERROR) || (tcgetattr(_fd, &t) != 0) ||
      (speed == B0)) {
    Close();
    return;
  }
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  t.c_oflag &= ~OPOST;
  t.c_iflag &= ~(INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IMAXBEL);
  t.c_iflag |= IGNBRK;
  // CSIZE masks the whole size field, so the old size is cleared before CS8 is set.
  t.c_cflag &= ~(CSIZE | PARENB | HUPCL | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL;
  (void)tcsetattr(_fd, TCSANOW, &t);
}

RS232DataIO::~RS232DataIO() { Close(); }

// The -1 makes a second call do nothing, as when the destructor follows Shutdown.
void RS232DataIO::Close() {
  if (_fd >= 0) {
    (void)close(_fd);
    _fd = -1;
  }
}

namespace {
// Must run directly after the system call, while errno is still its own. For size 10, n = 0 gives
// -1; in non-blocking mode, n = -1 with EAGAIN gives 0.
int32 SerialResult(ssize_t n, uint32 size, bool blocking) {
  if ((n < 0) && (!blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == EINTR))) {
    return 0;
  }
  if ((n <= 0) && (size > 0)) return -1;
  return static_cast<int32>(n);
}
}  // namespace

int32 RS232DataIO::Read(void* buffer, uint32 size) {
  if (_fd < 0) return -1;
  return SerialResult(read(_fd, buffer, size), size, _blocking);
}

int32 RS232DataIO::Write(const void* buffer, uint32 size) {
  if (_fd < 0) return -1;
  return SerialResult(write(_fd, buffer, size), size, _blocking);
}

void RS232DataIO::FlushOutput() {
  if (_fd >= 0) (void)tcdrain(_fd);
}

status_t RS232DataIO::GetAvailableSerialPortNames(Queue<String>& names, const char* pattern) {
  if (pattern == nullptr) return B_ERROR;
  // A gap ends the search: if 0 and 1 open and 2 does not, 3 is never tried.
  for (int i = 0;; i++) {
    char name[256];
    snprintf(name, sizeof(name), pattern, i);
    // O_NONBLOCK keeps open from waiting for a carrier signal.
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return B_NO_ERROR;
    (void)close(fd);
    String s;
    // Names appended before a failure stay in the list.
    if ((s.SetCstr(name) != B_NO_ERROR) || (names.AddTail(s) != B_NO_ERROR)) return B_ERROR;
  }
}

}  // namespace korvel
