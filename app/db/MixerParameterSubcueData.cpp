/*
 * Stores, archives and compacts the entries of a mixer-settings payload. Compaction sorts entries
 * so that equal targets stand together, turns each run into corner blocks, merges them, converts
 * them to indexed blocks and merges those again. The same merging rebuilds the entries from a
 * table that lists single addresses with their targets. New lists are built aside and assigned at
 * the end, so a failure on the way does not lose entries. Entries can be shared between payloads,
 * so compaction makes new ones instead of editing them, and an edit in place has to call
 * MakeEntryUnique first.
 */
#include "app/db/MixerParameterSubcueData.h"

#include <cstdio>
#include <cstring>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/WildcardLookup.h"
#include "app/db/VexoDBObject.h"
#include "korvel/system/Log.h"

namespace vexo {

// The field is repeated, with one sub-message for each valid entry in list order.
const char* const MIXER_SUBCUE_FIELD_ENTRY = "mpsd_ae";

namespace {

void LogOutOfMemory(int line) {
  korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n",
                  "MixerParameterSubcueData", line);
}

// Builds a three-way result from two one-sided comparisons; blocks that are neither before nor
// after each other give 0. Both references must be valid.
int CompareBlocks(const MixerParameterAddressesEntryRef& a,
                  const MixerParameterAddressesEntryRef& b, void*) {
  if (a()->addresses.CompareAux(b()->addresses, true)) return -1;
  if (a()->addresses.CompareAux(b()->addresses, false)) return 1;
  return 0;
}

// Passed as the sort context to ask for the times-only order.
int kTimesOnlyMarker = 0;

// Orders by everything in the target except the value, with disabled targets first.
int CompareTimes(const MixerParameterValueTarget& a, const MixerParameterValueTarget& b) {
  if (a.enabled != b.enabled) return a.enabled ? 1 : -1;
  if (a.fadeTime != b.fadeTime) return (a.fadeTime < b.fadeTime) ? -1 : 1;
  if (a.waitTime != b.waitTime) return (a.waitTime < b.waitTime) ? -1 : 1;
  return 0;
}

// Compaction order: the target (or its times alone), then the first address.
int CompareForCompaction(const MixerParameterAddressesEntryRef& a,
                         const MixerParameterAddressesEntryRef& b, void* timesOnly) {
  const int c = (timesOnly != nullptr) ? CompareTimes(a()->target, b()->target)
                                       : a()->target.Compare(b()->target);
  if (c != 0) return c;
  // The address decides among equal targets, so related blocks become neighbours and can fall into
  // one run.
  return a()->addresses.GetFirstAddress().SmartCompare(b()->addresses.GetFirstAddress());
}

// Tests an entry against the one before it, which is enough because the list is sorted by the same
// criteria. With timesOnly, entries with different values can share a run.
bool JoinsRun(const MixerParameterAddressesEntry& last, const MixerParameterAddressesEntry& e,
              bool timesOnly) {
  if (CompareTimes(last.target, e.target) != 0) return false;
  if (!timesOnly && last.target.value != e.target.value) return false;
  return last.addresses.GetFirstAddress().CategoryMatches(e.addresses.GetFirstAddress());
}

// Merges blocks and puts the result into table as indexed blocks keyed 0, 1, ..., each passed
// through prepare before it goes in. -1 as soon as a step fails.
template <typename Prepare>
status_t MergeToIndexedBlocks(korvel::Queue<ControlPointAddressSetRef>& blocks,
                              MixerParameterBlockTable& table, Prepare prepare) {
  // The members of blocks must be BlockAddressSet objects, since the merged results are cast to
  // that type without a check. Numbering from 0 without gaps matters too: MergeSets uses the keys
  // as positions in its bit table.
  korvel::Queue<ControlPointAddressSetRef> merged;
  if (BlockAddressSet::MergeSetList(blocks, merged, false, false) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (table.EnsureSize(merged.GetNumItems()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 i = 0; i < merged.GetNumItems(); i++) {
    IndexedBlockAddressSet block;
    if (block.SetFromBlockAddressSet(*static_cast<const BlockAddressSet*>(merged[i]())) !=
            korvel::B_NO_ERROR ||
        prepare(block) != korvel::B_NO_ERROR || table.Put(i, block) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// One run compacted: its blocks as corner blocks, merged, back as indexed blocks, merged again.
status_t CompactRun(const MixerParameterEntryList& list, uint32 from, uint32 to,
                    MixerParameterEntryList& out) {
  // Handles the entries from position from up to, but not including, to. None of them may contain
  // wildcards, and the run must not be empty.
  korvel::Queue<ControlPointAddressSetRef> corners;
  for (uint32 i = from; i < to; i++) {
    if (list[i]()->addresses.GenerateBlockAddressSets(corners) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  MixerParameterBlockTable table;
  if (MergeToIndexedBlocks(corners, table, [](IndexedBlockAddressSet&) {
        return korvel::B_NO_ERROR;
      }) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  MixerParameterSubcueData::MergeSets(table);
  // The first entry's target stands for the whole run. In a times-only run this means that the
  // values of the other entries are dropped.
  const MixerParameterValueTarget& target = list[from]()->target;
  for (auto it = table.GetIterator(); it.HasData();) {
    it.GetNextKey();
    const MixerParameterAddressesEntryRef entry =
        NewMixerParameterEntry(*it.GetNextValue(), target);
    if (!entry.IsValid() || out.AddTail(entry) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Merges b into a only when the result holds exactly the addresses of both. The block merge
// compares the box with the sum of the two sizes, which counts the addresses the blocks share
// twice: two overlapping blocks (1 x 1-2 and 1-2 x 1) would pass and gain an address (2, 2).
status_t ExactMerge(IndexedBlockAddressSet& a, const IndexedBlockAddressSet& b) {
  // Without a copy first: blocks of different shapes never merge, and two disjoint blocks that
  // differ in more than one slot never fill their box. This keeps the all-pairs pass cheap.
  const korvel::Queue<IndexRangeSet>& as = a.GetSlots();
  const korvel::Queue<IndexRangeSet>& bs = b.GetSlots();
  if (as.GetNumItems() != bs.GetNumItems()) return korvel::B_ERROR;
  uint32 differing = 0;
  bool disjoint = false;
  for (uint32 i = 0; i < as.GetNumItems(); i++) {
    // Equal slots do not limit a merge. Blocks 1 x 1-4 and 1 x 5-8 differ in one slot and go on,
    // while 1 x 1 and 2 x 2 differ in two disjoint slots: their box would hold 4 addresses instead
    // of 2.
    if (as[i] == bs[i]) continue;
    differing++;
    if (!as[i].Intersects(bs[i])) disjoint = true;
  }
  if (differing > 1 && disjoint) return korvel::B_ERROR;

  // The merge is tried on a copy, so a refused attempt leaves a as it was.
  IndexedBlockAddressSet merged(a);
  if (merged.GetSlots() != a.GetSlots() || merged.Merge(b) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  IndexedBlockAddressSet shared(a);
  if (shared.GetSlots() != a.GetSlots() || shared.Intersect(b, false) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // Shared addresses are counted once. For 1-4 and 3-8 this is 4 + 6 - 2 = 8, the size of 1-8, and
  // the merge stands. For 1 x 1-2 and 1-2 x 1 it is 2 + 2 - 1 = 3 against a box of 4, and the
  // merge is refused. The first size is widened so that the sum cannot overflow 32 bits.
  const uint64 exact = static_cast<uint64>(a.GetSize()) + b.GetSize() - shared.GetSize();
  if (merged.GetSize() != exact) return korvel::B_ERROR;
  a = merged;
  return (a.GetSlots() == merged.GetSlots()) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// The tried-pairs record of MergeSets: one bit per ordered pair of positions.
class PairBits {
 public:
  explicit PairBits(uint32 n) : _n(n) {
    // The bit count is rounded up to whole bytes: 10 positions need 100 bits, hence 13 bytes.
    // Memory grows with the square of n. The caller must check IsValid before using the bits.
    const uint64 numBytes = (static_cast<uint64>(n) * n + 7) / 8;
    _bits = static_cast<uint8*>(korvel::TryMalloc(static_cast<size_t>(numBytes)));
    if (_bits != nullptr) memset(_bits, 0, static_cast<size_t>(numBytes));
  }
  ~PairBits() { korvel::TryFree(_bits); }
  // The object owns its buffer, so a copy would free the same memory twice.
  PairBits(const PairBits&) = delete;
  PairBits& operator=(const PairBits&) = delete;

  bool IsValid() const { return _bits != nullptr; }
  bool Get(uint32 a, uint32 b) const {
    // Rows follow each other without padding. With 10 positions, the pair (3, 7) is bit 37, which
    // is bit 5 of byte 4. Both positions must be below n.
    const uint64 bit = static_cast<uint64>(a) * _n + b;
    return (_bits[bit >> 3] & (1u << (bit & 7))) != 0;
  }
  void Set(uint32 a, uint32 b) {
    const uint64 bit = static_cast<uint64>(a) * _n + b;
    _bits[bit >> 3] = static_cast<uint8>(_bits[bit >> 3] | (1u << (bit & 7)));
  }
  // Forgets what was tried from a's side after a has grown. The bits of other rows that point at a
  // remain, which is enough because a itself is tested against those blocks again.
  void ClearRow(uint32 a) {
    for (uint32 b = 0; b < _n; b++) {
      const uint64 bit = static_cast<uint64>(a) * _n + b;
      _bits[bit >> 3] = static_cast<uint8>(_bits[bit >> 3] & ~(1u << (bit & 7)));
    }
  }

 private:
  uint32 _n;
  uint8* _bits = nullptr;
};

}  // namespace

MixerParameterSubcueData::~MixerParameterSubcueData() = default;

// When memory runs out the caller gets an empty reference and has to check for it.
MixerParameterSubcueDataRef NewMixerParameterSubcueData() {
  MixerParameterSubcueData* data = korvel::TryNew<MixerParameterSubcueData>();
  if (data == nullptr) LogOutOfMemory(__LINE__);
  return MixerParameterSubcueDataRef(data);
}

// Adds up block sizes, so an address listed by two entries counts twice.
uint32 MixerParameterSubcueData::GetSize() const {
  uint32 total = 0;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    if (entries[i].IsValid()) total += entries[i]()->addresses.GetSize();
  }
  return total;
}

status_t MixerParameterSubcueData::SaveToArchive(korvel::Message& msg) const {
  msg.what = VEXO_DB_TYPE_MIXER_SETTINGS_DATA;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    // Empty references are skipped, so the number of sub-messages can be smaller than the number
    // of list items.
    if (!entries[i].IsValid()) continue;
    korvel::MessageRef sub = korvel::GetMessageFromPool(0);
    // A failure here leaves the entries already added in msg, so the message should not be used as
    // a complete archive.
    if (!sub.IsValid() || entries[i]()->SaveToArchive(*sub()) != korvel::B_NO_ERROR ||
        msg.AddMessage(MIXER_SUBCUE_FIELD_ENTRY, sub) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return AutoSelectState::SaveToArchive(msg);
}

status_t MixerParameterSubcueData::SetFromArchive(const korvel::Message& msg) {
  // The entries are read aside first: an entry lost for lack of memory must not vanish from a
  // payload that then reports success (saving it again would drop the entry for good).
  MixerParameterEntryList loaded;
  korvel::MessageRef sub;
  // Reading stops at the first index that has no sub-message.
  for (uint32 i = 0; msg.FindMessage(MIXER_SUBCUE_FIELD_ENTRY, i, sub) == korvel::B_NO_ERROR; i++) {
    MixerParameterAddressesEntry* entry = korvel::TryNew<MixerParameterAddressesEntry>();
    if (entry == nullptr) {
      LogOutOfMemory(__LINE__);
      return korvel::B_ERROR;
    }
    const MixerParameterAddressesEntryRef ref(entry);
    (void)entry->SetFromArchive(*sub());
    if (loaded.AddTail(ref) != korvel::B_NO_ERROR) {
      LogOutOfMemory(__LINE__);
      return korvel::B_ERROR;
    }
  }
  // With the room made first, the assignment below cannot fail half way.
  if (entries.EnsureSize(loaded.GetNumItems()) != korvel::B_NO_ERROR) {
    LogOutOfMemory(__LINE__);
    return korvel::B_ERROR;
  }
  // Up to this point the old entries are still in place, so an error above does not alter them.
  // The auto-select state read below has no influence on the result.
  entries = loaded;
  (void)AutoSelectState::SetFromArchive(msg);
  return korvel::B_NO_ERROR;
}

void MixerParameterSubcueData::SortEntries() { entries.Sort(CompareBlocks); }

// One loop serves two opposite requests: true removes the entries whose value is unset, false
// removes those that have a value. The type of the value decides, not hasValue. Removing nothing
// is still a success.
status_t MixerParameterSubcueData::RemoveEntriesAux(bool removeUnset) {
  for (uint32 i = entries.GetNumItems(); i > 0; i--) {
    const bool unset = entries[i - 1]()->target.value.GetType() == CPV_TYPE_UNSET;
    if (unset == removeUnset) (void)entries.RemoveItemAt(i - 1);
  }
  return korvel::B_NO_ERROR;
}

status_t MixerParameterSubcueData::RemoveMatchingEntries(const IndexedBlockAddressSet& prefix) {
  // Going backward keeps the positions of the unvisited entries valid while others are removed.
  for (uint32 i = entries.GetNumItems(); i > 0; i--) {
    if (entries[i - 1]()->addresses.GetSlots().StartsWith(prefix.GetSlots())) {
      (void)entries.RemoveItemAt(i - 1);
    }
  }
  return korvel::B_NO_ERROR;
}

// Fits a block to the slot count of its first address. If the count is 3, a block of 5 slots loses
// its last 2 and a block of 2 slots gains one that holds index 0. An address without a known count
// leaves the block alone.
status_t MixerParameterSubcueData::EnsureProperIndexCount(IndexedBlockAddressSet& block) {
  const int32 n = GetAddressInfo(block.GetFirstAddress());
  if (n < 0) return korvel::B_NO_ERROR;
  korvel::Queue<IndexRangeSet>& slots = block.GetSlots();
  while (slots.GetNumItems() > static_cast<uint32>(n)) (void)slots.RemoveTail();
  IndexRangeSet zero;
  if (zero.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  while (slots.GetNumItems() < static_cast<uint32>(n)) {
    if (slots.AddTail(zero) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t MixerParameterSubcueData::Simplify() { return SimplifyAux(entries, false); }

// Sorts the list in place, then cuts it into runs and compacts them into a separate list. On
// failure the caller's list is reordered but still complete.
status_t MixerParameterSubcueData::SimplifyAux(MixerParameterEntryList& list, bool timesOnly) {
  if (list.IsEmpty()) return korvel::B_NO_ERROR;
  list.Sort(CompareForCompaction, 0, 0xFFFFFFFF, timesOnly ? &kTimesOnlyMarker : nullptr);

  MixerParameterEntryList out;
  uint32 runStart = 0;
  bool inRun = false;
  for (uint32 i = 0; i < list.GetNumItems(); i++) {
    const MixerParameterAddressesEntry& e = *list[i]();
    const bool wildcard = e.addresses.GetNumWildcards() > 0;
    // While inRun is set, the entry before this one belongs to the run, so comparing with i - 1 is
    // valid. With targets A, A, B the run 0 to 2 closes when i is 2, and B starts a new one below.
    if (inRun && (wildcard || !JoinsRun(*list[i - 1](), e, timesOnly))) {
      if (CompactRun(list, runStart, i, out) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      inRun = false;
    }
    if (wildcard) {
      // A wildcard block has no corners to compact; it is kept as it is rather than lost.
      if (out.AddTail(list[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      continue;
    }
    if (!inRun) {
      runStart = i;
      inRun = true;
    }
  }
  // The loop closes a run when a later entry breaks it, so the last run has to be closed here.
  if (inRun && CompactRun(list, runStart, list.GetNumItems(), out) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  list = out;
  // The assignment reports no error itself; comparing the lists shows whether it is complete.
  return (list == out) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

status_t MixerParameterSubcueData::SaveToExpandedTable(MixerParameterExpandedTable& table,
                                                       const IWildcardLookup* optLookup,
                                                       bool* optRetExpanded) const {
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry* entry = entries[i]();
    if (entry == nullptr) continue;
    ControlPointAddressSetRef expandedSet;
    const IControlPointAddressSet* set = &entry->addresses;
    if (entry->addresses.GetNumWildcards() > 0) {
      // Without a lookup, entries with wildcards are left out of the table and the call still
      // succeeds.
      if (optLookup == nullptr) continue;
      // The reference is declared outside this branch so that the expanded set lives as long as
      // the iteration over it.
      expandedSet = entry->addresses.ExpandWildcards(*optLookup);
      // The flag is set even if the pattern then expands to nothing. It is not cleared here, so
      // the caller must start it at false.
      if (optRetExpanded != nullptr) *optRetExpanded = true;
      if (!expandedSet.IsValid()) continue;  // the pattern expands to nothing
      set = expandedSet();
    }
    ControlPointAddressSetIterator it;
    if (set->GetIterator(it) != korvel::B_NO_ERROR) continue;
    for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr;
         a = it.GetNextAddress()) {
      if (table.Put(*a, entry->target) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

namespace {

// The target points into the table, which must not change while the pairs are in use.
struct ExpandedPair {
  ControlPointAddress address;
  const MixerParameterValueTarget* target = nullptr;
};

// Equal targets come together, and inside such a group the addresses ascend, which the growing of
// blocks below depends on.
int CompareExpandedPairs(const ExpandedPair& a, const ExpandedPair& b, void*) {
  const int c = a.target->Compare(*b.target);
  return (c != 0) ? c : a.address.SmartCompare(b.address);
}

}  // namespace

status_t MixerParameterSubcueData::SetFromExpandedTable(const MixerParameterExpandedTable& table) {
  korvel::Queue<ExpandedPair> pairs;
  if (pairs.EnsureSize(table.GetNumItems()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (auto it = table.GetIterator(); it.HasData();) {
    ExpandedPair p;
    p.address = *it.GetNextKey();
    p.target = it.GetNextValue();
    if (pairs.AddTail(p) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  pairs.Sort(CompareExpandedPairs);

  // The new list is built apart and swapped in at the end, so a failure leaves the payload whole.
  MixerParameterEntryList result;
  korvel::Queue<ControlPointAddressSetRef> blocks;
  const MixerParameterValueTarget* current = nullptr;
  ControlPointAddressSetFactory& factory = GetDefaultAddressSetFactory();
  for (uint32 i = 0; i < pairs.GetNumItems(); i++) {
    const ExpandedPair& p = pairs[i];
    // Targets are compared by content, not by pointer, since each table row has its own copy.
    if (current == nullptr || *p.target != *current) {
      if (current != nullptr && FinalizeSets(result, blocks, *current) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      current = p.target;
      blocks.Clear();
    }
    if (blocks.HasItems()) {
      const BlockAddressSet single(p.address, p.address);
      // A sorted address often continues the last block: 1, 2, 3 and 4 grow one block 1-4 instead
      // of making four. If it does not fit, a block of that one address is started below.
      if (static_cast<BlockAddressSet*>(blocks.Tail()())->Merge(single, false) ==
          korvel::B_NO_ERROR) {
        continue;
      }
    }
    ControlPointAddressSetRef block =
        factory.GetControlPointAddressSet(BLOCK_ADDRESS_SET_TYPE_CODE);
    if (!block.IsValid()) return korvel::B_ERROR;
    static_cast<BlockAddressSet*>(block())->SetCorners(p.address, p.address);
    if (blocks.AddTail(block) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  // Finishes the last group, which no following target closes. An empty table skips this and
  // leaves the payload without entries.
  if (current != nullptr && blocks.HasItems() &&
      FinalizeSets(result, blocks, *current) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  entries = result;
  if (entries != result) {
    LogOutOfMemory(__LINE__);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Turns the blocks of one target into entries appended to out. The slot count is corrected before
// the indexed merge, because blocks with different slot counts cannot merge.
status_t MixerParameterSubcueData::FinalizeSets(MixerParameterEntryList& out,
                                                korvel::Queue<ControlPointAddressSetRef>& blocks,
                                                const MixerParameterValueTarget& target) {
  MixerParameterBlockTable table;
  if (MergeToIndexedBlocks(blocks, table, EnsureProperIndexCount) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  MergeSets(table);
  for (auto it = table.GetIterator(); it.HasData();) {
    it.GetNextKey();
    korvel::Queue<IndexedBlockAddressSet> split;
    if (it.GetNextValue()->SplitNegativeIndices(split) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    // One block can split into several parts, and each part becomes its own entry with the same
    // target.
    for (uint32 j = 0; j < split.GetNumItems(); j++) {
      const MixerParameterAddressesEntryRef entry = NewMixerParameterEntry(split[j], target);
      if (!entry.IsValid() || out.AddTail(entry) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// Joins blocks in the table as far as exact merges allow. There is no status: stopping early
// leaves more blocks than necessary, but they cover the same addresses. The keys must be below the
// number of blocks on entry, because they index the bit table.
void MixerParameterSubcueData::MergeSets(MixerParameterBlockTable& table) {
  const uint32 n = table.GetNumItems();
  if (n == 0) return;
  const bool allPairs = (n <= kMaxAllPairsMergeBlocks);
  if (!allPairs) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "MixerParameterSubcueData::MergeSets:  %lu blocks; merging neighbours only\n",
                    static_cast<unsigned long>(n));
  }
  PairBits tried(allPairs ? n : 0);
  if (allPairs && !tried.IsValid()) {
    LogOutOfMemory(__LINE__);
    return;
  }

  bool merged = true;
  // Passes over neighbours are repeated until one merges nothing. Since each merge removes a
  // block, the loop ends.
  while (merged) {
    merged = false;
    bool havePrev = false;
    uint32 prevKey = 0;
    for (auto it = table.GetIterator(); it.HasData();) {
      const uint32 key = *it.GetNextKey();
      IndexedBlockAddressSet* block = it.GetNextValue();
      if (havePrev) {
        IndexedBlockAddressSet* prev = table.GetValue(prevKey);
        // After a merge, prev stays the same and the next block is tested against the grown one:
        // 1-2, 3-4 and 5-6 become 1-6 in a single pass.
        if (ExactMerge(*prev, *block) == korvel::B_NO_ERROR) {
          (void)table.Remove(key);
          if (allPairs) tried.ClearRow(prevKey);
          merged = true;
          continue;
        }
        // Recording the refusal saves the second stage from testing this pair again.
        if (allPairs) tried.Set(prevKey, key);
      }
      havePrev = true;
      prevKey = key;
    }
  }
  if (!allPairs) return;

  merged = true;
  // Finds partners that are not neighbours. In the order 1 x 1, 2 x 3, 1 x 2 no neighbours fit,
  // but the first and third join to 1 x 1-2.
  while (merged) {
    merged = false;
    for (auto ait = table.GetIterator(); ait.HasData();) {
      const uint32 aKey = *ait.GetNextKey();
      // A's entry stays where it is while other entries are removed around it.
      IndexedBlockAddressSet* a = ait.GetNextValue();
      for (auto bit = table.GetIterator(); bit.HasData();) {
        const uint32 bKey = *bit.GetNextKey();
        IndexedBlockAddressSet* b = bit.GetNextValue();
        if (tried.Get(aKey, bKey)) continue;
        // A block's pair with itself is marked as tried, which keeps the block from being merged
        // into itself and removed.
        if (aKey == bKey || ExactMerge(*a, *b) != korvel::B_NO_ERROR) {
          tried.Set(aKey, bKey);
          continue;
        }
        (void)table.Remove(bKey);
        // The grown block may now fit blocks that it was refused with before, so its row is reset.
        // Blocks already passed in this walk get their turn in the next pass, which the flag below
        // requests.
        tried.ClearRow(aKey);
        merged = true;
      }
    }
  }
}

korvel::String MixerParameterSubcueData::GetSuggestedTitle() const {
  // The compaction works on a copy of the list, so asking for a title does not regroup the
  // payload.
  MixerParameterEntryList copy(entries);
  if (copy != entries || SimplifyAux(copy, true) != korvel::B_NO_ERROR) return korvel::String();
  // A title exists when one entry is left. Input Level 1-4 and 5-8 with equal times join and give
  // one, whatever their values; with different fade times two entries remain and the title is
  // empty.
  return (copy.GetNumItems() == 1) ? copy[0]()->GetSuggestedTitle() : korvel::String();
}

korvel::String MixerParameterSubcueData::ToString(uint32 indent) const {
  korvel::String text;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    text += entries[i]()->ToString(indent);
    text += "\n";
  }
  return text;
}

void MixerParameterSubcueData::PrintToStream() const {
  printf("MixerParameterSubcueData %p: %lu entries\n", static_cast<const void*>(this),
         static_cast<unsigned long>(entries.GetNumItems()));
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    printf(" Entry %lu: ", static_cast<unsigned long>(i));
    entries[i]()->PrintToStream();
  }
}

// Gives the payload its own copy of an entry that others also hold, and the others keep the old
// one. The index and its reference must be valid. Callers have to fetch the entry again
// afterwards, since a reference taken before may still point to the shared object.
status_t MixerParameterSubcueData::MakeEntryUnique(uint32 index) {
  MixerParameterAddressesEntryRef& ref = entries[index];
  if (ref()->GetRefCount() <= 1) return korvel::B_NO_ERROR;
  const MixerParameterAddressesEntryRef copy =
      NewMixerParameterEntry(ref()->addresses, ref()->target);
  if (!copy.IsValid()) return korvel::B_ERROR;
  ref = copy;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
