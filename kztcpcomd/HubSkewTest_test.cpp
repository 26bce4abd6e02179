// Tests of the clock skew test on host-protocol bodies.
#include "kztcpcomd/HubSkewTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace kztcpcomd {
namespace {

std::atomic<uint64> gWallClock{0};
uint64 TestWallClock() { return gWallClock.load(); }

// Stamp: a time-stamp record for clock with the remote stamp (and bit 17 when asked).
std::vector<uint8> Stamp(uint8 clock, uint16 remote, bool bit17 = false) {
  const uint32 v = (static_cast<uint32>(clock) << 24) | (bit17 ? (1u << 17) : 0) | remote;
  return {0x7E,
          static_cast<uint8>(v & 0x7F),
          static_cast<uint8>((v >> 7) & 0x7F),
          static_cast<uint8>((v >> 14) & 0x7F),
          static_cast<uint8>((v >> 21) & 0x7F),
          static_cast<uint8>((v >> 28) & 0x7F)};
}

// Body: a high-priority host-protocol command whose records are the tags 0 to 4 (each with the
// length its tag says) and then the time stamp.
std::vector<uint8> Body(const std::vector<uint8>& stamp) {
  std::vector<uint8> b = {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x00};
  const std::vector<uint8> records = {0x00, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E,  // tag 0: 6 bytes
                                      0x01, 0x02, 0x7E, 0x7E,                    // tag 1: 2 bytes
                                      0x02, 0x00,                                // tag 2: none
                                      0x03, 0x01, 0x7E,                          // tag 3: 1 byte
                                      // tag 4: a length of 6 counted from its length
                                      // groups, so it covers the 7E after them
                                      0x04, 0x7E, 0x06, 0x00, 0x00, 0x00, 0x00, 0x7E,
                                      0x09};  // an unknown tag: one byte
  b.insert(b.end(), records.begin(), records.end());
  b.insert(b.end(), stamp.begin(), stamp.end());
  return b;
}

class SkewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSkewTable();
    SetHubCurrentTimeSource(&TestWallClock);
  }
  void TearDown() override { SetHubCurrentTimeSource(nullptr); }
  void Run(uint64 localTicks, const std::vector<uint8>& stamp) {
    gWallClock = localTicks * 64;
    const std::vector<uint8> b = Body(stamp);
    DoLatencyTest(b.data(), static_cast<uint32>(b.size()), 100);
  }
};

TEST_F(SkewTest, WalksPastEveryRecordKindAndLogsASkewAtTheThreshold) {
  korvel::testing::ScopedLogCollector log;
  Run(1000, Stamp(3, 500));
  EXPECT_EQ(0, log->CountLinesContaining("Skew Clock"));  // 32 ms since the zero stamps
  Run(11000, Stamp(3, 2500));
  EXPECT_TRUE(
      log->HasLine("Skew Clock 3: Detected 512ms skew (local_diff=640ms (11000/1000) ts_diff=128ms "
                   "(2500/500))"));
}

TEST_F(SkewTest, ASkewJustBelowTheThresholdIsNotLogged) {
  korvel::testing::ScopedLogCollector log;
  Run(0, Stamp(7, 0));
  Run(1562, Stamp(7, 0));  // 99.968 ms, rounded towards zero: 99
  EXPECT_EQ(0, log->CountLinesContaining("Skew Clock"));
  Run(1562 + 1563, Stamp(7, 0));  // 100.032 ms: 100
  EXPECT_EQ(1, log->CountLinesContaining("Skew Clock 7: Detected 100ms skew"));
}

TEST_F(SkewTest, BitSeventeenOnlyStoresTheStamps) {
  korvel::testing::ScopedLogCollector log;
  Run(20000, Stamp(2, 100, true));
  EXPECT_EQ(0, log->CountLinesContaining("Skew Clock"));
  Run(20010, Stamp(2, 110));  // against the stored pair: no skew
  EXPECT_EQ(0, log->CountLinesContaining("Skew Clock"));
}

TEST_F(SkewTest, ARecordRunningPastTheBodyEndsTheWalk) {
  korvel::testing::ScopedLogCollector log;
  std::vector<uint8> b = {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x00, 0x01, 0x7F};  // claims 127 bytes
  const std::vector<uint8> stamp = Stamp(4, 9000);
  b.insert(b.end(), stamp.begin(), stamp.end());
  DoLatencyTest(b.data(), static_cast<uint32>(b.size()), 1);
  const std::vector<uint8> cut = {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x00, 0x7E, 0x10, 0x10};
  DoLatencyTest(cut.data(), static_cast<uint32>(cut.size()), 1);
  EXPECT_EQ(0, log->CountLinesContaining("Skew Clock"));
}

}  // namespace
}  // namespace kztcpcomd
