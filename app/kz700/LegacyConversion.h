// LegacyConversion.h: a control point (keyword address and typed value) to the frames' legacy
// address and value, and back. Pure functions of their arguments: no state, no locking, nothing
// logged; any thread may call them at once.
#ifndef VEXO_KZ700_LEGACYCONVERSION_H
#define VEXO_KZ700_LEGACYCONVERSION_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"

namespace vexo {

// ConvertToLegacy: looks address up in the legacy address map and writes the legacy address
// (type, parameter, index, index; slots 4 to 7 zero) into legacyAddress, whose flag is kept.
// Only when value and legacyValue are both given is the value converted, by the row's value kind,
// into legacyValue (int32, or int64, string or message for the kinds that carry them; a message
// is shared, not copied); otherwise legacyValue is not touched. The row's value class goes to
// valueClass when given.
//
// Master X (X not beginning with Tapeloom) is the master switch of X: (6, 4, type of X,
// parameter of X) whatever indices X carries, the value converted as a switch, class 3; behind
// Master, Tapeloom admits only the map's two Master Tapeloom rows.
//
// Returns the length of the matched pattern (for a master switch, of the pattern behind Master).
// Returns -1, writing none of the outputs, for an address with no legacy form: keywords that the
// frames do not know, an axis other than X, Y, Z, a category the row does not have, or an index
// that would be copied into the legacy address while negative or above 16383 (so that it could
// not name another channel). Callers send nothing for it. The outputs may alias the inputs.
int ConvertToLegacy(const ControlPointAddress& address, ControlPointAddress& legacyAddress,
                    const ControlPointValue* value, ControlPointValue* legacyValue,
                    int* valueClass);

// ConvertFromLegacy: the reverse. A legacy int32 value of -1 means the frame has no value: when
// both values are given, value is made unset first, before the address is looked at, and the
// address is then converted as if no values had been given. Otherwise the value is converted by
// the row's kind when both are given. (6, 4, t, p, e, f, g, h) is the master switch of the legacy
// address (t, p, e, f, g, h): Master followed by that address, its value a bool, class 3.
//
// Returns the length of the produced pattern (behind Master for a master switch), or -1 for a
// legacy address that means nothing (a type above 7, a parameter the type does not have, a
// label category or automation sub-parameter the map does not have, a failing master switch);
// on -1 the address and class are unchanged and the value too, but for the no-value marker.
// The address's flag is kept. The outputs may alias the inputs.
int ConvertFromLegacy(const ControlPointAddress& legacyAddress, ControlPointAddress& address,
                      const ControlPointValue* legacyValue, ControlPointValue* value,
                      int* valueClass);

}  // namespace vexo

#endif
