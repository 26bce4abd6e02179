// HubSkewTest.h: the clock skew test the hub runs on high-priority host-protocol commands: their
// time-stamp records are compared, per clock, with the local clock.
#ifndef KZTCPCOMD_HUBSKEWTEST_H
#define KZTCPCOMD_HUBSKEWTEST_H

#include "kztcpcomd/HubValues.h"

namespace kztcpcomd {

// DoLatencyTest: walks the records of a host-protocol body from byte 6 on (stopping at the first
// that would end beyond count) and, for each time-stamp record (tag 7E) without bit 17, logs a
// warning when the skew between the remote and the local clock since the clock's previous stamp
// is at least thresholdMs. Every time-stamp record becomes its clock's previous stamp. The table
// of previous stamps is process-wide; the local clock is GetHubCurrentTime.
void DoLatencyTest(const uint8* bytes, uint32 count, int32 thresholdMs);

// ResetSkewTable: forgets every clock's previous stamps (for tests).
void ResetSkewTable();

}  // namespace kztcpcomd

#endif
