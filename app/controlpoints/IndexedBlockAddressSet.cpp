/*
 * Implements an address set as a list of slots, each an index range set; the set stands for every
 * combination of one value from each slot, and an empty slot is a wildcard. Slots are filled from
 * an address, a block, text or bytes, then combined slot by slot, matched against patterns, or
 * expanded into single addresses, blocks or sets with one keyword per slot. Walking and block
 * generation need concrete values, so a wildcard makes them yield nothing. Expansions check the
 * number of results against a limit before they produce the first one.
 */
#include "app/controlpoints/IndexedBlockAddressSet.h"

#include <cstdio>

#include "korvel/system/Log.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

namespace {

constexpr uint32 kSlots = kControlPointAddressSlots;
// FromString stops after this many words.
constexpr uint32 kMaxTextSlots = 8;
// The slot count an unreadable set flattens to.
constexpr uint32 kUnreadableSlotCount = 0xFFFFFFFF;
// The modifier keywords (minimum, maximum, fade time ...) that lead together with the keyword
// after them in the user-friendly order.
constexpr int16 kFirstModifierToken = -128;
constexpr int16 kLastModifierToken = -116;

// Looks at the first of each range only: -5 to 3 makes a keyword slot, while a wildcard has no
// ranges and counts as numeric.
bool IsKeywordSlot(const IndexRangeSet& slot) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    if (slot.GetRangeAt(i).first < 0) return true;
  }
  return false;
}

bool HoldsModifierKeyword(const IndexRangeSet& slot) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    const IndexRange& r = slot.GetRangeAt(i);
    // Overlap test: -120 to -110 counts, since -120 is not above -116 and -110 is not below -128.
    if (r.first <= kLastModifierToken && r.last >= kFirstModifierToken) return true;
  }
  return false;
}

bool HoldsOnlyNonNegativeRanges(const IndexRangeSet& slot) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    const IndexRange& r = slot.GetRangeAt(i);
    // Both ends are checked because a range may be stored inverted, with only its last below 0.
    if (r.first < 0 || r.last < 0) return false;
  }
  return true;
}

// A wildcard holds nothing here, so callers that let wildcards match must test for an empty slot
// first.
bool SlotHolds(const IndexRangeSet& slot, int16 v) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    const IndexRange& r = slot.GetRangeAt(i);
    if (r.first <= v && v <= r.last) return true;
  }
  return false;
}

// The number of values the walk takes from one slot: a range whose last lies below its first
// still yields its first value once.
uint64 WalkedValuesInSlot(const IndexRangeSet& slot) {
  uint64 n = 0;
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    const IndexRange& r = slot.GetRangeAt(i);
    // Counted in 32 bits, as -32768 to 32767 has 65536 values.
    const int32 len = static_cast<int32>(r.last) - static_cast<int32>(r.first) + 1;
    n += (len > 0) ? static_cast<uint64>(len) : 1;
  }
  return n;
}

status_t AppendSlot(korvel::Queue<IndexRangeSet>& slots, const IndexRangeSet& slot) {
  return slots.AddTail(slot);
}

