/*
 * Checks the accounting allocation routine by exact numbers: the process total, the size stored
 * with a block, what a policy was told, and the text printed on failure. Tests that need a policy
 * configure a RecordingAllocator, hand it to ScopedGlobalAllocator and read its fields after the
 * calls. Totals are compared with a value read earlier in the same test, because other blocks of
 * the process are counted too. Failure output is captured around the failing call, and the
 * policy's order string is expected to show one F for each failure report.
 */
#include "korvel/system/KorvelAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "korvel/system/AllocatorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::RecordingAllocator;
using testing::ScopedGlobalAllocator;

// Size 0 is part of the list because it must give a real block that still counts 4 bytes.
TEST(KorvelAlloc, BlocksAreAlignedAndCountTheirSizePlusFour) {
  for (uint32 size : {0u, 1u, 7u, 16u, 100u, 4095u}) {
    const uint32 before = GetNumAllocatedBytes();
    void* p = korvelAlloc(size);
    ASSERT_NE(nullptr, p) << size;
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 16) << size;
    EXPECT_EQ(size, korvelGetBlockSize(p));
    EXPECT_EQ(before + size + 4, GetNumAllocatedBytes()) << size;
    // Fills all of the caller's bytes. The free below reads the size from the header, so the total
    // only returns to its start if the header was left alone.
    std::memset(p, 0xAB, size);
    korvelFree(p);
    EXPECT_EQ(before, GetNumAllocatedBytes()) << size;
  }
  korvelFree(nullptr);
}

TEST(KorvelAlloc, ReallocOfNullAllocatesAndToZeroFrees) {
  const uint32 before = GetNumAllocatedBytes();
  void* p = korvelRealloc(nullptr, 10);
  ASSERT_NE(nullptr, p);
  // 10 user bytes plus 4 of overhead.
  EXPECT_EQ(before + 14, GetNumAllocatedBytes());
  // An equal size must answer the same pointer, so p stays usable for the next call.
  EXPECT_EQ(p, korvelRealloc(p, 10));
  EXPECT_EQ(nullptr, korvelRealloc(p, 0));
  EXPECT_EQ(before, GetNumAllocatedBytes());
}

TEST(KorvelAlloc, ReallocKeepsTheBytesAndCountsGrowthAndShrinkage) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  ScopedGlobalAllocator installed(policy);
  const uint32 before = GetNumAllocatedBytes();
  char* p = static_cast<char*>(korvelAlloc(6));
  ASSERT_NE(nullptr, p);
  std::memcpy(p, "abcdef", 6);
  p = static_cast<char*>(korvelRealloc(p, 1000));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, std::memcmp(p, "abcdef", 6));
  EXPECT_EQ(before + 1004, GetNumAllocatedBytes());
  // The first block counts 6 + 4 = 10 and the growth adds 1004 - 10 = 994, which makes 1004 in
  // all.
  EXPECT_EQ(10u + 994u, policy->allocated);
  p = static_cast<char*>(korvelRealloc(p, 3));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, std::memcmp(p, "abc", 3));
  EXPECT_EQ(before + 7, GetNumAllocatedBytes());
  // Shrinking from 1000 to 3 bytes goes from 1004 to 7 counted bytes, so 997 are released. The
  // final free adds the last 7, and the sum matches the 1004 that were allocated.
  EXPECT_EQ(997u, policy->freed);
  korvelFree(p);
  EXPECT_EQ(before, GetNumAllocatedBytes());
  EXPECT_EQ(1004u, policy->freed);
}

TEST(KorvelAlloc, RefusedAllocationPrintsItsLineRetriesOnceAndSetsTheFlag) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  policy->refuseAbove = 1000;
  ScopedGlobalAllocator installed(policy);
  const uint32 before = GetNumAllocatedBytes();
  ::testing::internal::CaptureStdout();
  void* p = korvelAlloc(2000, true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(before, GetNumAllocatedBytes());
  // One question for the first attempt and one for the retry. Each refusal also reports and
  // prints, hence the two F and the doubled line below.
  EXPECT_EQ(2u, policy->numAllocateCalls);
  EXPECT_EQ("FF", policy->order);
  EXPECT_TRUE(policy->HasAllocationFailed());
  const std::string line =
      "korvelAlloc:  allocation failure (tried to allocate 2004 internal bytes / 2000 user "
      "bytes)\n";
  EXPECT_EQ(line + line, out);
}

