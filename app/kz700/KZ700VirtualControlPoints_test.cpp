/*
 * Checks the scheduler's virtual points, its packed wait/fade tables, the byte table address set
 * and the flattened run time record. The scheduler tests drive a RecordingScheduler and look at
 * what it reported, what it holds afterwards and how many reports it made. Forget drops earlier
 * reports, so it has to come before the step whose reports are examined. Each test builds its own
 * objects, and only two wait/fade addresses are shared, as constants.
 */
#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/kz700/SchedulerTestSupport.h"
#include "app/kz700/TPLMRunTimeBase.h"
#include "app/util/UtilityFunctions.h"

namespace vexo {
namespace {

using namespace kz;
using testing::RecordingScheduler;

// Walks one address through each branch of the initial values, then shows that pure virtual mode
// adds the Tapeloom points and that a stored value takes precedence.
TEST(SchedulerVirtualPoints, SubscribingReportsTheInitialValue) {
  RecordingScheduler s;
  korvel::String support = GetSupportFilesDirectoryPath();
  ASSERT_TRUE(support.EndsWith("/supportfiles/"));
  // The 13 characters cut off are "supportfiles/", so base keeps its final slash and both folder
  // names can be appended directly.
  korvel::String base;
  (void)base.SetCstr(support.Cstr(), support.Length() - 13);
  const korvel::String media = base + "supportfiles:/mnt/*/tplmaudio:" + base +
                               "flashfiles:/tplmaudio";
  struct Case {
    ControlPointAddress address;
    ControlPointValue initial;
  };
  // The second case guards the order of the tests: Tapeloom answers with false before the label
  // test could give an empty string. The last one shows the fallback for a point with no rule of
  // its own.
  const Case cases[] = {
      {ControlPointAddress(Script, Media, Path), MakeStringValue(media.Cstr())},
      {ControlPointAddress(Tapeloom, Label, 1), MakeBoolValue(false)},
      {ControlPointAddress(Script, Index, 1), MakeBoolValue(false)},
      {ControlPointAddress(Script, Label, 2), MakeStringValue("")},
      {ControlPointAddress(Script, Command, 2), MakeStringValue("")},
      {ControlPointAddress(Script, Status, 2), MakeInt32Value(0)},
      {ControlPointAddress(PageGroup, Size, 1), MakeInt32Value(1)},
      {ControlPointAddress(PageGroup, Index, 1), MakeInt32Value(0)},
      {ControlPointAddress(System, Label, 3), MakeStringValue("")},
      {ControlPointAddress(System, Type), MakeBoolValue(false)},
  };
  for (const Case& c : cases) {
    s.Forget();
    EXPECT_EQ(0, s.AddDSPSubscription(SingleAddressSet(c.address)));
    // A virtual point is answered by the scheduler itself, so subscribing to it must send nothing.
    EXPECT_TRUE(s.sent.empty()) << c.address.ToString().Cstr();
    ASSERT_NE(nullptr, s.Reported(c.address)) << c.address.ToString().Cstr();
    EXPECT_EQ(c.initial, *s.Reported(c.address)) << c.address.ToString().Cstr();
    EXPECT_EQ(254, s.GetCurrentLocationOf(c.address));
  }
  // The initial values are made anew for each report. Were they stored, (System, Type) would hold
  // a bool of false and switch on pure virtual mode.
  EXPECT_EQ(0u, s.GetVirtualControlPointTable().GetNumItems()) << "nothing is stored";

  // Multitrack points are virtual in pure-virtual mode only.
  const ControlPointAddress tapeloomMedia(Tapeloom, Media, Path);
  const ControlPointAddress tapeloomRecording(Tapeloom, Recording, Path);
  EXPECT_EQ(56, s.GetControlPointAddressAffinity(tapeloomMedia));
  // An int32 other than 0 in (System, Type) switches the mode on. From here the Tapeloom addresses
  // count as virtual and get an initial value.
  s.SetVirtualControlPoint(ControlPointAddress(System, Type), MakeInt32Value(2), false);
  s.Forget();
  (void)s.AddDSPSubscription(SingleAddressSet(tapeloomMedia));
  (void)s.AddDSPSubscription(SingleAddressSet(tapeloomRecording));
  ASSERT_NE(nullptr, s.Reported(tapeloomMedia));
  EXPECT_EQ(MakeStringValue(media.Cstr()), *s.Reported(tapeloomMedia));
  ASSERT_NE(nullptr, s.Reported(tapeloomRecording));
  EXPECT_EQ(MakeStringValue("/mnt/*/tplmaudio"), *s.Reported(tapeloomRecording));

  // A stored value is reported instead.
  const ControlPointAddress label(System, Label, 9);
  s.SetVirtualControlPoint(label, MakeStringValue("Stage"), false);
  s.Forget();
  (void)s.AddDSPSubscription(SingleAddressSet(label));
  EXPECT_EQ(MakeStringValue("Stage"), *s.Reported(label));
}

// The first read proves that the point starts empty, and the last one, made without a default,
// that the earlier read stored the 7.
TEST(SchedulerVirtualPoints, GetWithDefaultStoresIt) {
  RecordingScheduler s;
  const ControlPointAddress a(Script, Status, 1);
  EXPECT_EQ(nullptr, s.GetVirtualControlPoint(a, nullptr));
  const ControlPointValue seven = MakeInt32Value(7);
  ASSERT_NE(nullptr, s.GetVirtualControlPoint(a, &seven));
  ASSERT_NE(nullptr, s.GetVirtualControlPoint(a, nullptr));
  EXPECT_EQ(seven, *s.GetVirtualControlPoint(a, nullptr));
}

// Point a holds 10, so adding 3 gives 13 and the maximum cuts it to 12. Point b holds nothing and
// takes the 3 as it is. The Input address is skipped.
TEST(SchedulerVirtualPoints, AddWithMaximumAndWithNothingStored) {
  RecordingScheduler s;
  const ControlPointAddress a(Script, Status, 1), b(Script, Status, 2);
  const ControlPointAddress dspAddress(Input, Level, 1);
  s.SetVirtualControlPoint(a, MakeInt32Value(10), false);
  ListAddressSet addresses;
  (void)addresses.AddAddress(a);
  (void)addresses.AddAddress(b);
  (void)addresses.AddAddress(dspAddress);
  // One single-value set serves all three addresses: the amount does not run out after the first.
  const SingleValueSet three(MakeInt32Value(3));
  const SingleValueSet twelve(MakeInt32Value(12));
  s.AddVirtualControlPoints(addresses, three, nullptr, &twelve, true);
  EXPECT_EQ(MakeInt32Value(12), *s.GetVirtualControlPoint(a, nullptr));
  EXPECT_EQ(MakeInt32Value(3), *s.GetVirtualControlPoint(b, nullptr));
  EXPECT_EQ(nullptr, s.GetVirtualControlPoint(dspAddress, nullptr)) << "not virtual";
  // Both changes arrive in a single report, because they are collected before it is made.
  EXPECT_EQ(1, s.reports);
  EXPECT_EQ(2u, s.reported.size());
}

// One label stands under System and one under Script, so the test covers the search by token
// rather than by the first slot.
TEST(SchedulerVirtualPoints, DeleteLabelsKeepsOtherPoints) {
  RecordingScheduler s;
  const ControlPointAddress systemLabel(System, Label, 1), scriptLabel(Script, Label, 2);
  const ControlPointAddress type(System, Type);
  s.SetVirtualControlPoint(systemLabel, MakeStringValue("A"), false);
  s.SetVirtualControlPoint(scriptLabel, MakeStringValue("B"), false);
  s.SetVirtualControlPoint(type, MakeInt32Value(0), false);
  s.Forget();
  s.DeleteLabelControlPoints();
  EXPECT_EQ(1, s.reports);
  ASSERT_EQ(2u, s.reported.size());
  // Subscribers are told of the deletion by an unset value, while the table itself no longer has
  // an entry.
  EXPECT_EQ(CPV_TYPE_UNSET, s.Reported(systemLabel)->GetType());
  EXPECT_EQ(CPV_TYPE_UNSET, s.Reported(scriptLabel)->GetType());
  EXPECT_EQ(nullptr, s.GetVirtualControlPoint(systemLabel, nullptr));
  EXPECT_EQ(nullptr, s.GetVirtualControlPoint(scriptLabel, nullptr));
  EXPECT_NE(nullptr, s.GetVirtualControlPoint(type, nullptr));
}

// Goes through the four states that matter: nothing stored, int32 0, int32 2 and a bool. The bool
// of false still counts as pure virtual, because only an int32 of 0 is taken as no.
TEST(SchedulerVirtualPoints, SystemTypeDecidesPureVirtualMode) {
  RecordingScheduler s;
  EXPECT_FALSE(s.IsPureVirtualKZ());
  const ControlPointAddress type(System, Type);
  s.SetVirtualControlPoint(type, MakeInt32Value(0), false);
  EXPECT_FALSE(s.IsPureVirtualKZ());
  s.SetVirtualControlPoint(type, MakeInt32Value(2), false);
  EXPECT_TRUE(s.IsPureVirtualKZ());
  s.SetVirtualControlPoint(type, MakeBoolValue(false), false);
  EXPECT_TRUE(s.IsPureVirtualKZ());
}

// An address with another affinity must leave no entry behind and make no report, even with notify
// set.
TEST(SchedulerVirtualPoints, NonVirtualAddressesAreIgnored) {
  RecordingScheduler s;
  s.SetVirtualControlPoint(ControlPointAddress(Input, Level, 1), MakeInt32Value(5), true);
  EXPECT_EQ(0u, s.GetVirtualControlPointTable().GetNumItems());
  EXPECT_EQ(0, s.reports);
}

// Both addresses name row 2 and column 3; only the first token tells the wait cell from the fade
// cell.
const ControlPointAddress kWait23(WaitTime, Bus, Output, Level, 2, 3);
const ControlPointAddress kFade23(FadeTime, Bus, Output, Level, 2, 3);

TEST(SchedulerWaitFade, CellsReadAndWrite) {
  RecordingScheduler s;
  // The size is 4 rows by 8 columns. The cells exist only after this call, and the address would
  // otherwise be a plain virtual point.
  ASSERT_EQ(0, s.GetBusOutputWaitFadeArray().SetSize(4, 8));
  // A cell is never null. It reads 0 before the first write.
  ASSERT_NE(nullptr, s.GetVirtualControlPoint(kWait23, nullptr));
  EXPECT_EQ(MakeInt32Value(0), *s.GetVirtualControlPoint(kWait23, nullptr));
  s.SetVirtualControlPoint(kWait23, MakeInt32Value(250), true);
  EXPECT_EQ(MakeInt32Value(250), *s.GetVirtualControlPoint(kWait23, nullptr));
  EXPECT_EQ(MakeInt32Value(0), *s.GetVirtualControlPoint(kFade23, nullptr)) << "another cell";
  EXPECT_EQ(MakeInt32Value(250), *s.Reported(kWait23));
  EXPECT_EQ(0u, s.GetVirtualControlPointTable().GetNumItems()) << "cells live in the table";

  // Row 4 is outside the table: the address falls through to the virtual table.
  const ControlPointAddress outside(WaitTime, Bus, Output, Level, 4, 0);
  // Rows run from 0 to 3, so row 4 has no cell and, with nothing stored, the read gives null.
  EXPECT_EQ(nullptr, s.GetVirtualControlPoint(outside, nullptr));
  s.SetVirtualControlPoint(outside, MakeInt32Value(9), false);
  EXPECT_EQ(1u, s.GetVirtualControlPointTable().GetNumItems());

  // A float stores 0.
  s.SetVirtualControlPoint(kWait23, MakeFloatValue(2.5f), false);
  EXPECT_EQ(MakeInt32Value(0), *s.GetVirtualControlPoint(kWait23, nullptr));

  // The input/aux table is the second one.
  ASSERT_EQ(0, s.GetInputAuxWaitFadeArray().SetSize(2, 2));
  const ControlPointAddress inputAux(FadeTime, Input, Aux, Level, 1, 1);
  s.SetVirtualControlPoint(inputAux, MakeInt32Value(-4), false);
  // The value passes through uint32 on its way into the cell, and a negative one must come back
  // unchanged.
  EXPECT_EQ(MakeInt32Value(-4), *s.GetVirtualControlPoint(inputAux, nullptr));
}

// A row's count is its number of non-zero cells. The table becomes dirty when a row turns from
// zero to non-zero or back, not when a non-zero value is replaced by another.
TEST(SchedulerWaitFade, RowCountsAndDirtyFlag) {
  RecordingScheduler s;
  auto& table = s.GetBusOutputWaitFadeArray();
  ASSERT_EQ(0, table.SetSize(4, 8));
  table.RegenerateRowSets();
  // Storing 5 lifts the count from 0 to 1 and makes the table dirty, 7 leaves the count at 1 and
  // the table unchanged in that respect, and 0 brings the count back to 0 and makes it dirty
  // again.
  const int32 steps[] = {5, 7, 0};
  const int32 counts[] = {1, 1, 0};
  const bool dirty[] = {true, false, true};
  for (int i = 0; i < 3; i++) {
    bool changed = false;
    ASSERT_EQ(0, table.SetValue(kWait23, static_cast<uint32>(steps[i]), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(counts[i], table.GetRowCount(2)) << i;
    EXPECT_EQ(counts[i], table.GetNumNonZeroRows()) << i;
    EXPECT_EQ(dirty[i], table.IsDirty()) << i;
    // Regenerating clears the dirty flag, so each step is judged alone.
    table.RegenerateRowSets();
  }
  // Wait and fade cells of a row count together.
  (void)table.SetValue(kWait23, 1, nullptr);
  (void)table.SetValue(kFade23, 1, nullptr);
  (void)table.SetValue(kWait23, 0, nullptr);
  // The wait cell went back to 0, but the fade cell still holds 1, so the row counts one.
  EXPECT_EQ(1, table.GetRowCount(2));
  bool changed = false;
  EXPECT_EQ(0, table.SetValue(kFade23, 1, &changed));
  EXPECT_FALSE(changed) << "an equal value changes nothing";
  // An address that has no cell in this table is refused.
  EXPECT_EQ(-1, table.SetValue(ControlPointAddress(Input, Level, 1), 1, nullptr));
}

TEST(SchedulerWaitFade, RemoveZeroRows) {
  RecordingScheduler s;
  auto& table = s.GetBusOutputWaitFadeArray();
  ASSERT_EQ(0, table.SetSize(4, 8));
  // The block covers rows 0 to 3 and columns 0 to 7 of the wait cells, 32 addresses.
  ControlPointAddressSetRef all(new BlockAddressSet(ControlPointAddress(WaitTime, Bus, Output, Level, 0, 0),
                                                    ControlPointAddress(WaitTime, Bus, Output, Level, 3, 7)));
  EXPECT_EQ(nullptr, s.RemoveWaitFadeZeroRows(all)()) << "no non-zero row";

  (void)table.SetValue(ControlPointAddress(WaitTime, Bus, Output, Level, 1, 0), 3, nullptr);
  (void)table.SetValue(ControlPointAddress(FadeTime, Bus, Output, Level, 2, 5), 3, nullptr);
  // Row 1 has a wait value and row 2 only a fade value. Both rows stay in a set of wait addresses,
  // because a row is judged by its wait and fade cells together.
  ControlPointAddressSetRef trimmed = s.RemoveWaitFadeZeroRows(all);
  ASSERT_NE(nullptr, trimmed());
  ASSERT_EQ(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, trimmed()->TypeCode());
  const auto* indexed = static_cast<const IndexedBlockAddressSet*>(trimmed());
  ASSERT_GE(indexed->GetNumSlots(), 6u);
  EXPECT_STREQ("1-2", indexed->GetSlots()[4].ToString(false, false).Cstr());
  EXPECT_STREQ("0-7", indexed->GetSlots()[5].ToString(false, false).Cstr());
  // Two rows of 8 columns remain.
  EXPECT_EQ(16u, trimmed()->GetSize());

  (void)table.SetValue(ControlPointAddress(WaitTime, Bus, Output, Level, 0, 0), 3, nullptr);
  (void)table.SetValue(ControlPointAddress(WaitTime, Bus, Output, Level, 3, 0), 3, nullptr);
  // With nothing to trim the same object comes back, not an equal copy.
  EXPECT_EQ(all(), s.RemoveWaitFadeZeroRows(all)()) << "every row is non-zero";

  // Sets of other addresses or other classes pass unchanged.
  (void)table.SetValue(ControlPointAddress(WaitTime, Bus, Output, Level, 3, 0), 0, nullptr);
  // Row 3 is zero again, so a block over the wait cells would be trimmed now; this one holds Input
  // addresses.
  ControlPointAddressSetRef other(new BlockAddressSet(ControlPointAddress(Input, Level, 0),
                                                      ControlPointAddress(Input, Level, 3)));
  EXPECT_EQ(other(), s.RemoveWaitFadeZeroRows(other)());
  ControlPointAddressSetRef list(new ListAddressSet(kWait23));
  EXPECT_EQ(list(), s.RemoveWaitFadeZeroRows(list)());
}

// The set can look at a table that belongs to someone else or hold one of its own. The test uses
// both forms, view and copy.
TEST(ByteTableAddressSet, ViewLeavesItsTableUntouched) {
  KZ700SubscriptionScheduler::LocationTable table;
  const ControlPointAddress a(Input, Level, 1), b(Output, Mute, 2), c(System, Label, 3);
  (void)table.Put(a, 5);
  (void)table.Put(b, 254);
  (void)table.Put(c, 255);
  {
    ByteTableAddressSet view(&table);
    EXPECT_EQ(3u, view.GetSize());
    EXPECT_EQ((testing::Addresses{a, b, c}), testing::Walk(view));
    // Clear on a view must not empty the table behind it.
    view.Clear();
    EXPECT_EQ(3u, table.GetNumItems());

    // The flattened form reads back with the receiver's default value.
    std::vector<uint8> bytes(view.FlattenedSize());
    view.Flatten(bytes.data());
    // The flattened form carries addresses without their bytes, so every entry of the copy gets 9,
    // also b, which had 254.
    ByteTableAddressSet copy(static_cast<unsigned char>(9));
    ASSERT_EQ(0, copy.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
    EXPECT_EQ((testing::Addresses{a, b, c}), testing::Walk(copy));
    EXPECT_EQ(9, *copy.GetTable().GetValue(b));
    // Input that is one byte short is refused.
    EXPECT_EQ(-1, copy.Unflatten(bytes.data(), static_cast<uint32>(bytes.size() - 1)));
  }
  // The end of the view must not take the table with it.
  EXPECT_EQ(3u, table.GetNumItems());
  EXPECT_EQ(254, *table.GetValue(b));
}

// The run time fills the first 8 bytes and the position the next 8, the lowest byte first in each.
TEST(TPLMRunTimeBase, FlattensAsTwoLittleEndianInt64) {
  const tplmd::TPLMRunTimeBase record(1, 2);
  ASSERT_EQ(16u, record.FlattenedSize());
  EXPECT_TRUE(record.IsFixedSize());
  EXPECT_EQ(korvel::FourCC("tlrk"), record.TypeCode());
  uint8 bytes[16];
  record.Flatten(bytes);
  const uint8 expected[16] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(expected, bytes, 16));

  // Eight bytes of 0xFF read as -1. In the second half 0x01 at offset 1 adds 0x100 and 0x80 in the
  // last byte sets the sign bit.
  const uint8 big[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x00, 0x01, 0, 0, 0, 0, 0, 0x80};
  tplmd::TPLMRunTimeBase back;
  EXPECT_EQ(-1, back.Unflatten(big, 7));
  EXPECT_EQ(0, back.GetRunTime()) << "fewer than 8 bytes change nothing";
  // With 12 bytes the run time is complete and is taken, the position is not and stays 0, and the
  // result is still an error.
  EXPECT_EQ(-1, back.Unflatten(big, 12));
  EXPECT_EQ(-1, back.GetRunTime());
  EXPECT_EQ(0, back.GetPosition());
  EXPECT_EQ(0, back.Unflatten(big, 16));
  EXPECT_EQ(static_cast<korvel::int64>(0x8000000000000100ULL), back.GetPosition());
}

}  // namespace
}  // namespace vexo
