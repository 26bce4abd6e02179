// Tests of the process-wide skew threshold.
#include "kzgrxd/SkewDetection.h"

#include <gtest/gtest.h>

#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace kzgrxd {
namespace {

TEST(SkewDetection, StartsDisabledAndLogsEachChangeOnce) {
  korvel::testing::ScopedLogCollector log;
  // The stored 0xFFFFFFFF comes back as -1 through the cast to int32; this holds only while no
  // earlier test in the process has set a threshold.
  EXPECT_EQ(-1, GetMinimumSkewDetectionMillis());
  SetMinimumSkewDetectionMillis(250);
  EXPECT_EQ(250, GetMinimumSkewDetectionMillis());
  // The exchange returns 250 again, so the setter leaves early and the line count stays at one.
  SetMinimumSkewDetectionMillis(250);
  EXPECT_EQ(1, log->CountLinesContaining("threshold set to 250ms."));
  SetMinimumSkewDetectionMillis(SKEW_DETECTION_DISABLED);
  EXPECT_EQ(-1, GetMinimumSkewDetectionMillis());
  SetMinimumSkewDetectionMillis(SKEW_DETECTION_DISABLED);
  EXPECT_EQ(1, log->CountLinesContaining("Tarvex skew detection logging disabled."));
}

}  // namespace
}  // namespace kzgrxd
