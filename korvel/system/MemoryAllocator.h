// MemoryAllocator.h: the allocation-policy objects of the daemons' accounting allocation routine
// (the base a daemon hands to its server loop, and the proxy links of a policy chain), and the
// process's count of bytes allocated through that routine.
#ifndef KORVEL_SYSTEM_MEMORYALLOCATOR_H
#define KORVEL_SYSTEM_MEMORYALLOCATOR_H

#include <atomic>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// The byte figure that means "no limit".
constexpr uint32 KORVEL_NO_MEMORY_LIMIT = 0xFFFFFFFF;

// MemoryAllocator: the policy behind a daemon's allocations. The accounting allocation routine
// (korvelAlloc, KorvelAlloc.h) asks the installed policy before every allocation and tells it
// after every release; a server is also given a pointer to one, which it does not own (the daemon
// keeps it alive for the server's whole life). The base permits everything and imposes no limit;
// allocators that wrap another or enforce a usage limit derive from it.
//
// The policy operations are called under the library's global lock (when the process has one),
// so an allocator needs no lock of its own for them. The failed-allocation flag is set by the
// accounting routine (which may run on any thread) when an allocation and its one retry both
// failed, and read and cleared by the server loop; it is atomic so that no lock is needed.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class MemoryAllocator : public RefCountable {
 public:
  MemoryAllocator() : _allocationFailed(false) {}
  ~MemoryAllocator() override = default;
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // AboutToAllocate: asked before allocSize (internal) bytes are taken while currentlyAllocated
  // are in use. 0 permits, -1 refuses. An allocator that permitted and then learns that the C
  // library refused the block is told so by a matching AboutToFree. The base permits.
  virtual status_t AboutToAllocate(uint32 currentlyAllocated, uint32 allocSize) {
    (void)currentlyAllocated;
    (void)allocSize;
    return B_NO_ERROR;
  }

  // AboutToFree: told when freeSize (internal) bytes are given back; currentlyAllocated is the
  // total after the release. The base does nothing.
  virtual void AboutToFree(uint32 currentlyAllocated, uint32 freeSize) {
    (void)currentlyAllocated;
    (void)freeSize;
  }

  // AllocationFailed: told after an allocation of allocSize bytes was refused or could not be
  // had, before the one retry. The base does nothing.
  virtual void AllocationFailed(uint32 currentlyAllocated, uint32 allocSize) {
    (void)currentlyAllocated;
    (void)allocSize;
  }

  // SetAllocationHasFailed: sets the failed-allocation flag to failed. An allocator that wraps
  // another passes the value on to it as well.
  virtual void SetAllocationHasFailed(bool failed) { _allocationFailed = failed; }

  // GetMaxNumBytes: the byte limit, KORVEL_NO_MEMORY_LIMIT when there is none (the base).
  virtual uint32 GetMaxNumBytes() const { return KORVEL_NO_MEMORY_LIMIT; }

  // GetNumAvailableBytes: how many bytes may still be allocated when currentlyAllocated are in
  // use; KORVEL_NO_MEMORY_LIMIT when unlimited (the base).
  virtual uint32 GetNumAvailableBytes(uint32 currentlyAllocated) const {
    (void)currentlyAllocated;
    return KORVEL_NO_MEMORY_LIMIT;
  }

  // HasAllocationFailed: the failed-allocation flag (false at construction).
  bool HasAllocationFailed() const { return _allocationFailed; }

 private:
  std::atomic<bool> _allocationFailed;
};

using MemoryAllocatorRef = Ref<MemoryAllocator>;

// OutOfMemoryCallback: something that can give memory back when an allocation fails (typically
// by flushing cached objects). Called under the library's global lock, from inside the failed
// allocation: it may free memory, and allocations it makes itself are not retried.
class OutOfMemoryCallback : public RefCountable {
 public:
  OutOfMemoryCallback() = default;
  ~OutOfMemoryCallback() override = default;
  virtual void OutOfMemory() = 0;
};
using OutOfMemoryCallbackRef = Ref<OutOfMemoryCallback>;