// Walks the combinations like an odometer, the last slot turning fastest: slots "1-2" and "5,7"
// give 1 5, 1 7, 2 5, 2 7. _current holds the address to return next, and _states says where each
// slot stands.
class IndexedBlockAddressSetIteratorImplementation
    : public IControlPointAddressSetIteratorImplementation {
 public:
  explicit IndexedBlockAddressSetIteratorImplementation(const IndexedBlockAddressSet* set)
      : _set(set), _done(false) {
    const korvel::Queue<IndexRangeSet>& slots = set->GetSlots();
    for (uint32 i = 0; i < slots.GetNumItems(); i++) {
      // A wildcard has no first range to start from, so the walk is over before it begins; the
      // return below must come before GetRangeAt(0).
      if (slots[i].IsEmpty()) _done = true;
    }
    if (_done) return;
    for (uint32 i = 0; i < slots.GetNumItems(); i++) {
      _current[i] = slots[i].GetRangeAt(0).first;
      _states[i] = IndexState();
    }
  }

  ControlPointAddressSetIteratorImplementationRef Clone() const override {
    // Copying the whole state makes the clone go on from the same position, independently of this
    // iterator.
    IndexedBlockAddressSetIteratorImplementation* c =
        korvel::TryNew<IndexedBlockAddressSetIteratorImplementation>(*this);
    if (c == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return ControlPointAddressSetIteratorImplementationRef();
    }
    return ControlPointAddressSetIteratorImplementationRef(c);
  }

  const ControlPointAddress* GetNextAddress() override {
    const korvel::Queue<IndexRangeSet>& slots = _set->GetSlots();
    const uint32 n = slots.GetNumItems();
    if (_done || n == 0) return nullptr;
    // The answer is saved before the step, because the loop below already moves _current to the
    // following address.
    _returned = _current;
    bool carry = true;
    // Goes from the last slot towards the first for as long as the slot just stepped has wrapped
    // around.
    for (uint32 s = n; s > 0 && carry; s--) {
      const uint32 i = s - 1;
      const IndexRangeSet& slot = slots[i];
      IndexState& st = _states[i];
      const IndexRange& r = slot.GetRangeAt(st.range);
      // In 32 bits 32767 + 1 does not wrap, so a range ending at the largest value still ends. For
      // an inverted range next is above last at once, so only its first is given.
      const int32 next = static_cast<int32>(r.first) + st.steps + 1;
      if (next <= r.last) {
        st.steps++;
        _current[i] = static_cast<int16>(next);
        carry = false;
      } else if (st.range + 1 < slot.GetNumRanges()) {
        st.range++;
        st.steps = 0;
        _current[i] = slot.GetRangeAt(st.range).first;
        carry = false;
      } else {
        // This slot is used up; it starts over, and carry stays true so that the slot before it
        // steps.
        st = IndexState();
        _current[i] = slot.GetRangeAt(0).first;
      }
    }
    // Every slot wrapped, so _returned is the last combination. It is still handed out, and null
    // follows on the next call.
    if (carry) _done = true;
    return &_returned;
  }

 private:
  // Position in one slot: the index of its range, and how far the walk is past that range's first.
  struct IndexState {
    uint32 range = 0;
    int32 steps = 0;  // wide enough for a range over every 16-bit value
  };

  // Not owned: the set must outlive the iterator, and its slots must not change during the walk,
  // since _states indexes into them.
  const IndexedBlockAddressSet* _set;
  IndexState _states[kSlots];
  ControlPointAddress _current;
  // GetNextAddress returns a pointer to this member, so the next call overwrites what the caller
  // sees.
  ControlPointAddress _returned;
  bool _done;
};

}  // namespace

// The status is dropped, so when memory runs out the set just holds fewer slots.
IndexedBlockAddressSet::IndexedBlockAddressSet(const ControlPointAddress& address) {
  (void)SetFromControlPointAddress(address);
}

IndexedBlockAddressSet::IndexedBlockAddressSet(const BlockAddressSet& block) {
  (void)SetFromBlockAddressSet(block);
}

