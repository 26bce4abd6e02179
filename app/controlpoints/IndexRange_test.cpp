/*
 * Checks ranges and range sets through their public calls: text, binary and archive forms, set
 * algebra, queries, merging and rebuilding from single values. Most cases build a set with MakeSet
 * or Parse, run one operation and compare the outcome through RangesOf, so the order of ranges and
 * repeated ranges count as well as the values. Merging is also run on random input against a slow
 * reference. Keyword cases depend on the default translator, which they replace for their own
 * scope.
 */
#include "app/controlpoints/IndexRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/IndexRangeTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;

// Plain pairs let a whole set be compared with a literal list in one line, in stored order and
// with duplicates kept.
Ranges RangesOf(const IndexRangeSet& s) {
  Ranges out;
  for (uint32 i = 0; i < s.GetNumRanges(); i++) {
    out.emplace_back(s.GetRangeAt(i).first, s.GetRangeAt(i).last);
  }
  return out;
}

// Uses EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
IndexRangeSet Parse(const char* text, bool userFriendly) {
  IndexRangeSet s;
  EXPECT_EQ(0, s.FromString(text, userFriendly)) << text;
  return s;
}

TEST(IndexRangeSetText, UserTypedRangesReadAndWriteBack) {
  const IndexRangeSet s = Parse("1-8,12", true);
  // User-friendly numbers count from 1, so 1-8 is stored as 0-7 and 12 as 11.
  EXPECT_EQ((Ranges{{0, 7}, {11, 11}}), RangesOf(s));
  EXPECT_STREQ("1-8,12", s.ToString(true, true).Cstr());
  EXPECT_STREQ("0-7,11", s.ToString(true, false).Cstr());
  // The ends are read as 7 and 0 and then stored smaller first.
  EXPECT_EQ((Ranges{{0, 7}}), RangesOf(Parse("8-1", true)));
  EXPECT_EQ((Ranges{{3, 3}, {5, 7}}), RangesOf(Parse("3, 5 - 7", false)));
  // Taking 1 from 0 stops at 0, so both pieces give 0. Both stay, as reading does not merge.
  EXPECT_EQ((Ranges{{0, 0}, {0, 0}}), RangesOf(Parse("0,1", true)));
  EXPECT_EQ((Ranges{{9, 9}}), RangesOf(Parse(",,9,", false)));
}

TEST(IndexRangeSetText, NoneAndStarAreTheReservedSets) {
  for (const char* text : {"NONE", "none", "None"}) {
    const IndexRangeSet s = Parse(text, true);
    EXPECT_TRUE(s.IsNoneSet()) << text;
    EXPECT_STREQ("None", s.ToString(true, true).Cstr());
  }
  for (const char* text : {"*", ""}) {
    // The set starts with a range, so an empty result shows that reading replaces the old
    // contents.
    IndexRangeSet s = MakeSet({{1, 2}});
    ASSERT_EQ(0, s.FromString(text, true));
    EXPECT_TRUE(s.IsEmpty()) << text;
  }
  EXPECT_STREQ("*", IndexRangeSet().ToString(true, true).Cstr());
  EXPECT_STREQ("", IndexRangeSet().ToString(false, true).Cstr());
}

TEST(IndexRangeSetText, WordsReadAsKeywordsOrUnknown) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  // "Inputs" is no keyword itself; without its last character it is.
  EXPECT_EQ(kInput, IndexRange::ValueFromString("Inputs", false));
  EXPECT_EQ(kInput, IndexRange::ValueFromString("input", true));
  // Shortened step by step, "www" never meets a keyword and ends as the empty text, which gives
  // -1.
  EXPECT_EQ(-1, IndexRange::ValueFromString("www", false));
  EXPECT_EQ(-56, IndexRange::ValueFromString("xyz", false));  // "X" is a keyword
  EXPECT_EQ(-1, IndexRange::ValueFromString("", false));
  EXPECT_STREQ("Unknown", Parse("www", false).ToString(true, true).Cstr());
  // Keyword values are written by name and get no plus 1, while the plain 2 becomes 3.
  EXPECT_STREQ("Input-Aux,3", MakeSet({{kInput, kAux}, {2, 2}}).ToString(true, true).Cstr());
  // No keyword names -100, so the name of the token -1 is written instead.
  EXPECT_STREQ("Unknown", MakeSet({{-100, -100}}).ToString(true, false).Cstr());
}

TEST(IndexRangeSetText, NegativeValueWithoutAnyNameIsWrittenAsQuestionMarks) {
  ScopedDefaultTranslator none(&ControlPointAddress::GetNullTranslator());
  EXPECT_STREQ("???", MakeSet({{-5, -5}}).ToString(true, false).Cstr());
  // The digits end at the x, and 70000 kept to 16 bits is 70000 - 65536 = 4464.
  EXPECT_EQ(static_cast<int16>(70000 - 65536), IndexRange::ValueFromString("70000x", false));
}

