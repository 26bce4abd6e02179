#include "kzgrxd/SkewDetection.h"

#include <atomic>

#include "korvel/system/Log.h"

namespace kzgrxd {

namespace {
// Atomic because the mixer server reads it from its I/O threads while the executive may set it.
std::atomic<korvel::uint32> _minimumSkewMillis{SKEW_DETECTION_DISABLED};
}  // namespace

korvel::int32 GetMinimumSkewDetectionMillis() {
  return static_cast<korvel::int32>(_minimumSkewMillis.load(std::memory_order_relaxed));
}

void SetMinimumSkewDetectionMillis(korvel::uint32 ms) {
  if (_minimumSkewMillis.exchange(ms, std::memory_order_relaxed) == ms) return;
  if (ms == SKEW_DETECTION_DISABLED) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Tarvex skew detection logging disabled.\n");
  } else {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Tarvex skew detection logging threshold set to %lums.\n",
                    static_cast<unsigned long>(ms));
  }
}

}  // namespace kzgrxd
