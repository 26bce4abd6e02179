/*
 * Parses, prints, stores and combines sets of 16-bit index ranges whose two ends both belong to
 * the range. Text is split at commas by the set and at a dash by the range, and each word goes to
 * the address translator before it is read as a number. Set arithmetic either sorts and joins
 * ranges directly or expands them into single values, edits those and collects them into runs
 * again. A set made of one reserved None range is handled apart, before the arithmetic.
 * Containment and intersection tests look at ranges as they stand, so they depend on earlier
 * merging.
 */
#include "app/controlpoints/IndexRange.h"

#include <cstdio>

#include "app/controlpoints/AddressProtocolTranslator.h"

namespace vexo {

namespace {

// The smallest first of an empty set, for CompareAux.
constexpr int32 kEmptySetFirst = 32767;

// Computed in 32 bits because -32768 to 32767 has 65536 values. It is 0 for a range such as (5,4)
// and negative when the last lies further below the first: (5,3) gives -1.
int32 RangeLength(const IndexRange& r) {
  return static_cast<int32>(r.last) - static_cast<int32>(r.first) + 1;
}

// Ranges with the same first count as equal; the sweep in MergeRedundantRanges keeps the larger
// last, so their mutual order does not matter there.
int CompareRangesByFirst(const IndexRange& a, const IndexRange& b, void*) {
  return (a.first < b.first) ? -1 : ((a.first > b.first) ? 1 : 0);
}

// Breaking ties by last puts identical ranges side by side, which the duplicate check in
// MergeRedundantRanges needs.
int CompareRangesByFirstThenLast(const IndexRange& a, const IndexRange& b, void*) {
  const int byFirst = CompareRangesByFirst(a, b, nullptr);
  if (byFirst != 0) return byFirst;
  return (a.last < b.last) ? -1 : ((a.last > b.last) ? 1 : 0);
}

// Falls back to the null translator when no default is installed, so callers can use the result
// without a check.
const IAddressProtocolTranslator* DefaultTranslator() {
  const IAddressProtocolTranslator* t = ControlPointAddress::_defaultTranslator;
  return t ? t : &ControlPointAddress::GetNullTranslator();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends indices given in ascending order to ranges as runs: an index one past the open run
// extends it, a repeat of its last is skipped, any other starts a new run.
class RunCollector {
 public:
  explicit RunCollector(korvel::Queue<IndexRange>& ranges) : _ranges(ranges) {}

  // Values must arrive in ascending order. 1, 2, 2, 3, 7 followed by Finish gives (1,3) and (7,7).
  status_t Add(int16 v) {
    if (_open && v == _run.last) return korvel::B_NO_ERROR;
    if (_open && static_cast<int32>(v) == static_cast<int32>(_run.last) + 1) {
      _run.last = v;
      return korvel::B_NO_ERROR;
    }
    // A run is stored only once a gap shows that it has ended, so the last one is still missing
    // from the queue until Finish.
    if (_open && _ranges.AddTail(_run) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    _run = IndexRange(v, v);
    _open = true;
    return korvel::B_NO_ERROR;
  }

  // Appends the open run, if any.
  status_t Finish() { return _open ? _ranges.AddTail(_run) : korvel::B_NO_ERROR; }

 private:
  // Held by reference: the queue must outlive the collector and receives the runs directly.
  korvel::Queue<IndexRange>& _ranges;
  // False until the first value, while _run means nothing yet. Finish leaves it set, so a second
  // Finish would append the same run again.
  bool _open = false;
  IndexRange _run;
};

}  // namespace

// ---- IndexRange ----

uint32 IndexRange::GetPackedWord() const {
  // Each end goes through uint16 first, otherwise the sign bits of a negative first would spill
  // into the upper half. (1,3) packs to 0x00030001.
  return static_cast<uint32>(static_cast<uint16>(first)) |
         (static_cast<uint32>(static_cast<uint16>(last)) << 16);
}

IndexRange IndexRange::FromPackedWord(uint32 word) {
  return IndexRange(static_cast<int16>(static_cast<uint16>(word & 0xFFFF)),
                    static_cast<int16>(static_cast<uint16>(word >> 16)));
}

// Two ranges join when their lengths together cover the span from the lowest first to the highest
// last. (1,3) and (4,6) have 3 + 3 = 6 for a span of 6 and become (1,6); (1,3) and (5,6) have 5
// for a span of 6, so the call fails and changes nothing.
status_t IndexRange::Merge(const IndexRange& other) {
  const int16 lo = (first < other.first) ? first : other.first;
  const int16 hi = (last > other.last) ? last : other.last;
  const int32 span = static_cast<int32>(hi) - static_cast<int32>(lo) + 1;
  if (RangeLength(*this) + RangeLength(other) < span) return korvel::B_ERROR;
  first = lo;
  last = hi;
  return korvel::B_NO_ERROR;
}

korvel::String IndexRange::ToString(bool userFriendly) const {
  korvel::String result = ValueToString(first, userFriendly);
  if (last != first) {
    result += "-";
    result += ValueToString(last, userFriendly);
  }
  return result;
}

korvel::String IndexRange::ValueToString(int16 value, bool userFriendly) {
  const IAddressProtocolTranslator* t = DefaultTranslator();
  korvel::String name;
  if (t->ConvertTokenToString(value, name) == korvel::B_NO_ERROR) return name;
  if (value >= 0) {
    char buf[16];
    // User-friendly numbers start at 1, so index 0 prints as "1". The sum is an int, so 32767
    // prints as "32768".
    std::snprintf(buf, sizeof(buf), "%i", value + (userFriendly ? 1 : 0));
    return korvel::String(buf);
  }
  // A negative value without a name of its own borrows the translator's name for -1, if there is
  // one.
  if (t->ConvertTokenToString(-1, name) == korvel::B_NO_ERROR) return name;
  return korvel::String("???");
}

int16 IndexRange::ValueFromString(const korvel::String& text, bool userFriendly) {
  const IAddressProtocolTranslator* t = DefaultTranslator();
  korvel::String word(text);
  while (true) {
    int16 token;
    // The translator is asked before the digits are looked at, so a name that begins with a digit
    // wins over its number.
    if (t->ConvertStringToToken(word, token) == korvel::B_NO_ERROR) return token;
    // Each failed turn shortens the word, so the loop ends here at the latest, with -1 for text
    // that matches no name.
    if (word.IsEmpty()) return -1;
    if (IsDigit(word[0])) break;
    // A plural or a misspelt ending: try the word one character shorter.
    if (word.SetFromString(word, 0, word.Length() - 1) != korvel::B_NO_ERROR) return -1;
  }
  // Unsigned, so a long number wraps at 65536 instead of overflowing a signed type: "65537" gives
  // 1. Reading stops at the first character that is not a digit, so "12ab" gives 12.
  uint16 n = 0;
  for (uint32 i = 0; i < word.Length() && IsDigit(word[i]); i++) {
    n = static_cast<uint16>(n * 10u + static_cast<uint16>(word[i] - '0'));
  }
  int16 value = static_cast<int16>(n);
  if (userFriendly) {
    value = static_cast<int16>(value - 1);
    // User-friendly "1" is index 0, and "0" is kept at 0 as well.
    if (value < 0) value = 0;
  }
  return value;
}

status_t IndexRange::FromString(const korvel::String& text, bool userFriendly) {
  const int32 dash = text.IndexOf('-');
  if (dash >= 0) {
    korvel::String before, after;
    if (before.SetFromString(text, 0, static_cast<uint32>(dash)) != korvel::B_NO_ERROR ||
        after.SetFromString(text, static_cast<uint32>(dash) + 1) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    const int16 a = ValueFromString(before.Trim(), userFriendly);
    const int16 b = ValueFromString(after.Trim(), userFriendly);
    // The ends are put in order, so "7-3" means the same as "3-7": user-friendly, both give (2,6).
    first = (a < b) ? a : b;
    last = (a < b) ? b : a;
  } else {
    first = last = ValueFromString(text.Trim(), userFriendly);
  }
  return korvel::B_NO_ERROR;
}

status_t IndexRange::UnpackValues(korvel::Queue<int16>& out) const {
  const int32 n = RangeLength(*this);
  // Leaves before the cast below, which would turn a negative length into a huge reservation.
  if (n <= 0) return korvel::B_NO_ERROR;
  if (out.EnsureSize(out.GetNumItems() + static_cast<uint32>(n)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The counter is wider than the index: an int16 could never exceed a last of 32767, and the loop
  // would not end.
  for (int32 v = first; v <= last; v++) {
    if (out.AddTail(static_cast<int16>(v)) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// The index is the key, so values shared by overlapping ranges end up as one entry, and p is
// stored with each. The reservation assumes that no index is present yet.
status_t IndexRange::UnpackValues(IndexValueTable& table, const void* p) const {
  const int32 n = RangeLength(*this);
  if (n <= 0) return korvel::B_NO_ERROR;
  if (table.EnsureSize(table.GetNumItems() + static_cast<uint32>(n)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  for (int32 v = first; v <= last; v++) {
    if (table.Put(static_cast<int16>(v), p) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// ---- IndexRangeSet ----

IndexRangeSet IndexRangeSet::MakeNoneSet() {
  IndexRangeSet s;
  (void)s.SetToNone();  // three inline slots: the one range needs no allocation
  return s;
}

status_t IndexRangeSet::SetToNone() {
  // The old ranges must go first, since IsNoneSet accepts the None range only when it stands
  // alone.
  _ranges.Clear();
  return _ranges.AddTail(IndexRange(kNoneIndexValue, kNoneIndexValue));
}

bool IndexRangeSet::IsNoneSet() const {
  return _ranges.GetNumItems() == 1 && _ranges[0].IsNoneRange();
}

// A wrapping sum does not depend on order, so the same ranges listed in another order hash alike.
// The same values split differently, such as (1,3) against (1,2) and (3,3), generally do not.
uint32 IndexRangeSet::HashCode() const {
  uint32 sum = 0;
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) sum += _ranges[i].GetPackedWord();
  return sum;
}

// Lengths are added with their sign, so (1,3) and (9,7) give 3 - 1 = 2, and values in overlapping
// ranges count once per range.
uint32 IndexRangeSet::GetSize() const {
  uint32 sum = 0;
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    sum += static_cast<uint32>(RangeLength(_ranges[i]));
  }
  return sum;
}

// Unlike GetSize, this leaves out ranges whose last lies below their first, which makes it an
// upper bound on the distinct values that unpacking yields.
uint32 IndexRangeSet::GetNumValues() const {
  uint32 sum = 0;
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    const int32 n = RangeLength(_ranges[i]);
    if (n > 0) sum += static_cast<uint32>(n);
  }
  return sum;
}

korvel::String IndexRangeSet::ToString(bool emptyAsStar, bool userFriendly) const {
  if (IsNoneSet()) return korvel::String("None");
  if (_ranges.IsEmpty()) return korvel::String(emptyAsStar ? "*" : "");
  korvel::String result;
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    if (i > 0) result += ",";
    result += _ranges[i].ToString(userFriendly);
  }
  return result;
}

status_t IndexRangeSet::FromString(const korvel::String& text, bool userFriendly) {
  // For "*" this is the whole result: the star is stored as an empty set.
  _ranges.Clear();
  if (text.ToLowerCase() == "none") return SetToNone();
  if (text == "*") return korvel::B_NO_ERROR;
  uint32 start = 0;
  // Empty pieces are skipped, so user-friendly "1-3,,7" gives (0,2) and (6,6). Ranges stay as
  // written, unsorted and unmerged, and a failure keeps those read before it.
  while (start <= text.Length()) {
    int32 comma = text.IndexOf(',', start);
    const uint32 end = (comma < 0) ? text.Length() : static_cast<uint32>(comma);
    if (end > start) {
      korvel::String piece;
      IndexRange r;
      if (piece.SetFromString(text, start, end) != korvel::B_NO_ERROR ||
          r.FromString(piece, userFriendly) != korvel::B_NO_ERROR ||
          _ranges.AddTail(r) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
    }
    start = end + 1;
  }
  return korvel::B_NO_ERROR;
}

// Writes four bytes per range, first then last, both little-endian; the caller must provide room
// for all of them.
void IndexRangeSet::Flatten(uint8* buffer) const {
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    korvel::WriteLE16(buffer + 4 * i, static_cast<uint16>(_ranges[i].first));
    korvel::WriteLE16(buffer + 4 * i + 2, static_cast<uint16>(_ranges[i].last));
  }
}

status_t IndexRangeSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  // A partial range is refused before the set is touched, so the old contents survive.
  if (numBytes % 4 != 0) return korvel::B_ERROR;
  const uint32 n = numBytes / 4;
  // The second argument also sets the number of items, which lets the loop assign by index;
  // SetFromArchive only reserves and therefore appends.
  if (_ranges.EnsureSize(n, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 i = 0; i < n; i++) {
    _ranges[i] = IndexRange(static_cast<int16>(korvel::ReadLE16(buffer + 4 * i)),
                            static_cast<int16>(korvel::ReadLE16(buffer + 4 * i + 2)));
  }
  return korvel::B_NO_ERROR;
}

status_t IndexRangeSet::SaveToArchive(const korvel::String& name, korvel::Message& msg) const {
  // An empty set has no words to store, so a bool marks the name. SetFromArchive looks for int32
  // values only, finds none and ends up with an empty set again.
  if (_ranges.IsEmpty()) return msg.AddBool(name, true);
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    if (msg.AddInt32(name, static_cast<int32>(_ranges[i].GetPackedWord())) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t IndexRangeSet::SetFromArchive(const korvel::String& name, const korvel::Message& msg) {
  _ranges.Clear();
  // The count comes from values the message already holds, so reserving it is safe.
  const uint32 n = msg.GetNumValuesInName(name, korvel::TYPE_CODE_INT32);
  if (_ranges.EnsureSize(n) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  int32 word;
  // The index runs until a lookup fails, so the message itself decides how many ranges are read.
  for (uint32 i = 0; msg.FindInt32(name, i, word) == korvel::B_NO_ERROR; i++) {
    if (_ranges.AddTail(IndexRange::FromPackedWord(static_cast<uint32>(word))) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

bool IndexRangeSet::Contains(const IndexRange& r) const {
  if (_ranges.IsEmpty()) return false;
  // Whatever a non-empty set holds, it contains the None range, while a None range of its own is
  // skipped below and covers nothing else.
  if (r.IsNoneRange()) return true;
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    const IndexRange& mine = _ranges[i];
    if (mine.IsNoneRange()) continue;
    // The range must fit inside a single one of mine: (1,3) and (4,6) do not contain (2,5) until
    // they are merged into (1,6).
    if (mine.first <= r.first && r.last <= mine.last) return true;
  }
  return false;
}

// An empty other is contained in every set, even in an empty one, because no range is left to
// fail.
bool IndexRangeSet::Contains(const IndexRangeSet& other) const {
  for (uint32 i = 0; i < other._ranges.GetNumItems(); i++) {
    if (!Contains(other._ranges[i])) return false;
  }
  return true;
}

// Walks both lists once, which needs each sorted by first and free of overlaps. The range that
// ends earlier is passed, as nothing later in the other list can reach it. For (1,3),(8,9) against
// (4,5),(9,12) it passes (1,3), then (4,5), and meets at 9.
bool IndexRangeSet::Intersects(const IndexRangeSet& other) const {
  uint32 i = 0, j = 0;
  while (i < _ranges.GetNumItems() && j < other._ranges.GetNumItems()) {
    const IndexRange& a = _ranges[i];
    const IndexRange& b = other._ranges[j];
    const bool overlap = (a.first <= b.last) && (b.first <= a.last);
    if (overlap && !a.IsNoneRange() && !b.IsNoneRange()) return true;
    if (a.last < b.last) {
      i++;
    } else {
      j++;
    }
  }
  return false;
}

// Orders sets by their smallest first alone; less chooses between the "less" and the "greater"
// question, and equal values answer false to both. An empty set counts as 32767 and so sorts
// towards the end. All ranges are scanned because they need not be sorted.
bool IndexRangeSet::CompareAux(const IndexRangeSet& other, bool less) const {
  int32 mine = kEmptySetFirst, theirs = kEmptySetFirst;
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    if (_ranges[i].first < mine) mine = _ranges[i].first;
  }
  for (uint32 i = 0; i < other._ranges.GetNumItems(); i++) {
    if (other._ranges[i].first < theirs) theirs = other._ranges[i].first;
  }
  if (mine < theirs) return less;
  if (mine > theirs) return !less;
  return false;
}

// Repeatedly merging any pair of mergeable ranges ends in a unique result: the maximal runs of
// the values that well-formed ranges cover, plus the ranges whose last lies below their first.
// Those merge with nothing, except that an empty one such as (5,4) is absorbed by a run holding
// 4 or 5, and identical empty ones merge into one. That result is built here directly by sorting
// and sweeping, so a set of many ranges from a peer costs n log n instead of n cubed.
status_t IndexRangeSet::MergeRedundantRanges() {
  const uint32 n = _ranges.GetNumItems();
  if (n < 2) return korvel::B_NO_ERROR;

  // The set itself is rewritten only after both lists are complete, so a failed allocation leaves
  // it as it was.
  korvel::Queue<IndexRange> runs, inverted;
  if (runs.EnsureSize(n) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (uint32 i = 0; i < n; i++) {
    const IndexRange& r = _ranges[i];
    if (r.first <= r.last) {
      (void)runs.AddTail(r);  // room was reserved
    } else if (inverted.AddTail(r) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }

  runs.Sort(CompareRangesByFirst);
  // Both the number of finished runs and the next place to write. It never passes i, so the sweep
  // can reuse the same queue.
  uint32 numRuns = 0;
  for (uint32 i = 0; i < runs.GetNumItems(); i++) {
    const IndexRange r = runs[i];
    if (numRuns > 0 &&
        static_cast<int32>(r.first) <= static_cast<int32>(runs[numRuns - 1].last) + 1) {
      // A range lying inside the run must not shorten it: (1,9) followed by (2,4) stays (1,9).
      if (r.last > runs[numRuns - 1].last) runs[numRuns - 1].last = r.last;
    } else {
      runs[numRuns++] = r;
    }
  }

  inverted.Sort(CompareRangesByFirstThenLast);
  uint32 numInverted = 0;
  for (uint32 i = 0; i < inverted.GetNumItems(); i++) {
    const IndexRange r = inverted[i];
    // Only ranges of length 0 can be dropped; one such as (9,5) is kept, even when it occurs
    // twice.
    if (RangeLength(r) == 0) {
      if (numInverted > 0 && inverted[numInverted - 1] == r) continue;
      // Runs are sorted and apart, so only the last run starting at or before r.first can
      // hold r.first or r.last (= r.first - 1).
      uint32 lo = 0, hi = numRuns;
      // Ends with lo as the number of runs that start at or before r.first, so the candidate is
      // the one at lo - 1. With runs (1,4) and (10,12), (5,4) gives lo = 1, and (1,4) absorbs it
      // because it holds 4.
      while (lo < hi) {
        const uint32 mid = lo + (hi - lo) / 2;
        if (runs[mid].first <= r.first) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo > 0 && runs[lo - 1].last >= r.last) continue;
    }
    inverted[numInverted++] = r;
  }

  // The merged list is never longer than the old one, so it is written in place without
  // allocating; runs and the kept inverted ranges are merged by first.
  uint32 out = 0, a = 0, b = 0;
  while (a < numRuns || b < numInverted) {
    // On equal firsts the run goes before the inverted range.
    if (b >= numInverted || (a < numRuns && runs[a].first <= inverted[b].first)) {
      _ranges[out++] = runs[a++];
    } else {
      _ranges[out++] = inverted[b++];
    }
  }
  (void)_ranges.EnsureSize(out, true);  // shrinking never allocates
  return korvel::B_NO_ERROR;
}

status_t IndexRangeSet::Unify(const IndexRangeSet& other) {
  if (&other == this) {
    // The steps below change this set while reading other.
    const IndexRangeSet copy(other);
    // The copy reports no status of its own, so comparing it with the source is how an incomplete
    // one is noticed.
    if (copy != other) return korvel::B_ERROR;
    return Unify(copy);
  }
  if (other.IsNoneSet()) return korvel::B_NO_ERROR;
  if (IsNoneSet()) {
    _ranges = other._ranges;
    return (_ranges == other._ranges) ? korvel::B_NO_ERROR : korvel::B_ERROR;
  }
  // 64 bits because the square of the range count below can pass 32 bits.
  const uint64 n = static_cast<uint64>(_ranges.GetNumItems()) + other._ranges.GetNumItems();
  const uint64 numValues = static_cast<uint64>(GetNumValues()) + other.GetNumValues();
  // Five ranges with 25 values or fewer are expanded, since 5 * 5 = 25; five ranges with 1000
  // values are merged as ranges, and so are up to four of any length.
  if (n > 4 && n * n >= numValues) {
    // Many short ranges: going through single values is cheaper than merging pairs.
    IndexValueTable values;
    if (UnpackValues(values, nullptr) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    const uint32 before = values.GetNumItems();
    if (other.UnpackValues(values, nullptr) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // No new key appeared, so the set already had all the values and its ranges stay exactly as
    // they are.
    if (values.GetNumItems() == before) return korvel::B_NO_ERROR;
    return SetFromUnpacked(values);
  }
  if (_ranges.AddTail(other._ranges) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return MergeRedundantRanges();
}

// None wins from either side. No copy is needed when other is this set: both tables come out
// equal, nothing is removed and the ranges stay.
status_t IndexRangeSet::Intersect(const IndexRangeSet& other) {
  if (IsNoneSet()) return korvel::B_NO_ERROR;
  if (other.IsNoneSet()) return SetToNone();
  IndexValueTable mine, theirs;
  if (UnpackValues(mine, nullptr) != korvel::B_NO_ERROR ||
      other.UnpackValues(theirs, nullptr) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  bool removedAny = false;
  // The loop removes entries from the table it walks, so its iterator is taken without the
  // no-register flag that the loops over unchanged tables pass. The key is copied before its entry
  // goes.
  for (IndexValueTable::Iterator it = mine.GetIterator(); it.HasData();) {
    const int16 v = *it.GetNextKey();
    if (!theirs.ContainsKey(v)) {
      (void)mine.Remove(v);
      removedAny = true;
    }
  }
  // Ranges are rebuilt only after a change. If no value is left, the result is an empty set, not
  // None.
  return removedAny ? SetFromUnpacked(mine) : korvel::B_NO_ERROR;
}

status_t IndexRangeSet::Subtract(const IndexRangeSet& other) {
  if (&other == this) {
    const IndexRangeSet copy(other);
    if (copy != other) return korvel::B_ERROR;
    return Subtract(copy);
  }
  if (IsNoneSet() || other.IsNoneSet()) return korvel::B_NO_ERROR;
  // Ranges that lie whole inside one of other's are dropped without unpacking. Counting down keeps
  // the positions still to be visited valid when an item is removed.
  for (uint32 i = _ranges.GetNumItems(); i > 0; i--) {
    if (other.Contains(_ranges[i - 1])) (void)_ranges.RemoveItemAt(i - 1);
  }
  if (_ranges.IsEmpty()) return korvel::B_NO_ERROR;
  // Partial overlaps are left for single values: (1,9) without (4,5) keeps 1 to 3 and 6 to 9,
  // which become two ranges.
  IndexValueTable mine, theirs;
  if (UnpackValues(mine, nullptr) != korvel::B_NO_ERROR ||
      other.UnpackValues(theirs, nullptr) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  bool removedAny = false;
  for (IndexValueTable::Iterator it =
           theirs.GetIterator(IndexValueTable::Iterator::HTIT_FLAG_NOREGISTER);
       it.HasData();) {
    if (mine.Remove(*it.GetNextKey()) == korvel::B_NO_ERROR) removedAny = true;
  }
  return removedAny ? SetFromUnpacked(mine) : korvel::B_NO_ERROR;
}

status_t IndexRangeSet::SetFromUnpacked(IndexValueTable& table) {
  _ranges.Clear();
  if (table.IsEmpty()) return korvel::B_NO_ERROR;
  // Sorts the caller's table in place; RunCollector relies on ascending values, and a table
  // promises no such order.
  if (table.SortByKey(korvel::Int16CompareFunc) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  RunCollector runs(_ranges);
  for (IndexValueTable::Iterator it =
           table.GetIterator(IndexValueTable::Iterator::HTIT_FLAG_NOREGISTER);
       it.HasData();) {
    if (runs.Add(*it.GetNextKey()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return runs.Finish();
}

status_t IndexRangeSet::SetFromUnpacked(korvel::Queue<int16>& values, uint32 start, uint32 count) {
  _ranges.Clear();
  if (start >= values.GetNumItems()) return korvel::B_NO_ERROR;
  const uint32 available = values.GetNumItems() - start;
  // Limiting count to what is available also keeps start + count from overflowing.
  const uint32 end = start + ((count < available) ? count : available);
  // Reorders this slice of the caller's queue and nothing outside it. For 9, 5, 4, 6, 5 with start
  // 1 and count 10, the slice becomes 4, 5, 5, 6 and yields (4,6).
  values.Sort(korvel::Int16CompareFunc, start, end);
  RunCollector runs(_ranges);
  for (uint32 i = start; i < end; i++) {
    if (runs.Add(values[i]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return runs.Finish();
}

status_t IndexRangeSet::UnpackValues(korvel::Queue<int16>& out) const {
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    if (_ranges[i].UnpackValues(out) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  // Sorts the whole queue, including values that were there before the call; repeats from
  // overlapping ranges stay.
  out.Sort(korvel::Int16CompareFunc);
  return korvel::B_NO_ERROR;
}

status_t IndexRangeSet::UnpackValues(IndexValueTable& table, const void* p) const {
  for (uint32 i = 0; i < _ranges.GetNumItems(); i++) {
    if (_ranges[i].UnpackValues(table, p) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// A total order for sorting: fewer ranges come first, then the first differing end decides. It
// compares ranges as listed, so (1,2),(3,3) is not equal to (1,3), although both hold the same
// values.
int CompareIndexRangeSets(const IndexRangeSet& a, const IndexRangeSet& b, void* /*cookie*/) {
  if (a.GetNumRanges() != b.GetNumRanges()) return (a.GetNumRanges() < b.GetNumRanges()) ? -1 : 1;
  for (uint32 i = 0; i < a.GetNumRanges(); i++) {
    const IndexRange& ra = a.GetRangeAt(i);
    const IndexRange& rb = b.GetRangeAt(i);
    if (ra.first != rb.first) return (ra.first < rb.first) ? -1 : 1;
    if (ra.last != rb.last) return (ra.last < rb.last) ? -1 : 1;
  }
  return 0;
}

}  // namespace vexo
