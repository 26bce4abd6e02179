/*
 * Checks the multi value set and the single value sets it is often built from: how many values a
 * walk gives, what survives an archive round trip and which bodies are refused. The helpers build
 * members as shared references, and the fixed example of a, b, x, x serves several tests. Single
 * sets matter here because their own walk has no end, so a multi set must stop them at their
 * declared count.
 */
#include "app/controlpoints/MultiValueSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/controlpoints/SingleValueSet.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8>;

// The returned reference takes over the new list, so no test deletes it.
ControlPointValueSetRef ListOf(std::initializer_list<const char*> texts) {
  ListValueSet* list = new ListValueSet;
  for (const char* t : texts) EXPECT_EQ(0, list->AddValue(ControlPointValue(t)));
  return ControlPointValueSetRef(list);
}

ControlPointValueSetRef Single(const char* text, uint32 count) {
  SingleValueSet* s = new SingleValueSet(ControlPointValue(text));
  s->SetCount(count);
  return ControlPointValueSetRef(s);
}

MultiValueSet ABXX() {
  MultiValueSet multi;
  EXPECT_EQ(0, multi.AddMember(ListOf({"a", "b"})));
  EXPECT_EQ(0, multi.AddMember(Single("x", 2)));
  return multi;
}

// The walk may give up to 10 values but must stop after 4, although the single set alone would go
// on repeating x.
TEST(MultiValueSet, EachMemberGivesExactlyItsDeclaredCount) {
  MultiValueSet multi = ABXX();
  EXPECT_EQ((Strings{"a", "b", "x", "x"}), WalkValues(multi, 10));
  uint32 n = 0;
  ASSERT_EQ(0, multi.GetNumValues(n));
  EXPECT_EQ(4u, n);
}

// The two views differ on purpose: the walk stops at the empty first member and gives nothing,
// while the count skips it and reports 1 for the list behind it.
TEST(MultiValueSet, AnEmptyMemberEndsTheWalk) {
  MultiValueSet multi;
  ASSERT_EQ(0, multi.AddMember(ControlPointValueSetRef()));
  ASSERT_EQ(0, multi.AddMember(ListOf({"a"})));
  EXPECT_TRUE(WalkValues(multi, 3).empty());
  uint32 n = 0;
  ASSERT_EQ(0, multi.GetNumValues(n));
  EXPECT_EQ(1u, n);
}

// Three members go in, but the empty one has no record in the body, so two come back.
TEST(MultiValueSet, ItsArchiveRoundTripsWithoutEmptyMembers) {
  MultiValueSet multi = ABXX();
  ASSERT_EQ(0, multi.AddMember(ControlPointValueSetRef()));
  ControlPointValueSetRef back = ArchiveRoundTrip(multi);
  ASSERT_TRUE(back());
  EXPECT_STREQ("MultiValueSet", back->GetClassName());
  EXPECT_EQ(2u, static_cast<MultiValueSet*>(back())->GetMembers().GetNumItems());
  EXPECT_EQ((Strings{"a", "b", "x", "x"}), WalkValues(*back, 10));
}

// Each body breaks a different check of the reader, and each must give -1.
TEST(MultiValueSet, BadBodiesAreRefused) {
  const uint32 cvi4 = SINGLE_VALUE_SET_TYPE_CODE;
  // Splits the type code into bytes, lowest first, as the record header stores it.
  const uint8 c0 = uint8(cvi4), c1 = uint8(cvi4 >> 8), c2 = uint8(cvi4 >> 16),
              c3 = uint8(cvi4 >> 24);
  const std::vector<Bytes> bodies = {
      {5, 0, 0, 0},                                  // header cut short
      {50, 0, 0, 0, c0, c1, c2, c3, 1, 0, 0, 0, 0},  // record longer than the body
      {1, 0, 0, 0, 'z', 'z', 'z', 'z', 0},           // foreign member code
      {5, 0, 0, 0, c0, c1, c2, c3, 1, 0, 0, 0, 77},  // member value does not read
  };
  for (const Bytes& b : bodies) {
    MultiValueSet multi;
    EXPECT_EQ(-1, multi.Unflatten(b.data(), static_cast<uint32>(b.size())));
  }
}

