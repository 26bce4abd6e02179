// ScratchArray.h: a fixed-size array of default-constructed items on the heap, for the temporary
// working arrays of the set algebra (sort keys, boxes). Its block comes from korvel::TryMalloc,
// so tests can make it fail, and it is freed (items destroyed) with the array.
#ifndef VEXO_UTIL_SCRATCHARRAY_H
#define VEXO_UTIL_SCRATCHARRAY_H

#include <new>

#include "korvel/util/KorvelSupport.h"

namespace vexo {

// Owns its block; not copyable. One thread uses an array at a time.
template <typename T>
class ScratchArray {
 public:
  ScratchArray() = default;
  ~ScratchArray() { Release(); }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  // Allocate: replaces the contents by n default items; -1 (logged as out of memory, the array
  // then empty) when the block cannot be had. n == 0 gives an empty array and 0.
  korvel::status_t Allocate(korvel::uint32 n) {
    Release();
    if (n == 0) return korvel::B_NO_ERROR;
    const korvel::uint64 bytes = static_cast<korvel::uint64>(n) * sizeof(T);
    void* block = (bytes <= static_cast<korvel::uint64>(static_cast<size_t>(-1)))
                      ? korvel::TryMalloc(static_cast<size_t>(bytes))
                      : nullptr;
    if (block == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    _items = static_cast<T*>(block);
    for (korvel::uint32 i = 0; i < n; i++) new (&_items[i]) T();
    _count = n;
    return korvel::B_NO_ERROR;
  }

  // Shrink: keeps only the first n items (n above the count changes nothing).
  void Shrink(korvel::uint32 n) {
    while (_count > n) _items[--_count].~T();
  }

  T& operator[](korvel::uint32 i) { return _items[i]; }
  const T& operator[](korvel::uint32 i) const { return _items[i]; }
  T* begin() { return _items; }
  T* end() { return _items + _count; }
  const T* begin() const { return _items; }
  const T* end() const { return _items + _count; }
  korvel::uint32 GetNumItems() const { return _count; }

 private:
  void Release() {
    Shrink(0);
    korvel::TryFree(_items);
    _items = nullptr;
  }

  T* _items = nullptr;
  korvel::uint32 _count = 0;
};

}  // namespace vexo

#endif
