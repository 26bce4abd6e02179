/*
 * Checks the chunked accounting of the shared usage counters by driving the allocator directly or
 * through korvelAlloc, then comparing its reserve and statistics with the raw words of the area.
 * The fixture reads and writes those words through a second handle, which lets a test play another
 * daemon or plant a count left by an earlier process. Whether Words() or Make() runs first
 * matters: the first of them creates the area, and an allocator that finds it existing resets only
 * its own slot. Tests are skipped where System V facilities are unavailable.
 */
#include "korvel/system/SharedUsageLimitProxyMemoryAllocator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "korvel/system/AllocatorTestSupport.h"
#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ScopedGlobalAllocator;

// Slot 2 lives in word 3, because word 0 is the total.
constexpr int32 kSlot = 2;
constexpr uint32 kCounters = 6;

// Every test uses the usage area "T-<pid>" (plus a counter), holding six daemon counters, and
// removes it afterwards. Words() reads it through a handle of its own, as another daemon would.
class SharedUsageLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    // The counter lives across tests, so the first area is named "T-<pid>", the second
    // "T-<pid>-2", and no test meets the words of another.
    static int counter = 0;
    _name = "T-" + std::to_string(getpid());
    if (counter++ > 0) _name += "-" + std::to_string(counter);
  }
  void TearDown() override {
    // The allocators are locals of the test bodies and are already destroyed here, so the
    // fixture's own handle is the last one to let go before the area is removed.
    _other.UnsetArea();
    testing::RemoveArea(_name.c_str());
  }

  Ref<SharedUsageLimitProxyMemoryAllocator> Make(
      uint32 limit = KORVEL_NO_MEMORY_LIMIT,
      const MemoryAllocatorRef& next = MemoryAllocatorRef()) {
    return Ref<SharedUsageLimitProxyMemoryAllocator>(
        new SharedUsageLimitProxyMemoryAllocator(_name.c_str(), kSlot, kCounters, next, limit));
  }

  // The area as another process sees it: created with 28 bytes when missing.
  uint32* Words() {
    // The handle is attached on first use and then kept, so later calls return the same pointer.
    if (_other.GetAreaPointer() == nullptr) {
      EXPECT_EQ(B_NO_ERROR, _other.SetArea(_name.c_str(), 4 * (kCounters + 1)));
    }
    return reinterpret_cast<uint32*>(_other.GetAreaPointer());
  }
  uint32 Total() { return Words()[0]; }
  uint32 Mine() { return Words()[1 + kSlot]; }

  std::string _name;
  SharedMemory _other;
};

TEST_F(SharedUsageLimitTest, FirstHundredByteAllocationTakesOneChunk) {
  auto a = Make();
  ASSERT_TRUE(a->IsAreaAttached());
  EXPECT_EQ(28u, a->GetArea().GetAreaSize());
  void* p;
  {
    ScopedGlobalAllocator installed(a);
    p = korvelAlloc(100);
  }
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(102400u, Total());
  EXPECT_EQ(102400u, Mine());
  // 102,400 - 102,296 = 104, so the policy was asked for 104 bytes, not the 100 the caller wanted.
  EXPECT_EQ(102296, a->GetReserveBytes());
  korvelFree(p);
}

TEST_F(SharedUsageLimitTest, ChunksAreTheNextMultipleAboveTheAllocation) {
  struct Case {
    uint32 internal;
    uint32 chunk;
  };
  // The middle cases sit on either side of a chunk boundary: 102,399 leaves a reserve of 1, while
  // 102,400 takes a second chunk and leaves a whole one.
  for (const Case& c :
       {Case{4, 102400}, Case{102399, 102400}, Case{102400, 204800}, Case{300000, 307200}}) {
    // The previous round's allocator has been destroyed and its word reset, so each case starts
    // from a count of 0.
    auto a = Make();
    EXPECT_EQ(B_NO_ERROR, a->AboutToAllocate(0, c.internal)) << c.internal;
    EXPECT_EQ(c.chunk, Mine()) << c.internal;
    EXPECT_EQ(c.chunk, Total()) << c.internal;
    EXPECT_EQ(static_cast<int64>(c.chunk) - c.internal, a->GetReserveBytes()) << c.internal;
  }
}

