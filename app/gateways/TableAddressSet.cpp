#include "app/gateways/TableAddressSet.h"

#include "app/controlpoints/ControlPointAddressSetFactory.h"

namespace vexo {

namespace {

constexpr uint32 kCachedTableSets = 30;

korvel::AbstractObjectManager* MakeTableSetPool() {
  return korvel::TryNew<AddressObjectPool<ValueTableAddressSet>>(kCachedTableSets);
}

}  // namespace

status_t InstallTableAddressSetPool() {
  // A function-local static runs the registration exactly once, even across threads.
  static const status_t result =
      GetDefaultAddressSetFactory().SetPoolCreator(TABLE_ADDRESS_SET_TYPE_CODE, MakeTableSetPool);
  return result;
}

}  // namespace vexo
