/*
 * Checks the refusal, limit and accounting rules of the memory allocators, from the base class up
 * to the proxies stacked on it. Where a proxy is given a next allocator, that is a
 * RecordingAllocator, whose counters and order string show what got through and when. The byte
 * count behind GetNumAllocatedBytes is state shared outside the allocator objects, so its test
 * works from the starting value and puts it back.
 */
#include "korvel/system/MemoryAllocator.h"

#include <string>

#include "korvel/system/AllocatorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// LimitAllocator: a usage limit over a wrapped allocator, the way the daemons stack them.
class LimitAllocator : public MemoryAllocator {
 public:
  LimitAllocator(MemoryAllocator& wrapped, uint32 limit) : _wrapped(wrapped), _limit(limit) {}
  // Marks both this object and the wrapped one, so a failure reported at the top of a stack can
  // also be read beneath it.
  void SetAllocationHasFailed(bool failed) override {
    MemoryAllocator::SetAllocationHasFailed(failed);
    _wrapped.SetAllocationHasFailed(failed);
  }
  uint32 GetMaxNumBytes() const override {
    const uint32 w = _wrapped.GetMaxNumBytes();
    return (w < _limit) ? w : _limit;
  }

 private:
  // Not owned: the wrapped allocator must outlive this one.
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
  // Takes the total to -50, which reads as 0. Adding 50 + 0x1FFFFFFFF then gives 0x1FFFFFFFF,
  // which reads as 0xFFFFFFFF. The last step can lead back to start only if the running total is
  // kept unclamped and just the reading is limited to the uint32 range.
  AdjustNumAllocatedBytes(-static_cast<int64>(start) - 50);
  EXPECT_EQ(0u, GetNumAllocatedBytes());
  AdjustNumAllocatedBytes(50 + 0x1FFFFFFFFll);
  EXPECT_EQ(0xFFFFFFFFu, GetNumAllocatedBytes());
  AdjustNumAllocatedBytes(-0x1FFFFFFFFll + static_cast<int64>(start));
  EXPECT_EQ(start, GetNumAllocatedBytes());
}

TEST(MemoryAllocator, ProxyWithoutNextPermitsAndHasNoLimit) {
  ProxyMemoryAllocator proxy;
  EXPECT_EQ(B_NO_ERROR, proxy.AboutToAllocate(0, 1000000));
  proxy.AboutToFree(0, 10);
  proxy.AllocationFailed(0, 10);
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, proxy.GetMaxNumBytes());
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, proxy.GetNumAvailableBytes(5));
}

TEST(MemoryAllocator, ProxyForwardsEveryOperationAndTheFlag) {
  Ref<testing::RecordingAllocator> end(new testing::RecordingAllocator);
  ProxyMemoryAllocator proxy(end);
  EXPECT_EQ(B_NO_ERROR, proxy.AboutToAllocate(0, 30));
  proxy.AboutToFree(0, 20);
  proxy.AllocationFailed(0, 1);
  end->refuse = true;
  EXPECT_EQ(B_ERROR, proxy.AboutToAllocate(0, 1));
  // 30 from the granted request plus 1 from the refused one: the recorder counts what it is asked
  // for, not what it grants.
  EXPECT_EQ(31u, end->allocated);
  EXPECT_EQ(20u, end->freed);
  EXPECT_EQ("F", end->order);
  EXPECT_EQ(5000u, proxy.GetMaxNumBytes());
  EXPECT_EQ(700u, proxy.GetNumAvailableBytes(0));
  proxy.SetAllocationHasFailed(true);
  EXPECT_TRUE(proxy.HasAllocationFailed());
  EXPECT_TRUE(end->HasAllocationFailed());
}

TEST(MemoryAllocator, UsageLimitRefusesPastTheLimitAndOtherwiseAsksTheNext) {
  struct Case {
    uint32 current, size;
    status_t expected;
    uint32 askedOfNext;
  };
  // Reaching the limit of 1000 exactly is allowed: 999 + 1 passes, 1000 + 1 does not. 0xFFFFFFFF +
  // 1 would wrap to 0 in a uint32 sum and look small, yet must be refused. A refused request never
  // reaches the next allocator, hence its 0.
  const Case cases[] = {
      {0, 1000, B_NO_ERROR, 1000}, {0, 1001, B_ERROR, 0},       {999, 1, B_NO_ERROR, 1},
      {1000, 1, B_ERROR, 0},       {0xFFFFFFFF, 1, B_ERROR, 0}, {10, 0xFFFFFFF0u, B_ERROR, 0},
  };
  for (const Case& c : cases) {
    Ref<testing::RecordingAllocator> end(new testing::RecordingAllocator);
    UsageLimitProxyMemoryAllocator limit(end, 1000);
    EXPECT_EQ(c.expected, limit.AboutToAllocate(c.current, c.size)) << c.current << "+" << c.size;
    EXPECT_EQ(c.askedOfNext, end->allocated) << c.current << "+" << c.size;
  }
}

TEST(MemoryAllocator, UsageLimitFiguresAreTheSmallerOfOwnAndNext) {
  Ref<testing::RecordingAllocator> end(new testing::RecordingAllocator);  // 5000 max, 700 available
  UsageLimitProxyMemoryAllocator tight(end, 1000);
  EXPECT_EQ(1000u, tight.GetMaxNumBytes());
  // 600 is the proxy's own remainder, 1000 - 400. With 100 in use its remainder of 900 gives way
  // to the next allocator's 700.
  EXPECT_EQ(600u, tight.GetNumAvailableBytes(400));
  EXPECT_EQ(700u, tight.GetNumAvailableBytes(100));
  EXPECT_EQ(0u, tight.GetNumAvailableBytes(1000));
  // 1000 - 2000 would wrap to a huge uint32, so usage beyond the limit has to read as 0.
  EXPECT_EQ(0u, tight.GetNumAvailableBytes(2000));
  UsageLimitProxyMemoryAllocator loose(end, 9000);
  EXPECT_EQ(5000u, loose.GetMaxNumBytes());
}

TEST(MemoryAllocator, AutoCleanupForwardsThenCallsItsCallbacksInOrder) {
  // Static so that the lambdas can use it without a capture. It points at the recorder's own
  // string, so forwarding and callbacks leave their marks in one sequence.
  static std::string* order = nullptr;
  Ref<testing::RecordingAllocator> end(new testing::RecordingAllocator);
  order = &end->order;
  AutoCleanupProxyMemoryAllocator cleanup(end);
  ASSERT_EQ(B_NO_ERROR, cleanup.GetCallbacksQueue().AddTail(OutOfMemoryCallbackRef(
                            new FunctionOutOfMemoryCallback([] { *order += '1'; }))));
  // This null reference and the callback without a function after it must be passed over without
  // stopping the run, so that '2' is still reached.
  ASSERT_EQ(B_NO_ERROR, cleanup.GetCallbacksQueue().AddTail(OutOfMemoryCallbackRef()));
  ASSERT_EQ(B_NO_ERROR, cleanup.GetCallbacksQueue().AddTail(
                            OutOfMemoryCallbackRef(new FunctionOutOfMemoryCallback(nullptr))));
  ASSERT_EQ(B_NO_ERROR, cleanup.GetCallbacksQueue().AddTail(OutOfMemoryCallbackRef(
                            new FunctionOutOfMemoryCallback([] { *order += '2'; }))));
  cleanup.AllocationFailed(0, 10);
  EXPECT_EQ("F12", end->order);
  order = nullptr;
}

}  // namespace
}  // namespace korvel
