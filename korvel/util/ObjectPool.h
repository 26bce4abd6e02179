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
//
// Per-thread caches (a pool that EnableThreadCaches was called on): each thread keeps up to
// KORVEL_POOL_THREAD_CACHE_SIZE idle objects of the pool for itself, touched by that thread only
// and so without any lock; only when its cache runs empty or full does a thread move half a cache
// of objects from or to the pool's shared cache, under the pool's lock, once per batch. An object
// may be obtained on one thread and recycled on another (a Message handed through a queue): it
// then joins the recycling thread's cache. The bound holds over all threads together: at most
// maxCacheSize idle objects in the thread caches and the shared cache, counted without a lock. A
// thread's cache owns its objects and deletes them when the thread ends; flushing or destroying the
// pool deletes the shared cache and the calling thread's cache.
#ifndef KORVEL_UTIL_OBJECTPOOL_H
#define KORVEL_UTIL_OBJECTPOOL_H

#include <atomic>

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

// The number of idle objects a thread keeps for itself of a pool with per-thread caches.
constexpr uint32 KORVEL_POOL_THREAD_CACHE_SIZE = 32;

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
      uint32 deleted = DeleteCachedObjects();
      if (_threadCached) {
        ThreadCache* local = LiveLocalCache();
        if (local != nullptr) deleted += local->DeleteAll();
        IdleCount().fetch_sub(deleted, std::memory_order_relaxed);
        ThreadCachedPool().store(nullptr);
      }
    }
    _lock.SetEnabled(false);
  }

  // EnableThreadCaches: gives the pool per-thread caches (see above). Call it once, before the
  // pool hands out its first object; only one pool of a class T may have them. B_ERROR (and the
  // pool stays as it was) when another pool of T has them. It allocates nothing.
  status_t EnableThreadCaches() {
    if (_threadCached) return B_NO_ERROR;
    ObjectPool* expected = nullptr;
    if (!ThreadCachedPool().compare_exchange_strong(expected, this)) return B_ERROR;
    _threadCached = true;
    return B_NO_ERROR;
  }

  // ObtainObject: an object ready for use, whose manager is this pool, or null when memory is
  // exhausted (logged). The caller takes it into a counted Ref, which hands it back here.
  T* ObtainObject() {
    T* obj = _threadCached ? TakeIdleObject() : nullptr;
    if (!_threadCached) {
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
    if (_threadCached) {
      KeepIdleObject(item);
      return;
    }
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

  // FlushCachedObjects: with per-thread caches, the shared cache and the calling thread's cache
  // (other threads' caches are theirs alone).
  uint32 FlushCachedObjects() override {
    RecursiveLockGuard global(GetGlobalKorvelLock());
    RecursiveLockGuard guard(_lock);
    uint32 deleted = DeleteCachedObjects();
    _numShared.store(0, std::memory_order_relaxed);
    if (_threadCached) {
      ThreadCache* local = LiveLocalCache();
      if (local != nullptr) deleted += local->DeleteAll();
      IdleCount().fetch_sub(deleted, std::memory_order_relaxed);
    }
    return deleted;
  }

  // GetNumCachedObjects: the number of idle objects held now (with per-thread caches, those of
  // every thread together).
  uint32 GetNumCachedObjects() const {
    if (_threadCached) return IdleCount().load(std::memory_order_relaxed);
    RecursiveLockGuard guard(_lock);
    return _cache.GetNumItems();
  }

  uint32 GetMaxCacheSize() const { return _maxCacheSize; }

 private:
  static constexpr uint32 kThreadCacheSize = KORVEL_POOL_THREAD_CACHE_SIZE;
  static constexpr uint32 kBatchSize = kThreadCacheSize / 2;

  // One thread's idle objects of the pool of T that has per-thread caches.
  struct ThreadCache {
    T* items[kThreadCacheSize];
    uint32 count = 0;
    ThreadCache() { ThreadCacheState() = kCacheLive; }
    ~ThreadCache() {
      ThreadCacheState() = kCacheGone;
      IdleCount().fetch_sub(DeleteAll(), std::memory_order_relaxed);
    }
    uint32 DeleteAll() {
      const uint32 n = count;
      while (count > 0) delete items[--count];
      return n;
    }
  };

  enum : uint8 { kCacheUnused = 0, kCacheLive = 1, kCacheGone = 2 };

  // Plain thread-local state that stays readable while the thread ends, after its cache is gone.
  static uint8& ThreadCacheState() {
    static thread_local uint8 state = kCacheUnused;
    return state;
  }
  // The calling thread's cache, made on first use; null once the thread is ending.
  static ThreadCache* LocalCache() {
    if (ThreadCacheState() == kCacheGone) return nullptr;
    static thread_local ThreadCache cache;
    return &cache;
  }
  // The calling thread's cache when it has one now (never makes one: teardown code calls this).
  static ThreadCache* LiveLocalCache() {
    return (ThreadCacheState() == kCacheLive) ? LocalCache() : nullptr;
  }
  // Idle objects of the thread-cached pool of T in all thread caches and its shared cache. A
  // static of trivial destruction, so a thread that ends late can still count down.
  static std::atomic<uint32>& IdleCount() {
    static std::atomic<uint32> count{0};
    return count;
  }
  static std::atomic<ObjectPool*>& ThreadCachedPool() {
    static std::atomic<ObjectPool*> pool{nullptr};
    return pool;
  }

  // TakeIdleObject: an idle object from this thread's cache (refilled by one batch from the
  // shared cache when empty), or null when there is none.
  T* TakeIdleObject() {
    T* obj = nullptr;
    ThreadCache* local = LocalCache();
    if (local != nullptr) {
      // The lock is taken only when the shared cache had objects a moment ago.
      if (local->count == 0 && _numShared.load(std::memory_order_relaxed) > 0) {
        RecursiveLockGuard guard(_lock);
        while (local->count < kBatchSize && _cache.RemoveTail(obj) == B_NO_ERROR) {
          local->items[local->count++] = obj;
        }
        obj = nullptr;
        _numShared.store(_cache.GetNumItems(), std::memory_order_relaxed);
      }
      if (local->count > 0) obj = local->items[--local->count];
    } else {
      RecursiveLockGuard guard(_lock);
      if (_cache.HasItems()) _cache.RemoveTail(obj);
      _numShared.store(_cache.GetNumItems(), std::memory_order_relaxed);
    }
    if (obj != nullptr) IdleCount().fetch_sub(1, std::memory_order_relaxed);
    return obj;
  }

  // KeepIdleObject: keeps a recycled object in this thread's cache (moving the older half of a
  // full cache to the shared cache in one batch), or deletes it when the pool is at its bound.
  void KeepIdleObject(T* item) {
    if (IdleCount().fetch_add(1, std::memory_order_relaxed) >= _maxCacheSize) {
      IdleCount().fetch_sub(1, std::memory_order_relaxed);
      delete item;
      return;
    }
    ThreadCache* local = LocalCache();
    if (local != nullptr && local->count < kThreadCacheSize) {
      local->items[local->count++] = item;
      return;
    }
    // The shared cache's storage is made once, for the whole bound, which keeps it from ever
    // growing after that; making it may fail and log, so then the global lock comes first.
    bool cached = false;
    bool done = false;
    {
      RecursiveLockGuard guard(_lock);
      if (_cache.GetNumAllocatedItemSlots() >= _maxCacheSize) {
        cached = MoveToSharedCache(local, item);
        done = true;
      }
    }
    if (!done) {
      RecursiveLockGuard global(GetGlobalKorvelLock());
      RecursiveLockGuard guard(_lock);
      if (_cache.EnsureSize(_maxCacheSize) == B_NO_ERROR) {
        cached = MoveToSharedCache(local, item);
      } else {
        local = nullptr;  // no room anywhere: the object goes
      }
    }
    if (local != nullptr) {
      local->items[local->count++] = item;
    } else if (!cached) {
      IdleCount().fetch_sub(1, std::memory_order_relaxed);
      delete item;
    }
  }

  // MoveToSharedCache: called with the lock held and the shared storage made. With a thread
  // cache, moves its older half to the shared cache (room for item is then made in the thread
  // cache, and false returned); without one, puts item itself there (true when it went in).
  bool MoveToSharedCache(ThreadCache* local, T* item) {
    bool cached = false;
    if (local != nullptr) {
      for (uint32 i = 0; i < kBatchSize; i++) (void)_cache.AddTail(local->items[i]);
      for (uint32 i = kBatchSize; i < kThreadCacheSize; i++) {
        local->items[i - kBatchSize] = local->items[i];
      }
      local->count -= kBatchSize;
    } else {
      cached = (_cache.AddTail(item) == B_NO_ERROR);
    }
    _numShared.store(_cache.GetNumItems(), std::memory_order_relaxed);
    return cached;
  }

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
  bool _threadCached = false;
  // The shared cache's item count as of the last change, read without the lock (thread caches).
  std::atomic<uint32> _numShared{0};
};

}  // namespace korvel

#endif
