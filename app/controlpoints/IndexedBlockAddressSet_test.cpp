/*
 * Checks IndexedBlockAddressSet: a list of slots, each a set of ranges, that together stand for
 * every combination of their values. Most tests build sets slot by slot with Pattern(); those
 * about typed text go through FromTypedText() and Shown(), which need a default keyword translator
 * set by the calling test. The cases cover parsing, walking, matching, merging, splitting,
 * ordering and the flattened form, with the limits of each.
 */
#include "app/controlpoints/IndexedBlockAddressSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/SetTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

using Slot = std::vector<IndexRange>;

// Both ends belong to the range, so R(1, 2) holds 1 and 2, and R(7) holds 7 alone.
IndexRange R(int16 v) { return IndexRange(v, v); }
IndexRange R(int16 a, int16 b) { return IndexRange(a, b); }

// A pattern slot by slot, in internal order; an empty slot is a wildcard.
IndexedBlockAddressSet Pattern(std::initializer_list<Slot> slots) {
  // Filling the slots directly needs no translator and keeps the ranges in the order given, which
  // the walking tests rely on.
  IndexedBlockAddressSet ib;
  for (const Slot& slot : slots) {
    IndexRangeSet set;
    for (const IndexRange& r : slot) EXPECT_EQ(0, set.AddRange(r));
    EXPECT_EQ(0, ib.GetSlots().AddTail(set));
  }
  return ib;
}

// What the editors do with typed text.
IndexedBlockAddressSet FromTypedText(const char* text) {
  IndexedBlockAddressSet typed;
  EXPECT_EQ(0, typed.FromString(text, true));
  // Adjacent numbers are joined while the words still stand as typed. FromUserFriendly() moves
  // keywords ahead of indices, so later on, numbers that were typed apart could stand side by
  // side.
  EXPECT_EQ(0, typed.MergeAdjacentNumericIndices(false));
  IndexedBlockAddressSet internal = typed.FromUserFriendly();
  EXPECT_EQ(0, internal.MergeRedundantRanges());
  return internal;
}

std::string Shown(const IndexedBlockAddressSet& ib) {
  return ib.ToUserFriendly().ToString(true, true).Cstr();
}

TEST(IndexedBlockAddressSet, TypedTextBecomesTheInternalOrderAndShowsAsTyped) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  IndexedBlockAddressSet ib = FromTypedText("Input 1-8 Level");
  ASSERT_EQ(3u, ib.GetNumSlots());
  // The keywords come first and the index last, counted from zero: typed 1-8 is stored as 0-7. The
  // size is 1 * 1 * 8 = 8.
  EXPECT_EQ(IndexRange(kInput, kInput), ib.GetSlots()[0].GetRangeAt(0));
  EXPECT_EQ(IndexRange(kLevel, kLevel), ib.GetSlots()[1].GetRangeAt(0));
  EXPECT_EQ(IndexRange(0, 7), ib.GetSlots()[2].GetRangeAt(0));
  EXPECT_EQ(8u, ib.GetSize());
  EXPECT_EQ("Input 1-8 Level", Shown(ib));
}

TEST(IndexedBlockAddressSet, TextCasesReadAsTheEditorsReadThem) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"Input 1 2 5 Level", "Input 1-2,5 Level"},
      {"  Input   3  Mute ", "Input 3 Mute"},
      {"Master Input 1-8 Level", "Master Input 1-8 Level"},
      {"* Level", "Level *"},
  };
  // In the first case 1, 2 and 5 share one slot, stored as 0-1 and 4 and shown as 1-2,5. The last
  // case does not come back as typed, since the wildcard is moved behind the keyword.
  for (const auto& c : cases) EXPECT_EQ(c.shown, Shown(FromTypedText(c.typed))) << c.typed;
}

TEST(IndexedBlockAddressSet, AWildcardSlotHasSizeZeroAndWalksNothing) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  IndexedBlockAddressSet ib = FromTypedText("* Level");
  EXPECT_EQ(1u, ib.GetNumWildcards());
  // A wildcard has no known count, so the product is 0 and callers cannot take size 0 to mean that
  // the set matches nothing.
  EXPECT_EQ(0u, ib.GetSize());
  EXPECT_TRUE(Walk(ib).empty());
  EXPECT_EQ(CPA(), ib.GetFirstAddress());
}

TEST(IndexedBlockAddressSet, NineWordsKeepEightSlots) {
  IndexedBlockAddressSet ib;
  // The ninth word is dropped without an error; success does not mean that the whole text was
  // kept.
  ASSERT_EQ(0, ib.FromString("1 2 3 4 5 6 7 8 9", false));
  EXPECT_EQ(8u, ib.GetNumSlots());
}

