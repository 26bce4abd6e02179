// LegacyAddressMap.h: the one table between the keyword control-point addresses that the frames
// understand and the frames' legacy addresses (type 0-7, parameter 0-127, two indices 0-16383 in
// slots 0 to 3; slots 4 to 7 zero), with each row's value conversion and value class. The table
// is fixed data compiled in, searched in both directions by exact slot values. Master switches are
// not rows: LegacyConversion.h builds them around a row of the inner address.
#ifndef VEXO_KZ700_LEGACYADDRESSMAP_H
#define VEXO_KZ700_LEGACYADDRESSMAP_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/kz700/LegacyValueConversion.h"

namespace vexo {

// The largest index a legacy address carries (two 7-bit groups on the wire).
constexpr int16 kMaxLegacyIndex = 16383;

// What a row search found: the row (its number in the table, for tests and diagnostics), the
// other side's address in slots 0 to 7, the value kind and class, and the pattern length.
struct LegacyAddressMatch {
  int row = -1;
  ControlPointAddress address;
  LegacyValueKind kind = LegacyValueKind::LegacySwitch;
  int valueClass = 0;
  int length = 0;
};

// MatchKeywordAddress: finds the row whose pattern the keyword address matches and gives the
// legacy address in match.address (flag 0). Keyword slots must be equal; index slots take any
// value, keyword rows tried before index rows where one row has a keyword and another an index.
// Slots after the pattern are not examined. Returns the pattern length, or -1 (match unchanged)
// when no row matches, when a selector slot holds no value its row knows (an axis other than X,
// Y, Z; a category other than Input, Output, Aux, Bus), or when a slot that would be copied into
// a legacy index is negative or above kMaxLegacyIndex (it would name another channel).
int MatchKeywordAddress(const ControlPointAddress& address, LegacyAddressMatch& match);

// MatchLegacyAddress: finds the row of a legacy address (type and parameter, and where rows
// share them the category or sub-parameter in slot 2) and gives the keyword address in
// match.address (flag 0, zeros after the pattern). Type 7 parameters other than those of the
// Set rows read as the same parameter of type 3. Unknown axis and category codes give the
// keyword Unknown in that slot and succeed. Index slots are copied without any test. Returns the
// pattern length, or -1 (match unchanged) for a type above 7, a parameter no row has, or a label
// category or automation sub-parameter that no row has. Type 6 parameter 4 (master switches) is
// no row: it fails here.
int MatchLegacyAddress(const ControlPointAddress& legacyAddress, LegacyAddressMatch& match);

// Number of rows of the table; LegacyAddressMatch::row is below it.
int GetNumLegacyAddressRows();

}  // namespace vexo

#endif
