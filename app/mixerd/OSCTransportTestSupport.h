// OSCTransportTestSupport.h: for the tests of mixerd's OSC transports: a frame session server
// with the real OSC UDP session and the OSC TCP factory on one port, a length-framing TCP client,
// and a clock the tests move. For test programs only.
#ifndef VEXO_MIXERD_OSCTRANSPORTTESTSUPPORT_H
#define VEXO_MIXERD_OSCTRANSPORTTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/OSCSessionTestSupport.h"
#include "app/mixerd/OSCTCPSession.h"
#include "app/mixerd/OSCUDPSession.h"

namespace vexo {
namespace testing {

// A clock that runs with the run time plus an offset the test adds to.
inline std::atomic<uint64>& TestClockOffset() {
  static std::atomic<uint64> offset(0);
  return offset;
}
inline uint64 TestClock() { return korvel::GetRunTime64() + TestClockOffset().load(); }

inline ControlPointValue IntValue(int32 v) {
  ControlPointValue value;
  value.SetInt32(v);
  return value;
}
// The "/got" of a subscription update of one Duration point.
inline Bytes GotDuration(int16 i, int32 v) {
  return Concat({Text("/got"), Text(",sbi"), Text(""), DurationBlob(i),
                 BE32(static_cast<uint32>(v))});
}
// "/ping" with one string, and its answer.
inline Bytes PingWith(const std::string& text) { return Message("/ping", ",s", Text(text)); }
inline Bytes PongWith(const std::string& text) {
  return Concat({Text("/pong"), Text(",s"), Text(text)});
}

// A "/log" message of exactly one packet's 2048 bytes, and the text it logs.
inline std::string FullPacketText() { return std::string(2035, 'q'); }
inline Bytes FullLogPacket() { return Message("/log", ",s", Text(FullPacketText())); }

// A frame session server with the OSC UDP session and the OSC TCP factory on one port.
class OSCTransportServer {
 public:
  // key: the shared-memory key, as mixerd's shmem word (empty: none); the sessions check the
  // allow-list area of the key, and the frame session evicts by it.
  bool Start(const korvel::String& key = korvel::String()) {
    if (!frames.Start(0xFFFFFFC7, key)) return false;
    const korvel::String area = key.HasChars() ? key + "_allowedips" : korvel::String();
    // The UDP port is the system's choice; the TCP factory takes the same number, as in mixerd.
    for (int attempt = 0; attempt < 20; attempt++) {
      status_t result = korvel::B_ERROR;
      const bool ran = frames.server.RunOnServer([&](korvel::ReflectServer& s) {
        uint16 port = 0;
        if (AddOSCUDPSession(s, port, area) != korvel::B_NO_ERROR) return;
        if (PutOSCTCPSessionFactory(s, port, area) != korvel::B_NO_ERROR) {
          // That TCP port is taken: drop the session and try another.
          if (OSCSession* udp = GetOSCUDPSession()) udp->EndSession();
          return;
        }
        oscPort = port;
        result = korvel::B_NO_ERROR;
      });
      if (!ran) return false;
      if (result == korvel::B_NO_ERROR) return true;
      if (!WaitForNoUDPSession()) return false;
    }
    return false;
  }

  bool Send(const Bytes& packet) { return peer.Send(packet, oscPort); }

