// IndexedBlockAddressSet.h: a pattern of addresses slot by slot ('csi5'): slot i holds an
// IndexRangeSet, and the set is every address whose slots lie in the respective range sets. An
// empty range set is a wildcard, filled from the mixer configuration when the pattern is
// expanded. What users type in parameter sets, access patterns, filters and custom buttons.
#ifndef VEXO_CONTROLPOINTS_INDEXEDBLOCKADDRESSSET_H
#define VEXO_CONTROLPOINTS_INDEXEDBLOCKADDRESSSET_H

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/IndexRange.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

class IWildcardLookup;

class IndexedBlockAddressSet : public IControlPointAddressSet {
 public:
  IndexedBlockAddressSet() = default;
  // As SetFromControlPointAddress / SetFromBlockAddressSet; a failed allocation leaves fewer
  // slots (logged).
  explicit IndexedBlockAddressSet(const ControlPointAddress& address);
  explicit IndexedBlockAddressSet(const BlockAddressSet& block);

  // The slots, for code that builds a pattern slot by slot.
  const korvel::Queue<IndexRangeSet>& GetSlots() const { return _slots; }
  korvel::Queue<IndexRangeSet>& GetSlots() { return _slots; }
  uint32 GetNumSlots() const { return _slots.GetNumItems(); }

  // One slot per significant slot of the address, each the single range (v, v).
  status_t SetFromControlPointAddress(const ControlPointAddress& address);
  // One slot per significant slot of either corner, each the range between the corners' values.
  status_t SetFromBlockAddressSet(const BlockAddressSet& block);

  // Removes every slot; the set is readable again.
  void Clear() override {
    _slots.Clear();
    _unreadable = false;
  }

  // Marks the set as one that a reader could not unflatten. Such a set matches no address in
  // MatchesRanges and AddressMatchesRanges (so a damaged pattern never stands for every address,
  // as a set without slots does) and flattens to a body that will not unflatten, so that it
  // stays unreadable through a save. Its slots are left as they are.
  void MarkUnreadable() { _unreadable = true; }
  bool IsUnreadable() const { return _unreadable; }
  const char* GetClassName() const override { return "IndexedBlockAddressSet"; }

  // Product of the slots' sizes: 0 without slots or with a wildcard; on 32-bit overflow the
  // error line "IndexedBlockAddressSet::GetSize():  multiplication overflow error!\n" and 0.
  uint32 GetSize() const override;
  // The number of addresses the walk yields, in 64 bits, saturating.
  uint64 GetWalkSize() const override;
  uint32 GetNumWildcards() const;
  // The first address of a walk; all zero when the set cannot be walked or is empty.
  ControlPointAddress GetFirstAddress() const;

  // The slots' texts joined by one blank; "" without slots.
  korvel::String ToString(bool emptyAsStar, bool userFriendly) const;
  // Prints ToString(true, true) and a newline.
  void PrintToStream() const override;
  // Reads one slot per blank-separated word, at most 8; -1 only when memory runs out.
  status_t FromString(const korvel::String& text, bool userFriendly);
  // The slots in the order users read them: a keyword leads (a modifier keyword together with
  // the keyword after it), then index and keyword slots alternate. A failed copy leaves fewer
  // slots (logged).
  IndexedBlockAddressSet ToUserFriendly() const;
  // Back to the stored order: every keyword slot, then every index slot.
  IndexedBlockAddressSet FromUserFriendly() const;
  // Unites each run of adjacent index slots into its first slot; without includeWildcards an
  // empty slot takes no part and breaks a run.
  status_t MergeAdjacentNumericIndices(bool includeWildcards);

  // True when every slot holds the address's value in it (a wildcard slot holds every value
  // when wildcardsMatch); false for a set of more than 8 slots.
  bool Contains(const ControlPointAddress& address, bool wildcardsMatch) const;
  // True when one of patterns (tried from the last) matches over their common slots: each
  // non-wildcard pattern slot contains this set's slot (containment) or intersects it. An
  // unreadable pattern matches nothing.
  bool MatchesRanges(const korvel::Queue<IndexedBlockAddressSet>& patterns, bool containment) const;
  // Slot by slot by smallest value (a missing slot as an empty set): at the first difference
  // less when this one is smaller, !less when larger; false when no slot differs.
  bool CompareAux(const IndexedBlockAddressSet& other, bool less) const;

  bool operator==(const IndexedBlockAddressSet& other) const {
    return _slots == other._slots && _unreadable == other._unreadable;
  }
  bool operator!=(const IndexedBlockAddressSet& other) const { return !(*this == other); }
  // Wrapping sum over slots n of n plus the slot's hash code.
  uint32 HashCode() const;

