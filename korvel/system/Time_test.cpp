/*
 * Compares the two clocks with the system's own and feeds the tick conversion a counter by hand.
 * The comparisons allow a margin because time passes between two readings; the conversion depends
 * only on its arguments and the caller's state, so its results are checked exactly.
 */
#include "korvel/system/Time.h"

#include <gtest/gtest.h>
#include <time.h>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

TEST(RunTime, NeverDecreases) {
  uint64 prev = GetRunTime64();
  // 0 is the value returned when the clock cannot be read.
  EXPECT_GT(prev, 0u);
  for (int i = 0; i < 1000; i++) {
    uint64 now = GetRunTime64();
    ASSERT_GE(now, prev);
    prev = now;
  }
}

TEST(RunTime, FollowsTheMonotonicClockInMicroseconds) {
  // A tick clock steps by whole ticks (10 ms); the monotonic clock moves by microseconds. The
  // smallest of many steps shows the resolution, whatever preemption did to a few of them.
  uint64 smallestStep = KORVEL_TIME_NEVER;
  uint64 prev = GetRunTime64();
  // The limit on spins ends the loop even if the clock never moves.
  for (int steps = 0, spins = 0; steps < 100 && spins < 100000000; spins++) {
    const uint64 now = GetRunTime64();
    if (now == prev) continue;
    if (now - prev < smallestStep) smallestStep = now - prev;
    prev = now;
    steps++;
  }
  EXPECT_LT(smallestStep, 1000u);
  const uint64 next = GetRunTime64();
  struct timespec ts;
  ASSERT_EQ(0, clock_gettime(CLOCK_MONOTONIC, &ts));
  const uint64 system = static_cast<uint64>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000;
  // The earlier reading cannot be larger, as both are cut to whole microseconds in the same way.
  EXPECT_LE(next, system);
  EXPECT_LT(system - next, 1000000u);
}

TEST(RunTime, KeepsIncreasingAcrossAWrapOfTheTickCounter) {
  uint32 prevTicks = 0;
  uint64 wrap = 0;
  // At 100 ticks per second a tick is 10000 microseconds.
  uint64 beforeWrap = RunTimeTicksToMicros(0xFFFFFF00u, 100, prevTicks, wrap);
  EXPECT_EQ(0xFFFFFF00ull * 10000ull, beforeWrap);
  // 0x10 is below the previous 0xFFFFFF00, so the offset grows by 2^32 and the result keeps
  // rising.
  uint64 afterWrap = RunTimeTicksToMicros(0x10u, 100, prevTicks, wrap);
  EXPECT_EQ(1ull << 32, wrap);
  EXPECT_EQ(((1ull << 32) + 0x10u) * 10000ull, afterWrap);
  EXPECT_GT(afterWrap, beforeWrap);
  EXPECT_EQ(afterWrap, RunTimeTicksToMicros(0x10u, 100, prevTicks, wrap));  // no second wrap
}

TEST(CurrentTime, UtcMatchesTheSystemClock) {
  uint64 now = GetCurrentTime64(0);
  uint64 sys = static_cast<uint64>(time(nullptr)) * 1000000ull;
  // time() drops the fraction of a second, so the readings can differ by almost a second. The
  // larger comes first because unsigned subtraction would wrap.
  EXPECT_LT((now > sys) ? now - sys : sys - now, 2000000ull);
}

TEST(CurrentTime, LocalTimeDiffersByTheLocalOffset) {
  time_t t = time(nullptr);
  struct tm local;
  ASSERT_NE(nullptr, localtime_r(&t, &local));
  int64 expected = static_cast<int64>(local.tm_gmtoff) * 1000000;
  int64 diff = static_cast<int64>(GetCurrentTime64(1)) - static_cast<int64>(GetCurrentTime64(0));
  // The two readings are taken one after the other, so the difference is not exactly the offset.
  EXPECT_LT(std::llabs(diff - expected), 2000000);
}

}  // namespace
}  // namespace korvel
