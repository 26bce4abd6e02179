// CaptureTimeSets.h: the wait-time and fade-time control points that belong to a set of captured
// control points, so that a capture or recall can carry the times together with the values.
//
// A capture-time address is the address moved one slot right (its eighth slot is lost) behind
// the keyword WaitTime or FadeTime; only those that the address grammar knows exist (levels of
// system, channels, VGroups and buses, input pans, aux sends' levels and pans, bus output levels).
#ifndef VEXO_UTIL_CAPTURETIMESETS_H
#define VEXO_UTIL_CAPTURETIMESETS_H

#include "app/controlpoints/ControlPointAddressSet.h"

namespace vexo {

// CreateCaptureTimesAddressSet: a new set (the caller's reference owns it; sets come from the
// default factory's pools) of the capture-time addresses of set, WaitTime before FadeTime for
// each address. Null when no address has capture times, when set is null, or on any failure.
//
// structural false walks set (at most kMaxAddressSetWalkSize addresses) and answers a list.
// structural true derives the answer from the set's form without walking it: a block or an
// indexed block gives one set of the same form per prefix, decided by its first address (an
// indexed block with a wildcard has none and gives null); a multi set unites its members'
// answers. Any other form is logged at the critical level ("Can't cheat on this type of set!")
// and gives null, as does a multi nested deeper than kMaxAddressSetNestingDepth.
ControlPointAddressSetRef CreateCaptureTimesAddressSet(const ControlPointAddressSetRef& set,
                                                       bool structural);

}  // namespace vexo

#endif