TEST(IndexedBlockAddressSet, TheLastSlotChangesFastestAndRangesComeInListOrder) {
  EXPECT_EQ((Addresses{CPA(5, 1), CPA(5, 2), CPA(6, 1), CPA(6, 2)}),
            Walk(Pattern({{R(5, 6)}, {R(1, 2)}})));
  // Ranges are not sorted: 7 is walked before 1 and 2, and the first address is therefore 7, not
  // the smallest one.
  EXPECT_EQ((Addresses{CPA(7), CPA(1), CPA(2)}), Walk(Pattern({{R(7), R(1, 2)}})));
  EXPECT_EQ(CPA(7), Pattern({{R(7), R(1, 2)}}).GetFirstAddress());
}

TEST(IndexedBlockAddressSet, ARangeEndingAtTheLargestValueEndsThere) {
  // 32767 is the largest int16. A walk that steps past the end before comparing would wrap to
  // -32768 and never finish.
  IndexedBlockAddressSet ib = Pattern({{R(32765, 32767)}});
  EXPECT_EQ((Addresses{CPA(32765), CPA(32766), CPA(32767)}), Walk(ib));
}

TEST(IndexedBlockAddressSet, AReversedRangeFromAPeerWalksItsFirstValueOnce) {
  // One slot holding the range (5, 2): its size wraps, its walk must stay short.
  const uint8 body[] = {1, 0, 0, 0, 4, 0, 0, 0, 5, 0, 2, 0};
  IndexedBlockAddressSet ib;
  // Unflatten() accepts the reversed range, so the iterator itself has to stop after the first
  // value.
  ASSERT_EQ(0, ib.Unflatten(body, sizeof(body)));
  EXPECT_EQ((Addresses{CPA(5)}), Walk(ib));
}

TEST(IndexedBlockAddressSet, AnOverflowingSizeIsLoggedAndNotWalked) {
  // Each slot has 32768 = 2^15 values. Two slots make 2^30, which fits 32 bits, but three make
  // 2^45.
  IndexedBlockAddressSet ib = Pattern({{R(0, 32767)}, {R(0, 32767)}, {R(0, 32767)}});
  ScopedLogCollector log;
  EXPECT_EQ(0u, ib.GetSize());
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ("2 IndexedBlockAddressSet::GetSize():  multiplication overflow error!", log.Lines()[0]);
  ControlPointAddressSetIterator iter;
  // The iterator is refused outright, so this size 0 differs from that of a wildcard set, whose
  // walk is just empty.
  EXPECT_EQ(-1, ib.GetIterator(iter));
}

TEST(IndexedBlockAddressSet, ContainsHonoursWildcardsOnlyWhenAsked) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  IndexedBlockAddressSet ib = FromTypedText("Input * Level");
  ASSERT_EQ(3u, ib.GetNumSlots());
  EXPECT_TRUE(ib.Contains(CPA(kInput, kLevel, 40), true));
  EXPECT_FALSE(ib.Contains(CPA(kInput, kLevel, 40), false));
  // The wildcard frees only its own slot; Mute still fails against Level.
  EXPECT_FALSE(ib.Contains(CPA(kInput, kMute, 4), true));
  IndexedBlockAddressSet nine =
      Pattern({{R(1)}, {R(2)}, {R(3)}, {R(4)}, {R(5)}, {R(6)}, {R(7)}, {R(8)}});
  // AddTail() on the slots is not held to the eight that parsing keeps. An address has at most
  // eight values, so a ninth slot rules it out even as a wildcard.
  ASSERT_EQ(0, nine.GetSlots().AddTail(IndexRangeSet()));
  EXPECT_FALSE(nine.Contains(CPA(1, 2, 3, 4, 5, 6, 7, 8), true));
}

