// SharedUsageLimitProxyMemoryAllocator.h: the allocator link that adds a process's bytes to
// counters in a shared-memory area, one per daemon of a simulator instance, and refuses
// allocations once the sum of all of them would pass a common limit.
#ifndef KORVEL_SYSTEM_SHAREDUSAGELIMITPROXYMEMORYALLOCATOR_H
#define KORVEL_SYSTEM_SHAREDUSAGELIMITPROXYMEMORYALLOCATOR_H

#include "korvel/system/MemoryAllocator.h"
#include "korvel/system/SharedMemory.h"

namespace korvel {

// The step in which the shared counters change: the reserve is refilled by whole chunks of this
// many bytes (more for a larger allocation) and given back down to one chunk.
constexpr uint32 KORVEL_SHARED_USAGE_CHUNK = 102400;

// The reserve above which the surplus over one chunk goes back to the shared counters.
constexpr uint32 KORVEL_SHARED_USAGE_MAX_RESERVE = 2 * KORVEL_SHARED_USAGE_CHUNK;

// SharedUsageLimitProxyMemoryAllocator: the usage area holds numCounters + 1 unsigned 32-bit
// words in native byte order: word 0 the total of every counter, word 1 + i the bytes counted for
// counter index i (a daemon's slot). This allocator counts its process under counterIndex.
//
// To keep most allocations away from the semaphore, the process holds a reserve: bytes counted in
// the area but not yet used. An allocation the reserve covers, and a release that leaves it at or
// below KORVEL_SHARED_USAGE_MAX_RESERVE, touch no shared state; otherwise the reserve is refilled
// by the next multiple of KORVEL_SHARED_USAGE_CHUNK above the allocation (refused when word 0
// would pass the limit), or its surplus above one chunk is given back. So each process's word
// exceeds its allocated bytes by its reserve.
//
// Construction attaches the area of areaName, creating it (zero-filled) with 4 (numCounters + 1)
// bytes when it is missing; an existing area has this counter reset (its bytes, left by an earlier
// process of the same index, are taken out of word 0). Destruction resets the counter again. The
// area is changed under its exclusive lock and read under a shared one. Like every policy it is
// called under the library's global lock, so it takes no lock of its own.
class SharedUsageLimitProxyMemoryAllocator : public ProxyMemoryAllocator {
 public:
  // counterIndex -1 counts nothing (every shared change fails). When the area cannot be attached
  // "SharedUsageLimitProxyMemoryAllocator:  Couldn't initialize shared memory area [%s]!\n" is
  // logged (critical) and the allocator refuses every allocation its reserve cannot cover.
  SharedUsageLimitProxyMemoryAllocator(const char* areaName, int32 counterIndex, uint32 numCounters,
                                       const MemoryAllocatorRef& next, uint32 maxBytes);
  ~SharedUsageLimitProxyMemoryAllocator() override;

  // AboutToAllocate: counts size bytes (refused, -1, when a needed chunk would pass the limit),
  // then asks the next allocator; when it refuses, the bytes are taken back and -1 answered.
  status_t AboutToAllocate(uint32 currentlyAllocated, uint32 allocSize) override;
  // AboutToFree: gives freeSize bytes back to the reserve (never fails), then forwards.
  void AboutToFree(uint32 currentlyAllocated, uint32 freeSize) override;
  // GetMaxNumBytes: the limit.
  uint32 GetMaxNumBytes() const override;
  // GetNumAvailableBytes: the limit less word 0 (0 at or above it; KORVEL_NO_MEMORY_LIMIT when
  // the area cannot be read), and no more than the next allocator's figure.
  uint32 GetNumAvailableBytes(uint32 currentlyAllocated) const override;

  // GetCurrentMemoryUsage: copies the counters (words 1 to numCounters; 0 for one outside the
  // area) into counts, which holds numCounters words. -1 when no area is attached or the shared
  // lock cannot be taken.
  status_t GetCurrentMemoryUsage(uint32* counts) const;

  // The number of counters (daemon slots) of the area.
  uint32 GetNumCounters() const { return _numCounters; }
  bool IsAreaAttached() const { return _area.GetAreaPointer() != nullptr; }
  const SharedMemory& GetArea() const { return _area; }
  // The bytes counted in the area but not yet used by this process.
  int64 GetReserveBytes() const { return _reserve; }
  // How many counter changes (allocations and releases) were asked, and how many of them took
  // the area's semaphore.
  uint64 GetNumCounterChanges() const { return _numCounterChanges; }
  uint64 GetNumSharedChanges() const { return _numSharedChanges; }

 private:
  // Counts bytes (positive: allocation, else release) against the reserve; -1 when an allocation
  // is refused.
  status_t ChangeDaemonCounter(int64 bytes);
  // Changes word 0 and this counter's word by delta under the exclusive lock (a result below 0
  // stored as 0); -1, nothing written, when the lock or the word cannot be had or word 0 would
  // pass the limit.
  status_t AdjustSharedCounters(int64 delta);
  // Takes this counter's bytes out of word 0 and zeroes it; the caller holds the exclusive lock.
  void ResetDaemonCounter();
  uint32* CounterWord() const;

  uint32 _maxBytes;
  mutable SharedMemory _area;
  int32 _counterIndex;
  uint32 _numCounters;
  int64 _reserve;
  uint64 _numCounterChanges;
  uint64 _numSharedChanges;
};

}  // namespace korvel

#endif
