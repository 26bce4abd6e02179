// HubTestSupport.h: for the hub's tests: a raw sysex link (a TCP client of the hub, or the test's
// end of the upstream link) that sends framed bodies and splits what arrives into messages, a
// hub session that executes the few hub commands the tests need to drive it (register, echo,
// prefix, nested), and a hub on its own loop thread with an upstream link. For test programs only.
#ifndef KZTCPCOMD_HUBTESTSUPPORT_H
#define KZTCPCOMD_HUBTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kztcpcomd/KZTCPComSession.h"

namespace kztcpcomd {
namespace testing {

using Bytes = std::vector<uint8>;

// Framed: F0, the body, its checksum, F7.
inline Bytes Framed(const Bytes& body) {
  Bytes out;
  out.push_back(0xF0);
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(tqserverd::TQSysexMessageIOGateway::CalculateChecksum(
      body.data(), static_cast<uint32>(body.size())));
  out.push_back(0xF7);
  return out;
}

// Body: the bytes between F0 and the checksum of a framed message.
inline Bytes Body(const Bytes& framed) {
  return (framed.size() < 3) ? Bytes() : Bytes(framed.begin() + 1, framed.end() - 2);
}

// HubCommand: a hub command body to the hub's id (56): 1F 7E 30 38 <command> <data>.
inline Bytes HubCommand(uint8 command, const Bytes& data = Bytes()) {
  Bytes b = {0x1F, 0x7E, 0x30, HUB_FRAME_ID_HOST_FRAME, command};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// TestHubSession: a client session that executes hub commands 0 (register), 6 (nested), 9 (echo)
// and 15 (prefix), enough for the tests to drive the routing over real connections.
class TestHubSession : public KZTCPComSession {
 public:
  TestHubSession(uint32 receiveWhat, uint32 sendWhat) : KZTCPComSession(receiveWhat, sendWhat) {}

 protected:
  void HandleHubCommand(TCPComIOGatewayInfo& r) override {
    const uint8* b = r.bytes;
    const uint32 n = r.numBytes;
    switch (b[4]) {
      case 0:
        if (n >= 7 && !IsUpstream()) SetClientFilterType(b[5], b[6], (n > 7) ? b[7] : 0);
        break;
      case 6:
        HandleNestedSysex(b + 5, n - 5, r.timestamp);
        break;
      case 9:
        (void)ForwardMessage(*this, b, n);
        break;
      case 15:
        (void)RegisterCustomPrefix(b + 5, n - 5);
        break;
      default:
        break;
    }
  }
};

class TestHubSessionFactory : public korvel::ReflectSessionFactory {
 public:
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String&) override {
    return korvel::AbstractReflectSessionRef(
        new TestHubSession(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES));
  }
};

// SysexLink: one raw byte stream to the hub, owned descriptor.
class SysexLink {
 public:
  explicit SysexLink(int fd = -1) : _fd(fd) {}
  ~SysexLink() { Close(); }
  SysexLink(const SysexLink&) = delete;
  SysexLink& operator=(const SysexLink&) = delete;

