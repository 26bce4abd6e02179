// ObjectPool.h: pools that reuse counted objects instead of allocating them again, and the global
// list of pools that a process empties at exit.
//
// Untyped pointers: every untyped object pointer of these interfaces (ObtainObjectGeneric's result,
// RecycleObject's argument) is the address of the object's RefCountable base, so a pooled class
// may have other bases before it.
//
// Locking rule: each pool has its own lock, held only while its cache is touched; callbacks, object
// creation and deletion by RecycleObject run outside it (FlushCachedObjects deletes while holding
// it; the lock is recursive, so a destructor that recycles into the same pool does not block). The
// global recycler list is guarded by the global lock when one exists. Whenever a thread holds both,
// it took the global lock first: the global flush takes each pool's lock under it, and a pool that
// may log (its cache cannot grow) or delete objects that may log (a flush) takes the global lock
// before its own, so the two orders never meet.
#ifndef KORVEL_UTIL_OBJECTPOOL_H
#define KORVEL_UTIL_OBJECTPOOL_H

#include "korvel/system/RecursiveLock.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// AbstractObjectGenerator: something that hands out counted objects.
class AbstractObjectGenerator {
 public:
  AbstractObjectGenerator() = default;
  virtual ~AbstractObjectGenerator();

  // ObtainObjectGeneric: a new or recycled object, as the address of its RefCountable base, or
  // null when memory is exhausted. The caller takes it into a counted Ref.
  virtual void* ObtainObjectGeneric() = 0;
};

// AbstractObjectRecycler: something that takes back objects whose last reference went. Every
// recycler is on the process-wide recycler list from construction to destruction.
class AbstractObjectRecycler {
 public:
  AbstractObjectRecycler();
  virtual ~AbstractObjectRecycler();
  AbstractObjectRecycler(const AbstractObjectRecycler&) = delete;
  AbstractObjectRecycler& operator=(const AbstractObjectRecycler&) = delete;

  // RecycleObject: takes back the object at obj (the address of its RefCountable base) and becomes
  // its owner; null is ignored.
  virtual void RecycleObject(void* obj) = 0;

  // FlushCachedObjects: deletes every cached object; returns how many there were.
  virtual uint32 FlushCachedObjects() = 0;

  // GlobalFlushAllCachedObjects: empties every recycler of the process. Deleting a cached object
  // may recycle other objects into recyclers already visited, so the walk starts over after every
  // recycler that deleted something and ends when a full pass finds them all empty.
  static void GlobalFlushAllCachedObjects();

 private:
  AbstractObjectRecycler* _prev;
  AbstractObjectRecycler* _next;
  static AbstractObjectRecycler* _firstRecycler;
};

// AbstractObjectManager: the type of a counted object's manager: it both hands objects out and
// takes them back.
class AbstractObjectManager : public AbstractObjectGenerator, public AbstractObjectRecycler {
 public:
  AbstractObjectManager() = default;
  ~AbstractObjectManager() override;
};

// The number of idle objects every pool of the library keeps at most.
constexpr uint32 KORVEL_DEFAULT_POOL_MAX_CACHE = 100;

// ObjectPool: a pool of objects of class T (a RefCountable with a default constructor). Obtained
// objects are reused last-in first-out; at most maxCacheSize idle objects are kept, and a further
// recycled object is deleted. The pool owns the objects in its cache and deletes them when flushed
// or destroyed. Safe from any thread.
template <typename T>
class ObjectPool : public AbstractObjectManager {
 public:
  // Callbacks get the object and their user argument. The obtain callback runs on every object
  // handed out; the recycle callback on every object handed back, to reset it (it may release large
  // buffers); a recycled object comes back from ObtainObject exactly as that callback left it.
  using ObjectCallback = void (*)(T* obj, void* userData);

