// VantrelTestSupport.h: for the tests of this folder: the console executable run as a real child
// process (its words, environment, folder, program name and standard input chosen by the test,
// its output collected), a pair of free loopback ports for a host daemon, a home folder of the
// test's own with every process that was started with it ended afterwards (detached daemons and
// child windows included), and bounded waits.
#ifndef VEXO_BUILD_VANTRELTESTSUPPORT_H
#define VEXO_BUILD_VANTRELTESTSUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/util/SettingsTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace testing {

inline long long MonotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// WaitUntil: whether cond became true within timeoutMs, looked at every 10 ms.
template <typename Cond>
bool WaitUntil(Cond cond, int timeoutMs = 20000) {
  const long long end = MonotonicMillis() + timeoutMs;
  for (;;) {
    if (cond()) return true;
    if (MonotonicMillis() >= end) return false;
    struct timespec ts = {0, 10 * 1000000L};
    nanosleep(&ts, nullptr);
  }
}

// FreePortPair: a port p such that p and p + 1 were both free on 127.0.0.1 a moment ago.
inline korvel::uint16 FreePortPair() {
  for (int attempt = 0; attempt < 100; attempt++) {
    korvel::uint16 port = 0;
    const int a = korvel::CreateAcceptingSocket(0, 1, &port, korvel::KORVEL_LOOPBACK_IP);
    if (a < 0) continue;
    const int b = (port < 65535) ? korvel::CreateAcceptingSocket(
                                       static_cast<korvel::uint16>(port + 1), 1, nullptr,
                                       korvel::KORVEL_LOOPBACK_IP)
                                 : -1;
    korvel::CloseSocket(a);
    if (b >= 0) {
      korvel::CloseSocket(b);
      return port;
    }
  }
  return 0;
}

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
  ConsoleHome() : _port(FreePortPair()) {}
  ~ConsoleHome() {
    for (pid_t pid : ProcessesWithHome(_home.Path())) kill(pid, SIGKILL);
    (void)WaitUntil([this] { return ProcessesWithHome(_home.Path()).empty(); }, 5000);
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

// RunOptions: how a process of the console executable is started.
struct RunOptions {
  std::vector<std::string> words;     // after the program name
  std::vector<std::string> env;       // "NAME=value" sets, "NAME" removes
  std::string executable = VANTREL_EXECUTABLE;
  std::string programName;            // argv[0]; the executable's path when empty
  std::string folder;                 // the folder it starts in; the test's when empty
  enum class Input { kNull, kClosed, kBytes } input = Input::kNull;
  std::string bytes;                  // standard input for kBytes, then end of file
};

// VantrelRun: one run of the executable; killed when it goes and still runs. Standard output and
// error are collected together.
class VantrelRun {
 public:
  explicit VantrelRun(const RunOptions& o) {
    int out[2];
    int in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (o.input == RunOptions::Input::kBytes && pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<std::string> list = {o.programName.empty() ? o.executable : o.programName};
    list.insert(list.end(), o.words.begin(), o.words.end());
    _pid = fork();
    if (_pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      if (o.input == RunOptions::Input::kBytes) {
        dup2(in[0], 0);
      } else if (o.input == RunOptions::Input::kClosed) {
        close(0);
      } else {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
      }
      for (const std::string& e : o.env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos) {
          unsetenv(e.c_str());
        } else {
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      if (!o.folder.empty() && chdir(o.folder.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& w : list) argv.push_back(&w[0]);
      argv.push_back(nullptr);
      execv(o.executable.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    _out = out[0];
    fcntl(_out, F_SETFL, O_NONBLOCK);
    if (in[0] >= 0) {
      close(in[0]);
      size_t done = 0;
      while (done < o.bytes.size()) {
        const ssize_t n = write(in[1], o.bytes.data() + done, o.bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(in[1]);
    }
  }
  ~VantrelRun() {
    if (_pid > 0 && !_exited) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) close(_out);
  }
  VantrelRun(const VantrelRun&) = delete;
  VantrelRun& operator=(const VantrelRun&) = delete;

  pid_t Pid() const { return _pid; }
  const std::string& Output() {
    while (Pump(0)) {
    }
    return _text;
  }
  // Count: how often text stands in the output so far.
  int Count(const std::string& text) {
    int n = 0;
    const std::string& all = Output();
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
    return n;
  }
  // WaitForOutput: whether text appears at least times times within timeoutMs.
  bool WaitForOutput(const std::string& text, int timeoutMs = 20000, int times = 1) {
    const long long end = MonotonicMillis() + timeoutMs;
    for (;;) {
      if (Count(text) >= times) return true;
      const long long left = end - MonotonicMillis();
      if (left <= 0) return false;
      Pump(static_cast<int>(left < 50 ? left : 50));
    }
  }
  // WaitExit: the exit status once the process ended within timeoutMs; -1 when it did not, -2
  // when a signal ended it.
  int WaitExit(int timeoutMs = 20000) {
    const long long end = MonotonicMillis() + timeoutMs;
    while (!TryReap()) {
      if (MonotonicMillis() >= end) return -1;
      Pump(20);
    }
    (void)Output();
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : -2;
  }
  bool Running() { return !TryReap(); }
  void Signal(int sig) {
    if (_pid > 0 && !_exited) kill(_pid, sig);
  }

 private:
  bool Pump(int ms) {
    if (_out < 0) return false;
    struct pollfd p = {_out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(_out, buf, sizeof(buf));
    if (n <= 0) return false;
    _text.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool TryReap() {
    if (_exited) return true;
    if (_pid <= 0) return false;
    if (waitpid(_pid, &_status, WNOHANG) != _pid) return false;
    _exited = true;
    return true;
  }

  pid_t _pid = -1;
  int _out = -1;
  std::string _text;
  bool _exited = false;
  int _status = 0;
};

}  // namespace testing
}  // namespace vexo

#endif
