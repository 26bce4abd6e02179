// HubProcessTestSupport.h: for the hub daemon's tests: the hub started as a real child process
// (the test helper kztcpcomd_testhub) on a free port, with its output collected, and loopback
// listeners that stand for the frames' controller. No child outlives its object. For test
// programs only.
#ifndef KZTCPCOMD_HUBPROCESSTESTSUPPORT_H
#define KZTCPCOMD_HUBPROCESSTESTSUPPORT_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/system/Time.h"
#include "kztcpcomd/HubTestSupport.h"
#include "korvel/system/PortTestSupport.h"

namespace kztcpcomd {
namespace testing {

// FreePort: a port that is free for TCP and UDP on every address just now.
inline uint16 FreePort() { return korvel::testing::UnusedPortBase(); }

// Listener: a loopback TCP listener of the test (an upstream host or a KNet peer).
class Listener {
 public:
  Listener() {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(_fd, 8) == 0 &&
        getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
  }
  ~Listener() { close(_fd); }
  // Accept: the next connection within 10 s, or null.
  std::unique_ptr<SysexLink> Accept(int ms = 10000) {
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return nullptr;
    const int c = accept(_fd, nullptr, nullptr);
    return (c < 0) ? nullptr : std::make_unique<SysexLink>(c);
  }
  uint16 port = 0;

 private:
  int _fd;
};

// HubProcess: the hub daemon as a child process.
class HubProcess {
 public:
  HubProcess() = default;
  ~HubProcess() {
    if (_pid > 0) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_reader.joinable()) _reader.join();
    if (_out >= 0) close(_out);
  }

  // Start: runs the helper with words (timer words first, then the hub's); port=<port> is added
  // unless withPort is false.
  bool Start(std::vector<std::string> words, bool withPort = true) {
    if (withPort) {
      port = FreePort();
      if (port == 0) return false;
      words.push_back("port=" + std::to_string(port));
    }
    int p[2];
    if (pipe(p) != 0) return false;
    std::vector<std::string> all = {KZTCPCOMD_TESTHUB_PATH};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
      dup2(p[1], 1);
      dup2(p[1], 2);
      close(p[0]);
      close(p[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(p[1]);
    _out = p[0];
    if (_pid < 0) return false;
    _reader = std::thread([this] {
      char buf[4096];
      for (;;) {
        const ssize_t r = read(_out, buf, sizeof(buf));
        if (r <= 0) break;
        std::lock_guard<std::mutex> lock(_lock);
        _output.append(buf, static_cast<size_t>(r));
      }
    });
    return true;
  }
  // StartServing: Start, then wait for the line naming the ports.
  bool StartServing(std::vector<std::string> words) {
    return Start(std::move(words)) && WaitForOutput("kztcpcomd: serving TCP port");
  }

  std::string Output() {
    std::lock_guard<std::mutex> lock(_lock);
    return _output;
  }
  // Count: how often text occurs in the output so far.
  int Count(const std::string& text) {
    const std::string out = Output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n++;
    return n;
  }
  // WaitForOutput: until text occurs at least times times (10 s at most).
  bool WaitForOutput(const std::string& text, int times = 1) {
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (korvel::GetRunTime64() < end) {
      if (Count(text) >= times) return true;
      if (Exited()) return Count(text) >= times;
      usleep(10000);
    }
    return false;
  }

  // Exited: whether the child has ended (its status then in ExitStatus).
  bool Exited() {
    if (_pid <= 0) return true;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) != _pid) return false;
    _status = status;
    _pid = -1;
    return true;
  }
  // WaitForExit: the exit code within 10 s, -2 when it did not end, 128 + n for a signal.
  int WaitForExit() {
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (!Exited()) {
      if (korvel::GetRunTime64() >= end) return -2;
      usleep(10000);
    }
    if (_reader.joinable()) _reader.join();
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : 128 + WTERMSIG(_status);
  }
  void Signal(int sig) {
    if (_pid > 0) kill(_pid, sig);
  }
  std::unique_ptr<SysexLink> Connect(uint8 type = 0, uint8 index = 0, uint8 sub = 0) {
    auto link = std::make_unique<SysexLink>();
    if (!link->ConnectTCP(port)) return nullptr;
    if (type != 0 && !link->Send(HubCommand(0, {type, index, sub}))) return nullptr;
    if (!link->Drain()) return nullptr;
    return link;
  }

  uint16 port = 0;

 private:
  pid_t _pid = -1;
  int _status = 0;
  int _out = -1;
  std::thread _reader;
  std::mutex _lock;
  std::string _output;
};

}  // namespace testing
}  // namespace kztcpcomd

#endif
