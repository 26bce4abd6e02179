/*
 * Checks how a box of addresses given by two corners is walked, sized, flattened, merged,
 * intersected and split. Walks are compared as whole address lists, so a wrong order fails just as
 * a wrong address does. Most tests build their blocks on the stack with Block; the MergeSetList
 * tests use NewBlock, since those queues hold references to heap sets. Refused calls are checked
 * for -1 and, in several tests, for leaving the block or the output queue as it was.
 */
#include "app/controlpoints/BlockAddressSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

BlockAddressSet Block(const CPA& c0, const CPA& c1) { return BlockAddressSet(c0, c1); }

TEST(BlockAddressSet, WalksEachSlotFromCornerZeroToCornerOne) {
  BlockAddressSet up = Block(CPA(kInput, kLevel, 0), CPA(kInput, kLevel, 3));
  // |0 - 3| + 1 = 4; the two slots in which the corners agree each give a factor of 1.
  EXPECT_EQ(4u, up.GetSize());
  EXPECT_EQ((Addresses{CPA(kInput, kLevel, 0), CPA(kInput, kLevel, 1), CPA(kInput, kLevel, 2),
                       CPA(kInput, kLevel, 3)}),
            Walk(up));
  // Swapping the corners keeps the same four addresses and turns the walk round, so corner order
  // carries meaning.
  BlockAddressSet down = Block(CPA(kInput, kLevel, 3), CPA(kInput, kLevel, 0));
  EXPECT_EQ((Addresses{CPA(kInput, kLevel, 3), CPA(kInput, kLevel, 2), CPA(kInput, kLevel, 1),
                       CPA(kInput, kLevel, 0)}),
            Walk(down));
}

TEST(BlockAddressSet, TheHighestVaryingSlotChangesFastest) {
  BlockAddressSet b = Block(CPA(kInput, 0, 0), CPA(kInput, 1, 2));
  // Slots 1 and 2 differ and slot 0 does not, which gives 1 + 2 = 3.
  EXPECT_EQ(3u, b.GetNumDimensions());
  EXPECT_EQ((Addresses{CPA(kInput, 0, 0), CPA(kInput, 0, 1), CPA(kInput, 0, 2), CPA(kInput, 1, 0),
                       CPA(kInput, 1, 1), CPA(kInput, 1, 2)}),
            Walk(b));
}

TEST(BlockAddressSet, EveryWalkedAddressCarriesCornerZerosFlag) {
  CPA c0(kInput, 0);
  // Only corner 0 is given the flag. The last walked address equals corner 1 in its slots, so it
  // shows that the flag is not taken from there.
  c0.SetFlag(7);
  BlockAddressSet b = Block(c0, CPA(kInput, 2));
  for (const CPA& a : Walk(b)) EXPECT_EQ(7, a.GetFlag());
}

TEST(BlockAddressSet, ACloneGoesOnFromTheSamePosition) {
  BlockAddressSet b = Block(CPA(0, 0), CPA(1, 1));
  ControlPointAddressSetIterator iter;
  ASSERT_EQ(0, b.GetIterator(iter));
  ASSERT_NE(nullptr, iter.GetNextAddress());
  ASSERT_NE(nullptr, iter.GetNextAddress());
  // (0, 0) and (0, 1) are used up by now. The original steps first below, and the clone must still
  // give (1, 0), which shows that the two positions are separate.
  ControlPointAddressSetIterator clone;
  clone.SetImplementation(iter.GetImplementation()->Clone());
  EXPECT_EQ(CPA(1, 0), *iter.GetNextAddress());
  EXPECT_EQ(CPA(1, 0), *clone.GetNextAddress());
  EXPECT_EQ(CPA(1, 1), *clone.GetNextAddress());
  EXPECT_EQ(nullptr, clone.GetNextAddress());
}

TEST(BlockAddressSet, ABlockOverEveryValueOfEverySlotHasSizeZeroAndIsNotWalked) {
  // Each of the eight slots spans 65536 values, so the product is 2^128, too large for 64 bits as
  // well as for 32.
  CPA lo(-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768);
  CPA hi(32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767);
  BlockAddressSet b = Block(lo, hi);
  EXPECT_EQ(0u, b.GetSize());
  ControlPointAddressSetIterator iter;
  ScopedLogCollector log;
  EXPECT_EQ(-1, b.GetIterator(iter));
  EXPECT_EQ(nullptr, iter.GetNextAddress());
  ASSERT_EQ(1u, log.Lines().size());
}

