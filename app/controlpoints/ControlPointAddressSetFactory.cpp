/*
 * Rebuilds address sets from archives, using one object pool per type code. The code picks a slot
 * in two parallel tables, one of pool makers and one of pools, and GetPool fills the pool slot on
 * first use under the lock. A set is then obtained from the pool and read outside that lock. A set
 * that does not read goes back to its pool when the local reference is dropped.
 */
#include "app/controlpoints/ControlPointAddressSetFactory.h"

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/FilterAddressSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

constexpr uint32 kCachedSets = 30;
constexpr uint32 kCachedBlocks = 100;

template <typename T>
korvel::AbstractObjectManager* MakeClearingPool() {
  return korvel::TryNew<AddressObjectPool<T>>(kCachedSets);
}

korvel::AbstractObjectManager* MakeBlockPool() {
  // Blocks are recycled without Clear: a cached block keeps its corners until it is read again.
  return korvel::TryNew<korvel::ObjectPool<BlockAddressSet>>(kCachedBlocks);
}

// The seven codes differ only in their last character, '1' to '7', and are treated as consecutive
// numbers. The same property gives the table index: 'csi5' minus 'csi1' is 4.
bool IsKnownCode(uint32 typeCode) {
  return typeCode >= LIST_ADDRESS_SET_TYPE_CODE && typeCode <= FILTER_ADDRESS_SET_TYPE_CODE;
}

}  // namespace

ControlPointAddressSetFactory::ControlPointAddressSetFactory() {
  for (uint32 i = 0; i < kNumCodes; i++) _pools[i] = nullptr;
  // The order must follow the type codes, since the index is the code minus 'csi1'. The null entry
  // is 'csi3', which stays without a class until SetPoolCreator fills it.
  _creators[0] = MakeClearingPool<ListAddressSet>;
  _creators[1] = MakeBlockPool;
  _creators[2] = nullptr;
  _creators[3] = MakeClearingPool<MultiAddressSet>;
  _creators[4] = MakeClearingPool<IndexedBlockAddressSet>;
  _creators[5] = MakeClearingPool<SingleAddressSet>;
  _creators[6] = MakeClearingPool<FilterAddressSet>;
}

ControlPointAddressSetFactory::~ControlPointAddressSetFactory() {
  for (uint32 i = 0; i < kNumCodes; i++) delete _pools[i];
}

status_t ControlPointAddressSetFactory::SetPoolCreator(uint32 typeCode, PoolCreator creator) {
  if (!IsKnownCode(typeCode) || creator == nullptr) return korvel::B_ERROR;
  korvel::RecursiveLockGuard guard(_lock);
  const uint32 i = typeCode - LIST_ADDRESS_SET_TYPE_CODE;
  // The first registration wins: a slot that has a maker or a pool is not replaced, so pools
  // already in use stay valid.
  if (_creators[i] != nullptr || _pools[i] != nullptr) return korvel::B_ERROR;
  _creators[i] = creator;
  return korvel::B_NO_ERROR;
}

korvel::AbstractObjectManager* ControlPointAddressSetFactory::GetPool(uint32 typeCode) {
  // Must come before the index is computed, because the code comes from the message and could
  // point outside the tables.
  if (!IsKnownCode(typeCode)) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "GetControlPointAddressSet():  Unknown type code %lu\n",
                    static_cast<unsigned long>(typeCode));
    return nullptr;
  }
  korvel::RecursiveLockGuard guard(_lock);
  const uint32 i = typeCode - LIST_ADDRESS_SET_TYPE_CODE;
  if (_pools[i] == nullptr && _creators[i] != nullptr) {
    // The maker runs with the lock held, so two threads cannot both build a pool for one slot. On
    // failure the slot stays null and the next call tries again.
    _pools[i] = _creators[i]();
    if (_pools[i] == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  } else if (_pools[i] == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "GetControlPointAddressSet():  No set class for type code %lu\n",
                    static_cast<unsigned long>(typeCode));
  }
  return _pools[i];
}

ControlPointAddressSetRef ControlPointAddressSetFactory::GetControlPointAddressSet(
    const korvel::Message& msg) {
  korvel::AbstractObjectManager* pool = GetPool(msg.what);
  if (pool == nullptr) return ControlPointAddressSetRef();
  void* obj = pool->ObtainObjectGeneric();
  if (obj == nullptr) return ControlPointAddressSetRef();
  // The pool's untyped pointer stands for a RefCountable, as in AddressObjectPool::RecycleObject.
  // It has to become that type first, so that the cast to the set interface can check and adjust
  // it.
  korvel::RefCountable* rc = static_cast<korvel::RefCountable*>(obj);
  IControlPointAddressSet* set = dynamic_cast<IControlPointAddressSet*>(rc);
  if (set == nullptr) {
    // A registered pool that makes something else than an address set: hand it back unused.
    pool->RecycleObject(obj);
    return ControlPointAddressSetRef();
  }
  // The reference is taken before reading, so that the early return below releases the set.
  ControlPointAddressSetRef ref(set);
  if (set->SetFromArchive(msg) != korvel::B_NO_ERROR) return ControlPointAddressSetRef();
  return ref;
}

ControlPointAddressSetRef ControlPointAddressSetFactory::GetControlPointAddressSet(
    uint32 typeCode) {
  // A message with only a what code has no "cpas" field, so SetFromArchive reads an empty body.
  korvel::Message msg(typeCode);
  return GetControlPointAddressSet(msg);
}

ControlPointAddressSetFactory& GetDefaultAddressSetFactory() {
  static ControlPointAddressSetFactory factory;
  return factory;
}

}  // namespace vexo
