#include "korvel/system/Time.h"

#include <gtest/gtest.h>
#include <time.h>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

TEST(RunTime, NeverDecreases) {
  uint64 prev = GetRunTime64();
  EXPECT_GT(prev, 0u);
  for (int i = 0; i < 1000; i++) {
    uint64 now = GetRunTime64();
    ASSERT_GE(now, prev);
    prev = now;
  }
}

TEST(RunTime, KeepsIncreasingAcrossAWrapOfTheTickCounter) {
  uint32 prevTicks = 0;
  uint64 wrap = 0;
  uint64 beforeWrap = RunTimeTicksToMicros(0xFFFFFF00u, 100, prevTicks, wrap);
  EXPECT_EQ(0xFFFFFF00ull * 10000ull, beforeWrap);
  uint64 afterWrap = RunTimeTicksToMicros(0x10u, 100, prevTicks, wrap);
  EXPECT_EQ(1ull << 32, wrap);
  EXPECT_EQ(((1ull << 32) + 0x10u) * 10000ull, afterWrap);
  EXPECT_GT(afterWrap, beforeWrap);
  EXPECT_EQ(afterWrap, RunTimeTicksToMicros(0x10u, 100, prevTicks, wrap));  // no second wrap
}

TEST(CurrentTime, UtcMatchesTheSystemClock) {
  uint64 now = GetCurrentTime64(0);
  uint64 sys = static_cast<uint64>(time(nullptr)) * 1000000ull;
  EXPECT_LT((now > sys) ? now - sys : sys - now, 2000000ull);
}

TEST(CurrentTime, LocalTimeDiffersByTheLocalOffset) {
  time_t t = time(nullptr);
  struct tm local;
  ASSERT_NE(nullptr, localtime_r(&t, &local));
  int64 expected = static_cast<int64>(local.tm_gmtoff) * 1000000;
  int64 diff = static_cast<int64>(GetCurrentTime64(1)) - static_cast<int64>(GetCurrentTime64(0));
  EXPECT_LT(std::llabs(diff - expected), 2000000);
}

}  // namespace
}  // namespace korvel
