/*
 * Turns an archive Message into a value set: its what code selects a pool, the pool supplies an
 * object, and the object reads the body itself. Pools are made on first use and live as long as
 * the factory, so a pool pointer stays usable after the lock is released. Asking by type code
 * alone takes the same path with a message that has no body.
 */
#include "app/controlpoints/ControlPointValueSetFactory.h"

#include <cassert>

#include "app/controlpoints/FilterValueSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

constexpr uint32 kCachedSets = 100;

// The index is the offset from 'cvi1'; index 1, the table set, has no pool.
korvel::AbstractObjectManager* MakePool(uint32 index) {
  switch (index) {
    case 0:
      return korvel::TryNew<ValueObjectPool<ListValueSet>>(kCachedSets);
    case 2:
      return korvel::TryNew<ValueObjectPool<MultiValueSet>>(kCachedSets);
    case 3:
      return korvel::TryNew<ValueObjectPool<SingleValueSet>>(kCachedSets);
    case 4:
      return korvel::TryNew<ValueObjectPool<FilterValueSet>>(kCachedSets);
    default:
      return nullptr;
  }
}

}  // namespace

ControlPointValueSetFactory::ControlPointValueSetFactory() {
  for (uint32 i = 0; i < kNumCodes; i++) _pools[i] = nullptr;
}

ControlPointValueSetFactory::~ControlPointValueSetFactory() {
  for (uint32 i = 0; i < kNumCodes; i++) delete _pools[i];
}

korvel::AbstractObjectManager* ControlPointValueSetFactory::GetPool(uint32 typeCode) {
  // A table set never restores from an archive, so its code yields no set, and quietly.
  if (typeCode == TABLE_VALUE_SET_TYPE_CODE) return nullptr;
  if (typeCode < LIST_VALUE_SET_TYPE_CODE || typeCode > FILTER_VALUE_SET_TYPE_CODE) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "GetControlPointValueSet():  Unknown type code %lu\n",
                    static_cast<unsigned long>(typeCode));
    return nullptr;
  }
  // The five codes are consecutive, so 'cvi4' gives index 3, the single set's pool in MakePool.
  const uint32 i = typeCode - LIST_VALUE_SET_TYPE_CODE;
  korvel::RecursiveLockGuard guard(_lock);
  if (_pools[i] == nullptr) {
    _pools[i] = MakePool(i);
    // The slot stays null after a failed allocation, so the next call tries again.
    if (_pools[i] == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  }
  return _pools[i];
}

ControlPointValueSetRef ControlPointValueSetFactory::GetControlPointValueSet(
    const korvel::Message& msg) {
  korvel::AbstractObjectManager* pool = GetPool(msg.what);
  if (pool == nullptr) return ControlPointValueSetRef();
  void* obj = pool->ObtainObjectGeneric();
  if (obj == nullptr) return ControlPointValueSetRef();
  // The void pointer goes back to RefCountable first, because dynamic_cast needs a class with
  // virtual functions to start from.
  IControlPointValueSet* set =
      dynamic_cast<IControlPointValueSet*>(static_cast<korvel::RefCountable*>(obj));
  assert(set != nullptr && "every pool of the value set factory makes value sets");
  // Taking the reference before reading lets a failed read drop the set back into its pool.
  ControlPointValueSetRef ref(set);
  if (ref->SetFromArchive(msg) != korvel::B_NO_ERROR) return ControlPointValueSetRef();
  return ref;
}

ControlPointValueSetRef ControlPointValueSetFactory::GetControlPointValueSet(uint32 typeCode) {
  korvel::Message msg(typeCode);
  return GetControlPointValueSet(msg);
}

ControlPointValueSetFactory& GetDefaultValueSetFactory() {
  static ControlPointValueSetFactory factory;
  return factory;
}

}  // namespace vexo
