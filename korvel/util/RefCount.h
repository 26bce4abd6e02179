// RefCount.h: reference counting. Every shared object of the library derives from RefCountable and
// is handled through Ref values; when the last counted Ref goes, the object is handed back to the
// pool that made it (its manager) or, when it has none, deleted.
#ifndef KORVEL_UTIL_REFCOUNT_H
#define KORVEL_UTIL_REFCOUNT_H

#include <atomic>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

class AbstractObjectManager;

// RefCountable: the base of counted objects. The count and the manager belong to the object, not
// to its value: copying or assigning one object to another leaves both objects' counts and managers
// as they were. The count may be changed from any thread.
class RefCountable {
 public:
  RefCountable() : _refCount(0), _manager(nullptr) {}
  RefCountable(const RefCountable&) : RefCountable() {}
  RefCountable& operator=(const RefCountable&) { return *this; }
  virtual ~RefCountable() = default;

  void IncrementRefCount() { _refCount.fetch_add(1, std::memory_order_relaxed); }

  // DecrementRefCount: returns true when this call took the count to 0; the caller then recycles
  // or deletes the object.
  bool DecrementRefCount() { return _refCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  int32 GetRefCount() const { return _refCount.load(std::memory_order_relaxed); }

  // The pool that handed this object out, or null for an object made with new outside a pool.
  AbstractObjectManager* GetManager() const { return _manager; }
  void SetManager(AbstractObjectManager* manager) { _manager = manager; }

 private:
  std::atomic<int32> _refCount;
  AbstractObjectManager* _manager;
};

// ReleaseRefCountable: drops one count of item; when that was the last, hands the item to its
// manager's RecycleObject or deletes it. Defined with the object pools.
void ReleaseRefCountable(RefCountable* item);

// Ref: a handle to a RefCountable of type T. A counted Ref owns one count of its item; an
// uncounted one only points at it (for objects whose life is managed elsewhere, such as objects on
// the stack) and never touches the count. A single Ref value is not shared between threads without
// a lock; Refs to the same item may be copied and released on different threads.
template <typename T>
class Ref {
 public:
  // An empty reference is (null, counted).
  Ref() : _item(nullptr), _counted(true) {}

  // Takes item, adding a count when counted; ownership of a freshly made object passes to the Ref.
  explicit Ref(T* item, bool counted = true) : _item(item), _counted(counted) { Take(); }

  Ref(const Ref& other) : _item(other._item), _counted(other._counted) { Take(); }

  // Conversion from a Ref of a derived class keeps the item and the counted flag.
  template <typename U>
  Ref(const Ref<U>& other) : _item(other.GetItemPointer()), _counted(other.IsRefCounting()) {
    Take();
  }

  ~Ref() { Release(); }

  Ref& operator=(const Ref& other) {
    SetRef(other._item, other._counted);
    return *this;
  }

  // SetRef: makes this reference (item, counted). When item is the one already held, only the
  // counting changes: uncounted to counted adds a count, counted to uncounted releases the count
  // (which may recycle or delete the item) and leaves the reference null.
  void SetRef(T* item, bool counted = true) {
    if (item == _item) {
      if (counted == _counted) return;
      if (counted) {
        _counted = true;
        Take();
      } else {
        Release();
      }
      return;
    }
    // The new item is counted before the old one is released: releasing the old one may delete
    // the object that held the only other count of the new one.
    if (counted && item) item->IncrementRefCount();
    Release();
    _item = item;
    _counted = counted;
  }

  // Reset: releases what is held and leaves (null, counted).
  void Reset() { Release(); }

  T* GetItemPointer() const { return _item; }
  T* operator()() const { return _item; }
  T* operator->() const { return _item; }
  T& operator*() const { return *_item; }
  bool IsRefCounting() const { return _counted; }
  bool IsValid() const { return _item != nullptr; }

  // Two Refs are equal when they point at the same item; counting does not matter.
  template <typename U>
  bool operator==(const Ref<U>& other) const {
    return _item == other.GetItemPointer();
  }
  template <typename U>
  bool operator!=(const Ref<U>& other) const {
    return _item != other.GetItemPointer();
  }

  // GetRefCountableRef: the same item and counting as a Ref of the common base.
  Ref<RefCountable> GetRefCountableRef() const { return Ref<RefCountable>(_item, _counted); }

  // SetFromGeneric: takes the item of a Ref of RefCountable when it is a T (the library uses it on
  // a Ref of FlatCountable). A null source returns 0 and keeps this reference; an item that is not
  // a T returns -1 and keeps this reference; otherwise this becomes (item, generic's counting).
  status_t SetFromGeneric(const Ref<RefCountable>& generic) {
    RefCountable* item = generic.GetItemPointer();
    if (item == nullptr) return B_NO_ERROR;
    T* cast = dynamic_cast<T*>(item);
    if (cast == nullptr) return B_ERROR;
    SetRef(cast, generic.IsRefCounting());
    return B_NO_ERROR;
  }

 private:
  void Take() {
    if (_counted && _item) _item->IncrementRefCount();
  }
  void Release() {
    if (_counted && _item) ReleaseRefCountable(_item);
    _item = nullptr;
    _counted = true;
  }

  T* _item;
  bool _counted;
};

using RefCountableRef = Ref<RefCountable>;

}  // namespace korvel

#endif
