/*
 * Exercises the combining, consolidating, intersecting, simplifying and chopping of address and
 * value sets against small inputs whose results can be worked out by hand. The helpers at the top
 * build one form of set each, and the tests flatten results back into plain vectors so that
 * contents and order are compared together. Comparisons of raw pointers, as in list() against
 * inOut(), check identity: whether an operation changed or handed back the caller's own set or
 * made a new one. Tests that arm allocation failures build their operands first and switch the
 * failures off again before going on.
 */
#include "app/util/SetAlgebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/util/UniqueAddressListSet.h"
#include "app/util/UtilTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::FloatValue;
using testing::Lvl;
using testing::Values;
using testing::Walk;
using Addresses = std::vector<ControlPointAddress>;

ControlPointAddressSetRef Single(const ControlPointAddress& a) {
  return ControlPointAddressSetRef(new SingleAddressSet(a));
}

ControlPointAddressSetRef List(std::initializer_list<int> indices) {
  ListAddressSet* list = new ListAddressSet;
  for (int i : indices) EXPECT_EQ(0, list->AddAddress(Lvl(static_cast<int16>(i))));
  return ControlPointAddressSetRef(list);
}

// Builds a list of Lvl(0) up to Lvl(n - 1). The index is narrowed to int16, so n may be at most
// 32768 for the addresses to stay distinct and ascending.
ControlPointAddressSetRef ListOfCount(int n) {
  ListAddressSet* list = new ListAddressSet;
  for (int i = 0; i < n; i++) EXPECT_EQ(0, list->AddAddress(Lvl(static_cast<int16>(i))));
  return ControlPointAddressSetRef(list);
}

ControlPointAddressSetRef Block(const ControlPointAddress& c0, const ControlPointAddress& c1) {
  return ControlPointAddressSetRef(new BlockAddressSet(c0, c1));
}

ControlPointAddressSetRef Multi(std::initializer_list<ControlPointAddressSetRef> members) {
  MultiAddressSet* multi = new MultiAddressSet;
  for (const auto& m : members) EXPECT_EQ(0, multi->AddMember(m));
  return ControlPointAddressSetRef(multi);
}

Addresses Lvls(std::initializer_list<int> indices) {
  Addresses out;
  for (int i : indices) out.push_back(Lvl(static_cast<int16>(i)));
  return out;
}

// The default count of 1 matters: with any other repeat count the set no longer combines as a
// single.
ControlPointValueSetRef SingleV(float f, uint32 count = 1) {
  SingleValueSet* s = new SingleValueSet(FloatValue(f));
  s->SetCount(count);
  return ControlPointValueSetRef(s);
}

// With the defaults the list has no restart point and no count limit, so after its stored values
// it goes on repeating the last one. Passing a limit equal to the number of values makes it end
// exactly there.
ControlPointValueSetRef ListV(std::initializer_list<float> fs, int32 restart = -1,
                              int32 limit = -1) {
  ListValueSet* list = new ListValueSet;
  for (float f : fs) EXPECT_EQ(0, list->AddValue(FloatValue(f)));
  list->SetRestartIndex(restart);
  list->SetCountLimit(limit);
  return ControlPointValueSetRef(list);
}

// Returns at most n values, fewer when the set ends first. Tests therefore ask for more than they
// expect (often 20) to show that a set really ends, and for a small exact n when the set has no
// count limit.
std::vector<float> Floats(const IControlPointValueSet& set, uint32 n) {
  std::vector<float> out;
  for (const auto& v : Values(set, n)) out.push_back(v.GetFloat());
  return out;
}

// ----- Combining address sets

TEST(SetAlgebra, CombiningTwoSinglesMakesANewList) {
  ControlPointAddressSetRef a = Single(Lvl(0));
  // A second reference to the original single set, to show at the end that it still yields only
  // its own address and that the list was a separate object.
  ControlPointAddressSetRef keep = a;
  ASSERT_EQ(0, CombineAddressSets(a, Single(Lvl(1))));
  EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, a->TypeCode());
  EXPECT_EQ(Lvls({0, 1}), Walk(*a));
  EXPECT_EQ(Lvls({0}), Walk(*keep));
}

TEST(SetAlgebra, CombiningListsAndSinglesChangesTheListInPlace) {
  ControlPointAddressSetRef list = List({0, 1});
  ControlPointAddressSetRef inOut = list;
  ASSERT_EQ(0, CombineAddressSets(inOut, Single(Lvl(2))));
  EXPECT_EQ(list(), inOut());
  ASSERT_EQ(0, CombineAddressSets(inOut, List({3, 4})));
  EXPECT_EQ(list(), inOut());
  EXPECT_EQ(Lvls({0, 1, 2, 3, 4}), Walk(*list));

  // The single is the first operand, so its address must come before the list's: 9 goes to the
  // head of the existing list, and d then refers to that same list.
  ControlPointAddressSetRef d = Single(Lvl(9));
  ASSERT_EQ(0, CombineAddressSets(d, list));
  EXPECT_EQ(list(), d());
  EXPECT_EQ(Lvls({9, 0, 1, 2, 3, 4}), Walk(*list));
}

