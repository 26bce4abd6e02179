/*
 * Checks what the set-up objects do to the whole process, then the recursive lock they publish.
 * The tests that run in the test process itself expect a multi-threaded set-up to exist already
 * and must leave it as they found it. The death tests call ReleaseTestSetup inside EXPECT_EXIT,
 * whose statement runs in a child process, so the set-up of the parent stays for the other tests.
 */
#include "korvel/system/SetupSystem.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "korvel/system/RecursiveLock.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

TEST(SetupSystem, CompleteSetupPublishesAnEnabledGlobalLock) {
  RecursiveLock* lock = GetGlobalKorvelLock();
  ASSERT_NE(nullptr, lock);
  EXPECT_TRUE(lock->IsEnabled());
  EXPECT_FALSE(_korvelSingleThreadOnly);
}

TEST(SetupSystem, LaterInstancesChangeNothingGlobal) {
  RecursiveLock* before = GetGlobalKorvelLock();
  {
    // An instance exists already, so the count does not pass through 1 here and the argument true
    // is ignored. Its end does not bring the count to 0 either, so the pointer stays.
    ThreadSetupSystem second(true);
    EXPECT_EQ(before, GetGlobalKorvelLock());
    EXPECT_FALSE(_korvelSingleThreadOnly);
  }
  EXPECT_EQ(before, GetGlobalKorvelLock());
}

TEST(SetupSystem, NetworkSetupIgnoresBrokenPipes) {
  struct sigaction sa;
  // With a null new action, sigaction only reports the current one.
  ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &sa));
  EXPECT_EQ(SIG_IGN, sa.sa_handler);
}

TEST(SetupSystemDeathTest, LastThreadSetupWithdrawsTheGlobalLock) {
  EXPECT_EXIT(
      {
        testing::ReleaseTestSetup();
        _exit(GetGlobalKorvelLock() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SetupSystemDeathTest, SingleThreadedSetupDisablesLocksBuiltAfterIt) {
  // The lock called before is built while the flag is still false and keeps working. The global
  // lock is a member built before the constructor body sets the flag, so it is off only because
  // that body disables it explicitly.
  EXPECT_EXIT(
      {
        testing::ReleaseTestSetup();
        RecursiveLock before;
        CompleteSetupSystem css(true);
        RecursiveLock after;
        bool ok = _korvelSingleThreadOnly && before.IsEnabled() && !after.IsEnabled() &&
                  GetGlobalKorvelLock() != nullptr && !GetGlobalKorvelLock()->IsEnabled();
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RecursiveLock, SameThreadMayLockAgain) {
  RecursiveLock lock;
  EXPECT_EQ(B_NO_ERROR, lock.Lock());
  EXPECT_EQ(B_NO_ERROR, lock.Lock());
  EXPECT_EQ(B_NO_ERROR, lock.Unlock());
  EXPECT_EQ(B_NO_ERROR, lock.Unlock());
}

TEST(RecursiveLock, KeepsOtherThreadsOut) {
  RecursiveLock lock;
  int counter = 0;
  auto work = [&]() {
    for (int i = 0; i < 100000; i++) {
      RecursiveLockGuard guard(lock);
      counter++;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads add 100000 each; an increment lost to overlapping access would leave less.
  EXPECT_EQ(200000, counter);
}

TEST(RecursiveLock, DisabledLockDoesNothing) {
  RecursiveLock lock;
  lock.SetEnabled(false);
  EXPECT_EQ(B_NO_ERROR, lock.Unlock());  // not held: a no-op instead of undefined behaviour
  EXPECT_EQ(B_NO_ERROR, lock.Lock());
}

}  // namespace
}  // namespace korvel
