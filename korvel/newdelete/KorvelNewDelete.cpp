// KorvelNewDelete.cpp: the global new and delete operators over the accounting allocation routine
// (KorvelNewDelete.h).
#include "korvel/newdelete/KorvelNewDelete.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "korvel/system/KorvelAlloc.h"

namespace korvel {

// A constant is enough, as this function is defined in the same source file as the operators and
// is linked together with them.
bool IsGlobalNewDeleteReplaced() { return true; }

}  // namespace korvel

namespace {

void* AllocOrNull(std::size_t size) {
  // The limit is checked before the cast to 32 bits. Without it a request of 2^32 + 8 bytes would
  // shrink to 8 and yield a block far too small.
  if (size > korvel::KORVEL_ALLOC_MAX_SIZE) return nullptr;
  return korvel::korvelAlloc(static_cast<korvel::uint32>(size), true);
}

void* AllocOrThrow(std::size_t size) {
  void* p = AllocOrNull(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// An aligned block: the routine's block, over-allocated by the alignment, with its address kept
// in the pointer-sized word just in front of the aligned address handed out.
void* AlignedAllocOrNull(std::size_t size, std::align_val_t alignment) {
  const std::size_t align = static_cast<std::size_t>(alignment);
  // Ordinary blocks already meet small alignments, so they need no padding and no stored address.
  // AlignedFree makes the same test to know which kind of block it has.
  if (align <= korvel::KORVEL_ALLOC_HEADER_SIZE) return AllocOrNull(size);
  // The request must leave room for the padding of align bytes added below.
  if (size > korvel::KORVEL_ALLOC_MAX_SIZE - align) return nullptr;
  void* base = AllocOrNull(size + align);
  if (base == nullptr) return nullptr;
  // The routine's blocks are 16-aligned, so the aligned address is at least 16 bytes above base.
  const std::uintptr_t aligned =
      (reinterpret_cast<std::uintptr_t>(base) + align) & ~static_cast<std::uintptr_t>(align - 1);
  // With base 0x1010 and alignment 64, 0x1050 is rounded down to 0x1040 and base is saved at
  // 0x1038, inside the padding.
  reinterpret_cast<void**>(aligned)[-1] = base;
  return reinterpret_cast<void*>(aligned);
}

// The alignment must be the one used for allocating, because it decides whether a saved address is
// read.
void AlignedFree(void* p, std::align_val_t alignment) {
  if (p == nullptr) return;
  if (static_cast<std::size_t>(alignment) <= korvel::KORVEL_ALLOC_HEADER_SIZE) {
    korvel::korvelFree(p);
  } else {
    // The routine knows only the address it returned itself, so that one is fetched from the word
    // in front of p.
    korvel::korvelFree(reinterpret_cast<void**>(p)[-1]);
  }
}

void* AlignedAllocOrThrow(std::size_t size, std::align_val_t alignment) {
  void* p = AlignedAllocOrNull(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return AllocOrThrow(size); }
void* operator new[](std::size_t size) { return AllocOrThrow(size); }
// The nothrow forms are noexcept, so they use the helper that reports failure as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocOrNull(size); }
void* operator new(std::size_t size, std::align_val_t a) { return AlignedAllocOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AlignedAllocOrThrow(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AlignedAllocOrNull(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AlignedAllocOrNull(size, a);
}

void operator delete(void* p) noexcept { korvel::korvelFree(p); }
void operator delete[](void* p) noexcept { korvel::korvelFree(p); }
// The size is not needed, since korvelFree works from the pointer alone.
void operator delete(void* p, std::size_t) noexcept { korvel::korvelFree(p); }
void operator delete[](void* p, std::size_t) noexcept { korvel::korvelFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { korvel::korvelFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { korvel::korvelFree(p); }
void operator delete(void* p, std::align_val_t a) noexcept { AlignedFree(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { AlignedFree(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { AlignedFree(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { AlignedFree(p, a); }
// The language calls the nothrow forms of delete when a constructor throws after the matching
// nothrow new.
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  AlignedFree(p, a);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  AlignedFree(p, a);
}
