// Time.h: the library's two clocks, both in unsigned 64-bit microseconds. Durations, deadlines and
// pulse times use the run-time clock; time stamps use the wall clock.
#ifndef KORVEL_SYSTEM_TIME_H
#define KORVEL_SYSTEM_TIME_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// GetRunTime64: microseconds since an arbitrary origin (the system's clock-tick origin); never
// decreases, also across a wrap of the 32-bit tick counter; resolution one clock tick. Returns 0
// while the tick rate cannot be read. Safe from any thread.
uint64 GetRunTime64();

// GetCurrentTime64: microseconds since 1970-01-01 00:00 UTC. zone 1 asks for local wall-clock time
// expressed the same way (UTC when the local conversion fails); any other value gives UTC.
uint64 GetCurrentTime64(uint32 zone = 0);

// RunTimeTicksToMicros: the arithmetic of GetRunTime64, kept apart so the wrap handling can be
// tried without waiting 2^32 ticks. prevTicks and wrapOffset are the caller's state and are updated
// (wrapOffset grows by 2^32 when ticks is below prevTicks).
uint64 RunTimeTicksToMicros(uint32 ticks, int64 ticksPerSecond, uint32& prevTicks,
                            uint64& wrapOffset);

}  // namespace korvel

#endif