  // Runs fn with the UDP session on the loop's thread; false when there is none.
  bool OnUDP(const std::function<void(OSCUDPSession&)>& fn) {
    bool found = false;
    const bool ran = frames.server.RunOnServer([&](korvel::ReflectServer&) {
      OSCUDPSession* udp = dynamic_cast<OSCUDPSession*>(GetOSCUDPSession());
      if (udp == nullptr) return;
      found = true;
      fn(*udp);
    });
    return ran && found;
  }
  // Polls pred on the loop's thread until it holds (false after timeoutMs).
  bool WaitOnUDP(const std::function<bool(OSCUDPSession&)>& pred, int timeoutMs = 10000) {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (true) {
      bool held = false;
      if (!OnUDP([&](OSCUDPSession& s) { held = pred(s); })) return false;
      if (held) return true;
      if (korvel::GetRunTime64() >= end) return false;
      usleep(2000);
    }
  }
  // Pulses the UDP session now (on its own clock's terms).
  bool PulseUDP() {
    return OnUDP([](OSCUDPSession& s) { s.Pulse(korvel::GetRunTime64(), 0); });
  }
  // Changes of points as if the frames had reported them, in one received batch.
  bool FramesReport(const std::vector<std::pair<ControlPointAddress, ControlPointValue>>& changes) {
    return frames.OnSession([&](RecordingFrameSession& s) {
      s.BeginGatewayMessageReceivedBatch();
      for (const auto& c : changes) {
        SingleAddressSet a(c.first);
        ListValueSet v(c.second);
        s.ControlPointsUpdated(a, v);
      }
      s.EndGatewayMessageReceivedBatch();
    });
  }

  FrameSessionServer frames;
  uint16 oscPort = 0;
  OSCPeer peer;

 private:
  bool WaitForNoUDPSession() {
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (korvel::GetRunTime64() < end) {
      bool gone = false;
      if (!frames.server.RunOnServer(
              [&](korvel::ReflectServer&) { gone = (GetOSCUDPSession() == nullptr); })) {
        return false;
      }
      if (gone) return true;
      usleep(2000);
    }
    return false;
  }
};

// A client of OSC over TCP on 127.0.0.1: each packet behind its big-endian length word.
class OSCTCPClient {
 public:
  OSCTCPClient() = default;
  ~OSCTCPClient() { korvel::CloseSocket(_fd); }
  OSCTCPClient(const OSCTCPClient&) = delete;
  OSCTCPClient& operator=(const OSCTCPClient&) = delete;

  // A blocking connection; a receive buffer size other than 0 is set before connecting.
  bool Connect(uint16 port, int receiveBuffer = 0) {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    if (_fd < 0) return false;
    if (receiveBuffer > 0 &&
        setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)) != 0) {
      return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  // The bytes as they are, in one write (false once the server has gone).
  bool SendRaw(const Bytes& bytes) {
    return bytes.empty() ||
           send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(const Bytes& packet) { return SendRaw(Framed(packet)); }
  static Bytes Framed(const Bytes& packet) {
    Bytes out = BE32(static_cast<uint32>(packet.size()));
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
  }
  // The next framed packet, or an empty one when none came within timeoutMs (or the stream
  // ended).
  Bytes Receive(int timeoutMs = 5000) {
    Bytes word;
    if (!ReadExactly(4, word, timeoutMs)) return Bytes();
    const uint32 length = (static_cast<uint32>(word[0]) << 24) | (word[1] << 16) |
                          (word[2] << 8) | word[3];
    Bytes body;
    if (length > 65536 || !ReadExactly(length, body, timeoutMs)) return Bytes();
    return body;
  }
  // Whether the server closed the connection within timeoutMs; bytes that come first are read
  // and dropped.
  bool WaitForClose(int timeoutMs = 10000) {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    char buffer[4096];
    while (korvel::GetRunTime64() < end) {
      pollfd p{_fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(_fd, buffer, sizeof(buffer));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
  }
  int GetFD() const { return _fd; }

 private:
  bool ReadExactly(uint32 count, Bytes& out, int timeoutMs) {
    out.resize(count);
    uint32 got = 0;
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (got < count) {
      const uint64 now = korvel::GetRunTime64();
      if (now >= end) return false;
      pollfd p{_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>((end - now) / 1000) + 1) <= 0) continue;
      const ssize_t n = read(_fd, out.data() + got, count - got);
      if (n <= 0) return false;
      got += static_cast<uint32>(n);
    }
    return true;
  }

  int _fd = -1;
};

}  // namespace testing
}  // namespace vexo

#endif
