#include "korvel/util/ObjectPool.h"

#include "korvel/system/SetupSystem.h"

namespace korvel {

AbstractObjectRecycler* AbstractObjectRecycler::_firstRecycler = nullptr;

void ReleaseRefCountable(RefCountable* item) {
  if (item->DecrementRefCount()) {
    AbstractObjectManager* manager = item->GetManager();
    if (manager != nullptr) {
      manager->RecycleObject(item);
    } else {
      delete item;
    }
  }
}

AbstractObjectGenerator::~AbstractObjectGenerator() = default;

// Static pools join the list before main, when no global lock exists yet: then the list is changed
// without locking (nothing else runs at that time).
AbstractObjectRecycler::AbstractObjectRecycler() : _prev(nullptr), _next(nullptr) {
  RecursiveLockGuard guard(GetGlobalKorvelLock());
  _next = _firstRecycler;
  if (_next != nullptr) _next->_prev = this;
  _firstRecycler = this;
}

AbstractObjectRecycler::~AbstractObjectRecycler() {
  RecursiveLockGuard guard(GetGlobalKorvelLock());
  if (_firstRecycler == this) _firstRecycler = _next;
  if (_prev != nullptr) _prev->_next = _next;
  if (_next != nullptr) _next->_prev = _prev;
  _prev = _next = nullptr;
}

void AbstractObjectRecycler::GlobalFlushAllCachedObjects() {
  RecursiveLockGuard guard(GetGlobalKorvelLock());
  AbstractObjectRecycler* r = _firstRecycler;
  while (r != nullptr) {
    r = (r->FlushCachedObjects() > 0) ? _firstRecycler : r->_next;
  }
}

AbstractObjectManager::~AbstractObjectManager() = default;

}  // namespace korvel