TEST(BlockAddressSet, ASizeThatWrapsTo32BitsIsStillRefused) {
  // 65536 * 65536 * 2 addresses: GetSize reports the overflow as 0, which must not pass the limit.
  BlockAddressSet b = Block(CPA(-32768, -32768, 0), CPA(32767, 32767, 1));
  // The product is 2^33, which fits in 64 bits: GetWalkSize can give it exactly while GetSize
  // gives 0.
  EXPECT_EQ(0u, b.GetSize());
  ControlPointAddressSetIterator iter;
  EXPECT_EQ(-1, b.GetIterator(iter));
}

TEST(BlockAddressSet, TheBodyHoldsOneAddressForEqualCornersAndTwoOtherwise) {
  BlockAddressSet one = Block(CPA(kInput, 5), CPA(kInput, 5));
  BlockAddressSet two = Block(CPA(kInput, 0, kLevel), CPA(kInput, 3, kLevel));
  std::vector<uint8> b1(one.FlattenedSize()), b2(two.FlattenedSize());
  one.Flatten(b1.data());
  two.Flatten(b2.data());
  // The body starts with the number of addresses as a little-endian 32-bit value.
  EXPECT_EQ(1u, korvel::ReadLE32(b1.data()));
  EXPECT_EQ(2u, korvel::ReadLE32(b2.data()));
  BlockAddressSet back;
  ASSERT_EQ(0, back.Unflatten(b2.data(), static_cast<uint32>(b2.size())));
  EXPECT_EQ(CPA(kInput, 0, kLevel), back.GetCorner(0));
  EXPECT_EQ(CPA(kInput, 3, kLevel), back.GetCorner(1));
  // back still holds the two-corner block here, so reading a single address has to overwrite both
  // corners.
  ASSERT_EQ(0, back.Unflatten(b1.data(), static_cast<uint32>(b1.size())));
  EXPECT_EQ(back.GetCorner(0), back.GetCorner(1));
}

TEST(BlockAddressSet, AnEmptyBodyOrAClearedBlockHoldsTheZeroAddress) {
  BlockAddressSet b = Block(CPA(1, 2), CPA(3, 4));
  // No bytes at all count as an empty list, which is not an error. A block is never without
  // addresses: equal corners still make a size of 1.
  ASSERT_EQ(0, b.Unflatten(nullptr, 0));
  EXPECT_EQ(1u, b.GetSize());
  EXPECT_EQ((Addresses{CPA()}), Walk(b));
  BlockAddressSet c = Block(CPA(1, 2), CPA(3, 4));
  c.Clear();
  EXPECT_EQ(1u, c.GetSize());
}

TEST(BlockAddressSet, ABadBodyIsRefused) {
  const uint8 badHeader[] = {1, 0, 0, 0, 0x3F};
  // The count says 0x7FFFFFFF addresses while two bytes follow it, so the count has to be held
  // against the bytes that are there.
  const uint8 lyingCount[] = {0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01};
  BlockAddressSet b;
  EXPECT_EQ(-1, b.Unflatten(badHeader, sizeof(badHeader)));
  EXPECT_EQ(-1, b.Unflatten(lyingCount, sizeof(lyingCount)));
}

// Block a runs from a0 to a1 and b from b0 to b1 in slot 1, under the same keyword. r0 and r1 are
// a's corners after the merge; where it is refused they equal a0 and a1.
struct MergeCase {
  int16 a0, a1, b0, b1;
  bool keepOrder;
  status_t expected;
  int16 r0, r1;
};

TEST(BlockAddressSet, MergeUnitesOnlyWhenTheBoxAddsNothing) {
  // 0-3 with 4-7 fills a box of 8. With 5-7 the box would also take in 4, so it is refused. 4-7
  // followed by 0-3 fails under keepOrder because the box would walk 0-3 first. Overlap is
  // allowed: 0-5 and 3-9 share three addresses, and 6 + 7 - 3 = 10 fills 0-9.
  const MergeCase cases[] = {
      {0, 3, 4, 7, false, 0, 0, 7}, {0, 3, 5, 7, false, -1, 0, 3}, {0, 3, 4, 7, true, 0, 0, 7},
      {4, 7, 0, 3, true, -1, 4, 7}, {4, 7, 0, 3, false, 0, 0, 7},  {0, 5, 3, 9, false, 0, 0, 9},
  };
  for (const MergeCase& c : cases) {
    BlockAddressSet a = Block(CPA(kInput, c.a0), CPA(kInput, c.a1));
    BlockAddressSet b = Block(CPA(kInput, c.b0), CPA(kInput, c.b1));
    EXPECT_EQ(c.expected, a.Merge(b, c.keepOrder)) << c.a0 << "-" << c.a1 << "+" << c.b0;
    EXPECT_EQ(CPA(kInput, c.r0), a.GetCorner(0));
    EXPECT_EQ(CPA(kInput, c.r1), a.GetCorner(1));
  }
}

