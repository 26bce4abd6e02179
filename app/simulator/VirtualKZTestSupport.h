// VirtualKZTestSupport.h: for the tests of this folder only: the simulator executable run as a
// real child process with its output collected, the shared areas of a private key removed after
// each test, a private support folder, a simulator instance whose ports are free, and loopback
// listeners that stand where an instance's daemons would be.
#ifndef VEXO_SIMULATOR_VIRTUALKZTESTSUPPORT_H
#define VEXO_SIMULATOR_VIRTUALKZTESTSUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kzgrxd/DaemonSlots.h"
#include "kzgrxd/LocalDaemons.h"

namespace vexo {
namespace testing {

inline long long NowMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Eventually: whether cond became true within timeoutMs, checked every 20 ms.
template <typename Cond>
bool Eventually(Cond cond, int timeoutMs = 15000) {
  const long long end = NowMillis() + timeoutMs;
  for (;;) {
    if (cond()) return true;
    if (NowMillis() >= end) return false;
    struct timespec ts = {0, 20 * 1000000L};
    nanosleep(&ts, nullptr);
  }
}

// IsGone: whether process pid has ended (reaped, or a zombie that nobody reaps).
inline bool IsGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren + 1, 3, " Z ") == 0;
}

// IsCatching: whether process pid has a handler of its own for sig (its SigCgt mask).
inline bool IsCatching(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 7, "SigCgt:") == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
    }
  }
  return false;
}

