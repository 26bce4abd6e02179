/*
 * Checks the host helpers against small hand-worked values: index stepping, the checksum and its
 * tail, a bit-packing round trip, bit lengths and the capture count.
 */
#include "kz700/subsys/HostSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(HostSupport, StepControlPointSpecMovesOneIndex) {
  struct Case {
    int direction, index1, index2;
  };
  // Each case starts from indexes 5 and 0, so direction 2 gives 4 and 0; directions 0 and 5 must
  // change nothing.
  const Case cases[] = {{1, 6, 0}, {2, 4, 0}, {3, 5, 1}, {4, 5, -1}, {0, 5, 0}, {5, 5, 0}};
  for (const Case& c : cases) {
    PV44ControlPointSpec s = {12, 5, 0, 99};
    StepControlPointSpec(&s, c.direction);
    EXPECT_EQ(c.index1, s.index0) << c.direction;
    EXPECT_EQ(c.index2, s.index1) << c.direction;
    EXPECT_EQ(12, s.category);
    EXPECT_EQ(99, s.reserved);
  }
}

TEST(HostSupport, ChecksumAddsLittleEndianWordsThenTheTail) {
  // The second word wraps the sum: 0x04030201 + 0xFFFFFFFF = 0x04030200. The three tail bytes then
  // add 0x60.
  const uint8_t d[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30};
  EXPECT_EQ(0u, VT4FileChecksum(d, 0));
  EXPECT_EQ(0x04030201u, VT4FileChecksum(d, 4));
  EXPECT_EQ(0x04030200u, VT4FileChecksum(d, 8));  // wraps
  EXPECT_EQ(0x04030200u + 0x60u, VT4FileChecksum(d, 11));
}

TEST(HostSupport, SubscriptionBitsRoundTrip) {
  uint8_t buf[32] = {0};
  uint8_t* w = buf;
  // 0x5 in four bits is stored as 0, 1, 0, 1, one bit a byte, so 4 + 9 bits move the cursor 13
  // bytes.
  SubscriptionPutBits(0x5, 4, &w);
  SubscriptionPutBits(0x1FF, 9, &w);
  EXPECT_EQ(13, w - buf);
  EXPECT_EQ(0, buf[0]);
  EXPECT_EQ(1, buf[1]);
  EXPECT_EQ(0, buf[2]);
  EXPECT_EQ(1, buf[3]);
  const uint8_t* r = buf;
  EXPECT_EQ(0x5u, SubscriptionGetBits(&r, 4));
  EXPECT_EQ(0x1FFu, SubscriptionGetBits(&r, 9));
  EXPECT_EQ(13, r - buf);
}

TEST(HostSupport, BitLengthOfTheLow16Bits) {
  const struct {
    uint32_t value;
    int bits;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {255, 8}, {0x8000, 16}, {0xFFFF, 16}, {0x10000, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.bits, SubscriptionBitLength(c.value)) << c.value;
}

TEST(HostSupport, CaptureFollowsTheNesting) {
  vt4_capture_nesting = 0;
  EXPECT_FALSE(IsInCapture());
  vt4_capture_nesting = 2;
  EXPECT_TRUE(IsInCapture());
  // The count is a global, so it goes back to 0 for whatever runs next.
  vt4_capture_nesting = 0;
}

}  // namespace