TEST(SetAlgebra, CombiningUnlikeSetsMakesAndExtendsMultis) {
  ControlPointAddressSetRef inOut = List({0});
  ControlPointAddressSetRef block = Block(Lvl(5), Lvl(6));
  // A list and a block have no common form, so this makes a multi of two members. The multi added
  // next contributes its two members rather than itself, giving 4 and not 3, and the last block is
  // added as one more, giving 5.
  ASSERT_EQ(0, CombineAddressSets(inOut, block));
  ASSERT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, inOut->TypeCode());
  ControlPointAddressSetRef multi = inOut;
  ASSERT_EQ(0, CombineAddressSets(inOut, Multi({List({7}), List({8})})));
  EXPECT_EQ(multi(), inOut());
  EXPECT_EQ(4u, static_cast<MultiAddressSet*>(multi())->GetMembers().GetNumItems());
  ASSERT_EQ(0, CombineAddressSets(inOut, Block(Lvl(10), Lvl(11))));
  EXPECT_EQ(5u, static_cast<MultiAddressSet*>(multi())->GetMembers().GetNumItems());
  EXPECT_EQ(Lvls({0, 5, 6, 7, 8, 10, 11}), Walk(*inOut));

  ControlPointAddressSetRef target = Multi({List({2})});
  ControlPointAddressSetRef head = Block(Lvl(0), Lvl(1));
  // Here the multi is the second operand. It stays the same object but receives the block as its
  // first member, which keeps 0 and 1 ahead of 2.
  ASSERT_EQ(0, CombineAddressSets(head, target));
  EXPECT_EQ(target(), head());
  EXPECT_EQ(Lvls({0, 1, 2}), Walk(*target));
}

TEST(SetAlgebra, CombiningWithNullEitherSide) {
  ControlPointAddressSetRef inOut;
  ControlPointAddressSetRef list = List({1});
  ASSERT_EQ(0, CombineAddressSets(inOut, list));
  EXPECT_EQ(list(), inOut());
  ASSERT_EQ(0, CombineAddressSets(inOut, ControlPointAddressSetRef()));
  EXPECT_EQ(list(), inOut());
}

TEST(SetAlgebra, CombiningNeverMakesAMultiContainItself) {
  ControlPointAddressSetRef inner = Multi({List({0})});
  ControlPointAddressSetRef outer = Multi({inner, List({1})});
  ControlPointAddressSetRef inOut = inner;
  // outer already holds inner, so absorbing outer's members in place would put inner inside itself
  // and a walk of it would never end. The new multi holds inner and then outer, which yields 0
  // followed by 0 and 1, while inner still yields just 0.
  ASSERT_EQ(0, CombineAddressSets(inOut, outer));
  EXPECT_NE(inner(), inOut());
  EXPECT_EQ(Lvls({0, 0, 1}), Walk(*inOut));
  EXPECT_EQ(Lvls({0}), Walk(*inner));
}

TEST(SetAlgebra, FailedInPlaceAppendLeavesTheListUnchanged) {
  ControlPointAddressSetRef inOut = List({0});
  ControlPointAddressSetRef keep = inOut;
  // Twenty more addresses are enough to make the list of one allocate while it grows. They are
  // built before the failure is armed, so that the failure falls in the append and not in the
  // setup.
  const ControlPointAddressSetRef twenty = ListOfCount(20);
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(-1, CombineAddressSets(inOut, twenty));
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(keep(), inOut());
  EXPECT_EQ(Lvls({0}), Walk(*inOut));
  ControlPointValueSetRef values = ListV({1.0f});
  const ControlPointValueSetRef eight = ListV({1, 2, 3, 4, 5, 6, 7, 8});
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(-1, CombineValueSets(values, eight));
  korvel::SetFailingAllocations(0);
  // The stored length and the count limit are both checked because a value append touches both; a
  // failure must leave neither of them half updated.
  EXPECT_EQ(1u, static_cast<ListValueSet*>(values())->GetValues().GetNumItems());
  EXPECT_EQ(-1, static_cast<ListValueSet*>(values())->GetCountLimit());
}

// ----- Combining value sets

TEST(SetAlgebra, CombiningValueSetsFollowsTheAddressRules) {
  ControlPointValueSetRef v = SingleV(1.0f);
  ASSERT_EQ(0, CombineValueSets(v, SingleV(2.0f)));
  ASSERT_EQ(LIST_VALUE_SET_TYPE_CODE, v->TypeCode());
  ControlPointValueSetRef list = v;
  ASSERT_EQ(0, CombineValueSets(v, SingleV(3.0f)));
  ASSERT_EQ(0, CombineValueSets(v, ListV({4.0f, 5.0f})));
  EXPECT_EQ(list(), v());
  // Asking for six values of a list that stores five shows that it still has no count limit: the
  // sixth is the last value again.
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 5}), Floats(*v, 6));
  ControlPointValueSetRef head = SingleV(0.0f);
  ASSERT_EQ(0, CombineValueSets(head, list));
  EXPECT_EQ(list(), head());
  EXPECT_EQ((std::vector<float>{0, 1, 2, 3, 4, 5}), Floats(*head, 6));
}

TEST(SetAlgebra, RepeatedSingleValueCountsAsNeitherSingleNorList) {
  ControlPointValueSetRef v = SingleV(1.0f, 3);
  // The first operand yields 1 three times. A list of the two stored values would yield 1 only
  // once and shift the pairing with addresses, so the sets are kept apart in a multi that yields
  // 1, 1, 1, 2 and ends.
  ASSERT_EQ(0, CombineValueSets(v, SingleV(2.0f)));
  EXPECT_EQ(MULTI_VALUE_SET_TYPE_CODE, v->TypeCode());
  EXPECT_EQ((std::vector<float>{1, 1, 1, 2}), Floats(*v, 10));
  ControlPointValueSetRef list = ListV({5.0f});
  ControlPointValueSetRef keep = list;
  ASSERT_EQ(0, CombineValueSets(list, SingleV(7.0f, 2)));
  EXPECT_EQ(MULTI_VALUE_SET_TYPE_CODE, list->TypeCode());
  // The original list must not have grown: the repeated single went into a new multi beside it,
  // not into the list's own storage.
  EXPECT_EQ(1u, static_cast<ListValueSet*>(keep())->GetValues().GetNumItems());
  EXPECT_EQ((std::vector<float>{5, 7, 7}), Floats(*list, 10));
}