// Each significant slot becomes a range of one value; slots past the significant length get no
// entry.
status_t IndexedBlockAddressSet::SetFromControlPointAddress(const ControlPointAddress& address) {
  _slots.Clear();
  const uint32 n = address.GetSignificantLength();
  for (uint32 i = 0; i < n; i++) {
    IndexRangeSet slot;
    if (slot.AddRange(IndexRange(address[i], address[i])) != korvel::B_NO_ERROR ||
        AppendSlot(_slots, slot) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t IndexedBlockAddressSet::SetFromBlockAddressSet(const BlockAddressSet& block) {
  _slots.Clear();
  const ControlPointAddress& c0 = block.GetCorner(0);
  const ControlPointAddress& c1 = block.GetCorner(1);
  const uint32 n0 = c0.GetSignificantLength();
  const uint32 n1 = c1.GetSignificantLength();
  // The longer length counts, so a slot that only one corner uses significantly is kept.
  const uint32 n = (n0 > n1) ? n0 : n1;
  for (uint32 i = 0; i < n; i++) {
    IndexRangeSet slot;
    // The corners may be given in any order: 5 and 2 give the range 2-5.
    const int16 lo = (c0[i] < c1[i]) ? c0[i] : c1[i];
    const int16 hi = (c0[i] < c1[i]) ? c1[i] : c0[i];
    if (slot.AddRange(IndexRange(lo, hi)) != korvel::B_NO_ERROR ||
        AppendSlot(_slots, slot) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// A wildcard slot has size 0 and makes the whole product 0, which Unify relies on to recognise a
// set without concrete addresses.
uint32 IndexedBlockAddressSet::GetSize() const {
  if (_slots.IsEmpty()) return 0;
  uint64 product = 1;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    product *= _slots[i].GetSize();
    // Checked after each step: the product so far and the next factor both fit in 32 bits, so
    // their 64-bit product cannot wrap before the test.
    if (product > 0xFFFFFFFFull) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "IndexedBlockAddressSet::GetSize():  multiplication overflow error!\n");
      return 0;
    }
  }
  return static_cast<uint32>(product);
}

// Counts what the iterator yields, which differs from GetSize for inverted ranges: a slot "5" plus
// 9-7 counts 2 here, but 1 - 1 = 0 there. A product too large stays at the 64-bit maximum instead
// of becoming 0.
uint64 IndexedBlockAddressSet::GetWalkSize() const {
  if (_slots.IsEmpty()) return 0;
  uint64 product = 1;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    product = SaturatingMultiply64(product, WalkedValuesInSlot(_slots[i]));
  }
  return product;
}

uint32 IndexedBlockAddressSet::GetNumWildcards() const {
  uint32 n = 0;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if (_slots[i].IsEmpty()) n++;
  }
  return n;
}

ControlPointAddress IndexedBlockAddressSet::GetFirstAddress() const {
  ControlPointAddress first;
  // Too many slots would index past the address, and a wildcard has no first value; both give a
  // default address.
  if (_slots.GetNumItems() > kSlots || GetNumWildcards() > 0) return first;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) first[i] = _slots[i].GetRangeAt(0).first;
  return first;
}

korvel::String IndexedBlockAddressSet::ToString(bool emptyAsStar, bool userFriendly) const {
  korvel::String text;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if (i > 0) text += " ";
    text += _slots[i].ToString(emptyAsStar, userFriendly);
  }
  return text;
}

void IndexedBlockAddressSet::PrintToStream() const { printf("%s\n", ToString(true, true).Cstr()); }

