/*
 * Exercises PutVirtualControlPoint on a table that keeps a master select entry beside the input
 * selects stored in it. The master is true while a member is on, and its time stamp holds the
 * number of members that are on, so the tests read that stamp as a counter. Changes are collected
 * in a second table, which may be null. The last argument decides whether the address being put is
 * itself reported there, while a master that turns as a consequence is reported even when it is
 * false.
 */
#include "app/controlpoints/VirtualControlPoint.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"

namespace vexo {
namespace {

ControlPointValue Bool(bool b) {
  ControlPointValue v;
  v.SetBool(b);
  return v;
}

const ControlPointAddress kSelect3(kz::Input, kz::Select, 3);
const ControlPointAddress kSelect4(kz::Input, kz::Select, 4);
const ControlPointAddress kMasterSelect(kz::Master, kz::Input, kz::Select);

// The count runs 1, 2, 1, 0 over the four stores, but the master's value turns only at the first
// and the last, so only those two leave it in changed.
TEST(VirtualControlPoint, MasterSelectFollowsItsMembersAndReportsOnlyItsTurns) {
  ControlPointValueTable table, changed;
  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect3, Bool(true), &changed, false));
  ASSERT_NE(nullptr, table.GetValue(kSelect3));
  // Read only until the next store; the later checks look the master up again, so none relies on
  // this pointer outliving a change of the table.
  const ControlPointValue* master = table.GetValue(kMasterSelect);
  ASSERT_NE(nullptr, master);
  EXPECT_EQ(Bool(true), *master);
  EXPECT_EQ(1u, master->GetTimeStamp());
  // The one item is the master: with false as last argument kSelect3 itself is not listed.
  EXPECT_EQ(1u, changed.GetNumItems());
  ASSERT_TRUE(changed.ContainsKey(kMasterSelect));
  // Stores add to changed and do not empty it; without this the master from the first store would
  // spoil the zero expected below.
  changed.Clear();

  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect4, Bool(true), &changed, false));
  EXPECT_EQ(2u, table.GetValue(kMasterSelect)->GetTimeStamp());
  EXPECT_EQ(0u, changed.GetNumItems());

  // kSelect4 is still on, so the count drops from 2 to 1 and the master stays true.
  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect3, Bool(false), &changed, false));
  EXPECT_EQ(1u, table.GetValue(kMasterSelect)->GetTimeStamp());
  EXPECT_EQ(0u, changed.GetNumItems());
  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect4, Bool(false), &changed, false));
  EXPECT_EQ(Bool(false), *table.GetValue(kMasterSelect));
  EXPECT_EQ(0u, table.GetValue(kMasterSelect)->GetTimeStamp());
  ASSERT_EQ(1u, changed.GetNumItems());
  EXPECT_EQ(Bool(false), *changed.GetValue(kMasterSelect));
}

TEST(VirtualControlPoint, MasterSwitchedOffSwitchesEveryMemberOff) {
  ControlPointValueTable table, changed;
  for (int16 c = 0; c < 3; c++) {
    ASSERT_EQ(0, PutVirtualControlPoint(table, ControlPointAddress(kz::Input, kz::Select, c),
                                        Bool(c != 1), nullptr, false));
  }
  // An output select that is on shows that the input master reaches only addresses of its own
  // category.
  ASSERT_EQ(0, PutVirtualControlPoint(table, ControlPointAddress(kz::Output, kz::Select, 0),
                                      Bool(true), nullptr, false));
  ASSERT_EQ(0, PutVirtualControlPoint(table, kMasterSelect, Bool(false), &changed, true));
  for (int16 c = 0; c < 3; c++) {
    EXPECT_EQ(Bool(false), *table.GetValue(ControlPointAddress(kz::Input, kz::Select, c)));
  }
  EXPECT_EQ(Bool(true), *table.GetValue(ControlPointAddress(kz::Output, kz::Select, 0)));
  // Channels 0 and 2 were on; channel 1 already held false; the master itself is reported.
  EXPECT_EQ(3u, changed.GetNumItems());
  EXPECT_TRUE(changed.ContainsKey(ControlPointAddress(kz::Input, kz::Select, 0)));
  EXPECT_TRUE(changed.ContainsKey(ControlPointAddress(kz::Input, kz::Select, 2)));
  EXPECT_TRUE(changed.ContainsKey(kMasterSelect));
  EXPECT_EQ(Bool(false), *table.GetValue(kMasterSelect));
  EXPECT_EQ(0u, table.GetValue(kMasterSelect)->GetTimeStamp());
}

TEST(VirtualControlPoint, SameValueTwiceChangesNothingAndUnsetRemoves) {
  ControlPointValueTable table, changed;
  ControlPointValue level;
  level.SetFloat(-3.0f);
  const ControlPointAddress a(kz::Input, kz::Level, 2);
  ASSERT_EQ(0, PutVirtualControlPoint(table, a, level, &changed, true));
  EXPECT_EQ(1u, changed.GetNumItems());
  changed.Clear();
  ASSERT_EQ(0, PutVirtualControlPoint(table, a, level, &changed, true));
  EXPECT_EQ(0u, changed.GetNumItems());
  EXPECT_EQ(1u, table.GetNumItems());

  // A default-constructed value is unset, and storing it removes the entry.
  ASSERT_EQ(0, PutVirtualControlPoint(table, a, ControlPointValue(), &changed, true));
  EXPECT_FALSE(table.ContainsKey(a));
  // An unset value for an absent entry is no change either.
  changed.Clear();
  EXPECT_EQ(0, PutVirtualControlPoint(table, a, ControlPointValue(), &changed, true));
  EXPECT_EQ(0u, changed.GetNumItems());
}

TEST(VirtualControlPoint, RemovingAnOnMemberCountsItOff) {
  ControlPointValueTable table;
  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect3, Bool(true), nullptr, false));
  // Removal has to lower the count from 1 to 0 just as storing false would, or the master would
  // stay true with no member left.
  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect3, ControlPointValue(), nullptr, false));
  EXPECT_FALSE(table.ContainsKey(kSelect3));
  EXPECT_EQ(Bool(false), *table.GetValue(kMasterSelect));
}

// Only false spreads from a master to its members; true is stored at the master alone.
TEST(VirtualControlPoint, TrueAtAMasterSwitchesNoMemberOn) {
  ControlPointValueTable table;
  ASSERT_EQ(0, PutVirtualControlPoint(table, kSelect3, Bool(false), nullptr, false));
  ASSERT_EQ(0, PutVirtualControlPoint(table, kMasterSelect, Bool(true), nullptr, false));
  EXPECT_EQ(Bool(false), *table.GetValue(kSelect3));
  EXPECT_EQ(Bool(true), *table.GetValue(kMasterSelect));
}

TEST(VirtualControlPoint, FailedStoreReturnsMinusOne) {
  ControlPointValueTable table;
  korvel::SetFailingAllocations(1000);
  const status_t r = PutVirtualControlPoint(table, ControlPointAddress(kz::Input, kz::Level, 1),
                                            Bool(true), nullptr, false);
  // Reset before the result is checked, so that neither the check nor later tests run with failing
  // allocations.
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(-1, r);
}

}  // namespace
}  // namespace vexo