TEST(SetAlgebra, ListThatRepeatsByItsSettingsIsNotAppendedTo) {
  // A consolidated block's values: one value standing for six addresses.
  ControlPointValueSetRef v = ListV({1.0f}, 0, 6);
  // The first list stores one value but yields six, so its limit of 6 differs from its length of 1
  // and appending is ruled out: stored as 1, 2, 3, the list would no longer give six ones before
  // the 2. The multi yields 6 + 2 = 8 values, and asking for 20 shows that it stops there.
  ASSERT_EQ(0, CombineValueSets(v, ListV({2.0f, 3.0f}, -1, 2)));
  EXPECT_EQ(MULTI_VALUE_SET_TYPE_CODE, v->TypeCode());
  EXPECT_EQ((std::vector<float>{1, 1, 1, 1, 1, 1, 2, 3}), Floats(*v, 20));
}

TEST(SetAlgebra, AppendedListKeepsWhatItsPartsYielded) {
  ControlPointValueSetRef v = ListV({1.0f, 2.0f}, -1, 2);
  // The first list's limit of 2 equals its length, so it can take the values in place. The added
  // list yields 3, 4, 3, 4, 3; once its values sit behind two others, its restart index 0 has to
  // become 2 and the limit has to become 2 + 5 = 7.
  ASSERT_EQ(0, CombineValueSets(v, ListV({3.0f, 4.0f}, 0, 5)));
  ASSERT_EQ(LIST_VALUE_SET_TYPE_CODE, v->TypeCode());
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 3, 4, 3}), Floats(*v, 20));
  ControlPointValueSetRef s = SingleV(0.0f);
  ControlPointValueSetRef cyc = ListV({5.0f, 6.0f}, 0, 3);
  // The same adjustment from the other side: one value goes in at the head, so the restart index
  // moves from 0 to 1 and the limit from 3 to 4, giving 0, 5, 6, 5.
  ASSERT_EQ(0, CombineValueSets(s, cyc));
  EXPECT_EQ((std::vector<float>{0, 5, 6, 5}), Floats(*s, 20));
  ControlPointValueSetRef exact = ListV({1.0f}, -1, 1);
  // The limit has to grow along with the list. Left at 1, it would hide the value just appended.
  ASSERT_EQ(0, CombineValueSets(exact, SingleV(2.0f)));
  EXPECT_EQ((std::vector<float>{1, 2}), Floats(*exact, 20));
}

TEST(SetAlgebra, AddingAnEmptyListChangesNothing) {
  ControlPointValueSetRef v = ListV({1.0f, 2.0f});
  ControlPointValueSetRef keep = v;
  ASSERT_EQ(0, CombineValueSets(v, ListV({})));
  EXPECT_EQ(keep(), v());
  // The limit must stay at -1. Had it been set to the length, the list would stop after two values
  // where it used to go on repeating the last.
  EXPECT_EQ(-1, static_cast<ListValueSet*>(v())->GetCountLimit());
  EXPECT_EQ(2u, static_cast<ListValueSet*>(v())->GetValues().GetNumItems());
}

TEST(SetAlgebra, CombiningValueMultisAppendsMembersOrTakesTheFirstPlace) {
  MultiValueSet* multi = new MultiValueSet;
  ControlPointValueSetRef multiRef(multi);
  ASSERT_EQ(0, multi->AddMember(ListV({1, 2}, -1, 2)));
  ControlPointValueSetRef inOut = multiRef;
  // A single repeated twice is appended to the multi as a member of its own, so the member count
  // goes from 1 to 2 and the multi remains the same object.
  ASSERT_EQ(0, CombineValueSets(inOut, SingleV(3.0f, 2)));
  EXPECT_EQ(multiRef(), inOut());
  EXPECT_EQ(2u, multi->GetMembers().GetNumItems());
  ControlPointValueSetRef first = ListV({0}, -1, 1);
  ASSERT_EQ(0, CombineValueSets(first, multiRef));
  EXPECT_EQ(multiRef(), first());
  // The order is that of the members after both calls: 0 from the list put in front, then 1 and 2,
  // then 3 twice. Each member has a finite count, so a request for 20 gives five values.
  EXPECT_EQ((std::vector<float>{0, 1, 2, 3, 3}), Floats(*first, 20));
}

TEST(SetAlgebra, CombiningAListWithItselfDoublesItInPlace) {
  ControlPointAddressSetRef list = List({0, 1});
  ControlPointAddressSetRef inOut = list;
  // Both operands are the same object, so the list is read while it grows. The append has to stop
  // after the two addresses that were there at the start, or it would keep copying what it had
  // just added.
  ASSERT_EQ(0, CombineAddressSets(inOut, list));
  EXPECT_EQ(Lvls({0, 1, 0, 1}), Walk(*list));
  ControlPointValueSetRef values = ListV({1, 2});
  ControlPointValueSetRef same = values;
  ASSERT_EQ(0, CombineValueSets(same, values));
  // The two stored values are doubled to four, and the fifth value asked for repeats the last one
  // because the list still has no count limit.
  EXPECT_EQ((std::vector<float>{1, 2, 1, 2, 2}), Floats(*values, 5));
}