TEST(IndexRangeSetBinary, FlattensFourBytesPerRangeAndRejectsOtherLengths) {
  const IndexRangeSet s = MakeSet({{1, 2}, {-3, 300}});
  std::vector<uint8> bytes(s.FlattenedSize());
  s.Flatten(bytes.data());
  // -3 is 0xFFFD and 300 is 0x012C, each stored low byte first.
  EXPECT_EQ((std::vector<uint8>{1, 0, 2, 0, 0xFD, 0xFF, 0x2C, 0x01}), bytes);
  IndexRangeSet back;
  ASSERT_EQ(0, back.Unflatten(bytes.data(), 8));
  EXPECT_EQ(s, back);
  // 6 is not a multiple of 4. The next check shows that the refused bytes left the earlier ranges
  // in place.
  EXPECT_EQ(-1, back.Unflatten(bytes.data(), 6));
  EXPECT_EQ(s, back);
  ASSERT_EQ(0, back.Unflatten(bytes.data(), 0));
  EXPECT_TRUE(back.IsEmpty());
}

TEST(IndexRangeSetArchive, RangesTravelAsPackedWordsAndTheEmptySetAsTrue) {
  korvel::Message msg;
  // The negative first shows that its sign bits do not spill into the half of the word that holds
  // last.
  const IndexRangeSet s = MakeSet({{1, 2}, {-1, 7}});
  ASSERT_EQ(0, s.SaveToArchive("r", msg));
  int32 word = 0;
  ASSERT_EQ(0, msg.FindInt32("r", 0, word));
  EXPECT_EQ(0x00020001, word);
  IndexRangeSet back;
  ASSERT_EQ(0, back.SetFromArchive("r", msg));
  EXPECT_EQ(s, back);

  ASSERT_EQ(0, IndexRangeSet().SaveToArchive("e", msg));
  bool b = false;
  ASSERT_EQ(0, msg.FindBool("e", 0, b));
  EXPECT_TRUE(b);
  // back still holds two ranges here, so the read has to empty it.
  ASSERT_EQ(0, back.SetFromArchive("e", msg));
  EXPECT_TRUE(back.IsEmpty());
  ASSERT_EQ(0, back.SetFromArchive("missing", msg));
  EXPECT_TRUE(back.IsEmpty());
}

TEST(IndexRangeSetAlgebra, UnionJoinsTouchingRangesOnly) {
  IndexRangeSet a = MakeSet({{1, 3}});
  ASSERT_EQ(0, a.Unify(MakeSet({{4, 6}})));
  EXPECT_EQ((Ranges{{1, 6}}), RangesOf(a));
  IndexRangeSet b = MakeSet({{1, 3}});
  // 4 lies in neither set, so 1-3 and 5-6 must stay apart.
  ASSERT_EQ(0, b.Unify(MakeSet({{5, 6}})));
  EXPECT_EQ((Ranges{{1, 3}, {5, 6}}), RangesOf(b));
  // Many short ranges go through single values and come back merged.
  IndexRangeSet c = MakeSet({{1, 1}, {3, 3}, {5, 5}});
  ASSERT_EQ(0, c.Unify(MakeSet({{2, 2}, {4, 4}, {9, 9}})));
  EXPECT_EQ((Ranges{{1, 5}, {9, 9}}), RangesOf(c));
  // Through single values, a union that adds nothing leaves the list exactly as it was.
  IndexRangeSet d = MakeSet({{5, 5}, {1, 1}, {3, 3}});
  ASSERT_EQ(0, d.Unify(MakeSet({{1, 1}, {3, 3}, {5, 5}})));
  EXPECT_EQ((Ranges{{5, 5}, {1, 1}, {3, 3}}), RangesOf(d));
}

TEST(IndexRangeSetAlgebra, NoneSetRulesOfUnionIntersectionAndDifference) {
  const IndexRangeSet none = IndexRangeSet::MakeNoneSet();
  // From here each step starts from the result of the one before, so the order of these calls
  // matters.
  IndexRangeSet a = none;
  ASSERT_EQ(0, a.Unify(MakeSet({{1, 2}})));
  EXPECT_EQ((Ranges{{1, 2}}), RangesOf(a));
  ASSERT_EQ(0, a.Unify(none));
  EXPECT_EQ((Ranges{{1, 2}}), RangesOf(a));
  ASSERT_EQ(0, a.Intersect(none));
  EXPECT_TRUE(a.IsNoneSet());
  ASSERT_EQ(0, a.Intersect(MakeSet({{1, 2}})));
  EXPECT_TRUE(a.IsNoneSet());
  // 40000 - 65536 is -25536, an inverted range; the None set has to stay None whatever is
  // subtracted.
  ASSERT_EQ(0, a.Subtract(MakeSet({{1, 40000 - 65536}})));
  EXPECT_TRUE(a.IsNoneSet());
  IndexRangeSet b = MakeSet({{1, 5}});
  ASSERT_EQ(0, b.Subtract(none));
  EXPECT_EQ((Ranges{{1, 5}}), RangesOf(b));
}

