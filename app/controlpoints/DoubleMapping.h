// DoubleMapping.h: which indices of one family go with which of another: a table, in insertion
// order, from a source range set to the destination range set that goes with its indices.
#ifndef VEXO_CONTROLPOINTS_DOUBLEMAPPING_H
#define VEXO_CONTROLPOINTS_DOUBLEMAPPING_H

#include "app/controlpoints/IndexRange.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Shared by reference (DoubleMappingRef) and read-only once built; not locked. The table
// operations are those of korvel::Hashtable, keyed by range-set hash and equality.
class DoubleMapping : public korvel::RefCountable,
                      public korvel::Hashtable<IndexRangeSet, IndexRangeSet> {
 public:
  using Table = korvel::Hashtable<IndexRangeSet, IndexRangeSet>;

  // Appends, sorted, the destination values of the first entry (in table order) one of whose
  // source ranges holds v; 0 with nothing appended when no entry holds v.
  status_t GetValuesFor(int16 v, korvel::Queue<int16>& out) const;

  // Puts every source value into table with a pointer to that entry's destination set (a
  // const IndexRangeSet* owned by this mapping; a value in several entries keeps the last one).
  status_t UnpackPrimaryValues(IndexValueTable& table) const;

  // Keeps only the source values both mappings hold, each with the intersection of its two
  // destination sets, regrouped so that each distinct destination set has one source set; the
  // table is ordered by destination set (CompareIndexRangeSets). -1 on failure, leaving this
  // mapping unchanged.
  status_t Intersect(const DoubleMapping& other);

  // Intersects every source set with s and drops the entries left with no values; the rest keep
  // their order. -1 on failure, leaving this mapping unchanged.
  status_t Intersect(const IndexRangeSet& s);

  // Merges the ranges of every source and destination set (their keys change, so the entries
  // are put back). When the entries cannot all be copied out the failure is logged and the
  // mapping is left as it was.
  status_t MergeRedundantRanges();

  // The entries separated by one blank, each "(source)->(destination)", user-friendly.
  korvel::String ToString(bool emptyAsStar) const;

  // Writes "DoubleMapping: [%s]\n" with ToString(true) to standard output.
  void PrintToStream() const;
};

using DoubleMappingRef = korvel::Ref<DoubleMapping>;

}  // namespace vexo

#endif
