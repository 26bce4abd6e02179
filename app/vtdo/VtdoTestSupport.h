// VtdoTestSupport.h: helpers for the tests of this folder only.
#ifndef VEXO_VTDO_VTDOTESTSUPPORT_H
#define VEXO_VTDO_VTDOTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/iogateway/AbstractGatewayMessageReceiver.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/message/Message.h"

namespace vexo {
namespace testing {

inline std::string WhatText(korvel::uint32 what) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((what >> shift) & 0xFF);
  return s;
}

// JoinWords: the words with a blank after each, for test traces.
inline std::string JoinWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += w + " ";
  return line;
}

// Describe: the what code and every field in order, "name=value" with values joined by ",":
// int32 and int16 in decimal, bools as true/false, strings as they are, messages as <what>.
inline std::string Describe(const korvel::Message& msg) {
  std::string out = WhatText(msg.what);
  korvel::MessageFieldNameIterator it = msg.GetFieldNameIterator();
  const korvel::String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    korvel::uint32 type = 0, count = 0;
    (void)msg.GetInfo(*name, &type, &count);
    out += " ";
    out += name->Cstr();
    out += "=";
    for (korvel::uint32 i = 0; i < count; i++) {
      if (i > 0) out += ",";
      if (type == korvel::TYPE_CODE_INT32) {
        korvel::int32 v = 0;
        (void)msg.FindInt32(*name, i, v);
        out += std::to_string(v);
      } else if (type == korvel::TYPE_CODE_INT16) {
        korvel::int16 v = 0;
        (void)msg.FindInt16(*name, i, v);
        out += std::to_string(v);
      } else if (type == korvel::TYPE_CODE_BOOL) {
        bool v = false;
        (void)msg.FindBool(*name, i, v);
        out += v ? "true" : "false";
      } else if (type == korvel::TYPE_CODE_STRING) {
        const char* v = nullptr;
        (void)msg.FindString(*name, i, v);
        out += v;
      } else if (type == korvel::TYPE_CODE_MESSAGE) {
        korvel::MessageRef v;
        (void)msg.FindMessage(*name, i, v);
        out += "<" + (v.IsValid() ? WhatText(v->what) : std::string("?")) + ">";
      } else {
        out += "?";
      }
    }
  }
  return out;
}

// BindLoopback: a listening socket on 127.0.0.1:port (0: a free port), without SO_REUSEADDR so
// that a port in use is refused; -1 on failure. listening false binds only.
inline int BindLoopback(unsigned short port, bool listening, unsigned short* bound = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof(a);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      (listening && listen(fd, 64) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  if (bound != nullptr) *bound = ntohs(a.sin_port);
  return fd;
}

// WaitFor: polls condition every 5 ms until it holds or limitMs passed; its last answer.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// RecordingServer: a server stand-in on a loopback port that records every message it receives
// (with the number of the connection it came on) and answers nothing.
class RecordingServer {
 public:
  // Listens on 127.0.0.1:port; IsListening() tells whether the port could be had.
  explicit RecordingServer(unsigned short port) : _listener(BindLoopback(port, true)) {
    if (_listener >= 0) _thread = std::thread([this] { Run(); });
  }
  ~RecordingServer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    if (_listener >= 0) close(_listener);
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  bool IsListening() const { return _listener >= 0; }

  struct Received {
    korvel::MessageRef msg;
    int connection;  // 0 for the first connection accepted, and so on
  };
  std::vector<Received> GetMessages() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _messages;
  }
  size_t GetNumMessages() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _messages.size();
  }
  int GetNumConnections() const { return _numConnections; }
  int GetNumOpenConnections() const { return _numOpen; }
  // CloseConnections: drops every open connection (a server going down for its clients).
  void CloseConnections() { _closeAll = true; }

 private:
  struct Conn {
    std::unique_ptr<korvel::MessageIOGateway> gateway;
    int fd;
    int number;
  };

  void Run() {
    std::vector<Conn> conns;
    while (!_stop) {
      if (_closeAll.exchange(false)) conns.clear();
      std::vector<pollfd> fds{{_listener, POLLIN, 0}};
      for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
      (void)poll(fds.data(), fds.size(), 20);
      if (fds[0].revents & POLLIN) {
        const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          Conn c{std::make_unique<korvel::MessageIOGateway>(), fd, _numConnections};
          c.gateway->SetDataIO(korvel::DataIORef(new korvel::testing::SocketTestDataIO(fd)));
          conns.push_back(std::move(c));
          _numConnections++;
        }
      }
      for (size_t i = 0; i < conns.size();) {
        korvel::QueueGatewayMessageReceiver got;
        const korvel::int32 n = conns[i].gateway->DoInput(got);
        {
          std::lock_guard<std::mutex> lock(_mutex);
          for (korvel::uint32 j = 0; j < got.GetNumItems(); j++) {
            _messages.push_back({got[j], conns[i].number});
          }
        }
        if (n < 0) {
          conns.erase(conns.begin() + static_cast<long>(i));
        } else {
          i++;
        }
      }
      _numOpen = static_cast<int>(conns.size());
    }
  }

  int _listener;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _closeAll{false};
  std::atomic<int> _numConnections{0};
  std::atomic<int> _numOpen{0};
  mutable std::mutex _mutex;
  std::vector<Received> _messages;
  std::thread _thread;
};

}  // namespace testing
}  // namespace vexo

#endif