TEST(IndexRangeSetAlgebra, IntersectionAndDifferenceGoThroughValues) {
  IndexRangeSet a = MakeSet({{1, 5}});
  ASSERT_EQ(0, a.Intersect(MakeSet({{7, 9}})));
  EXPECT_TRUE(a.IsEmpty());
  IndexRangeSet b = MakeSet({{1, 10}, {20, 30}});
  ASSERT_EQ(0, b.Intersect(MakeSet({{5, 25}})));
  EXPECT_EQ((Ranges{{5, 10}, {20, 25}}), RangesOf(b));
  IndexRangeSet c = MakeSet({{1, 10}, {12, 12}});
  // Removing 3-4 cuts 1-10 in two, and 12 loses its only value, so its range goes.
  ASSERT_EQ(0, c.Subtract(MakeSet({{3, 4}, {12, 12}})));
  EXPECT_EQ((Ranges{{1, 2}, {5, 10}}), RangesOf(c));
  // An intersection that removes nothing leaves the list exactly as it was.
  IndexRangeSet d = MakeSet({{5, 6}, {1, 2}});
  ASSERT_EQ(0, d.Intersect(MakeSet({{0, 9}})));
  EXPECT_EQ((Ranges{{5, 6}, {1, 2}}), RangesOf(d));
}

TEST(IndexRangeSetAlgebra, ASetCombinedWithItselfBehavesAsWithACopy) {
  IndexRangeSet a = MakeSet({{4, 6}, {1, 3}});
  // The argument is the object being changed, so the operation must not lose values it still has
  // to read from it.
  ASSERT_EQ(0, a.Unify(a));
  EXPECT_EQ((Ranges{{1, 6}}), RangesOf(a));
  ASSERT_EQ(0, a.Intersect(a));
  EXPECT_EQ((Ranges{{1, 6}}), RangesOf(a));
  ASSERT_EQ(0, a.Subtract(a));
  EXPECT_TRUE(a.IsEmpty());
}

TEST(IndexRangeSetQueries, ContainsNeedsOneCoveringRange) {
  IndexRangeSet s = MakeSet({{1, 3}, {4, 6}});
  // 2-5 lies across the border of 1-3 and 4-6, so neither range covers it alone until they are
  // merged.
  EXPECT_FALSE(s.Contains(IndexRange(2, 5)));
  ASSERT_EQ(0, s.MergeRedundantRanges());
  EXPECT_TRUE(s.Contains(IndexRange(2, 5)));
  EXPECT_TRUE(s.Contains(IndexRange(kNoneIndexValue, kNoneIndexValue)));
  EXPECT_FALSE(IndexRangeSet().Contains(IndexRange(kNoneIndexValue, kNoneIndexValue)));
  EXPECT_TRUE(s.Contains(IndexRangeSet()));
  EXPECT_FALSE(s.Contains(MakeSet({{1, 1}, {9, 9}})));
  EXPECT_TRUE(IndexRangeSet::MakeNoneSet().Contains(IndexRange(kNoneIndexValue, kNoneIndexValue)));
}

TEST(IndexRangeSetQueries, IntersectsAndOrderBySmallestFirst) {
  const IndexRangeSet a = MakeSet({{1, 3}, {10, 12}});
  EXPECT_TRUE(a.Intersects(MakeSet({{5, 6}, {12, 20}})));
  // 4-9 and 13-20 fit exactly into the gaps and touch the ranges at both sides without sharing a
  // value.
  EXPECT_FALSE(a.Intersects(MakeSet({{4, 9}, {13, 20}})));
  EXPECT_FALSE(IndexRangeSet::MakeNoneSet().Intersects(IndexRangeSet::MakeNoneSet()));
  EXPECT_TRUE(a.CompareAux(MakeSet({{2, 2}}), true));
  EXPECT_FALSE(a.CompareAux(MakeSet({{2, 2}}), false));
  // Both sets start at 1, and equal smallest firsts give false even though the sets differ.
  EXPECT_FALSE(a.CompareAux(MakeSet({{1, 9}}), true));
  EXPECT_TRUE(a.CompareAux(IndexRangeSet(), true));
}

TEST(IndexRangeSetQueries, CountsIgnoreOrSubtractInvertedRanges) {
  const IndexRangeSet s = MakeSet({{1, 3}, {9, 7}});
  EXPECT_EQ(3u, s.GetNumValues());
  // 9-7 adds 7 - 9 + 1 = -1 to GetSize, but 0 to GetNumValues.
  EXPECT_EQ(3u + static_cast<uint32>(-1), s.GetSize());
  EXPECT_EQ(1u, IndexRangeSet::MakeNoneSet().GetSize());
  EXPECT_EQ(0x00030001u + 0x00070009u, s.HashCode());
}