// ----- Consolidation

TEST(SetAlgebra, SixNeighboursWithOneValueBecomeOneBlock) {
  ControlPointAddressSetRef six = List({3, 1, 0, 5, 2, 4});
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  // The single value set yields 7 once for six addresses. Consolidation repeats the last value for
  // the rest, so all six share one value and the shuffled input can become one block.
  ASSERT_EQ(0, ConsolidateControlPointSet(*six, SingleV(7.0f)(), addresses, &values));
  ASSERT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, addresses->TypeCode());
  EXPECT_EQ(Lvls({0, 1, 2, 3, 4, 5}), Walk(*addresses));
  ASSERT_EQ(LIST_VALUE_SET_TYPE_CODE, values->TypeCode());
  const ListValueSet* list = static_cast<const ListValueSet*>(values());
  EXPECT_EQ(0, list->GetRestartIndex());
  EXPECT_EQ(6, list->GetCountLimit());
  EXPECT_EQ((std::vector<float>{7, 7, 7, 7, 7, 7}), Floats(*values, 20));
}

TEST(SetAlgebra, TwoValuesGiveTwoBlocksAndTwoLists) {
  ControlPointAddressSetRef six = ListOfCount(6);
  // The addresses 0 to 5 are unbroken, but the value changes between 2 and 3. The run is therefore
  // cut into the blocks 0 to 2 and 3 to 5, each with its own member in the value multi.
  ControlPointValueSetRef vals = ListV({1, 1, 1, 2, 2, 2});
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  ASSERT_EQ(0, ConsolidateControlPointSet(*six, vals(), addresses, &values));
  ASSERT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, addresses->TypeCode());
  ASSERT_EQ(MULTI_VALUE_SET_TYPE_CODE, values->TypeCode());
  EXPECT_EQ(2u, static_cast<MultiAddressSet*>(addresses())->GetMembers().GetNumItems());
  EXPECT_EQ(Lvls({0, 1, 2, 3, 4, 5}), Walk(*addresses));
  EXPECT_EQ((std::vector<float>{1, 1, 1, 2, 2, 2}), Floats(*values, 20));
}

TEST(SetAlgebra, OneAddressGivesAListAndNothingGivesAnEmptyMulti) {
  ControlPointAddressSetRef one = ConsolidateAddresses(*Single(Lvl(4)));
  ASSERT_TRUE(one());
  // A lone address goes into a list even when there is just one, and a result with one member is
  // returned as that member. An empty input has no member to return, so it gives an empty multi,
  // which is distinct from the null reference that reports failure.
  EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, one->TypeCode());
  EXPECT_EQ(Lvls({4}), Walk(*one));
  ControlPointAddressSetRef none = ConsolidateAddresses(*List({}));
  ASSERT_TRUE(none());
  EXPECT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, none->TypeCode());
  EXPECT_EQ(0u, none->GetSize());
}

TEST(SetAlgebra, BlocksComeFirstThenLoneAddressesWithTheirValues) {
  // The pairs going in are 9 with 4, 0 to 2 with 1, 7 with 3 and 5 with 2. The block 0 to 2 comes
  // out first, then the lone addresses sorted as 5, 7, 9, and their values have to be reordered
  // with them to 2, 3, 4.
  ControlPointAddressSetRef in = List({9, 0, 1, 2, 7, 5});
  ControlPointValueSetRef vals = ListV({4, 1, 1, 1, 3, 2});
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  ASSERT_EQ(0, ConsolidateControlPointSet(*in, vals(), addresses, &values));
  EXPECT_EQ(Lvls({0, 1, 2, 5, 7, 9}), Walk(*addresses));
  EXPECT_EQ((std::vector<float>{1, 1, 1, 2, 3, 4}), Floats(*values, 6));
}

TEST(SetAlgebra, LoneAddressesFollowSmartCompareOrder) {
  ListAddressSet* in = new ListAddressSet(Lvl(0, 1), Lvl(1, 0));
  ControlPointAddressSetRef ref(in);
  ASSERT_EQ(0, in->AddAddress(Lvl(5, 5)));
  ControlPointAddressSetRef out = ConsolidateAddresses(*ref);
  ASSERT_TRUE(out());
  // The expected order puts (1, 0) before (0, 1), which comparing the slots from left to right
  // would not do.
  EXPECT_EQ((Addresses{Lvl(1, 0), Lvl(0, 1), Lvl(5, 5)}), Walk(*out));
}

TEST(SetAlgebra, EqualValuesApartInTheInputStillShareABlock) {
  ControlPointValue p1, p2;
  p1.SetPoint(korvel::Point(1.0f, 0.0f));
  p2.SetPoint(korvel::Point(0.0f, 1.0f));  // the same magnitude, another value
  ListValueSet* vals = new ListValueSet(p1, p2);
  ControlPointValueSetRef valsRef(vals);
  ASSERT_EQ(0, vals->AddValue(p1));
  // Address 0 and address 1 both have p1, with p2 between them in the input. Grouping has to tell
  // p1 from p2 by equality: if an equal magnitude counted as a tie, the values could stay
  // interleaved as p1, p2, p1 and the neighbours 0 and 1 would miss their block.
  ControlPointAddressSetRef in = List({0, 5, 1});
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  ASSERT_EQ(0, ConsolidateControlPointSet(*in, vals, addresses, &values));
  EXPECT_EQ(Lvls({0, 1, 5}), Walk(*addresses));
  const std::vector<ControlPointValue> got = Values(*values, 3);
  ASSERT_EQ(3u, got.size());
  EXPECT_TRUE(got[0] == p1);
  EXPECT_TRUE(got[1] == p1);
  EXPECT_TRUE(got[2] == p2);
}

