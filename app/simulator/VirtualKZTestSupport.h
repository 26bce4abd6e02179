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
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvel/system/ChildProcessTestSupport.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kzgrxd/DaemonSlots.h"
#include "kzgrxd/LocalDaemons.h"
#include "korvel/system/PortTestSupport.h"

namespace vexo {
namespace testing {

using korvel::testing::Eventually;
using korvel::testing::NowMillis;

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
// The daemons' memory limit of the test's own environment is never handed on.
class VirtualKZRun : public korvel::testing::ChildProcess {
 public:
  VirtualKZRun(const std::vector<std::string>& words, const std::vector<std::string>& env = {},
               const std::string& executable = VIRTUALKZ_EXECUTABLE)
      : ChildProcess(Options(words, env, executable)) {}

 private:
  static korvel::testing::ChildOptions Options(const std::vector<std::string>& words,
                                               const std::vector<std::string>& env,
                                               const std::string& executable) {
    korvel::testing::ChildOptions o;
    o.executable = executable;
    o.words = words;
    o.env.push_back("MAX_DAEMON_MEM");
    o.env.insert(o.env.end(), env.begin(), env.end());
    return o;
  }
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

// FreeInstance: a simulator instance from 1 to 100 that no other test holds and whose TCP ports
// are all free now, starting from one that depends on this process (so parallel test programs
// rarely try the same one).
inline korvel::uint32 FreeInstance() {
  const korvel::uint32 first = 1 + static_cast<korvel::uint32>(getpid()) % 100;
  for (korvel::uint32 i = 0; i < 100; i++) {
    const korvel::uint32 n = 1 + (first + i) % 100;
    const kzgrxd::InstancePorts p = kzgrxd::GetInstancePorts(n);
    if (PortIsFree(p.hub) && PortIsFree(p.mixerd) && PortIsFree(p.cued) && PortIsFree(p.cuedHTTP) &&
        PortIsFree(p.web) && PortIsFree(p.osc) && korvel::testing::ClaimSimulatorInstance(n)) {
      return n;
    }
  }
  return 0;
}

// FreePort: a TCP port that was free a moment ago.
inline korvel::uint16 FreePort() { return korvel::testing::UnusedPortBase(); }

// PrivateDaemonsTest: a test of daemons run with a private area key and support folder (skipped
// where System V areas are not available); Words adds both to a daemon's words.
class PrivateDaemonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(_support.Path().empty());
  }
  std::vector<std::string> Words(std::vector<std::string> words) const {
    words.push_back("supportdir=" + _support.Path() + "/support");
    words.push_back(_key.Word());
    return words;
  }

  PrivateKey _key;
  PrivateFolder _support;
};

// ReadFile: the whole content of a file (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// StartallTest: a private daemons test whose instance runs as startall starts it, each daemon
// logging to a folder of the test; the daemons are stopped after the test.
class StartallTest : public PrivateDaemonsTest {
 protected:
  void TearDown() override {
    StopRelay();
    if (_started) {
      VirtualKZRun stop({"stopall", _key.Word(), SupportWord()});
      (void)stop.WaitExit(30000);
    }
  }
  std::string SupportFolder() const { return _support.Path() + "/support"; }
  std::string SupportWord() const { return "supportdir=" + SupportFolder(); }
  std::string Logs() const { return _support.Path() + "/logs"; }
  std::string DaemonLog(const std::string& daemon) const {
    return ReadFile(Logs() + "/" + daemon + ".log");
  }
  bool Logged(const std::string& daemon, const std::string& text) const {
    return DaemonLog(daemon).find(text) != std::string::npos;
  }
  // Startall: the daemons of instance with environment changes env, once cued serves consoles.
  // cued's discovery and Lemur ports, which no instance moves, are often held by another test's
  // cued (cued then goes on without them); its Lemur pings go to loopback.
  void Startall(korvel::uint32 instance, const std::vector<std::string>& env = {}) {
    ASSERT_EQ(0, mkdir(Logs().c_str(), 0700));
    VirtualKZRun start(
        {"startall", _key.Word(), "instance=" + std::to_string(instance), SupportWord(),
         "logdir=" + Logs(), "lemurpingto=127.0.0.1"},
        env);
    ASSERT_EQ(0, start.WaitExit(30000)) << start.Output();
    _started = true;
    ASSERT_TRUE(Eventually([&] { return Logged("cued", "cued serving consoles on TCP port"); },
                           30000))
        << DaemonLog("cued");
  }

  // ---- A free instance and the command tool towards it.

  // StartInstance: Startall on an instance whose ports are free; they stand in _ports.
  void StartInstance(const std::vector<std::string>& env = {}) {
    _instance = FreeInstance();
    ASSERT_NE(0u, _instance) << "no simulator instance has free ports";
    _ports = kzgrxd::GetInstancePorts(_instance);
    ASSERT_NO_FATAL_FAILURE(Startall(_instance, env));
  }
  std::string RelayLog() const { return _support.Path() + "/relay.log"; }
#ifdef VTDO_EXECUTABLE
  // Vtdo: the command tool towards the instance's servers (its words after the host), its relay
  // on a port of this test; the exit status (a failure is reported).
  int Vtdo(const std::vector<std::string>& words) {
    std::vector<std::string> all = {"127.0.0.1"};
    all.insert(all.end(), words.begin(), words.end());
    VirtualKZRun run(all,
                     {"VTDO_RELAY_PORT=" + std::to_string(_relayPort),
                      "VTDO_INSTANCE=" + std::to_string(_instance), "VTDO_RELAY_LOG=" + RelayLog()},
                     VTDO_EXECUTABLE);
    const int status = run.WaitExit(10000);
    if (status != 0) {
      std::string line;
      for (const std::string& w : words) line += w + " ";
      ADD_FAILURE() << "vtdo " << line << ": " << run.Output();
    }
    return status;
  }
#endif
  // StopRelay: the command tool's relay runs until told to end: the one this test started, by
  // its id.
  void StopRelay() {
    const std::string log = ReadFile(RelayLog());
    const std::string key = "vtdo relay (pid ";
    const size_t at = log.find(key);
    const pid_t relay = (at == std::string::npos) ? 0 : atoi(log.c_str() + at + key.size());
    if (relay > 0) {
      kill(relay, SIGTERM);
      if (!Eventually([&] { return IsGone(relay); }, 2000)) kill(relay, SIGKILL);
    }
  }

  bool _started = false;
  korvel::uint32 _instance = 0;
  kzgrxd::InstancePorts _ports{};
  korvel::uint16 _relayPort = FreePort();
};

}  // namespace testing
}  // namespace vexo

#endif
