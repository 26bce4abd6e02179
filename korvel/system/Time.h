// Time.h: the library's two clocks, both in unsigned 64-bit microseconds. Durations, deadlines and
// pulse times use the run-time clock; time stamps use the wall clock.
#ifndef KORVEL_SYSTEM_TIME_H
#define KORVEL_SYSTEM_TIME_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// GetRunTime64: microseconds since an arbitrary origin (the system's monotonic clock); never
// decreases; microsecond resolution. Takes no lock and makes no system call, so hot paths may
// read it freely. Returns 0 when the clock cannot be read. Safe from any thread.
uint64 GetRunTime64();

// GetCurrentTime64: microseconds since 1970-01-01 00:00 UTC. zone 1 asks for local wall-clock time
// expressed the same way (UTC when the local conversion fails); any other value gives UTC.
uint64 GetCurrentTime64(uint32 zone = 0);

// RunTimeTicksToMicros: microseconds from a 32-bit clock-tick counter that wraps, for clocks that
// count ticks; kept apart so the wrap handling can be tried without waiting 2^32 ticks. prevTicks and wrapOffset are the caller's state and are updated
// (wrapOffset grows by 2^32 when ticks is below prevTicks).
uint64 RunTimeTicksToMicros(uint32 ticks, int64 ticksPerSecond, uint32& prevTicks,
                            uint64& wrapOffset);

}  // namespace korvel

#endif