// The merging as a plain repeated pairwise search, to check the sort-and-sweep against.
Ranges MergePairwise(Ranges r) {
  // Each join shortens the list and shifts its indices, so the search starts again until a full
  // pass joins nothing.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = r.size(); i-- > 0 && !merged;) {
      for (size_t j = r.size(); j-- > 0 && !merged;) {
        if (i == j) continue;
        const int lo = std::min(r[i].first, r[j].first), hi = std::max(r[i].second, r[j].second);
        // Two ranges join when their lengths together reach the span from lo to hi. 1-3 and 4-6
        // have 3 + 3 = 6 for a span of 6 and join; 1-3 and 5-6 have 5 for a span of 6 and do not.
        if ((r[i].second - r[i].first + 1) + (r[j].second - r[j].first + 1) < hi - lo + 1) continue;
        r[i] = {lo, hi};
        r.erase(r.begin() + static_cast<long>(j));
        merged = true;
      }
    }
  }
  std::sort(r.begin(), r.end());
  return r;
}

TEST(IndexRangeSetMerge, SortAndSweepMatchesRepeatedPairwiseMerging) {
  // A fixed seed gives the same rounds in each run, so a reported round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 400; round++) {
    Ranges ranges;
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; i++) {
      const int a = static_cast<int>(random() % 40) - 5;
      // b runs from a - 2 to a + 5, which gives lengths from -1 to 6.
      const int b = a + static_cast<int>(random() % 8) - 2;  // some inverted, some empty
      ranges.emplace_back(a, b);
    }
    IndexRangeSet s = MakeSet(ranges);
    ASSERT_EQ(0, s.MergeRedundantRanges());
    Ranges got = RangesOf(s);
    for (size_t i = 1; i < got.size(); i++) EXPECT_LE(got[i - 1].first, got[i].first);
    // Ranges with the same first may come in either order, so ties are settled by last before
    // comparing with the sorted reference.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(MergePairwise(ranges), got) << "round " << round;
  }
}

TEST(IndexRangeSetValues, UnpackingAndRebuildingFromValues) {
  korvel::Queue<int16> values;
  // A value already in the queue is sorted together with the new ones, so 99 moves from the front
  // to the end.
  ASSERT_EQ(0, values.AddTail(99));
  ASSERT_EQ(0, MakeSet({{5, 7}, {1, 2}, {6, 6}}).UnpackValues(values));
  const int16 expected[] = {1, 2, 5, 6, 6, 7, 99};
  ASSERT_EQ(7u, values.GetNumItems());
  for (uint32 i = 0; i < 7; i++) EXPECT_EQ(expected[i], values[i]);

  IndexRangeSet s;
  ASSERT_EQ(0, s.SetFromUnpacked(values, 1, 4));  // 2, 5, 6, 6
  EXPECT_EQ((Ranges{{2, 2}, {5, 6}}), RangesOf(s));
  // A count beyond the end of the queue takes what is there.
  ASSERT_EQ(0, s.SetFromUnpacked(values, 0, 100));
  EXPECT_EQ((Ranges{{1, 2}, {5, 7}, {99, 99}}), RangesOf(s));

  IndexValueTable table;
  // These runs reach both ends of the 16-bit range, where a 16-bit counter would wrap, and take in
  // 32766 as an ordinary value.
  ASSERT_EQ(0, MakeSet({{32765, 32767}, {-32768, -32767}}).UnpackValues(table, nullptr));
  ASSERT_EQ(0, s.SetFromUnpacked(table));
  EXPECT_EQ((Ranges{{-32768, -32767}, {32765, 32767}}), RangesOf(s));
}

TEST(IndexRange, MergeJoinsOverlappingAndAdjacentRangesOnly) {
  IndexRange r(1, 3);
  EXPECT_EQ(0, r.Merge(IndexRange(4, 9)));
  EXPECT_EQ(IndexRange(1, 9), r);
  // 10 is missing between 1-9 and 11-12.
  EXPECT_EQ(-1, r.Merge(IndexRange(11, 12)));
  EXPECT_EQ(IndexRange(1, 9), r);
  EXPECT_EQ(0, r.Merge(IndexRange(-5, 2)));
  EXPECT_EQ(IndexRange(-5, 9), r);
  IndexRange full(-32768, 32767);
  // The full range has 65536 values, more than 16 bits can count.
  EXPECT_EQ(0, full.Merge(IndexRange(0, 0)));
  EXPECT_EQ(IndexRange(-32768, 32767), full);
}

}  // namespace
}  // namespace vexo
