/*
 * Implements a box of addresses given by two corners: an address belongs to it when each slot lies
 * between the two corner values, ends included. The corners may be in either order in each slot,
 * and an iterator walks from corner 0 to corner 1 with the last differing slot moving fastest.
 * Merge relies on Unify, Intersect and GetSize to test whether two boxes form one exact box, and
 * MergeSetList applies it to a whole list. Unify, Merge and some cases of Intersect write slots in
 * ascending order, so a descending walk direction can be lost there.
 */
#include "app/controlpoints/BlockAddressSet.h"

#include <cstdio>

#include "app/controlpoints/ControlPointAddressList.h"

namespace vexo {

namespace {

constexpr uint32 kSlots = kControlPointAddressSlots;

// Counts both ends, whichever is larger: 3 and 7 give 5, as do 7 and 3, and equal values give 1.
// The result needs 32 bits, since the full int16 range gives 65536.
int32 SpanLength(int16 a, int16 b) {
  const int32 d = static_cast<int32>(a) - static_cast<int32>(b);
  return ((d < 0) ? -d : d) + 1;
}
int16 Low(int16 a, int16 b) { return (a < b) ? a : b; }
int16 High(int16 a, int16 b) { return (a < b) ? b : a; }

// Walks the box like an odometer over only those slots whose corners differ. A default-constructed
// object has no first call pending and yields nothing until Start has run.
class BlockAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation {
 public:
  // Sets all the state the walk reads, so an object taken from the pool does not depend on its
  // earlier use. Entries of _varying from _numVarying on may be stale and are not read. With equal
  // corners _position is -1, and the walk yields that one address and ends.
  void Start(const ControlPointAddress& c0, const ControlPointAddress& c1) {
    _start = c0;
    _end = c1;
    _current = c0;
    _numVarying = 0;
    for (uint32 i = 0; i < kSlots; i++) {
      if (c0[i] != c1[i]) _varying[_numVarying++] = static_cast<uint8>(i);
    }
    _position = static_cast<int32>(_numVarying) - 1;
    _firstCall = true;
  }

  ControlPointAddressSetIteratorImplementationRef Clone() const override;

  // The pointer leads into the iterator's own _current, so the next call overwrites what it shows.
  // Corners (1, 5) and (2, 4) give (1, 5), (1, 4), (2, 5), (2, 4), then null.
  const ControlPointAddress* GetNextAddress() override {
    if (_firstCall) {
      _firstCall = false;
      return &_current;
    }
    // Looks from the last varying slot backwards for one that has not reached its end; the slots
    // passed over are the ones that wrap.
    int32 p = _position;
    while (p >= 0 && _current[_varying[p]] == _end[_varying[p]]) p--;
    if (p < 0) {
      _position = -1;
      return nullptr;
    }
    // The wrapped slots go back to their start value, so (1, 4) becomes (2, 5) and not (2, 4).
    for (uint32 q = static_cast<uint32>(p) + 1; q < _numVarying; q++) {
      _current[_varying[q]] = _start[_varying[q]];
    }
    const uint8 slot = _varying[p];
    // Moves towards the end corner, up or down. The slot has not reached its end yet, so the step
    // cannot leave the int16 range.
    _current[slot] = static_cast<int16>(_current[slot] + ((_end[slot] > _start[slot]) ? 1 : -1));
    _position = static_cast<int32>(_numVarying) - 1;
    return &_current;
  }

