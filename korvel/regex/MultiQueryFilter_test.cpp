/*
 * Checks how filters that combine child filters count their matches, and how they survive an
 * archive round trip. The fixture's message holds one field value, so the outcome of a child is
 * fixed when it is built, and each test only varies the mix of children and the count limit.
 * Matching is run without a node, as these children look at the message alone.
 */
#include "korvel/regex/MultiQueryFilter.h"

#include <gtest/gtest.h>

#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// A message with v == 1; children are "v == 1" (true) or "v == 2" (false) filters.
class MultiQueryFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, _msg.AddInt32("v", 1)); }

  static QueryFilterRef Kid(bool matches) {
    return QueryFilterRef(new Int32QueryFilter("v", NQF_OP_EQUAL_TO, matches ? 1 : 2));
  }
  // ASSERT_EQ needs a function returning void; when it fails it leaves only this helper, and the
  // calling test runs on.
  static void AddKids(MultiQueryFilter& f, std::initializer_list<int> kids) {
    // 1 = matching child, 0 = non-matching child, -1 = null child
    for (int k : kids)
      ASSERT_EQ(0, f.GetChildren().AddTail(k < 0 ? QueryFilterRef() : Kid(k == 1)));
  }

  Message _msg;
};

TEST_F(MultiQueryFilterTest, AndOrDefaultsToAndOfEveryChild) {
  AndOrQueryFilter all;
  EXPECT_FALSE(all.Matches(_msg, nullptr));  // no children
  AddKids(all, {1, 1});
  EXPECT_TRUE(all.Matches(_msg, nullptr));
  AddKids(all, {0});
  EXPECT_FALSE(all.Matches(_msg, nullptr));
}

// The minimum is capped at the number of children, and a null child counts there without ever
// matching: {5, {1, 1}} needs 2 and has 2, while {5, {1, -1}} needs 2 and has 1. A minimum of 0
// matches nothing.
TEST_F(MultiQueryFilterTest, AndOrWithMinimumCounts) {
  struct {
    uint32 min;
    std::initializer_list<int> kids;
    bool matches;
  } cases[] = {
      {1, {0, 0, 1}, true},  {1, {0, 0}, false}, {1, {-1, 1}, true}, {2, {1, 0, 1}, true},
      {2, {1, 0, 0}, false}, {0, {1, 1}, false}, {5, {1, 1}, true},  {5, {1, -1}, false},
  };
  for (auto& c : cases) {
    AndOrQueryFilter f(c.min);
    AddKids(f, c.kids);
    EXPECT_EQ(c.matches, f.Matches(_msg, nullptr)) << "min " << c.min;
  }
}

// The maximum is capped at one below the number of children, so they can't all match: {2, {1, 1}}
// allows 1 and has 2.
TEST_F(MultiQueryFilterTest, NandNotWithMaximumCounts) {
  struct {
    uint32 max;
    std::initializer_list<int> kids;
    bool matches;
  } cases[] = {
      {0, {0, 0}, true},     {0, {0, 1}, false},   {0, {-1}, true},    // NOT / NOR
      {2, {1, 1}, false},    {2, {1, 0}, true},    {9, {0, 0}, true},  // NAND
      {1, {1, 1, 0}, false}, {1, {1, 0, 0}, true},
  };
  for (auto& c : cases) {
    NandNotQueryFilter f(c.max);
    AddKids(f, c.kids);
    EXPECT_EQ(c.matches, f.Matches(_msg, nullptr)) << "max " << c.max;
  }
  EXPECT_FALSE(NandNotQueryFilter().Matches(_msg, nullptr));  // no children
}

TEST_F(MultiQueryFilterTest, XorMatchesAnOddNumberOfChildren) {
  XorQueryFilter none;
  EXPECT_FALSE(none.Matches(_msg, nullptr));
  XorQueryFilter three, two;
  AddKids(three, {1, 1, 1});
  AddKids(two, {1, 0, 1, -1});
  EXPECT_TRUE(three.Matches(_msg, nullptr));
  EXPECT_FALSE(two.Matches(_msg, nullptr));
}

TEST_F(MultiQueryFilterTest, ArchiveSkipsNullChildrenAndDefaultCounts) {
  AndOrQueryFilter f;
  AddKids(f, {1, -1, 0});
  Message archive;
  ASSERT_EQ(0, f.SaveToArchive(archive));
  EXPECT_EQ(QUERY_FILTER_TYPE_ANDOR, archive.what);
  EXPECT_EQ(2u, archive.GetNumValuesInName("kid", TYPE_CODE_MESSAGE));
  EXPECT_FALSE(archive.HasName("min"));
  // Starts with a minimum of 1 to show that an archive without "min" brings back the default
  // rather than keeping the old value.
  AndOrQueryFilter restored(1);
  ASSERT_EQ(0, restored.SetFromArchive(archive));
  EXPECT_EQ(2u, restored.GetChildren().GetNumItems());
  EXPECT_EQ(0xFFFFFFFFu, restored.GetMinMatchCount());
  EXPECT_FALSE(restored.Matches(_msg, nullptr));
}

TEST_F(MultiQueryFilterTest, RestoreFailsAtAnUnknownKidKeepingTheEarlierOnes) {
  Message archive(QUERY_FILTER_TYPE_XOR);
  MessageRef good = GetMessageFromPool();
  ASSERT_EQ(0, Kid(true)->SaveToArchive(*good));
  ASSERT_EQ(0, archive.AddMessage("kid", good));
  ASSERT_EQ(0, archive.AddMessage("kid", GetMessageFromPool(FourCC("zzzz"))));
  XorQueryFilter f;
  // These three old children must be gone after the failed restore; the one left is the good kid,
  // and one match is odd.
  AddKids(f, {0, 0, 0});
  EXPECT_EQ(-1, f.SetFromArchive(archive));
  ASSERT_EQ(1u, f.GetChildren().GetNumItems());
  EXPECT_TRUE(f.Matches(_msg, nullptr));
}

}  // namespace
}  // namespace korvel