TEST_F(SharedUsageLimitTest, ReserveCoversSmallAllocationsWithoutTheSemaphore) {
  auto a = Make();
  ASSERT_EQ(B_NO_ERROR, a->AboutToAllocate(0, 104));
  // The first call leaves a reserve of 102,296. A hundred times 1,000 uses 100,000 of it, so 2,296
  // remain and no refill is needed.
  for (int i = 0; i < 100; i++) ASSERT_EQ(B_NO_ERROR, a->AboutToAllocate(0, 1000));
  // The releases bring the reserve back to 102,296, well under the two chunks at which bytes are
  // given back.
  for (int i = 0; i < 100; i++) a->AboutToFree(0, 1000);
  EXPECT_EQ(1u, a->GetNumSharedChanges());
  // One opening allocation, 100 more and 100 releases make 201 changes, of which only the first
  // reached the area.
  EXPECT_EQ(201u, a->GetNumCounterChanges());
  EXPECT_EQ(102400u, Mine());
}

TEST_F(SharedUsageLimitTest, ReleasePastTwoChunksGivesTheSurplusBack) {
  auto a = Make();
  ASSERT_EQ(B_NO_ERROR, a->AboutToAllocate(0, 300000));  // chunk 307,200, reserve 7,200
  a->AboutToFree(0, 197600);                             // reserve 204,800: kept
  EXPECT_EQ(204800, a->GetReserveBytes());
  EXPECT_EQ(307200u, Mine());
  a->AboutToFree(0, 1);  // reserve 204,801
  EXPECT_EQ(102400, a->GetReserveBytes());
  // What remains is 204,799: 102,399 bytes still in use plus the reserve of one chunk.
  EXPECT_EQ(307200u - 102401u, Mine());
  EXPECT_EQ(307200u - 102401u, Total());
}

TEST_F(SharedUsageLimitTest, CounterLeftByAKilledPredecessorIsSubtracted) {
  // Words() creates the area before the allocator exists, so the constructor takes the path for an
  // existing area.
  Words()[0] = 5000000 + 700;
  Words()[1 + kSlot] = 5000000;
  Words()[1] = 700;
  auto a = Make();
  // 5,000,700 - 5,000,000 leaves the 700 bytes of slot 0, whose own word must not change.
  EXPECT_EQ(700u, Total());
  EXPECT_EQ(0u, Mine());
  EXPECT_EQ(700u, Words()[1]);
}

TEST_F(SharedUsageLimitTest, DestructionTakesThisDaemonsBytesOutOfTheTotal) {
  {
    auto a = Make();
    ASSERT_EQ(B_NO_ERROR, a->AboutToAllocate(0, 500));
    // The area then holds one chunk of 102,400 plus 3,000, and the destructor at the end of the
    // block takes out only the chunk.
    Words()[0] += 3000;  // another daemon's bytes
    EXPECT_EQ(105400u, Total());
  }
  EXPECT_EQ(3000u, Total());
  EXPECT_EQ(0u, Mine());
}

