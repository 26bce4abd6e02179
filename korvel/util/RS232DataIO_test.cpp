/*
 * Checks an RS232DataIO against a pseudo-terminal instead of real hardware. PtyLine owns the
 * master side and supplies the slave's path, which the port opens like any serial device; bytes
 * written at one end are then read at the other. The remaining tests cover the conditions under
 * which a port stays unavailable, and the scan that builds the list of port names.
 */
#include "korvel/util/RS232DataIO.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "korvel/system/TestSetup.h"
#include "korvel/util/DataIOTestSupport.h"
#include "korvel/util/FileDescriptorDataIO.h"

namespace korvel {
namespace {

// A pseudo-terminal standing for a serial line: the port under test is the slave side, the
// master side is the far end of the cable.
class PtyLine {
 public:
  // The slave can be opened only after grantpt and unlockpt have both succeeded on the master. If
  // a step fails, _slaveName stays empty, and that is what IsValid reports.
  PtyLine() {
    _master = posix_openpt(O_RDWR | O_NOCTTY);
    if ((_master >= 0) && (grantpt(_master) == 0) && (unlockpt(_master) == 0)) {
      char name[128];
      if (ptsname_r(_master, name, sizeof(name)) == 0) _slaveName = name;
    }
  }
  ~PtyLine() {
    if (_master >= 0) close(_master);
  }
  int Master() const { return _master; }
  const char* SlaveName() const { return _slaveName.c_str(); }
  bool IsValid() const { return !_slaveName.empty(); }

 private:
  int _master;
  std::string _slaveName;
};

TEST(RS232DataIO, RoundTripsEveryByteValueUntranslatedAt38400) {
  PtyLine line;
  ASSERT_TRUE(line.IsValid());
  RS232DataIO port(line.SlaveName(), 38400, false);
  ASSERT_TRUE(port.IsPortAvailable());
  termios t;
  ASSERT_EQ(0, tcgetattr(port.GetSelectSocket(), &t));
  EXPECT_EQ(B38400, cfgetospeed(&t));
  std::string all;
  for (int i = 0; i < 256; i++) all.push_back(static_cast<char>(i));

  // Far end to port: no line editing, signals, CR/NL changes or flow-control bytes eaten.
  FileDescriptorDataIO far(dup(line.Master()), false);
  ASSERT_EQ(256, far.Write(all.data(), 256));
  std::string got;
  EXPECT_TRUE(testing::ReadUntil(port, got, [](const std::string& s) { return s.size() >= 256; }));
  EXPECT_EQ(all, got);

  // Port to far end: no output processing.
  ASSERT_EQ(256, port.Write(all.data(), 256));
  port.FlushOutput();
  std::string back;
  EXPECT_TRUE(testing::ReadUntil(far, back, [](const std::string& s) { return s.size() >= 256; }));
  EXPECT_EQ(all, back);
  // A working port with no data waiting returns 0, whereas the unavailable ports of the next test
  // return -1.
  EXPECT_EQ(0, port.Read(&got[0], 1));  // non-blocking, nothing waits
}

TEST(RS232DataIO, UnsupportedRateOrBadPathLeavesThePortUnavailable) {
  PtyLine line;
  ASSERT_TRUE(line.IsValid());
  struct Case {
    const char* path;
    uint32 rate;
  };
  // The first two entries pair a usable path with a refused rate, so only the rate can be at
  // fault. /dev/null opens but is no terminal, which shows that a successful open is not enough.
  const Case cases[] = {{line.SlaveName(), 4800},
                        {line.SlaveName(), 0},
                        {"/nonexistent/ttyS0", 38400},
                        {nullptr, 38400},
                        {"/dev/null", 9600}};
  for (const Case& c : cases) {
    RS232DataIO port(c.path, c.rate, true);
    EXPECT_FALSE(port.IsPortAvailable()) << (c.path ? c.path : "null") << " " << c.rate;
    char b = 0;
    EXPECT_EQ(-1, port.Read(&b, 1));
    EXPECT_EQ(-1, port.Write(&b, 1));
  }
  for (uint32 rate : {1200u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
    EXPECT_TRUE(RS232DataIO(line.SlaveName(), rate, true).IsPortAvailable()) << rate;
  }
}

TEST(RS232DataIO, PortListStopsAtTheFirstNameThatDoesNotOpen) {
  char folder[] = "/tmp/korvel-ports-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string base = std::string(folder) + "/port";
  // Number 2 is left out on purpose: the scan must end there and not report port3. Empty plain
  // files are enough, since they can be opened.
  for (int i : {0, 1, 3}) std::ofstream(base + std::to_string(i)) << "";
  Queue<String> names;
  ASSERT_EQ(B_NO_ERROR, RS232DataIO::GetAvailableSerialPortNames(names, (base + "%i").c_str()));
  ASSERT_EQ(2u, names.GetNumItems());
  EXPECT_EQ(base + "0", names[0].Cstr());
  EXPECT_EQ(base + "1", names[1].Cstr());
  // rmdir removes only an empty directory, so the files go first.
  for (int i : {0, 1, 3}) unlink((base + std::to_string(i)).c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace korvel