 private:
  ControlPointAddress _start;
  ControlPointAddress _end;
  ControlPointAddress _current;
  // Indices of the slots whose corners differ, in ascending order.
  uint8 _varying[kSlots] = {0};
  uint32 _numVarying = 0;
  // Index into _varying where the next search starts, or -1 when there is nothing left to step.
  int32 _position = -1;
  bool _firstCall = false;
};

korvel::ObjectPool<BlockAddressSetIteratorImplementation>& GetBlockIteratorPool() {
  static korvel::ObjectPool<BlockAddressSetIteratorImplementation> pool(100);
  return pool;
}

// Copies the current address and _firstCall too, so the clone continues from the same point and
// the two then advance independently. Gives an empty ref when the pool has no object to hand out.
ControlPointAddressSetIteratorImplementationRef BlockAddressSetIteratorImplementation::Clone()
    const {
  BlockAddressSetIteratorImplementation* c = GetBlockIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  ControlPointAddressSetIteratorImplementationRef ref(c);
  c->_start = _start;
  c->_end = _end;
  c->_current = _current;
  for (uint32 i = 0; i < kSlots; i++) c->_varying[i] = _varying[i];
  c->_numVarying = _numVarying;
  c->_position = _position;
  c->_firstCall = _firstCall;
  return ref;
}

}  // namespace

BlockAddressSet::BlockAddressSet() : _value(nullptr) {}

BlockAddressSet::BlockAddressSet(const ControlPointAddress& corner0,
                                 const ControlPointAddress& corner1)
    : _value(nullptr) {
  _corners[0] = corner0;
  _corners[1] = corner1;
}

// Returns 0 when the count does not fit 32 bits; a real size is at least 1, so 0 is unambiguous.
// Two full slots give 65536 * 65536, one too many, hence 0. Testing after each factor keeps the
// product below 2^48, so the 64-bit value cannot wrap.
uint32 BlockAddressSet::GetSize() const {
  uint64 product = 1;
  for (uint32 i = 0; i < kSlots; i++) {
    product *= static_cast<uint64>(SpanLength(_corners[0][i], _corners[1][i]));
    if (product > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32>(product);
}

// Unlike GetSize, gives a usable magnitude for blocks beyond 32 bits, so it can be compared with a
// walk limit.
uint64 BlockAddressSet::GetWalkSize() const {
  uint64 product = 1;
  for (uint32 i = 0; i < kSlots; i++) {
    product = SaturatingMultiply64(product, SpanLength(_corners[0][i], _corners[1][i]));
  }
  return product;
}

// One more than the number of differing slots: a single address gives 1.
uint32 BlockAddressSet::GetNumDimensions() const {
  uint32 n = 1;
  for (uint32 i = 0; i < kSlots; i++) {
    if (_corners[0][i] != _corners[1][i]) n++;
  }
  return n;
}

// Leaves a block holding the single all-zero address, so GetSize is then 1 and not 0. The value
// pointer is not touched.
void BlockAddressSet::Clear() {
  for (uint32 i = 0; i < kSlots; i++) {
    _corners[0][i] = 0;
    _corners[1][i] = 0;
  }
}

void BlockAddressSet::PrintToStream() const {
  printf("BlockAddressSet:  corner[0] is: ");
  _corners[0].PrintToStream(false, nullptr);
  printf("                  corner[1] is: ");
  _corners[1].PrintToStream(false, nullptr);
}

ControlPointAddressSetIteratorImplementationRef BlockAddressSet::CreateImplementation() const {
  BlockAddressSetIteratorImplementation* impl = GetBlockIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  ControlPointAddressSetIteratorImplementationRef ref(impl);
  impl->Start(_corners[0], _corners[1]);
  return ref;
}

// Must agree with Flatten byte for byte: a 4-byte count, then one corner, or two when they differ.
// The value is not part of the flattened form.
uint32 BlockAddressSet::FlattenedSize() const {
  uint32 size = 4 + GetCompactAddressFlattenedSize(_corners[0]);
  if (_corners[1] != _corners[0]) size += GetCompactAddressFlattenedSize(_corners[1]);
  return size;
}

void BlockAddressSet::Flatten(uint8* buffer) const {
  const bool two = (_corners[1] != _corners[0]);
  korvel::WriteLE32(buffer, two ? 2 : 1);
  uint8* p = buffer + 4;
  p += FlattenCompactAddress(_corners[0], p);
  if (two) (void)FlattenCompactAddress(_corners[1], p);
}

// A buffer that fails to parse leaves the corners as they were. No address clears the block, one
// address becomes both corners, and addresses after the second are ignored.
status_t BlockAddressSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  korvel::Queue<ControlPointAddress> list;
  if (UnflattenControlPointAddressesFromBuffer(list, buffer, numBytes) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (list.IsEmpty()) {
    Clear();
  } else {
    _corners[0] = list[0];
  }
  _corners[1] = (list.GetNumItems() > 1) ? list[1] : _corners[0];
  return korvel::B_NO_ERROR;
}

// Grows this block to the bounding box of both, which can include addresses that neither had: 1
// and 5 become 1..5. Each slot ends up ascending.
void BlockAddressSet::Unify(const BlockAddressSet& other) {
  for (uint32 i = 0; i < kSlots; i++) {
    const int16 lo =
        Low(Low(_corners[0][i], _corners[1][i]), Low(other._corners[0][i], other._corners[1][i]));
    const int16 hi = High(High(_corners[0][i], _corners[1][i]),
                          High(other._corners[0][i], other._corners[1][i]));
    _corners[0][i] = lo;
    _corners[1][i] = hi;
  }
}

bool BlockAddressSet::CanIntersect(const BlockAddressSet& other) const {
  for (uint32 i = 0; i < kSlots; i++) {
    const int16 lo = Low(_corners[0][i], _corners[1][i]);
    const int16 hi = High(_corners[0][i], _corners[1][i]);
    const int16 olo = Low(other._corners[0][i], other._corners[1][i]);
    const int16 ohi = High(other._corners[0][i], other._corners[1][i]);
    if (ohi < lo || olo > hi) return false;
  }
  return true;
}

status_t BlockAddressSet::Intersect(const BlockAddressSet& other) {
  // Works on copies, because a later slot may turn out disjoint and the block must then stay
  // unchanged.
  ControlPointAddress c0 = _corners[0];
  ControlPointAddress c1 = _corners[1];
  for (uint32 i = 0; i < kSlots; i++) {
    const int16 lo = Low(_corners[0][i], _corners[1][i]);
    const int16 hi = High(_corners[0][i], _corners[1][i]);
    const int16 olo = Low(other._corners[0][i], other._corners[1][i]);
    const int16 ohi = High(other._corners[0][i], other._corners[1][i]);
    if (olo >= lo && ohi <= hi) {
      c0[i] = olo;
      c1[i] = ohi;
    } else if (lo >= olo && hi <= ohi) {
      // This slot already lies within the other's span and keeps its corners.
    } else if (olo >= lo && olo <= hi) {
      // The other span starts inside this one and ends beyond it: 1..5 with 3..9 gives 3..5.
      c0[i] = olo;
      c1[i] = hi;
    } else if (ohi >= lo && ohi <= hi) {
      c0[i] = lo;
      c1[i] = ohi;
    } else {
      return korvel::B_ERROR;
    }
  }
  _corners[0] = c0;
  _corners[1] = c1;
  return korvel::B_NO_ERROR;
}

// Succeeds only when the two blocks together fill their bounding box exactly, counting shared
// addresses once. Spans 1..3 and 3..5 give 3 + 3 - 1 = 5, the size of 1..5, and merge; 1..2 and
// 5..6 hold 4 of 6 addresses and do not. On failure this block is unchanged.
status_t BlockAddressSet::Merge(const BlockAddressSet& other, bool keepOrder) {
  BlockAddressSet box(*this);
  box.Unify(other);
  const uint64 boxSize = box.GetSize();
  if (boxSize == 0) return korvel::B_ERROR;
  const uint64 a = GetSize();
  const uint64 b = other.GetSize();
  // A cheap rejection before the intersection. It is not sufficient alone: two 3 by 3 squares
  // shifted by one in both slots sum to 18 against a box of 16, but share 4.
  if (a + b < boxSize) return korvel::B_ERROR;
  BlockAddressSet common(*this);
  const uint64 c = (common.Intersect(other) == korvel::B_NO_ERROR) ? common.GetSize() : 0;
  if (a + b - c != boxSize) return korvel::B_ERROR;
  if (keepOrder) {
    bool differs = false;
    for (uint32 i = 0; i < kSlots; i++) {
      if (_corners[0][i] == other._corners[0][i] && _corners[1][i] == other._corners[1][i]) {
        // A shared ascending slot ahead of the first difference would interleave the two walks.
        // With 1..2 in that slot, blocks 1..3 and 4..6 in the next would no longer be walked one
        // after the other.
        if (_corners[0][i] < _corners[1][i]) return korvel::B_ERROR;
        continue;
      }
      if (other._corners[1][i] < _corners[0][i]) return korvel::B_ERROR;
      differs = true;
      break;
    }
    // Blocks with identical corners are not merged under keepOrder, though without it they would
    // be.
    if (!differs) return korvel::B_ERROR;
  }
  _corners[0] = box._corners[0];
  _corners[1] = box._corners[1];
  return korvel::B_NO_ERROR;
}

namespace {

// Unchecked cast; MergeSetList first verifies each input with dynamic_cast.
BlockAddressSet* AsBlock(const ControlPointAddressSetRef& ref) {
  return static_cast<BlockAddressSet*>(ref());
}

int CompareBlocksByCorner0(const ControlPointAddressSetRef& a, const ControlPointAddressSetRef& b,
                           void*) {
  return AsBlock(a)->GetCorner(0).SmartCompare(AsBlock(b)->GetCorner(0));
}

bool ValuesMatch(const BlockAddressSet& a, const BlockAddressSet& b) {
  const ControlPointValue* va = a.GetValue();
  const ControlPointValue* vb = b.GetValue();
  if (va == nullptr || vb == nullptr) return va == vb;
  return *va == *vb;
}

}  // namespace

// Sorts input in place and appends to output; entries already in output are not merged with. Any
// input that is not a BlockAddressSet, an empty ref included, fails before either list changes.
status_t BlockAddressSet::MergeSetList(korvel::Queue<ControlPointAddressSetRef>& input,
                                       korvel::Queue<ControlPointAddressSetRef>& output,
                                       bool compareValues, bool keepOrder) {
  if (input.IsEmpty()) return korvel::B_NO_ERROR;
  for (uint32 i = 0; i < input.GetNumItems(); i++) {
    if (dynamic_cast<BlockAddressSet*>(input[i]()) == nullptr) return korvel::B_ERROR;
  }
  if (output.EnsureSize(output.GetNumItems() + input.GetNumItems()) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  input.Sort(CompareBlocksByCorner0);
  const uint32 base = output.GetNumItems();
  if (output.AddTail(input[0]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 i = 1; i < input.GetNumItems(); i++) {
    BlockAddressSet* b = AsBlock(input[i]);
    BlockAddressSet* last = AsBlock(output.Tail());
    // This pass compares value pointers only. Equal values held in different objects stay apart
    // here and are joined by ValuesMatch in the second pass.
    const bool append = (compareValues && b->GetValue() != last->GetValue()) ||
                        last->Merge(*b, keepOrder) != korvel::B_NO_ERROR;
    if (append && output.AddTail(input[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }

  // The second pass tries all pairs, but only within a run of neighbours whose first corners match
  // by category, which keeps the quadratic search short.
  const uint32 n = output.GetNumItems();
  uint32 runStart = base;
  while (runStart < n) {
    uint32 runEnd = runStart + 1;
    while (runEnd < n && AsBlock(output[runEnd])
                             ->GetCorner(0)
                             .CategoryMatches(AsBlock(output[runEnd - 1])->GetCorner(0))) {
      runEnd++;
    }
    bool mergedAny = true;
    // Repeats until a round merges nothing, since a grown block can fit where its parts did not:
    // 1..2 by 1 refuses 1 by 2 but accepts 1..2 by 2. Each merge empties an entry, so the loop
    // ends.
    while (mergedAny) {
      mergedAny = false;
      for (uint32 i = runStart; i < runEnd; i++) {
        if (!output[i]()) continue;
        for (uint32 j = runStart; j < runEnd; j++) {
          if (j == i || !output[j]() || !output[i]()) continue;
          BlockAddressSet* a = AsBlock(output[i]);
          BlockAddressSet* b = AsBlock(output[j]);
          if ((!compareValues || ValuesMatch(*a, *b)) &&
              a->Merge(*b, keepOrder) == korvel::B_NO_ERROR) {
            // Leaves an empty ref so the indices of the run stay valid; the holes are removed
            // after all runs.
            output[j].Reset();
            mergedAny = true;
          }
        }
      }
    }
    runStart = runEnd;
  }
  (void)output.RemoveAllInstancesOf(ControlPointAddressSetRef());
  return korvel::B_NO_ERROR;
}

// Splits a block that spans several keyword combinations into one block per combination, each with
// the full index range. Corners with different numbers of leading tokens are refused.
status_t BlockAddressSet::SplitNegativeIndices(korvel::Queue<BlockAddressSet>& out) const {
  if (_corners[0].CategoryMatches(_corners[1])) return out.AddTail(*this);
  const uint32 i = _corners[0].GetNumLeadingTokens();
  if (i != _corners[1].GetNumLeadingTokens()) return korvel::B_ERROR;
  // Only the leading token slots remain in prefix, so walking it gives each combination once.
  BlockAddressSet prefix(*this);
  for (uint32 s = i; s < kSlots; s++) {
    prefix._corners[0][s] = 0;
    prefix._corners[1][s] = 0;
  }
  // Checked before the resize: the prefix count sizes out, and its walk would be refused anyway.
  if (prefix.GetWalkSize() > kMaxAddressSetWalkSize) return korvel::B_ERROR;
  if (out.EnsureSize(prefix.GetSize(), true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  ControlPointAddressSetIterator iter;
  if (prefix.GetIterator(iter) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  uint32 k = 0;
  for (const ControlPointAddress* p = iter.GetNextAddress(); p && k < out.GetNumItems();
       p = iter.GetNextAddress(), k++) {
    ControlPointAddress c0 = *p;
    ControlPointAddress c1 = *p;
    // Puts the original index corners back behind the tokens, keeping their direction.
    for (uint32 s = i; s < kSlots; s++) {
      c0[s] = _corners[0][s];
      c1[s] = _corners[1][s];
    }
    out[k].SetCorners(c0, c1);
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
