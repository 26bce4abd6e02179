/*
 * Tests the sets command from building to unpacking: field order and round trip, absent or damaged
 * archives, failed allocation, and the pairing rules of the two Unpack functions and of the subcue
 * collector. Most tests build small list or single-value sets, run them through one function and
 * inspect the resulting Message, set or table. Helpers in the anonymous namespace build numbered
 * address lists and complete subcue commands, and the value held by each entry shows which address
 * it was paired with.
 */
#include "app/util/SetsCommand.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/util/UtilTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::FloatValue;
using testing::Lvl;

// Gives Lvl(0) to Lvl(n - 1) in that order, so an address's number is also its position in the
// walk. EXPECT is used because gtest's ASSERT macros need a function returning void.
ListAddressSet ListOf(int n) {
  ListAddressSet set;
  for (int i = 0; i < n; i++) EXPECT_EQ(0, set.AddAddress(Lvl(static_cast<int16>(i))));
  return set;
}

// A 'cclA' command of the given addresses and a list of values that ends after them.
korvel::MessageRef SubcueValues(const std::vector<ControlPointAddress>& addresses,
                                const std::vector<ControlPointValue>& values) {
  ListAddressSet a;
  for (const auto& x : addresses) EXPECT_EQ(0, a.AddAddress(x));
  ListValueSet v;
  for (const auto& x : values) EXPECT_EQ(0, v.AddValue(x));
  // With the limit equal to the number of values the set really ends, so a repeated last value in
  // the table comes from the collector and not from the value set.
  v.SetCountLimit(static_cast<int32>(values.size()));
  return MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, &a, &v);
}

TEST(SetsCommand, AddressArchivePrecedesValueArchiveAndRoundTrips) {
  ListAddressSet addresses = ListOf(3);
  SingleValueSet values(FloatValue(2.5f));
  korvel::MessageRef cmd = MakeSetsCommand(korvel::FourCC("vxt4"), &addresses, &values);
  ASSERT_TRUE(cmd());
  EXPECT_EQ(korvel::FourCC("vxt4"), cmd->what);
  korvel::MessageFieldNameIterator it(*cmd);
  EXPECT_STREQ("a", it.GetNextFieldNameString()->Cstr());
  EXPECT_STREQ("v", it.GetNextFieldNameString()->Cstr());
  // This iterator is not restricted to a field type, so a null third name shows that the command
  // holds nothing besides the two archives.
  EXPECT_EQ(nullptr, it.GetNextFieldNameString());
  korvel::MessageRef a, v;
  ASSERT_EQ(0, cmd->FindMessage("a", 0, a));
  ASSERT_EQ(0, cmd->FindMessage("v", 0, v));
  EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, a->what);
  EXPECT_TRUE(a->HasName("cpas", korvel::TYPE_CODE_RAW));
  EXPECT_EQ(SINGLE_VALUE_SET_TYPE_CODE, v->what);
  EXPECT_TRUE(v->HasName("cpvs", korvel::TYPE_CODE_RAW));

  ControlPointAddressSetRef backA = GetAddressSet(*cmd);
  ControlPointValueSetRef backV = GetValueSet(*cmd);
  ASSERT_TRUE(backA());
  ASSERT_TRUE(backV());
  EXPECT_EQ(testing::Walk(addresses), testing::Walk(*backA));
  // A single-value set goes on yielding its value, so the comparison is capped at four values.
  EXPECT_EQ(testing::Values(values, 4), testing::Values(*backV, 4));
}

TEST(SetsCommand, MissingSetsLeaveTheirFieldsOut) {
  korvel::MessageRef none = MakeSetsCommand(7, nullptr, nullptr);
  ASSERT_TRUE(none());
  EXPECT_EQ(0u, none->CountNames());
  EXPECT_FALSE(GetAddressSet(*none)());
  EXPECT_FALSE(GetValueSet(*none)());
  SingleValueSet values(FloatValue(1.0f));
  korvel::MessageRef onlyValues = MakeSetsCommand(7, nullptr, &values);
  ASSERT_TRUE(onlyValues());
  EXPECT_FALSE(onlyValues->HasName("a"));
  EXPECT_TRUE(onlyValues->HasName("v"));
  EXPECT_TRUE(GetValueSet(*onlyValues)());
  // Each set is stored once, so index 1 finds nothing; the next check shows that an explicit field
  // name replaces the default "v" instead of falling back to it.
  EXPECT_FALSE(GetValueSet(*onlyValues, 1)());
  EXPECT_FALSE(GetValueSet(*onlyValues, 0, "x")());
}

