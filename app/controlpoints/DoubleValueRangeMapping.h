// DoubleValueRangeMapping.h: per-range values of the mixer configuration: a table, in insertion
// order, from an index range set to the message that describes those indices (the kinds of the
// auxes, for example).
#ifndef VEXO_CONTROLPOINTS_DOUBLEVALUERANGEMAPPING_H
#define VEXO_CONTROLPOINTS_DOUBLEVALUERANGEMAPPING_H

#include "app/controlpoints/IndexRange.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Shared by reference and read-only once built; not locked. The messages are shared with
// whoever else holds them.
class DoubleValueRangeMapping : public korvel::RefCountable,
                                public korvel::Hashtable<IndexRangeSet, korvel::MessageRef> {
 public:
  using Table = korvel::Hashtable<IndexRangeSet, korvel::MessageRef>;

  // Puts every index of every key set into table, each with a pointer to that pair's message
  // reference (a const korvel::MessageRef* owned by this mapping).
  status_t UnpackRanges(IndexValueTable& table) const;

  // Unites all key sets into one and appends all its indices, sorted; -1 when uniting fails.
  status_t UnpackRanges(korvel::Queue<int16>& out) const;

  // Writes "DoubleValueRangeMapping: [" and per pair "((ranges): " with the message's print-out
  // or "<null>" and ")", then "]" and a line end, to standard output.
  void PrintToStream() const;
};

using DoubleValueRangeMappingRef = korvel::Ref<DoubleValueRangeMapping>;

}  // namespace vexo

#endif
