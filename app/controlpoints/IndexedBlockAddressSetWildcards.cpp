// The wildcard expansion of indexed blocks: templates, index keys from the table of valid subcue
// patterns, and the filling of wildcards from a lookup.
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/ValidSubcuePatterns.h"
#include "app/controlpoints/WildcardLookup.h"

namespace vexo {

namespace {

using SlotKeyTable = korvel::Hashtable<uint32, ControlPointAddress>;

// One negative end in one range is enough, so a slot that mixes a keyword with indices counts as a
// keyword slot. An empty slot gives false and is handled as an index slot.
bool HoldsKeyword(const IndexRangeSet& slot) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    const IndexRange& r = slot.GetRangeAt(i);
    if (r.first < 0 || r.last < 0) return true;
  }
  return false;
}

// Copies ranges into dest with every allocation checked (a range set's own copy turns into the
// empty set, a wildcard, when memory runs out).
status_t CopyRanges(const IndexRangeSet& source, IndexRangeSet& dest) {
  // The clear comes before the source is read, so dest must not be the same object as source.
  dest.Clear();
  return dest.GetRanges().AddTail(source.GetRanges());
}

status_t CopySlots(const korvel::Queue<IndexRangeSet>& source, korvel::Queue<IndexRangeSet>& dest) {
  dest.Clear();
  if (dest.EnsureSize(source.GetNumItems()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 i = 0; i < source.GetNumItems(); i++) {
    // The slot is appended empty and then filled in place, so a failed range copy is reported here
    // instead of leaving a slot that reads as a wildcard. On an error dest holds only part of the
    // slots, and the caller must discard it.
    if (dest.AddTail(IndexRangeSet()) != korvel::B_NO_ERROR ||
        CopyRanges(source[i], dest.Tail()) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// A new indexed block from the default factory holding a copy of slots; null on failure (logged).
IndexedBlockAddressSetRef NewIndexedBlock(const korvel::Queue<IndexRangeSet>& slots) {
  ControlPointAddressSetRef made =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  if (!made()) return IndexedBlockAddressSetRef();
  // The cast relies on the factory building this class for this type code. The new reference keeps
  // the object alive once made goes out of scope.
  IndexedBlockAddressSetRef block(static_cast<IndexedBlockAddressSet*>(made()));
  if (CopySlots(slots, block->GetSlots()) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return IndexedBlockAddressSetRef();
  }
  return block;
}

// Slot numbers are signed because -1 stands for no slot; such a number, or one past the end,
// counts as not a wildcard.
bool IsWildcardSlot(const korvel::Queue<IndexRangeSet>& slots, int32 n) {
  return n >= 0 && static_cast<uint32>(n) < slots.GetNumItems() && slots[n].IsEmpty();
}

}  // namespace

// Slots (-116), (-20), (1, 4) become the template (-20), empty, with retNumRemoved 1. The out set
// must be a different object from this one, since its slots are cleared before this set's are
// read.
status_t IndexedBlockAddressSet::GetWildcardTemplate(IndexedBlockAddressSet& out,
                                                     uint32& retNumRemoved) const {
  retNumRemoved = 0;
  korvel::Queue<IndexRangeSet>& slots = out.GetSlots();
  slots.Clear();
  if (slots.EnsureSize(_slots.GetNumItems()) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    // Every slot starts empty, and only keyword slots get their ranges back, which is what turns
    // index slots into wildcards.
    if (slots.AddTail(IndexRangeSet()) != korvel::B_NO_ERROR ||
        (HoldsKeyword(_slots[i]) && CopyRanges(_slots[i], slots.Tail()) != korvel::B_NO_ERROR)) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
  }
  // An index slot in front is already empty here and has no range 0 to read, hence the count test
  // first.
  if (slots.HasItems() && (slots[0].GetNumRanges() > 0) &&
      slots[0].GetRangeAt(0).last <= kz::kLastPrefixToken) {
    (void)slots.RemoveHead();
    retNumRemoved = 1;
  }
  return korvel::B_NO_ERROR;
}

IndexedBlockAddressSet IndexedBlockAddressSet::GetWildcardTemplate() const {
  IndexedBlockAddressSet out;
  uint32 removed;
  (void)GetWildcardTemplate(out, removed);
  return out;
}

// Patterns that differ only in their indices share one template and so find the same keys. The
// pointer stays usable after templ is gone because it points into the table, not into templ.
const korvel::Queue<ControlPointAddress>* IndexedBlockAddressSet::GetSubstitutionKeys() const {
  IndexedBlockAddressSet templ;
  uint32 removed;
  if (GetWildcardTemplate(templ, removed) != korvel::B_NO_ERROR) return nullptr;
  return GetAllValidSubcuePatterns().GetValue(templ);
}

int32 IndexedBlockAddressSet::GetIndexForKey(const ControlPointAddress& key) const {
  IndexedBlockAddressSet templ;
  uint32 removed;
  if (GetWildcardTemplate(templ, removed) != korvel::B_NO_ERROR) return -1;
  const korvel::Queue<ControlPointAddress>* keys = GetAllValidSubcuePatterns().GetValue(templ);
  if (keys == nullptr) return -1;
  // k counts wildcard slots only while i counts all template slots. With the template keyword,
  // empty, keyword, empty, the second key belongs to i = 3.
  uint32 k = 0;
  for (uint32 i = 0; i < templ.GetNumSlots() && k < keys->GetNumItems(); i++) {
    if (!templ.GetSlots()[i].IsEmpty()) continue;
    // Adding removed turns the template position into this set's own slot number: 3 becomes 4 when
    // a modifier was dropped. The first equal key wins.
    if ((*keys)[k++] == key) return static_cast<int32>(i + removed);
  }
  return -1;
}

status_t IndexedBlockAddressSet::GetWildcardKeys(const IWildcardLookup& lookup,
                                                 SlotKeyTable& retKeys, int32& retPrimary,
                                                 int32& retSecondary) const {
  IndexedBlockAddressSet templ;
  uint32 removed;
  if (GetWildcardTemplate(templ, removed) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const korvel::Queue<ControlPointAddress>* keys = GetAllValidSubcuePatterns().GetValue(templ);
  if (keys == nullptr) return korvel::B_ERROR;
  retPrimary = retSecondary = -1;
  int32 previous = -1;
  uint32 k = 0;
  for (uint32 i = 0; i < templ.GetNumSlots() && k < keys->GetNumItems(); i++) {
    if (!templ.GetSlots()[i].IsEmpty()) continue;
    const ControlPointAddress& key = (*keys)[k++];
    const int32 slot = static_cast<int32>(i + removed);
    // If wildcard slots are 1, 3 and 5 and only the key of slot 3 has a double mapping, secondary
    // is 3 and primary is 1. A later double mapping replaces both. When the first wildcard slot is
    // the only one with a double mapping, primary stays -1.
    if (lookup.GetDoubleMapping(key)()) {
      retSecondary = slot;
      if (previous >= 0) retPrimary = previous;
    }
    if (retKeys.Put(static_cast<uint32>(slot), key) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    previous = slot;
  }
  return korvel::B_NO_ERROR;
}

ControlPointAddressSetRef IndexedBlockAddressSet::ExpandWildcards(
    const IWildcardLookup& lookup) const {
  SlotKeyTable keys;
  int32 primary = -1, secondary = -1;
  // A pattern the table does not know keeps its wildcards.
  (void)GetWildcardKeys(lookup, keys, primary, secondary);

  // A secondary slot without a primary one also lands here. When no keys were found the loop has
  // nothing to visit, and the result is a plain copy.
  if (primary < 0 || secondary < 0) {
    IndexedBlockAddressSetRef result = NewIndexedBlock(_slots);
    if (!result()) return ControlPointAddressSetRef();
    // The loop header has no step; the getters advance the iterator, so key and value are both
    // read before any continue.
    for (SlotKeyTable::Iterator it(keys); it.HasData();) {
      const uint32 slot = *it.GetNextKey();
      const ControlPointAddress& key = *it.GetNextValue();
      // The keys also cover slots where this set has fixed indices, because the template blanks
      // those too. Testing the original slots keeps the user's numbers.
      if (!IsWildcardSlot(_slots, static_cast<int32>(slot))) continue;
      const IndexRangeSet* mapping = lookup.GetSingleMapping(key);
      if (mapping == nullptr) continue;
      // Copying nothing into the slot would leave it a wildcard, the opposite of no match, so the
      // whole result becomes null.
      if (mapping->IsNoneSet()) return ControlPointAddressSetRef();
      if (CopyRanges(*mapping, result->GetSlots()[slot]) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return ControlPointAddressSetRef();
      }
    }
    return ControlPointAddressSetRef(result);
  }

  const DoubleMappingRef mapping = lookup.GetDoubleMapping(*keys.GetValue(secondary));
  if (!mapping()) return ControlPointAddressSetRef();
  const bool primaryIsWildcard = IsWildcardSlot(_slots, primary);

  // Each source has its own destinations, so one block cannot express the result: entries 1 to 5
  // and 2 to 6 in a single block would also hold the pair 1, 6.
  if (IsWildcardSlot(_slots, secondary)) {
    ControlPointAddressSetRef made =
        GetDefaultAddressSetFactory().GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
    if (!made()) return ControlPointAddressSetRef();
    MultiAddressSet* multi = static_cast<MultiAddressSet*>(made());
    for (DoubleMapping::Table::Iterator it(*mapping); it.HasData();) {
      // The intersection works on a copy because the key belongs to the mapping's table. A fixed
      // primary slot of 2 narrows a source of 1 to 3 down to 2.
      IndexRangeSet source;
      if (CopyRanges(*it.GetNextKey(), source) != korvel::B_NO_ERROR ||
          (!primaryIsWildcard && source.Intersect(_slots[primary]) != korvel::B_NO_ERROR)) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return ControlPointAddressSetRef();
      }
      const IndexRangeSet& dest = *it.GetNextValue();
      // An empty range set written into a block would read as a wildcard, so such an entry must
      // not become a member.
      if (source.GetSize() == 0 || dest.GetSize() == 0) continue;
      IndexedBlockAddressSetRef block = NewIndexedBlock(_slots);
      if (!block() || CopyRanges(source, block->GetSlots()[primary]) != korvel::B_NO_ERROR ||
          CopyRanges(dest, block->GetSlots()[secondary]) != korvel::B_NO_ERROR ||
          multi->AddMember(ControlPointAddressSetRef(block)) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return ControlPointAddressSetRef();
      }
    }
    if (multi->GetMembers().GetNumItems() == 1) return multi->GetMembers()[0];
    // When no entry fits, this is a multi set without members; null is kept for failures.
    return made;
  }

  IndexedBlockAddressSetRef result = NewIndexedBlock(_slots);
  if (!result()) return ControlPointAddressSetRef();
  // With both slots fixed there is nothing to fill and the copy is returned as it is. Otherwise
  // the target starts empty and gathers the sources: 1 to 2 and 5 to 5 give both ranges.
  if (primaryIsWildcard) {
    IndexRangeSet& target = result->GetSlots()[primary];
    for (DoubleMapping::Table::Iterator it(*mapping); it.HasData();) {
      if (target.Unify(*it.GetNextKey()) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return ControlPointAddressSetRef();
      }
    }
  }
  return ControlPointAddressSetRef(result);
}

}  // namespace vexo
