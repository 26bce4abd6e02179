/*
 * Checks text ownership, equality and failed allocations on the target itself, then through the
 * three entry kinds and their queues. Leaks show up as a difference in korvel's allocated byte
 * count around an inner block, and failures are provoked inside a RefusingScope. Target expects
 * its SetText to succeed, so values with a text are built before such a scope opens.
 */
#include "kz700/prax/PraxMixerParameterQueues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kz700/prax/PraxTestSupport.h"

namespace prax {
namespace {

MixerParameterValueTarget Target(uint32 wait, uint32 fade, uint32 raw, const char* text) {
  MixerParameterValueTarget t;
  t.waitTime = wait;
  t.fadeTime = fade;
  t.rawValue = raw;
  EXPECT_EQ(0, t.SetText(text));
  return t;
}

TEST(MixerParameterValueTarget, OwnsACopyOfItsTextAndFreesItOnDestruction) {
  // The inner block destroys every target before the second count, so a text that was not freed
  // makes the two counts differ.
  const uint32 before = korvel::GetNumAllocatedBytes();
  {
    char text[] = "Lead vocal";
    MixerParameterValueTarget a = Target(1, 2, 3, text);
    EXPECT_NE(text, a.GetText());
    // Would show through in the target if SetText had stored the pointer instead of a copy.
    text[0] = 'X';
    EXPECT_STREQ("Lead vocal", a.GetText());
    MixerParameterValueTarget b;
    b = a;
    EXPECT_NE(a.GetText(), b.GetText());
    EXPECT_STREQ("Lead vocal", b.GetText());
    // Assigns from a temporary, so the move swaps b's old text into it and the temporary frees
    // that text on its way out.
    b = Target(0, 0, 0, nullptr);
    EXPECT_EQ(nullptr, b.GetText());
    EXPECT_GT(korvel::GetNumAllocatedBytes(), before);
  }
  EXPECT_EQ(before, korvel::GetNumAllocatedBytes());
}

TEST(MixerParameterValueTarget, EqualityTakesTimesAndValueOrTextButNotKindOrCategory) {
  struct Case {
    MixerParameterValueTarget a, b;
    bool equal;
  };
  // The last row shows that an empty text still counts as a text: it differs from a target with
  // none although the numbers agree.
  Case cases[] = {
      {Target(1, 2, 3, nullptr), Target(1, 2, 3, nullptr), true},
      {Target(1, 2, 3, nullptr), Target(1, 2, 4, nullptr), false},
      {Target(1, 2, 3, nullptr), Target(9, 2, 3, nullptr), false},
      {Target(1, 2, 3, nullptr), Target(1, 9, 3, nullptr), false},
      {Target(1, 2, 3, "x"), Target(1, 2, 4, "x"), true},  // texts decide, not raw values
      {Target(1, 2, 3, "x"), Target(1, 2, 3, "y"), false},
      {Target(1, 2, 3, "x"), Target(1, 2, 3, nullptr), false},
      {Target(1, 2, 3, ""), Target(1, 2, 3, nullptr), false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    EXPECT_EQ(cases[i].equal, cases[i].a == cases[i].b) << i;
    // The swapped comparison catches an equality that looks at the text of one side only.
    EXPECT_EQ(cases[i].equal, cases[i].b == cases[i].a) << i;
  }
  MixerParameterValueTarget k = Target(1, 2, 3, nullptr), c = Target(1, 2, 3, nullptr);
  k.kind = 4;
  c.category = 77;
  EXPECT_TRUE(k == c);
}

// The numbers are copied before the text is tried, so a failed copy leaves a mixture: 5, 6 and 7
// from src beside the text "old".
TEST(MixerParameterValueTarget, ACopyWhoseTextCannotBeAllocatedKeepsItsOldTextAndTakesTheNumbers) {
  MixerParameterValueTarget dst = Target(1, 1, 1, "old");
  const MixerParameterValueTarget src = Target(5, 6, 7, "new");
  {
    testing::RefusingScope refusing;
    dst = src;
    EXPECT_EQ(-1, dst.SetText("other"));
  }
  EXPECT_STREQ("old", dst.GetText());
  EXPECT_EQ(5u, dst.waitTime);
  EXPECT_EQ(6u, dst.fadeTime);
  EXPECT_EQ(7u, dst.rawValue);
}

TEST(SingleMixerParameterEntry, EntriesThatDifferOnlyInTheirRangesAreEqual) {
  SingleMixerParameterEntry a, b;
  a.target = Target(1, 2, 3, nullptr);
  b.target = Target(1, 2, 3, nullptr);
  a.index0Range = {0, 7};
  b.index0Range = {8, 15};
  b.index1Range = {2, 2};
  EXPECT_TRUE(a == b);
  // A text on one side is enough to end the equality, whatever the numbers say.
  ASSERT_EQ(0, b.target.SetText("t"));
  EXPECT_FALSE(a == b);
}

TEST(SingleMixerParameterEntryQueue, ElementsKeepTheirTextsThroughGrowthAndMovesInside) {
  const uint32 before = korvel::GetNumAllocatedBytes();
  {
    SingleMixerParameterEntryQueue q;
    SingleMixerParameterEntry e;
    for (int i = 0; i < 20; i++) {
      // Wait time and text carry the same number, so after all the shuffling each element can be
      // checked against itself.
      e.target = Target(i, 0, 0, std::to_string(i).c_str());
      // Even numbers go to the tail and odd ones to the middle, which makes stored elements shift
      // as the queue grows.
      ASSERT_TRUE((i % 2 == 0) ? q.AddTail(e) : q.InsertItemAt(q.GetNumItems() / 2, e));
    }
    ASSERT_TRUE(q.RemoveItemAt(3));
    ASSERT_TRUE(q.RemoveItemAt(15));
    // The head is taken out into e and put back, so 18 of the 20 elements should remain.
    ASSERT_TRUE(q.RemoveHead(e));
    ASSERT_TRUE(q.AddHead(e));
    SingleMixerParameterEntryQueue copy(q);
    ASSERT_TRUE(copy == q);
    for (uint32 i = 0; i < q.GetNumItems(); i++) {
      EXPECT_STREQ(std::to_string(q[i].target.waitTime).c_str(), q[i].target.GetText()) << i;
      // Equal pointers would mean that two queues own one text and both free it.
      EXPECT_NE(q[i].target.GetText(), copy[i].target.GetText()) << i;
    }
    // The wait times are all different, so no other element can match the last one.
    EXPECT_EQ(static_cast<int32>(q.GetNumItems()) - 1, q.IndexOf(q[q.GetNumItems() - 1]));
  }
  EXPECT_EQ(before, korvel::GetNumAllocatedBytes());
}

// New positions made by EnsureSize with setNumItems start empty: a stale slot's text would
// otherwise come back as an element's.
TEST(SingleMixerParameterEntryQueue, EnsureSizeWithSetNumItemsGivesEmptyTargets) {
  SingleMixerParameterEntryQueue q;
  SingleMixerParameterEntry e;
  e.target = Target(4, 4, 4, "stale");
  ASSERT_TRUE(q.AddTail(e));
  ASSERT_TRUE(q.AddTail(e));
  ASSERT_TRUE(q.RemoveTail());
  // Position 1 was just vacated and position 2 was never filled, so the loop below covers a reused
  // and a new position.
  ASSERT_TRUE(q.EnsureSize(3, true));
  ASSERT_EQ(3u, q.GetNumItems());
  EXPECT_STREQ("stale", q[0].target.GetText());
  for (uint32 i = 1; i < 3; i++) {
    EXPECT_EQ(nullptr, q[i].target.GetText()) << i;
    EXPECT_EQ(0u, q[i].target.waitTime) << i;
  }
}

TEST(SingleMixerParameterEntryQueue, RefusedGrowthKeepsEveryEntryAndText) {
  SingleMixerParameterEntryQueue q;
  SingleMixerParameterEntry e;
  for (const char* t : {"a", "b", "c"}) {
    e.target = Target(0, 0, 0, t);
    ASSERT_TRUE(q.AddTail(e));
  }
  // Holds four entries against the three in q, so assigning it to q needs more room than q has in
  // use.
  SingleMixerParameterEntryQueue bigger(q);
  ASSERT_TRUE(bigger.AddTail(e));
  {
    testing::RefusingScope refusing;
    EXPECT_FALSE(q.AddTail(e));
    // The assignment's result is not tested here; the checks after the scope show that q kept its
    // own three entries.
    q = bigger;
  }
  ASSERT_EQ(3u, q.GetNumItems());
  EXPECT_STREQ("a", q[0].target.GetText());
  EXPECT_STREQ("c", q[2].target.GetText());
}

TEST(LinearMixerParameterEntry, CopiesItsRangeQueueElementByElement) {
  LinearMixerParameterEntry a;
  a.target = Target(1, 2, 3, nullptr);
  a.orientation = true;
  a.fixedRange = {3, 3};
  for (uint16 i = 0; i < 6; i++) ASSERT_TRUE(a.ranges.AddTail(IndexRange{i, uint16(i + 1)}));
  LinearMixerParameterEntryQueue q;
  ASSERT_TRUE(q.AddTail(a));
  LinearMixerParameterEntryQueue copy(q);
  LinearMixerParameterEntry& c = copy[0];
  EXPECT_TRUE(c.orientation);
  EXPECT_EQ(3u, c.fixedRange.first);
  ASSERT_TRUE(c.ranges == a.ranges);
  uint32 n1 = 0, n2 = 0;
  EXPECT_NE(a.ranges.GetArrayPointerAux(0, n1), c.ranges.GetArrayPointerAux(0, n2));
  // Overwriting the source's first range must reach neither the element in q nor the one in copy;
  // both still begin at 0.
  ASSERT_TRUE(a.ranges.ReplaceItemAt(0, IndexRange{9, 9}));
  EXPECT_EQ(0u, c.ranges[0].first);
  EXPECT_EQ(0u, q[0].ranges[0].first);
}

TEST(PlanarMixerParameterEntry, CopiesBothRangeQueuesAndComparesByTargetOnly) {
  PlanarMixerParameterEntry a;
  a.target = Target(0, 0, 0, "pan");
  ASSERT_TRUE(a.firstList.AddTail(IndexRange{1, 2}));
  for (uint16 i = 0; i < 4; i++) ASSERT_TRUE(a.secondList.AddTail(IndexRange{i, i}));
  PlanarMixerParameterEntryQueue q;
  ASSERT_TRUE(q.AddTail(a));
  ASSERT_TRUE(q.AddTail(a));
  PlanarMixerParameterEntryQueue copy;
  copy = q;
  ASSERT_EQ(2u, copy.GetNumItems());
  EXPECT_TRUE(copy[1].firstList == a.firstList);
  EXPECT_TRUE(copy[1].secondList == a.secondList);
  PlanarMixerParameterEntry other;
  other.target = Target(0, 0, 0, "pan");
  // The lists of other are empty and it still matches, and with two equal entries the index of the
  // last one is expected.
  EXPECT_EQ(1, copy.IndexOf(other));
  EXPECT_EQ(2u, copy.RemoveAllInstancesOf(other));
}

}  // namespace
}  // namespace prax