TEST(BlockAddressSet, BlocksThatDifferInTwoSlotsMergeOnlyWhenOneHoldsTheOther) {
  BlockAddressSet a = Block(CPA(0, 0), CPA(1, 1));
  BlockAddressSet b = Block(CPA(2, 2), CPA(3, 3));
  // The box from (0, 0) to (3, 3) has 16 addresses, but the two blocks hold only 4 + 4.
  EXPECT_EQ(-1, a.Merge(b, false));
  BlockAddressSet inner = Block(CPA(0, 0), CPA(1, 0));
  EXPECT_EQ(0, a.Merge(inner, false));
  EXPECT_EQ(4u, a.GetSize());
}

TEST(BlockAddressSet, IntersectKeepsTheCommonSpan) {
  BlockAddressSet a = Block(CPA(kInput, 0), CPA(kInput, 5));
  ASSERT_EQ(0, a.Intersect(Block(CPA(kInput, 3), CPA(kInput, 9))));
  EXPECT_EQ(CPA(kInput, 3), a.GetCorner(0));
  EXPECT_EQ(CPA(kInput, 5), a.GetCorner(1));

  BlockAddressSet b = Block(CPA(kInput, 0), CPA(kInput, 5));
  EXPECT_FALSE(b.CanIntersect(Block(CPA(kInput, 7), CPA(kInput, 9))));
  EXPECT_EQ(-1, b.Intersect(Block(CPA(kInput, 7), CPA(kInput, 9))));
  EXPECT_EQ(CPA(kInput, 0), b.GetCorner(0));
  EXPECT_EQ(CPA(kInput, 5), b.GetCorner(1));

  // d walks downwards, yet the result ascends from 3 to 5: an intersection does not keep the
  // direction.
  BlockAddressSet d = Block(CPA(kInput, 5), CPA(kInput, 0));
  ASSERT_EQ(0, d.Intersect(Block(CPA(kInput, 3), CPA(kInput, 9))));
  EXPECT_EQ(CPA(kInput, 3), d.GetCorner(0));
  EXPECT_EQ(CPA(kInput, 5), d.GetCorner(1));
}

TEST(BlockAddressSet, UnifyGivesTheAscendingBoundingBox) {
  BlockAddressSet a = Block(CPA(5, 1), CPA(2, 1));
  // Slot 0 covers 2 to 7 and slot 1 covers 0 to 1. Unlike Merge, Unify takes in addresses that
  // neither block held: 12 here, from 4 + 1.
  a.Unify(Block(CPA(7, 0), CPA(7, 0)));
  EXPECT_EQ(CPA(2, 0), a.GetCorner(0));
  EXPECT_EQ(CPA(7, 1), a.GetCorner(1));
}

// The returned reference owns the block but not v, which must outlive any MergeSetList call that
// compares values.
ControlPointAddressSetRef NewBlock(const CPA& c0, const CPA& c1,
                                   const ControlPointValue* v = nullptr) {
  BlockAddressSet* b = new BlockAddressSet(c0, c1);
  b->SetValue(v);
  return ControlPointAddressSetRef(b);
}

TEST(BlockAddressSet, MergeSetListJoinsAdjacentBlocksInAnyOrder) {
  korvel::Queue<ControlPointAddressSetRef> in, out;
  // The kLevel blocks arrive in falling order with a kMute block between them. Under keepOrder
  // they can join only as 0-3 followed by 4-7.
  ASSERT_EQ(0, in.AddTail(NewBlock(CPA(kInput, kLevel, 4), CPA(kInput, kLevel, 7))));
  ASSERT_EQ(0, in.AddTail(NewBlock(CPA(kInput, kMute, 0), CPA(kInput, kMute, 3))));
  ASSERT_EQ(0, in.AddTail(NewBlock(CPA(kInput, kLevel, 0), CPA(kInput, kLevel, 3))));
  ASSERT_EQ(0, BlockAddressSet::MergeSetList(in, out, false, true));
  uint32 total = 0;
  for (uint32 i = 0; i < out.GetNumItems(); i++) total += out[i]->GetSize();
  // 8 + 4 addresses: none may be lost or held twice by the merging.
  EXPECT_EQ(12u, total);
  EXPECT_EQ(2u, out.GetNumItems());
}

