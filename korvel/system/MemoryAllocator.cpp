#include "korvel/system/MemoryAllocator.h"

namespace korvel {

namespace {
// Kept in 64 bits so that a burst of releases reported before their allocations cannot wrap it.
std::atomic<int64> gNumAllocatedBytes(0);
}  // namespace

uint32 GetNumAllocatedBytes() {
  const int64 n = gNumAllocatedBytes.load(std::memory_order_relaxed);
  if (n <= 0) return 0;
  return (n >= static_cast<int64>(0xFFFFFFFF)) ? 0xFFFFFFFF : static_cast<uint32>(n);
}

void AdjustNumAllocatedBytes(int64 delta) {
  gNumAllocatedBytes.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace korvel
