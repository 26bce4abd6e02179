// VirtualControlPoint.h: a local table of control-point values that keeps its master entries in
// step with their members, for a process that answers for control points itself instead of the
// mixer (the host daemon's mixer session).
#ifndef VEXO_CONTROLPOINTS_VIRTUALCONTROLPOINT_H
#define VEXO_CONTROLPOINTS_VIRTUALCONTROLPOINT_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

using ControlPointValueTable = korvel::Hashtable<ControlPointAddress, ControlPointValue>;

// PutVirtualControlPoint: stores value at address in table (an unset value removes the entry).
// A value equal to the one stored (or an unset value for an absent entry) changes nothing and
// returns 0.
//
// Master entries are keyed (Master, k1, k2, ...): Master followed by the keywords of their
// members, without indices; they hold a bool, and their time stamp counts the members that are
// on. A bool member turning on or off moves its master's count, and the master turns true while
// the count is above 0 and false when it falls to 0. Writing anything but true at a master (other
// than a Tapeloom master of a Select) sets every member (k1, k2, ...) that holds another value to
// that value and resets the master's count to 0.
//
// optChanged, when given, receives every entry that the call changed besides address itself (the
// members a master switched off, a master that turned on or off), and address too when report is
// set. Returns 0, or -1 when the final store or removal fails (an absent entry cannot be removed;
// a store fails for want of memory, logged); the master and member updates made before remain.
// Nothing is locked: the caller owns both tables.
status_t PutVirtualControlPoint(ControlPointValueTable& table, const ControlPointAddress& address,
                                const ControlPointValue& value, ControlPointValueTable* optChanged,
                                bool report);

}  // namespace vexo

#endif
