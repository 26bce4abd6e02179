// SysexMixerTestSupport.h: for the tests of mixerd's frame session and its gateway: the far end
// of the hub link, which collects the sysexes written to it, builders of expected sysexes, and a
// reader of the value blocks of the host protocol. For test programs only.
#ifndef VEXO_MIXERD_SYSEXMIXERTESTSUPPORT_H
#define VEXO_MIXERD_SYSEXMIXERTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/kz700/KZ700TestSupport.h"
#include "app/kz700/LegacyConversion.h"
#include "app/kz700/LegacySysex.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/system/PortTestSupport.h"

namespace vexo {
namespace testing {

// LogWatch: the log lines written, from any thread, while it is alive.
class LogWatch {
 public:
  LogWatch() : _cb(new Recorder) { korvel::PutLogCallback(_cb); }
  ~LogWatch() { korvel::RemoveLogCallback(_cb); }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // How many lines so far contain text.
  int Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(Get()->mutex);
    int n = 0;
    for (const std::string& l : Get()->lines) n += (l.find(text) != std::string::npos) ? 1 : 0;
    return n;
  }
  // Waits until at least count lines contain text; false when none came within timeoutMs.
  bool WaitFor(const std::string& text, int count = 1, int timeoutMs = 10000) const {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (Count(text) < count) {
      if (korvel::GetRunTime64() >= end) return false;
      usleep(2000);
    }
    return true;
  }

 private:
  class Recorder : public korvel::LogLineCallback {
   public:
    void LogLine(long, int, const char* line) override {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  Recorder* Get() const { return static_cast<Recorder*>(_cb.GetItemPointer()); }

  korvel::LogCallbackRef _cb;
};

// The sysexes that arrive on one end of a link, each from F0 to F7.
class SysexReader {
 public:
  explicit SysexReader(int fd = -1) : _fd(fd) {}
  void SetFD(int fd) { _fd = fd; }
  int GetFD() const { return _fd; }

  // With skipPings the frame session's periodic pings (general and configuration) are dropped.
  void SetSkipPings(bool skip) { _skipPings = skip; }

  // The next whole sysex, or an empty one when none arrived within timeoutMs.
  Bytes Next(int timeoutMs = 3000) {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (true) {
      Bytes out;
      if (Take(out)) {
        if (_skipPings && IsPing(out)) continue;
        return out;
      }
      const uint64 now = korvel::GetRunTime64();
      if (now >= end || !ReadSome(static_cast<int>((end - now) / 1000) + 1)) return Bytes();
    }
  }

  // Every sysex that arrives until none comes for quietMs.
  std::vector<Bytes> Drain(int quietMs = 200) {
    std::vector<Bytes> all;
    for (Bytes b = Next(quietMs); !b.empty(); b = Next(quietMs)) all.push_back(b);
    return all;
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    uint8 buf[65536];
    const ssize_t n = read(_fd, buf, sizeof(buf));
    if (n <= 0) return false;
    _pending.insert(_pending.end(), buf, buf + n);
    return true;
  }
  bool Take(Bytes& out) {
    size_t start = 0;
    while (start < _pending.size() && _pending[start] != SYSEX_START) start++;
    for (size_t i = start; i < _pending.size(); i++) {
      if (_pending[i] == SYSEX_END) {
        out.assign(_pending.begin() + static_cast<long>(start),
                   _pending.begin() + static_cast<long>(i) + 1);
        _pending.erase(_pending.begin(), _pending.begin() + static_cast<long>(i) + 1);
        return true;
      }
    }
    return false;
  }

  static bool IsPing(const Bytes& b) {
    return b.size() >= 7 && ((b[3] == SYSSUB && b[5] == 0x21) || (b[3] == VT4SUB && b[5] == 0x25));
  }