TEST(KorvelAlloc, RefusedAllocationWithoutRetryLeavesTheFlagClear) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  policy->refuse = true;
  ScopedGlobalAllocator installed(policy);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, korvelAlloc(10, false));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ("F", policy->order);
  // The flag is set only after a failed retry, so a single refused attempt reports once and leaves
  // it clear.
  EXPECT_FALSE(policy->HasAllocationFailed());
}

TEST(KorvelAlloc, RefusedGrowthKeepsTheOldBlockAndPrintsTheGrowLine) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  // Lets the first block through with its 104 counted bytes, while the later growth by 900 is
  // refused.
  policy->refuseAbove = 500;
  ScopedGlobalAllocator installed(policy);
  char* p = static_cast<char*>(korvelAlloc(100));
  ASSERT_NE(nullptr, p);
  std::memcpy(p, "keep", 4);
  // Read after the first block was taken, so it includes that block. An unchanged total then shows
  // that the refused growth counted nothing.
  const uint32 before = GetNumAllocatedBytes();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, korvelRealloc(p, 1000, true));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, std::memcmp(p, "keep", 4));
  // The size in the header must still be the old one, or the free at the end would subtract the
  // wrong amount.
  EXPECT_EQ(100u, korvelGetBlockSize(p));
  EXPECT_EQ(before, GetNumAllocatedBytes());
  EXPECT_EQ("FF", policy->order);
  EXPECT_TRUE(policy->HasAllocationFailed());
  const std::string line =
      "korvelRealloc:  reallocation failure (tried to grow 104->1004 internal bytes / 100->1000 "
      "user bytes))\n";
  EXPECT_EQ(line + line, out);
  korvelFree(p);
}

TEST(KorvelAlloc, WithoutAnAllocatorTooLargeRequestsFailSilently) {
  ::testing::internal::CaptureStdout();
  // 0xFFFFFFFF lies above KORVEL_ALLOC_MAX_SIZE (0xFFFFFFEF), so the request is turned down before
  // malloc is reached.
  EXPECT_EQ(nullptr, korvelAlloc(0xFFFFFFFF));
  void* p = korvelAlloc(8);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, korvelRealloc(p, 0xFFFFFFFF));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(8u, korvelGetBlockSize(p));
  korvelFree(p);
}

// A clean-up callback that allocates while memory is refused must not start another round of
// failure handling from inside the first one.
TEST(KorvelAlloc, AllocationsInsideTheFailureCallbackAreNotRetried) {
  // Static, so that the lambda below can use both variables without capturing them.
  static uint32 calls = 0;
  // Starts as a non-null dummy: finding null at the end proves that the callback's own allocation
  // ran and was refused.
  static void* inner = reinterpret_cast<void*>(1);
  calls = 0;
  Ref<RecordingAllocator> end(new RecordingAllocator);
  end->refuse = true;
  Ref<AutoCleanupProxyMemoryAllocator> cleanup(new AutoCleanupProxyMemoryAllocator(end));
  ASSERT_EQ(B_NO_ERROR, cleanup->GetCallbacksQueue().AddTail(
                            OutOfMemoryCallbackRef(new FunctionOutOfMemoryCallback([] {
                              calls++;
                              inner = korvelAlloc(50, true);
                            }))));
  ScopedGlobalAllocator installed(cleanup);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, korvelAlloc(10, true));
  (void)::testing::internal::GetCapturedStdout();
  // The callback runs once for the first attempt and once for the retry. Its own refused
  // allocations add no further rounds, although they ask for a retry, so the policy at the end
  // also sees just two failures.
  EXPECT_EQ(2u, calls);
  EXPECT_EQ(nullptr, inner);
  EXPECT_EQ("FF", end->order);
}

TEST(KorvelAlloc, TryMallocGoesThroughTheRoutine) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  ScopedGlobalAllocator installed(policy);
  void* p = TryMalloc(40);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(40u, korvelGetBlockSize(p));
  EXPECT_EQ(44u, policy->allocated);
  // Unlike korvelRealloc, which frees on size 0, this call leaves a block of 1 byte. Counted bytes
  // fall from 44 to 5, so 39 are released here and 5 by TryFree, together the 44 expected below.
  p = TryRealloc(p, 0);  // keeps a small block
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1u, korvelGetBlockSize(p));
  TryFree(p);
  EXPECT_EQ(44u, policy->freed);
  policy->refuse = true;
  ::testing::internal::CaptureStdout();
  // Captured so that the failure text stays out of the test's own output.
  EXPECT_EQ(nullptr, TryMalloc(10));
  (void)::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace korvel
