#include "app/util/SetAlgebra.h"

#include <algorithm>
#include <cmath>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/util/ScratchArray.h"
#include "app/util/UniqueAddressListSet.h"

namespace vexo {

namespace {

constexpr int kSlots = kControlPointAddressSlots;
constexpr int32 kInt32Max = 0x7FFFFFFF;

// ---------------------------------------------------------------------------------------------
// New sets from the default factories, as references of their own class (null when none).

template <typename T>
korvel::Ref<T> NewAddressSet(uint32 typeCode) {
  ControlPointAddressSetRef set = GetDefaultAddressSetFactory().GetControlPointAddressSet(typeCode);
  return korvel::Ref<T>(dynamic_cast<T*>(set()));
}

template <typename T>
korvel::Ref<T> NewValueSet(uint32 typeCode) {
  ControlPointValueSetRef set = GetDefaultValueSetFactory().GetControlPointValueSet(typeCode);
  return korvel::Ref<T>(dynamic_cast<T*>(set()));
}

// A new block with the given corners and no value tag (a pooled block may still hold the tag of
// its previous use, which points at nothing by now).
korvel::Ref<BlockAddressSet> NewBlock(const ControlPointAddress& c0, const ControlPointAddress& c1,
                                      const ControlPointValue* tag) {
  korvel::Ref<BlockAddressSet> block = NewAddressSet<BlockAddressSet>(BLOCK_ADDRESS_SET_TYPE_CODE);
  if (block()) {
    block->SetCorners(c0, c1);
    block->SetValue(tag);
  }
  return block;
}

// ---------------------------------------------------------------------------------------------
// Forms, judged by type code.

ListAddressSet* AsList(const ControlPointAddressSetRef& s) {
  return (s->TypeCode() == LIST_ADDRESS_SET_TYPE_CODE) ? dynamic_cast<ListAddressSet*>(s())
                                                       : nullptr;
}

MultiAddressSet* AsMulti(const ControlPointAddressSetRef& s) {
  return (s->TypeCode() == MULTI_ADDRESS_SET_TYPE_CODE) ? dynamic_cast<MultiAddressSet*>(s())
                                                        : nullptr;
}

// True with the one address of a single set.
bool GetSingleAddress(const ControlPointAddressSetRef& s, ControlPointAddress& out) {
  if (s->TypeCode() != SINGLE_ADDRESS_SET_TYPE_CODE) return false;
  const SingleReferenceAddressSet* single = dynamic_cast<const SingleReferenceAddressSet*>(s());
  if (single != nullptr) {
    out = single->GetAddress();
    return true;
  }
  ControlPointAddressSetIterator it;
  if (s->GetIterator(it) != korvel::B_NO_ERROR) return false;
  const ControlPointAddress* a = it.GetNextAddress();
  if (a == nullptr) return false;
  out = *a;
  return true;
}

ListValueSet* AsList(const ControlPointValueSetRef& s) {
  return (s->TypeCode() == LIST_VALUE_SET_TYPE_CODE) ? dynamic_cast<ListValueSet*>(s()) : nullptr;
}

MultiValueSet* AsMulti(const ControlPointValueSetRef& s) {
  return (s->TypeCode() == MULTI_VALUE_SET_TYPE_CODE) ? dynamic_cast<MultiValueSet*>(s()) : nullptr;
}

// The value of a single value set that stands for exactly one value, or null.
const ControlPointValue* GetSingleValue(const ControlPointValueSetRef& s) {
  if (s->TypeCode() != SINGLE_VALUE_SET_TYPE_CODE) return nullptr;
  const SingleReferenceValueSet* single = dynamic_cast<const SingleReferenceValueSet*>(s());
  return ((single != nullptr) && (single->GetCount() == 1)) ? &single->GetValue() : nullptr;
}

// True when the list yields exactly its stored values, so that values appended to it follow
// them directly.
bool YieldsStoredValues(const ListValueSet& list) {
  const int32 limit = list.GetCountLimit();
  return (limit < 0) || (static_cast<uint32>(limit) == list.GetValues().GetNumItems());
}

// True when the list yields nothing at all.
bool YieldsNothing(const ListValueSet& list) {
  return list.GetValues().IsEmpty() || (list.GetCountLimit() == 0);
}

// The restart index that a list of n values (n > 0) with restart index r keeps when offset
// values are put in front of it: an index counted from the end stays, any other is made
// absolute (clamped as the iterator clamps it) and shifted.
int32 ShiftedRestartIndex(int32 r, uint32 n, uint32 offset) {
  if ((r < 0) && (static_cast<int64>(r) + n >= 0)) return r;
  int64 e = (r < 0) ? static_cast<int64>(r) + n : r;
  if (e < 0) e = 0;
  if (e > static_cast<int64>(n) - 1) e = static_cast<int64>(n) - 1;
  const int64 shifted = e + offset;
  return (shifted > kInt32Max) ? -1 : static_cast<int32>(shifted);
}

// True when needle is haystack or a member (at any depth) of the multi sets below it.
template <typename SetRef, typename MultiT>
bool Reaches(const SetRef& haystack, const void* needle, uint32 depth) {
  if (!haystack()) return false;
  if (haystack() == needle) return true;
  if (depth >= kMaxAddressSetNestingDepth) return true;  // too deep to tell: assume the worst
  const MultiT* multi = AsMulti(haystack);
  if (multi == nullptr) return false;
  const auto& members = multi->GetMembers();
  for (uint32 i = 0; i < members.GetNumItems(); i++) {
    if (Reaches<SetRef, MultiT>(members[i], needle, depth + 1)) return true;
  }
  return false;
}

// Rule 9 of combining: a new multi of the two, in order.
template <typename SetRef, typename MultiT>
status_t CombineIntoNewMulti(SetRef& inOutSet, const SetRef& addSet, korvel::Ref<MultiT> multi) {
  if (!multi()) return korvel::B_ERROR;
  if ((multi->AddMember(inOutSet) != korvel::B_NO_ERROR) ||
      (multi->AddMember(addSet) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  inOutSet = SetRef(multi);
  return korvel::B_NO_ERROR;
}

// Rules 7 and 8 of combining, shared by address and value sets; 1 when neither applies (or they
// would make a multi contain itself), else the status.
template <typename SetRef, typename MultiT>
int32 CombineWithMulti(SetRef& inOutSet, const SetRef& addSet) {
  MultiT* inMulti = AsMulti(inOutSet);
  MultiT* addMulti = AsMulti(addSet);
  if (inMulti != nullptr) {
    if (Reaches<SetRef, MultiT>(addSet, inMulti, 0) && (addSet() != inOutSet())) return 1;
    if (addMulti != nullptr) return inMulti->GetMembers().AddTail(addMulti->GetMembers());
    return inMulti->AddMember(addSet);
  }
  if (addMulti != nullptr) {
    if (Reaches<SetRef, MultiT>(inOutSet, addMulti, 0)) return 1;
    if (addMulti->GetMembers().AddHead(inOutSet) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    inOutSet = addSet;
    return korvel::B_NO_ERROR;
  }
  return 1;
}

}  // namespace

// -----------------------------------------------------------------------------------------------
// Combining

status_t CombineAddressSets(ControlPointAddressSetRef& inOutSet,
                            const ControlPointAddressSetRef& addSet) {
  if (!addSet()) return korvel::B_NO_ERROR;
  if (!inOutSet()) {
    inOutSet = addSet;
    return korvel::B_NO_ERROR;
  }
  ControlPointAddress inAddress, addAddress;
  const bool inSingle = GetSingleAddress(inOutSet, inAddress);
  const bool addSingle = GetSingleAddress(addSet, addAddress);
  ListAddressSet* inList = AsList(inOutSet);
  ListAddressSet* addList = AsList(addSet);

  if (inSingle && addSingle) {
    korvel::Ref<ListAddressSet> list = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
    if ((!list()) || (list->GetAddresses().EnsureSize(2) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
    (void)list->AddAddress(inAddress);
    (void)list->AddAddress(addAddress);
    inOutSet = ControlPointAddressSetRef(list);
    return korvel::B_NO_ERROR;
  }
  if ((inList != nullptr) && (addList != nullptr)) {
    return inList->GetAddresses().AddTail(addList->GetAddresses());
  }
  if (inSingle && (addList != nullptr)) {
    if (addList->GetAddresses().AddHead(inAddress) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    inOutSet = addSet;
    return korvel::B_NO_ERROR;
  }
  if ((inList != nullptr) && addSingle) return inList->AddAddress(addAddress);
  const int32 r = CombineWithMulti<ControlPointAddressSetRef, MultiAddressSet>(inOutSet, addSet);
  if (r != 1) return r;
  return CombineIntoNewMulti(inOutSet, addSet,
                             NewAddressSet<MultiAddressSet>(MULTI_ADDRESS_SET_TYPE_CODE));
}

status_t CombineValueSets(ControlPointValueSetRef& inOutSet,
                          const ControlPointValueSetRef& addSet) {
  if (!addSet()) return korvel::B_NO_ERROR;
  if (!inOutSet()) {
    inOutSet = addSet;
    return korvel::B_NO_ERROR;
  }
  const ControlPointValue* inValue = GetSingleValue(inOutSet);
  const ControlPointValue* addValue = GetSingleValue(addSet);
  ListValueSet* inList = AsList(inOutSet);
  ListValueSet* addList = AsList(addSet);

  if ((inValue != nullptr) && (addValue != nullptr)) {
    korvel::Ref<ListValueSet> list = NewValueSet<ListValueSet>(LIST_VALUE_SET_TYPE_CODE);
    if ((!list()) || (list->GetValues().EnsureSize(2) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
    (void)list->AddValue(*inValue);
    (void)list->AddValue(*addValue);
    inOutSet = ControlPointValueSetRef(list);
    return korvel::B_NO_ERROR;
  }
  if ((inList != nullptr) && (addList != nullptr) && YieldsStoredValues(*inList)) {
    if (YieldsNothing(*addList)) return korvel::B_NO_ERROR;
    const uint32 n1 = inList->GetValues().GetNumItems();
    const uint32 n2 = addList->GetValues().GetNumItems();
    const int32 limit2 = addList->GetCountLimit();
    if ((static_cast<uint64>(n1) + n2 > static_cast<uint64>(kInt32Max)) ||
        ((limit2 >= 0) && (static_cast<int64>(n1) + limit2 > kInt32Max))) {
      return korvel::B_ERROR;
    }
    const int32 restart = ShiftedRestartIndex(addList->GetRestartIndex(), n2, n1);
    const int32 limit = (limit2 < 0) ? -1 : static_cast<int32>(n1) + limit2;
    if (inList->GetValues().AddTail(addList->GetValues()) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    inList->SetRestartIndex(restart);
    inList->SetCountLimit(limit);
    return korvel::B_NO_ERROR;
  }
  if ((inValue != nullptr) && (addList != nullptr)) {
    if (YieldsNothing(*addList)) return korvel::B_NO_ERROR;
    const uint32 n2 = addList->GetValues().GetNumItems();
    const int32 limit2 = addList->GetCountLimit();
    if ((n2 >= static_cast<uint32>(kInt32Max)) || (limit2 == kInt32Max)) return korvel::B_ERROR;
    const int32 restart = ShiftedRestartIndex(addList->GetRestartIndex(), n2, 1);
    if (addList->GetValues().AddHead(*inValue) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    addList->SetRestartIndex(restart);
    addList->SetCountLimit((limit2 < 0) ? -1 : limit2 + 1);
    inOutSet = addSet;
    return korvel::B_NO_ERROR;
  }
  if ((inList != nullptr) && (addValue != nullptr) && YieldsStoredValues(*inList)) {
    const uint32 n1 = inList->GetValues().GetNumItems();
    const int32 limit1 = inList->GetCountLimit();
    if (n1 >= static_cast<uint32>(kInt32Max)) return korvel::B_ERROR;
    if (inList->AddValue(*addValue) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // The appended value is the last one, and a single set repeats it: so does the list now.
    inList->SetRestartIndex(-1);
    inList->SetCountLimit((limit1 < 0) ? -1 : static_cast<int32>(n1) + 1);
    return korvel::B_NO_ERROR;
  }
  const int32 r = CombineWithMulti<ControlPointValueSetRef, MultiValueSet>(inOutSet, addSet);
  if (r != 1) return r;
  return CombineIntoNewMulti(inOutSet, addSet,
                             NewValueSet<MultiValueSet>(MULTI_VALUE_SET_TYPE_CODE));
}

// -----------------------------------------------------------------------------------------------
// Consolidation

namespace {

// One address of the input with the rank of its value among the distinct values.
struct ConsolidationEntry {
  ControlPointAddress address;
  uint32 rank = 0;
};

// A box of addresses of one value: every slot from lo to hi (lo <= hi).
struct Box {
  ControlPointAddress lo;
  ControlPointAddress hi;
  uint32 rank = 0;
};

uint64 BoxSize(const Box& b) {
  uint64 size = 1;
  for (int s = 0; s < kSlots; s++) size *= static_cast<uint64>(b.hi[s] - b.lo[s] + 1);
  return size;
}

// A three-way order on values: by type, then by payload as the value order has it (callers break
// ties by first appearance). Floats and point magnitudes order NaN after every number, so that no
// payload breaks the sort, and values that are equal always compare 0.
int CompareFloatsTotally(float a, float b) {
  const bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn) return (an && bn) ? 0 : (an ? 1 : -1);
  return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

int CompareValuesTotally(const ControlPointValue& a, const ControlPointValue& b) {
  if (a.GetType() != b.GetType()) return (a.GetType() < b.GetType()) ? -1 : 1;
  switch (a.GetType()) {
    case CPV_TYPE_FLOAT:
      return CompareFloatsTotally(a.GetFloat(), b.GetFloat());
    case CPV_TYPE_POINT: {
      const korvel::Point& p = a.GetPoint();
      const korvel::Point& q = b.GetPoint();
      // By magnitude as the value order has it; equal magnitudes by their coordinates, so that
      // equal points lie side by side.
      int c = CompareFloatsTotally(p.x() * p.x() + p.y() * p.y(), q.x() * q.x() + q.y() * q.y());
      if (c == 0) c = CompareFloatsTotally(p.x(), q.x());
      return (c != 0) ? c : CompareFloatsTotally(p.y(), q.y());
    }
    default:
      return (a < b) ? -1 : ((b < a) ? 1 : 0);
  }
}

int CompareAddressesTotally(const ControlPointAddress& a, const ControlPointAddress& b) {
  const int c = a.SmartCompare(b);
  return (c != 0) ? c : CompareControlPointAddresses(a, b, nullptr);
}

// The slots in which the boxes differ at all; the others are equal in every box and need no
// comparing.
struct VaryingSlots {
  int slot[kSlots];
  int count = 0;
};

// The order in which boxes are merged along slot d: value, then every other slot's span, then
// slot d's start, so that boxes that may merge along d lie side by side in d's order.
bool BoxMergeOrder(const Box& x, const Box& y, int d, const VaryingSlots& varying) {
  if (x.rank != y.rank) return x.rank < y.rank;
  for (int i = 0; i < varying.count; i++) {
    const int s = varying.slot[i];
    if (s == d) continue;
    if (x.lo[s] != y.lo[s]) return x.lo[s] < y.lo[s];
    if (x.hi[s] != y.hi[s]) return x.hi[s] < y.hi[s];
  }
  return x.lo[d] < y.lo[d];
}

bool SameOtherSpans(const Box& x, const Box& y, int d, const VaryingSlots& varying) {
  if (x.rank != y.rank) return false;
  for (int i = 0; i < varying.count; i++) {
    const int s = varying.slot[i];
    if ((s != d) && ((x.lo[s] != y.lo[s]) || (x.hi[s] != y.hi[s]))) return false;
  }
  return true;
}

// Joins, along slot d, every pair of boxes of one value whose union is exactly one box; returns
// the number of joins. The boxes of one value are disjoint (they come from distinct addresses),
// so two of them form one box exactly when they agree in every other slot and touch in d; one
// sweep in d's order joins whole chains.
uint32 MergeBoxesAlong(ScratchArray<Box>& boxes, int d, const VaryingSlots& varying) {
  const uint32 n = boxes.GetNumItems();
  if (n < 2) return 0;
  std::sort(boxes.begin(), boxes.end(),
            [d, &varying](const Box& x, const Box& y) { return BoxMergeOrder(x, y, d, varying); });
  uint32 w = 0;
  for (uint32 i = 1; i < n; i++) {
    Box& cur = boxes[w];
    const Box& next = boxes[i];
    if (SameOtherSpans(cur, next, d, varying) &&
        (static_cast<int32>(cur.hi[d]) + 1 == static_cast<int32>(next.lo[d]))) {
      cur.hi[d] = next.hi[d];
    } else {
      boxes[++w] = next;
    }
  }
  const uint32 joins = n - (w + 1);
  boxes.Shrink(w + 1);
  return joins;
}

// Joins boxes along the varying slots until no two boxes of one value form one box. A slot is
// swept again only after a join along another slot, which may have lined boxes up along it.
void MergeBoxes(ScratchArray<Box>& boxes, const VaryingSlots& varying) {
  bool dirty[kSlots] = {false, false, false, false, false, false, false, false};
  for (int i = 0; i < varying.count; i++) dirty[varying.slot[i]] = true;
  bool anyDirty = (varying.count > 0);
  while (anyDirty) {
    anyDirty = false;
    for (int i = varying.count - 1; i >= 0; i--) {
      const int d = varying.slot[i];
      if (!dirty[d]) continue;
      dirty[d] = false;
      if (MergeBoxesAlong(boxes, d, varying) == 0) continue;
      for (int k = 0; k < varying.count; k++) {
        if (varying.slot[k] != d) dirty[varying.slot[k]] = true;
      }
    }
    for (int i = 0; i < varying.count; i++) anyDirty |= dirty[varying.slot[i]];
  }
}

}  // namespace

status_t ConsolidateControlPointSet(const IControlPointAddressSet& addresses,
                                    const IControlPointValueSet* values,
                                    ControlPointAddressSetRef& retAddresses,
                                    ControlPointValueSetRef* retValues) {
  // 1. Walk the addresses (the iterator refuses sets wider than the walk limit) and their values.
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if (addresses.GetIterator(ai) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if ((values != nullptr) && (values->GetIterator(vi) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  const uint64 walkSize = addresses.GetWalkSize();
  if (walkSize > kMaxAddressSetWalkSize) return korvel::B_ERROR;  // GetIterator refused it
  ScratchArray<ConsolidationEntry> entries;
  if (entries.Allocate(static_cast<uint32>(walkSize)) != korvel::B_NO_ERROR) return korvel::B_ERROR;

  // 2. A copy of each value that differs from the one before it (a run of equal values costs
  // one copy). A first walk over the values counts the runs, so that the copies take exactly the
  // room they need; no table per value is built, whatever a peer sends.
  const uint32 n = entries.GetNumItems();
  uint32 numRuns = (n > 0) ? 1 : 0;
  if ((values != nullptr) && (n > 0)) {
    ControlPointValueSetIterator counter;
    if (values->GetIterator(counter) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    ControlPointValue last;
    const ControlPointValue* v = counter.GetNextValue();
    if (v != nullptr) last = *v;
    for (uint32 i = 1; (i < n) && (v != nullptr); i++) {
      v = counter.GetNextValue();
      if ((v != nullptr) && (!(*v == last))) {
        last = *v;
        numRuns++;
      }
    }
  }
  ScratchArray<ControlPointValue> runValues;
  if (runValues.Allocate(numRuns) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  bool valuesEnded = (values == nullptr);
  uint32 numCopies = 0;
  for (uint32 i = 0; i < n; i++) {
    const ControlPointAddress* a = ai.GetNextAddress();
    if (a == nullptr) return korvel::B_ERROR;  // fewer addresses than the set's size
    const ControlPointValue* v = valuesEnded ? nullptr : vi.GetNextValue();
    if (v == nullptr) valuesEnded = true;
    if (numCopies == 0) {
      if (v != nullptr) runValues[0] = *v;  // else it stays the unset value
      numCopies = 1;
    } else if ((v != nullptr) && (!(*v == runValues[numCopies - 1]))) {
      // The value set yields the same sequence on every walk, so the count above holds.
      if (numCopies >= numRuns) return korvel::B_ERROR;
      runValues[numCopies++] = *v;
    }
    entries[i].address = *a;
    entries[i].rank = numCopies - 1;
  }

  // 3. Rank the distinct values in value order (equal values share a rank, ties in order of
  // first appearance); each rank keeps its first copy as the value it stands for.
  const uint32 m = numCopies;
  ScratchArray<uint32> order, rankOfCopy, copyOfRank;
  if ((order.Allocate(m) != korvel::B_NO_ERROR) || (rankOfCopy.Allocate(m) != korvel::B_NO_ERROR) ||
      (copyOfRank.Allocate(m) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < m; i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&runValues](uint32 x, uint32 y) {
    const int c = CompareValuesTotally(runValues[x], runValues[y]);
    return (c != 0) ? (c < 0) : (x < y);
  });
  uint32 numRanks = 0;
  for (uint32 k = 0; k < m; k++) {
    const ControlPointValue& v = runValues[order[k]];
    const bool sameAsBefore = (k > 0) && (v == runValues[copyOfRank[numRanks - 1]]);
    if (!sameAsBefore) copyOfRank[numRanks++] = order[k];
    rankOfCopy[order[k]] = numRanks - 1;
  }
  for (uint32 i = 0; i < n; i++) entries[i].rank = rankOfCopy[entries[i].rank];

  // 4. One box per distinct (value, address); repeats of an address with an equal value vanish.
  std::sort(entries.begin(), entries.end(),
            [](const ConsolidationEntry& x, const ConsolidationEntry& y) {
              if (x.rank != y.rank) return x.rank < y.rank;
              return CompareAddressesTotally(x.address, y.address) < 0;
            });
  ScratchArray<Box> boxes;
  if (boxes.Allocate(n) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  uint32 numBoxes = 0;
  bool varies[kSlots] = {false, false, false, false, false, false, false, false};
  for (uint32 i = 0; i < n; i++) {
    const ConsolidationEntry& e = entries[i];
    if ((i > 0) && (e.rank == entries[i - 1].rank) && (e.address == entries[i - 1].address)) {
      continue;
    }
    for (int s = 0; s < kSlots; s++) varies[s] |= (e.address[s] != entries[0].address[s]);
    Box& b = boxes[numBoxes++];
    b.lo = e.address;
    b.hi = e.address;
    b.rank = e.rank;
  }
  boxes.Shrink(numBoxes);
  entries.Shrink(0);

  // 5. Join boxes along every slot that varies until no two boxes of one value form one box.
  VaryingSlots varying;
  for (int s = 0; s < kSlots; s++) {
    if (varies[s]) varying.slot[varying.count++] = s;
  }
  MergeBoxes(boxes, varying);
  std::sort(boxes.begin(), boxes.end(), [](const Box& x, const Box& y) {
    const int c = x.lo.SmartCompare(y.lo);
    if (c != 0) return c < 0;
    if (x.rank != y.rank) return x.rank < y.rank;
    return CompareControlPointAddresses(x.lo, y.lo, nullptr) < 0;
  });

  // 6.-8. Blocks of several addresses first, then the lone addresses, values in step.
  korvel::Ref<MultiAddressSet> multi = NewAddressSet<MultiAddressSet>(MULTI_ADDRESS_SET_TYPE_CODE);
  if (!multi()) return korvel::B_ERROR;
  korvel::Ref<MultiValueSet> valueMulti;
  if (retValues != nullptr) {
    valueMulti = NewValueSet<MultiValueSet>(MULTI_VALUE_SET_TYPE_CODE);
    if (!valueMulti()) return korvel::B_ERROR;
  }
  korvel::Ref<ListAddressSet> lone;
  korvel::Ref<ListValueSet> loneValues;
  for (uint32 i = 0; i < boxes.GetNumItems(); i++) {
    const Box& b = boxes[i];
    const ControlPointValue& value = runValues[copyOfRank[b.rank]];
    const uint64 size = BoxSize(b);
    if (size > 1) {
      korvel::Ref<BlockAddressSet> block = NewBlock(b.lo, b.hi, nullptr);
      if ((!block()) ||
          (multi->AddMember(ControlPointAddressSetRef(block)) != korvel::B_NO_ERROR)) {
        return korvel::B_ERROR;
      }
      if (retValues != nullptr) {
        korvel::Ref<ListValueSet> list = NewValueSet<ListValueSet>(LIST_VALUE_SET_TYPE_CODE);
        if ((!list()) || (list->AddValue(value) != korvel::B_NO_ERROR)) return korvel::B_ERROR;
        list->SetRestartIndex(0);
        list->SetCountLimit(static_cast<int32>(size));  // at most the walk limit
        if (valueMulti->AddMember(ControlPointValueSetRef(list)) != korvel::B_NO_ERROR) {
          return korvel::B_ERROR;
        }
      }
      continue;
    }
    if (!lone()) {
      lone = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
      if (!lone()) return korvel::B_ERROR;
    }
    if (lone->AddAddress(b.lo) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (retValues != nullptr) {
      if (!loneValues()) {
        loneValues = NewValueSet<ListValueSet>(LIST_VALUE_SET_TYPE_CODE);
        if (!loneValues()) return korvel::B_ERROR;
      }
      if (loneValues->AddValue(value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    }
  }
  if (lone() && (multi->AddMember(ControlPointAddressSetRef(lone)) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  if (loneValues() &&
      (valueMulti->AddMember(ControlPointValueSetRef(loneValues)) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }

  // 9. A multi of one member is that member.
  if (multi->GetMembers().GetNumItems() == 1) {
    retAddresses = multi->GetMembers()[0];
  } else {
    retAddresses = ControlPointAddressSetRef(multi);
  }
  if (retValues != nullptr) {
    if (valueMulti->GetMembers().GetNumItems() == 1) {
      *retValues = valueMulti->GetMembers()[0];
    } else {
      *retValues = ControlPointValueSetRef(valueMulti);
    }
  }
  return korvel::B_NO_ERROR;
}

ControlPointAddressSetRef ConsolidateAddresses(const IControlPointAddressSet& addresses) {
  ControlPointAddressSetRef result;
  if (ConsolidateControlPointSet(addresses, nullptr, result, nullptr) != korvel::B_NO_ERROR) {
    return ControlPointAddressSetRef();
  }
  return result;
}

// -----------------------------------------------------------------------------------------------
// Intersection and union

namespace {

// Blocks of more addresses than this are tested arithmetically instead of being listed.
constexpr uint64 kListedBlockLimit = 4096;
// At most this many such wide blocks in one operand (each address of the other is tested
// against every one of them).
constexpr uint32 kMaxWideBlocks = 64;

// Appends every address of set to out; -1 when it cannot be walked or memory runs out.
status_t AppendAddresses(const IControlPointAddressSet& set,
                         korvel::Queue<ControlPointAddress>& out) {
  const uint64 walkSize = set.GetWalkSize();
  if (walkSize > kMaxAddressSetWalkSize) return korvel::B_ERROR;
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (out.EnsureSize(static_cast<uint32>(out.GetNumItems() + walkSize)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  const ControlPointAddress* a;
  while ((a = it.GetNextAddress()) != nullptr) {
    if (out.AddTail(*a) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// The addresses of one operand, ready for membership tests: listed addresses (sorted) and wide
// blocks kept as their corners.
class AddressMembership {
 public:
  status_t SetFrom(const ControlPointAddressSetRef& set) {
    if (Add(set, 0) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (_listed.GetNumItems() > kMaxAddressSetWalkSize) return korvel::B_ERROR;
    if (_sorted.Allocate(_listed.GetNumItems()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    for (uint32 i = 0; i < _listed.GetNumItems(); i++) _sorted[i] = _listed[i];
    _listed.Clear(true);
    std::sort(_sorted.begin(), _sorted.end(),
              [](const ControlPointAddress& x, const ControlPointAddress& y) {
                return CompareControlPointAddresses(x, y, nullptr) < 0;
              });
    return korvel::B_NO_ERROR;
  }

  bool Contains(const ControlPointAddress& a) const {
    const ControlPointAddress* first = _sorted.begin();
    const ControlPointAddress* last = first + _sorted.GetNumItems();
    const ControlPointAddress* p = std::lower_bound(
        first, last, a, [](const ControlPointAddress& x, const ControlPointAddress& y) {
          return CompareControlPointAddresses(x, y, nullptr) < 0;
        });
    if ((p != last) && (*p == a)) return true;
    for (uint32 i = 0; i < _numWide; i++) {
      bool inside = true;
      for (int s = 0; (s < kSlots) && inside; s++) {
        inside = (a[s] >= _wide[i].lo[s]) && (a[s] <= _wide[i].hi[s]);
      }
      if (inside) return true;
    }
    return false;
  }

 private:
  status_t AddWide(const ControlPointAddress& c0, const ControlPointAddress& c1) {
    if (_numWide >= kMaxWideBlocks) return korvel::B_ERROR;
    Box& b = _wide[_numWide++];
    for (int s = 0; s < kSlots; s++) {
      b.lo[s] = std::min(c0[s], c1[s]);
      b.hi[s] = std::max(c0[s], c1[s]);
    }
    return korvel::B_NO_ERROR;
  }

  status_t Add(const ControlPointAddressSetRef& set, uint32 depth) {
    if (!set()) return korvel::B_NO_ERROR;
    if (depth >= kMaxAddressSetNestingDepth) return korvel::B_ERROR;
    const uint32 code = set->TypeCode();
    if (code == MULTI_ADDRESS_SET_TYPE_CODE) {
      const MultiAddressSet* multi = dynamic_cast<const MultiAddressSet*>(set());
      if (multi != nullptr) {
        for (uint32 i = 0; i < multi->GetMembers().GetNumItems(); i++) {
          if (Add(multi->GetMembers()[i], depth + 1) != korvel::B_NO_ERROR) return korvel::B_ERROR;
        }
        return korvel::B_NO_ERROR;
      }
    }
    if (set->GetWalkSize() > kListedBlockLimit) {
      const BlockAddressSet* block = (code == BLOCK_ADDRESS_SET_TYPE_CODE)
                                         ? dynamic_cast<const BlockAddressSet*>(set())
                                         : nullptr;
      if (block != nullptr) return AddWide(block->GetCorner(0), block->GetCorner(1));
      const IndexedBlockAddressSet* indexed =
          (code == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE)
              ? dynamic_cast<const IndexedBlockAddressSet*>(set())
              : nullptr;
      if (indexed != nullptr) {
        korvel::Queue<ControlPointAddressSetRef> blocks;
        if (indexed->GenerateBlockAddressSets(blocks) != korvel::B_NO_ERROR) return korvel::B_ERROR;
        for (uint32 i = 0; i < blocks.GetNumItems(); i++) {
          if (Add(blocks[i], depth + 1) != korvel::B_NO_ERROR) return korvel::B_ERROR;
        }
        return korvel::B_NO_ERROR;
      }
    }
    if (static_cast<uint64>(_listed.GetNumItems()) + set->GetWalkSize() > kMaxAddressSetWalkSize) {
      return korvel::B_ERROR;
    }
    return AppendAddresses(*set, _listed);
  }

  korvel::Queue<ControlPointAddress> _listed;
  ScratchArray<ControlPointAddress> _sorted;
  Box _wide[kMaxWideBlocks];
  uint32 _numWide = 0;
};

ControlPointAddressSetRef NewEmptyMulti() {
  return ControlPointAddressSetRef(NewAddressSet<MultiAddressSet>(MULTI_ADDRESS_SET_TYPE_CODE));
}

// The work set of intersection and union, which becomes their plain result; null when memory
// runs out (logged).
UniqueAddressListSetRef NewTableResult() {
  UniqueAddressListSetRef table(korvel::TryNew<UniqueAddressListSet>());
  if (!table()) KORVEL_WARN_OUT_OF_MEMORY;
  return table;
}

}  // namespace

ControlPointAddressSetRef IntersectAddressSets(const ControlPointAddressSetRef& a,
                                               const ControlPointAddressSetRef& b, bool subtract,
                                               bool consolidate) {
  if ((!a()) || (!b())) return ControlPointAddressSetRef();
  const uint64 aSize = a->GetWalkSize();
  if (aSize == 0) return NewEmptyMulti();
  if (b->GetWalkSize() == 0) return subtract ? a : NewEmptyMulti();

  UniqueAddressListSetRef table = NewTableResult();
  if (!table()) return ControlPointAddressSetRef();
  korvel::Queue<ControlPointAddress>& kept = table->GetAddresses();
  AddressMembership inB;
  if ((AppendAddresses(*a, kept) != korvel::B_NO_ERROR) ||
      (RemoveDuplicateAddresses(kept) != korvel::B_NO_ERROR) ||
      (inB.SetFrom(b) != korvel::B_NO_ERROR)) {
    return ControlPointAddressSetRef();
  }
  uint32 w = 0;
  for (uint32 i = 0; i < kept.GetNumItems(); i++) {
    if (inB.Contains(kept[i]) != subtract) {
      if (w != i) kept[w] = kept[i];
      w++;
    }
  }
  if (w == 0) return NewEmptyMulti();
  if (w == aSize) return a;
  (void)kept.EnsureSize(w, true);  // shrinking never allocates
  if (consolidate) return ConsolidateAddresses(*table);
  return ControlPointAddressSetRef(table);
}

ControlPointAddressSetRef UnifyAddressSets(const ControlPointAddressSetRef& a,
                                           const ControlPointAddressSetRef& b, bool consolidate) {
  if ((!a()) || (!b())) return ControlPointAddressSetRef();
  if (a->GetWalkSize() == 0) return b;
  if (b->GetWalkSize() == 0) return a;
  UniqueAddressListSetRef table = NewTableResult();
  if (!table()) return ControlPointAddressSetRef();
  korvel::Queue<ControlPointAddress>& all = table->GetAddresses();
  if ((AppendAddresses(*a, all) != korvel::B_NO_ERROR) ||
      (AppendAddresses(*b, all) != korvel::B_NO_ERROR) ||
      (RemoveDuplicateAddresses(all) != korvel::B_NO_ERROR)) {
    return ControlPointAddressSetRef();
  }
  if (consolidate) return ConsolidateAddresses(*table);
  return ControlPointAddressSetRef(table);
}

// -----------------------------------------------------------------------------------------------
// Simplification

namespace {

status_t SimplifyAux(MultiAddressSet& inOutMulti, const ControlPointAddressSetRef& set,
                     bool keepIndexedBlocks, uint32 depth) {
  if (!set()) return korvel::B_ERROR;
  if (depth >= kMaxAddressSetNestingDepth) return korvel::B_ERROR;
  const MultiAddressSet* multi = AsMulti(set);
  if (multi != nullptr) {
    // A multi that is (or holds) the target itself would grow while it is read: read a copy of
    // the member list.
    const korvel::Queue<ControlPointAddressSetRef> members(multi->GetMembers());
    if (members.GetNumItems() != multi->GetMembers().GetNumItems()) return korvel::B_ERROR;
    for (uint32 i = 0; i < members.GetNumItems(); i++) {
      if (!members[i]()) continue;
      if (SimplifyAux(inOutMulti, members[i], keepIndexedBlocks, depth + 1) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
    }
    return korvel::B_NO_ERROR;
  }
  if ((!keepIndexedBlocks) && (set->TypeCode() == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE)) {
    const IndexedBlockAddressSet* indexed = dynamic_cast<const IndexedBlockAddressSet*>(set());
    if (indexed != nullptr) {
      korvel::Queue<ControlPointAddressSetRef> blocks;
      if (indexed->GenerateBlockAddressSets(blocks) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      for (uint32 i = 0; i < blocks.GetNumItems(); i++) {
        const BlockAddressSet* b = dynamic_cast<const BlockAddressSet*>(blocks[i]());
        if (b == nullptr) return korvel::B_ERROR;
        korvel::Ref<BlockAddressSet> copy =
            NewBlock(b->GetCorner(0), b->GetCorner(1), b->GetValue());
        if ((!copy()) ||
            (inOutMulti.AddMember(ControlPointAddressSetRef(copy)) != korvel::B_NO_ERROR)) {
          return korvel::B_ERROR;
        }
      }
      return korvel::B_NO_ERROR;
    }
  }
  return inOutMulti.AddMember(set);
}

}  // namespace

status_t SimplifyAddressSet(MultiAddressSet& inOutMulti, const ControlPointAddressSetRef& set,
                            bool keepIndexedBlocks) {
  return SimplifyAux(inOutMulti, set, keepIndexedBlocks, 0);
}

// -----------------------------------------------------------------------------------------------
// Chopping

namespace {

status_t ChopAux(const ControlPointAddressSetRef& set,
                 korvel::Queue<ControlPointAddressSetRef>& retPieces, uint32 maxAddresses,
                 uint32 depth);

status_t ChopList(const ListAddressSet& list, korvel::Queue<ControlPointAddressSetRef>& retPieces,
                  uint32 maxAddresses) {
  const korvel::Queue<ControlPointAddress>& all = list.GetAddresses();
  for (uint32 start = 0; start < all.GetNumItems(); start += maxAddresses) {
    korvel::Ref<ListAddressSet> piece = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
    if ((!piece()) ||
        (piece->GetAddresses().AddTail(all, start, maxAddresses) != korvel::B_NO_ERROR) ||
        (retPieces.AddTail(ControlPointAddressSetRef(piece)) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// A block is cut along its widest slot into slices of k values, ascending in that slot, each
// keeping the block's direction there; a slice still too large is cut again along its next
// widest slot.
status_t ChopBlock(const BlockAddressSet& block,
                   korvel::Queue<ControlPointAddressSetRef>& retPieces, uint32 maxAddresses,
                   uint32 depth) {
  const ControlPointAddress& c0 = block.GetCorner(0);
  const ControlPointAddress& c1 = block.GetCorner(1);
  int widest = -1;
  int32 widestDiff = 0;
  for (int s = 0; s < kSlots; s++) {
    const int32 diff = std::abs(static_cast<int32>(c0[s]) - static_cast<int32>(c1[s]));
    if ((diff > 0) && (diff >= widestDiff)) {
      widest = s;
      widestDiff = diff;
    }
  }
  if (widest < 0) return korvel::B_ERROR;  // one address: cannot exceed a limit of 1 or more
  const uint64 span = static_cast<uint64>(widestDiff) + 1;
  const uint64 per = block.GetWalkSize() / span;
  uint64 k = maxAddresses / ((per > 0) ? per : 1);
  if (k < 1) k = 1;
  const bool ascending = (c0[widest] <= c1[widest]);
  const int32 low = std::min(c0[widest], c1[widest]);
  const int32 high = std::max(c0[widest], c1[widest]);
  for (int64 v = low; v <= high; v += static_cast<int64>(k)) {
    const int64 end = std::min<int64>(v + static_cast<int64>(k) - 1, high);
    ControlPointAddress p0 = c0, p1 = c1;
    p0.SetSlot(widest, static_cast<int16>(ascending ? v : end));
    p1.SetSlot(widest, static_cast<int16>(ascending ? end : v));
    korvel::Ref<BlockAddressSet> piece = NewBlock(p0, p1, block.GetValue());
    if ((!piece()) || (ChopAux(ControlPointAddressSetRef(piece), retPieces, maxAddresses,
                               depth + 1) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t ChopIndexedBlock(const IndexedBlockAddressSet& indexed,
                          korvel::Queue<ControlPointAddressSetRef>& retPieces, uint32 maxAddresses,
                          uint32 depth) {
  const korvel::Queue<IndexRangeSet>& slots = indexed.GetSlots();
  if (slots.IsEmpty()) return korvel::B_ERROR;
  int widest = -1;
  uint32 widestCount = 0;
  for (uint32 s = 0; s < slots.GetNumItems(); s++) {
    const uint32 count = slots[s].GetNumValues();
    if (count >= widestCount) {
      widest = static_cast<int>(s);
      widestCount = count;
    }
  }
  if (widestCount < 2) return korvel::B_ERROR;
  uint64 per = 1;
  for (uint32 s = 0; s < slots.GetNumItems(); s++) {
    if (static_cast<int>(s) != widest) per = SaturatingMultiply64(per, slots[s].GetNumValues());
  }
  if (per == 0) per = 1;
  uint64 k = maxAddresses / per;
  if (k < 1) k = 1;
  korvel::Queue<int16> indices;
  if (slots[widest].UnpackValues(indices) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint64 start = 0; start < indices.GetNumItems(); start += k) {
    korvel::Ref<IndexedBlockAddressSet> piece =
        NewAddressSet<IndexedBlockAddressSet>(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
    if (!piece()) return korvel::B_ERROR;
    piece->GetSlots() = slots;
    if (piece->GetSlots().GetNumItems() != slots.GetNumItems()) return korvel::B_ERROR;
    if ((piece->GetSlots()[widest].SetFromUnpacked(indices, static_cast<uint32>(start),
                                                   static_cast<uint32>(k)) != korvel::B_NO_ERROR) ||
        (ChopAux(ControlPointAddressSetRef(piece), retPieces, maxAddresses, depth + 1) !=
         korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t ChopByWalking(const IControlPointAddressSet& set,
                       korvel::Queue<ControlPointAddressSetRef>& retPieces, uint32 maxAddresses) {
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  korvel::Ref<ListAddressSet> piece;
  const ControlPointAddress* a;
  while ((a = it.GetNextAddress()) != nullptr) {
    if ((!piece()) || (piece->GetSize() >= maxAddresses)) {
      piece = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
      if ((!piece()) ||
          (retPieces.AddTail(ControlPointAddressSetRef(piece)) != korvel::B_NO_ERROR)) {
        return korvel::B_ERROR;
      }
    }
    if (piece->AddAddress(*a) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t ChopAux(const ControlPointAddressSetRef& set,
                 korvel::Queue<ControlPointAddressSetRef>& retPieces, uint32 maxAddresses,
                 uint32 depth) {
  if (!set()) return korvel::B_NO_ERROR;
  const uint64 size = set->GetWalkSize();
  if (size <= maxAddresses) return retPieces.AddTail(set);
  if (maxAddresses == 0) return korvel::B_ERROR;
  // A set wider than any walk may be would chop into more pieces than anyone may read.
  if (size > kMaxAddressSetWalkSize) return korvel::B_ERROR;
  if (depth >= kMaxAddressSetNestingDepth + kSlots) return korvel::B_ERROR;
  const uint32 code = set->TypeCode();
  if (code == LIST_ADDRESS_SET_TYPE_CODE) {
    const ListAddressSet* list = dynamic_cast<const ListAddressSet*>(set());
    if (list != nullptr) return ChopList(*list, retPieces, maxAddresses);
  } else if (code == BLOCK_ADDRESS_SET_TYPE_CODE) {
    const BlockAddressSet* block = dynamic_cast<const BlockAddressSet*>(set());
    if (block != nullptr) return ChopBlock(*block, retPieces, maxAddresses, depth);
  } else if (code == MULTI_ADDRESS_SET_TYPE_CODE) {
    const MultiAddressSet* multi = dynamic_cast<const MultiAddressSet*>(set());
    if (multi != nullptr) {
      for (uint32 i = 0; i < multi->GetMembers().GetNumItems(); i++) {
        if (ChopAux(multi->GetMembers()[i], retPieces, maxAddresses, depth + 1) !=
            korvel::B_NO_ERROR) {
          return korvel::B_ERROR;
        }
      }
      return korvel::B_NO_ERROR;
    }
  } else if (code == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE) {
    const IndexedBlockAddressSet* indexed = dynamic_cast<const IndexedBlockAddressSet*>(set());
    if (indexed != nullptr) return ChopIndexedBlock(*indexed, retPieces, maxAddresses, depth);
  }
  return ChopByWalking(*set, retPieces, maxAddresses);
}

}  // namespace

status_t ChopControlPointAddressSet(const ControlPointAddressSetRef& set,
                                    korvel::Queue<ControlPointAddressSetRef>& retPieces,
                                    uint32 maxAddresses) {
  return ChopAux(set, retPieces, maxAddresses, 0);
}

}  // namespace vexo
