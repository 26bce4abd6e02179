/*
 * Checks the desktop round trip against a real X server. The one test runs in two processes: the
 * parent starts Xvfb, forks and re-executes its own binary with the environment pointing at that
 * display, and the child, recognised by an environment variable, does the window checks. Without
 * Xvfb on the PATH the test is skipped.
 */
#include "app/qtsupport/VirtualDesktop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/util/SettingsTestSupport.h"

namespace vexo {
namespace {

using testing::WaitChild;

constexpr const char* kChildMark = "VEXO_XVFB_DESKTOP_CHILD";

// Xvfb on a display number it picks itself (-displayfd), stopped when the object goes.
class Xvfb {
 public:
  // The parent closes its copy of the write end so that read() sees end of file if Xvfb cannot
  // start or exits early; otherwise the loop would sit out the poll timeout of 20 seconds. The
  // text 99 and a newline become display ":99"; a failure before any digit leaves the display
  // empty.
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    _pid = fork();
    if (_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "640x480x24", static_cast<char*>(nullptr));
      // _exit skips the exit handlers and buffered output inherited from the parent.
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) _display = ":" + number;
  }
  ~Xvfb() {
    // Needed because _pid is -1 after a failed pipe or fork, and kill() with -1 signals every
    // process the caller may signal.
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      (void)WaitChild(_pid, 10);
    }
  }
  const std::string& Display() const { return _display; }

 private:
  pid_t _pid = -1;
  std::string _display;
};

bool HaveXvfb() {
  const char* path = getenv("PATH");
  std::string dirs = (path != nullptr) ? path : "/usr/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, (end == std::string::npos) ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Runs in a child process on the Xvfb display (no window manager): the test's own window gets a
// desktop and reads it back.
void SetAndReadBackOnX11() {
  (void)testing::TestApplication();
  ASSERT_EQ(QStringLiteral("xcb"), QGuiApplication::platformName());
  QWidget w;
  w.resize(100, 60);
  // Showing creates the native window, without which both functions under test return -1.
  w.show();
  EXPECT_EQ(-1, GetVirtualDesktopForWindow(&w));  // no window manager has set one
  EXPECT_EQ(0, SetVirtualDesktopForWindow(&w, 3));
  EXPECT_EQ(3, GetVirtualDesktopForWindow(&w));
  EXPECT_EQ(0, SetVirtualDesktopForWindow(&w, 3));
  EXPECT_EQ(0, SetVirtualDesktopForWindow(&w, 1));
  EXPECT_EQ(1, GetVirtualDesktopForWindow(&w));
}

TEST(VirtualDesktop, AWindowsDesktopIsSetAndReadBackUnderXvfb) {
  if (getenv(kChildMark) != nullptr) {
    SetAndReadBackOnX11();
    return;
  }
  if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not report a display";
  const pid_t child = fork();
  if (child == 0) {
    // Qt picks its platform when the application object is made, so these are set before the fresh
    // process image starts.
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv(kChildMark, "1", 1);
    execl("/proc/self/exe", "vexo_qtsupport_test",
          "--gtest_filter=VirtualDesktop.AWindowsDesktopIsSetAndReadBackUnderXvfb",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(0, WaitChild(child, 60));
}

}  // namespace
}  // namespace vexo