TEST(BlockAddressSet, MergeSetListWithCompareValuesKeepsDifferentValuesApart) {
  const ControlPointValue one = IntValue(1), two = IntValue(2), alsoOne = IntValue(1);
  korvel::Queue<ControlPointAddressSetRef> in, out;
  ASSERT_EQ(0, in.AddTail(NewBlock(CPA(kInput, 0), CPA(kInput, 3), &one)));
  ASSERT_EQ(0, in.AddTail(NewBlock(CPA(kInput, 4), CPA(kInput, 7), &two)));
  // Equal in value to the first block, but 0-3 and 8-9 do not touch, so all three blocks stay.
  ASSERT_EQ(0, in.AddTail(NewBlock(CPA(kInput, 8), CPA(kInput, 9), &alsoOne)));
  ASSERT_EQ(0, BlockAddressSet::MergeSetList(in, out, true, false));
  EXPECT_EQ(3u, out.GetNumItems());

  korvel::Queue<ControlPointAddressSetRef> in2, out2;
  ASSERT_EQ(0, in2.AddTail(NewBlock(CPA(kInput, 0), CPA(kInput, 3), &one)));
  ASSERT_EQ(0, in2.AddTail(NewBlock(CPA(kInput, 4), CPA(kInput, 7), &alsoOne)));
  ASSERT_EQ(0, BlockAddressSet::MergeSetList(in2, out2, true, false));
  // Equal values, different objects: the second pass joins them.
  ASSERT_EQ(1u, out2.GetNumItems());
  EXPECT_EQ(8u, out2[0]->GetSize());
}

TEST(BlockAddressSet, MergeSetListRefusesASetThatIsNotABlock) {
  korvel::Queue<ControlPointAddressSetRef> in, out;
  // Even a one-address list is refused: the type of the set decides, not its shape.
  ASSERT_EQ(0, in.AddTail(ControlPointAddressSetRef(new ListAddressSet(CPA(1)))));
  EXPECT_EQ(-1, BlockAddressSet::MergeSetList(in, out, false, false));
  EXPECT_EQ(0u, out.GetNumItems());
  korvel::Queue<ControlPointAddressSetRef> none;
  EXPECT_EQ(0, BlockAddressSet::MergeSetList(none, out, false, false));
}

TEST(BlockAddressSet, SplitNegativeIndicesGivesOneBlockPerCategory) {
  // The next keyword value, so the corners span exactly two categories.
  const int16 kOutput = kInput + 1;
  BlockAddressSet b = Block(CPA(kInput, 0), CPA(kOutput, 7));
  korvel::Queue<BlockAddressSet> out;
  ASSERT_EQ(0, b.SplitNegativeIndices(out));
  ASSERT_EQ(2u, out.GetNumItems());
  EXPECT_EQ(CPA(kInput, 0), out[0].GetCorner(0));
  EXPECT_EQ(CPA(kInput, 7), out[0].GetCorner(1));
  EXPECT_EQ(CPA(kOutput, 0), out[1].GetCorner(0));
  EXPECT_EQ(CPA(kOutput, 7), out[1].GetCorner(1));

  korvel::Queue<BlockAddressSet> same;
  ASSERT_EQ(0, Block(CPA(kInput, 0), CPA(kInput, 7)).SplitNegativeIndices(same));
  EXPECT_EQ(1u, same.GetNumItems());

  korvel::Queue<BlockAddressSet> bad;
  // One corner starts with one keyword slot and the other with two, so no categories can be paired
  // up.
  EXPECT_EQ(-1, Block(CPA(kInput, 0), CPA(kInput, kLevel)).SplitNegativeIndices(bad));
}

TEST(BlockAddressSet, SplitNegativeIndicesRefusesMoreCategoriesThanAWalkAllows) {
  // Four keyword slots of 128 values each give 128^4 = 2^28 categories. The refusal must come
  // before out is resized, so out stays empty.
  BlockAddressSet b = Block(CPA(-128, -128, -128, -128, 0), CPA(-1, -1, -1, -1, 1));
  korvel::Queue<BlockAddressSet> out;
  EXPECT_EQ(-1, b.SplitNegativeIndices(out));
  EXPECT_EQ(0u, out.GetNumItems());
}

}  // namespace
}  // namespace vexo