  status_t MergeRedundantRanges();
  // Union slot by slot (see the definition for the empty cases).
  status_t Unify(const IndexedBlockAddressSet& other);
  // Intersection slot by slot over the common slots; with wildcards an empty slot of either
  // side takes the other's slot.
  status_t Intersect(const IndexedBlockAddressSet& other, bool wildcards);
  // Subtracts other's slot from each common slot whose ranges differ.
  status_t SubtractDifferingIndices(const IndexedBlockAddressSet& other);
  // The exact union of two sets of the same slot count that differ only in index slots; -1
  // and no change otherwise.
  status_t Merge(const IndexedBlockAddressSet& other);
  // Merge with the address as a pattern, the shorter one padded with (0, 0) slots.
  status_t Merge(const ControlPointAddress& address);
  // Appends to out one set per combination of the values of the keyword slots that hold several
  // values (a copy of this set when none does). -1 when those combinations number more than
  // kMaxAddressSetWalkSize or memory runs out.
  status_t SplitNegativeIndices(korvel::Queue<IndexedBlockAddressSet>& out) const;
  // Appends to out one block per combination of one range per slot, the first slot outermost;
  // nothing for a set without slots or with a wildcard. -1 for more than 8 slots, more than
  // kMaxAddressSetWalkSize combinations, or a failed allocation.
  status_t GenerateBlockAddressSets(korvel::Queue<ControlPointAddressSetRef>& out) const;

  // Wildcard expansion against the process-wide table of valid subcue patterns
  // (ValidSubcuePatterns.h). Slot numbers are this set's own.

  // out becomes this set with every index slot (a slot holding no keyword) made a wildcard; a
  // first slot holding a modifier keyword (token -116 or below: Minimum, WaitTime ...) is then
  // dropped and retNumRemoved is 1, else 0. -1 when memory runs out (logged; out partly built).
  status_t GetWildcardTemplate(IndexedBlockAddressSet& out, uint32& retNumRemoved) const;
  // The template alone (fewer slots when memory runs out, logged).
  IndexedBlockAddressSet GetWildcardTemplate() const;
  // The index keys the pattern table gives for this set's template, the j-th for the template's
  // j-th wildcard slot; null when the table has no such pattern. The queue lives in the table.
  const korvel::Queue<ControlPointAddress>* GetSubstitutionKeys() const;
  // The slot whose index key equals key; -1 when none does or the pattern has no keys.
  int32 GetIndexForKey(const ControlPointAddress& key) const;
  // Fills retKeys with slot number -> index key for the template's wildcard slots, in order, while
  // keys last. retPrimary and retSecondary start at -1; each slot whose key has a double mapping
  // in lookup becomes the secondary slot, and the slot visited just before it the primary one.
  // -1 (outputs untouched) when the pattern has no keys or memory runs out (logged).
  status_t GetWildcardKeys(const IWildcardLookup& lookup,
                           korvel::Hashtable<uint32, ControlPointAddress>& retKeys,
                           int32& retPrimary, int32& retSecondary) const;
  // A new set (from the default factory; the reference owns it) with the wildcards filled from
  // lookup. Without a primary and secondary slot: an indexed block whose wildcard slots take
  // their key's single mapping (a None mapping gives a null reference: the pattern expands to
  // nothing; a slot without key or mapping stays a wildcard). With them and a wildcard secondary
  // slot: a multi set of one indexed block per double-mapping entry (its source indices, within
  // this set's primary slot unless that is a wildcard, in the primary slot and its destination
  // indices in the secondary slot; empty pairs skipped), or its one member when it has just one.
  // With a fixed secondary slot: an indexed block whose wildcard primary slot takes the union of
  // the mapping's sources. Null when memory runs out (logged).
  ControlPointAddressSetRef ExpandWildcards(const IWildcardLookup& lookup) const;

  // Odometer walk, the last slot fastest, ranges in list order and each ascending. A set with
  // a wildcard yields nothing; a set of more than 8 slots has no walk (empty reference).
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  // Body: uint32 slot count, then per slot a uint32 byte length and the ranges (int16 first and
  // last each), little-endian. An unreadable set is the 4-byte count 0xFFFFFFFF alone.
  uint32 TypeCode() const override { return INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // 3 bytes or fewer give no slots. -1 for a slot count the bytes cannot hold, a slot length
  // beyond the bytes left or not a multiple of 4; the set may then keep some slots. The set is
  // readable afterwards either way: whether a failure makes it unreadable is the reader's call.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  korvel::Queue<IndexRangeSet> _slots;
  bool _unreadable = false;
};

using IndexedBlockAddressSetRef = korvel::Ref<IndexedBlockAddressSet>;

// True when one of patterns (tried from the last) holds the address: over the first min(pattern's
// slots, 8) slots each non-wildcard pattern slot holds the address's value in that slot. An
// unreadable pattern holds no address.
bool AddressMatchesRanges(const ControlPointAddress& address,
                          const korvel::Queue<IndexedBlockAddressSet>& patterns);

}  // namespace vexo

#endif
