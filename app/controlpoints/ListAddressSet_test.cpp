/*
 * Checks the list set's handling of duplicates, borrowed queues, copies and bodies, then the two
 * single-address sets. Most cases compare the addresses a walk yields with an expected sequence,
 * so order and repeats count as well as membership.
 */
#include "app/controlpoints/ListAddressSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

// Nothing merges equal entries: the same address given twice is counted and walked twice.
TEST(ListAddressSet, TwoEqualAddressesAreBothKept) {
  ListAddressSet list(CPA(kInput, 1), CPA(kInput, 1));
  EXPECT_EQ(2u, list.GetSize());
  EXPECT_EQ((Addresses{CPA(kInput, 1), CPA(kInput, 1)}), Walk(list));
}

TEST(ListAddressSet, AListOverACallersQueueFollowsItsChanges) {
  korvel::Queue<CPA> mine;
  ASSERT_EQ(0, mine.AddTail(CPA(1)));
  ListAddressSet list(&mine);
  // Added after the set was built, yet the walk must show it, because the set holds a pointer to
  // the queue.
  ASSERT_EQ(0, mine.AddTail(CPA(2)));
  EXPECT_EQ((Addresses{CPA(1), CPA(2)}), Walk(list));
  // Clear() touches the set's own, unused list, so the two addresses in mine remain.
  list.Clear();
  EXPECT_EQ(2u, list.GetSize());
  ListAddressSet copy(list);
  // mine now holds three addresses. The copy stays at two because it took its own list before this
  // append.
  ASSERT_EQ(0, mine.AddTail(CPA(3)));
  EXPECT_EQ(2u, copy.GetSize());
}

TEST(ListAddressSet, ItsBodyIsTheCompactListAndAShortBodyIsEmpty) {
  ListAddressSet list(CPA(kInput, kLevel, 3));
  std::vector<uint8> body(list.FlattenedSize());
  list.Flatten(body.data());
  EXPECT_EQ((std::vector<uint8>{1, 0, 0, 0, 0x13, 0x0E, 0x22, 0x83}), body);
  // Starts with another address, so the read has to replace the content and not append to it.
  ListAddressSet back(CPA(9));
  ASSERT_EQ(0, back.Unflatten(body.data(), static_cast<uint32>(body.size())));
  EXPECT_EQ((Addresses{CPA(kInput, kLevel, 3)}), Walk(back));
  ASSERT_EQ(0, back.Unflatten(body.data(), 3));
  EXPECT_EQ(0u, back.GetSize());
}

TEST(SingleAddressSet, AnEmptyOrMalformedBodyGivesTheZeroAddress) {
  SingleAddressSet single(CPA(kInput, 4));
  ASSERT_EQ(0, single.Unflatten(nullptr, 0));
  EXPECT_EQ(1u, single.GetSize());
  EXPECT_EQ((Addresses{CPA()}), Walk(single));
  const uint8 bad[] = {1, 0, 0, 0, 0x3F};
  // Moves away from the zero address left by the first read, so the final check can pass only if
  // the malformed body resets it.
  single.SetAddress(CPA(5));
  EXPECT_EQ(0, single.Unflatten(bad, sizeof(bad)));
  EXPECT_EQ(CPA(), single.GetAddress());
}

TEST(SingleAddressSet, AReferenceSetWalksItsAddressOnceAndCannotBeRead) {
  CPA a(kAux, kMute, 2);
  SingleReferenceAddressSet ref(&a);
  EXPECT_EQ((Addresses{a}), Walk(ref));
  const uint8 body[] = {1, 0, 0, 0, 0x10};
  EXPECT_EQ(-1, ref.Unflatten(body, sizeof(body)));
  SingleAddressSet copy(CPA(3));
  // Copied before copy changes to CPA(4), so other must still yield CPA(3).
  SingleAddressSet other(copy);
  copy.SetAddress(CPA(4));
  EXPECT_EQ((Addresses{CPA(3)}), Walk(other));
}

}  // namespace
}  // namespace vexo
