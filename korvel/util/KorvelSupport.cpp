#include "korvel/util/KorvelSupport.h"

#include <atomic>
#include <cstdlib>

#include "korvel/system/KorvelAlloc.h"

namespace korvel {

namespace {
std::atomic<uint32> gFailingAllocations{0};
}

bool ShouldFailAllocation() {
  uint32 n = gFailingAllocations.load(std::memory_order_relaxed);
  while (n > 0) {
    if (gFailingAllocations.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

void SetFailingAllocations(uint32 count) { gFailingAllocations.store(count); }

void* TryMalloc(size_t numBytes) {
  if (ShouldFailAllocation()) return nullptr;
  if (numBytes > KORVEL_ALLOC_MAX_SIZE) return nullptr;
  return korvelAlloc(static_cast<uint32>(numBytes), true);
}

void* TryRealloc(void* block, size_t numBytes) {
  if (ShouldFailAllocation()) return nullptr;
  if (numBytes > KORVEL_ALLOC_MAX_SIZE) return nullptr;
  // A size of 0 keeps a (small) block, as realloc does here: callers treat null as a failure
  // that leaves their old block in place, so the block must never be freed behind their back.
  return korvelRealloc(block, (numBytes > 0) ? static_cast<uint32>(numBytes) : 1, true);
}

void TryFree(void* block) { korvelFree(block); }

}  // namespace korvel
