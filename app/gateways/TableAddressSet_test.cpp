/*
 * Checks the sets that wrap a table, a pointer table or a record queue by what they iterate,
 * flatten and rebuild into. In a round trip a set is saved to a Message, the default factory picks
 * a class by the message's what code, and the rebuilt contents are compared in order. The tests
 * that rebuild a table address set call InstallTableAddressSetPool first, because the factory gets
 * the pool creator for that code from it.
 */
#include "app/gateways/TableAddressSet.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "app/gateways/CallbackRecordListAddressSet.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/gateways/TableValueSet.h"

namespace vexo {
namespace {

using testing::AddressesOf;
using testing::Fader;
using testing::FloatValue;

// FlattenedSize decides how much room Flatten gets in the vector, so the two have to agree to the
// byte.
std::vector<uint8> Flat(const korvel::Flattenable& f) {
  std::vector<uint8> bytes(f.FlattenedSize());
  f.Flatten(bytes.data());
  return bytes;
}

TEST(TableAddressSet, FlattensExactlyAsAListOfTheSameAddresses) {
  TableAddressSet<bool> table;
  ListAddressSet list;
  // The indices are out of numeric order, so a set that sorted its addresses would fail the
  // comparisons below.
  for (int16 i : {5, 1, 9}) {
    ASSERT_EQ(0, table.GetTable().Put(Fader(i), true));
    ASSERT_EQ(0, list.AddAddress(Fader(i)));
  }
  EXPECT_EQ(Flat(list), Flat(table));
  EXPECT_EQ(3u, table.GetSize());
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(5), Fader(1), Fader(9)}), AddressesOf(table));
}

TEST(TableAddressSet, ClearOnAViewLeavesTheViewedTable) {
  korvel::Hashtable<ControlPointAddress, bool> owned;
  ASSERT_EQ(0, owned.Put(Fader(1), true));
  TableAddressSet<bool> view(&owned);
  // Clear works on the view's own table, which is empty already, while GetSize counts the viewed
  // one, so the size stays 1.
  view.Clear();
  EXPECT_EQ(1u, view.GetSize());
  EXPECT_EQ(1u, owned.GetNumItems());
}

TEST(TableAddressSet, ReceivedCsi3RebuildsThroughTheFactoryAndDropsRepeats) {
  ASSERT_EQ(0, InstallTableAddressSetPool());
  // The second call registers nothing; it returns the stored result of the first.
  ASSERT_EQ(0, InstallTableAddressSetPool());
  ListAddressSet list;
  // Address 2 goes in twice: the list keeps three entries, but a table has one entry per address,
  // so the rebuilt order is 2, 3.
  for (int16 i : {2, 3, 2}) ASSERT_EQ(0, list.AddAddress(Fader(i)));
  korvel::Message archive;
  ASSERT_EQ(0, list.SaveToArchive(archive));
  // Changing the code is enough, because a list set and a table set share one body format.
  archive.what = TABLE_ADDRESS_SET_TYPE_CODE;
  ControlPointAddressSetRef rebuilt =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(archive);
  ASSERT_TRUE(rebuilt());
  EXPECT_STREQ("TableAddressSet", rebuilt->GetClassName());
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(2), Fader(3)}), AddressesOf(*rebuilt));
  const ValueTableAddressSet* table = dynamic_cast<const ValueTableAddressSet*>(rebuilt());
  ASSERT_NE(nullptr, table);
  // The archive carries addresses without values, so Unflatten enters the default-constructed
  // ControlPointValue, whose type is unset.
  EXPECT_EQ(CPV_TYPE_UNSET, table->GetTable().GetValue(Fader(2))->GetType());
}

TEST(TableAddressSet, UnflattenOfABadListFails) {
  TableAddressSet<bool> table;
  // The first four bytes read as a little-endian count of 200 with a single byte behind them, so
  // reading the list fails before an entry is made.
  const uint8 lying[] = {200, 0, 0, 0, 0x12};
  EXPECT_EQ(-1, table.Unflatten(lying, sizeof(lying)));
}