status_t IndexedBlockAddressSet::FromString(const korvel::String& text, bool userFriendly) {
  _slots.Clear();
  korvel::StringTokenizer tok(text.Cstr(), " ");
  // Spaces separate slots, so a range must be written without them: "5-7" is one slot, "5 - 7" is
  // three words. Words after the eighth slot are ignored.
  for (const char* word = tok(); word != nullptr && _slots.GetNumItems() < kMaxTextSlots;
       word = tok()) {
    IndexRangeSet slot;
    if (slot.FromString(word, userFriendly) != korvel::B_NO_ERROR ||
        AppendSlot(_slots, slot) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// Alternates numeric and keyword slots after one leading keyword: keywords K1 K2 with indices a b
// become K1 a K2 b. If K1 holds a modifier, K2 leads with it, giving K1 K2 a b. When an append
// fails, the part built so far is returned.
IndexedBlockAddressSet IndexedBlockAddressSet::ToUserFriendly() const {
  // Both lists hold slot positions in their original order, not copies of the slots.
  korvel::Queue<uint32> keywords;
  korvel::Queue<uint32> indices;
  IndexedBlockAddressSet result;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if ((IsKeywordSlot(_slots[i]) ? keywords : indices).AddTail(i) != korvel::B_NO_ERROR) {
      return result;
    }
  }
  uint32 k = 0;
  uint32 x = 0;
  if (keywords.HasItems()) {
    // Two keywords lead only when a second one exists, which keeps keywords[k] in range below.
    const uint32 lead =
        (HoldsModifierKeyword(_slots[keywords[0]]) && keywords.GetNumItems() > 1) ? 2 : 1;
    for (; k < lead; k++) {
      if (AppendSlot(result._slots, _slots[keywords[k]]) != korvel::B_NO_ERROR) return result;
    }
  }
  // Takes one index and then one keyword per round; when one list runs out, the rest of the other
  // follows.
  while (k < keywords.GetNumItems() || x < indices.GetNumItems()) {
    if (x < indices.GetNumItems() &&
        AppendSlot(result._slots, _slots[indices[x++]]) != korvel::B_NO_ERROR) {
      return result;
    }
    if (k < keywords.GetNumItems() &&
        AppendSlot(result._slots, _slots[keywords[k++]]) != korvel::B_NO_ERROR) {
      return result;
    }
  }
  return result;
}

// Moves keyword slots to the front and keeps the order within both groups: K1 a K2 b becomes K1 K2
// a b. This undoes ToUserFriendly for a set whose keywords all came first.
IndexedBlockAddressSet IndexedBlockAddressSet::FromUserFriendly() const {
  IndexedBlockAddressSet result;
  for (int pass = 0; pass < 2; pass++) {
    for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
      // Pass 0 takes the keyword slots, pass 1 the others, wildcards included.
      if (IsKeywordSlot(_slots[i]) != (pass == 0)) continue;
      if (AppendSlot(result._slots, _slots[i]) != korvel::B_NO_ERROR) return result;
    }
  }
  return result;
}

status_t IndexedBlockAddressSet::MergeAdjacentNumericIndices(bool includeWildcards) {
  // Running from the end lets a merged slot join the one before it in the next round: 1, 2, 3
  // become 1, 2-3 and then 1-3. Removing a slot moves only those already handled.
  for (uint32 i = _slots.GetNumItems(); i >= 2; i--) {
    IndexRangeSet& earlier = _slots[i - 2];
    const IndexRangeSet& later = _slots[i - 1];
    if (IsKeywordSlot(earlier) || IsKeywordSlot(later)) continue;
    if (!includeWildcards && (earlier.IsEmpty() || later.IsEmpty())) continue;
    // later refers to an item in _slots, so its values must be taken over before that item is
    // removed.
    if (earlier.Unify(later) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (_slots.RemoveItemAt(i - 1) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Slots of the address beyond this set's slots are not looked at, so a set without slots contains
// every address. Without wildcardsMatch, an empty slot rejects every address.
bool IndexedBlockAddressSet::Contains(const ControlPointAddress& address,
                                      bool wildcardsMatch) const {
  if (_slots.GetNumItems() > kSlots) return false;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if (wildcardsMatch && _slots[i].IsEmpty()) continue;
    if (!SlotHolds(_slots[i], address[i])) return false;
  }
  return true;
}

// True when one pattern fits; containment asks the pattern to cover this set's slots, otherwise
// sharing a value in each slot is enough.
bool IndexedBlockAddressSet::MatchesRanges(const korvel::Queue<IndexedBlockAddressSet>& patterns,
                                           bool containment) const {
  for (uint32 p = patterns.GetNumItems(); p > 0; p--) {
    if (patterns[p - 1]._unreadable) continue;
    const korvel::Queue<IndexRangeSet>& ps = patterns[p - 1]._slots;
    // Slots that only one side has are not compared, so a pattern "3" fits "3 1-8", and a readable
    // pattern without slots fits everything.
    const uint32 n =
        (ps.GetNumItems() < _slots.GetNumItems()) ? ps.GetNumItems() : _slots.GetNumItems();
    bool matches = true;
    for (uint32 i = 0; i < n && matches; i++) {
      if (ps[i].IsEmpty()) continue;
      matches = containment ? ps[i].Contains(_slots[i]) : ps[i].Intersects(_slots[i]);
    }
    if (matches) return true;
  }
  return false;
}

bool AddressMatchesRanges(const ControlPointAddress& address,
                          const korvel::Queue<IndexedBlockAddressSet>& patterns) {
  for (uint32 p = patterns.GetNumItems(); p > 0; p--) {
    if (patterns[p - 1].IsUnreadable()) continue;
    const korvel::Queue<IndexRangeSet>& ps = patterns[p - 1].GetSlots();
    // Unlike a set, an address has a fixed number of slots, so only a pattern's length can shorten
    // the comparison.
    const uint32 n = (ps.GetNumItems() < kSlots) ? ps.GetNumItems() : kSlots;
    bool matches = true;
    for (uint32 i = 0; i < n && matches; i++) {
      if (!ps[i].IsEmpty()) matches = SlotHolds(ps[i], address[i]);
    }
    if (matches) return true;
  }
  return false;
}

bool IndexedBlockAddressSet::CompareAux(const IndexedBlockAddressSet& other, bool less) const {
  const IndexRangeSet empty;
  const uint32 n = (_slots.GetNumItems() > other._slots.GetNumItems()) ? _slots.GetNumItems()
                                                                       : other._slots.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    // A missing slot counts as empty, whose smallest first is taken as 32767, so "1 5" sorts
    // before "1".
    const IndexRangeSet& a = (i < _slots.GetNumItems()) ? _slots[i] : empty;
    const IndexRangeSet& b = (i < other._slots.GetNumItems()) ? other._slots[i] : empty;
    // Both tests ask for less, so the first slot that differs decides, and a full tie is false in
    // either direction. Sets that differ only beyond their smallest firsts tie.
    if (a.CompareAux(b, true)) return less;
    if (b.CompareAux(a, true)) return !less;
  }
  return false;
}

uint32 IndexedBlockAddressSet::HashCode() const {
  uint32 sum = 0;
  // The sum does not depend on the order of slots, so "1 2" and "2 1" hash alike and only a
  // comparison tells them apart.
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) sum += i + _slots[i].HashCode();
  return sum;
}

status_t IndexedBlockAddressSet::MergeRedundantRanges() {
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if (_slots[i].MergeRedundantRanges() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Slots are united independently, so the result can hold addresses that neither set had: "1 1"
// with "2 2" gives "1-2 1-2", four addresses. Merge is the exact form.
status_t IndexedBlockAddressSet::Unify(const IndexedBlockAddressSet& other) {
  if (other.GetSize() == 0) return korvel::B_NO_ERROR;
  if (GetSize() == 0) {
    _slots = other._slots;
    // Assignment gives no status, so comparing afterwards shows whether the copy succeeded.
    return (_slots == other._slots) ? korvel::B_NO_ERROR : korvel::B_ERROR;
  }
  // The loop below indexes _slots up to other's count, so the list has to grow first.
  if (other._slots.GetNumItems() > _slots.GetNumItems() &&
      _slots.EnsureSize(other._slots.GetNumItems(), true) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < other._slots.GetNumItems(); i++) {
    if (_slots[i].Unify(other._slots[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Slots past the shorter set stay as they are. With wildcards set, an empty slot stands for all
// values, so the result is the other side's slot.
status_t IndexedBlockAddressSet::Intersect(const IndexedBlockAddressSet& other, bool wildcards) {
  const uint32 n = (_slots.GetNumItems() < other._slots.GetNumItems()) ? _slots.GetNumItems()
                                                                       : other._slots.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    IndexRangeSet& mine = _slots[i];
    const IndexRangeSet& theirs = other._slots[i];
    if (!wildcards || (!mine.IsEmpty() && !theirs.IsEmpty())) {
      if (mine.Intersect(theirs) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    } else if (mine.IsEmpty()) {
      mine = theirs;
      if (mine != theirs) return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// Equal slots are skipped because subtracting them would empty them: "3 1-8" minus "3 5-6" gives
// "3 1-4,7-8".
status_t IndexedBlockAddressSet::SubtractDifferingIndices(const IndexedBlockAddressSet& other) {
  const uint32 n = (_slots.GetNumItems() < other._slots.GetNumItems()) ? _slots.GetNumItems()
                                                                       : other._slots.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    if (_slots[i] == other._slots[i]) continue;
    if (_slots[i].Subtract(other._slots[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Joins other only if the slot-wise union adds no address that neither set had. All work is done
// on a copy, so a refusal leaves this set unchanged.
status_t IndexedBlockAddressSet::Merge(const IndexedBlockAddressSet& other) {
  if (_slots.GetNumItems() != other._slots.GetNumItems()) return korvel::B_ERROR;
  IndexedBlockAddressSet copy(*this);
  if (copy._slots.GetNumItems() != _slots.GetNumItems()) return korvel::B_ERROR;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if (_slots[i] == other._slots[i]) continue;
    // Slots that differ must be purely numeric; keyword slots can only pass when they are equal.
    if (!HoldsOnlyNonNegativeRanges(_slots[i]) || !HoldsOnlyNonNegativeRanges(other._slots[i])) {
      return korvel::B_ERROR;
    }
    if (copy._slots[i].Unify(other._slots[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  // The union is exact when it holds no address that neither set held. Comparing its size with
  // the sum of the two sizes alone is not enough: overlapping sets ("1 x 1-2" and "1-2 x 1")
  // pass that test while their union gains an address. So the overlap, the product of the
  // slots' intersections, is subtracted from the sum first.
  uint64 overlap = 1;
  // For those two sets the sizes are 2 and 2 and the overlap is 1, so an exact union has 3
  // addresses. The slot-wise union "1-2 x 1-2" has 4 and is refused.
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    IndexRangeSet common(_slots[i]);
    if (common.Intersect(other._slots[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    const uint64 count = common.GetNumValues();
    // One slot with nothing in common means that the two sets share no address at all.
    if (count == 0) {
      overlap = 0;
      break;
    }
    if (overlap > ~static_cast<uint64>(0) / count) return korvel::B_ERROR;  // too wide to tell
    overlap *= count;
  }
  const uint64 exact = static_cast<uint64>(GetWalkSize()) + other.GetWalkSize() - overlap;
  if (copy.GetWalkSize() != exact) return korvel::B_ERROR;
  _slots = copy._slots;
  return (_slots == copy._slots) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// Fills the shorter side with slots holding only 0, since the set form of Merge needs equal
// counts. Set "3 0-4 0" with an address of significant slots 3 5 compares against "3 5 0" and
// becomes "3 0-5 0".
status_t IndexedBlockAddressSet::Merge(const ControlPointAddress& address) {
  IndexedBlockAddressSet other(address);
  // Padding goes into this copy, so a refused merge does not leave extra slots behind.
  IndexedBlockAddressSet mine(*this);
  IndexRangeSet zero;
  if (zero.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  while (other._slots.GetNumItems() < mine._slots.GetNumItems()) {
    if (AppendSlot(other._slots, zero) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  while (mine._slots.GetNumItems() < other._slots.GetNumItems()) {
    if (AppendSlot(mine._slots, zero) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  if (mine.Merge(other) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  _slots = mine._slots;
  return (_slots == mine._slots) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

namespace {

// Numeric slots are never split, however many values they hold.
bool NeedsSplit(const IndexRangeSet& slot) {
  return IsKeywordSlot(slot) && slot.GetNumValues() > 1;
}

// Appends to out every set made of fixed (slots 0 to i-1, already split) followed by slots i
// on of source, with each keyword slot of several values fixed to one value in turn.
status_t SplitFrom(const korvel::Queue<IndexRangeSet>& source, uint32 i,
                   korvel::Queue<IndexRangeSet>& fixed,
                   korvel::Queue<IndexedBlockAddressSet>& out) {
  // Once nothing from slot i on needs splitting, the rest is copied in one go. This also ends the
  // recursion at the end of the list, so source[i] below always exists.
  bool restNeedsSplit = false;
  for (uint32 s = i; s < source.GetNumItems(); s++) {
    if (NeedsSplit(source[s])) restNeedsSplit = true;
  }
  if (!restNeedsSplit) {
    IndexedBlockAddressSet result;
    if (result.GetSlots().AddTail(fixed) != korvel::B_NO_ERROR ||
        result.GetSlots().AddTail(source, i) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    return out.AddTail(result);
  }
  if (!NeedsSplit(source[i])) {
    // fixed is shared by all levels of the recursion, so each level must remove what it added
    // before it returns.
    if (fixed.AddTail(source[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    const status_t ret = SplitFrom(source, i + 1, fixed, out);
    (void)fixed.RemoveTail();
    return ret;
  }
  korvel::Queue<int16> values;
  if (source[i].UnpackValues(values) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 v = 0; v < values.GetNumItems(); v++) {
    // The unpacked values are sorted, so repeats are neighbours, and skipping them avoids equal
    // sets in out.
    if (v > 0 && values[v] == values[v - 1]) continue;
    IndexRangeSet one;
    if (one.AddRange(IndexRange(values[v], values[v])) != korvel::B_NO_ERROR ||
        fixed.AddTail(one) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    const status_t ret = SplitFrom(source, i + 1, fixed, out);
    (void)fixed.RemoveTail();
    // Tested only after the removal above, so fixed is restored on failure too.
    if (ret != korvel::B_NO_ERROR) return ret;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace

// Appends one set per combination of keyword values: a slot of two keywords followed by "1-8"
// gives two sets, both with "1-8" whole.
status_t IndexedBlockAddressSet::SplitNegativeIndices(
    korvel::Queue<IndexedBlockAddressSet>& out) const {
  uint64 combinations = 1;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    if (NeedsSplit(_slots[i])) {
      combinations = SaturatingMultiply64(combinations, _slots[i].GetNumValues());
    }
  }
  // The product is an upper bound, as repeated values count here. Checking it first means a
  // refused set appends nothing.
  if (combinations > kMaxAddressSetWalkSize) return korvel::B_ERROR;
  korvel::Queue<IndexRangeSet> fixed;
  return SplitFrom(_slots, 0, fixed, out);
}

namespace {

// Takes one range per slot in turn and writes its ends into the two corners: "1-2,5" followed by
// "7" gives the blocks 1 7 to 2 7 and 5 7 to 5 7.
status_t GenerateFrom(const korvel::Queue<IndexRangeSet>& slots, uint32 i, ControlPointAddress& c0,
                      ControlPointAddress& c1, korvel::Queue<ControlPointAddressSetRef>& out) {
  if (i == slots.GetNumItems()) {
    BlockAddressSet* block = korvel::TryNew<BlockAddressSet>(c0, c1);
    if (block == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    return out.AddTail(ControlPointAddressSetRef(block));
  }
  // The corners are shared by all levels; each round overwrites slot i, so nothing has to be
  // restored.
  for (uint32 r = 0; r < slots[i].GetNumRanges(); r++) {
    c0[i] = slots[i].GetRangeAt(r).first;
    c1[i] = slots[i].GetRangeAt(r).last;
    if (GenerateFrom(slots, i + 1, c0, c1, out) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace

status_t IndexedBlockAddressSet::GenerateBlockAddressSets(
    korvel::Queue<ControlPointAddressSetRef>& out) const {
  // The corners have only kSlots slots to write to.
  if (_slots.GetNumItems() > kSlots) return korvel::B_ERROR;
  // A wildcard has no ends to make a block from; this counts as success with nothing appended.
  if (_slots.IsEmpty() || GetNumWildcards() > 0) return korvel::B_NO_ERROR;
  uint64 combinations = 1;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    // Counts ranges rather than values, since each combination of ranges makes one block.
    combinations = SaturatingMultiply64(combinations, _slots[i].GetNumRanges());
  }
  if (combinations > kMaxAddressSetWalkSize) return korvel::B_ERROR;
  ControlPointAddress c0;
  ControlPointAddress c1;
  return GenerateFrom(_slots, 0, c0, c1, out);
}

ControlPointAddressSetIteratorImplementationRef IndexedBlockAddressSet::CreateImplementation()
    const {
  // The iterator keeps its state in arrays of kSlots entries, so a longer set gets a null
  // reference, as it does when memory runs out.
  if (_slots.GetNumItems() > kSlots) return ControlPointAddressSetIteratorImplementationRef();
  IndexedBlockAddressSetIteratorImplementation* impl =
      korvel::TryNew<IndexedBlockAddressSetIteratorImplementation>(this);
  if (impl == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointAddressSetIteratorImplementationRef();
  }
  return ControlPointAddressSetIteratorImplementationRef(impl);
}

uint32 IndexedBlockAddressSet::FlattenedSize() const {
  if (_unreadable) return 4;
  uint32 size = 4;
  // Each slot takes a 4-byte length plus 4 bytes per range: "3 1-8,12" needs 4 + 8 + 12 = 24
  // bytes.
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) size += 4 + _slots[i].FlattenedSize();
  return size;
}

// The buffer must have room for FlattenedSize() bytes. Both methods test _unreadable first, so
// that the size and the bytes written agree.
void IndexedBlockAddressSet::Flatten(uint8* buffer) const {
  if (_unreadable) {
    // A count no 4-byte body can hold: every reader refuses it, as it refused the original.
    korvel::WriteLE32(buffer, kUnreadableSlotCount);
    return;
  }
  korvel::WriteLE32(buffer, _slots.GetNumItems());
  uint8* p = buffer + 4;
  for (uint32 i = 0; i < _slots.GetNumItems(); i++) {
    const uint32 len = _slots[i].FlattenedSize();
    korvel::WriteLE32(p, len);
    _slots[i].Flatten(p + 4);
    p += 4 + len;
  }
}

status_t IndexedBlockAddressSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  _slots.Clear();
  _unreadable = false;
  // Too short for a slot count: read as a set without slots, not as an error.
  if (numBytes <= 3) return korvel::B_NO_ERROR;
  const uint32 n = korvel::ReadLE32(buffer);
  // Every slot takes at least its 4-byte length, so a larger count is a lie and must not size
  // the slot list.
  if (n > (numBytes - 4) / 4) return korvel::B_ERROR;
  if (_slots.EnsureSize(n, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  uint32 offset = 4;
  for (uint32 i = 0; i < n; i++) {
    // offset never passes numBytes, so this unsigned subtraction cannot wrap.
    if (numBytes - offset < 4) return korvel::B_ERROR;
    const uint32 len = korvel::ReadLE32(buffer + offset);
    offset += 4;
    // len is compared with the bytes left, because offset + len could wrap for a huge len.
    if (len > numBytes - offset) return korvel::B_ERROR;
    // The slot itself refuses a length that is not a multiple of 4. After a failure, the slots
    // read before it keep their contents.
    if (_slots[i].Unflatten(buffer + offset, len) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    offset += len;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
