// OSCTimeTag.h: OSC time tags (64 bits: seconds since 1 January 1900 UTC in the high word,
// fractions of a second in units of 2^-32 s in the low word) and their conversion to and from
// microseconds since 1970.
//
// Time tags are read as UTC, whatever the local time zone, and in 64-bit arithmetic, so they hold
// until the high word itself wraps on 7 February 2036. The fraction is microseconds times 4295
// (slightly above 2^32 / 10^6, so the last microseconds of a second clamp to the largest
// fraction instead of wrapping to the start of the second) and back.
#ifndef VEXO_OSC_OSCTIMETAG_H
#define VEXO_OSC_OSCTIMETAG_H

#include <sys/time.h>

#include "korvel/util/KorvelSupport.h"

namespace vexo {

using korvel::int32;
using korvel::uint16;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

using OSCTimeTag = uint64;

// OSCTT_Immediately: 1, the tag of everything that is due at once.
inline OSCTimeTag OSCTT_Immediately() { return 1; }

// OSCTT_BiggestPossibleTimeTag: all 64 bits set, "never".
inline OSCTimeTag OSCTT_BiggestPossibleTimeTag() { return ~static_cast<uint64>(0); }

// OSCTT_PlusSeconds: tag plus seconds times 2^32, the product truncated toward zero (a negative
// count of seconds moves the tag back).
OSCTimeTag OSCTT_PlusSeconds(OSCTimeTag tag, float seconds);

// OSCTT_Compare: -1, 0 or 1 as a is below, equal to or above b (unsigned).
int OSCTT_Compare(OSCTimeTag a, OSCTimeTag b);

// OSCTT_TimeFromTimeVal: the tag of a time of day in seconds and microseconds since 1970 UTC.
OSCTimeTag OSCTT_TimeFromTimeVal(const struct timeval& tv);

// OSCTT_CurrentTime: the tag of the system clock's time of day.
OSCTimeTag OSCTT_CurrentTime();

// KORVELTimeToOSCTime: the tag of a count of microseconds since 1970 UTC; all bits set (never)
// stays all bits set.
OSCTimeTag KORVELTimeToOSCTime(uint64 microseconds);

// OSCTimeToKORVELTime: microseconds since 1970 UTC of a tag: 0 for immediately (1), all bits set
// for the biggest tag, and 0 for tags before 1970 (all of them long past).
uint64 OSCTimeToKORVELTime(OSCTimeTag tag);

}  // namespace vexo

#endif