// FunctionOutOfMemoryCallback: calls a plain function (when not null) from OutOfMemory().
class FunctionOutOfMemoryCallback : public OutOfMemoryCallback {
 public:
  using Function = void (*)();
  explicit FunctionOutOfMemoryCallback(Function function) : _function(function) {}
  void OutOfMemory() override {
    if (_function != nullptr) _function();
  }

 private:
  Function _function;
};

// ProxyMemoryAllocator: one link of an allocator chain. Every operation is forwarded to the next
// allocator; without one, allocations are permitted, releases and failures ignored and both
// byte figures are KORVEL_NO_MEMORY_LIMIT. SetAllocationHasFailed stores the flag here and
// forwards it. Holds the next allocator by a counted reference.
class ProxyMemoryAllocator : public MemoryAllocator {
 public:
  explicit ProxyMemoryAllocator(const MemoryAllocatorRef& next = MemoryAllocatorRef())
      : _next(next) {}
  ~ProxyMemoryAllocator() override = default;

  status_t AboutToAllocate(uint32 currentlyAllocated, uint32 allocSize) override;
  void AboutToFree(uint32 currentlyAllocated, uint32 freeSize) override;
  void AllocationFailed(uint32 currentlyAllocated, uint32 allocSize) override;
  void SetAllocationHasFailed(bool failed) override;
  uint32 GetMaxNumBytes() const override;
  uint32 GetNumAvailableBytes(uint32 currentlyAllocated) const override;

  const MemoryAllocatorRef& GetNextAllocator() const { return _next; }

 private:
  MemoryAllocatorRef _next;
};

// UsageLimitProxyMemoryAllocator: refuses an allocation when the block alone or the process
// total with it would pass the limit (bytes); otherwise the next allocator decides.
class UsageLimitProxyMemoryAllocator : public ProxyMemoryAllocator {
 public:
  UsageLimitProxyMemoryAllocator(const MemoryAllocatorRef& next, uint32 maxBytes)
      : ProxyMemoryAllocator(next), _maxBytes(maxBytes) {}

  status_t AboutToAllocate(uint32 currentlyAllocated, uint32 allocSize) override;
  // The smaller of the limit and the next allocator's figure.
  uint32 GetMaxNumBytes() const override;
  // The smaller of what is left below the limit (0 at or above it) and the next allocator's.
  uint32 GetNumAvailableBytes(uint32 currentlyAllocated) const override;

 private:
  uint32 _maxBytes;
};

// AutoCleanupProxyMemoryAllocator: on a failed allocation it forwards first, then calls every
// callback of its list in the order they were added (null references are passed over), so that
// the one retry of the allocation finds the memory they gave back.
class AutoCleanupProxyMemoryAllocator : public ProxyMemoryAllocator {
 public:
  explicit AutoCleanupProxyMemoryAllocator(const MemoryAllocatorRef& next = MemoryAllocatorRef())
      : ProxyMemoryAllocator(next) {}

  void AllocationFailed(uint32 currentlyAllocated, uint32 allocSize) override;

  // The callbacks; add them before the allocator is installed (the list is not locked).
  Queue<OutOfMemoryCallbackRef>& GetCallbacksQueue() { return _callbacks; }

 private:
  Queue<OutOfMemoryCallbackRef> _callbacks;
};

// GetNumAllocatedBytes: the bytes currently allocated in the process through the daemons'
// accounting allocation routine; 0 in a program that has none.
uint32 GetNumAllocatedBytes();

// AdjustNumAllocatedBytes: the accounting allocation routine reports each allocation (positive
// delta) and each release (negative delta) here. The count never goes below 0 and saturates at
// the uint32 maximum. Safe from any thread.
void AdjustNumAllocatedBytes(int64 delta);

}  // namespace korvel

#endif
