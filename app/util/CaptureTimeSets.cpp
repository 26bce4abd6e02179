/*
 * Builds, from a set of control point addresses, the set of their wait time and fade time
 * addresses, made by putting a prefix in front of each address. The walked way visits every
 * address, looks up both prefixed forms and lists those that exist. The structural way works on
 * whole blocks: it descends into multi sets, looks up only a block's first address and prefixes
 * the block in one step. Both ways return a null reference when nothing was found as well as on
 * failure, so a caller cannot tell the two apart.
 */
#include "app/util/CaptureTimeSets.h"

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/util/SetAlgebra.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

constexpr int16 kCapturePrefixes[2] = {kz::WaitTime, kz::FadeTime};

// Shifting frees index 0 for the prefix: an address (a, b) becomes (prefix, a, b). The argument
// itself is unchanged.
ControlPointAddress WithPrefix(const ControlPointAddress& a, int16 prefix) {
  ControlPointAddress p = a;
  p.ShiftValuesRight(1);
  p[0] = prefix;
  return p;
}

bool HasCaptureTime(const ControlPointAddress& a, int16 prefix) {
  return GetAddressInfo(WithPrefix(a, prefix)) != -1;
}

// The cost grows with the number of addresses, but each one is checked by itself, so it may add
// two entries, one or none. A failed add drops the whole list, so no partial set gets out.
ControlPointAddressSetRef WalkedCaptureTimes(const IControlPointAddressSet& set) {
  ControlPointAddressSetRef answer =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
  if (!answer()) return ControlPointAddressSetRef();
  ListAddressSet* list = static_cast<ListAddressSet*>(answer());
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return ControlPointAddressSetRef();
  for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr; a = it.GetNextAddress()) {
    for (int16 prefix : kCapturePrefixes) {
      const ControlPointAddress p = WithPrefix(*a, prefix);
      if (GetAddressInfo(p) == -1) continue;
      if (list->AddAddress(p) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return ControlPointAddressSetRef();
      }
    }
  }
  return (list->GetSize() > 0) ? answer : ControlPointAddressSetRef();
}

// The indexed block of the source's slots behind a first slot holding only prefix; null on
// failure.
ControlPointAddressSetRef PrefixedIndexedBlock(const IndexedBlockAddressSet& source, int16 prefix) {
  ControlPointAddressSetRef made =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  if (!made()) return ControlPointAddressSetRef();
  // A reference to the new set's own slots, so the adds below fill the set in place.
  korvel::Queue<IndexRangeSet>& slots = static_cast<IndexedBlockAddressSet*>(made())->GetSlots();
  IndexRangeSet first;
  // The range from prefix to prefix admits a single value. The steps stop at the first failure,
  // and the half-filled set is then dropped.
  if (first.AddRange(IndexRange(prefix, prefix)) != korvel::B_NO_ERROR ||
      slots.EnsureSize(source.GetNumSlots() + 1) != korvel::B_NO_ERROR ||
      slots.AddTail(first) != korvel::B_NO_ERROR ||
      slots.AddTail(source.GetSlots()) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointAddressSetRef();
  }
  return made;
}

ControlPointAddressSetRef PrefixedBlock(const BlockAddressSet& source, int16 prefix) {
  ControlPointAddressSetRef made =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(BLOCK_ADDRESS_SET_TYPE_CODE);
  if (!made()) return ControlPointAddressSetRef();
  // Both corners get the same prefix, so the added first dimension is one value wide and the
  // others keep their extent.
  static_cast<BlockAddressSet*>(made())->SetCorners(WithPrefix(source.GetCorner(0), prefix),
                                                    WithPrefix(source.GetCorner(1), prefix));
  return made;
}

ControlPointAddressSetRef StructuralCaptureTimes(const IControlPointAddressSet& set, uint32 depth) {
  ControlPointAddressSetRef answer;
  const uint32 type = set.TypeCode();
  if (type == MULTI_ADDRESS_SET_TYPE_CODE) {
    // Bounds the recursion. The outermost set counts as depth 1, so a multi set at depth
    // kMaxAddressSetNestingDepth is already refused.
    if (depth >= kMaxAddressSetNestingDepth) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "CreateCaptureTimesAddressSet:  multi sets nested too deeply!\n");
      return ControlPointAddressSetRef();
    }
    const korvel::Queue<ControlPointAddressSetRef>& members =
        static_cast<const MultiAddressSet&>(set).GetMembers();
    for (uint32 i = 0; i < members.GetNumItems(); i++) {
      if (!members[i]()) continue;
      const ControlPointAddressSetRef part = StructuralCaptureTimes(*members[i], depth + 1);
      // A null part adds nothing, so members without capture times are passed over. answer itself
      // is still null when the first part is combined.
      if (part() && CombineAddressSets(answer, part) != korvel::B_NO_ERROR) {
        return ControlPointAddressSetRef();
      }
    }
    return answer;
  }
  if (type == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE || type == BLOCK_ADDRESS_SET_TYPE_CODE) {
    const bool indexed = (type == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
    const ControlPointAddress first =
        indexed ? static_cast<const IndexedBlockAddressSet&>(set).GetFirstAddress()
                : static_cast<const BlockAddressSet&>(set).GetCorner(0);
    for (int16 prefix : kCapturePrefixes) {
      // The first address answers for the whole block, so this way suits blocks whose addresses
      // all have the capture time or all lack it.
      if (!HasCaptureTime(first, prefix)) continue;
      const ControlPointAddressSetRef part =
          indexed ? PrefixedIndexedBlock(static_cast<const IndexedBlockAddressSet&>(set), prefix)
                  : PrefixedBlock(static_cast<const BlockAddressSet&>(set), prefix);
      // The lookup has already succeeded here, so a null part means the block could not be built,
      // and the whole result is given up.
      if (!part() || CombineAddressSets(answer, part) != korvel::B_NO_ERROR) {
        return ControlPointAddressSetRef();
      }
    }
    return answer;
  }
  // Other types, list sets among them, have no block to prefix and yield null here; the walked way
  // can still handle them.
  korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                  "CreateCaptureTimesAddressSet:  Can't cheat on this type of set! %lu\n",
                  static_cast<unsigned long>(type));
  return ControlPointAddressSetRef();
}

}  // namespace

ControlPointAddressSetRef CreateCaptureTimesAddressSet(const ControlPointAddressSetRef& set,
                                                       bool structural) {
  if (!set()) return ControlPointAddressSetRef();
  return structural ? StructuralCaptureTimes(*set, 1) : WalkedCaptureTimes(*set);
}

}  // namespace vexo
