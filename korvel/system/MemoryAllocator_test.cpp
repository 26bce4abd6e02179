#include "korvel/system/MemoryAllocator.h"

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// LimitAllocator: a usage limit over a wrapped allocator, the way the daemons stack them.
class LimitAllocator : public MemoryAllocator {
 public:
  LimitAllocator(MemoryAllocator& wrapped, uint32 limit) : _wrapped(wrapped), _limit(limit) {}
  void SetAllocationHasFailed(bool failed) override {
    MemoryAllocator::SetAllocationHasFailed(failed);
    _wrapped.SetAllocationHasFailed(failed);
  }
  uint32 GetMaxNumBytes() const override {
    const uint32 w = _wrapped.GetMaxNumBytes();
    return (w < _limit) ? w : _limit;
  }

 private:
  MemoryAllocator& _wrapped;
  uint32 _limit;
};

TEST(MemoryAllocator, BaseHasNoLimitAndAClearFlag) {
  MemoryAllocator a;
  EXPECT_FALSE(a.HasAllocationFailed());
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, a.GetMaxNumBytes());
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, a.GetNumAvailableBytes(12345));
  a.SetAllocationHasFailed(true);
  EXPECT_TRUE(a.HasAllocationFailed());
  a.SetAllocationHasFailed(false);
  EXPECT_FALSE(a.HasAllocationFailed());
}

TEST(MemoryAllocator, WrappingAllocatorPassesTheFlagOn) {
  MemoryAllocator inner;
  LimitAllocator outer(inner, 1000);
  outer.SetAllocationHasFailed(true);
  EXPECT_TRUE(inner.HasAllocationFailed());
  EXPECT_EQ(1000u, outer.GetMaxNumBytes());
}

TEST(MemoryAllocator, AllocatedByteCountNeverGoesBelowZeroAndSaturates) {
  const uint32 start = GetNumAllocatedBytes();
  AdjustNumAllocatedBytes(100);
  EXPECT_EQ(start + 100, GetNumAllocatedBytes());
  AdjustNumAllocatedBytes(-100);
  EXPECT_EQ(start, GetNumAllocatedBytes());
  AdjustNumAllocatedBytes(-static_cast<int64>(start) - 50);
  EXPECT_EQ(0u, GetNumAllocatedBytes());
  AdjustNumAllocatedBytes(50 + 0x1FFFFFFFFll);
  EXPECT_EQ(0xFFFFFFFFu, GetNumAllocatedBytes());
  AdjustNumAllocatedBytes(-0x1FFFFFFFFll + static_cast<int64>(start));
  EXPECT_EQ(start, GetNumAllocatedBytes());
}

}  // namespace
}  // namespace korvel
