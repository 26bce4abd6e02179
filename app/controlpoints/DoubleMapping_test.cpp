/*
 * Exercises a mapping from sets of input indices to sets of output indices: lookup, unpacking,
 * intersection, range merging and text. The fixture is filled anew before each test, so a test may
 * change it freely. Expected strings from ToString(true) count from one, so inputs 0-3 on bus 0
 * read "(1-4)->(1)".
 */
#include "app/controlpoints/DoubleMapping.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/controlpoints/IndexRangeTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::MakeSet;
using testing::Ranges;

// Inputs 0-3 feed bus 0, inputs 4-7 buses 1 and 2.
class DoubleMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, _mapping.Put(MakeSet({{0, 3}}), MakeSet({{0, 0}})));
    ASSERT_EQ(0, _mapping.Put(MakeSet({{4, 7}}), MakeSet({{1, 2}})));
  }
  DoubleMapping _mapping;
};

TEST_F(DoubleMappingTest, ValuesForAnIndexComeFromTheFirstEntryHoldingIt) {
  korvel::Queue<int16> out;
  ASSERT_EQ(0, _mapping.GetValuesFor(5, out));
  ASSERT_EQ(2u, out.GetNumItems());
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(2, out[1]);
  out.Clear();
  // Index 9 lies in neither entry: the call still succeeds and simply adds nothing.
  ASSERT_EQ(0, _mapping.GetValuesFor(9, out));
  EXPECT_EQ(0u, out.GetNumItems());
}

TEST_F(DoubleMappingTest, PrimaryValuesPointAtTheirDestinationSets) {
  IndexValueTable table;
  ASSERT_EQ(0, _mapping.UnpackPrimaryValues(table));
  EXPECT_EQ(8u, table.GetNumItems());
  // The table hands back a pointer that has to be cast to the type it was stored as, here the
  // destination set of the entry holding input 6.
  const IndexRangeSet* dest = static_cast<const IndexRangeSet*>(*table.GetValue(6));
  EXPECT_EQ(MakeSet({{1, 2}}), *dest);
}

TEST_F(DoubleMappingTest, IntersectingWithASetDropsEntriesLeftEmpty) {
  // Cutting with 5-9 leaves nothing of 0-3, so that entry goes, and trims 4-7 to 5-7, printed as
  // 6-8. The destinations stay whole.
  ASSERT_EQ(0, _mapping.Intersect(MakeSet({{5, 9}})));
  EXPECT_STREQ("(6-8)->(2-3)", _mapping.ToString(true).Cstr());
}

TEST_F(DoubleMappingTest, IntersectingTwoMappingsRegroupsByDestination) {
  DoubleMapping other;
  ASSERT_EQ(0, other.Put(MakeSet({{2, 5}}), MakeSet({{0, 1}})));
  ASSERT_EQ(0, other.Put(MakeSet({{6, 6}}), MakeSet({{2, 2}})));
  ASSERT_EQ(0, _mapping.Intersect(other));
  // 2-3 keep bus 0, 4-5 keep bus 1, 6 keeps bus 2; 0-1 and 7 are not in the other mapping.
  EXPECT_STREQ("(3-4)->(1) (5-6)->(2) (7)->(3)", _mapping.ToString(true).Cstr());
}

TEST_F(DoubleMappingTest, MergingPutsEntriesBackUnderMergedKeys) {
  DoubleMapping m;
  // The key ranges are out of order and adjacent on purpose: 4-5 and 0-3 become 0-5, and the
  // lookup below must find the entry under that new key.
  ASSERT_EQ(0, m.Put(MakeSet({{4, 5}, {0, 3}}), MakeSet({{1, 1}, {2, 2}})));
  ASSERT_EQ(0, m.MergeRedundantRanges());
  ASSERT_EQ(1u, m.GetNumItems());
  const IndexRangeSet* dest = m.GetValue(MakeSet({{0, 5}}));
  ASSERT_NE(nullptr, dest);
  EXPECT_EQ(MakeSet({{1, 2}}), *dest);
}

TEST_F(DoubleMappingTest, TextShowsEntriesUserFriendly) {
  EXPECT_STREQ("(1-4)->(1) (5-8)->(2-3)", _mapping.ToString(true).Cstr());
  DoubleMapping empty;
  ASSERT_EQ(0, empty.Put(IndexRangeSet(), IndexRangeSet::MakeNoneSet()));
  EXPECT_STREQ("(*)->(None)", empty.ToString(true).Cstr());
  EXPECT_STREQ("()->(None)", empty.ToString(false).Cstr());
}

}  // namespace
}  // namespace vexo
