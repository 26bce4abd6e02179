#include "korvel/system/Time.h"

#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "korvel/system/RecursiveLock.h"

namespace korvel {

namespace {
std::atomic<int64> gTicksPerSecond{0};
// The wrap bookkeeping, guarded by the clock lock.
uint32 gPrevTicks = 0;
uint64 gWrapOffset = 0;
}  // namespace

uint64 RunTimeTicksToMicros(uint32 ticks, int64 ticksPerSecond, uint32& prevTicks,
                            uint64& wrapOffset) {
  if (ticks < prevTicks) wrapOffset += (static_cast<uint64>(1) << 32);
  prevTicks = ticks;
  return ((wrapOffset + ticks) * 1000000ULL) / static_cast<uint64>(ticksPerSecond);
}

uint64 GetRunTime64() {
  int64 ticksPerSecond = gTicksPerSecond.load(std::memory_order_relaxed);
  if (ticksPerSecond <= 0) {
    ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return 0;
    gTicksPerSecond.store(ticksPerSecond, std::memory_order_relaxed);
  }
  // Built on first use (enabled unless the process is single-threaded by then), destroyed at exit.
  static RecursiveLock clockLock;
  RecursiveLockGuard guard(clockLock);
  struct tms unused;
  uint32 ticks = static_cast<uint32>(times(&unused));
  return RunTimeTicksToMicros(ticks, ticksPerSecond, gPrevTicks, gWrapOffset);
}

uint64 GetCurrentTime64(uint32 zone) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  int64 result = static_cast<int64>(tv.tv_sec) * 1000000 + static_cast<int64>(tv.tv_usec);
  if (zone == 1) {
    time_t now = time(nullptr);
    struct tm fields;
    if (gmtime_r(&now, &fields) != nullptr) {
      // mktime reads the UTC fields as local time; the difference is the local offset.
      time_t asLocal = mktime(&fields);
      result += static_cast<int64>(now - asLocal) * 1000000;
      if (fields.tm_isdst > 0) result += 3600LL * 1000000;
    }
  }
  return static_cast<uint64>(result);
}

}  // namespace korvel
