/*
 * Checks the byte form, type code, equality and arithmetic of a point. The coordinates are exactly
 * representable as floats, so results are compared without a tolerance.
 */
#include "korvel/util/Point.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

TEST(Point, DefaultIsOriginWithEightByteFixedForm) {
  const Point p;
  EXPECT_EQ(0.0f, p.x());
  EXPECT_EQ(0.0f, p.y());
  EXPECT_TRUE(p.IsFixedSize());
  // The first character lands in the highest byte: B, P, N, T are 0x42, 0x50, 0x4E, 0x54.
  EXPECT_EQ(0x42504E54u, p.TypeCode());
  EXPECT_EQ(8u, p.FlattenedSize());
}

TEST(Point, FlattensXThenYAsLittleEndianFloats) {
  const Point p(1.0f, -2.5f);
  uint8 bytes[8];
  p.Flatten(bytes);
  // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, each written lowest byte first.
  const uint8 expected[8] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
  EXPECT_EQ(0, std::memcmp(expected, bytes, 8));

  Point q;
  EXPECT_EQ(B_NO_ERROR, q.Unflatten(bytes, 8));
  EXPECT_TRUE(q == p);
}

TEST(Point, UnflattenReadsFirstEightOfTwelveBytes) {
  uint8 bytes[12];
  WriteLEFloat(bytes, 3.0f);
  WriteLEFloat(bytes + 4, 4.0f);
  // A third float that must not show up in either coordinate.
  WriteLEFloat(bytes + 8, 99.0f);
  Point p;
  EXPECT_EQ(B_NO_ERROR, p.Unflatten(bytes, 12));
  EXPECT_EQ(Point(3.0f, 4.0f), p);
}

TEST(Point, UnflattenOfSevenBytesFailsAndKeepsCoordinates) {
  uint8 bytes[7] = {0};
  Point p(5.0f, 6.0f);
  EXPECT_EQ(B_ERROR, p.Unflatten(bytes, 7));
  EXPECT_EQ(Point(5.0f, 6.0f), p);
}

TEST(Point, AcceptsOwnCodeAndRawDataOnly) {
  const Point p;
  EXPECT_TRUE(p.AllowsTypeCode(FourCC("BPNT")));
  EXPECT_TRUE(p.AllowsTypeCode(FourCC("RAWT")));
  EXPECT_FALSE(p.AllowsTypeCode(FourCC("RECT")));
}

TEST(Point, CopiesFromAnotherPointThroughItsByteForm) {
  const Point source(7.0f, 8.0f);
  Point target;
  EXPECT_EQ(B_NO_ERROR, target.CopyFromFlattenable(source));
  EXPECT_EQ(source, target);
}

TEST(Point, EqualityIsFloatingPointPerCoordinate) {
  // Comparing bytes would fail both this check and the next: the two zeros differ in the sign bit,
  // and NaN is unequal even to itself.
  EXPECT_TRUE(Point(0.0f, 1.0f) == Point(-0.0f, 1.0f));
  EXPECT_FALSE(Point(NAN, 1.0f) == Point(NAN, 1.0f));
  EXPECT_TRUE(Point(1.0f, 2.0f) != Point(1.0f, 2.5f));
}

TEST(Point, ArithmeticResultsAreConvertibleToPoints) {
  // The sum becomes a Point through the implicit constructor from the Tuple base.
  const Point sum = Point(1.0f, 2.0f) + Point(0.5f, -4.0f);
  EXPECT_EQ(Point(1.5f, -2.0f), sum);
  const Point scaled = Point(1.0f, 2.0f) * 3.0f;
  EXPECT_EQ(Point(3.0f, 6.0f), scaled);
}

}  // namespace
}  // namespace korvel
