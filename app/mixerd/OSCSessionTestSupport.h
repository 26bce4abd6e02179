// OSCSessionTestSupport.h: for the tests of mixerd's OSC session: a session whose transport is
// one loopback UDP socket (what the real transports do is theirs), the test's own OSC peer socket,
// and a mixer server with a frame session and such a session on it. For test programs only.
#ifndef VEXO_MIXERD_OSCSESSIONTESTSUPPORT_H
#define VEXO_MIXERD_OSCSESSIONTESTSUPPORT_H

#include <poll.h>

#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/OSCSession.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "app/osc/OSCTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace testing {

// An OSC session on a bound UDP socket: every datagram is one packet, every queued packet one
// datagram to its ip and port. It is the process's UDP session while attached and records the
// subscription calls it gets.
class LoopbackOSCSession : public OSCSession {
 public:
  struct Call {
    std::string what;  // "subscribe", "unsubscribe", "unsubscribeall"
    uint32 addresses;  // size of the set (0 for unsubscribeall)
    uint16 port;
  };

  status_t AttachedToServer() override {
    if (OSCSession::AttachedToServer() != korvel::B_NO_ERROR) return korvel::B_ERROR;
    SetOSCUDPSession(this);
    return korvel::B_NO_ERROR;
  }
  void AboutToDetachFromServer() override {
    SetOSCUDPSession(nullptr);
    OSCSession::AboutToDetachFromServer();
  }
  int32 DoInput(korvel::AbstractGatewayMessageReceiver&, uint32) override {
    int32 total = 0;
    for (int i = 0; i < 64; i++) {
      OSCPacketBufferRef p = OSCAllocPacketBuffer(0, 0, 0);
      if (!p()) return total;
      uint32 ip = 0;
      uint16 port = 0;
      const int32 n = korvel::ReceiveDataUDP(GetSessionSelectSocket(), p->data,
                                             kOSCPacketBufferSize, false, &ip, &port);
      if (n < 0) return -1;
      if (n == 0) return total;
      p->size = static_cast<uint32>(n);
      p->ip = ip;
      p->port = port;
      OSCPacketReceived(p);
      total += n;
    }
    return total;
  }
  int32 DoOutput(uint32) override {
    int32 total = 0;
    OSCPacketBufferRef p;
    while (GetOutgoingPackets().RemoveHead(p) == korvel::B_NO_ERROR) {
      const int32 n = korvel::SendDataUDP(GetSessionSelectSocket(), p->data, p->size, false,
                                          p->ip, p->port);
      if (n > 0) total += n;
    }
    return total;
  }
  status_t OSCSubscribe(const ControlPointAddressSetRef& set, uint32, uint16 port) override {
    calls.push_back({"subscribe", set->GetSize(), port});
    return korvel::B_NO_ERROR;
  }
  status_t OSCUnsubscribe(const ControlPointAddressSetRef& set, uint32, uint16 port) override {
    calls.push_back({"unsubscribe", set->GetSize(), port});
    return korvel::B_NO_ERROR;
  }
  status_t OSCUnsubscribeAll(uint32, uint16 port) override {
    calls.push_back({"unsubscribeall", 0, port});
    return korvel::B_NO_ERROR;
  }
  void HeardFromClient(uint32, uint16) override { heard++; }
  const char* GetTypeName() const override { return "LoopbackOSCSession"; }

  std::vector<Call> calls;
  int heard = 0;
};

// The test's end: a UDP socket on 127.0.0.1 that sends packets to the session and reads what
// comes back.
class OSCPeer {
 public:
  OSCPeer() {
    _fd = korvel::CreateUDPSocket();
    if (_fd >= 0) (void)korvel::BindUDPSocket(_fd, 0, &port, korvel::KORVEL_LOOPBACK_IP);
  }
  ~OSCPeer() { korvel::CloseSocket(_fd); }
  OSCPeer(const OSCPeer&) = delete;
  OSCPeer& operator=(const OSCPeer&) = delete;

  bool Send(const Bytes& packet, uint16 to) {
    return korvel::SendDataUDP(_fd, packet.data(), static_cast<uint32>(packet.size()), true,
                               korvel::KORVEL_LOOPBACK_IP, to) == static_cast<int32>(packet.size());
  }
  // The next datagram, or an empty one when none came within timeoutMs.
  Bytes Receive(int timeoutMs = 3000) {
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return Bytes();
    Bytes b(kOSCPacketBufferSize + 16);
    const int32 n = korvel::ReceiveDataUDP(_fd, b.data(), static_cast<uint32>(b.size()), false);
    b.resize((n > 0) ? static_cast<size_t>(n) : 0);
    return b;
  }