// The limit case: 1 MiB shared by all daemons, another daemon at 1,000,000 bytes.
TEST_F(SharedUsageLimitTest, LimitReachedRunsTheFlushCallbackAndRetriesOnce) {
  struct Case {
    bool flushFreesMemory;
    bool expectBlock;
    uint32 expectedCallbacks;
  };
  // In the first case the callback lowers the total, so the retry fits. In the second nothing is
  // freed, so the retry is refused too and the callback runs again.
  for (const Case& c : {Case{true, true, 1}, Case{false, false, 2}}) {
    // Static, so that the lambda can use these without capturing anything; the values are
    // therefore set afresh for each case.
    static uint32 callbacks;
    static uint32* total;
    static bool frees;
    callbacks = 0;
    frees = c.flushFreesMemory;
    Ref<AutoCleanupProxyMemoryAllocator> cleanup(new AutoCleanupProxyMemoryAllocator);
    ASSERT_EQ(B_NO_ERROR, cleanup->GetCallbacksQueue().AddTail(
                              OutOfMemoryCallbackRef(new FunctionOutOfMemoryCallback([] {
                                callbacks++;
                                if (frees) *total = 200000;  // the other daemon flushed
                              }))));
    auto a = Make(1048576, cleanup);
    // The total is written after construction, since creating the area zeroes its words. A chunk
    // on top of 1,000,000 gives 1,102,400, above the limit of 1,048,576.
    total = &Words()[0];
    *total = 1000000;
    ::testing::internal::CaptureStdout();
    void* p;
    {
      ScopedGlobalAllocator installed(a);
      p = korvelAlloc(100, true);
    }
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.expectBlock, p != nullptr);
    EXPECT_EQ(c.expectedCallbacks, callbacks);
    EXPECT_EQ(!c.expectBlock, a->HasAllocationFailed());
    // 200,000 + 102,400 after the successful retry; a refused change leaves the total untouched.
    EXPECT_EQ(c.expectBlock ? 302400u : 1000000u, *total);
    korvelFree(p);
  }
}

TEST_F(SharedUsageLimitTest, AvailableBytesAndUsageFollowTheSharedWords) {
  auto a = Make(1000000);
  Words()[0] = 400000;
  EXPECT_EQ(600000u, a->GetNumAvailableBytes(0));
  EXPECT_EQ(1000000u, a->GetMaxNumBytes());
  Words()[0] = 1000000;
  EXPECT_EQ(0u, a->GetNumAvailableBytes(0));
  // A total above the limit must report 0 rather than wrap around to a large number.
  Words()[0] = 2000000;
  EXPECT_EQ(0u, a->GetNumAvailableBytes(0));
  Words()[1] = 11;
  // Word 6 is the last of the area and belongs to counter 5, so this checks the upper end of the
  // copy.
  Words()[6] = 66;
  uint32 counts[kCounters];
  ASSERT_EQ(B_NO_ERROR, a->GetCurrentMemoryUsage(counts));
  EXPECT_EQ(11u, counts[0]);
  EXPECT_EQ(66u, counts[5]);
  EXPECT_EQ(B_ERROR, a->GetCurrentMemoryUsage(nullptr));
}

TEST_F(SharedUsageLimitTest, CounterOutsideTheAreaRefusesWhatTheReserveCannotCover) {
  (void)Words();  // 28 bytes: six counters
  // Seven counters would need 32 bytes, but the existing area has 28, so counter 6 has no word of
  // its own.
  SharedUsageLimitProxyMemoryAllocator a(_name.c_str(), 6, 7, MemoryAllocatorRef(),
                                         KORVEL_NO_MEMORY_LIMIT);
  ASSERT_TRUE(a.IsAreaAttached());
  // The reserve is still 0, so even 10 bytes need a shared change, which finds no word.
  EXPECT_EQ(B_ERROR, a.AboutToAllocate(0, 10));
  a.AboutToFree(0, 10);  // releases never fail
  uint32 counts[7];
  ASSERT_EQ(B_NO_ERROR, a.GetCurrentMemoryUsage(counts));
  EXPECT_EQ(0u, counts[6]);
}

TEST_F(SharedUsageLimitTest, UnattachableAreaIsLoggedAndRefusesAllocations) {
  // A null name makes SetArea fail, which leaves the allocator without an area.
  SharedUsageLimitProxyMemoryAllocator a(nullptr, kSlot, kCounters, MemoryAllocatorRef(),
                                         KORVEL_NO_MEMORY_LIMIT);
  EXPECT_FALSE(a.IsAreaAttached());
  EXPECT_EQ(B_ERROR, a.AboutToAllocate(0, 10));
  EXPECT_EQ(KORVEL_NO_MEMORY_LIMIT, a.GetNumAvailableBytes(0));
  uint32 counts[kCounters];
  EXPECT_EQ(B_ERROR, a.GetCurrentMemoryUsage(counts));
}

}  // namespace
}  // namespace korvel