TEST(SetAlgebra, RepeatedAddressWithDifferentValuesAppearsTwice) {
  ControlPointAddressSetRef in = List({1, 1, 1});
  // The pair of address 1 and value 5 occurs twice and is kept once. The pair with value 6 is a
  // different one, so address 1 appears again instead of losing a value.
  ControlPointValueSetRef vals = ListV({5, 5, 6});
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  ASSERT_EQ(0, ConsolidateControlPointSet(*in, vals(), addresses, &values));
  EXPECT_EQ(Lvls({1, 1}), Walk(*addresses));
  EXPECT_EQ((std::vector<float>{5, 6}), Floats(*values, 2));
}

TEST(SetAlgebra, GridConsolidatesIntoOneRectangle) {
  ListAddressSet* grid = new ListAddressSet;
  ControlPointAddressSetRef ref(grid);
  // Rows are added from the last to the first, so the input is not already in block order. Merging
  // has to work in both slots to reach a single block of 10 times 20 addresses.
  for (int16 i = 9; i >= 0; i--) {
    for (int16 j = 0; j < 20; j++) ASSERT_EQ(0, grid->AddAddress(Lvl(i, j)));
  }
  ControlPointAddressSetRef out = ConsolidateAddresses(*ref);
  ASSERT_TRUE(out());
  ASSERT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, out->TypeCode());
  EXPECT_EQ(200u, out->GetSize());
}

// Every (address, value) pair the sets yield, as a sorted multiset.
std::multiset<std::pair<std::vector<int>, float>> Pairs(const IControlPointAddressSet& a,
                                                        const IControlPointValueSet& v) {
  std::multiset<std::pair<std::vector<int>, float>> out;
  Addresses addresses = Walk(a);
  // Asks for exactly one value per address. A value set that ends too early fails the size check
  // below, while one that repeats without limit is cut to the right length.
  std::vector<ControlPointValue> values = Values(v, static_cast<uint32>(addresses.size()));
  EXPECT_EQ(addresses.size(), values.size());
  for (size_t i = 0; i < addresses.size() && i < values.size(); i++) {
    std::vector<int> slots;
    for (int s = 0; s < 8; s++) slots.push_back(addresses[i][s]);
    out.insert({slots, values[i].GetFloat()});
  }
  return out;
}

TEST(SetAlgebra, ConsolidationKeepsEveryDistinctPairOnRandomInput) {
  // A fixed seed, so that a run on the same C library repeats the same inputs.
  std::srand(12);
  for (int round = 0; round < 20; round++) {
    ListAddressSet* in = new ListAddressSet;
    ControlPointAddressSetRef inRef(in);
    ListValueSet* vals = new ListValueSet;
    ControlPointValueSetRef valsRef(vals);
    // Gives 50 to 449 addresses drawn from 12 times 12 positions with 3 values, which is 432
    // possible pairs. Larger rounds are bound to repeat addresses, both with equal and with
    // different values.
    const int n = 50 + std::rand() % 400;
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(0, in->AddAddress(ControlPointAddress(testing::kInput, testing::kLevel,
                                                      static_cast<int16>(std::rand() % 12),
                                                      static_cast<int16>(std::rand() % 12))));
      ASSERT_EQ(0, vals->AddValue(FloatValue(static_cast<float>(std::rand() % 3))));
    }
    ControlPointAddressSetRef addresses;
    ControlPointValueSetRef values;
    ASSERT_EQ(0, ConsolidateControlPointSet(*in, vals, addresses, &values));
    using PairSet = std::multiset<std::pair<std::vector<int>, float>>;
    const PairSet expected = Pairs(*in, *vals);
    // Passing the pairs through a set removes the repeats that consolidation is meant to drop.
    // Turning it back into a multiset for the comparison still catches a pair that the result
    // yields twice.
    const std::set<std::pair<std::vector<int>, float>> distinct(expected.begin(), expected.end());
    EXPECT_EQ(PairSet(distinct.begin(), distinct.end()), Pairs(*addresses, *values));
  }
}

TEST(SetAlgebra, ConsolidationRefusesSetsWiderThanTheWalkLimit) {
  // This is 32768 times 101, or 3,309,568 addresses. The output reference starts with a list of
  // its own so that the check after the failure can show it was left alone.
  ControlPointAddressSetRef wide = Block(Lvl(0, 0), Lvl(32767, 100));
  ControlPointAddressSetRef out = List({1});
  EXPECT_EQ(-1, ConsolidateControlPointSet(*wide, nullptr, out, nullptr));
  EXPECT_EQ(Lvls({1}), Walk(*out));
}

TEST(SetAlgebra, ConsolidationOutOfMemoryFailsCleanly) {
  ControlPointAddressSetRef in = ListOfCount(40);
  for (uint32 fail = 1; fail < 6; fail++) {
    ControlPointAddressSetRef out;
    korvel::SetFailingAllocations(fail);
    (void)ConsolidateControlPointSet(*in, nullptr, out, nullptr);
    korvel::SetFailingAllocations(0);
  }
  ControlPointAddressSetRef out = ConsolidateAddresses(*in);
  ASSERT_TRUE(out());
  EXPECT_EQ(40u, out->GetSize());
}

