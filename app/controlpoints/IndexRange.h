// IndexRange.h: inclusive runs of 16-bit slot values (channels, buses, players ... or keyword
// tokens) and ordered lists of them, with the text form users type ("1-8,12"), the binary and
// archive forms, and the set algebra.
#ifndef VEXO_CONTROLPOINTS_INDEXRANGE_H
#define VEXO_CONTROLPOINTS_INDEXRANGE_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

// A table of single slot values, each with a pointer that the caller chooses (the destination
// set of a double mapping, a message reference ...). The table does not own what is pointed to.
using IndexValueTable = korvel::Hashtable<int16, const void*>;

// The value of the one range of the None set: one below the largest 16-bit value.
constexpr int16 kNoneIndexValue = 32766;

// One inclusive run of values, normally with first not above last.
class IndexRange {
 public:
  IndexRange() : first(0), last(0) {}
  IndexRange(int16 f, int16 l) : first(f), last(l) {}

  bool operator==(const IndexRange& o) const { return first == o.first && last == o.last; }
  bool operator!=(const IndexRange& o) const { return !(*this == o); }

  // True for the range (32766, 32766) that makes up the None set.
  bool IsNoneRange() const { return first == kNoneIndexValue && last == kNoneIndexValue; }

  // first in the low 16 bits (unsigned), last in the high 16 bits.
  uint32 GetPackedWord() const;
  static IndexRange FromPackedWord(uint32 word);

  // Joins other into this range when the two overlap or touch: this becomes (smallest first,
  // largest last) and 0 is returned; otherwise -1 and no change.
  status_t Merge(const IndexRange& other);

  // "first" or "first-last"; values as ValueToString writes them.
  korvel::String ToString(bool userFriendly) const;

  // A value as text: its keyword when the default translator names it as a token; else the
  // decimal number (plus 1 when userFriendly) for a value of 0 or more; else the translator's
  // name for the token -1, or "???".
  static korvel::String ValueToString(int16 value, bool userFriendly);

  // A value from text: a keyword (default translator, any case) gives its token; an empty text
  // -1; a text not starting with a digit is read again without its last character ("Inputs"
  // reads as Input); otherwise its leading digits as a number kept to 16 bits, minus 1 when
  // userFriendly but never below 0. Never fails.
  static int16 ValueFromString(const korvel::String& text, bool userFriendly);

  // "a-b" (trimmed around both ends; stored smaller first) or a single trimmed value. Text never
  // fails on content; the result is 0.
  status_t FromString(const korvel::String& text, bool userFriendly);

  // Appends first to last, ascending (nothing for a range whose last lies below its first);
  // -1 when room cannot be made.
  status_t UnpackValues(korvel::Queue<int16>& out) const;

  // Puts every value into table with pointer p; -1 when room cannot be made or a put fails.
  status_t UnpackValues(IndexValueTable& table, const void* p) const;

  int16 first;
  int16 last;
};

// An ordered list of ranges. The empty set holds no values (where a wildcard is meant it stands
// for all values); the None set, exactly the one range (32766, 32766), means explicitly nothing
// and is treated specially by the algebra. Operations that allocate return -1 when memory runs
// out; the set may then be partly built. Not locked: one thread uses a set at a time.
class IndexRangeSet : public korvel::RefCountable {
 public:
  IndexRangeSet() = default;

  // The None set.
  static IndexRangeSet MakeNoneSet();

  // Makes this the None set; -1 when memory runs out.
  status_t SetToNone();

  bool IsNoneSet() const;
  bool IsEmpty() const { return _ranges.IsEmpty(); }
  uint32 GetNumRanges() const { return _ranges.GetNumItems(); }
  const IndexRange& GetRangeAt(uint32 index) const { return _ranges[index]; }

  // The list itself, for code that builds a set range by range.
  const korvel::Queue<IndexRange>& GetRanges() const { return _ranges; }
  korvel::Queue<IndexRange>& GetRanges() { return _ranges; }

  // Appends one range as it stands (no merging); -1 when memory runs out.
  status_t AddRange(const IndexRange& range) { return _ranges.AddTail(range); }
  void Clear() { _ranges.Clear(); }

