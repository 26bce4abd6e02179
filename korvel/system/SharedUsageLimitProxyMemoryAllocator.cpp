// SharedUsageLimitProxyMemoryAllocator.cpp: shared per-daemon memory counters with a common limit
// (SharedUsageLimitProxyMemoryAllocator.h).
#include "korvel/system/SharedUsageLimitProxyMemoryAllocator.h"

#include "korvel/system/Log.h"

namespace korvel {

SharedUsageLimitProxyMemoryAllocator::SharedUsageLimitProxyMemoryAllocator(
    const char* areaName, int32 counterIndex, uint32 numCounters, const MemoryAllocatorRef& next,
    uint32 maxBytes)
    : ProxyMemoryAllocator(next),
      _maxBytes(maxBytes),
      _counterIndex(counterIndex),
      _numCounters(numCounters),
      _reserve(0),
      _numCounterChanges(0),
      _numSharedChanges(0) {
  // The size is worked out in 64 bits so that a huge numCounters cannot wrap to a small area; six
  // counters need 4 * 7 = 28 bytes, and a size above 32 bits is refused before SetArea.
  const uint64 createSize = 4ull * (static_cast<uint64>(numCounters) + 1);
  if ((createSize > 0xFFFFFFFFull) ||
      (_area.SetArea(areaName, static_cast<uint32>(createSize), true) != B_NO_ERROR)) {
    LogTime(LOG_LEVEL_CRITICAL,
            "SharedUsageLimitProxyMemoryAllocator:  Couldn't initialize shared memory area [%s]!\n",
            areaName ? areaName : "");
    return;
  }
  // A new area starts with every word at 0. An existing one holds other daemons' counts, so only
  // this index's leftover is taken out. Both happen before UnlockArea.
  if (_area.IsCreatedLocally()) {
    volatile uint8* p = _area.GetAreaPointer();
    for (uint32 i = 0; i < _area.GetAreaSize(); i++) p[i] = 0;
  } else {
    ResetDaemonCounter();
  }
  _area.UnlockArea();
}

SharedUsageLimitProxyMemoryAllocator::~SharedUsageLimitProxyMemoryAllocator() {
  // Giving the bytes back needs the exclusive lock. If it cannot be had they stay counted until
  // the next allocator with this index resets them.
  if ((IsAreaAttached()) && (_area.LockAreaReadWrite() == B_NO_ERROR)) {
    ResetDaemonCounter();
    _area.UnlockArea();
  }
  _area.UnsetArea();
}

uint32* SharedUsageLimitProxyMemoryAllocator::CounterWord() const {
  if ((_area.GetAreaPointer() == nullptr) || (_counterIndex < 0)) return nullptr;
  // This is the offset just past the counter's word: index 5 ends at byte 28 and fits a 28-byte
  // area, index 6 would end at 32 and yields null.
  const uint64 end = 4ull * (static_cast<uint64>(_counterIndex) + 2);
  if (end > _area.GetAreaSize()) return nullptr;
  return reinterpret_cast<uint32*>(_area.GetAreaPointer()) + 1 + _counterIndex;
}

void SharedUsageLimitProxyMemoryAllocator::ResetDaemonCounter() {
  uint32* word = CounterWord();
  if (word != nullptr) {
    // The subtraction stops at 0, since a total smaller than this word would otherwise wrap to a
    // huge count and block every daemon.
    uint32* total = reinterpret_cast<uint32*>(_area.GetAreaPointer());
    *total = (*total > *word) ? (*total - *word) : 0;
    *word = 0;
  }
  _reserve = 0;
}

status_t SharedUsageLimitProxyMemoryAllocator::AdjustSharedCounters(int64 delta) {
  // Counted before the checks, so a refused change is included.
  _numSharedChanges++;
  uint32* word = CounterWord();
  if ((word == nullptr) || (_area.LockAreaReadWrite() != B_NO_ERROR)) return B_ERROR;
  uint32* total = reinterpret_cast<uint32*>(_area.GetAreaPointer());
  status_t ret = B_NO_ERROR;
  // Only growth is tested against the limit, so bytes can be given back even while the total is
  // above it. Reaching the limit exactly is allowed.
  if ((delta > 0) && (static_cast<int64>(*total) + delta > static_cast<int64>(_maxBytes))) {
    ret = B_ERROR;
  } else {
    const auto apply = [delta](uint32* w) {
      // The sum is signed 64-bit and clamped per word, so neither word wraps.
      const int64 v = static_cast<int64>(*w) + delta;
      *w = (v < 0) ? 0 : ((v > 0xFFFFFFFFll) ? 0xFFFFFFFFu : static_cast<uint32>(v));
    };
    apply(total);
    apply(word);
  }
  _area.UnlockArea();
  return ret;
}

status_t SharedUsageLimitProxyMemoryAllocator::ChangeDaemonCounter(int64 bytes) {
  _numCounterChanges++;
  if (bytes > 0) {
    if (_reserve >= bytes) {
      _reserve -= bytes;
      return B_NO_ERROR;
    }
    // Always at least one byte more than asked: 102,399 gives 102,400, but 102,400 gives 204,800.
    // What is left of the old reserve stays and is not deducted from the chunk.
    const int64 chunk =
        (bytes / KORVEL_SHARED_USAGE_CHUNK) * KORVEL_SHARED_USAGE_CHUNK + KORVEL_SHARED_USAGE_CHUNK;
    if (AdjustSharedCounters(chunk) != B_NO_ERROR) return B_ERROR;
    _reserve += chunk - bytes;
    return B_NO_ERROR;
  }
  // Here bytes is zero or negative, so subtracting it raises the reserve.
  _reserve -= bytes;
  // With a reserve of 204,801 the delta is 102,400 - 204,801 = -102,401. If the shared change
  // fails, the reserve keeps its surplus and a later release tries again.
  if ((_reserve > KORVEL_SHARED_USAGE_MAX_RESERVE) &&
      (AdjustSharedCounters(static_cast<int64>(KORVEL_SHARED_USAGE_CHUNK) - _reserve) ==
       B_NO_ERROR)) {
    _reserve = KORVEL_SHARED_USAGE_CHUNK;
  }
  return B_NO_ERROR;
}

status_t SharedUsageLimitProxyMemoryAllocator::AboutToAllocate(uint32 currentlyAllocated,
                                                               uint32 allocSize) {
  if (ChangeDaemonCounter(allocSize) != B_NO_ERROR) return B_ERROR;
  // When the next allocator refuses, the bytes return to the reserve; a chunk fetched for them may
  // stay counted in the area.
  if (ProxyMemoryAllocator::AboutToAllocate(currentlyAllocated, allocSize) != B_NO_ERROR) {
    (void)ChangeDaemonCounter(-static_cast<int64>(allocSize));
    return B_ERROR;
  }
  return B_NO_ERROR;
}

void SharedUsageLimitProxyMemoryAllocator::AboutToFree(uint32 currentlyAllocated, uint32 freeSize) {
  (void)ChangeDaemonCounter(-static_cast<int64>(freeSize));
  ProxyMemoryAllocator::AboutToFree(currentlyAllocated, freeSize);
}

uint32 SharedUsageLimitProxyMemoryAllocator::GetMaxNumBytes() const { return _maxBytes; }

uint32 SharedUsageLimitProxyMemoryAllocator::GetNumAvailableBytes(uint32 currentlyAllocated) const {
  uint32 own = KORVEL_NO_MEMORY_LIMIT;
  if ((_area.GetAreaSize() >= 4) && (_area.LockAreaReadOnly() == B_NO_ERROR)) {
    const uint32 total = *reinterpret_cast<const uint32*>(_area.GetAreaPointer());
    _area.UnlockArea();
    // The total includes unused reserves, this process's own among them, so the figure can be
    // lower than what could still be allocated here.
    own = (total < _maxBytes) ? (_maxBytes - total) : 0;
  }
  const uint32 next = ProxyMemoryAllocator::GetNumAvailableBytes(currentlyAllocated);
  return (own < next) ? own : next;
}

status_t SharedUsageLimitProxyMemoryAllocator::GetCurrentMemoryUsage(uint32* counts) const {
  // The lock is the last condition tested, so no failing path leaves it held.
  if ((counts == nullptr) || (!IsAreaAttached()) || (_area.LockAreaReadOnly() != B_NO_ERROR)) {
    return B_ERROR;
  }
  const uint32* words = reinterpret_cast<const uint32*>(_area.GetAreaPointer());
  const uint32 numWords = _area.GetAreaSize() / 4;
  // The area may be smaller than _numCounters suggests; with 7 words, counter 5 reads word 6 and
  // counter 6 reports 0.
  for (uint32 i = 0; i < _numCounters; i++) counts[i] = (1 + i < numWords) ? words[1 + i] : 0;
  _area.UnlockArea();
  return B_NO_ERROR;
}

}  // namespace korvel