TEST(IndexedBlockAddressSet, MatchesRangesByContainmentOrIntersection) {
  korvel::Queue<IndexedBlockAddressSet> patterns;
  ASSERT_EQ(0, patterns.AddTail(Pattern({{R(kInput)}, {R(kLevel)}, {R(0, 7)}})));
  ASSERT_EQ(0, patterns.AddTail(Pattern({{R(kAux)}, {}})));
  // With true the whole set must lie inside one pattern: 2-3 is within 0-7. The range 5-9 shares
  // only 5-7 with it, which is enough just with false.
  EXPECT_TRUE(Pattern({{R(kInput)}, {R(kLevel)}, {R(2, 3)}}).MatchesRanges(patterns, true));
  EXPECT_FALSE(Pattern({{R(kInput)}, {R(kLevel)}, {R(5, 9)}}).MatchesRanges(patterns, true));
  EXPECT_TRUE(Pattern({{R(kInput)}, {R(kLevel)}, {R(5, 9)}}).MatchesRanges(patterns, false));
  // A pattern works as a prefix: its two slots, Aux and a wildcard, also match a set of three
  // slots.
  EXPECT_TRUE(Pattern({{R(kAux)}, {R(kMute)}, {R(3)}}).MatchesRanges(patterns, true));
  // Every slot has to overlap; index 1 lies in 0-7, but Mute and Level share nothing.
  EXPECT_FALSE(Pattern({{R(kInput)}, {R(kMute)}, {R(1)}}).MatchesRanges(patterns, false));
}

TEST(IndexedBlockAddressSet, AnAddressMatchesRangesWhenOnePatternHoldsIt) {
  korvel::Queue<IndexedBlockAddressSet> patterns;
  ASSERT_EQ(0, patterns.AddTail(Pattern({{R(kInput)}, {R(kLevel)}, {R(0, 7)}})));
  ASSERT_EQ(0, patterns.AddTail(Pattern({{R(kAux)}})));
  EXPECT_TRUE(AddressMatchesRanges(CPA(kInput, kLevel, 7), patterns));
  EXPECT_FALSE(AddressMatchesRanges(CPA(kInput, kLevel, 8), patterns));
  EXPECT_TRUE(AddressMatchesRanges(CPA(kAux, kMute, 1), patterns));
  // An empty list of patterns matches no address, unlike a list holding a pattern without slots,
  // which matches every one.
  EXPECT_FALSE(AddressMatchesRanges(CPA(kAux), korvel::Queue<IndexedBlockAddressSet>()));
}

TEST(IndexedBlockAddressSet, AnUnreadablePatternMatchesNothingAndStaysUnreadableFlattened) {
  IndexedBlockAddressSet damaged;
  damaged.MarkUnreadable();
  EXPECT_TRUE(damaged.IsUnreadable());
  EXPECT_EQ(0u, damaged.GetNumSlots());
  // Equality has to take the mark into account, as both sets have no slots but match opposite
  // things.
  EXPECT_FALSE(damaged == IndexedBlockAddressSet());
  korvel::Queue<IndexedBlockAddressSet> patterns;
  ASSERT_EQ(0, patterns.AddTail(damaged));
  // A set without slots holds every address; the damaged one, though also without slots, none.
  EXPECT_FALSE(AddressMatchesRanges(CPA(kInput, kLevel, 7), patterns));
  EXPECT_FALSE(Pattern({{R(kInput)}}).MatchesRanges(patterns, false));
  ASSERT_EQ(0, patterns.AddTail(Pattern({{R(kAux)}})));
  // The damaged pattern is skipped and does not keep the readable ones in the list from matching.
  EXPECT_TRUE(AddressMatchesRanges(CPA(kAux, kMute, 1), patterns));
  EXPECT_FALSE(AddressMatchesRanges(CPA(kInput, kLevel, 7), patterns));
  korvel::Queue<IndexedBlockAddressSet> readable;
  ASSERT_EQ(0, readable.AddTail(IndexedBlockAddressSet()));
  EXPECT_TRUE(AddressMatchesRanges(CPA(kInput, kLevel, 7), readable));

  std::vector<uint8> body(damaged.FlattenedSize());
  damaged.Flatten(body.data());
  // The mark travels as a slot count of 0xFFFFFFFF, which no body of four bytes can satisfy.
  EXPECT_EQ((std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF}), body);
  IndexedBlockAddressSet back;
  EXPECT_EQ(-1, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  // Unflatten() reports the failure but does not set the mark; a caller that wants to keep the
  // damaged state calls MarkUnreadable() itself.
  EXPECT_FALSE(back.IsUnreadable());
  damaged.Clear();
  EXPECT_FALSE(damaged.IsUnreadable());
}