  explicit ObjectPool(uint32 maxCacheSize = KORVEL_DEFAULT_POOL_MAX_CACHE,
                      ObjectCallback recycleCallback = nullptr, void* recycleUserData = nullptr,
                      ObjectCallback obtainCallback = nullptr, void* obtainUserData = nullptr)
      : _obtainCallback(obtainCallback),
        _obtainUserData(obtainUserData),
        _recycleCallback(recycleCallback),
        _recycleUserData(recycleUserData),
        _maxCacheSize(maxCacheSize) {}

  ~ObjectPool() override {
    {
      RecursiveLockGuard global(GetGlobalKorvelLock());
      RecursiveLockGuard guard(_lock);
      DeleteCachedObjects();
    }
    _lock.SetEnabled(false);
  }

  // ObtainObject: an object ready for use, whose manager is this pool, or null when memory is
  // exhausted (logged). The caller takes it into a counted Ref, which hands it back here.
  T* ObtainObject() {
    T* obj = nullptr;
    {
      RecursiveLockGuard guard(_lock);
      if (_cache.HasItems()) _cache.RemoveTail(obj);
    }
    if (obj == nullptr) {
      obj = TryNew<T>();
      if (obj == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return nullptr;
      }
    }
    obj->SetManager(this);
    if (_obtainCallback) _obtainCallback(obj, _obtainUserData);
    return obj;
  }

  void* ObtainObjectGeneric() override {
    T* obj = ObtainObject();
    return (obj != nullptr) ? static_cast<void*>(static_cast<RefCountable*>(obj)) : nullptr;
  }

  // ObtainObjectRef: ObtainObject already held by a counted Ref (null on exhausted memory).
  Ref<T> ObtainObjectRef() { return Ref<T>(ObtainObject()); }

  void RecycleObject(void* obj) override {
    if (obj == nullptr) return;
    T* item = static_cast<T*>(static_cast<RefCountable*>(obj));
    if (_recycleCallback) _recycleCallback(item, _recycleUserData);
    bool cached = false;
    bool mustGrow = false;
    {
      RecursiveLockGuard guard(_lock);
      if (_cache.GetNumItems() < _maxCacheSize) {
        mustGrow = (_cache.GetNumItems() >= _cache.GetNumAllocatedItemSlots());
        if (!mustGrow) cached = (_cache.AddTail(item) == B_NO_ERROR);
      }
    }
    if (mustGrow) {
      // Growing may fail and log, which takes the global lock: take it first (see the rule above).
      RecursiveLockGuard global(GetGlobalKorvelLock());
      RecursiveLockGuard guard(_lock);
      if (_cache.GetNumItems() < _maxCacheSize) cached = (_cache.AddTail(item) == B_NO_ERROR);
    }
    if (!cached) delete item;
  }

  uint32 FlushCachedObjects() override {
    RecursiveLockGuard global(GetGlobalKorvelLock());
    RecursiveLockGuard guard(_lock);
    return DeleteCachedObjects();
  }

  // GetNumCachedObjects: the number of idle objects held now.
  uint32 GetNumCachedObjects() const {
    RecursiveLockGuard guard(_lock);
    return _cache.GetNumItems();
  }

  uint32 GetMaxCacheSize() const { return _maxCacheSize; }

 private:
  // Called with the lock held. Objects are taken out of the cache one at a time, from the last,
  // before they are deleted: a destructor that recycles into this pool then finds a consistent
  // cache (and its object is deleted in a later round of the loop).
  uint32 DeleteCachedObjects() {
    uint32 num = _cache.GetNumItems();
    uint32 deleted = 0;
    T* obj = nullptr;
    while (_cache.RemoveTail(obj) == B_NO_ERROR) {
      delete obj;
      deleted++;
    }
    _cache.Clear(true);
    return (deleted > num) ? deleted : num;
  }

  RecursiveLock _lock;
  ObjectCallback _obtainCallback;
  void* _obtainUserData;
  ObjectCallback _recycleCallback;
  void* _recycleUserData;
  Queue<T*> _cache;
  uint32 _maxCacheSize;
};

}  // namespace korvel

#endif
