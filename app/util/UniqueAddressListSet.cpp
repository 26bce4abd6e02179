/*
 * Reads an address list and strips the repeats in place. Unflatten has the base class fill the
 * queue, then passes that same queue to RemoveDuplicateAddresses, which sorts indices instead of
 * addresses so that the survivors keep their original order.
 */
#include "app/util/UniqueAddressListSet.h"

#include <algorithm>

#include "app/util/ScratchArray.h"

namespace vexo {

status_t UniqueAddressListSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (ListAddressSet::Unflatten(buffer, numBytes) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return RemoveDuplicateAddresses(GetAddresses());
}

status_t RemoveDuplicateAddresses(korvel::Queue<ControlPointAddress>& addresses) {
  const uint32 n = addresses.GetNumItems();
  if (n < 2) return korvel::B_NO_ERROR;
  ScratchArray<uint32> order;
  ScratchArray<bool> keep;
  if ((order.Allocate(n) != korvel::B_NO_ERROR) || (keep.Allocate(n) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < n; i++) order[i] = i;
  // Equal addresses end up side by side, the earliest first; only that one is kept.
  std::sort(order.begin(), order.end(), [&addresses](uint32 x, uint32 y) {
    const int c = CompareControlPointAddresses(addresses[x], addresses[y], nullptr);
    // std::sort is not stable, so the index breaks ties and puts the earliest copy first.
    return (c != 0) ? (c < 0) : (x < y);
  });
  uint32 numKept = 0;
  for (uint32 i = 0; i < n; i++) {
    // For B, A, B the sorted order is 1, 0, 2, so keep ends as true, true, false.
    keep[order[i]] = (i == 0) || (addresses[order[i]] != addresses[order[i - 1]]);
    if (keep[order[i]]) numKept++;
  }
  if (numKept == n) return korvel::B_NO_ERROR;
  uint32 w = 0;
  for (uint32 i = 0; i < n; i++) {
    if (keep[i]) {
      // w never passes i, so a move overwrites only a slot already read.
      if (w != i) addresses[w] = addresses[i];
      w++;
    }
  }
  (void)addresses.EnsureSize(w, true);  // shrinking never allocates
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
