// UniqueAddressListSet.h: the plain result of address-set intersection and union: each address
// once, in the order the operation fixes. It travels as a table set ('csi3': the compact address
// list of its addresses), so a receiver rebuilds the table set of the address set factory.
#ifndef VEXO_UTIL_UNIQUEADDRESSLISTSET_H
#define VEXO_UTIL_UNIQUEADDRESSLISTSET_H

#include "app/controlpoints/ListAddressSet.h"
#include "korvel/util/Queue.h"

namespace vexo {

// The list holds no address twice as long as its builder keeps it so (the set algebra does);
// reading a body drops repeated addresses, keeping the first. Not locked (as every set).
class UniqueAddressListSet : public ListAddressSet {
 public:
  UniqueAddressListSet() = default;

  const char* GetClassName() const override { return "UniqueAddressListSet"; }
  uint32 TypeCode() const override { return TABLE_ADDRESS_SET_TYPE_CODE; }

  // Reads the compact list, then drops repeated addresses; -1 when the list does not read or
  // memory runs out.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;
};

using UniqueAddressListSetRef = korvel::Ref<UniqueAddressListSet>;

// RemoveDuplicateAddresses: removes every address equal (slot by slot) to an earlier one, keeping
// the order of the rest; O(n log n). -1 (logged, queue unchanged) when memory runs out.
status_t RemoveDuplicateAddresses(korvel::Queue<ControlPointAddress>& addresses);

}  // namespace vexo

#endif
