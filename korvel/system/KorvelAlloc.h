// KorvelAlloc.h: the accounting allocation routine. Every block it hands out carries a header in
// front with its size, so that the process total of allocated bytes stays exact and the installed
// policy (MemoryAllocator.h) can be asked before each allocation and told after each release.
#ifndef KORVEL_SYSTEM_KORVELALLOC_H
#define KORVEL_SYSTEM_KORVELALLOC_H

#include "korvel/system/MemoryAllocator.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

// The bytes in front of every block: 16, so that the caller's bytes are aligned for any type.
constexpr uint32 KORVEL_ALLOC_HEADER_SIZE = 16;

// The bytes a block counts for, beyond the caller's size (in the total and towards the policy).
constexpr uint32 KORVEL_ALLOC_COUNTED_OVERHEAD = 4;

// The largest size korvelAlloc accepts.
constexpr uint32 KORVEL_ALLOC_MAX_SIZE = 0xFFFFFFFF - KORVEL_ALLOC_HEADER_SIZE;

// korvelAlloc: a block of at least size bytes (0 allowed: a valid block), aligned for any type, or
// null. The block counts for size + 4 bytes. Without a global allocator only the C library decides
// and a failure is silent. With one: under the library's global lock the policy's
// AboutToAllocate(total, size + 4) decides first; on refusal or failure the line
// "korvelAlloc:  allocation failure (tried to allocate %lu internal bytes / %lu user bytes)\n" is
// printed on standard output, AllocationFailed is called, and with retryOnFailure the allocation
// is tried once more, after whose failure SetAllocationHasFailed(true). An allocation made from
// inside AllocationFailed (by a clean-up callback) is never retried and never calls
// AllocationFailed again. Free the block with korvelFree only.
void* korvelAlloc(uint32 size, bool retryOnFailure = true);

// korvelFree: gives back a block from korvelAlloc or korvelRealloc; null does nothing. With a
// global allocator, its AboutToFree(total, size + 4) is called after the total went down. Blocks
// taken before an allocator was installed are freed the same way.
void korvelFree(void* block);

// korvelRealloc: the block resized to newSize, or null on failure (the old block then stays
// valid and unchanged). A null block allocates (korvelAlloc); newSize 0 frees the block and
// answers null; the same size answers the block unchanged. Growth is asked of the policy like an
// allocation of the difference (failure line "korvelRealloc:  reallocation failure (tried to grow
// %lu->%lu internal bytes / %lu->%lu user bytes))\n", AllocationFailed, one retry), shrinkage is
// told to it like a release of the difference before the C library resizes.
void* korvelRealloc(void* block, uint32 newSize, bool retryOnFailure = true);

// korvelGetBlockSize: the caller's size of a block (0 for null).
uint32 korvelGetBlockSize(const void* block);

// SetCPlusPlusGlobalMemoryAllocator: installs the policy asked by every accounting allocation of
// the process (a null reference removes it); the process keeps a counted reference until the
// next call. GetCPlusPlusGlobalMemoryAllocator: the installed one, or a null reference. Both take
// the global lock; install and remove it while no other thread allocates through it (daemons do
// so before and after their server loop).
void SetCPlusPlusGlobalMemoryAllocator(const MemoryAllocatorRef& allocator);
MemoryAllocatorRef GetCPlusPlusGlobalMemoryAllocator();

}  // namespace korvel

#endif
