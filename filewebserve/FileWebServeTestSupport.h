// FileWebServeTestSupport.h: for the web server's tests only: the server run as a real child
// process (the test program that calls filewebservemain), and a scripted frame on a real hub that
// answers status requests and sends alerts.
#ifndef FILEWEBSERVE_FILEWEBSERVETESTSUPPORT_H
#define FILEWEBSERVE_FILEWEBSERVETESTSUPPORT_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filewebserve/HttpTestSupport.h"
#include "filewebserve/WebServePages.h"
#include "korvel/system/Time.h"
#include "kztcpcomd/HubProcessTestSupport.h"

namespace webserve {
namespace testing {

// WebServeProcess: the server as a child process with its output collected; the child goes at
// the end. The words start with the test program's folder words.
class WebServeProcess {
 public:
  ~WebServeProcess() {
    if (_pid > 0) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_reader.joinable()) _reader.join();
  }

  // Start: spawns the test program with the words, its standard output and error into a pipe
  // that a thread of this object reads.
  bool Start(const std::vector<std::string>& words) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    std::vector<std::string> all = {FILEWEBSERVE_TEST_PROGRAM};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, p[1], STDERR_FILENO);
    const int failed = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    if (failed != 0) {
      _pid = -1;
      close(p[0]);
      return false;
    }
    _reader = std::thread([this, fd = p[0]] {
      char buf[4096];
      ssize_t r;
      while ((r = read(fd, buf, sizeof(buf))) > 0) {
        std::lock_guard<std::mutex> lock(_lock);
        _output.append(buf, static_cast<size_t>(r));
      }
      close(fd);
    });
    return true;
  }
  // StartServing: Start on a free port, then wait for the line that names it.
  bool StartServing(std::vector<std::string> words) {
    port = kztcpcomd::testing::FreePort();
    words.push_back("httpport=" + std::to_string(port));
    return Start(words) &&
           WaitForOutput("Listening for incoming HTTP connections on port " + std::to_string(port));
  }

  std::string Output() {
    std::lock_guard<std::mutex> lock(_lock);
    return _output;
  }
  bool WaitForOutput(const std::string& text) {
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (korvel::GetRunTime64() < end) {
      if (Output().find(text) != std::string::npos) return true;
      if (_pid <= 0) break;
      usleep(10000);
    }
    return Output().find(text) != std::string::npos;
  }
  void Signal(int sig) {
    if (_pid > 0) kill(_pid, sig);
  }
  // WaitForExit: the exit code within 10 s, -2 when it did not end, 128 + n for a signal.
  int WaitForExit() {
    int status = 0;
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (waitpid(_pid, &status, WNOHANG) != _pid) {
      if (korvel::GetRunTime64() >= end) return -2;
      usleep(10000);
    }
    _pid = -1;
    if (_reader.joinable()) _reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  uint16 port = 0;

 private:
  pid_t _pid = -1;
  std::thread _reader;
  std::mutex _lock;
  std::string _output;
};

// ScriptedFrame: a link of type 13 on the hub that stands for the frames: it answers every status
// request with the status replies set for it, and sends what the test asks it to.
class ScriptedFrame {
 public:
  using Bytes = kztcpcomd::testing::Bytes;

  // Connect: registers on the hub (before any page connects, since the first link of type 13
  // makes the hub the master daemon) and starts answering.
  bool Connect(kztcpcomd::testing::HubProcess& hub) {
    _link = hub.Connect(kztcpcomd::HUB_CLIENT_KZPRAXEMU, 56);
    if (_link == nullptr) return false;
    _thread = std::thread([this] { Answer(); });
    return true;
  }
  ~ScriptedFrame() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }

  // SetStatus: the reply frame number k gives: 1F 7E 00 3E k 21 and each value as two 7-bit bytes.
  void SetStatus(uint8 k, const std::vector<unsigned>& values) {
    Bytes body = {0x1F, 0x7E, 0x00, 0x3E, k, 0x21};
    for (unsigned v : values) {
      body.push_back(static_cast<uint8>(v & 0x7F));
      body.push_back(static_cast<uint8>((v >> 7) & 0x7F));
    }
    std::lock_guard<std::mutex> lock(_lock);
    _replies[k] = body;
  }
  // SendAlert: an alert of frame k with the text.
  bool SendAlert(uint8 k, const std::string& text) {
    Bytes body = {0x1F, 0x7E, 0x00, 0x3E, k, 0x01, static_cast<uint8>(text.size())};
    body.insert(body.end(), text.begin(), text.end());
    std::lock_guard<std::mutex> lock(_lock);
    return _link->Send(body);
  }
  int StatusRequests() const { return _statusRequests; }
  // Received: every message body (with its checksum) that reached the frame.
  std::vector<Bytes> Received() {
    std::lock_guard<std::mutex> lock(_lock);
    return _received;
  }

 private:
  static void OnMessage(const uint8* m, uint32 length, void* self) {
    static_cast<ScriptedFrame*>(self)->Handle(m, length);
  }
  void Handle(const uint8* m, uint32 length) {
    std::lock_guard<std::mutex> lock(_lock);
    _received.emplace_back(m, m + length);
    const Bytes request = {0x1F, 0x7E, 0x00, 0x3F, 0x21};
    if (length != request.size() + 1 || !std::equal(request.begin(), request.end(), m)) return;
    _statusRequests++;
    for (const auto& r : _replies) (void)_link->Send(r.second);
  }
  void Answer() {
    SysexSplitter splitter;
    uint8 buf[4096];
    while (!_stop) {
      pollfd p{_link->GetFD(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t r = recv(_link->GetFD(), buf, sizeof(buf), 0);
      if (r <= 0) break;
      splitter.Feed(buf, static_cast<uint32>(r), OnMessage, this);
    }
  }

  std::unique_ptr<kztcpcomd::testing::SysexLink> _link;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::atomic<int> _statusRequests{0};
  std::mutex _lock;
  std::map<uint8, Bytes> _replies;
  std::vector<Bytes> _received;
};

}  // namespace testing
}  // namespace webserve

#endif
