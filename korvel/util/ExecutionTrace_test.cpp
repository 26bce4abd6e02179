/*
 * Checks how a checkpoint is packed, how the ring wraps, and that a ring moved into shared memory
 * can be read through a second handle. The tests read the ring's words directly, so they depend on
 * the exact position of each value and of the end marker. Resetting to the private ring around
 * each test also returns the next position to 0, which the fixed indexes rely on.
 */
#include "korvel/util/ExecutionTrace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// The ring is process-wide: every test starts from a fresh private ring and leaves one behind.
class ExecutionTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTraceValuesLocation(nullptr); }
  void TearDown() override { SetTraceValuesLocation(nullptr); }
};

uint32 GetPeakValue() {
  KORVEL_TRACE_CHECKPOINT;
  // Yields the line of the checkpoint just above; the two statements must stay on adjacent lines.
  return __LINE__ - 1;
}

TEST_F(ExecutionTraceTest, CheckpointHoldsTheFunctionsFirstTwoLettersAndTheLine) {
  const uint32 line = GetPeakValue();
  EXPECT_EQ((uint32('G') << 24) | (uint32('e') << 16) | line, GetTraceValuesLocation()[0]);
  EXPECT_EQ(KORVEL_TRACE_END_MARKER, GetTraceValuesLocation()[1]);
  // Only the low 16 bits of the line survive, so 0x12345 becomes 0x2345; the one-letter name
  // leaves the second tag byte 0.
  EXPECT_EQ(0x41000000u | 0x2345u, MakeTraceCheckpoint("A", 0x12345));
  EXPECT_EQ(0u, MakeTraceCheckpoint(nullptr, 0));
}

TEST_F(ExecutionTraceTest, AfterTwentyThreeCheckpointsTheRingHoldsTheLastNine) {
  // Value i lands at position (i - 1) % 10, so 23 goes to 2 and the marker to 3, where it replaces
  // 14.
  for (uint32 i = 1; i <= 23; i++) RecordTraceCheckpoint(i);
  volatile uint32* ring = GetTraceValuesLocation();
  EXPECT_EQ(KORVEL_TRACE_END_MARKER, ring[3]);
  // Positions 4 to 9 and then 0 to 2 hold checkpoints 15 to 23; the newest is at position 2.
  const uint32 order[] = {4, 5, 6, 7, 8, 9, 0, 1, 2};
  for (uint32 k = 0; k < 9; k++) EXPECT_EQ(15 + k, ring[order[k]]) << "position " << order[k];
}

TEST_F(ExecutionTraceTest, MovedRingIsClearedAndSeenThroughAnotherHandleOfTheArea) {
  const std::string why = testing::SystemVUnavailableReason();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string name = testing::UniqueAreaName("korvel-trace-");
  SharedMemory mine;
  SharedMemory watcher;
  // Eleven words: the ring of ten starts at the second one, so both handles add 1 to their area
  // pointer.
  ASSERT_EQ(B_NO_ERROR, mine.SetArea(name.c_str(), 4 * 11));
  ASSERT_EQ(B_NO_ERROR, watcher.SetArea(name.c_str()));
  volatile uint32* slot = reinterpret_cast<volatile uint32*>(mine.GetAreaPointer()) + 1;
  // Filled with non-zero words so that the zeros expected later prove the move cleared them.
  for (uint32 i = 0; i < 10; i++) slot[i] = 77;
  RecordTraceCheckpoint(5);  // in the private ring: not copied
  SetTraceValuesLocation(slot);
  RecordTraceCheckpoint(0x12340001);
  const uint32* seen = reinterpret_cast<const uint32*>(watcher.GetAreaPointer()) + 1;
  EXPECT_EQ(0x12340001u, seen[0]);
  EXPECT_EQ(KORVEL_TRACE_END_MARKER, seen[1]);
  for (uint32 i = 2; i < 10; i++) EXPECT_EQ(0u, seen[i]);
  // The ring must leave the area before it is deleted, or later checkpoints would still be written
  // there.
  SetTraceValuesLocation(nullptr);
  RecordTraceCheckpoint(9);
  EXPECT_EQ(KORVEL_TRACE_END_MARKER, seen[1]);  // the shared ring no longer changes
  watcher.UnsetArea();
  EXPECT_EQ(B_NO_ERROR, mine.DeleteArea());
}

}  // namespace
}  // namespace korvel