  bool ConnectTCP(uint16 port) {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    if (_fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  void Close() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
  }
  bool SendRaw(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }
  bool Send(const Bytes& body) { return SendRaw(Framed(body)); }

  // Sync: sends an echo with a fresh token and returns, framed, every message that arrived
  // before the echo came back (false when it did not within 10 s).
  bool Sync(std::vector<Bytes>& before) {
    const uint32 token = ++_token;
    const Bytes echo = HubCommand(
        9, {static_cast<uint8>(token & 0x7F), static_cast<uint8>((token >> 7) & 0x7F), 0x55});
    if (!Send(echo)) return false;
    const Bytes echoFramed = Framed(echo);
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (korvel::GetRunTime64() < end) {
      while (!_messages.empty()) {
        Bytes m = _messages.front();
        _messages.erase(_messages.begin());
        if (m == echoFramed) return true;
        before.push_back(m);
      }
      if (!ReadSome(100)) return false;
    }
    return false;
  }
  // Drain: the messages that arrive before the next echo, dropped.
  bool Drain() {
    std::vector<Bytes> ignored;
    return Sync(ignored);
  }
  // WaitForMessages: reads until at least count messages are held (or 10 s pass); then takes
  // them all.
  std::vector<Bytes> WaitForMessages(size_t count) {
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (_messages.size() < count && korvel::GetRunTime64() < end) {
      if (!ReadSome(100)) break;
    }
    std::vector<Bytes> out;
    out.swap(_messages);
    return out;
  }
  int GetFD() const { return _fd; }

 private:
  // ReadSome: waits up to ms for bytes and splits them into messages (F0 to F7, or F1 and one
  // byte; the rest is kept for the next read). false when the stream ended.
  bool ReadSome(int ms) {
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    uint8 buf[4096];
    const ssize_t r = recv(_fd, buf, sizeof(buf), 0);
    if (r <= 0) return false;
    _partial.insert(_partial.end(), buf, buf + r);
    for (;;) {
      size_t start = 0;
      while (start < _partial.size() && _partial[start] != 0xF0 && _partial[start] != 0xF1) {
        start++;
      }
      if (start == _partial.size()) {
        _partial.clear();
        break;
      }
      size_t end = start + 1;
      if (_partial[start] == 0xF1) {
        if (end >= _partial.size()) break;
        end++;
      } else {
        while (end < _partial.size() && _partial[end] != 0xF7) end++;
        if (end == _partial.size()) break;
        end++;
      }
      _messages.emplace_back(_partial.begin() + start, _partial.begin() + end);
      _partial.erase(_partial.begin(), _partial.begin() + end);
    }
    return true;
  }

  int _fd;
  uint32 _token = 0;
  Bytes _partial;
  std::vector<Bytes> _messages;
};

// HubOnThread: a hub with the test session factory on a free loopback port and an upstream link
// (type 5) whose other end is the test's SysexLink `upstream`. Start runs the loop on a thread.
class HubOnThread {
 public:
  HubOnThread() : _loop(_server) {}
  ~HubOnThread() { (void)_loop.Stop(); }

  bool Start() {
    korvel::ReflectSessionFactoryRef factory(new TestHubSessionFactory);
    if (_server.PutAcceptFactory(0, factory) != korvel::B_NO_ERROR) return false;
    port = factory->GetPort();
    int hubEnd = -1, testEnd = -1;
    if (korvel::CreateConnectedSocketPair(hubEnd, testEnd, false) != korvel::B_NO_ERROR) {
      return false;
    }
    (void)korvel::SetSocketBlockingEnabled(testEnd, true);
    upstream = std::make_unique<SysexLink>(testEnd);
    upstreamSession = new TestHubSession(HUB_WHAT_TO_FRAMES, HUB_WHAT_FROM_FRAMES);
    korvel::AbstractReflectSessionRef ref(upstreamSession);
    upstreamSession->SetClientFilterType(HUB_CLIENT_UPSTREAM, 0, 0);
    upstreamSession->SetUpstream(true);
    upstreamSession->SetPresetDataIO(korvel::DataIORef(new korvel::TCPSocketDataIO(hubEnd, false)));
    if (_server.AddNewSession(ref, hubEnd) != korvel::B_NO_ERROR) return false;
    _loop.Start();
    return true;
  }

  // Connect: a new client link, registered as type/index/sub when type is not 0, with its
  // registration processed when it returns.
  std::unique_ptr<SysexLink> Connect(uint8 type, uint8 index = 0, uint8 sub = 0) {
    auto link = std::make_unique<SysexLink>();
    if (!link->ConnectTCP(port)) return nullptr;
    if (type != 0 && !link->Send(HubCommand(0, {type, index, sub}))) return nullptr;
    if (!link->Drain()) return nullptr;
    return link;
  }

