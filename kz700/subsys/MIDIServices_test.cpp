/*
 * Checks the throttle arithmetic, the order and limits of a queue, the port mappings and the tick
 * wait; the throttle test resets the shared table before and after.
 */
#include "kz700/subsys/MIDIServices.h"

#include <gtest/gtest.h>

namespace {

TEST(MIDIServices, ThrottleDrainsAtThePortRate) {
  MDSERIAL_ResetThrottle();
  MDSERIAL_SetPortThroughput(2, 38400, 50);
  EXPECT_EQ(240, MDSERIAL_ThrottleLimit(2));
  // 38400 bits a second are 4800 bytes, so 15 ms drain 72: 300 - 72 = 228, which is back under the
  // limit of 240.
  MDSERIAL_MarkSentBytes(2, 300);
  EXPECT_FALSE(MDSERIAL_ThrottleSpaceAvailable(2));
  MDSERIAL_NoteMillisecondsElapsed(15);
  EXPECT_EQ(228, MDSERIAL_ThrottleCount(2));
  EXPECT_TRUE(MDSERIAL_ThrottleSpaceAvailable(2));
  MDSERIAL_NoteMillisecondsElapsed(1000);
  EXPECT_EQ(0, MDSERIAL_ThrottleCount(2));
  MDSERIAL_MarkSentBytes(9, 1000);  // outside 1..5: port 1
  EXPECT_EQ(1000, MDSERIAL_ThrottleCount(1));
  MDSERIAL_ResetThrottle();
}

TEST(MIDIServices, QueueHoldsItsCapacityInOrder) {
  MIDIMsgQ q;
  ASSERT_TRUE(MIDIMsgQ_Create(&q, 3));
  MIDIMsg m = {0x90, 1, 2, 0}, out;
  EXPECT_FALSE(MIDIMsgQ_Get(&q, &out));
  for (uint8_t i = 0; i < 3; i++) {
    m.data1 = i;
    EXPECT_TRUE(MIDIMsgQ_Put(&q, &m));
  }
  // The refused fourth entry must leave the three stored ones as they were.
  EXPECT_FALSE(MIDIMsgQ_Put(&q, &m));
  for (uint8_t i = 0; i < 3; i++) {
    ASSERT_TRUE(MIDIMsgQ_Get(&q, &out));
    EXPECT_EQ(i, out.data1);
  }
  EXPECT_FALSE(MIDIMsgQ_Get(&q, &out));
  MIDIMsgQ_Free(&q);
  EXPECT_FALSE(MIDIMsgQ_Create(&q, 0));
}

TEST(MIDIServices, PortMappingsAndLatch) {
  // The index is the port number: 0 and 1 have no serial port, and in the reverse table 4 is past
  // the last one.
  const int toHi[6] = {-1, -1, 1, 2, 3, 0};
  for (int p = 0; p < 6; p++) EXPECT_EQ(toHi[p], PRAXPortToHiSerialPort(p)) << p;
  const int back[5] = {5, 2, 3, 4, 0};
  for (int p = 0; p < 5; p++) EXPECT_EQ(back[p], HiSerialPortToPRAXPort(p)) << p;
  LATCH_Init();
  for (int s = 0; s < 8; s++) EXPECT_EQ(0, LATCH_DummyWriteAddress[s]);
  const uint32_t a = TIMER_GET_COUNT(0);
  TIMER_WaitmSecond();
  EXPECT_GT(TIMER_DiffTime(a), 40000u);
}

}  // namespace
