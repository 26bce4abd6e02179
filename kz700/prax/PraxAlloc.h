// PraxAlloc.h: how the frame's control layer makes its objects and arrays. Every block comes
// from korvel's accounting routine without retry (korvel::korvelAlloc(size, false)), so the
// process's memory limit can refuse it; every result is null on failure and must be tested.
// Nothing here throws: the element types' default constructors must not throw either.
#ifndef KZ700_PRAX_PRAXALLOC_H
#define KZ700_PRAX_PRAXALLOC_H

#include <cstddef>
#include <new>
#include <utility>

#include "korvel/system/KorvelAlloc.h"

namespace prax {

using korvel::int32;
using korvel::uint16;
using korvel::uint32;
using korvel::uint8;

// PraxNew: a new T built from args in a block of the accounting routine, or null. Release it
// with PraxDelete only.
template <typename T, typename... Args>
T* PraxNew(Args&&... args) {
  static_assert(alignof(T) <= korvel::KORVEL_ALLOC_HEADER_SIZE, "over-aligned type");
  void* block = korvel::korvelAlloc(static_cast<uint32>(sizeof(T)), false);
  if (block == nullptr) return nullptr;
  return new (block) T(std::forward<Args>(args)...);
}

// PraxDelete: destroys and frees an object of PraxNew; null does nothing.
template <typename T>
void PraxDelete(T* object) {
  if (object == nullptr) return;
  object->~T();
  korvel::korvelFree(object);
}

// PraxNewArray: n value-initialised Ts in one block, or null (also when n Ts would pass the
// routine's largest block). Release it with PraxDeleteArray only, which finds n from the block.
template <typename T>
T* PraxNewArray(uint32 n) {
  static_assert(alignof(T) <= korvel::KORVEL_ALLOC_HEADER_SIZE, "over-aligned type");
  if (n == 0 || n > korvel::KORVEL_ALLOC_MAX_SIZE / sizeof(T)) return nullptr;
  void* block = korvel::korvelAlloc(static_cast<uint32>(n * sizeof(T)), false);
  if (block == nullptr) return nullptr;
  T* items = static_cast<T*>(block);
  for (uint32 i = 0; i < n; i++) new (&items[i]) T();
  return items;
}

// PraxDeleteArray: destroys every element of an array of PraxNewArray and frees it; null does
// nothing.
template <typename T>
void PraxDeleteArray(T* items) {
  if (items == nullptr) return;
  const uint32 n = korvel::korvelGetBlockSize(items) / static_cast<uint32>(sizeof(T));
  for (uint32 i = 0; i < n; i++) items[i].~T();
  korvel::korvelFree(items);
}

}  // namespace prax

#endif