// VirtualKZRun: the executable run with words (the program path first is added) and with
// environment changes "NAME=value" (set) or "NAME" (removed); standard output and error are kept.
class VirtualKZRun {
 public:
  VirtualKZRun(const std::vector<std::string>& words, const std::vector<std::string>& env = {},
               const std::string& executable = VIRTUALKZ_EXECUTABLE) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> list = {executable};
    list.insert(list.end(), words.begin(), words.end());
    // The child's environment: this one without MAX_DAEMON_MEM, then env applied ("NAME" unsets,
    // "NAME=value" sets).
    std::vector<std::string> vars;
    auto drop = [&vars](const std::string& name) {
      vars.erase(std::remove_if(vars.begin(), vars.end(),
                                [&](const std::string& v) {
                                  return v.compare(0, name.size() + 1, name + "=") == 0;
                                }),
                 vars.end());
    };
    for (char** e = environ; *e != nullptr; e++) vars.push_back(*e);
    drop("MAX_DAEMON_MEM");
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      drop(e.substr(0, eq));
      if (eq != std::string::npos) vars.push_back(e);
    }
    // Everything the child needs is made before the fork: a test may run other threads, and
    // between fork and exec only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (std::string& w : list) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(fds[1]);
    _out = fds[0];
    fcntl(_out, F_SETFL, O_NONBLOCK);
  }
  ~VirtualKZRun() {
    if (_pid > 0 && !_exited) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) close(_out);
  }
  VirtualKZRun(const VirtualKZRun&) = delete;
  VirtualKZRun& operator=(const VirtualKZRun&) = delete;

  pid_t Pid() const { return _pid; }
  const std::string& Output() {
    Pump(0);
    return _text;
  }
  // WaitForOutput: whether the output holds text (from offset from on) within timeoutMs; *at gets
  // the offset just past it.
  bool WaitForOutput(const std::string& text, int timeoutMs = 15000, size_t from = 0,
                     size_t* at = nullptr) {
    const long long end = NowMillis() + timeoutMs;
    for (;;) {
      const size_t pos = (_text.size() > from) ? _text.find(text, from) : std::string::npos;
      if (pos != std::string::npos) {
        if (at != nullptr) *at = pos + text.size();
        return true;
      }
      const long long left = end - NowMillis();
      if (left <= 0 || (_exited && !Pump(0))) return false;
      Pump(static_cast<int>(left < 50 ? left : 50));
      if (!_exited) (void)TryReap();
    }
  }
  // WaitExit: the exit status once the process ended within timeoutMs; -1 when it did not, -2
  // when a signal ended it.
  int WaitExit(int timeoutMs = 15000) {
    const long long end = NowMillis() + timeoutMs;
    while (!TryReap()) {
      if (NowMillis() >= end) return -1;
      Pump(20);
    }
    while (Pump(0)) {
    }
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : -2;
  }
  void Signal(int sig) {
    if (_pid > 0 && !_exited) kill(_pid, sig);
  }

 private:
  // Pump: reads what is there, waiting up to ms for the first bytes; whether any came.
  bool Pump(int ms) {
    if (_out < 0) return false;
    struct pollfd p = {_out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    // At most 64 KiB a call: a child that writes without a pause (a daemon logging the same
    // failure over and over) must not keep the caller reading for ever.
    bool any = false;
    char buf[4096];
    for (int i = 0; i < 16; i++) {
      const ssize_t n = read(_out, buf, sizeof(buf));
      if (n <= 0) break;
      _text.append(buf, static_cast<size_t>(n));
      any = true;
    }
    return any;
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

// PrivateKey: an area key of this test alone; its three areas are removed when it goes.
class PrivateKey {
 public:
  PrivateKey() : _key(korvel::testing::UniqueAreaName("VKZT-")) {}
  ~PrivateKey() {
    for (const char* suffix :
         {"", kzgrxd::EXECUTION_AREA_SUFFIX, kzgrxd::ALLOWED_CLIENTS_AREA_SUFFIX}) {
      korvel::testing::RemoveArea((_key + suffix).c_str());
    }
  }
  const std::string& Key() const { return _key; }
  std::string Word() const { return "shmem=" + _key; }
  std::string Pids() const { return _key + kzgrxd::EXECUTION_AREA_SUFFIX; }
  std::string Allowed() const { return _key + kzgrxd::ALLOWED_CLIENTS_AREA_SUFFIX; }

 private:
  std::string _key;
};

// ExecutionArea: the execution area of a key, attached (created when missing) as a daemon would.
class ExecutionArea {
 public:
  explicit ExecutionArea(const std::string& name) {
    _ok = kzgrxd::SetupExecutionArea(name.c_str(), _area, false) == korvel::B_NO_ERROR;
  }
  bool IsOk() const { return _ok; }
  volatile korvel::uint32* Slot(korvel::uint32 slot) {
    return kzgrxd::ExecutionSlotWords(_area, slot);
  }
  korvel::uint32 Pid(korvel::uint32 slot) { return Slot(slot)[0]; }

 private:
  korvel::SharedMemory _area;
  bool _ok = false;
};

// PrivateFolder: a fresh folder below the test's temporary folder, removed with its content.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = ::testing::TempDir() + "vkzXXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) _path = pattern;
  }
  ~PrivateFolder() {
    if (!_path.empty()) (void)system(("rm -rf '" + _path + "'").c_str());
  }
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

// Listener: a loopback TCP listener on a port (0: any free one); Accept reads what one peer
// sends until it closes.
class Listener {
 public:
  explicit Listener(korvel::uint16 port = 0) {
    _fd = korvel::CreateAcceptingSocket(port, 5, &_port, korvel::Inet_AtoN("127.0.0.1"));
  }
  ~Listener() {
    if (_fd >= 0) korvel::CloseSocket(_fd);
  }
  bool IsOk() const { return _fd >= 0; }
  korvel::uint16 Port() const { return _port; }
  // ReceiveAll: the bytes of the next connection, up to its close, within timeoutMs.
  bool ReceiveAll(std::string& out, int timeoutMs = 15000) {
    struct pollfd p = {_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    const int c = korvel::Accept(_fd);
    if (c < 0) return false;
    const long long end = NowMillis() + timeoutMs;
    char buf[1024];
    for (;;) {
      struct pollfd q = {c, POLLIN, 0};
      const long long left = end - NowMillis();
      if (left <= 0 || poll(&q, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = read(c, buf, sizeof(buf));
      if (n <= 0) {
        korvel::CloseSocket(c);
        return true;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    korvel::CloseSocket(c);
    return false;
  }

 private:
  int _fd = -1;
  korvel::uint16 _port = 0;
};

// PortIsFree: whether a TCP port can be bound on every interface now.
inline bool PortIsFree(korvel::uint16 port) {
  const int s = korvel::CreateAcceptingSocket(port, 1);
  if (s < 0) return false;
  korvel::CloseSocket(s);
  return true;
}

// FreeInstance: a simulator instance from 1 to 100 whose TCP ports are all free now, starting
// from one that depends on this process (so parallel test programs rarely try the same one).
inline korvel::uint32 FreeInstance() {
  const korvel::uint32 first = 1 + static_cast<korvel::uint32>(getpid()) % 100;
  for (korvel::uint32 i = 0; i < 100; i++) {
    const korvel::uint32 n = 1 + (first + i) % 100;
    const kzgrxd::InstancePorts p = kzgrxd::GetInstancePorts(n);
    if (PortIsFree(p.hub) && PortIsFree(p.mixerd) && PortIsFree(p.cued) && PortIsFree(p.cuedHTTP) &&
        PortIsFree(p.web) && PortIsFree(p.osc)) {
      return n;
    }
  }
  return 0;
}

// FreePort: a TCP port that was free a moment ago.
inline korvel::uint16 FreePort() {
  Listener l;
  return l.Port();
}

}  // namespace testing
}  // namespace vexo

#endif
