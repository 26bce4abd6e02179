/*
 * Keeps the process-wide count of allocated bytes and implements the links of an allocator policy
 * chain. A request enters at the outermost link, which applies its own rule or passes it on
 * through the base proxy, until a link refuses or the chain ends. The byte count is separate: the
 * links receive the current total as an argument and do not read it themselves.
 */
#include "korvel/system/MemoryAllocator.h"

namespace korvel {

namespace {
// Kept in 64 bits so that a burst of releases reported before their allocations cannot wrap it.
std::atomic<int64> gNumAllocatedBytes(0);
}  // namespace

uint32 GetNumAllocatedBytes() {
  // Clamping happens only on this copy. A total that is briefly negative reads as 0, while the
  // stored sum stays exact for later reports.
  const int64 n = gNumAllocatedBytes.load(std::memory_order_relaxed);
  if (n <= 0) return 0;
  return (n >= static_cast<int64>(0xFFFFFFFF)) ? 0xFFFFFFFF : static_cast<uint32>(n);
}

void AdjustNumAllocatedBytes(int64 delta) {
  // Relaxed order is enough because the count publishes no other data; the addition itself is
  // still atomic.
  gNumAllocatedBytes.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace korvel

namespace korvel {

status_t ProxyMemoryAllocator::AboutToAllocate(uint32 currentlyAllocated, uint32 allocSize) {
  return _next() ? _next()->AboutToAllocate(currentlyAllocated, allocSize) : B_NO_ERROR;
}

void ProxyMemoryAllocator::AboutToFree(uint32 currentlyAllocated, uint32 freeSize) {
  if (_next()) _next()->AboutToFree(currentlyAllocated, freeSize);
}

void ProxyMemoryAllocator::AllocationFailed(uint32 currentlyAllocated, uint32 allocSize) {
  if (_next()) _next()->AllocationFailed(currentlyAllocated, allocSize);
}

void ProxyMemoryAllocator::SetAllocationHasFailed(bool failed) {
  // Stored here as well as forwarded, so HasAllocationFailed gives the same answer on this link as
  // further down the chain.
  MemoryAllocator::SetAllocationHasFailed(failed);
  if (_next()) _next()->SetAllocationHasFailed(failed);
}

uint32 ProxyMemoryAllocator::GetMaxNumBytes() const {
  return _next() ? _next()->GetMaxNumBytes() : KORVEL_NO_MEMORY_LIMIT;
}

uint32 ProxyMemoryAllocator::GetNumAvailableBytes(uint32 currentlyAllocated) const {
  return _next() ? _next()->GetNumAvailableBytes(currentlyAllocated) : KORVEL_NO_MEMORY_LIMIT;
}

status_t UsageLimitProxyMemoryAllocator::AboutToAllocate(uint32 currentlyAllocated,
                                                         uint32 allocSize) {
  // Compared in 64 bits: a total near the uint32 maximum must not wrap past the limit.
  if ((allocSize > _maxBytes) ||
      (static_cast<uint64>(currentlyAllocated) + allocSize > _maxBytes)) {
    // A refusal ends here and later links are not asked. With a limit of 1000 and 900 in use, 100
    // more bytes pass but 101 are refused.
    return B_ERROR;
  }
  return ProxyMemoryAllocator::AboutToAllocate(currentlyAllocated, allocSize);
}

uint32 UsageLimitProxyMemoryAllocator::GetMaxNumBytes() const {
  const uint32 next = ProxyMemoryAllocator::GetMaxNumBytes();
  return (_maxBytes < next) ? _maxBytes : next;
}

uint32 UsageLimitProxyMemoryAllocator::GetNumAvailableBytes(uint32 currentlyAllocated) const {
  // The comparison keeps the unsigned subtraction from wrapping to a huge figure once usage is
  // above the limit.
  const uint32 own = (currentlyAllocated < _maxBytes) ? (_maxBytes - currentlyAllocated) : 0;
  const uint32 next = ProxyMemoryAllocator::GetNumAvailableBytes(currentlyAllocated);
  return (own < next) ? own : next;
}

void AutoCleanupProxyMemoryAllocator::AllocationFailed(uint32 currentlyAllocated,
                                                       uint32 allocSize) {
  ProxyMemoryAllocator::AllocationFailed(currentlyAllocated, allocSize);
  for (uint32 i = 0; i < _callbacks.GetNumItems(); i++) {
    OutOfMemoryCallback* callback = _callbacks[i]();
    if (callback != nullptr) callback->OutOfMemory();
  }
}

}  // namespace korvel