TEST(IndexedBlockAddressSet, MergeSucceedsOnlyForAnExactUnionOfIndices) {
  IndexedBlockAddressSet a = Pattern({{R(kInput)}, {R(0, 3)}});
  // Only one slot differs, so joining it is exact: 0-3 and 4-7 give 0-7, four plus four addresses.
  ASSERT_EQ(0, a.Merge(Pattern({{R(kInput)}, {R(4, 7)}})));
  EXPECT_EQ(8u, a.GetSize());
  EXPECT_EQ((Addresses{CPA(kInput, 0)}), (Addresses{Walk(a)[0]}));

  IndexedBlockAddressSet keyword = Pattern({{R(kInput)}, {R(0)}});
  // Both slots differ here, and one of them holds keywords. The refused merge leaves the target as
  // it was, which the next check relies on.
  EXPECT_EQ(-1, keyword.Merge(Pattern({{R(kInput + 1)}, {R(1)}})));
  EXPECT_EQ(Pattern({{R(kInput)}, {R(0)}}), keyword);

  IndexedBlockAddressSet square = Pattern({{R(0)}, {R(0)}});
  // Joining both slots would give 0-1 by 0-1, four addresses, where the two sets hold only (0, 0)
  // and (1, 1).
  EXPECT_EQ(-1, square.Merge(Pattern({{R(1)}, {R(1)}})));
  EXPECT_EQ(Pattern({{R(0)}, {R(0)}}), square);

  IndexedBlockAddressSet withAddress = Pattern({{R(kInput)}, {R(0, 3)}});
  ASSERT_EQ(0, withAddress.Merge(CPA(kInput, 4)));
  EXPECT_EQ(5u, withAddress.GetSize());
}

TEST(IndexedBlockAddressSet, MergeRefusesOverlappingSetsWhoseUnionGainsAnAddress) {
  // 1 x 1-2 and 1-2 x 1 hold three addresses; 1-2 x 1-2 would add (2, 2).
  IndexedBlockAddressSet cross = Pattern({{R(1)}, {R(1, 2)}});
  EXPECT_EQ(-1, cross.Merge(Pattern({{R(1, 2)}, {R(1)}})));
  EXPECT_EQ(Pattern({{R(1)}, {R(1, 2)}}), cross);

  IndexedBlockAddressSet inner = Pattern({{R(1)}, {R(1, 2)}});
  // Here the target lies wholly inside the other set, so the union is that set and gains no
  // address.
  ASSERT_EQ(0, inner.Merge(Pattern({{R(1, 2)}, {R(1, 2)}})));
  EXPECT_EQ(Pattern({{R(1, 2)}, {R(1, 2)}}), inner);
}

TEST(IndexedBlockAddressSet, GenerateBlockAddressSetsGivesOneBlockPerRangeCombination) {
  IndexedBlockAddressSet ib = Pattern({{R(1, 2), R(5)}, {R(0, 3)}});
  korvel::Queue<ControlPointAddressSetRef> blocks;
  // One block per choice of a range from each slot: two ranges times one range gives two blocks,
  // in list order. Corner 0 holds the low ends and corner 1 the high ends.
  ASSERT_EQ(0, ib.GenerateBlockAddressSets(blocks));
  ASSERT_EQ(2u, blocks.GetNumItems());
  const BlockAddressSet* b0 = static_cast<const BlockAddressSet*>(blocks[0]());
  const BlockAddressSet* b1 = static_cast<const BlockAddressSet*>(blocks[1]());
  EXPECT_EQ(CPA(1, 0), b0->GetCorner(0));
  EXPECT_EQ(CPA(2, 3), b0->GetCorner(1));
  EXPECT_EQ(CPA(5, 0), b1->GetCorner(0));
  EXPECT_EQ(CPA(5, 3), b1->GetCorner(1));

  korvel::Queue<ControlPointAddressSetRef> none;
  // A wildcard has no ranges to choose from, so the call succeeds with no blocks.
  ASSERT_EQ(0, Pattern({{R(1)}, {}}).GenerateBlockAddressSets(none));
  EXPECT_EQ(0u, none.GetNumItems());
}

TEST(IndexedBlockAddressSet, SplitNegativeIndicesFixesEachKeywordValue) {
  IndexedBlockAddressSet ib = Pattern({{R(kInput)}, {R(kLevel), R(kMute)}, {R(0, 7)}});
  korvel::Queue<IndexedBlockAddressSet> out;
  // Keywords are the negative values, so the slot with Level and Mute is split while 0-7 stays one
  // range.
  ASSERT_EQ(0, ib.SplitNegativeIndices(out));
  ASSERT_EQ(2u, out.GetNumItems());
  EXPECT_EQ(Pattern({{R(kInput)}, {R(kLevel)}, {R(0, 7)}}), out[0]);
  EXPECT_EQ(Pattern({{R(kInput)}, {R(kMute)}, {R(0, 7)}}), out[1]);
  korvel::Queue<IndexedBlockAddressSet> copy;
  ASSERT_EQ(0, Pattern({{R(kInput)}, {R(kLevel)}, {R(0, 7)}}).SplitNegativeIndices(copy));
  // With a single keyword per slot there is nothing to split, and the set itself is the one
  // result.
  EXPECT_EQ(1u, copy.GetNumItems());
}

