/*
 * Pins down how the restart index and count limit shape a walk, and which of the two counts,
 * stored or declared, appears where. The later cases cover bodies that are short or malformed,
 * reuse of a list through the factory, and time stamps. Most cases start from the three-value list
 * that ABC() builds.
 */
#include "app/controlpoints/ListValueSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/SetTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using Strings = std::vector<std::string>;

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
ListValueSet ABC() {
  ListValueSet list;
  ControlPointValue a("a"), b("b"), c("c");
  EXPECT_EQ(0, list.AddValue(a));
  EXPECT_EQ(0, list.AddValue(b));
  EXPECT_EQ(0, list.AddValue(c));
  return list;
}

TEST(ListValueSet, TheRestartIndexDecidesWhatFollowsTheLastValue) {
  // With three values, -1 resolves to index 2 and repeats c, while -2 resolves to 1 and alternates
  // b and c. 7 and -9 lie outside the list and are clamped to its last and first entry.
  const struct {
    int32 restart;
    Strings expected;
  } cases[] = {
      {-1, {"a", "b", "c", "c", "c", "c", "c"}}, {0, {"a", "b", "c", "a", "b", "c", "a"}},
      {-2, {"a", "b", "c", "b", "c", "b", "c"}}, {7, {"a", "b", "c", "c", "c", "c", "c"}},
      {-9, {"a", "b", "c", "a", "b", "c", "a"}},
  };
  for (const auto& c : cases) {
    ListValueSet list = ABC();
    list.SetRestartIndex(c.restart);
    // Without a count limit the walk over a filled list never ends, so the helper is given a
    // maximum of 7.
    EXPECT_EQ(c.expected, WalkValues(list, 7)) << c.restart;
    uint32 n = 0;
    ASSERT_EQ(0, list.GetNumValues(n));
    // Restarting does not change the declared count, which stays at the three stored values.
    EXPECT_EQ(3u, n);
  }
}

TEST(ListValueSet, ACountLimitEndsTheWalkAndIsTheDeclaredCount) {
  ListValueSet list = ABC();
  list.SetCountLimit(5);
  // Nine values are asked for and five come: the three stored ones and two repeats of the last.
  EXPECT_EQ((Strings{"a", "b", "c", "c", "c"}), WalkValues(list, 9));
  uint32 n = 0;
  ASSERT_EQ(0, list.GetNumValues(n));
  EXPECT_EQ(5u, n);
  // Zero is a real limit that ends the walk at once. Only negative numbers mean no limit.
  list.SetCountLimit(0);
  EXPECT_TRUE(WalkValues(list, 9).empty());
  ASSERT_EQ(0, list.GetNumValues(n));
  EXPECT_EQ(0u, n);
}

TEST(ListValueSet, TheBodyHoldsEveryValueWhateverTheCountLimit) {
  ListValueSet list = ABC();
  list.SetCountLimit(5);
  std::vector<uint8> body(list.FlattenedSize());
  list.Flatten(body.data());
  EXPECT_EQ(static_cast<uint32>(-1), korvel::ReadLE32(body.data()));
  EXPECT_EQ(5u, korvel::ReadLE32(body.data() + 4));
  // The value list starts after the 8-byte header with its own count, which is the 3 stored values
  // and not the limit of 5.
  EXPECT_EQ(3u, korvel::ReadLE32(body.data() + 8));
  // Flattening shows the list's own count only while it runs.
  uint32 n = 0;
  ASSERT_EQ(0, list.GetNumValues(n));
  EXPECT_EQ(5u, n);
  ListValueSet back;
  ASSERT_EQ(0, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  EXPECT_EQ(3u, back.GetValues().GetNumItems());
  EXPECT_EQ(5, back.GetCountLimit());
  EXPECT_EQ(-1, back.GetRestartIndex());
}

TEST(ListValueSet, AnEmptyListYieldsNothingWhateverItsSettings) {
  ListValueSet list;
  list.SetRestartIndex(0);
  // A limit of 4 promises nothing here, as there is no value to repeat. GetNextValue stops on an
  // empty list before it clamps the restart index, which needs at least one entry.
  list.SetCountLimit(4);
  EXPECT_TRUE(WalkValues(list, 3).empty());
}

TEST(ListValueSet, AShortBodyIsAnEmptyListWithDefaultSettings) {
  ListValueSet list = ABC();
  // Set away from the default, so the check for -1 below shows that the short body reset it.
  list.SetRestartIndex(2);
  const uint8 bytes[] = {1, 2, 3};
  ASSERT_EQ(0, list.Unflatten(bytes, sizeof(bytes)));
  EXPECT_EQ(0u, list.GetValues().GetNumItems());
  EXPECT_EQ(-1, list.GetRestartIndex());
  EXPECT_EQ(-1, list.GetCountLimit());
}

TEST(ListValueSet, ABadValueListIsRefused) {
  // Both settings are -1, then the value list claims 9 entries with a single byte behind the
  // count.
  const uint8 lying[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 0};
  ListValueSet list;
  EXPECT_EQ(-1, list.Unflatten(lying, sizeof(lying)));
}

TEST(ListValueSet, ARecycledListComesBackEmptyWithDefaultSettings) {
  ControlPointValueSetRef set =
      GetDefaultValueSetFactory().GetControlPointValueSet(LIST_VALUE_SET_TYPE_CODE);
  ASSERT_TRUE(set());
  ListValueSet* raw = static_cast<ListValueSet*>(set());
  ASSERT_EQ(0, raw->AddValue(IntValue(3)));
  raw->SetCountLimit(2);
  // Gives up the reference held here. From now until again is filled, raw serves only as an
  // address to compare.
  set.Reset();
  ControlPointValueSetRef again =
      GetDefaultValueSetFactory().GetControlPointValueSet(LIST_VALUE_SET_TYPE_CODE);
  // Must be the same object, otherwise the checks below would look at a fresh list and say nothing
  // about reuse.
  ASSERT_EQ(raw, again());
  EXPECT_EQ(0u, raw->GetValues().GetNumItems());
  EXPECT_EQ(-1, raw->GetCountLimit());
}

TEST(ListValueSet, SetAllTimeStampsStampsEveryValue) {
  ListValueSet list = ABC();
  list.SetAllTimeStamps(77);
  for (uint32 i = 0; i < 3; i++) EXPECT_EQ(77u, list.GetValues()[i].GetTimeStamp());
}

}  // namespace
}  // namespace vexo
