/*
 * Checks which capture-time addresses come out of a set, in what order and in what form, for the
 * walked mode (second argument false) and the structural one (true). MakeList builds plain lists
 * for the walk, while MakeLevels builds an indexed block whose form the structural mode can copy.
 * Results are either walked into a vector, which pins their order, or cast to the concrete set
 * class so that members, slots and corners can be read. Type codes are compared as well, because
 * static_cast does not check the class.
 */
#include "app/util/CaptureTimeSets.h"

#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/util/UtilTestSupport.h"

namespace vexo {
namespace {

using testing::Walk;

// EXPECT is used here rather than ASSERT because a fatal gtest assertion can stand only in a
// function that returns void, and this one returns the set.
ControlPointAddressSetRef MakeList(std::initializer_list<ControlPointAddress> addresses) {
  ControlPointAddressSetRef set(new ListAddressSet);
  for (const ControlPointAddress& a : addresses) {
    EXPECT_EQ(0, static_cast<ListAddressSet*>(set())->AddAddress(a));
  }
  return set;
}

// (Input, Level, first-last) as an indexed block.
ControlPointAddressSetRef MakeLevels(int16 first, int16 last) {
  // The raw pointer stays usable for editing slots because the reference made from it keeps the
  // set alive. The 1 in the third slot is a filler whose range is overwritten below: MakeLevels(0,
  // 7) ends up covering eight addresses.
  IndexedBlockAddressSet* ib =
      new IndexedBlockAddressSet(ControlPointAddress(kz::Input, kz::Level, 1));
  ControlPointAddressSetRef set(ib);
  EXPECT_EQ(3u, ib->GetNumSlots());
  ib->GetSlots()[2].GetRanges()[0] = IndexRange(first, last);
  return set;
}

// Mute has no capture times, so the level alone contributes: two addresses in, two out. Comparing
// whole vectors also catches a stray extra address or a swapped order.
TEST(CaptureTimeSets, OnlyAddressesWithTimesGiveWaitThenFade) {
  const ControlPointAddressSetRef set = MakeList(
      {ControlPointAddress(kz::Input, kz::Level, 3), ControlPointAddress(kz::Input, kz::Mute, 3)});
  const ControlPointAddressSetRef times = CreateCaptureTimesAddressSet(set, false);
  ASSERT_TRUE(times());
  EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, times->TypeCode());
  const std::vector<ControlPointAddress> expected = {
      ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 3),
      ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 3)};
  EXPECT_EQ(expected, Walk(*times));
}

// Having no times is reported as a null reference, never as an empty set, whether the input holds
// addresses without times, holds nothing or is itself null.
TEST(CaptureTimeSets, SetsWithoutTimesGiveNone) {
  const ControlPointAddressSetRef meters = MakeList(
      {ControlPointAddress(kz::Input, kz::Meter, 1), ControlPointAddress(kz::Aux, kz::Meter, 2)});
  EXPECT_FALSE(CreateCaptureTimesAddressSet(meters, false)());
  EXPECT_FALSE(CreateCaptureTimesAddressSet(MakeList({}), false)());
  EXPECT_FALSE(CreateCaptureTimesAddressSet(ControlPointAddressSetRef(), false)());
  EXPECT_FALSE(CreateCaptureTimesAddressSet(ControlPointAddressSetRef(), true)());
}

TEST(CaptureTimeSets, StructuralIndexedBlockGivesPrefixedIndexedBlocksUnited) {
  const ControlPointAddressSetRef times = CreateCaptureTimesAddressSet(MakeLevels(0, 7), true);
  ASSERT_TRUE(times());
  ASSERT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, times->TypeCode());
  const korvel::Queue<ControlPointAddressSetRef>& members =
      static_cast<MultiAddressSet*>(times())->GetMembers();
  ASSERT_EQ(2u, members.GetNumItems());
  // An equal block built afresh serves as the yardstick. The new reference is made while the
  // temporary one from MakeLevels still exists, so the set outlives this statement.
  const IndexedBlockAddressSetRef source(static_cast<IndexedBlockAddressSet*>(MakeLevels(0, 7)()));
  const int16 kPrefixes[2] = {kz::WaitTime, kz::FadeTime};
  for (uint32 i = 0; i < 2; i++) {
    ASSERT_EQ(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, members[i]->TypeCode());
    const korvel::Queue<IndexRangeSet>& slots =
        static_cast<IndexedBlockAddressSet*>(members[i]())->GetSlots();
    // Three source slots plus the prefix make four, and source slot s - 1 must reappear as slot s.
    ASSERT_EQ(4u, slots.GetNumItems());
    ASSERT_EQ(1u, slots[0].GetNumRanges());
    EXPECT_EQ(IndexRange(kPrefixes[i], kPrefixes[i]), slots[0].GetRangeAt(0));
    for (uint32 s = 1; s < 4; s++) EXPECT_EQ(source->GetSlots()[s - 1], slots[s]);
  }
  // Eight levels under two prefixes.
  EXPECT_EQ(16u, Walk(*times).size());
}