TEST(IndexedBlockAddressSet, IntersectAndUnifyWorkSlotBySlot) {
  IndexedBlockAddressSet a = Pattern({{R(kInput)}, {R(0, 7)}});
  ASSERT_EQ(0, a.Intersect(Pattern({{R(kInput)}, {R(4, 9)}}), false));
  EXPECT_EQ(Pattern({{R(kInput)}, {R(4, 7)}}), a);
  IndexedBlockAddressSet w = Pattern({{R(kInput)}, {}});
  // With true a wildcard takes over the slot of the other side, here 2.
  ASSERT_EQ(0, w.Intersect(Pattern({{R(kInput)}, {R(2)}}), true));
  EXPECT_EQ(Pattern({{R(kInput)}, {R(2)}}), w);
  IndexedBlockAddressSet empty;
  // A set without slots takes over the slots of the other, so it can serve as the start value when
  // unifying several.
  ASSERT_EQ(0, empty.Unify(Pattern({{R(kInput)}, {R(1)}})));
  EXPECT_EQ(Pattern({{R(kInput)}, {R(1)}}), empty);
}

TEST(IndexedBlockAddressSet, CompareAuxOrdersByTheFirstDifferingSlot) {
  EXPECT_TRUE(Pattern({{R(1)}, {R(2)}}).CompareAux(Pattern({{R(1)}, {R(3)}}), true));
  EXPECT_FALSE(Pattern({{R(1)}, {R(3)}}).CompareAux(Pattern({{R(1)}, {R(2)}}), true));
  // Equal sets give false for either flag, which a strict ordering needs.
  EXPECT_FALSE(Pattern({{R(1)}, {R(2)}}).CompareAux(Pattern({{R(1)}, {R(2)}}), true));
  EXPECT_FALSE(Pattern({{R(1)}, {R(2)}}).CompareAux(Pattern({{R(1)}, {R(2)}}), false));
}

TEST(IndexedBlockAddressSet, TheBodyRoundTripsAndShortBodiesHaveNoSlots) {
  IndexedBlockAddressSet ib = Pattern({{R(kInput)}, {R(1, 2), R(9)}, {}});
  std::vector<uint8> body(ib.FlattenedSize());
  ib.Flatten(body.data());
  // Count 4, then 4 + 4 for one range, 4 + 8 for two ranges, and 4 for the wildcard, which is a
  // length of 0: 28 bytes.
  EXPECT_EQ(4u + 8 + 12 + 4, body.size());
  IndexedBlockAddressSet back;
  ASSERT_EQ(0, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  EXPECT_EQ(ib, back);
  EXPECT_EQ(ib.HashCode(), back.HashCode());
  // Two bytes cannot hold the count. This reads as a set without slots, not as an error, and the
  // earlier slots are gone.
  ASSERT_EQ(0, back.Unflatten(body.data(), 2));
  EXPECT_EQ(0u, back.GetNumSlots());
}

TEST(IndexedBlockAddressSet, BadBodiesAreRefused) {
  const std::vector<std::vector<uint8>> bodies = {
      {3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0, 4, 0, 0, 0, 2, 0, 2, 0},  // two of three slots
      {1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 0},                          // length beyond the body
      {1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 1},                             // not a multiple of 4
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},                          // slot count the body lacks
  };
  // Once the count is present, everything it announces must fit the body, unlike the two-byte body
  // above, which is accepted.
  for (const auto& b : bodies) {
    IndexedBlockAddressSet ib;
    EXPECT_EQ(-1, ib.Unflatten(b.data(), static_cast<uint32>(b.size())));
  }
}

TEST(IndexedBlockAddressSet, BuildsFromAnAddressOrABlock) {
  IndexedBlockAddressSet fromAddress(CPA(kInput, kLevel, 3));
  EXPECT_EQ(Pattern({{R(kInput)}, {R(kLevel)}, {R(3)}}), fromAddress);
  // The corners are given as 7 and 2; the slot comes out in rising order as 2-7.
  IndexedBlockAddressSet fromBlock(BlockAddressSet(CPA(kInput, 7), CPA(kInput, 2)));
  EXPECT_EQ(Pattern({{R(kInput)}, {R(2, 7)}}), fromBlock);
  // An address without values gives no slots, not one empty slot, which would be a wildcard.
  EXPECT_EQ(0u, IndexedBlockAddressSet(CPA()).GetNumSlots());
}

}  // namespace
}  // namespace vexo