// ----- Intersection and union

TEST(SetAlgebra, IntersectionKeepsTheFirstOperandsOrder) {
  ControlPointAddressSetRef abc = List({0, 1, 2});
  ControlPointAddressSetRef r = IntersectAddressSets(abc, List({2, 0}), false, false);
  ASSERT_TRUE(r());
  EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, r->TypeCode());
  EXPECT_EQ(Lvls({0, 2}), Walk(*r));
  // The second operand lists the same addresses in another order. Nothing is removed, so the first
  // operand itself comes back.
  EXPECT_EQ(abc(), IntersectAddressSets(abc, List({2, 1, 0}), false, false)());
  ControlPointAddressSetRef empty = IntersectAddressSets(abc, List({}), false, false);
  ASSERT_TRUE(empty());
  EXPECT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, empty->TypeCode());
  EXPECT_EQ(0u, empty->GetSize());
  EXPECT_FALSE(IntersectAddressSets(abc, ControlPointAddressSetRef(), false, false)());
}

TEST(SetAlgebra, SubtractionReturnsTheFirstOperandWhenNothingGoes) {
  ControlPointAddressSetRef abc = List({0, 1, 2});
  // Subtracting nothing hands back the first operand itself, while subtracting all of it gives an
  // empty multi and not a null reference, so callers can tell an empty result from a failure.
  EXPECT_EQ(abc(), IntersectAddressSets(abc, List({}), true, false)());
  ControlPointAddressSetRef none = IntersectAddressSets(abc, List({0, 1, 2}), true, false);
  ASSERT_TRUE(none());
  EXPECT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, none->TypeCode());
  EXPECT_EQ(0u, none->GetSize());
  ControlPointAddressSetRef ac = IntersectAddressSets(abc, List({1}), true, false);
  ASSERT_TRUE(ac());
  EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, ac->TypeCode());
  EXPECT_EQ(Lvls({0, 2}), Walk(*ac));
}

TEST(SetAlgebra, IntersectionDropsRepeatsAndCanConsolidate) {
  ControlPointAddressSetRef a = List({3, 1, 3, 2, 9});
  ControlPointAddressSetRef r = IntersectAddressSets(a, Block(Lvl(1), Lvl(3)), false, false);
  // The second 3 is dropped as a repeat and 9 lies outside the block, leaving 3, 1, 2 in input
  // order. The consolidated form below loses that order and becomes the block 1 to 3.
  EXPECT_EQ(Lvls({3, 1, 2}), Walk(*r));
  ControlPointAddressSetRef c = IntersectAddressSets(a, Block(Lvl(1), Lvl(3)), false, true);
  ASSERT_TRUE(c());
  EXPECT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, c->TypeCode());
  EXPECT_EQ(Lvls({1, 2, 3}), Walk(*c));
}

TEST(SetAlgebra, IntersectionWithABlockWiderThanAnyWalkIsArithmetic) {
  ControlPointAddressSetRef wide =
      Block(ControlPointAddress(testing::kInput, testing::kLevel, 0, 0, 0),
            ControlPointAddress(testing::kInput, testing::kLevel, 30000, 30000, 30000));
  // 40000 - 65536 is -25536, which fits int16 and lies below the block's range of 0 to 30000. The
  // block spans 30001 indices in each of three slots, far too many to list, so membership can only
  // be found by comparing with its corners.
  ControlPointAddressSetRef a = List({5, 40000 - 65536, 7});
  ControlPointAddressSetRef r = IntersectAddressSets(a, wide, false, false);
  ASSERT_TRUE(r());
  EXPECT_EQ(Lvls({5, 7}), Walk(*r));
  // The wide block must also be tested by its corners when it sits inside a multi. Subtraction
  // keeps what the block does not hold, so -25536 remains and 5 and 7 go.
  ControlPointAddressSetRef s = IntersectAddressSets(a, Multi({wide, List({})}), true, false);
  ASSERT_TRUE(s());
  EXPECT_EQ(Lvls({40000 - 65536}), Walk(*s));
}

TEST(SetAlgebra, UnionKeepsFirstOccurrences) {
  ControlPointAddressSetRef ab = List({0, 1});
  ControlPointAddressSetRef r = UnifyAddressSets(ab, List({1, 2}), false);
  ASSERT_TRUE(r());
  EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, r->TypeCode());
  EXPECT_EQ(Lvls({0, 1, 2}), Walk(*r));
  ControlPointAddressSetRef empty = List({});
  // An empty operand on either side gives back the other set itself, not a copy in the table form.
  EXPECT_EQ(ab(), UnifyAddressSets(ab, empty, false)());
  EXPECT_EQ(ab(), UnifyAddressSets(empty, ab, false)());
  EXPECT_FALSE(UnifyAddressSets(ab, ControlPointAddressSetRef(), false)());
  ControlPointAddressSetRef c = UnifyAddressSets(ab, List({3, 2}), true);
  ASSERT_TRUE(c());
  EXPECT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, c->TypeCode());
  EXPECT_EQ(4u, c->GetSize());
}

TEST(SetAlgebra, UnionOfSetsTooWideToWalkFails) {
  ControlPointAddressSetRef wide = Block(Lvl(0, 0), Lvl(32767, 100));
  EXPECT_FALSE(UnifyAddressSets(wide, List({1}), false)());
  // The wide set is the first operand here. Its addresses have to be listed to build the result,
  // so the walk limit applies, unlike for a wide second operand.
  EXPECT_FALSE(IntersectAddressSets(wide, List({1}), false, false)());
}