// A block is described by its two corners, so the prefix must go in front of both; with one corner
// left unmoved, their slots would no longer line up.
TEST(CaptureTimeSets, StructuralBlockMovesBothCorners) {
  const ControlPointAddressSetRef block(
      new BlockAddressSet(ControlPointAddress(kz::Input, kz::Aux, kz::Pan, 0, 2),
                          ControlPointAddress(kz::Input, kz::Aux, kz::Pan, 3, 5)));
  const ControlPointAddressSetRef times = CreateCaptureTimesAddressSet(block, true);
  ASSERT_TRUE(times());
  ASSERT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, times->TypeCode());
  const korvel::Queue<ControlPointAddressSetRef>& members =
      static_cast<MultiAddressSet*>(times())->GetMembers();
  ASSERT_EQ(2u, members.GetNumItems());
  const BlockAddressSet* wait = static_cast<const BlockAddressSet*>(members[0]());
  ASSERT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, wait->TypeCode());
  EXPECT_EQ(ControlPointAddress(kz::WaitTime, kz::Input, kz::Aux, kz::Pan, 0, 2),
            wait->GetCorner(0));
  EXPECT_EQ(ControlPointAddress(kz::WaitTime, kz::Input, kz::Aux, kz::Pan, 3, 5),
            wait->GetCorner(1));
  const BlockAddressSet* fade = static_cast<const BlockAddressSet*>(members[1]());
  EXPECT_EQ(ControlPointAddress(kz::FadeTime, kz::Input, kz::Aux, kz::Pan, 3, 5),
            fade->GetCorner(1));
}

TEST(CaptureTimeSets, StructuralMultiUnitesItsMembersAnswers) {
  MultiAddressSet* multi = new MultiAddressSet;
  const ControlPointAddressSetRef set(multi);
  ASSERT_EQ(0, multi->AddMember(MakeLevels(0, 3)));
  ASSERT_EQ(0, multi->AddMember(ControlPointAddressSetRef(
                   new BlockAddressSet(ControlPointAddress(kz::Input, kz::Mute, 0),
                                       ControlPointAddress(kz::Input, kz::Mute, 3)))));
  ASSERT_EQ(0, multi->AddMember(MakeLevels(8, 9)));
  const ControlPointAddressSetRef times = CreateCaptureTimesAddressSet(set, true);
  ASSERT_TRUE(times());
  const std::vector<ControlPointAddress> walked = Walk(*times);
  // The first block gives 4 levels times 2 prefixes, the mute block nothing, the last 2 times 2: 8
  // + 0 + 4 = 12. A member without times must not spoil the others' answers.
  ASSERT_EQ(12u, walked.size());
  EXPECT_EQ(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 0), walked.front());
  EXPECT_EQ(ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 9), walked.back());
}

TEST(CaptureTimeSets, StructuralOnAListLogsAndGivesNone) {
  // The collector has to exist before the call, or the line logged by it would be missed.
  testing::CollectedLog log;
  const ControlPointAddressSetRef set = MakeList({ControlPointAddress(kz::Input, kz::Level, 3)});
  EXPECT_FALSE(CreateCaptureTimesAddressSet(set, true)());
  bool found = false;
  for (const std::string& line : log.Lines()) {
    if (line.find("CreateCaptureTimesAddressSet:  Can't cheat on this type of set! 1668507953") !=
        std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// A multi whose members all lack times must give null too, not a multi without members.
TEST(CaptureTimeSets, StructuralMultiWithoutTimesGivesNone) {
  MultiAddressSet* multi = new MultiAddressSet;
  const ControlPointAddressSetRef set(multi);
  ASSERT_EQ(0, multi->AddMember(ControlPointAddressSetRef(
                   new BlockAddressSet(ControlPointAddress(kz::Input, kz::Meter, 0),
                                       ControlPointAddress(kz::Input, kz::Meter, 3)))));
  EXPECT_FALSE(CreateCaptureTimesAddressSet(set, true)());
}

}  // namespace
}  // namespace vexo
