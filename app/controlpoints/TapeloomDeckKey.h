// TapeloomDeckKey.h: turns a multitrack control-deck key string ("address=typed value") into a
// control point and its value. The frame side's subscription scheduler uses it to fake
// control-deck values.
#ifndef VEXO_CONTROLPOINTS_TAPELOOMDECKKEY_H
#define VEXO_CONTROLPOINTS_TAPELOOMDECKKEY_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"

namespace vexo {

// text has the form key=value. In the trimmed key every "d" becomes the decimal text of d, then
// every "u" of u, "f" of f, "t" of t, and "x" of t + 128 * d (case-sensitive, in that order);
// the result is parsed as an address (default translator, not user-friendly), shifted right by
// one slot and given the index 5 in slot 0. The trimmed value's first character is a type
// letter (b bool, i int32, I int64, f float, p point "x[,y]", s string, a address, m empty
// message, r empty message with what code 3; any other letter leaves value as it was) and the
// rest its payload. Returns 0, or -1 (address and value then unspecified) when there is no '=',
// the key is not an address, the value part is empty, or memory runs out.
status_t ParseTapeloomControlDeckKeyString(const korvel::String& text, ControlPointAddress& address,
                                           ControlPointValue& value, int32 u, int32 f, int32 d,
                                           int32 t);

}  // namespace vexo

#endif
