// SetAlgebra.h: the functions that combine, compare and reshape address sets and value sets
// without expanding them more than needed: gathering pending writes into one set, collapsing a
// batch of writes into the most compact sets, cutting a subscription into messages of a bounded
// number of addresses, and the intersection, difference and union of capture sets.
//
// Ownership: sets are shared by reference (korvel::Ref). A function that returns or stores a set
// may hand back one of the caller's own sets; new sets come from the default factories' pools,
// except the plain results of intersection and union (UniqueAddressListSet, allocated directly).
// Combining changes sets in place for every holder of a reference to them, so a set must not be
// combined while another thread reads it. Nothing is locked here but the factories' pools.
//
// Walks are bounded: every operation that has to list addresses goes through the sets' iterators
// and so refuses (-1 or a null reference) a set of more than kMaxAddressSetWalkSize addresses;
// working storage is sorted arrays (a few tens of bytes an address), never a table per address.
#ifndef VEXO_UTIL_SETALGEBRA_H
#define VEXO_UTIL_SETALGEBRA_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "korvel/util/Queue.h"

namespace vexo {

// CombineAddressSets: makes inOutSet yield its addresses and then addSet's. addSet null: nothing
// changes; inOutSet null: it takes addSet. Otherwise the forms decide (by type code): two singles
// become a new list; a list absorbs a list or a single in place; a single goes to the head of a
// list in place (inOutSet then takes that list); a multi absorbs the members of a multi, or the
// other set as a member, in place; a multi takes a non-multi inOutSet as its first member in place
// (inOutSet then takes it); anything else becomes a new multi of the two. Never builds a multi
// that contains itself (a new multi is made instead). 0, or -1 when memory runs out (a new set of
// rules 3 and 9 is then not taken; an in-place append is all or nothing).
status_t CombineAddressSets(ControlPointAddressSetRef& inOutSet,
                            const ControlPointAddressSetRef& addSet);

// CombineValueSets: the same rules for value sets, so that calling both functions with the same
// pair of operands keeps values paired with addresses. "Single" is a single value set whose repeat
// count is 1; a list is appended to in place only when it yields exactly its stored values (its
// count limit is negative or equals its length), and the restart index and count limit of the
// result are adjusted so that it yields what the two sets yielded one after the other. Adding a
// list that yields nothing changes nothing. 0 or -1 as above.
status_t CombineValueSets(ControlPointValueSetRef& inOutSet, const ControlPointValueSetRef& addSet);

// ConsolidateControlPointSet: rewrites addresses (paired with values, when given) in the most
// compact form: retAddresses yields the blocks of more than one address first ('csi2', ordered by
// their first corner in SmartCompare order), then the lone addresses in SmartCompare order; a
// block holds only addresses of one value. retValues (when given) yields, position by position,
// the value of the address at the same position: a list value set with restart 0 and count =
// block size for each block, then one list of the lone values. Addresses repeated with equal
// values appear once. The results are multi sets ('csi4', 'cvi3'), or their one member when they
// have exactly one. Without values every address counts as having the unset value; a value set
// that ends early repeats its last value. The blocks carry no value tag. values and retValues may
// be null. -1 (results unchanged) when a set cannot be walked or memory runs out (logged).
status_t ConsolidateControlPointSet(const IControlPointAddressSet& addresses,
                                    const IControlPointValueSet* values,
                                    ControlPointAddressSetRef& retAddresses,
                                    ControlPointValueSetRef* retValues);

// ConsolidateAddresses: ConsolidateControlPointSet without values; a null reference on failure.
ControlPointAddressSetRef ConsolidateAddresses(const IControlPointAddressSet& addresses);

// IntersectAddressSets: the addresses of a that are also in b (with subtract: those that are not),
// each once, in a's order. Null when either is null or cannot be used; an empty multi when nothing
// remains; a itself when nothing was removed and a held no repeats; otherwise the consolidated
// result when consolidate is set, else a 'csi3' UniqueAddressListSet. Blocks and indexed blocks
// of b are tested arithmetically, so b may be far wider than the walk limit.
ControlPointAddressSetRef IntersectAddressSets(const ControlPointAddressSetRef& a,
                                               const ControlPointAddressSetRef& b, bool subtract,
                                               bool consolidate);

// UnifyAddressSets: the addresses of a and then of b, each once at its first occurrence. Null when
// either is null or cannot be walked; the other set itself when one is empty; otherwise the
// consolidated result when consolidate is set, else a 'csi3' UniqueAddressListSet.
ControlPointAddressSetRef UnifyAddressSets(const ControlPointAddressSetRef& a,
                                           const ControlPointAddressSetRef& b, bool consolidate);

// SimplifyAddressSet: appends set to inOutMulti's members as flat members: a multi's members in
// turn (recursively, empty member references skipped, at most kMaxAddressSetNestingDepth deep), an
// indexed block as its corner blocks unless keepIndexedBlocks, any other set as it is. -1 for a
// null set, a nesting too deep, or a failure (members appended before it stay).
status_t SimplifyAddressSet(MultiAddressSet& inOutMulti, const ControlPointAddressSetRef& set,
                            bool keepIndexedBlocks);

// ChopControlPointAddressSet: appends to retPieces sets of at most maxAddresses addresses each
// that together yield the addresses of set: set itself when it fits; a list as runs of lists; a
// block as blocks cut along its widest slot (ascending in that slot); an indexed block as indexed
// blocks cut along the slot with the most indices; a multi member by member; any other set as
// lists. A null set appends nothing and returns 0. -1 for maxAddresses 0 with a non-empty set, a
// set wider than kMaxAddressSetWalkSize, or a failure (pieces appended before it stay).
status_t ChopControlPointAddressSet(const ControlPointAddressSetRef& set,
                                    korvel::Queue<ControlPointAddressSetRef>& retPieces,
                                    uint32 maxAddresses);

}  // namespace vexo

#endif
