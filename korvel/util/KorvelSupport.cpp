#include "korvel/util/KorvelSupport.h"

#include <atomic>
#include <cstdlib>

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
  return std::malloc(numBytes > 0 ? numBytes : 1);
}

void* TryRealloc(void* block, size_t numBytes) {
  if (ShouldFailAllocation()) return nullptr;
  return std::realloc(block, numBytes > 0 ? numBytes : 1);
}

void TryFree(void* block) { std::free(block); }

}  // namespace korvel
