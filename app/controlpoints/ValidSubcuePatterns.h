// ValidSubcuePatterns.h: the process-wide table of the control-point patterns a mixer-settings
// subcue may hold, each with the index category that each of its index slots counts in (its
// index keys: (Input), (Input, EQ) ...), which drives the expansion of wildcard patterns.
#ifndef VEXO_CONTROLPOINTS_VALIDSUBCUEPATTERNS_H
#define VEXO_CONTROLPOINTS_VALIDSUBCUEPATTERNS_H

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Wildcard template (IndexedBlockAddressSet::GetWildcardTemplate) -> index keys in slot order.
using ValidSubcuePatternTable =
    korvel::Hashtable<IndexedBlockAddressSet, korvel::Queue<ControlPointAddress>>;

// Number of patterns in the table.
constexpr uint32 kNumValidSubcuePatterns = 193;

// GetAllValidSubcuePatterns: the table, filled on the first call and never changed afterwards;
// callers only read it, and its entries stay where they are for the process life. Its order is
// that of the templates' texts as users see them with the frames' keywords ("*" for a wildcard),
// compared as byte strings, whichever translator is installed. It is filled without a lock, so
// the first call must happen before other threads read it (the console's GUI thread makes it).
// When memory runs out (logged) the table is left empty and the next call tries again.
const ValidSubcuePatternTable& GetAllValidSubcuePatterns();

}  // namespace vexo

#endif