TEST(SetAlgebra, TableResultRoundTripsAsATableArchive) {
  ControlPointAddressSetRef r = UnifyAddressSets(List({0, 1}), List({1, 2}), false);
  ASSERT_TRUE(r());
  korvel::Message archive;
  ASSERT_EQ(0, r->SaveToArchive(archive));
  EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, archive.what);
  UniqueAddressListSet back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(Lvls({0, 1, 2}), Walk(back));
}

// ----- Simplification

TEST(SetAlgebra, SimplifyFlattensNestedMultis) {
  MultiAddressSet target;
  ControlPointAddressSetRef nested = Multi({Multi({List({0}), List({1})}), Block(Lvl(2), Lvl(3))});
  // The inner multi contributes its two lists and the block follows as it is, so the target has
  // three flat members in walking order.
  ASSERT_EQ(0, SimplifyAddressSet(target, nested, false));
  ASSERT_EQ(3u, target.GetMembers().GetNumItems());
  EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, target.GetMembers()[0]->TypeCode());
  EXPECT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, target.GetMembers()[2]->TypeCode());
  // A null set is an error here, whereas combining and chopping accept one and do nothing.
  EXPECT_EQ(-1, SimplifyAddressSet(target, ControlPointAddressSetRef(), false));
}

TEST(SetAlgebra, SimplifyExpandsIndexedBlocksUnlessKept) {
  IndexedBlockAddressSet* indexed = new IndexedBlockAddressSet(Lvl(1));
  ControlPointAddressSetRef ref(indexed);
  IndexRangeSet& slot = indexed->GetSlots()[2];
  // The slot is emptied first so that it holds just the two ranges added below. They are not
  // adjacent, so expansion needs one block for 0 to 1 and another for 5 to 6.
  slot.Clear();
  IndexRange r1, r2;
  r1.first = 0;
  r1.last = 1;
  r2.first = 5;
  r2.last = 6;
  ASSERT_EQ(0, slot.AddRange(r1));
  ASSERT_EQ(0, slot.AddRange(r2));
  MultiAddressSet expanded;
  ASSERT_EQ(0, SimplifyAddressSet(expanded, ref, false));
  ASSERT_EQ(2u, expanded.GetMembers().GetNumItems());
  EXPECT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, expanded.GetMembers()[0]->TypeCode());
  EXPECT_EQ(Lvls({0, 1, 5, 6}), Walk(expanded));
  MultiAddressSet kept;
  ASSERT_EQ(0, SimplifyAddressSet(kept, ref, true));
  ASSERT_EQ(1u, kept.GetMembers().GetNumItems());
  EXPECT_EQ(ref(), kept.GetMembers()[0]());
}

// ----- Chopping

std::vector<uint32> Sizes(const korvel::Queue<ControlPointAddressSetRef>& pieces) {
  std::vector<uint32> out;
  for (uint32 i = 0; i < pieces.GetNumItems(); i++) out.push_back(pieces[i]->GetSize());
  return out;
}

// Joins the pieces in queue order. Comparing the result with a walk of the uncut set therefore
// checks the order of the addresses as well as that none is lost or repeated.
Addresses WalkAll(const korvel::Queue<ControlPointAddressSetRef>& pieces) {
  Addresses out;
  for (uint32 i = 0; i < pieces.GetNumItems(); i++) {
    Addresses part = Walk(*pieces[i]);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(SetAlgebra, ChoppingAListGivesRunsInOrder) {
  ControlPointAddressSetRef list = ListOfCount(250);
  korvel::Queue<ControlPointAddressSetRef> pieces;
  ASSERT_EQ(0, ChopControlPointAddressSet(list, pieces, 100));
  EXPECT_EQ((std::vector<uint32>{100, 100, 50}), Sizes(pieces));
  EXPECT_EQ(Walk(*list), WalkAll(pieces));
  for (uint32 i = 0; i < pieces.GetNumItems(); i++) {
    EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, pieces[i]->TypeCode());
  }
}

TEST(SetAlgebra, ChoppingASetThatFitsAppendsItself) {
  ControlPointAddressSetRef list = ListOfCount(80);
  korvel::Queue<ControlPointAddressSetRef> pieces;
  ASSERT_EQ(0, ChopControlPointAddressSet(list, pieces, 100));
  ASSERT_EQ(1u, pieces.GetNumItems());
  EXPECT_EQ(list(), pieces[0]());
  // Chopping a null set succeeds without appending, so the queue still holds just the one piece
  // from the call before.
  EXPECT_EQ(0, ChopControlPointAddressSet(ControlPointAddressSetRef(), pieces, 100));
  EXPECT_EQ(1u, pieces.GetNumItems());
}

TEST(SetAlgebra, ChoppingABlockCutsItsWidestSlotInOrder) {
  ControlPointAddressSetRef block = Block(Lvl(0, 0), Lvl(9, 19));
  korvel::Queue<ControlPointAddressSetRef> pieces;
  // The block is 10 by 20 and is cut along the slot of 20. Each index there covers 10 addresses,
  // so a piece of 50 takes 5 indices and 20 / 5 gives 4 pieces; piece 1 runs from (0, 5) to (9,
  // 9).
  ASSERT_EQ(0, ChopControlPointAddressSet(block, pieces, 50));
  ASSERT_EQ(4u, pieces.GetNumItems());
  for (uint32 i = 0; i < 4; i++) {
    ASSERT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, pieces[i]->TypeCode());
    const BlockAddressSet* b = static_cast<const BlockAddressSet*>(pieces[i]());
    EXPECT_EQ(Lvl(0, static_cast<int16>(5 * i)), b->GetCorner(0));
    EXPECT_EQ(Lvl(9, static_cast<int16>(5 * i + 4)), b->GetCorner(1));
  }
}

