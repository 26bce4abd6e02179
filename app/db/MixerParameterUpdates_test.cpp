/*
 * Exercises the update operations of a mixer-settings payload and checks the entries they leave,
 * mostly as text from Describe. Payloads are built from user-style text, whose indices count from
 * 1, while addresses built in code count from 0. Capture tests collect address and value pairs in
 * the fixture and run them into the payload; others merge, intersect, batch-edit, swap or split
 * payloads directly. Further fixtures cover induced failures, after which the payload must be as
 * it was, and wildcards resolved through a lookup.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/WildcardLookup.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/MixerTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::AddEntry;
using testing::Block;
using testing::Describe;
using testing::Float;
using testing::Int;
using testing::Target;

class MixerUpdateTest : public testing::KeywordTest {
 protected:
  // A capture of (address, value) pairs.
  void Add(const ControlPointAddress& a, const ControlPointValue& v) {
    // Both sets must grow together, since a capture pairs them by position.
    ASSERT_EQ(0, addresses.AddAddress(a));
    ASSERT_EQ(0, values.AddValue(v));
  }
  status_t Capture(MixerParameterSubcueData& d, bool addNew, bool& changed) {
    return d.UpdateFromControlPoints(addresses, values, addNew, nullptr, &changed);
  }
  static korvel::Queue<IndexedBlockAddressSet> Patterns(const char* userText) {
    korvel::Queue<IndexedBlockAddressSet> q;
    IndexedBlockAddressSet p;
    EXPECT_EQ(0, p.FromString(userText, true));
    EXPECT_EQ(0, q.AddTail(p));
    return q;
  }

  ListAddressSet addresses;
  ListValueSet values;
};

const ControlPointAddress kLevel1(kz::Input, kz::Level, 0);
const ControlPointAddress kLevel9(kz::Input, kz::Level, 8);

TEST_F(MixerUpdateTest, CapturingTimesAloneChangesNothing) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1", Target(Float(-6)));
  const MixerParameterAddressesEntry* before = d.entries[0]();
  Add(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 0), Int(500));
  Add(ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 0), Int(700));
  // Starting from true makes the later check for false prove that the flag was written.
  bool changed = true;
  ASSERT_EQ(0, Capture(d, true, changed));
  EXPECT_FALSE(changed);
  ASSERT_EQ(1u, d.entries.GetNumItems());
  // The same entry object is still in place, so the entries were not rebuilt.
  EXPECT_EQ(before, d.entries[0]());
  EXPECT_EQ(0u, d.entries[0]()->target.waitTime);
}

// The wait time comes after the value but ends up in the same target. Only channel 1 differs, so
// the block of two splits; both parts stay off, and the fade time that was not captured reads 0.
TEST_F(MixerUpdateTest, CaptureTakesTimesWithValueAndKeepsEnabledFlag) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-2", Target(Float(-6), 0, 0, false));
  Add(kLevel1, Float(-3));
  Add(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 0), Int(500));
  bool changed = false;
  ASSERT_EQ(0, Capture(d, false, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(
      "Input Level 2 = value(f)=-6.000000 off\n"
      "Input Level 1 = value(f)=-3.000000 w500 f0 off\n",
      Describe(d));
}

// Channel 9 arrives with the value the others already have. Without addNew it finds no row and
// nothing changes; with it, the new row has an equal target and joins the block as 1-9.
TEST_F(MixerUpdateTest, CaptureAddsUnknownAddressesOnlyWithAddNew) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6)));
  Add(kLevel9, Float(-6));
  bool changed = true;
  ASSERT_EQ(0, Capture(d, false, changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(8u, d.GetSize());
  ASSERT_EQ(0, Capture(d, true, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ("Input Level 1-9 = value(f)=-6.000000\n", Describe(d));
}

// Channel 1 already has -6, so no row differs and the list must equal the one saved before, with
// the block of 8 still whole.
TEST_F(MixerUpdateTest, EqualCaptureLeavesEntriesUntouched) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6)));
  AddEntry(d, "Output Level 1", Target(Float(-6)));
  const MixerParameterEntryList before(d.entries);
  Add(kLevel1, Float(-6));
  bool changed = true;
  ASSERT_EQ(0, Capture(d, true, changed));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(before == d.entries);
}

// Input Level occurs in both payloads, so its entry is taken out, merged and put behind Output
// Level. Channels 3-4 are not in other and keep -6. addNew is false, yet 1-2 are updated because
// they already have rows.
TEST_F(MixerUpdateTest, MergeReplacesOtherPayloadsCategoriesAndMovesThemToTheEnd) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-4", Target(Float(-6)));
  AddEntry(d, "Output Level 1", Target(Float(-1)));
  d.SetAutoSelectsFromString("Input 1; Output 2");
  MixerParameterSubcueData other;
  AddEntry(other, "Input Level 1-2", Target(Float(-9)));
  other.SetAutoSelectsFromString("Input 5-6");
  bool changed = false;
  ASSERT_EQ(0, d.UpdateFromNewData(other, false, false, nullptr, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(
      "Output Level 1 = value(f)=-1.000000\n"
      "Input Level 1-2 = value(f)=-9.000000\n"
      "Input Level 3-4 = value(f)=-6.000000\n",
      Describe(d));
  // The Input row is replaced, not united, so channel 1 is gone; Output has no counterpart in
  // other and stays.
  EXPECT_STREQ("Input 5-6; Output 2", d.SaveAutoSelectsToString().Cstr());
}

// Takes three ways through Intersect: no entries to begin with, an overlap that cuts 8 channels to
// 1, and an empty set that clears the entries. The auto-selects outlast them all.
TEST_F(MixerUpdateTest, IntersectKeepsOnlyTheSetsAddresses) {
  MixerParameterSubcueData empty;
  bool changed = true;
  ListAddressSet keep(kLevel1);
  ASSERT_EQ(0, empty.Intersect(keep, nullptr, &changed));
  EXPECT_FALSE(changed);

  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6)));
  d.SetAutoSelectsFromString("Input 1");
  ASSERT_EQ(0, d.Intersect(keep, nullptr, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ("Input Level 1 = value(f)=-6.000000\n", Describe(d));

  ListAddressSet nothing;
  ASSERT_EQ(0, d.Intersect(nothing, nullptr, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(0u, d.entries.GetNumItems());
  EXPECT_EQ(1u, d.autoSelects.GetNumItems());
}

// The first pattern covers half the block, so the entry must shrink, not vanish; the second covers
// what is left.
TEST_F(MixerUpdateTest, BatchDeleteOfPartKeepsTheRest) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6)));
  ASSERT_EQ(0, d.BatchModifyEntries(MIXER_BATCH_DELETE, false, Patterns("Input 1-4 Level"), "", 5,
                                    nullptr));
  EXPECT_EQ("Input Level 5-8 = value(f)=-6.000000\n", Describe(d));
  ASSERT_EQ(0, d.BatchModifyEntries(MIXER_BATCH_DELETE, false, Patterns("Input * Level"), "", 5,
                                    nullptr));
  EXPECT_EQ(0u, d.entries.GetNumItems());
}

// The block splits at the pattern's edge: 1-4 go from -6 to -4. The second call passes true, which
// inverts the selection, so 5-8 go from -6 to -5 and 1-4 stay.
TEST_F(MixerUpdateTest, BatchIncreaseSplitsPartlyMatchingEntry) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6)));
  ASSERT_EQ(0, d.BatchModifyEntries(MIXER_BATCH_INCREASE, false, Patterns("Input 1-4 Level"), "2",
                                    5, nullptr));
  EXPECT_EQ(
      "Input Level 1-4 = value(f)=-4.000000\n"
      "Input Level 5-8 = value(f)=-6.000000\n",
      Describe(d));
  ASSERT_EQ(0, d.BatchModifyEntries(MIXER_BATCH_INCREASE, true, Patterns("Input 1-4 Level"), "1", 5,
                                    nullptr));
  EXPECT_EQ(
      "Input Level 1-4 = value(f)=-4.000000\n"
      "Input Level 5-8 = value(f)=-5.000000\n",
      Describe(d));
}

// Each case starts from an enabled entry at -6. A result of -1 goes with an unchanged entry:
// enabling what is enabled, setting the value it has, an operand that is no number, or operation
// 8. Values are held between -90 and 10: -6 + 50 would be 44 but gives 10, and -6 - 500 gives -90.
TEST_F(MixerUpdateTest, BatchOperationsTable) {
  const struct {
    uint32 op;
    const char* operand;
    status_t result;
    float value;
    bool enabled;
  } cases[] = {
      {MIXER_BATCH_ENABLE, "", -1, -6.0f, true},
      {MIXER_BATCH_DISABLE, "", 0, -6.0f, false},
      {MIXER_BATCH_SET, "-6", -1, -6.0f, true},
      {MIXER_BATCH_SET, "-3", 0, -3.0f, true},
      {MIXER_BATCH_INCREASE, "50", 0, 10.0f, true},
      {MIXER_BATCH_DECREASE, "500", 0, -90.0f, true},
      {MIXER_BATCH_MULTIPLY, "2", 0, -12.0f, true},
      {MIXER_BATCH_DIVIDE, "0", 0, -90.0f, true},
      {MIXER_BATCH_INCREASE, "abc", -1, -6.0f, true},
      {8, "1", -1, -6.0f, true},
  };
  for (const auto& c : cases) {
    MixerParameterSubcueData d;
    AddEntry(d, "Input Level 1-8", Target(Float(-6)));
    EXPECT_EQ(c.result,
              d.BatchModifyEntries(c.op, false, Patterns("Input * Level"), c.operand, 5, nullptr))
        << c.op << " " << c.operand;
    ASSERT_EQ(1u, d.entries.GetNumItems());
    EXPECT_FLOAT_EQ(c.value, d.entries[0]()->target.value.GetFloat()) << c.op << " " << c.operand;
    EXPECT_EQ(c.enabled, d.entries[0]()->target.enabled) << c.op;
  }
}

// Where the float entry in the table above ends at -90, an int32 value has no quotient to give, so
// the call fails and 1000 stays. Dividing by 4 then gives 250.
TEST_F(MixerUpdateTest, IntegerDivideByZeroIsRefusedAndLeavesTheValue) {
  MixerParameterSubcueData d;
  AddEntry(d, "WaitTime Input Level 1-8", Target(Int(1000)));
  EXPECT_EQ(-1, d.BatchModifyEntries(MIXER_BATCH_DIVIDE, false, Patterns("WaitTime Input * Level"),
                                     "0", 5, nullptr));
  EXPECT_EQ(1000, d.entries[0]()->target.value.GetInt32());
  EXPECT_EQ(0, d.BatchModifyEntries(MIXER_BATCH_DIVIDE, false, Patterns("WaitTime Input * Level"),
                                    "4", 5, nullptr));
  EXPECT_EQ(250, d.entries[0]()->target.value.GetInt32());
}

// Rows count from 0, so this lets through the second entry alone.
class RowFilter : public IBatchModifyMaster {
 public:
  bool IsRowBatchModifiable(uint32 index) const override { return index == 1; }
};

TEST_F(MixerUpdateTest, BatchEditSkipsRowsTheMasterRefusesAndSparesCopies) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1", Target(Float(-6)));
  AddEntry(d, "Input Level 2", Target(Float(-6)));
  // Taken before the edit, so a write into an entry shared by both payloads would show up here.
  const MixerParameterSubcueData copy(d);
  RowFilter master;
  ASSERT_EQ(
      0, d.BatchModifyEntries(MIXER_BATCH_SET, false, Patterns("Input * Level"), "-1", 5, &master));
  EXPECT_FLOAT_EQ(-6.0f, d.entries[0]()->target.value.GetFloat());
  EXPECT_FLOAT_EQ(-1.0f, d.entries[1]()->target.value.GetFloat());
  EXPECT_FLOAT_EQ(-6.0f, copy.entries[1]()->target.value.GetFloat());
}

// Slots 0 and 1 are searched for Input, and ordinal 0 picks the first index slot. Channel 1
// becomes 2, while 2-3 (indices 1 and 2) turns into indices 0 and 2, shown as 1,3. Output Level
// has no Input token and stays.
TEST_F(MixerUpdateTest, SwapExchangesIndicesAndMovesTheAutoSelect) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1", Target(Float(-1)));
  AddEntry(d, "Input Level 2-3", Target(Float(-2)));
  AddEntry(d, "Output Level 1", Target(Float(-3)));
  d.SetAutoSelectsFromString("Input 1");
  ASSERT_EQ(0, d.SwapIndexAssignments(0, 2, kz::Input, 0, 1, 0));
  EXPECT_EQ(
      "Input Level 2 = value(f)=-1.000000\n"
      "Input Level 1,3 = value(f)=-2.000000\n"
      "Output Level 1 = value(f)=-3.000000\n",
      Describe(d));
  EXPECT_STREQ("Input 2", d.SaveAutoSelectsToString().Cstr());

  // With both channels selected an exchange makes no difference, which is reported as -1.
  MixerParameterSubcueData both;
  both.SetAutoSelectsFromString("Input 1-2");
  EXPECT_EQ(-1, both.SwapIndexAssignments(0, 2, kz::Input, 0, 1, 0));
  EXPECT_STREQ("Input 1-2", both.SaveAutoSelectsToString().Cstr());
}

// The block of 4 addresses gives 4 payloads in walk order, with titles from (3,1) to (3,4). The
// Message entry leaves d, so the float entry alone remains.
TEST_F(MixerUpdateTest, MessageValuesSeparateIntoTitledOneAddressPayloads) {
  MixerParameterSubcueData d;
  ControlPointValue m;
  m.SetMessage(korvel::GetMessageFromPool(42));
  AddEntry(d, "Input Aux Level 3 1-4", Target(m));
  AddEntry(d, "Input Level 1", Target(Float(-1)));
  korvel::Queue<MixerParameterSubcueDataRef> payloads;
  korvel::Queue<korvel::String> titles;
  ASSERT_EQ(0, d.SeparateMessageValues(payloads, titles));
  ASSERT_EQ(4u, payloads.GetNumItems());
  ASSERT_EQ(4u, titles.GetNumItems());
  EXPECT_STREQ(" (3,1)", titles[0].Cstr());
  EXPECT_STREQ(" (3,4)", titles[3].Cstr());
  EXPECT_EQ(1u, payloads[2]()->GetSize());
  EXPECT_EQ(m, payloads[2]()->entries[0]()->target.value);
  EXPECT_EQ(1u, d.entries.GetNumItems());
}

TEST_F(MixerUpdateTest, AllAddressesAndValuesPairByPositionWithTimes) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-2", Target(Float(-6), 100, 200));
  AddEntry(d, "Input Mute 1", Target(Float(1)));
  AddEntry(d, "Output Level 1", Target(Float(-2), 0, 0, false));
  ControlPointAddressSetRef a = d.GetAllAddresses(true, true, false);
  ControlPointValueSetRef v = d.GetAllValues(true, false);
  ASSERT_TRUE(a.IsValid());
  ASSERT_TRUE(v.IsValid());
  korvel::Hashtable<ControlPointAddress, ControlPointValue> pairs;
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  ASSERT_EQ(0, a()->GetIterator(ai));
  ASSERT_EQ(0, v()->GetIterator(vi));
  for (const ControlPointAddress* x = ai.GetNextAddress(); x != nullptr; x = ai.GetNextAddress()) {
    const ControlPointValue* y = vi.GetNextValue();
    ASSERT_NE(nullptr, y);
    ASSERT_EQ(0, pairs.Put(*x, *y));
  }
  // Level 1-2 gives 2 values, 2 wait times and 2 fade times, Mute gives 1 value without times, and
  // the disabled Output entry gives nothing: 7 in all.
  EXPECT_EQ(7u, pairs.GetNumItems());
  EXPECT_EQ(200,
            pairs.GetValue(ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 1))->GetInt32());
  EXPECT_FLOAT_EQ(1.0f, pairs.GetValue(ControlPointAddress(kz::Input, kz::Mute, 0))->GetFloat());
  EXPECT_FALSE(pairs.ContainsKey(ControlPointAddress(kz::Output, kz::Level, 0)));
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

class MixerFailureTest : public testing::KeywordTest {};

TEST_F(MixerFailureTest, FailedRebuildLeavesTheEntriesAsTheyWere) {
  MixerParameterSubcueData d;
  testing::AddEntry(d, "Input Level 1-8", testing::Target(testing::Float(-6)));
  const std::string before = testing::Describe(d);
  MixerParameterExpandedTable table;
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Output, kz::Level, 0),
                         testing::Target(testing::Float(0))));
  // The failure is set up for the rebuild alone and switched off before the checks, which is why
  // the status is kept in r first.
  korvel::SetFailingAllocations(1);
  const status_t r = d.SetFromExpandedTable(table);
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(-1, r);
  EXPECT_EQ(before, testing::Describe(d));
}

TEST_F(MixerFailureTest, FailedMergeRestoresTheEntriesItTookOut) {
  MixerParameterSubcueData d;
  testing::AddEntry(d, "Input Level 1-4", testing::Target(testing::Float(-6)));
  testing::AddEntry(d, "Output Level 1", testing::Target(testing::Float(-1)));
  testing::AddEntry(d, "Input Mute 1", testing::Target(testing::Float(1)));
  d.SetAutoSelectsFromString("Input 1; Output 2");
  const std::string before = testing::Describe(d);
  // A block too large to walk makes the capture into the taken-out entries fail.
  MixerParameterSubcueData other;
  // 30000 times 64 makes 1920000 addresses, while the room reserved up front is still held to
  // 65536 rows.
  testing::AddEntry(other, "Input Aux Level 1-30000 1-64", testing::Target(testing::Float(-9)));
  other.SetAutoSelectsFromString("Input 7");
  bool changed = false;
  // The capture fails before any auto-select row is copied from other, so Input 7 must not appear,
  // and the entries must be back in their former order.
  EXPECT_EQ(-1, d.UpdateFromNewData(other, true, false, nullptr, &changed));
  EXPECT_EQ(before, testing::Describe(d));
  EXPECT_STREQ("Input 1; Output 2", d.SaveAutoSelectsToString().Cstr());
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// Every channel category has channels 1 to 4.
class FourChannels : public IWildcardLookup {
 public:
  FourChannels() { (void)_channels.AddRange(IndexRange(0, 3)); }
  // The address is ignored. The pointer refers to a member, so the lookup must outlive its use.
  const IndexRangeSet* GetSingleMapping(const ControlPointAddress&) const override {
    return &_channels;
  }
  DoubleMappingRef GetDoubleMapping(const ControlPointAddress&) const override {
    return DoubleMappingRef();
  }

 private:
  IndexRangeSet _channels;
};

class MixerWildcardTest : public testing::KeywordTest {};

// The captured value equals the stored one and addNew is false, so the change comes from the
// expansion alone: * becomes the lookup's channels 1-4, and the rebuilt entry no longer has a
// wildcard.
TEST_F(MixerWildcardTest, CaptureWithLookupLeavesConcreteBlocksEvenWithoutChange) {
  MixerParameterSubcueData d;
  testing::AddEntry(d, "Input Level *", testing::Target(testing::Float(-6)));
  ListAddressSet addresses(ControlPointAddress(kz::Input, kz::Level, 0));
  ListValueSet values(testing::Float(-6));
  FourChannels lookup;
  bool changed = false;
  ASSERT_EQ(0, d.UpdateFromControlPoints(addresses, values, false, &lookup, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ("Input Level 1-4 = value(f)=-6.000000\n", testing::Describe(d));
}

}  // namespace
}  // namespace vexo
