// StandInShellTestSupport.h: a stand-in for a controller's emergency debug shell, for tests: it
// listens on a free loopback port, reads each connection's request line and answers by command:
// "ps -aux" with two lines and a close, "top -d 1" and "cat /proc/kmsg" with a line every 50 ms
// until the collector closes, every other command with one line, keeping the connection open.
#ifndef VEXO_SHELL_STANDINSHELLTESTSUPPORT_H
#define VEXO_SHELL_STANDINSHELLTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexo {
namespace testing {

class StandInShell {
 public:
  StandInShell() {
    _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    if (bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(_listener, 32) == 0 &&
        getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      _port = ntohs(a.sin_port);
    }
    _thread = std::thread([this] { Run(); });
  }
  ~StandInShell() {
    _stop = true;
    _thread.join();
    for (Conn& c : _conns) {
      if (c.fd >= 0) close(c.fd);
    }
    close(_listener);
  }
  StandInShell(const StandInShell&) = delete;
  StandInShell& operator=(const StandInShell&) = delete;

  unsigned short GetPort() const { return _port; }

  // The request bytes of every connection that sent a whole one, in arrival order.
  std::vector<std::string> GetRequests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
  }

 private:
  struct Conn {
    int fd;
    std::string in;
    std::string command;  // set once the request is whole
    int ticks = 0;
  };

  static void Send(int fd, const std::string& s) { (void)send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

  void Answer(Conn& c) {
    if (c.command == "ps -aux") {
      Send(c.fd, "PID CMD\n1 init\n");
      close(c.fd);
      c.fd = -1;
    } else if (c.command != "top -d 1" && c.command != "cat /proc/kmsg") {
      Send(c.fd, "output of " + c.command + "\n");
    }
  }

  void Run() {
    while (!_stop) {
      std::vector<pollfd> fds{{_listener, POLLIN, 0}};
      for (Conn& c : _conns) {
        if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
      }
      (void)poll(fds.data(), fds.size(), 50);
      if (fds[0].revents & POLLIN) {
        const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) _conns.push_back({fd, "", ""});
      }
      for (Conn& c : _conns) {
        if (c.fd < 0) continue;
        char buf[512];
        const ssize_t n = recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0) {
          close(c.fd);
          c.fd = -1;
          continue;
        }
        if (n > 0) c.in.append(buf, static_cast<size_t>(n));
        const size_t end = c.in.find("\r\n");
        if (c.command.empty() && end != std::string::npos) {
          {
            std::lock_guard<std::mutex> lock(_mutex);
            _requests.push_back(c.in.substr(0, end + 2));
          }
          const size_t lf = c.in.find('\n');
          c.command = c.in.substr(0, lf);
          Answer(c);
        } else if (c.command == "top -d 1" || c.command == "cat /proc/kmsg") {
          Send(c.fd, c.command + " line " + std::to_string(c.ticks++) + "\n");
        }
      }
    }
  }

  int _listener = -1;
  unsigned short _port = 0;
  std::atomic<bool> _stop{false};
  std::vector<Conn> _conns;
  mutable std::mutex _mutex;
  std::vector<std::string> _requests;
  std::thread _thread;
};

}  // namespace testing
}  // namespace vexo

#endif
