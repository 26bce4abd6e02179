// ReflectorTestSupport.h: what the server tests share: a server whose loop runs on its own thread
// until asked to stop, clients that are real loopback sockets, a collector of log lines, and
// WaitFor. For test programs only.
#ifndef KORVEL_REFLECTOR_REFLECTORTESTSUPPORT_H
#define KORVEL_REFLECTOR_REFLECTORTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace testing {

// WaitFor: whether cond became true within tries checks, ms milliseconds apart.
inline bool WaitFor(const std::function<bool()>& cond, int tries = 500, int ms = 10) {
  for (int i = 0; i < tries; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return cond();
}

// LogCollector: keeps every log line (without preamble or newline); lines may arrive from the
// loop's thread while the test thread reads them, hence the mutex.
class LogCollector : public LogLineCallback {
 public:
  void LogLine(long /*when*/, int /*level*/, const char* line) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.push_back(line);
  }
  bool HasLine(const std::string& line) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const std::string& l : _lines) {
      if (l == line) return true;
    }
    return false;
  }
  int CountLinesContaining(const std::string& part) const {
    std::lock_guard<std::mutex> lock(_mutex);
    int n = 0;
    for (const std::string& l : _lines) {
      if (l.find(part) != std::string::npos) n++;
    }
    return n;
  }
  bool WaitForLine(const std::string& line, int tries = 500, int ms = 10) const {
    return WaitFor([&] { return HasLine(line); }, tries, ms);
  }
  std::string Dump() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string all;
    for (const std::string& l : _lines) all += l + "\n";
    return all;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
};

// ScopedLogCollector: a LogCollector registered for the scope.
class ScopedLogCollector {
 public:
  ScopedLogCollector() : _ref(new LogCollector) { (void)PutLogCallback(_ref); }
  ~ScopedLogCollector() {
    _ref->Flush();
    (void)RemoveLogCallback(_ref);
  }
  LogCollector& operator*() const { return *static_cast<LogCollector*>(_ref.GetItemPointer()); }
  LogCollector* operator->() const { return static_cast<LogCollector*>(_ref.GetItemPointer()); }

 private:
  LogCallbackRef _ref;
};

// StoppableServer: a server that looks at a stop request every 10 ms (through its own pulse, so
// that no session or factory of the test's count is needed for it).
class StoppableServer : public ReflectServer {
 public:
  explicit StoppableServer(MemoryAllocator* allocator = nullptr) : ReflectServer(allocator) {}
  uint64 GetPulseTime(uint64 now, uint64 /*prev*/) override { return now + 10000; }
  void Pulse(uint64 /*now*/, uint64 /*scheduled*/) override {
    if (_stopRequested) EndServer();
  }
  void RequestStop() { _stopRequested = true; }

 private:
  std::atomic<bool> _stopRequested{false};
};

// LoopThread: runs server's loop on a thread of its own; Stop asks it to end, joins it and
// cleans the server up. The test touches the server only before Start and after Stop.
class LoopThread {
 public:
  explicit LoopThread(StoppableServer& server) : _server(server) {}
  ~LoopThread() { (void)Stop(); }
  void Start() {
    _thread = std::thread([this] {
      _result = _server.ServerProcessLoop();
      _finished = true;
    });
  }
  bool IsFinished() const { return _finished; }
  status_t Stop() {
    if (!_thread.joinable()) return _result;
    _server.RequestStop();
    _thread.join();
    _server.Cleanup();
    return _result;
  }

 private:
  StoppableServer& _server;
  std::thread _thread;
  std::atomic<bool> _finished{false};
  status_t _result = B_ERROR;
};

// TestClient: a real TCP client of the server, speaking the framed message stream.
class TestClient {
 public:
  TestClient() : _gateway(new MessageIOGateway()) {}
  ~TestClient() { Close(); }

  // Connect: to 127.0.0.1:port; receiveBuffer, when not 0, is set before connecting.
  status_t Connect(uint16 port, uint32 receiveBuffer = 0) {
    _socket = socket(AF_INET, SOCK_STREAM, 0);
    if (_socket < 0) return B_ERROR;
    if (receiveBuffer != 0) (void)SetSocketReceiveBufferSize(_socket, receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(KORVEL_LOOPBACK_IP);
    if (connect(_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return B_ERROR;
    _gateway->SetDataIO(DataIORef(new TCPSocketDataIO(_socket, false)));
    return B_NO_ERROR;
  }

  // Send: writes msg completely; -1 on error or after timeoutMs.
  status_t Send(const MessageRef& msg, int timeoutMs = 10000) {
    if (_gateway->AddOutgoingMessage(msg) != B_NO_ERROR) return B_ERROR;
    const uint64 end = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (_gateway->HasBytesToOutput()) {
      if (_gateway->DoOutput() < 0) return B_ERROR;
      if (!_gateway->HasBytesToOutput()) break;
      if (GetRunTime64() > end) return B_ERROR;
      pollfd p{_socket, POLLOUT, 0};
      (void)poll(&p, 1, 50);
    }
    return B_NO_ERROR;
  }

  // SendRaw: writes bytes as they are.
  status_t SendRaw(const void* bytes, uint32 n) {
    return (send(_socket, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n)) ? B_NO_ERROR
                                                                              : B_ERROR;
  }

  // Receive: the next message, or a null reference when none came within timeoutMs or the
  // connection ended.
  MessageRef Receive(int timeoutMs = 10000) {
    const uint64 end = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (_received.IsEmpty()) {
      pollfd p{_socket, POLLIN, 0};
      (void)poll(&p, 1, 50);
      if (_gateway->DoInput(_received) < 0) {
        _closed = true;
        break;
      }
      if (GetRunTime64() > end) break;
    }
    MessageRef msg;
    (void)_received.RemoveHead(msg);
    return msg;
  }

  // WaitForClose: whether the server closed the connection within timeoutMs (messages that
  // arrive meanwhile are dropped).
  bool WaitForClose(int timeoutMs = 10000) {
    const uint64 end = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (!_closed && GetRunTime64() <= end) {
      pollfd p{_socket, POLLIN, 0};
      (void)poll(&p, 1, 50);
      if (_gateway->DoInput(_received) < 0) _closed = true;
      _received.Clear();
    }
    return _closed;
  }

  // DrainInput: one non-blocking input step; numMessages receives how many messages it completed
  // (they are dropped). The input step's result: bytes read, or -1 when the connection ended.
  int32 DrainInput(uint32& numMessages) {
    const int32 r = _gateway->DoInput(_received);
    numMessages = _received.GetNumItems();
    _received.Clear();
    return r;
  }

  void Close() {
    if (_gateway.IsValid() && _gateway->GetDataIO().IsValid()) _gateway->GetDataIO()->Shutdown();
    _socket = -1;
  }

  int GetSocket() const { return _socket; }

  // GetLocalPort: the client's own port.
  uint16 GetLocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (getsockname(_socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
  }

 private:
  int _socket = -1;
  bool _closed = false;
  MessageIOGatewayRef _gateway;
  QueueGatewayMessageReceiver _received;
};

// ExpectedClientHost: the host text the server gives a client on 127.0.0.1 (loopback is mapped to
// the local address).
inline std::string ExpectedClientHost() {
  return Inet_NtoA(GetHostByName("127.0.0.1", true)).Cstr();
}

// MakeTestMessage: a message with what code and one int32 field "n".
inline MessageRef MakeTestMessage(uint32 what, int32 n) {
  MessageRef msg = GetMessageFromPool(what);
  (void)msg->AddInt32("n", n);
  return msg;
}

}  // namespace testing
}  // namespace korvel

#endif
