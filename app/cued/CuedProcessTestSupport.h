// CuedProcessTestSupport.h: for the tests of this folder only: cued run as a real child process
// (the test program that calls cuedmain) with its standard output collected, a stand-in hub that
// listens on a free loopback port, and a free port for the consoles.
#ifndef VEXO_CUED_CUEDPROCESSTESTSUPPORT_H
#define VEXO_CUED_CUEDPROCESSTESTSUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/system/PortTestSupport.h"

namespace vexo {
namespace testing {

// FreeLoopbackPort: a TCP port that was free a moment ago.
inline korvel::uint16 FreeLoopbackPort() { return korvel::testing::UnusedPortBase(); }

// FreeUdpPort: a UDP port on 127.0.0.1 that was free a moment ago.
inline korvel::uint16 FreeUdpPort() { return korvel::testing::UnusedPortBase(); }

// HubStandIn: a listener where the hub would be; it accepts the project server's link and can
// drop it. It sends nothing.
class HubStandIn {
 public:
  HubStandIn() {
    _listen = korvel::CreateAcceptingSocket(0, 5, &_port, korvel::Inet_AtoN("127.0.0.1"));
  }
  ~HubStandIn() {
    DropLink();
    korvel::CloseSocket(_listen);
  }
  korvel::uint16 GetPort() const { return _port; }
  // AcceptLink: waits for the next connection; false on time-out.
  bool AcceptLink(int timeoutMs = 15000) {
    pollfd p = {_listen, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    DropLink();
    _link = korvel::Accept(_listen);
    return _link >= 0;
  }
  void DropLink() {
    if (_link >= 0) korvel::CloseSocket(_link);
    _link = -1;
  }
  // GetLink: the accepted link's socket (-1 without one), for a test that plays the frames.
  int GetLink() const { return _link; }

 private:
  int _listen = -1;
  int _link = -1;
  korvel::uint16 _port = 0;
};

// CuedProcess: the daemon as a child process; everything it writes to standard output is kept.
class CuedProcess {
 public:
  ~CuedProcess() {
    if (_pid > 0) {
      kill(_pid, SIGKILL);
      int status;
      waitpid(_pid, &status, 0);
    }
    if (_reader.joinable()) _reader.join();
    if (_out >= 0) close(_out);
  }

  bool Start(const std::vector<std::string>& words) {
    // The log page, discovery and the Lemur monitor off their fixed ports (the first word of a
    // key counts, so a test's own choice stands).
    std::vector<std::string> all = words;
    all.push_back("httpport=" + std::to_string(FreeLoopbackPort()));
    all.push_back("discoveryport=" + std::to_string(FreeUdpPort()));
    all.push_back("lemurport=" + std::to_string(FreeUdpPort()));
    int fds[2];
    if (pipe(fds) != 0) return false;
    _pid = fork();
    if (_pid < 0) return false;
    if (_pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(CUED_TEST_PROGRAM));
      for (const std::string& w : all) argv.push_back(const_cast<char*>(w.c_str()));
      argv.push_back(nullptr);
      execv(CUED_TEST_PROGRAM, argv.data());
      _exit(127);
    }
    close(fds[1]);
    _out = fds[0];
    _reader = std::thread([this]() {
      char buf[4096];
      ssize_t n;
      while ((n = read(_out, buf, sizeof(buf))) > 0) {
        std::lock_guard<std::mutex> lock(_mutex);
        _output.append(buf, static_cast<size_t>(n));
      }
    });
    return true;
  }

  std::string Output() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _output;
  }
  int Count(const std::string& text) const {
    const std::string out = Output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n++;
    return n;
  }
  // WaitForOutput: whether text has appeared at least count times within the time.
  bool WaitForOutput(const std::string& text, int count = 1, int timeoutMs = 15000) const {
    return korvel::testing::WaitFor([&] { return Count(text) >= count; }, timeoutMs / 10, 10);
  }

  void Signal(int sig) const {
    if (_pid > 0) kill(_pid, sig);
  }
  // WaitForExit: the wait status once the process has ended; false on time-out.
  bool WaitForExit(int& status, int timeoutMs = 15000) {
    const bool ended = korvel::testing::WaitFor(
        [&] { return _pid > 0 && waitpid(_pid, &status, WNOHANG) == _pid; }, timeoutMs / 10, 10);
    if (!ended) return false;
    _pid = -1;
    // The child is gone, so its output ends: read it to the end before anyone looks at it.
    if (_reader.joinable()) _reader.join();
    return true;
  }

 private:
  pid_t _pid = -1;
  int _out = -1;
  std::thread _reader;
  mutable std::mutex _mutex;
  std::string _output;
};

}  // namespace testing
}  // namespace vexo

#endif