TEST(SetsCommand, OutOfMemoryGivesNoCommand) {
  ListAddressSet addresses = ListOf(3);
  // The addresses are built before failures are switched on, so the set itself is complete and
  // only the making of the command is affected. The setting goes back to 0 before the result is
  // checked.
  korvel::SetFailingAllocations(1);
  korvel::MessageRef cmd = MakeSetsCommand(7, &addresses, nullptr);
  korvel::SetFailingAllocations(0);
  EXPECT_FALSE(cmd());
}

TEST(SetsCommand, UnknownTypeCodeIsLoggedAndGivesNoSet) {
  korvel::MessageRef cmd = korvel::GetMessageFromPool(7);
  // The factory logs the code in decimal: 'c' 's' 'i' '9' are the bytes 0x63 0x73 0x69 0x39, and
  // 0x63736939 is 1668507961, the number searched for below.
  korvel::MessageRef archive = korvel::GetMessageFromPool(korvel::FourCC("csi9"));
  ASSERT_EQ(0, cmd->AddMessage("a", archive));
  testing::CollectedLog log;
  EXPECT_FALSE(GetAddressSet(*cmd)());
  bool found = false;
  for (const auto& line : log.Lines()) {
    found |= (line.find("GetControlPointAddressSet():  Unknown type code 1668507961") !=
              std::string::npos);
  }
  EXPECT_TRUE(found);
}

TEST(SetsCommand, TruncatedAddressBodyGivesNoSet) {
  ListAddressSet addresses = ListOf(5);
  korvel::MessageRef cmd = MakeSetsCommand(7, &addresses, nullptr);
  ASSERT_TRUE(cmd());
  korvel::MessageRef a;
  ASSERT_EQ(0, cmd->FindMessage("a", 0, a));
  const void* bytes = nullptr;
  uint32 numBytes = 0;
  ASSERT_EQ(0, a->FindData("cpas", korvel::TYPE_CODE_RAW, &bytes, &numBytes));
  ASSERT_GT(numBytes, 6u);
  // The copy keeps the valid type code, so the factory recognizes the kind of set and the
  // rejection has to come from the body, which is three bytes short.
  korvel::MessageRef cut = korvel::GetMessageFromPool(LIST_ADDRESS_SET_TYPE_CODE);
  ASSERT_EQ(0, cut->AddData("cpas", korvel::TYPE_CODE_RAW, bytes, numBytes - 3));
  korvel::MessageRef bad = korvel::GetMessageFromPool(7);
  ASSERT_EQ(0, bad->AddMessage("a", cut));
  EXPECT_FALSE(GetAddressSet(*bad)());
}

TEST(SetsCommand, PairsStopWhenEitherSetEnds) {
  ListAddressSet five = ListOf(5);
  ListValueSet three;
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, three.AddValue(FloatValue(static_cast<float>(i))));
  three.SetCountLimit(3);
  AddressValueTable table;
  // The limit 0xFFFFFFFF is far above either set's size, so the end of a set stops the walk. Here
  // the values end first: addresses 0 to 2 get 0.0 to 2.0, and addresses 3 and 4 get no entry.
  ASSERT_EQ(0, UnpackAddressValuePairs(five, three, table, 0xFFFFFFFF));
  EXPECT_EQ(3u, table.GetNumItems());
  ControlPointValue v;
  ASSERT_EQ(0, table.GetValue(Lvl(2), v));
  EXPECT_EQ(2.0f, v.GetFloat());

  AddressValueTable all;
  // The single value repeats for as long as it is asked for, so the next call ends with the five
  // addresses and the last one with its limit of 2.
  SingleValueSet single(FloatValue(9.0f));
  ASSERT_EQ(0, UnpackAddressValuePairs(five, single, all, 0xFFFFFFFF));
  EXPECT_EQ(5u, all.GetNumItems());
  AddressValueTable none;
  ASSERT_EQ(0, UnpackAddressValuePairs(five, single, none, 0));
  EXPECT_EQ(0u, none.GetNumItems());
  AddressValueTable two;
  ASSERT_EQ(0, UnpackAddressValuePairs(five, single, two, 2));
  EXPECT_EQ(2u, two.GetNumItems());
}

TEST(SetsCommand, RepeatedAddressKeepsTheLaterValue) {
  // Both pairs are put under the same key: 1.0 goes in first, then 2.0 replaces it, leaving one
  // entry.
  ListAddressSet twice(Lvl(1), Lvl(1));
  ListValueSet values(FloatValue(1.0f), FloatValue(2.0f));
  AddressValueTable table;
  ASSERT_EQ(0, UnpackAddressValuePairs(twice, values, table, 0xFFFFFFFF));
  ASSERT_EQ(1u, table.GetNumItems());
  ControlPointValue v;
  ASSERT_EQ(0, table.GetValue(Lvl(1), v));
  EXPECT_EQ(2.0f, v.GetFloat());
}

