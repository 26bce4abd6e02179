// KorvelAlloc.cpp: the accounting allocation routine (KorvelAlloc.h).
#include "korvel/system/KorvelAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/system/SetupSystem.h"

namespace korvel {

namespace {

// The static_assert ties the header size to the platform: malloc aligns raw blocks for any
// fundamental type, and an offset that is a multiple of this alignment keeps it. With an alignment
// of 16, the 16-byte header just satisfies the check.
static_assert(KORVEL_ALLOC_HEADER_SIZE >= alignof(std::max_align_t),
              "the header must keep the caller's bytes aligned for any type");

// The installed policy. The pointer is read without the lock on the fast path (no allocator);
// the holder keeps the counted reference. The holder lives in static storage that is never
// destroyed, since blocks are still freed during the process's static destruction.
std::atomic<MemoryAllocator*> gAllocator(nullptr);

// Placement new into a plain byte array registers no destructor for the reference. The static
// pointer makes the construction happen once, on the first call. Callers take the global lock
// before they touch the returned reference.
MemoryAllocatorRef& AllocatorHolder() {
  alignas(MemoryAllocatorRef) static unsigned char storage[sizeof(MemoryAllocatorRef)];
  static MemoryAllocatorRef* holder = new (storage) MemoryAllocatorRef();
  return *holder;
}

// How deep this thread is inside AllocationFailed: allocations made by a clean-up callback must
// not start another round of failure handling (which could recurse without end).
thread_local uint32 tFailureDepth = 0;

// Only valid for a pointer handed out by this routine: the caller's size sits in the first 4 of
// the 16 bytes in front of it.
uint32 ReadHeader(const void* block) {
  uint32 size;
  std::memcpy(&size, static_cast<const uint8*>(block) - KORVEL_ALLOC_HEADER_SIZE, sizeof(size));
  return size;
}

// Turns the C library's pointer into the caller's. Freeing and resizing must step back the same 16
// bytes before they call the C library.
void* WriteHeader(void* raw, uint32 size) {
  std::memcpy(raw, &size, sizeof(size));
  return static_cast<uint8*>(raw) + KORVEL_ALLOC_HEADER_SIZE;
}

// The counted size, not the physical one: 100 user bytes count as 104 while 116 are requested from
// malloc. Sizes up to KORVEL_ALLOC_MAX_SIZE cannot wrap here or when the header is added.
uint32 Internal(uint32 userSize) { return userSize + KORVEL_ALLOC_COUNTED_OVERHEAD; }

// Does nothing while the process has no global lock. The pointer is fetched once, so the
// destructor unlocks exactly the lock that the constructor took.
class GlobalLockGuard {
 public:
  GlobalLockGuard() : _lock(GetGlobalKorvelLock()) {
    if (_lock) _lock->Lock();
  }
  ~GlobalLockGuard() {
    if (_lock) _lock->Unlock();
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;

 private:
  RecursiveLock* _lock;
};

void PrintReallocFailure(const char* verb, uint32 oldSize, uint32 newSize) {
  printf(
      "korvelRealloc:  reallocation failure (tried to %s %lu->%lu internal bytes / %lu->%lu user "
      "bytes))\n",
      verb, static_cast<unsigned long>(Internal(oldSize)),
      static_cast<unsigned long>(Internal(newSize)), static_cast<unsigned long>(oldSize),
      static_cast<unsigned long>(newSize));
  fflush(stdout);
}

// The raised depth is what makes a nested korvelAlloc or growing korvelRealloc on this thread
// return null without reporting. Other threads have their own counter.
void ReportFailure(MemoryAllocator* allocator, uint32 internal) {
  tFailureDepth++;
  allocator->AllocationFailed(GetNumAllocatedBytes(), internal);
  tFailureDepth--;
}

}  // namespace

void* korvelAlloc(uint32 size, bool retryOnFailure) {
  // Rejected before the policy is asked, so an oversized request prints nothing even with an
  // allocator installed. It also keeps the additions below from wrapping.
  if (size > KORVEL_ALLOC_MAX_SIZE) return nullptr;
  const uint32 internal = Internal(size);
  if (gAllocator.load(std::memory_order_acquire) == nullptr) {
    void* raw = std::malloc(size + KORVEL_ALLOC_HEADER_SIZE);
    if (raw == nullptr) return nullptr;
    AdjustNumAllocatedBytes(internal);
    return WriteHeader(raw, size);
  }

  // Held across the policy's answer, malloc and the count, so that the total shown to the policy
  // and its decision belong together. The lock must be recursive, because the retry and clean-up
  // callbacks come back in here.
  GlobalLockGuard guard;
  MemoryAllocator* allocator = gAllocator.load(std::memory_order_acquire);
  // The pointer is read again because the policy may have gone while this thread waited. The guard
  // is still held, so the nested call sees null too and takes the path without a policy.
  if (allocator == nullptr) return korvelAlloc(size, retryOnFailure);  // removed meanwhile

  void* result = nullptr;
  if (allocator->AboutToAllocate(GetNumAllocatedBytes(), internal) == B_NO_ERROR) {
    void* raw = std::malloc(size + KORVEL_ALLOC_HEADER_SIZE);
    if (raw != nullptr) {
      AdjustNumAllocatedBytes(internal);
      result = WriteHeader(raw, size);
    } else {
      // The policy agreed to bytes that malloc then could not deliver, so it is told that they are
      // released again.
      allocator->AboutToFree(GetNumAllocatedBytes() + internal, internal);
    }
  }
  if ((result == nullptr) && (tFailureDepth == 0)) {
    printf(
        "korvelAlloc:  allocation failure (tried to allocate %lu internal bytes / %lu user "
        "bytes)\n",
        static_cast<unsigned long>(internal), static_cast<unsigned long>(size));
    fflush(stdout);
    ReportFailure(allocator, internal);
    if (retryOnFailure) {
      // The retry passes through the whole routine, policy included. If it fails too, it prints a
      // second line and calls AllocationFailed a second time before the flag is set.
      result = korvelAlloc(size, false);
      if (result == nullptr) allocator->SetAllocationHasFailed(true);
    }
  }
  return result;
}

void korvelFree(void* block) {
  if (block == nullptr) return;
  // The size must be read before the block is freed, since the header goes with it.
  const uint32 internal = Internal(ReadHeader(block));
  void* raw = static_cast<uint8*>(block) - KORVEL_ALLOC_HEADER_SIZE;
  if (gAllocator.load(std::memory_order_acquire) == nullptr) {
    AdjustNumAllocatedBytes(-static_cast<int64>(internal));
    std::free(raw);
    return;
  }
  GlobalLockGuard guard;
  AdjustNumAllocatedBytes(-static_cast<int64>(internal));
  MemoryAllocator* allocator = gAllocator.load(std::memory_order_acquire);
  // Checked again under the lock, as the policy may have been removed since the first look.
  if (allocator != nullptr) allocator->AboutToFree(GetNumAllocatedBytes(), internal);
  std::free(raw);
}

uint32 korvelGetBlockSize(const void* block) { return block ? ReadHeader(block) : 0; }

void* korvelRealloc(void* block, uint32 newSize, bool retryOnFailure) {
  if (block == nullptr) return korvelAlloc(newSize, retryOnFailure);
  if (newSize == 0) {
    korvelFree(block);
    return nullptr;
  }
  // This test comes before the policy and before any message, so too large a size fails silently
  // and leaves the block as it was.
  if (newSize > KORVEL_ALLOC_MAX_SIZE) return nullptr;
  const uint32 oldSize = ReadHeader(block);
  if (newSize == oldSize) return block;
  const uint32 oldInternal = Internal(oldSize);
  const uint32 newInternal = Internal(newSize);
  void* oldRaw = static_cast<uint8*>(block) - KORVEL_ALLOC_HEADER_SIZE;

  const bool hasAllocator = (gAllocator.load(std::memory_order_acquire) != nullptr);
  RecursiveLock* lock = hasAllocator ? GetGlobalKorvelLock() : nullptr;
  // Locked by hand because the lock is only wanted with an allocator. Any return added between
  // here and the Unlock at the end would leave the global lock held.
  if (lock) lock->Lock();
  MemoryAllocator* allocator = gAllocator.load(std::memory_order_acquire);
  void* result = nullptr;

  if (newSize > oldSize) {
    // The 4 bytes of overhead cancel out: growing 100 to 1000 user bytes goes from 104 to 1004 and
    // asks the policy for 900.
    const uint32 delta = newInternal - oldInternal;
    if ((allocator == nullptr) ||
        (allocator->AboutToAllocate(GetNumAllocatedBytes(), delta) == B_NO_ERROR)) {
      void* raw = std::realloc(oldRaw, newSize + KORVEL_ALLOC_HEADER_SIZE);
      if (raw != nullptr) {
        AdjustNumAllocatedBytes(delta);
        // realloc carries the old header along with the bytes, so the new size has to be written
        // over it. When realloc fails, the old block and its header stay untouched.
        result = WriteHeader(raw, newSize);
      } else if (allocator != nullptr) {
        allocator->AboutToFree(GetNumAllocatedBytes() + delta, delta);
      }
    }
    if ((result == nullptr) && (allocator != nullptr) && (tFailureDepth == 0)) {
      PrintReallocFailure("grow", oldSize, newSize);
      ReportFailure(allocator, delta);
      if (retryOnFailure) {
        // Works on the same block, which is still valid with its old size in the header, so the
        // nested call computes the same difference.
        result = korvelRealloc(block, newSize, false);
        if (result == nullptr) allocator->SetAllocationHasFailed(true);
      }
    }
  } else {
    const uint32 delta = oldInternal - newInternal;
    if (allocator != nullptr) allocator->AboutToFree(GetNumAllocatedBytes(), delta);
    void* raw = std::realloc(oldRaw, newSize + KORVEL_ALLOC_HEADER_SIZE);
    if (raw != nullptr) {
      AdjustNumAllocatedBytes(-static_cast<int64>(delta));
      result = WriteHeader(raw, newSize);
    } else {
      PrintReallocFailure("shrink", oldSize, newSize);
      // The caller gets the old block rather than null here, since it is still large enough for
      // the smaller size.
      result = block;
    }
  }
  if (lock) lock->Unlock();
  return result;
}

void SetCPlusPlusGlobalMemoryAllocator(const MemoryAllocatorRef& allocator) {
  MemoryAllocatorRef old;
  {
    GlobalLockGuard guard;
    // This copy keeps the previous policy alive while gAllocator still points at it; otherwise the
    // assignment below could destroy it too early.
    old = AllocatorHolder();
    AllocatorHolder() = allocator;
    // Stored after the holder has its reference, so a thread that loads the new pointer finds a
    // policy already kept alive. The release order pairs with the acquire loads in the allocation
    // functions.
    gAllocator.store(allocator(), std::memory_order_release);
  }
  // The old allocator is released here, outside the lock, after it stopped being asked.
}

MemoryAllocatorRef GetCPlusPlusGlobalMemoryAllocator() {
  GlobalLockGuard guard;
  // The returned copy is made before the guard unlocks, so a concurrent change of the holder
  // cannot interfere with it.
  return AllocatorHolder();
}

}  // namespace korvel