  int _fd;
  bool _skipPings = false;
  Bytes _pending;
};

// The payload of a checksummed sysex (between F0 and the checksum); empty when the sysex is too
// short or its checksum is wrong.
inline Bytes PayloadOf(const Bytes& sysex) {
  if (sysex.size() < 3) return Bytes();
  const Bytes payload(sysex.begin() + 1, sysex.end() - 2);
  if (CalculateSysexChecksum(payload.data(), static_cast<uint32>(payload.size())) !=
      sysex[sysex.size() - 2]) {
    return Bytes();
  }
  return payload;
}

// The whole checksummed sysex of a payload.
inline Bytes SysexOf(const Bytes& payload) {
  Bytes out;
  out.push_back(SYSEX_START);
  out.insert(out.end(), payload.begin(), payload.end());
  out.push_back(CalculateSysexChecksum(payload.data(), static_cast<uint32>(payload.size())));
  out.push_back(SYSEX_END);
  return out;
}

// The seven bytes of the legacy form of address (empty when it has none).
inline Bytes LegacyItemOf(const ControlPointAddress& address) {
  ControlPointAddress legacy;
  if (ConvertToLegacy(address, legacy, nullptr, nullptr, nullptr) < 0) return Bytes();
  uint8 out[SYSEX_ADDRESS_ITEM_SIZE];
  (void)AddAddressToSysex(out, legacy);
  return Bytes(out, out + SYSEX_ADDRESS_ITEM_SIZE);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One block of a value-block payload.
struct ValueBlock {
  ControlPointAddress first;
  ControlPointAddress last;
  bool hasValue = false;
  ControlPointValue value;
  uint32 stamp = 0;
};

// The blocks behind a header of headerLength bytes; false when the payload does not read.
inline bool ReadValueBlocks(const Bytes& payload, uint32 headerLength,
                            std::vector<ValueBlock>& out) {
  if (payload.size() < headerLength) return false;
  const uint8* p = payload.data() + headerLength;
  const uint8* end = payload.data() + payload.size();
  ValueBlock block;
  int corners = 0;
  while (p < end) {
    const uint8 tag = *p++;
    if (tag == SYSEX_TAG_ADDRESS) {
      ControlPointAddress a;
      if (ParseNextAddressFromSysex(p, end, a) != korvel::B_NO_ERROR) return false;
      if (corners++ == 0) block.first = a;
      block.last = a;
    } else if (tag >= SYSEX_TAG_STRING && tag <= SYSEX_TAG_MESSAGE) {
      if (ParseNextValueFromSysex(tag, p, end, block.value) != korvel::B_NO_ERROR) return false;
      block.hasValue = true;
    } else if (tag == 0x7F || tag == 0x7E) {
      if (tag == 0x7E) {
        if (end - p < 5) return false;
        block.stamp = ParseValueFromSysex(p, 5);
        p += 5;
      }
      if (corners == 0) return false;
      out.push_back(block);
      block = ValueBlock();
      corners = 0;
    } else {
      return false;
    }
  }
  return corners == 0;
}

// The integer values (int8, int16 or int32) of field name, in order.
inline std::vector<korvel::int64> IntsOf(const korvel::Message& msg, const char* name) {
  std::vector<korvel::int64> out;
  for (uint32 i = 0;; i++) {
    int32 v32 = 0;
    int16 v16 = 0;
    int8 v8 = 0;
    if (msg.FindInt32(name, i, v32) == korvel::B_NO_ERROR) {
      out.push_back(v32);
    } else if (msg.FindInt16(name, i, v16) == korvel::B_NO_ERROR) {
      out.push_back(v16);
    } else if (msg.FindInt8(name, i, v8) == korvel::B_NO_ERROR) {
      out.push_back(v8);
    } else {
      return out;
    }
  }
}

// Appends value as k seven-bit groups, least significant first.
inline void PutGroups(Bytes& p, uint64 value, uint32 k) {
  uint8 g[10];
  PutSevenBitGroups(g, value, k);
  p.insert(p.end(), g, g + k);
}

// The payload of a frame's reply to the host: command from source, then the bytes given (the
// first of them is byte 6).
inline Bytes HostReply(uint8 source, uint8 command, const Bytes& payload = Bytes()) {
  Bytes p = {0x1F, 0x7E, 0x31, 0x3E, source, command};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// A frame session that remembers each configuration sending and what the session held then.
class RecordingFrameSession : public SysexKZ700MixerSession {
 public:
  struct ConfigSend {
    bool isAutoSent = false;
    bool hadExtra = false;
    korvel::String extraTitle;  // the extra's "title", when it had one
    bool configPublished = false;
    uint32 busOutputRows = 0, busOutputColumns = 0, inputAuxRows = 0, inputAuxColumns = 0;
    uint32 numLabels = 0;  // virtual labels held at that time
  };
  explicit RecordingFrameSession(uint32 options = 0xFFFFFFC7,
                                 const korvel::String& sharedArea = korvel::String())
      : SysexKZ700MixerSession(sharedArea, korvel::String("test"), options) {
    // Metering sockets take a port the system chooses unless a test sets a base of its own.
    SetMeterBasePort(0);
  }

  void ResendConfigToAll(bool isAutoSent, const korvel::Message* extra) override {
    ConfigSend s;
    s.isAutoSent = isAutoSent;
    s.hadExtra = (extra != nullptr);
    if (extra != nullptr) (void)extra->FindString("title", s.extraTitle);
    const ControlPointValue* cfg =
        GetVirtualControlPointTable().GetValue(ControlPointAddress(kz::System, kz::Config));
    s.configPublished = (cfg != nullptr && cfg->GetType() == CPV_TYPE_CONFIG);
    s.busOutputRows = GetBusOutputWaitFadeArray().GetNumRows();
    s.busOutputColumns = GetBusOutputWaitFadeArray().GetNumColumns();
    s.inputAuxRows = GetInputAuxWaitFadeArray().GetNumRows();
    s.inputAuxColumns = GetInputAuxWaitFadeArray().GetNumColumns();
    s.numLabels = CountVirtualLabels();
    sends.push_back(s);
    SysexKZ700MixerSession::ResendConfigToAll(isAutoSent, extra);
  }
  void SendCommandToDSPs(uint8 target, uint32 command, const IControlPointAddressSet& addresses,
                         uint8 flags) override {
    dspCommands.push_back(command);
    labelsAtDSPCommand.push_back(CountVirtualLabels());
    SysexKZ700MixerSession::SendCommandToDSPs(target, command, addresses, flags);
  }
  uint32 CountVirtualLabels() const {
    uint32 n = 0;
    for (auto it = GetVirtualControlPointTable().GetIterator(); it.HasData();) {
      const ControlPointAddress* a = it.GetNextKey();
      n += (a->GetSlot(1) == kz::Label) ? 1 : 0;
    }
    return n;
  }

  std::vector<ConfigSend> sends;
  std::vector<uint32> dspCommands;
  std::vector<uint32> labelsAtDSPCommand;
};

// A mixer server whose mixer session is a RecordingFrameSession on a socket pair that stands for
// the hub link; the test holds the hub's end.
class FrameSessionServer {
 public:
  bool Start(uint32 options = 0xFFFFFFC7, const korvel::String& sharedArea = korvel::String()) {
    int serverEnd = -1, hubEnd = -1;
    if (korvel::CreateConnectedSocketPair(serverEnd, hubEnd, true) != korvel::B_NO_ERROR) {
      return false;
    }
    _hubEnd = hubEnd;
    hub.SetFD(hubEnd);
    MixerServerThread::Options o;
    o.hostMode = false;
    o.frameSocket = serverEnd;
    o.maker = [options, sharedArea] {
      return korvel::AbstractReflectSessionRef(new RecordingFrameSession(options, sharedArea));
    };
    if (!server.Start(o)) return false;
    // The session's start-up (hub registration, state request, dropping every subscription)
    // ends with the first general ping; the tests see what follows it, without pings.
    for (Bytes b = hub.Next(); !b.empty(); b = hub.Next()) {
      startup.push_back(b);
      if (b.size() >= 7 && b[3] == SYSSUB && b[5] == 0x21) {
        hub.SetSkipPings(true);
        return true;
      }
    }
    return false;
  }
  ~FrameSessionServer() {
    server.Stop();
    if (_hubEnd >= 0) korvel::CloseSocket(_hubEnd);
  }

  // Writes a checksummed sysex of payload into the session's hub link.
  bool FromHub(const Bytes& payload) {
    const Bytes bytes = SysexOf(payload);
    return write(_hubEnd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Polls pred on the loop's thread until it holds; false when it did not within timeoutMs.
  bool WaitOnSession(const std::function<bool(RecordingFrameSession&)>& pred,
                     int timeoutMs = 10000) {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
    while (true) {
      bool held = false;
      if (!OnSession([&](RecordingFrameSession& s) { held = pred(s); })) return false;
      if (held) return true;
      if (korvel::GetRunTime64() >= end) return false;
      usleep(2000);
    }
  }

  // Runs fn with the frame session on the loop's thread; false when it could not.
  bool OnSession(const std::function<void(RecordingFrameSession&)>& fn) {
    bool found = false;
    const bool ran = server.RunOnServer([&](korvel::ReflectServer& s) {
      auto it = s.GetSessions();
      for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
        RecordingFrameSession* session = dynamic_cast<RecordingFrameSession*>(r->GetItemPointer());
        if (session != nullptr) {
          fn(*session);
          found = true;
          return;
        }
      }
    });
    return ran && found;
  }

  // A client of the server, connected.
  bool Connect(MixerTestClient& client) { return client.Connect(server.GetPort()); }
  // A client connected as the project server's link: it publishes "mixermonitor".
  bool ConnectAsProjectServer(MixerTestClient& project) {
    korvel::Message publish(korvel::PR_COMMAND_SETDATA);
    return Connect(project) &&
           publish.AddMessage("mixermonitor", korvel::GetMessageFromPool(1)) ==
               korvel::B_NO_ERROR &&
           project.Send(publish) && project.Sync();
  }

  MixerServerThread server;
  SysexReader hub;
  // The sysexes of the session's start-up, the first ping last.
  std::vector<Bytes> startup;

 private:
  int _hubEnd = -1;
};

// Binds a UDP port (0: one the system chooses), without port sharing, on every local address
// and closes it again; the port bound, 0 when it could not be bound.
inline uint16 BindUDPOnce(uint16 port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof(a);
  uint16 bound = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    bound = ntohs(a.sin_port);
  }
  if (s >= 0) close(s);
  return bound;
}
inline bool UDPPortIsFree(uint16 port) { return BindUDPOnce(port) == port; }

// A meter base port whose ports base + offset are all free now; 0 when none was found.
inline uint16 FreeMeterBase(std::initializer_list<uint16> offsets) {
  return korvel::testing::UnusedPortBase(std::vector<int>(offsets.begin(), offsets.end()));
}

// The frames' correction of the meter server address (31/3C) from frame 3.
inline Bytes MeterServerCorrection(uint32 address) {
  Bytes p = {0x1F, 0x7E, 0x31, 0x3E, 0x03, 0x3C};
  uint8 g[5];
  PutSevenBitGroups(g, address, 5);
  p.insert(p.end(), g, g + 5);
  PutSevenBitGroups(g, 0xFFFFFF00, 5);
  p.insert(p.end(), g, g + 5);
  return p;
}

// Sends a level datagram for meter (a (category, Meter, i) address) from the loopback address
// sender to port until client holds the level; false when it did not within the bound.
inline bool DeliversMeterLevel(MixerTestClient& client, const ControlPointAddress& meter,
                               uint32 sender, uint16 port, uint8 byte, float level) {
  const int from = UDPSenderFrom(sender);
  if (from < 0) return false;
  const Bytes d =
      MeterDatagram(1).Section(meter.GetSlot(0), meter.GetSlot(1), meter.GetSlot(2), {byte}).Bytes();
  bool seen = false;
  for (int tries = 0; tries < 100 && !seen; tries++) {
    (void)korvel::SendDataUDP(from, d.data(), static_cast<uint32>(d.size()), true,
                              korvel::KORVEL_LOOPBACK_IP, port);
    for (korvel::MessageRef m = client.NextWhat(MIXER_REPLY_VALUES_UPDATED, 50);
         m.IsValid() && !seen; m = client.NextWhat(MIXER_REPLY_VALUES_UPDATED, 50)) {
      const ControlPointValue v = ValueAt(*m(), meter);
      seen = (v.GetType() == CPV_TYPE_FLOAT && v.GetFloat() == level);
    }
  }
  korvel::CloseSocket(from);
  return seen;
}

}  // namespace testing
}  // namespace vexo

#endif
