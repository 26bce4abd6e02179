/*
 * Checks how chat entries are saved, loaded, compared and printed. The tests build an entry or a
 * raw message, pass it through the archive calls and look at the address apart from the base
 * fields, since the two are read in separate steps. Target entries start with other values where a
 * test must show that loading replaced or kept them.
 */
#include "app/db/VexoChatEntry.h"

#include <gtest/gtest.h>

#include "app/db/VexoLogEntry.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoChatEntry, AddressIsTheFirstFieldOfTheArchive) {
  VexoChatEntry entry(0xC0A8010A, "Sam", "Mic 4 is back");
  entry.SetCreationTime(5);
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_CHAT_ENTRY, archive.what);
  // HasName would not reveal a changed order, so the test asks the iterator for the first field.
  korvel::MessageFieldNameIterator it = archive.GetFieldNameIterator();
  const korvel::String* first = it.GetNextFieldNameString();
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("ce_ip", first->Cstr());
  VexoChatEntry back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(entry));
  EXPECT_STREQ("Sam", back.GetName().Cstr());
  EXPECT_STREQ("Mic 4 is back", back.GetComment().Cstr());
}

TEST(VexoChatEntry, AddressZeroIsNotWritten) {
  const VexoChatEntry entry(0, "Sam", "hi");
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  EXPECT_FALSE(archive.HasName("ce_ip"));
  // Starting from 9 proves that a missing field resets the address to 0.
  VexoChatEntry back(9, "", "");
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(0u, back.GetSourceAddress());
}

TEST(VexoChatEntry, RefusedArchiveStillSetsOnlyTheAddress) {
  // The log entry's what code makes the base refuse the archive, yet by then the address has been
  // taken over.
  korvel::Message archive(VEXO_DB_TYPE_LOG_ENTRY);
  ASSERT_EQ(0, archive.AddInt32("ce_ip", 0x0A000001));
  ASSERT_EQ(0, archive.AddString("o_name", "intruder"));
  VexoChatEntry entry(0x0A000002, "Sam", "hi");
  EXPECT_EQ(-1, entry.SetFromArchive(archive));
  EXPECT_EQ(0x0A000001u, entry.GetSourceAddress());
  EXPECT_STREQ("Sam", entry.GetName().Cstr());
  EXPECT_STREQ("hi", entry.GetComment().Cstr());
}

TEST(VexoChatEntry, MistypedAddressReadsAsZero) {
  korvel::Message archive;
  // A dotted string is not parsed; the int32 lookup fails on the type.
  ASSERT_EQ(0, archive.AddString("ce_ip", "10.0.0.1"));
  VexoChatEntry entry(7, "", "");
  ASSERT_EQ(0, entry.SetFromArchive(archive));
  EXPECT_EQ(0u, entry.GetSourceAddress());
}

TEST(VexoChatEntry, EqualityAndText) {
  const VexoChatEntry a(0x7F000001, "Sam", "hi");
  EXPECT_TRUE(a.IsEqualTo(VexoChatEntry(0x7F000001, "Sam", "hi")));
  EXPECT_FALSE(a.IsEqualTo(VexoChatEntry(0x7F000002, "Sam", "hi")));
  // A log entry fails the type cast, whatever its fields hold.
  EXPECT_FALSE(a.IsEqualTo(VexoLogEntry()));
  EXPECT_STREQ("VexoChatEntry: name=[Sam] comment=[hi] sourceip=127.0.0.1", a.ToString().Cstr());
}

}  // namespace
}  // namespace vexo
