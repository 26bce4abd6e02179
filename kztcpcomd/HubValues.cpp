/*
 * Keeps the hub's process-wide settings in independent atomics behind plain getters and setters.
 * All loads and stores are relaxed: each value is whole by itself, but another thread is promised
 * no order between two of them, so none may serve as a signal that other data is ready. The two
 * clock getters call a replacement function when one is set and the korvel system clock otherwise.
 */
#include "kztcpcomd/HubValues.h"

#include <atomic>

#include "korvel/system/Time.h"

namespace kztcpcomd {

namespace {
std::atomic<uint8> _frameID{HUB_FRAME_ID_NONE};
std::atomic<uint8> _upstreamConnectionType{HUB_UPSTREAM_NONE};
std::atomic<uint8> _ratePreference{0};
std::atomic<uint8> _dropFramePreference{0};
std::atomic<HubClockFunc> _runTimeSource{nullptr};
std::atomic<HubClockFunc> _currentTimeSource{nullptr};
}  // namespace

uint8 GetFrameID() { return _frameID.load(std::memory_order_relaxed); }
void SetFrameID(uint8 id) { _frameID.store(id, std::memory_order_relaxed); }

uint8 GetUpstreamConnectionType() {
  return _upstreamConnectionType.load(std::memory_order_relaxed);
}
void SetUpstreamConnectionType(uint8 type) {
  _upstreamConnectionType.store(type, std::memory_order_relaxed);
}

uint8 GetTimeCodeRatePreference() { return _ratePreference.load(std::memory_order_relaxed); }
uint8 GetTimeCodeDropFramePreference() {
  return _dropFramePreference.load(std::memory_order_relaxed);
}
void SetTimeCodePreferences(uint8 rate, uint8 dropFrame) {
  _ratePreference.store(rate, std::memory_order_relaxed);
  _dropFramePreference.store(dropFrame, std::memory_order_relaxed);
}

uint64 GetHubRunTime() {
  // The pointer is loaded once, so the null test and the call use the same function even if
  // another thread changes the source in between.
  const HubClockFunc f = _runTimeSource.load(std::memory_order_relaxed);
  return (f != nullptr) ? f() : korvel::GetRunTime64();
}
uint64 GetHubCurrentTime() {
  const HubClockFunc f = _currentTimeSource.load(std::memory_order_relaxed);
  return (f != nullptr) ? f() : korvel::GetCurrentTime64(0);
}
void SetHubRunTimeSource(HubClockFunc source) {
  _runTimeSource.store(source, std::memory_order_relaxed);
}
void SetHubCurrentTimeSource(HubClockFunc source) {
  _currentTimeSource.store(source, std::memory_order_relaxed);
}

}  // namespace kztcpcomd