  // Same ranges, field by field, in the same order.
  bool operator==(const IndexRangeSet& o) const { return _ranges == o._ranges; }
  bool operator!=(const IndexRangeSet& o) const { return !(*this == o); }

  // The 32-bit wrapping sum of the ranges' packed words; the key hash of tables keyed by sets.
  uint32 HashCode() const;

  // Sum over ranges of (last - first + 1), 32-bit wrapping; the None set counts 1.
  uint32 GetSize() const;
  // The same sum with ranges whose last lies below their first counting 0.
  uint32 GetNumValues() const;

  // "None", "*" or "" for the empty set (by emptyAsStar), else the ranges joined by ",".
  korvel::String ToString(bool emptyAsStar, bool userFriendly) const;

  // Reads the text users type: "none" in any case gives the None set, "*" and "" the empty
  // set; otherwise the pieces between commas (empty ones skipped) as ranges, in text order,
  // unmerged. Text never fails on content; -1 only when memory runs out.
  status_t FromString(const korvel::String& text, bool userFriendly);

  // Binary form: per range first then last, little-endian int16; no count.
  uint32 FlattenedSize() const { return 4 * _ranges.GetNumItems(); }
  void Flatten(uint8* buffer) const;
  // -1 (set unchanged) when numBytes is not a multiple of 4 or memory runs out.
  status_t Unflatten(const uint8* buffer, uint32 numBytes);

  // Archive form: one int32 packed word per range under name; the empty set as one bool true.
  status_t SaveToArchive(const korvel::String& name, korvel::Message& msg) const;
  // Empties the set and appends a range per int32 item of name, stopping at the first item that
  // is not an int32 (a bool or missing field gives the empty set). -1 when memory runs out.
  status_t SetFromArchive(const korvel::String& name, const korvel::Message& msg);

  // True when the set holds ranges and r is the None range, or when one single range (the None
  // range skipped) covers r entirely; adjacent ranges that together cover r do not count.
  bool Contains(const IndexRange& r) const;
  // True when every range of other is contained as above (an empty other is).
  bool Contains(const IndexRangeSet& other) const;
  // Walks both lists (each assumed sorted) for a pair that overlaps, the None range excepted.
  bool Intersects(const IndexRangeSet& other) const;
  // Compares the smallest first of each set (32767 for an empty set): less when this one is
  // smaller, !less when it is larger, false when equal.
  bool CompareAux(const IndexRangeSet& other, bool less) const;

  // Joins overlapping and adjacent ranges and sorts the list by first.
  status_t MergeRedundantRanges();

  // Union. The None set adds nothing; the None set united with other becomes other.
  status_t Unify(const IndexRangeSet& other);
  // Intersection. The None set stays as it is; intersecting with the None set gives the None
  // set; nothing in common gives the empty set.
  status_t Intersect(const IndexRangeSet& other);
  // Difference. Nothing changes when either set is the None set.
  status_t Subtract(const IndexRangeSet& other);

  // Rebuilds the set from the keys of table (which is sorted by key on the way): each maximal
  // run of consecutive values becomes one range, ascending.
  status_t SetFromUnpacked(IndexValueTable& table);
  // The same over at most count items of values from start on, which are sorted in place first;
  // repeated values are skipped.
  status_t SetFromUnpacked(korvel::Queue<int16>& values, uint32 start, uint32 count);

  // Appends every value of every range, then sorts the whole queue ascending (a value in two
  // ranges appears twice).
  status_t UnpackValues(korvel::Queue<int16>& out) const;
  // Puts every value into table with pointer p.
  status_t UnpackValues(IndexValueTable& table, const void* p) const;

 private:
  korvel::Queue<IndexRange> _ranges;
};

using IndexRangeSetRef = korvel::Ref<IndexRangeSet>;

// Three-way order of sets used to group equal destination sets: fewer ranges first, then range
// by range by first, then by last.
int CompareIndexRangeSets(const IndexRangeSet& a, const IndexRangeSet& b, void* cookie);

}  // namespace vexo

#endif
