// MixerdBenchSupport.h: for the benches that put mixerd's own server in the path: the server with
// its frame session on one end of a hub connection, ended by a flag at its next pulse; that server
// running on a thread with the hub end left to the bench; and the value-update replies that a
// frame sends up that connection.
#ifndef VEXO_BENCH_MIXERDBENCHSUPPORT_H
#define VEXO_BENCH_MIXERDBENCHSUPPORT_H

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/LegacyConversion.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/MixerServer.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace bench {

// mixerd's server with its frame session on a hub connection; ends at its first pulse after stop.
class BenchMixerd : public MixerServer {
 public:
  explicit BenchMixerd(int hubSocket)
      : MixerServer(korvel::String(), korvel::String("bench"), hubSocket, 0xFFFFFFC7, 0, 0, 0, 0) {}
  uint64 GetPulseTime(uint64 now, uint64) override { return now + 10000; }
  void Pulse(uint64, uint64) override {
    if (stop) EndServer();
  }
  std::atomic<bool> stop{false};

 protected:
  korvel::AbstractReflectSessionRef CreateMixerSession() override {
    return korvel::AbstractReflectSessionRef(
        new SysexKZ700MixerSession(korvel::String(), korvel::String("bench"), 0xFFFFFFC7));
  }
};

// RunningMixerd: a BenchMixerd on one end of a socket pair that stands for its hub connection.
// Accept factories go on Server() before Start; then the server loop runs on a thread, what the
// server sends to the frames is read away on another, and the bench writes frame replies to
// HubEnd(). Both threads end, and the server is cleaned up, when it goes.
class RunningMixerd {
 public:
  RunningMixerd() {
    if (korvel::CreateConnectedSocketPair(_serverEnd, _hubEnd, true) != korvel::B_NO_ERROR) return;
    _server.reset(new BenchMixerd(_serverEnd));
    _server->SetLoggingEnabled(false);
    _server->SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
  }
  ~RunningMixerd() {
    if (_loop.joinable()) {
      _server->stop = true;
      _loop.join();
      _draining = false;
      _drain.join();
      _server->Cleanup();
    }
    if (_hubEnd >= 0) korvel::CloseSocket(_hubEnd);
  }
  bool IsOk() const { return _server != nullptr; }
  BenchMixerd& Server() { return *_server; }
  int HubEnd() const { return _hubEnd; }
  void Start() {
    _loop = std::thread([this] { (void)_server->ServerProcessLoop(); });
    _drain = std::thread([this] {
      uint8 buf[65536];
      while (_draining) {
        pollfd p{_hubEnd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(_hubEnd, buf, sizeof(buf)) <= 0) break;
      }
    });
  }

 private:
  int _serverEnd = -1;
  int _hubEnd = -1;
  std::unique_ptr<BenchMixerd> _server;
  std::atomic<bool> _draining{true};
  std::thread _loop;
  std::thread _drain;
};

// The addresses the replies below carry.
inline ControlPointAddress Duration(int16 i) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::Duration, i);
}

// FrameValueReply: one checksummed value-update reply from frame 3: the addresses Duration(first)
// to Duration(first + count - 1) with the values value, value + 1, and so on.
inline std::vector<uint8> FrameValueReply(int16 first, int16 count, int32 value) {
  std::vector<uint8> payload = {0x1F, 0x7E, 0x31, 0x3E, 0x03, 0x30};
  for (int16 i = 0; i < count; i++) {
    ControlPointAddress legacy;
    ControlPointValue legacyValue;
    const ControlPointValue v = MakeInt32Value(value + i);
    if (ConvertToLegacy(Duration(static_cast<int16>(first + i)), legacy, &v, &legacyValue,
                        nullptr) < 0) {
      continue;
    }
    uint8 item[64];
    (void)AddAddressToSysex(item, legacy);
    payload.insert(payload.end(), item, item + SYSEX_ADDRESS_ITEM_SIZE);
    const int32 n = AddValueToSysex(item, legacyValue);
    if (n > 0) payload.insert(payload.end(), item, item + n);
  }
  const uint8 checksum =
      CalculateSysexChecksum(payload.data(), static_cast<uint32>(payload.size()));
  payload.insert(payload.begin(), SYSEX_START);
  payload.push_back(checksum);
  payload.push_back(SYSEX_END);
  return payload;
}

}  // namespace bench
}  // namespace vexo

#endif
