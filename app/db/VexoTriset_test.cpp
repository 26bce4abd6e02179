/*
 * Checks the triangle's hash, ordering and overlap helpers with worked numbers, then its archive
 * and equality. Several cases use the same IDs in another order, to separate the helpers that
 * depend on corner order from the one that does not.
 */
#include "app/db/VexoTriset.h"

#include <gtest/gtest.h>

#include <climits>

#include "app/db/VexoSonoplot.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoTriset, HashDependsOnTheOrderOfTheCorners) {
  EXPECT_EQ(9025019u, VexoTriset(3, 7, 9).HashCodeByNodeIDs());
  // The same IDs in another order: 9 + 3003 + 7014007 = 7017019.
  EXPECT_EQ(7017019u, VexoTriset(9, 3, 7).HashCodeByNodeIDs());
  // Three corners of -1 sum to -1003003, which wraps to 4294967296 - 1003003.
  EXPECT_EQ(4293964293u, VexoTriset().HashCodeByNodeIDs());
}

// The rows cover a reordered triangle, repeats within the first one, no overlap, all corners
// alike, and a repeat within the second one.
TEST(VexoTriset, MatchingPointCountCountsDistinctSharedCorners) {
  const struct {
    VexoTriset a, b;
    uint32 count;
  } cases[] = {
      {VexoTriset(1, 2, 3), VexoTriset(3, 1, 2), 3}, {VexoTriset(1, 1, 2), VexoTriset(1, 5, 6), 1},
      {VexoTriset(1, 2, 3), VexoTriset(4, 5, 6), 0}, {VexoTriset(1, 1, 1), VexoTriset(1, 1, 1), 1},
      {VexoTriset(1, 2, 3), VexoTriset(2, 2, 9), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.count, c.a.GetMatchingPointCount(c.b)) << c.a.HashCodeByNodeIDs();
  }
}

TEST(VexoTriset, CompareNodeIDsGivesTheFirstDifference) {
  // The second corner decides with 5 - 2. In the next line the third decides with 0 - 3.
  EXPECT_EQ(3, VexoTriset(1, 2, 3).CompareNodeIDs(VexoTriset(1, 5, 0)));
  EXPECT_EQ(-3, VexoTriset(1, 2, 3).CompareNodeIDs(VexoTriset(1, 2, 0)));
  EXPECT_EQ(0, VexoTriset(1, 2, 3).CompareNodeIDs(VexoTriset(1, 2, 3)));
}

TEST(VexoTriset, CompareNodeIDsKeepsItsSignForExtremeIDs) {
  // The true difference is 4294967295, far above the int32 range, so the result is held at the
  // maximum.
  EXPECT_EQ(INT32_MAX, VexoTriset(INT32_MIN, 0, 0).CompareNodeIDs(VexoTriset(INT32_MAX, 0, 0)));
  // Here -2 - 2147483647 is -2147483649, just one below the minimum, which plain wrapping would
  // turn positive.
  EXPECT_EQ(INT32_MIN, VexoTriset(INT32_MAX, 0, 0).CompareNodeIDs(VexoTriset(-2, 0, 0)));
}

TEST(VexoTriset, CornersAreAlwaysWrittenAndReadItemByItem) {
  korvel::Message archive;
  ASSERT_EQ(0, VexoTriset().SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_TRISET, archive.what);
  EXPECT_EQ(3u, archive.GetNumValuesInName("ts_n", korvel::TYPE_CODE_INT32));

  korvel::Message partial;
  ASSERT_EQ(0, partial.AddInt32("ts_n", 4));
  ASSERT_EQ(0, partial.AddInt32("ts_n", 5));
  // The third corner starts at 3, so reading -1 there shows that a missing item resets it.
  VexoTriset t(1, 2, 3);
  ASSERT_EQ(0, t.SetFromArchive(partial));
  EXPECT_EQ(4, t.GetNodeID(0));
  EXPECT_EQ(5, t.GetNodeID(1));
  EXPECT_EQ(-1, t.GetNodeID(2));
}

TEST(VexoTriset, RoundTripAndEquality) {
  VexoTriset t(3, 7, 9);
  ASSERT_EQ(0, t.SetName("front"));
  korvel::Message archive;
  ASSERT_EQ(0, t.SaveToArchive(archive));
  VexoTriset back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(t));
  // The same IDs in another order, so this triangle is not equal. The name differs here as well.
  EXPECT_FALSE(back.IsEqualTo(VexoTriset(9, 3, 7)));
  EXPECT_FALSE(back.IsEqualTo(VexoSpaceNode()));
  // The text comes from the base and does not list the corner IDs.
  EXPECT_STREQ("VexoTriset: name=[front]", back.ToString().Cstr());
}

TEST(VexoTriset, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_SONOPLOT);
  ASSERT_EQ(0, archive.AddInt32("ts_n", 8));
  VexoTriset t(1, 2, 3);
  EXPECT_EQ(-1, t.SetFromArchive(archive));
  // A zero comparison shows that the stored 8 reached none of the corners.
  EXPECT_EQ(0, t.CompareNodeIDs(VexoTriset(1, 2, 3)));
}

}  // namespace
}  // namespace vexo
