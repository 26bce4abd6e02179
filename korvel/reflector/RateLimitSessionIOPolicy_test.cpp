/*
 * Drives the policy by hand through the calls a server cycle makes, with made-up times in
 * microseconds, so the results are exact and nothing waits. Most checks use 1000 bytes per second,
 * where one byte drains each millisecond.
 */
#include "korvel/reflector/RateLimitSessionIOPolicy.h"

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Two holders; session pointers are only compared, never used.
AbstractReflectSession* const kA = reinterpret_cast<AbstractReflectSession*>(0x10);
AbstractReflectSession* const kB = reinterpret_cast<AbstractReflectSession*>(0x20);

TEST(RateLimitSessionIOPolicy, ExampleOfTwoWritersShareTheLimitAndWaitForTheDrain) {
  RateLimitSessionIOPolicy p(1000, 2048);
  const PolicyHolder a(kA, false), b(kB, false);
  const uint64 t0 = 5000000;
  p.BeginIO(t0);
  EXPECT_EQ(0u, p.GetTally());
  ASSERT_TRUE(p.OkayToTransfer(a));
  ASSERT_TRUE(p.OkayToTransfer(b));
  // The empty tally leaves 2048 bytes of room, split between two admitted holders.
  EXPECT_EQ(1024u, p.GetMaxTransferChunkSize(a));
  EXPECT_EQ(1024u, p.GetMaxTransferChunkSize(b));
  p.BytesTransferred(a, 1024);
  p.BytesTransferred(b, 1024);
  p.EndIO(t0);
  EXPECT_EQ(2048u, p.GetTally());

  // 10 ms later 10 bytes have drained: still above half, nobody goes.
  const uint64 t1 = t0 + 10000;
  p.BeginIO(t1);
  EXPECT_EQ(2038u, p.GetTally());
  EXPECT_FALSE(p.OkayToTransfer(a));
  EXPECT_FALSE(p.OkayToTransfer(b));
  const uint64 pulseAt = p.GetPulseTime(t1, KORVEL_TIME_NEVER);
  // 2038 bytes at 1000 bytes per second need 2038000 microseconds to drain.
  EXPECT_EQ(t1 + 2038u * 1000u, pulseAt);
  p.EndIO(t1);

  p.Pulse(pulseAt, pulseAt);
  EXPECT_EQ(0u, p.GetTally());
  p.BeginIO(pulseAt + 1000);
  EXPECT_TRUE(p.OkayToTransfer(a));
  EXPECT_TRUE(p.OkayToTransfer(b));
  EXPECT_EQ(1024u, p.GetMaxTransferChunkSize(a));
}

TEST(RateLimitSessionIOPolicy, PulseAdvancesTheTallyTimeSoDrainIsNotCountedTwice) {
  RateLimitSessionIOPolicy p(1000, 2048);
  const PolicyHolder a(kA, true);
  p.BeginIO(1000000);
  ASSERT_TRUE(p.OkayToTransfer(a));
  p.BytesTransferred(a, 2048);
  p.BeginIO(1100000);  // 100 bytes drained
  EXPECT_EQ(1948u, p.GetTally());
  p.Pulse(1500000, 1500000);  // 400 more
  EXPECT_EQ(1548u, p.GetTally());
  EXPECT_EQ(1500000u, p.GetLastTallyTime());
  // Counted from 1100000 instead, the drain would be 500 and the tally 1048.
  p.BeginIO(1600000);  // only the 100 since the pulse
  EXPECT_EQ(1448u, p.GetTally());
}

TEST(RateLimitSessionIOPolicy, ZeroRateAdmitsNobodyAndNeverAsksForAPulse) {
  RateLimitSessionIOPolicy p(0, 2048);
  const PolicyHolder a(kA, true);
  for (uint64 t = 1; t < 5; t++) {
    p.BeginIO(t * 1000000);
    EXPECT_FALSE(p.OkayToTransfer(a));
    EXPECT_EQ(KORVEL_TIME_NEVER, p.GetPulseTime(t * 1000000, KORVEL_TIME_NEVER));
  }
}

TEST(RateLimitSessionIOPolicy, ChunkSizeIsZeroAtTheLimitAndWithoutParticipants) {
  RateLimitSessionIOPolicy p(1000, 100);
  const PolicyHolder a(kA, true);
  p.BeginIO(1000000);
  // Nobody has been admitted yet, so there is no number to divide by.
  EXPECT_EQ(0u, p.GetMaxTransferChunkSize(a));
  ASSERT_TRUE(p.OkayToTransfer(a));
  EXPECT_EQ(100u, p.GetMaxTransferChunkSize(a));
  // The tally may pass the limit. Subtracting 150 from 100 unsigned would wrap to a huge chunk,
  // hence the 0.
  p.BytesTransferred(a, 150);
  EXPECT_EQ(0u, p.GetMaxTransferChunkSize(a));
}

TEST(RateLimitSessionIOPolicy, LongIdleSpellDrainsEverythingInsteadOfWrapping) {
  RateLimitSessionIOPolicy p(0xFFFFFFFF, 0xFFFFFFFF);
  const PolicyHolder a(kA, true);
  // Starts at 1 because a last tally time of 0 means that none was taken yet.
  p.BeginIO(1);
  ASSERT_TRUE(p.OkayToTransfer(a));
  p.BytesTransferred(a, 0xFFFFFFF0);
  // Elapsed time multiplied by this rate would not even fit in 64 bits.
  p.BeginIO(1 + 1000000ull * 5000);  // 5000 s at 4 GB/s: far more than 32 bits of bytes
  EXPECT_EQ(0u, p.GetTally());
}

}  // namespace
}  // namespace korvel
