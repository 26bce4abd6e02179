// VantrelTestSupport.h: for the tests and the bench of the console executable: it run as a real
// child process, a pair of free loopback ports for a host daemon, and a home folder of the test's
// own with every process that was started with it ended afterwards (detached daemons and child
// windows included).
#ifndef VEXO_BUILD_VANTRELTESTSUPPORT_H
#define VEXO_BUILD_VANTRELTESTSUPPORT_H

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/util/SettingsTestSupport.h"
#include "korvel/system/ChildProcessTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/system/PortTestSupport.h"

namespace vexo {
namespace testing {

using korvel::testing::Eventually;

// FreePortPair: a port p such that p and p + 1 were both free a moment ago (0 when none was
// found).
inline korvel::uint16 FreePortPair() { return korvel::testing::UnusedPortBase({0, 1}); }

// Accepts: whether a connection to 127.0.0.1:port succeeds now.
inline bool Accepts(korvel::uint16 port) {
  const int s = korvel::Connect(korvel::KORVEL_LOOPBACK_IP, port);
  if (s < 0) return false;
  korvel::CloseSocket(s);
  return true;
}

// ProcessesWithHome: the processes of this user whose environment holds HOME=home.
inline std::vector<pid_t> ProcessesWithHome(const std::string& home) {
  std::vector<pid_t> found;
  const std::string wanted = "HOME=" + home;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  for (dirent* e; (e = readdir(proc)) != nullptr;) {
    char* end = nullptr;
    const long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    std::ifstream env(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(env, entry, '\0')) {
      if (entry == wanted) {
        found.push_back(static_cast<pid_t>(pid));
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

// ConsoleHome: a home folder of the test's own (HOME points at it for the scope, so that the
// registry this test writes is the one its processes read) and a host daemon port pair. When it
// goes, every process started with this home is killed first.
class ConsoleHome {
 public:
  // Without a free pair the processes would fall back to the default ports of a real console.
  ConsoleHome() : _port(FreePortPair()) {
    if (_port == 0) abort();
  }
  ~ConsoleHome() {
    for (pid_t pid : ProcessesWithHome(_home.Path())) kill(pid, SIGKILL);
    (void)Eventually([this] { return ProcessesWithHome(_home.Path()).empty(); }, 5000);
  }
  const std::string& Path() const { return _home.Path(); }
  korvel::uint16 Port() const { return _port; }
  korvel::uint16 TestPort() const { return static_cast<korvel::uint16>(_port + 1); }
  // The environment a console or daemon of this test runs with.
  std::vector<std::string> Environment(bool display = true) const {
    std::vector<std::string> env = {"HOME=" + _home.Path(),
                                    "VANTREL_HOSTD_PORT=" + std::to_string(_port)};
    if (display) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
      env.push_back("QT_QPA_PLATFORM");
      env.push_back("DISPLAY");
      env.push_back("WAYLAND_DISPLAY");
    }
    return env;
  }

 private:
  ScopedHome _home;
  korvel::uint16 _port;
};

// RunOptions, VantrelRun: how a process of the console executable is started (its executable
// set by Run), and the run.
using RunOptions = korvel::testing::ChildOptions;
using VantrelRun = korvel::testing::ChildProcess;

// Run: the options of the built executable with the words, the environment of home and standard
// input from /dev/null.
inline RunOptions Run(const ConsoleHome& home, std::vector<std::string> words,
                      bool display = true) {
  RunOptions o;
  o.executable = VANTREL_EXECUTABLE;
  o.words = std::move(words);
  o.env = home.Environment(display);
  o.input = RunOptions::Input::kNull;
  return o;
}

}  // namespace testing
}  // namespace vexo

#endif
