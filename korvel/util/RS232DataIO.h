// RS232DataIO.h: a byte stream over a serial port in raw 8-bit mode.
#ifndef KORVEL_UTIL_RS232DATAIO_H
#define KORVEL_UTIL_RS232DATAIO_H

#include "korvel/util/DataIO.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace korvel {

// The name pattern the port list tries: "%i" stands for 0, 1, 2 and so on.
constexpr const char* KORVEL_DEFAULT_SERIAL_PORT_PATTERN = "/dev/ttyS%i";

// RS232DataIO: opens and sets up its port at construction; a port that cannot be opened, set to
// the blocking mode, or run at the rate (one of 1200, 9600, 19200, 38400, 57600, 115200) is
// closed at once, which shows only as IsPortAvailable() false and -1 from Read and Write.
//
// Raw mode: no signals, no canonical input, no echo, no output processing, no CR/NL translation,
// no software flow control, breaks ignored, 8 data bits, no parity, no hardware flow control,
// modem lines ignored, no hang-up on close; stop bits and read timing stay as the port had them.
//
// Read and Write: -1 when the system call gives 0 or less for a size above 0, else its count;
// in non-blocking mode EAGAIN and EINTR give 0. FlushOutput waits until every written byte has
// left (tcdrain). Owns the port descriptor; not locked.
class RS232DataIO : public DataIO {
 public:
  RS232DataIO(const char* portName, uint32 baudRate, bool blocking);
  ~RS232DataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  status_t Seek(int64, int) override { return B_ERROR; }
  int64 GetPosition() const override { return -1; }
  void FlushOutput() override;
  void Shutdown() override { Close(); }
  int GetSelectSocket() const override { return _fd; }

  // Close: closes the port (not available afterwards).
  void Close();
  bool IsPortAvailable() const { return _fd >= 0; }

  // IsSupportedBaudRate: whether baudRate is one of the rates above.
  static bool IsSupportedBaudRate(uint32 baudRate);

  // GetAvailableSerialPortNames: appends the names of pattern for 0, 1, 2, ... to names as long
  // as each can be opened for reading and writing (without becoming the controlling terminal;
  // closed again at once), stopping at the first that cannot. 0, or -1 when a name cannot be
  // stored. pattern holds one "%i".
  static status_t GetAvailableSerialPortNames(
      Queue<String>& names, const char* pattern = KORVEL_DEFAULT_SERIAL_PORT_PATTERN);

 private:
  bool _blocking;
  int _fd;
};

}  // namespace korvel

#endif
