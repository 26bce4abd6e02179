// SetsCommand.h: the sets command, the Message in which an address set and its value set travel
// together (the subscribe, set-values, request and value-update messages of the mixer protocol,
// and the 'cclA' archive of a subcue's values), and the functions that turn a pair of sets into
// address/value pairs. Nothing here keeps state; every function may run on any thread.
//
// Sets command: what = the caller's command code; "a" (optional) = the address set's archive
// Message (what = its type code, raw "cpas" = its body); "v" (optional) = the value set's archive
// (what = its type code, raw "cpvs" = its body). "a" precedes "v", and both precede any field the
// caller adds afterwards. The n-th value the value set yields belongs to the n-th address the
// address set yields.
#ifndef VEXO_UTIL_SETSCOMMAND_H
#define VEXO_UTIL_SETSCOMMAND_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// An address/value table: each address once, in the order of its first put; a later put of the
// same address replaces the value in place.
using AddressValueTable = korvel::Hashtable<ControlPointAddress, ControlPointValue>;

// What code of the archived values of a subcue, a drag or a clipboard copy.
constexpr uint32 SUBCUE_VALUES_COMMAND_CODE = korvel::FourCC("cclA");

// Field names of the two archives.
extern const char* const SETS_COMMAND_ADDRESS_FIELD;  // "a"
extern const char* const SETS_COMMAND_VALUE_FIELD;    // "v"

// MakeSetsCommand: a new pooled sets command with the given what code holding the archives of the
// sets that are not null (the sets are only read). Null reference when memory runs out (logged) or
// a set cannot archive itself; nothing partial is returned.
korvel::MessageRef MakeSetsCommand(uint32 what, const IControlPointAddressSet* addresses,
                                   const IControlPointValueSet* values);

// GetAddressSet: a new set (from the default factory) rebuilt from the index-th Message of the
// field fieldName ("a" when null). Null reference when that Message is missing or the factory
// cannot use it (an unknown type code is logged by the factory).
ControlPointAddressSetRef GetAddressSet(const korvel::Message& msg, uint32 index = 0,
                                        const char* fieldName = nullptr);

// GetValueSet: the same for a value set ("v" when fieldName is null).
ControlPointValueSetRef GetValueSet(const korvel::Message& msg, uint32 index = 0,
                                    const char* fieldName = nullptr);

// UnpackAddressValuePair: copies the first address (slots and flag) and the first value out; -1,
// outputs untouched, when either set cannot be walked or yields nothing.
status_t UnpackAddressValuePair(const IControlPointAddressSet& addresses,
                                const IControlPointValueSet& values,
                                ControlPointAddress& retAddress, ControlPointValue& retValue);

// UnpackAddressValuePairs: puts pairs into retTable, walking both sets in step, until either ends
// or maxPairs pairs are put (0: returns 0 at once). -1 when a set cannot be walked, or when a put
// fails (the pairs put before it stay).
status_t UnpackAddressValuePairs(const IControlPointAddressSet& addresses,
                                 const IControlPointValueSet& values, AddressValueTable& retTable,
                                 uint32 maxPairs);

// GetAddressesFromSubcueValuesMessage: collects into retTable the pairs of every 'cclA' sets
// command found in msg or in the Message fields nested in it (depth first, field order, at most 64
// levels). A value set that ends early repeats its last value for the remaining addresses;
// read-only control points are left out; an unset value never replaces an entry already present,
// and otherwise the value visited last wins. Whatever cannot be read is skipped.
void GetAddressesFromSubcueValuesMessage(const korvel::Message& msg, AddressValueTable& retTable);

}  // namespace vexo

#endif