  korvel::testing::StoppableServer& Server() { return _server; }

  uint16 port = 0;
  std::unique_ptr<SysexLink> upstream;
  TestHubSession* upstreamSession = nullptr;  // owned by the server

 private:
  korvel::testing::StoppableServer _server;
  korvel::testing::LoopThread _loop;
};

// PumpedHub: an upstream link, an All-Hearing client and a plain client; the test writes into a
// link's far end, then pumps the session's input and the receiver's output by hand.
class PumpedHub {
 public:
  struct Link {
    KZTCPComSession* session = nullptr;
    int farEnd = -1;
  };

  // clock, when given, becomes the hub's run-time clock for the object's life.
  explicit PumpedHub(HubClockFunc clock = nullptr) {
    SetFrameID(HUB_FRAME_ID_HOST_FRAME);
    SetHubRunTimeSource(clock);
    upstream = Add(HUB_WHAT_TO_FRAMES, HUB_WHAT_FROM_FRAMES, HUB_CLIENT_UPSTREAM, true);
    receiver = Add(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES, HUB_CLIENT_ALL_HEARING, false);
    client = Add(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES, HUB_CLIENT_DEAF, false);
  }
  ~PumpedHub() {
    server.Cleanup();
    for (int fd : _farEnds) korvel::CloseSocket(fd);
    SetHubRunTimeSource(nullptr);
    SetTimeCodePreferences(0, 0);
  }

  // Add: a session on a new socket pair; gateway, when given, replaces the session's own.
  Link Add(
      uint32 receiveWhat, uint32 sendWhat, uint8 type, bool isUpstream,
      const korvel::AbstractMessageIOGatewayRef& gateway = korvel::AbstractMessageIOGatewayRef()) {
    Link link;
    int hubEnd = -1;
    if (korvel::CreateConnectedSocketPair(hubEnd, link.farEnd, false) != korvel::B_NO_ERROR) {
      return link;
    }
    _farEnds.push_back(link.farEnd);
    link.session = new KZTCPComSession(receiveWhat, sendWhat);
    korvel::AbstractReflectSessionRef ref(link.session);
    link.session->SetClientFilterType(type, 0, 0);
    link.session->SetUpstream(isUpstream);
    if (gateway.IsValid()) link.session->SetGateway(gateway);
    if (server.AddNewSession(ref, hubEnd) != korvel::B_NO_ERROR) link.session = nullptr;
    return link;
  }

  // Feed: bytes into link, read by its session.
  // Feed: false when the bytes could not be written or read.
  bool Feed(const Link& link, const Bytes& bytes) {
    if (write(link.farEnd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    return link.session->DoInput(*link.session, korvel::KORVEL_NO_BYTE_LIMIT) > 0;
  }
  // FeedQuarterFrames: pieces from to to of packed, adding stepMicros to *advance after each.
  bool FeedQuarterFrames(const Link& link, uint32 packed, int from, int to, uint64 stepMicros,
                         std::atomic<uint64>* advance) {
    for (int p = from; p <= to; p++) {
      const uint8 nibble = static_cast<uint8>((packed >> (4 * p)) & 0x0F);
      if (!Feed(link, {0xF1, static_cast<uint8>((p << 4) | nibble)})) return false;
      if (advance != nullptr) *advance += stepMicros;
    }
    return true;
  }
  // Received: every byte the receiver's session writes out now.
  Bytes Received(const Link& link) {
    (void)link.session->DoOutput(korvel::KORVEL_NO_BYTE_LIMIT);
    Bytes out;
    uint8 buf[1024];
    for (;;) {
      const ssize_t r = recv(link.farEnd, buf, sizeof(buf), MSG_DONTWAIT);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }

  korvel::ReflectServer server;
  Link upstream, receiver, client;

 private:
  std::vector<int> _farEnds;
};

}  // namespace testing
}  // namespace kztcpcomd

#endif
