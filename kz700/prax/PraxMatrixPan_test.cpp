/*
 * Exercises the pan table on a fixture of 5 rows by 3 columns: starting positions, bounds, filling
 * one row, and ending fades by owner.
 */
#include "kz700/prax/PraxMatrixPan.h"

#include <gtest/gtest.h>

#include "kz700/prax/PraxMixer.h"

namespace prax {
namespace {

struct Pans : ::testing::Test {
  // FillMovesOneInputsRow compares the records' gains with pan_table, so the tables are filled
  // before the tests run.
  void SetUp() override { PRAX_FillTables(); }
  MatrixPan pans{5, 3};
};

TEST_F(Pans, StartCentredAndCheckTheirBounds) {
  ASSERT_TRUE(pans.Complete());
  float v = -1;
  ASSERT_TRUE(pans.Get(4, 2, &v));
  EXPECT_FLOAT_EQ(630, v);
  EXPECT_FALSE(pans.Get(4, 3, &v));  // a column equal to the count
  EXPECT_FALSE(pans.Get(5, 0, &v));
  pans.Set(1, 3, 0);
  pans.Set(5, 0, 0);
  pans.Set(1, 3, 0, 1, 1, 0);
  for (uint32 r = 0; r < 5; r++)
    for (uint32 c = 0; c < 3; c++) {
      ASSERT_TRUE(pans.Get(r, c, &v));
      EXPECT_FLOAT_EQ(630, v);
    }
  MatrixPan empty(0, 3), noColumns(2, 0);
  EXPECT_FALSE(empty.Get(0, 0, &v));
  EXPECT_FALSE(noColumns.Get(0, 0, &v));
  noColumns.FadeTick(1);
}

TEST_F(Pans, FillMovesOneInputsRow) {
  pans.Fill(3, 1260);
  float v;
  for (uint32 r = 0; r < 5; r++)
    for (uint32 c = 0; c < 3; c++) {
      ASSERT_TRUE(pans.Get(r, c, &v));
      EXPECT_FLOAT_EQ(r == 3 ? 1260 : 630, v) << r << "," << c;
    }
  EXPECT_FLOAT_EQ(pan_table[126], pans.Row(3)->records[0].left);
  EXPECT_FLOAT_EQ(pan_table[0], pans.Row(3)->records[0].right);
}

TEST_F(Pans, FinishLandsOnlyThatOwnersPans) {
  pans.Set(0, 0, 0, 0, 10, 2);
  pans.Set(1, 1, 0, 0, 10, 1);
  // Only 3 of the 5 wait ticks pass before the finish, so a pan that has not begun to move must
  // land too.
  pans.Set(2, 2, 1260, 5, 10, 2);
  pans.FadeTick(3);
  pans.FadeFinish(2);
  float v;
  ASSERT_TRUE(pans.Get(0, 0, &v));
  EXPECT_FLOAT_EQ(0, v);
  ASSERT_TRUE(pans.Get(2, 2, &v));
  EXPECT_FLOAT_EQ(1260, v);
  ASSERT_TRUE(pans.Get(1, 1, &v));
  // Owner 1's pan is 3 ticks into a 10-tick fade from 630 to 0.
  EXPECT_GT(v, 0);
  EXPECT_LT(v, 630);
  // Owner -1 reaches owner 1's fade as well.
  pans.FadeCancel(-1);
  const float stopped = v;
  pans.FadeTick(100);
  ASSERT_TRUE(pans.Get(1, 1, &v));
  EXPECT_FLOAT_EQ(stopped, v);
}

}  // namespace
}  // namespace prax
