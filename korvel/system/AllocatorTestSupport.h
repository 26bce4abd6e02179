// AllocatorTestSupport.h: helpers for tests of the accounting allocation routine and its
// policies: a policy that records what it is asked, and a scope that installs a global policy.
#ifndef KORVEL_SYSTEM_ALLOCATORTESTSUPPORT_H
#define KORVEL_SYSTEM_ALLOCATORTESTSUPPORT_H

#include <string>

#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/MemoryAllocator.h"

namespace korvel {
namespace testing {

// RecordingAllocator: the end of a chain that sums what it was asked to allocate and told was
// freed, refuses while refuse is set (or for sizes above refuseAbove), and appends 'F' to order
// on every AllocationFailed.
class RecordingAllocator : public MemoryAllocator {
 public:
  status_t AboutToAllocate(uint32, uint32 size) override {
    allocated += size;
    numAllocateCalls++;
    return (refuse || (size > refuseAbove)) ? B_ERROR : B_NO_ERROR;
  }
  void AboutToFree(uint32, uint32 size) override { freed += size; }
  void AllocationFailed(uint32, uint32) override { order.push_back('F'); }
  uint32 GetMaxNumBytes() const override { return 5000; }
  uint32 GetNumAvailableBytes(uint32) const override { return 700; }

  bool refuse = false;
  uint32 refuseAbove = 0xFFFFFFFF;
  uint64 allocated = 0;
  uint64 freed = 0;
  uint32 numAllocateCalls = 0;
  std::string order;
};

// ScopedGlobalAllocator: installs an allocator as the process's global one for one scope and
// removes it again (tests must not leave one behind for the next test).
class ScopedGlobalAllocator {
 public:
  explicit ScopedGlobalAllocator(const MemoryAllocatorRef& allocator) {
    SetCPlusPlusGlobalMemoryAllocator(allocator);
  }
  ~ScopedGlobalAllocator() { SetCPlusPlusGlobalMemoryAllocator(MemoryAllocatorRef()); }
  ScopedGlobalAllocator(const ScopedGlobalAllocator&) = delete;
  ScopedGlobalAllocator& operator=(const ScopedGlobalAllocator&) = delete;
};

}  // namespace testing
}  // namespace korvel

#endif
