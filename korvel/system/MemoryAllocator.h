// MemoryAllocator.h: the allocation-policy object a daemon hands to its server loop, and the
// process's count of bytes allocated through the daemons' accounting allocation routine.
#ifndef KORVEL_SYSTEM_MEMORYALLOCATOR_H
#define KORVEL_SYSTEM_MEMORYALLOCATOR_H

#include <atomic>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// The byte figure that means "no limit".
constexpr uint32 KORVEL_NO_MEMORY_LIMIT = 0xFFFFFFFF;

// MemoryAllocator: the policy behind a daemon's allocations. The base imposes no limit; allocators
// that wrap another or enforce a usage limit derive from it. A server is given a pointer to one and
// does not own it: the daemon keeps it alive for the server's whole life.
//
// The failed-allocation flag is set by the accounting allocation routine (which may run on any
// thread) when an allocation and its one retry both failed, and read and cleared by the server
// loop; it is atomic so that no lock is needed.
class MemoryAllocator : public RefCountable {
 public:
  MemoryAllocator() : _allocationFailed(false) {}
  ~MemoryAllocator() override = default;
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // SetAllocationHasFailed: sets the failed-allocation flag to failed. An allocator that wraps
  // another passes the value on to it as well.
  virtual void SetAllocationHasFailed(bool failed) { _allocationFailed = failed; }

  // HasAllocationFailed: the failed-allocation flag (false at construction).
  bool HasAllocationFailed() const { return _allocationFailed; }

  // GetMaxNumBytes: the byte limit, KORVEL_NO_MEMORY_LIMIT when there is none (the base).
  virtual uint32 GetMaxNumBytes() const { return KORVEL_NO_MEMORY_LIMIT; }

  // GetNumAvailableBytes: how many bytes may still be allocated when currentlyAllocated are in
  // use; KORVEL_NO_MEMORY_LIMIT when unlimited (the base).
  virtual uint32 GetNumAvailableBytes(uint32 currentlyAllocated) const {
    (void)currentlyAllocated;
    return KORVEL_NO_MEMORY_LIMIT;
  }

 private:
  std::atomic<bool> _allocationFailed;
};

using MemoryAllocatorRef = Ref<MemoryAllocator>;

// GetNumAllocatedBytes: the bytes currently allocated in the process through the daemons'
// accounting allocation routine; 0 in a program that has none.
uint32 GetNumAllocatedBytes();

// AdjustNumAllocatedBytes: the accounting allocation routine reports each allocation (positive
// delta) and each release (negative delta) here. The count never goes below 0 and saturates at
// the uint32 maximum. Safe from any thread.
void AdjustNumAllocatedBytes(int64 delta);

}  // namespace korvel

#endif