  uint16 port = 0;

 private:
  int _fd = -1;
};

inline Bytes BE32(uint32 v) {
  Bytes b;
  PutBE32(b, v);
  return b;
}
inline Bytes FloatBytes(float f) {
  uint32 u = 0;
  memcpy(&u, &f, sizeof(u));
  return BE32(u);
}
inline Bytes Text(const std::string& s) {
  Bytes b;
  PutPadded(b, s);
  return b;
}
// An OSC blob of the bytes given, padded.
inline Bytes Blob(const Bytes& bytes) {
  Bytes b = BE32(static_cast<uint32>(bytes.size()));
  b.insert(b.end(), bytes.begin(), bytes.end());
  while ((b.size() % 4) != 0) b.push_back(0);
  return b;
}
// An address blob of the slots given.
inline Bytes AddressBlob(std::initializer_list<int16> slots) {
  Bytes raw;
  for (int16 s : slots) {
    raw.push_back(static_cast<uint8>(static_cast<uint16>(s) >> 8));
    raw.push_back(static_cast<uint8>(s));
  }
  return Blob(raw);
}

// A point whose integer values reach the frames unchanged, and its address blob.
inline ControlPointAddress Duration(int16 i) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::Duration, i);
}
inline Bytes DurationBlob(int16 i) {
  return AddressBlob({kz::Automation, kz::Active, kz::Duration, i});
}

// The legacy form in which address reaches the frames (all zero when it has none).
inline ControlPointAddress LegacyOf(const ControlPointAddress& address) {
  ControlPointAddress legacy;
  if (ConvertToLegacy(address, legacy, nullptr, nullptr, nullptr) < 0) return ControlPointAddress();
  return legacy;
}

inline std::string WithoutNewline(const std::string& line) {
  return (!line.empty() && line.back() == '\n') ? line.substr(0, line.size() - 1) : line;
}

// A frame session server with a LoopbackOSCSession on it and the test's peer.
class OSCSessionServer {
 public:
  bool Start() {
    if (!frames.Start()) return false;
    const int fd = korvel::CreateUDPSocket();
    if (fd < 0 || korvel::BindUDPSocket(fd, 0, &oscPort, korvel::KORVEL_LOOPBACK_IP) != 0) {
      korvel::CloseSocket(fd);
      return false;
    }
    status_t added = korvel::B_ERROR;
    const bool ran = frames.server.RunOnServer([&](korvel::ReflectServer& s) {
      session = new LoopbackOSCSession;
      added = s.AddNewSession(korvel::AbstractReflectSessionRef(session), fd);
    });
    return ran && added == korvel::B_NO_ERROR;
  }

  bool Send(const Bytes& packet) { return peer.Send(packet, oscPort); }

  // The payloads that reach the hub for the packets sent so far: a stop of player 63 follows
  // them, and everything before it is returned.
  std::vector<Bytes> SentToFrames() {
    const Bytes marker = {0x1F, 0x7E, 0x10, 0x3F, 0x0D, 0x3F};
    Bytes stop = Message("/stop", ",i");
    PutBE32(stop, 63);
    EXPECT_TRUE(Send(stop));
    std::vector<Bytes> out;
    for (Bytes b = frames.hub.Next(); !b.empty(); b = frames.hub.Next()) {
      const Bytes p = PayloadOf(b);
      if (p == marker) return out;
      out.push_back(p);
    }
    ADD_FAILURE() << "the marker never reached the hub";
    return out;
  }

  // Runs fn with the OSC session on the loop's thread.
  bool OnOSC(const std::function<void(LoopbackOSCSession&)>& fn) {
    return frames.server.RunOnServer([&](korvel::ReflectServer&) { fn(*session); });
  }

  // The log lines so far, read on the loop's thread (where they are written).
  std::vector<DBTestLogCapture::Line> LogLines(const OSCLogRecorder& log) {
    std::vector<DBTestLogCapture::Line> lines;
    (void)frames.server.RunOnServer([&](korvel::ReflectServer&) { lines = log.Lines(); });
    return lines;
  }

  FrameSessionServer frames;
  LoopbackOSCSession* session = nullptr;  // owned by the server
  uint16 oscPort = 0;
  OSCPeer peer;
};

}  // namespace testing
}  // namespace vexo

#endif
