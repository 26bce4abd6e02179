/*
 * Pins down the byte form of Rect: its size, coordinate order and little-endian layout, and how
 * Unflatten treats input that is too long or too short. It also checks which type codes a Rect
 * accepts.
 */
#include "korvel/util/Rect.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(Rect, DefaultIsEmptyAndFlattensToZeroZeroMinusOneMinusOne) {
  const Rect r;
  EXPECT_EQ(0x52454354u, r.TypeCode());
  EXPECT_TRUE(r.IsFixedSize());
  EXPECT_EQ(16u, r.FlattenedSize());
  uint8 bytes[16];
  r.Flatten(bytes);
  EXPECT_EQ(0.0f, ReadLEFloat(bytes));
  EXPECT_EQ(0.0f, ReadLEFloat(bytes + 4));
  EXPECT_EQ(-1.0f, ReadLEFloat(bytes + 8));
  EXPECT_EQ(-1.0f, ReadLEFloat(bytes + 12));
}

TEST(Rect, FlattensLeftTopRightBottomAndReadsThemBack) {
  const Rect r(1.0f, 2.0f, 3.0f, 4.0f);
  uint8 bytes[20];
  r.Flatten(bytes);
  // 1.0f is 0x3F800000, so with the low byte first it is stored as 00 00 80 3F.
  const uint8 expected[16] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                              0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40};
  EXPECT_EQ(0, std::memcmp(expected, bytes, 16));

  // Fills the four spare bytes with a fifth float, which Unflatten must ignore.
  WriteLEFloat(bytes + 16, 9.0f);
  Rect back;
  EXPECT_EQ(B_NO_ERROR, back.Unflatten(bytes, 20));
  EXPECT_EQ(r, back);
  EXPECT_EQ(1.0f, back.left());
  EXPECT_EQ(2.0f, back.top());
  EXPECT_EQ(3.0f, back.right());
  EXPECT_EQ(4.0f, back.bottom());
}

TEST(Rect, UnflattenOfFifteenBytesFailsAndKeepsCoordinates) {
  uint8 bytes[15] = {0};
  // Nonzero coordinates, so that even a partial read of the zero bytes would show.
  Rect r(5.0f, 6.0f, 7.0f, 8.0f);
  EXPECT_EQ(B_ERROR, r.Unflatten(bytes, 15));
  EXPECT_EQ(Rect(5.0f, 6.0f, 7.0f, 8.0f), r);
}

TEST(Rect, RefusesPointDataButTakesRawData) {
  Rect r;
  EXPECT_FALSE(r.AllowsTypeCode(FourCC("BPNT")));
  EXPECT_TRUE(r.AllowsTypeCode(FourCC("RAWT")));
  EXPECT_TRUE(r.AllowsTypeCode(FourCC("RECT")));
}

}  // namespace
}  // namespace korvel
