// ScratchArea.h: temporary bytes for flattening, on the stack up to 256 bytes and on the heap
// beyond, so that small objects copy and stream without a heap allocation.
#ifndef KORVEL_UTIL_SCRATCHAREA_H
#define KORVEL_UTIL_SCRATCHAREA_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// ScratchArea owns its heap block (if any) and frees it on destruction. Not copyable.
class ScratchArea {
 public:
  static constexpr uint32 kStackBytes = 256;

  ScratchArea() = default;
  ~ScratchArea() { TryFree(heap_); }
  ScratchArea(const ScratchArea&) = delete;
  ScratchArea& operator=(const ScratchArea&) = delete;

  // Reserve: a block of at least numBytes bytes, the stack array when numBytes <= kStackBytes.
  // Earlier contents are kept up to the smaller of the old and new sizes. Null when the heap
  // block cannot be allocated; the earlier block then stays valid. The caller logs the failure.
  uint8* Reserve(uint32 numBytes) {
    if (numBytes <= kStackBytes && heap_ == nullptr) return stack_;
    if (heap_ != nullptr && numBytes <= heapBytes_) return heap_;
    if (heap_ == nullptr) {
      uint8* block = static_cast<uint8*>(TryMalloc(numBytes));
      if (block == nullptr) return nullptr;
      std::memcpy(block, stack_, kStackBytes);
      heap_ = block;
    } else {
      uint8* block = static_cast<uint8*>(TryRealloc(heap_, numBytes));
      if (block == nullptr) return nullptr;
      heap_ = block;
    }
    heapBytes_ = numBytes;
    return heap_;
  }

 private:
  uint8 stack_[kStackBytes];
  uint8* heap_ = nullptr;
  uint32 heapBytes_ = 0;
};

}  // namespace korvel

#endif
