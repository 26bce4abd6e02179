// AddressCategories.h: what the frames' fixed address grammar says about an address: how many
// slots an address of its kind has, which kind of value it carries, whether it can be written,
// and the keyword prefixes whose following index names a member of a family (index categories).
#ifndef VEXO_CONTROLPOINTS_ADDRESSCATEGORIES_H
#define VEXO_CONTROLPOINTS_ADDRESSCATEGORIES_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/util/Queue.h"

namespace vexo {

// GetAddressInfo: the number of slots (keywords and indices) that an address of address's kind
// has, or -1 when the grammar does not know the kind (the all-zero address included). When
// optRetCategory is given and the kind is known, it receives the value category (a small positive
// number that selects how values are parsed and shown); a few kinds leave it as the caller set it,
// so a caller that needs a category sets a default first. On -1 it is never touched. A leading
// Master is looked through: the count is that of the rest of the address and the category 3.
// Pure and allocation-free; any thread.
int32 GetAddressInfo(const ControlPointAddress& address, int32* optRetCategory = nullptr);

// IsControlPointAddressReadOnly: true for control points that can only be read (meters, status,
// counts, sizes, minimum / maximum / average views ...) and for addresses with no leading keyword.
// Pure; any thread.
bool IsControlPointAddressReadOnly(const ControlPointAddress& address);

// Number of index categories.
constexpr uint32 kNumIndexCategories = 24;

// GetAllIndexCategories: the 24 index categories ((Input), (Output) ... (PageGroup)) in their fixed
// order. The list is process-wide, filled on the first call and never changed afterwards; callers
// only read it. It is filled without a lock, so the first call must happen before other threads
// read it (the console's GUI thread makes it). When memory runs out (logged) the list stays short
// and the next call tries again.
const korvel::Queue<ControlPointAddress>& GetAllIndexCategories();

}  // namespace vexo

#endif