// Wraps the body in one more record each round and reads it afresh, so round n holds n nested
// multi sets around a single set and is 5 + 8n bytes long. In round 17 the innermost multi set is
// entered with 16 levels already open and refuses, and that -1 passes out through every level.
TEST(MultiValueSet, NestingDeeperThanSixteenIsRefused) {
  Bytes body = {1, 0, 0, 0, 0};
  uint32 code = SINGLE_VALUE_SET_TYPE_CODE;
  for (int depth = 1; depth <= 17; depth++) {
    Bytes outer(8);
    korvel::WriteLE32(outer.data(), static_cast<uint32>(body.size()));
    korvel::WriteLE32(outer.data() + 4, code);
    outer.insert(outer.end(), body.begin(), body.end());
    body = outer;
    // From the second round on, the wrapped body is itself a multi set's, so its record needs that
    // code.
    code = MULTI_VALUE_SET_TYPE_CODE;
    MultiValueSet multi;
    EXPECT_EQ(depth <= 16 ? 0 : -1, multi.Unflatten(body.data(), static_cast<uint32>(body.size())))
        << depth;
  }
}

TEST(MultiValueSet, SetAllTimeStampsReachesEveryMember) {
  MultiValueSet multi = ABXX();
  multi.SetAllTimeStamps(9);
  const MultiValueSet& m = multi;
  EXPECT_EQ(9u, static_cast<ListValueSet*>(m.GetMembers()[0]())->GetValues()[1].GetTimeStamp());
  EXPECT_EQ(9u, static_cast<SingleValueSet*>(m.GetMembers()[1]())->GetValue().GetTimeStamp());
}

// The declared count of 1 does not limit the set's own walk, which still fills all 10 requested
// values.
TEST(SingleValueSet, ItsWalkNeverEndsAndCoversAnyNumberOfAddresses) {
  SingleValueSet single(IntValue(4));
  EXPECT_EQ(10u, WalkValues(single, 10).size());
  uint32 n = 0;
  ASSERT_EQ(0, single.GetNumValues(n));
  EXPECT_EQ(1u, n);
}

// Unlike a multi set, a single set accepts a body that is too short: it returns 0, unsets the
// value and keeps the 6 given by SetCount.
TEST(SingleValueSet, AShortBodyLeavesAnUnsetValueAndTheCount) {
  SingleValueSet single(IntValue(4));
  single.SetCount(6);
  const uint8 two[] = {1, 2};
  ASSERT_EQ(0, single.Unflatten(two, sizeof(two)));
  EXPECT_EQ(CPV_TYPE_UNSET, single.GetValue().GetType());
  EXPECT_EQ(6u, single.GetCount());
}

// The reference set refuses even a 5-byte body, since it owns no value to fill, yet its archive
// can be restored as a set that does.
TEST(SingleValueSet, AReferenceSetComesBackAsASingleSet) {
  ControlPointValue v = IntValue(12);
  SingleReferenceValueSet ref(&v);
  ref.SetCount(3);
  const uint8 body[] = {1, 0, 0, 0, 0};
  EXPECT_EQ(-1, ref.Unflatten(body, sizeof(body)));
  ControlPointValueSetRef back = ArchiveRoundTrip(ref);
  ASSERT_TRUE(back());
  EXPECT_STREQ("SingleValueSet", back->GetClassName());
  uint32 n = 0;
  ASSERT_EQ(0, back->GetNumValues(n));
  EXPECT_EQ(3u, n);
  // Asks for one value only, because the walk would repeat 12 for as long as it is asked.
  EXPECT_EQ((Strings{"12"}), WalkValues(*back, 1));
  // The stamp goes through the pointer into v itself, not into a copy.
  ref.SetAllTimeStamps(5);
  EXPECT_EQ(5u, v.GetTimeStamp());
}

}  // namespace
}  // namespace vexo