TEST(SetsCommand, OnePairIsTheFirstOfEach) {
  ListAddressSet three = ListOf(3);
  // The flag is set on the stored address and checked separately below, because the comparison
  // with Lvl(0) is expected to hold in spite of it.
  three.GetAddresses()[0].SetFlag(3);
  ListValueSet values(FloatValue(4.0f), FloatValue(5.0f));
  ControlPointAddress a;
  ControlPointValue v;
  ASSERT_EQ(0, UnpackAddressValuePair(three, values, a, v));
  EXPECT_EQ(Lvl(0), a);
  EXPECT_EQ(3, a.GetFlag());
  EXPECT_EQ(4.0f, v.GetFloat());
  ListAddressSet empty;
  // Lvl(7) is a marker that is not in either set; finding it still in place after the failure
  // shows that the output was not written.
  a = Lvl(7);
  EXPECT_EQ(-1, UnpackAddressValuePair(empty, values, a, v));
  EXPECT_EQ(Lvl(7), a);
  AddressValueTable table;
  // The same empty set is an error for the single pair but a success with no pairs here.
  EXPECT_EQ(0, UnpackAddressValuePairs(empty, values, table, 10));
  EXPECT_EQ(0u, table.GetNumItems());
}

TEST(SetsCommand, SubcueValuesRepeatTheLastValueAndSkipReadOnlyPoints) {
  const ControlPointAddress meter(testing::kInput, testing::kMeter, 0);
  // Lvl(0) takes 1.0 and Lvl(1) takes 2.0. The meter's turn finds the values ended and is skipped
  // as read-only, then Lvl(2) reuses 2.0, which makes three entries.
  korvel::MessageRef cmd =
      SubcueValues({Lvl(0), Lvl(1), meter, Lvl(2)}, {FloatValue(1.0f), FloatValue(2.0f)});
  ASSERT_TRUE(cmd());
  AddressValueTable table;
  GetAddressesFromSubcueValuesMessage(*cmd, table);
  ASSERT_EQ(3u, table.GetNumItems());
  ControlPointValue v;
  ASSERT_EQ(0, table.GetValue(Lvl(1), v));
  EXPECT_EQ(2.0f, v.GetFloat());
  ASSERT_EQ(0, table.GetValue(Lvl(2), v));
  EXPECT_EQ(2.0f, v.GetFloat());
  EXPECT_FALSE(table.ContainsKey(meter));
}

TEST(SetsCommand, NestedSubcueValuesPreferSetValuesInEitherOrder) {
  const ControlPointValue unset;
  // In pass 0 the unset value is visited first, inside inner, and 5.0 then replaces it. In pass 1,
  // 5.0 is visited first and the unset value is dropped because the address already has an entry.
  for (int order = 0; order < 2; order++) {
    korvel::MessageRef unsetCmd = SubcueValues({Lvl(0)}, {unset});
    korvel::MessageRef setCmd = SubcueValues({Lvl(0)}, {FloatValue(5.0f)});
    korvel::MessageRef outer = korvel::GetMessageFromPool(1);
    korvel::MessageRef inner = korvel::GetMessageFromPool(2);
    ASSERT_EQ(0, inner->AddMessage("x", (order == 0) ? unsetCmd : setCmd));
    ASSERT_EQ(0, outer->AddMessage("first", inner));
    ASSERT_EQ(0, outer->AddMessage("second", (order == 0) ? setCmd : unsetCmd));
    AddressValueTable table;
    GetAddressesFromSubcueValuesMessage(*outer, table);
    ControlPointValue v;
    ASSERT_EQ(0, table.GetValue(Lvl(0), v)) << order;
    EXPECT_EQ(CPV_TYPE_FLOAT, v.GetType());
    EXPECT_EQ(5.0f, v.GetFloat());
  }
}

TEST(SetsCommand, SubcueValuesWithoutValueSetContributeNothing) {
  ListAddressSet a = ListOf(2);
  // The code matches, but the missing "v" gives a null value set, so the collector returns before
  // it looks at an address.
  korvel::MessageRef cmd = MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, &a, nullptr);
  AddressValueTable table;
  GetAddressesFromSubcueValuesMessage(*cmd, table);
  EXPECT_EQ(0u, table.GetNumItems());
}

TEST(SetsCommand, SelfNestedMessageEndsAtTheDepthLimit) {
  korvel::MessageRef loop = korvel::GetMessageFromPool(1);
  // The Message contains a reference to itself, so the walk meets the same field at each level
  // until the depth check stops it. The field is removed at the end to break the cycle, which
  // would otherwise keep the Message's reference count above zero.
  ASSERT_EQ(0, loop->AddMessage("self", loop));
  AddressValueTable table;
  GetAddressesFromSubcueValuesMessage(*loop, table);
  EXPECT_EQ(0u, table.GetNumItems());
  (void)loop->RemoveName("self");
}

}  // namespace
}  // namespace vexo
