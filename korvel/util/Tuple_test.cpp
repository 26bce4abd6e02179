/*
 * Checks Tuple with two integer shapes and a float one: construction, indexed access, copying,
 * comparison, and arithmetic by item and by a single factor. Each test builds its own tuples, so
 * none depends on another.
 */
#include "korvel/util/Tuple.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Stats = Tuple<9, unsigned long long>;
using Slots = Tuple<8, int16>;

TEST(Tuple, DefaultItemsAreZeroAndFillSetsEveryItem) {
  const Stats zero;
  const Slots filled(static_cast<int16>(-3));
  EXPECT_EQ(9, Stats::GetNumItems());
  for (int i = 0; i < 9; i++) EXPECT_EQ(0u, zero[i]);
  for (int i = 0; i < 8; i++) EXPECT_EQ(-3, filled[i]);
}

TEST(Tuple, ItemsAreWrittenByIndexAndCopiedDeeply) {
  Stats a;
  a[0] = 1;
  a[8] = 0xFFFFFFFFFFFFFFFFull;
  Stats b(a);
  b[0] = 2;
  EXPECT_EQ(1u, a[0]);
  EXPECT_EQ(2u, b[0]);
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, b[8]);
  b = a;
  EXPECT_TRUE(a == b);
  // Item 4 is still zero in both tuples, so one differing item in the middle must be enough to
  // make them unequal.
  b[4] = 7;
  EXPECT_TRUE(a != b);
}

TEST(Tuple, ArithmeticIsElementWise) {
  Slots a;
  Slots b;
  for (int i = 0; i < 8; i++) {
    a[i] = static_cast<int16>(10 * (i + 1));
    // b runs from 1 to 8, so the integer division below never meets zero; the largest product, 80
    // * 8 = 640, fits int16.
    b[i] = static_cast<int16>(i + 1);
  }
  const Slots sum = a + b;
  const Slots difference = a - b;
  const Slots product = a * b;
  const Slots quotient = a / b;
  const Slots negated = -b;
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(11 * (i + 1), sum[i]);
    EXPECT_EQ(9 * (i + 1), difference[i]);
    EXPECT_EQ(10 * (i + 1) * (i + 1), product[i]);
    EXPECT_EQ(10, quotient[i]);
    EXPECT_EQ(-(i + 1), negated[i]);
  }
}

TEST(Tuple, ScalingAppliesToEveryItem) {
  Tuple<3, float> t;
  t[0] = 1.0f;
  t[1] = -2.0f;
  t[2] = 0.5f;
  // Scaling by a power of two is exact for these floats, so EXPECT_EQ can compare the results.
  t *= 4.0f;
  EXPECT_EQ(4.0f, t[0]);
  EXPECT_EQ(-8.0f, t[1]);
  EXPECT_EQ(2.0f, t[2]);
  const Tuple<3, float> half = t / 2.0f;
  EXPECT_EQ(2.0f, half[0]);
  EXPECT_EQ(-4.0f, half[1]);
  EXPECT_EQ(1.0f, half[2]);
}

}  // namespace
}  // namespace korvel
