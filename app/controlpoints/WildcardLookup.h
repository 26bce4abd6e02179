// WildcardLookup.h: the interface through which an address pattern with "*" in an index slot
// learns which indices exist (the mixer configuration answers it).
#ifndef VEXO_CONTROLPOINTS_WILDCARDLOOKUP_H
#define VEXO_CONTROLPOINTS_WILDCARDLOOKUP_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/DoubleMapping.h"
#include "app/controlpoints/IndexRange.h"

namespace vexo {

class IWildcardLookup {
 public:
  virtual ~IWildcardLookup() = default;

  // The index range set held for address (a category address without indices, such as
  // (Input)), owned by the lookup and valid while it is unchanged; null when there is none.
  virtual const IndexRangeSet* GetSingleMapping(const ControlPointAddress& address) const = 0;

  // A counted reference to the double mapping held for address, which keeps the mapping alive
  // on its own; an empty reference when there is none.
  virtual DoubleMappingRef GetDoubleMapping(const ControlPointAddress& address) const = 0;
};

}  // namespace vexo

#endif