TEST(SetAlgebra, ChoppingADescendingBlockCutsAscendingPiecesThatKeepTheirDirection) {
  korvel::Queue<ControlPointAddressSetRef> pieces;
  ASSERT_EQ(0, ChopControlPointAddressSet(Block(Lvl(9), Lvl(0)), pieces, 5));
  // Pieces are taken in ascending order of the slot, so the one covering 0 to 4 comes first, yet
  // each piece still walks downwards. The joined order thus differs from the 9 to 0 of the whole
  // block.
  EXPECT_EQ(Lvls({4, 3, 2, 1, 0, 9, 8, 7, 6, 5}), WalkAll(pieces));
}

TEST(SetAlgebra, ChoppingASmallCubeCutsDownToItsSlots) {
  ControlPointAddressSetRef cube = Block(Lvl(0, 0), Lvl(1, 1));
  korvel::Queue<ControlPointAddressSetRef> pieces;
  // Each index of the slot being cut covers 2 addresses, so a limit of 3 leaves room for one index
  // per piece: two pieces of 2, not 3 and 1. Four distinct addresses out of four show that none is
  // lost or doubled.
  ASSERT_EQ(0, ChopControlPointAddressSet(cube, pieces, 3));
  EXPECT_EQ((std::vector<uint32>{2, 2}), Sizes(pieces));
  std::set<std::vector<int>> seen;
  for (const auto& a : WalkAll(pieces)) seen.insert({a[2], a[3]});
  EXPECT_EQ(4u, seen.size());
}

TEST(SetAlgebra, ChoppingFailsForZeroLimitAndForSetsTooWideToWalk) {
  korvel::Queue<ControlPointAddressSetRef> pieces;
  EXPECT_EQ(-1, ChopControlPointAddressSet(ListOfCount(3), pieces, 0));
  EXPECT_EQ(0, ChopControlPointAddressSet(List({}), pieces, 0));
  // Empties the queue so that the final count speaks only for the wide block, which must fail
  // before it appends anything.
  pieces.Clear();
  EXPECT_EQ(-1, ChopControlPointAddressSet(Block(ControlPointAddress(1, 0, 0, 0),
                                                 ControlPointAddress(1, 32767, 32767, 32767)),
                                           pieces, 100));
  EXPECT_EQ(0u, pieces.GetNumItems());
}

TEST(SetAlgebra, ChoppingAMultiChopsEachMember) {
  ControlPointAddressSetRef multi = Multi({ListOfCount(30), Block(Lvl(0, 0), Lvl(0, 149))});
  korvel::Queue<ControlPointAddressSetRef> pieces;
  ASSERT_EQ(0, ChopControlPointAddressSet(multi, pieces, 100));
  // The limit applies to each member separately: the list of 30 fits and the block of 150 is cut
  // into 100 and 50. The 30 is not topped up from the block.
  EXPECT_EQ((std::vector<uint32>{30, 100, 50}), Sizes(pieces));
  EXPECT_EQ(Walk(*multi), WalkAll(pieces));
}

TEST(SetAlgebra, ChoppingAnIndexedBlockGivesIndexedBlocks) {
  IndexedBlockAddressSet* indexed = new IndexedBlockAddressSet(Lvl(1, 1));
  ControlPointAddressSetRef ref(indexed);
  indexed->GetSlots()[2].Clear();
  IndexRange range;
  range.first = 0;
  range.last = 24;
  ASSERT_EQ(0, indexed->GetSlots()[2].AddRange(range));
  indexed->GetSlots()[3].Clear();
  // range.first is still 0 from above, so this slot gets the 4 indices 0 to 3 beside the 25 of the
  // other slot, 100 addresses in all. With 4 addresses per index, a limit of 40 allows 10 indices
  // per piece, hence 40, 40 and 20.
  range.last = 3;
  ASSERT_EQ(0, indexed->GetSlots()[3].AddRange(range));
  korvel::Queue<ControlPointAddressSetRef> pieces;
  ASSERT_EQ(0, ChopControlPointAddressSet(ref, pieces, 40));
  EXPECT_EQ((std::vector<uint32>{40, 40, 20}), Sizes(pieces));
  for (uint32 i = 0; i < pieces.GetNumItems(); i++) {
    EXPECT_EQ(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, pieces[i]->TypeCode());
  }
  EXPECT_EQ(Walk(*ref), WalkAll(pieces));
}

TEST(SetAlgebra, ChoppingOtherFormsWalksIntoLists) {
  // The union supplies a set in the table form with 6 addresses, which has no cutting rule of its
  // own. It is walked into lists of 4 and 2.
  ControlPointAddressSetRef table = UnifyAddressSets(ListOfCount(5), List({7}), false);
  korvel::Queue<ControlPointAddressSetRef> pieces;
  ASSERT_EQ(0, ChopControlPointAddressSet(table, pieces, 4));
  EXPECT_EQ((std::vector<uint32>{4, 2}), Sizes(pieces));
  EXPECT_EQ(Walk(*table), WalkAll(pieces));
}

}  // namespace
}  // namespace vexo
