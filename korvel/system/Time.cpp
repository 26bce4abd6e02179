#include "korvel/system/Time.h"

#include <sys/time.h>
#include <time.h>

namespace korvel {

uint64 RunTimeTicksToMicros(uint32 ticks, int64 ticksPerSecond, uint32& prevTicks,
                            uint64& wrapOffset) {
  if (ticks < prevTicks) wrapOffset += (static_cast<uint64>(1) << 32);
  prevTicks = ticks;
  return ((wrapOffset + ticks) * 1000000ULL) / static_cast<uint64>(ticksPerSecond);
}

uint64 GetRunTime64() {
  // The monotonic clock is read without a system call (vDSO) and without a lock, at the clock's
  // own resolution; the system keeps it from going backwards.
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64>(ts.tv_sec) * 1000000ULL + static_cast<uint64>(ts.tv_nsec) / 1000;
}

uint64 GetCurrentTime64(uint32 zone) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  int64 result = static_cast<int64>(tv.tv_sec) * 1000000 + static_cast<int64>(tv.tv_usec);
  if (zone == 1) {
    // The local offset is worked out once a second per thread: mktime looks at the zone file on
    // every call, and a server stamps every change with this time.
    thread_local time_t offsetSecond = 0;
    thread_local int64 offset = 0;
    const time_t now = tv.tv_sec;
    if (now != offsetSecond) {
      struct tm fields;
      if (gmtime_r(&now, &fields) != nullptr) {
        // mktime reads the UTC fields as local time; the difference is the local offset.
        const time_t asLocal = mktime(&fields);
        offset = static_cast<int64>(now - asLocal) * 1000000;
        if (fields.tm_isdst > 0) offset += 3600LL * 1000000;
        offsetSecond = now;
      } else {
        offset = 0;
      }
    }
    result += offset;
  }
  return static_cast<uint64>(result);
}

}  // namespace korvel
