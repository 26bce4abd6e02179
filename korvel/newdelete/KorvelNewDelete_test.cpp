/*
 * Exercises the replaced operators through real new and delete expressions and checks counting,
 * alignment and failure. The counting tests take the process total first and expect it back after
 * the deletes, so a block freed by the wrong route would show up. The refusal tests install a
 * policy for one scope, capture stdout around the refused calls, and then check the results or the
 * order of events the policy recorded.
 */
#include "korvel/newdelete/KorvelNewDelete.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "korvel/system/AllocatorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::RecordingAllocator;
using testing::ScopedGlobalAllocator;

struct alignas(64) Wide {
  char bytes[64];
};

TEST(KorvelNewDelete, NewAndDeleteAreCountedByTheRoutine) {
  ASSERT_TRUE(IsGlobalNewDeleteReplaced());
  const uint32 before = GetNumAllocatedBytes();
  char* p = new char[1000];
  // A request of 1000 raises the total by 1004: the accounting adds 4 bytes of its own, which
  // korvelGetBlockSize leaves out.
  EXPECT_EQ(before + 1004, GetNumAllocatedBytes());
  EXPECT_EQ(1000u, korvelGetBlockSize(p));
  delete[] p;
  EXPECT_EQ(before, GetNumAllocatedBytes());
}

TEST(KorvelNewDelete, AlignedNewIsAlignedAndCounted) {
  const uint32 before = GetNumAllocatedBytes();
  Wide* w = new Wide[3];
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(w) % 64);
  EXPECT_GT(GetNumAllocatedBytes(), before + 3 * 64);
  delete[] w;
  Wide* one = new (std::nothrow) Wide;
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(one) % 64);
  delete one;
  EXPECT_EQ(before, GetNumAllocatedBytes());
}

TEST(KorvelNewDelete, RefusedThrowingNewThrowsAfterTheRetry) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  policy->refuseAbove = 1 << 20;
  ScopedGlobalAllocator installed(policy);
  ::testing::internal::CaptureStdout();
  bool threw = false;
  try {
    // 2 << 20 is 2097152, above the 1048576 limit. The volatile pointer keeps the new and delete
    // pair in the program; a compiler may otherwise drop it, and nothing would throw.
    char* volatile p = new char[2 << 20];
    delete[] p;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(threw);
  // One F for the first attempt and one for the retry.
  EXPECT_EQ("FF", policy->order);
  EXPECT_TRUE(policy->HasAllocationFailed());
}

TEST(KorvelNewDelete, RefusedNothrowNewAndTryNewGiveNull) {
  Ref<RecordingAllocator> policy(new RecordingAllocator);
  policy->refuseAbove = 1 << 20;
  ScopedGlobalAllocator installed(policy);
  struct Big {
    char bytes[2 << 20];
  };
  ::testing::internal::CaptureStdout();
  Big* a = new (std::nothrow) Big;
  Big* b = TryNew<Big>();
  // 32768 elements of 64 bytes make 2 MiB again, this time through the aligned array form.
  Wide* c = new (std::nothrow) Wide[(2 << 20) / 64];
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ(nullptr, c);
}

TEST(KorvelNewDelete, FlushCallbackThatFreesMemoryLetsTheRetrySucceed) {
  // The first attempt is refused; the clean-up callback lifts the refusal, so the retry passes.
  static RecordingAllocator* end = nullptr;
  Ref<RecordingAllocator> endRef(new RecordingAllocator);
  end = endRef();
  end->refuse = true;
  Ref<AutoCleanupProxyMemoryAllocator> cleanup(new AutoCleanupProxyMemoryAllocator(endRef));
  ASSERT_EQ(B_NO_ERROR, cleanup->GetCallbacksQueue().AddTail(OutOfMemoryCallbackRef(
                            new FunctionOutOfMemoryCallback([] { end->refuse = false; }))));
  std::string* s = nullptr;
  ::testing::internal::CaptureStdout();
  {
    ScopedGlobalAllocator installed(cleanup);
    s = new std::string(100, 'x');
  }
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(100u, s->size());
  // A single F: only the first attempt was refused, and allocations after the callback went
  // through.
  EXPECT_EQ("F", end->order);
  EXPECT_FALSE(cleanup->HasAllocationFailed());
  delete s;
  end = nullptr;
}

}  // namespace
}  // namespace korvel
