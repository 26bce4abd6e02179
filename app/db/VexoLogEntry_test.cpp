/*
 * Checks log entries through their archives, comparison, text and source names. The archive tests
 * write or hand-build a message, read it into an entry that often holds other values beforehand,
 * and compare the result, so a field that was wrongly kept or wrongly changed shows up. Field
 * names and expected numbers are spelled out as literals, which pins the stored format
 * independently of the constants in the class.
 */
#include "app/db/VexoLogEntry.h"

#include <gtest/gtest.h>

#include "app/db/VexoChatEntry.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoLogEntry, DefaultEntryArchivesNeitherSeverityNorSource) {
  const VexoLogEntry entry;
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_LOG_ENTRY, archive.what);
  EXPECT_FALSE(archive.HasName("le_sev"));
  EXPECT_FALSE(archive.HasName("le_src"));
  // Starts with non-default values, so the checks below prove that missing fields reset the
  // severity and source instead of leaving 1 and 7.
  VexoLogEntry back(1, "old", 7);
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(4, back.GetSeverity());
  EXPECT_EQ(0xFFFFFFFFu, back.GetSourceID());
  EXPECT_TRUE(back.IsEqualTo(entry));
}

TEST(VexoLogEntry, SeverityThreeAndSourceZeroRoundTrip) {
  // Neither value is a default (4 and 0xFFFFFFFF), so both fields must appear in the archive.
  VexoLogEntry entry(3, "Frame 2 lost sync", 0);
  entry.SetCreationTime(1000);
  entry.SetModificationTime(2000);
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  int8 severity = 0;
  ASSERT_EQ(0, archive.FindInt8("le_sev", severity));
  EXPECT_EQ(3, severity);
  // Preset to -1 so that the 0 found below must come from the archive.
  int32 source = -1;
  ASSERT_EQ(0, archive.FindInt32("le_src", source));
  EXPECT_EQ(0, source);
  VexoLogEntry back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(entry));
  EXPECT_STREQ("Frame 2 lost sync", back.GetName().Cstr());
}

TEST(VexoLogEntry, MistypedKeysReadAsMissing) {
  korvel::Message archive(VEXO_DB_TYPE_LOG_ENTRY);
  ASSERT_EQ(0, archive.AddInt32("le_sev", 2));  // int32 instead of int8
  ASSERT_EQ(0, archive.AddInt16("le_src", 5));  // int16 instead of int32
  // The old values 1 and 9 differ from both the mistyped values and the defaults, which tells the
  // possible outcomes apart.
  VexoLogEntry entry(1, "x", 9);
  ASSERT_EQ(0, entry.SetFromArchive(archive));
  EXPECT_EQ(4, entry.GetSeverity());
  EXPECT_EQ(0xFFFFFFFFu, entry.GetSourceID());
}

TEST(VexoLogEntry, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_CHAT_ENTRY);
  ASSERT_EQ(0, archive.AddString("o_name", "other"));
  // If this severity were read before the type was refused, the entry would change from 6 to 1 and
  // the comparison with the copy would fail.
  ASSERT_EQ(0, archive.AddInt8("le_sev", 1));
  VexoLogEntry entry(6, "mine", 77);
  const VexoLogEntry before(entry);
  EXPECT_EQ(-1, entry.SetFromArchive(archive));
  EXPECT_TRUE(entry.IsEqualTo(before));
}

TEST(VexoLogEntry, EqualityNeedsTheSameClassSeverityAndSource) {
  const VexoLogEntry a(3, "t", 5);
  EXPECT_TRUE(a.IsEqualTo(VexoLogEntry(3, "t", 5)));
  EXPECT_FALSE(a.IsEqualTo(VexoLogEntry(2, "t", 5)));
  EXPECT_FALSE(a.IsEqualTo(VexoLogEntry(3, "t", 6)));
  // Two default objects of different classes: the cast to a log entry yields null, so they are
  // unequal whatever their fields hold.
  EXPECT_FALSE(VexoLogEntry().IsEqualTo(VexoChatEntry()));
}

TEST(VexoLogEntry, TextPrintsTheDefaultSourceUnsigned) {
  // A signed format would print -1 here.
  EXPECT_STREQ("VexoLogEntry: name=[hello] severity=[4] sourceID=[4294967295]",
               VexoLogEntry(4, "hello", 0xFFFFFFFF).ToString().Cstr());
}

// The IDs sit on the edges of the ranges (63 and 64, 127 and 128, 0xFFFFFFFB and 0xFFFFFFFC) and
// on both sides of 56, where a changed comparison or test order would show.
TEST(VexoLogEntry, SourceIDStringsNameEveryRange) {
  const struct {
    uint32 id;
    const char* text;
  } cases[] = {
      {0xFFFFFFFD, "cued"},
      {0xFFFFFFFC, "tqd"},
      {0xFFFFFFFE, "mixerd"},
      {0xFFFFFFFF, "n/a"},
      {0, "DSP 1"},
      {63, "DSP 64"},
      {56, "praxemu"},
      {55, "DSP 56"},
      {57, "DSP 58"},
      {64, "TPLM 1"},
      {119, "TPLM 56"},
      {120, "VTPLM"},
      {127, "TPLM 64"},
      {128, "0.0.0.128"},
      {0xFFFFFFFB, "255.255.255.251"},
      {0xC0A80105, "192.168.1.5"},
  };
  for (const auto& c : cases) {
    // The ID is appended so that a failure tells which row of the table it belongs to.
    EXPECT_STREQ(c.text, VexoLogEntry::GetSourceIDString(c.id).Cstr()) << c.id;
  }
}

}  // namespace
}  // namespace vexo