TEST(PointerTableAddressSet, ArchivesAsCsi3AndCannotBeRead) {
  const ControlPointAddress a = Fader(7), b = Fader(8);
  // The keys are pointers to a and b, so both addresses have to live as long as the table is used.
  korvel::Hashtable<const ControlPointAddress*, bool> pointers;
  ASSERT_EQ(0, pointers.Put(&a, true));
  ASSERT_EQ(0, pointers.Put(&b, true));
  PointerTableAddressSet<bool> set(&pointers);
  korvel::Message archive;
  ASSERT_EQ(0, set.SaveToArchive(archive));
  EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, archive.what);
  ASSERT_EQ(0, InstallTableAddressSetPool());
  ControlPointAddressSetRef rebuilt =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(archive);
  ASSERT_TRUE(rebuilt());
  EXPECT_EQ((std::vector<ControlPointAddress>{a, b}), AddressesOf(*rebuilt));
  EXPECT_EQ(-1, set.Unflatten(nullptr, 0));
  // Reading is refused even for the archive that this same set has just written.
  EXPECT_EQ(-1, set.SetFromArchive(archive));
}

TEST(PointerTableAddressSet, WithoutTableIsEmpty) {
  PointerTableAddressSet<bool> set(nullptr);
  CallbackRecordListAddressSet records(nullptr);
  EXPECT_EQ(0u, set.GetSize());
  EXPECT_TRUE(AddressesOf(set).empty());
  EXPECT_EQ(0u, records.GetSize());
  EXPECT_TRUE(AddressesOf(records).empty());
}

TEST(CallbackRecordListAddressSet, ArchivesAsCsi1InQueueOrder) {
  korvel::Queue<CallbackRecordRef> queue;
  for (int16 i : {4, 2}) ASSERT_EQ(0, queue.AddTail(GetCallbackRecordFromPool(Fader(i))));
  CallbackRecordListAddressSet set(&queue);
  korvel::Message archive;
  ASSERT_EQ(0, set.SaveToArchive(archive));
  EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, archive.what);
  ControlPointAddressSetRef rebuilt =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(archive);
  ASSERT_TRUE(rebuilt());
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(4), Fader(2)}), AddressesOf(*rebuilt));
  EXPECT_EQ(-1, set.Unflatten(nullptr, 0));
}

TEST(TableValueSet, ArchivesAsCvi1AndRebuildsAsAListWithSettingsMinusOne) {
  TableValueSet values;
  ASSERT_EQ(0, values.GetTable().Put(Fader(1), FloatValue(1.5f)));
  ASSERT_EQ(0, values.GetTable().Put(Fader(2), FloatValue(-2.0f)));
  korvel::Message archive;
  ASSERT_EQ(0, values.SaveToArchive(archive));
  EXPECT_EQ(LIST_VALUE_SET_TYPE_CODE, archive.what);
  ControlPointValueSetRef rebuilt = GetDefaultValueSetFactory().GetControlPointValueSet(archive);
  ASSERT_TRUE(rebuilt());
  const ListValueSet* list = dynamic_cast<const ListValueSet*>(rebuilt());
  ASSERT_NE(nullptr, list);
  // Both -1 values come from the two words that TableValueSet writes ahead of its values.
  EXPECT_EQ(-1, list->GetRestartIndex());
  EXPECT_EQ(-1, list->GetCountLimit());
  ASSERT_EQ(2u, list->GetValues().GetNumItems());
  EXPECT_EQ(FloatValue(1.5f), list->GetValues()[0]);
  EXPECT_EQ(FloatValue(-2.0f), list->GetValues()[1]);
  EXPECT_EQ(-1, values.Unflatten(nullptr, 0));
  EXPECT_EQ(-1, values.SetFromArchive(archive));
}

TEST(TableValueSet, StampsEveryValueOfTheViewedTable) {
  korvel::Hashtable<ControlPointAddress, ControlPointValue> table;
  ASSERT_EQ(0, table.Put(Fader(1), FloatValue(1.0f)));
  TableValueSet view(&table);
  view.SetAllTimeStamps(77);
  EXPECT_EQ(77u, table.GetValue(Fader(1))->GetTimeStamp());
}

}  // namespace
}  // namespace vexo
