/*
 * Checks the archive forms of the subcue header and of the entry that refers to a subcue. For both
 * classes the cases cover which fields a default object leaves out, what a read does to values
 * already held, and how an archive with the other class's what code is refused. Objects that are
 * read into often start with other values, so that a reset can be told from a member that was
 * never touched.
 */
#include "app/db/VexoSubcueHeader.h"

#include <gtest/gtest.h>

#include "app/db/VexoSubcueEntry.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoSubcueHeader, DefaultHeaderArchivesOnlyTheDates) {
  const VexoSubcueHeader header;
  korvel::Message archive;
  ASSERT_EQ(0, header.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SUBCUE_HEADER, archive.what);
  // Even a default header writes two int64 values under this one name, because the class supports
  // dates.
  EXPECT_EQ(2u, archive.GetNumValuesInName("o_cdate", korvel::TYPE_CODE_INT64));
  EXPECT_FALSE(archive.HasName("sc_tstr"));
  EXPECT_FALSE(archive.HasName("sc_type"));
  VexoSubcueHeader back;
  // Type 3 and "old" must both disappear: fields absent from the archive overwrite what the object
  // held.
  back.SetSubcueType(3);
  ASSERT_EQ(0, back.SetTypeString("old"));
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(0u, back.GetSubcueType());
  EXPECT_TRUE(back.GetTypeString().IsEmpty());
}

TEST(VexoSubcueHeader, TypeAndTypeStringRoundTrip) {
  VexoSubcueHeader header;
  ASSERT_EQ(0, header.SetName("Opening pan"));
  header.SetSubcueType(VEXO_SUBCUE_TYPE_SYNC_MAP);
  ASSERT_EQ(0, header.SetTypeString("Sonoplot"));
  korvel::Message archive;
  ASSERT_EQ(0, header.SaveToArchive(archive));
  int32 type = 0;
  ASSERT_EQ(0, archive.FindInt32("sc_type", type));
  // Checks the stored number itself, so renumbering the enum would fail here even though a round
  // trip would still pass.
  EXPECT_EQ(2, type);
  VexoSubcueHeader back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(header));
  EXPECT_STREQ("VexoSubcueHeader: name=[Opening pan] type=[2] typeString=[Sonoplot]",
               back.ToString().Cstr());
}

TEST(VexoSubcueHeader, EntryArchiveIsRefusedButCodeZeroIsRead) {
  korvel::Message archive(VEXO_DB_TYPE_SUBCUE_ENTRY);
  ASSERT_EQ(0, archive.AddInt32("sc_type", 1));
  ASSERT_EQ(0, archive.AddString("sc_tstr", "Lights"));
  VexoSubcueHeader header;
  EXPECT_EQ(-1, header.SetFromArchive(archive));
  EXPECT_EQ(0u, header.GetSubcueType());
  EXPECT_TRUE(header.GetTypeString().IsEmpty());
  // Only the what code changes. The same two fields are now read, which shows that the code alone
  // caused the refusal above.
  archive.what = 0;
  ASSERT_EQ(0, header.SetFromArchive(archive));
  EXPECT_EQ(1u, header.GetSubcueType());
  EXPECT_STREQ("Lights", header.GetTypeString().Cstr());
}

TEST(VexoSubcueHeader, MistypedKeysReadAsMissing) {
  korvel::Message archive;
  // The name matches but the type does not: an int16 is not found by the int32 lookup, so the 2 is
  // ignored and the type becomes 0.
  ASSERT_EQ(0, archive.AddInt16("sc_type", 2));
  ASSERT_EQ(0, archive.AddInt32("sc_tstr", 5));
  VexoSubcueHeader header;
  header.SetSubcueType(3);
  ASSERT_EQ(0, header.SetTypeString("x"));
  ASSERT_EQ(0, header.SetFromArchive(archive));
  EXPECT_EQ(0u, header.GetSubcueType());
  EXPECT_TRUE(header.GetTypeString().IsEmpty());
}

TEST(VexoSubcueHeader, TypeStringsCompareByteWise) {
  VexoSubcueHeader a, b;
  EXPECT_TRUE(a.IsEqualTo(b));
  ASSERT_EQ(0, a.SetTypeString("Deck"));
  EXPECT_FALSE(a.IsEqualTo(b));
  ASSERT_EQ(0, b.SetTypeString("deck"));
  EXPECT_FALSE(a.IsEqualTo(b));
  // With the strings made equal on the next line, only the type still differs, 0 against 1.
  b.SetSubcueType(1);
  ASSERT_EQ(0, b.SetTypeString("Deck"));
  EXPECT_FALSE(a.IsEqualTo(b));
}

TEST(VexoSubcueEntry, DefaultEntryArchivesNoKeysAndNoDates) {
  const VexoSubcueEntry entry;
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SUBCUE_ENTRY, archive.what);
  // An empty name, ID -1 and wait 0 are all left out, and the class has no dates, so the what code
  // is all that is stored.
  EXPECT_EQ(0u, archive.CountNames());
  VexoSubcueEntry back;
  back.SetSubcueID(4);
  back.SetWaitTime(2.0f);
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(-1, back.GetSubcueID());
  EXPECT_EQ(0.0f, back.GetWaitTime());
}

TEST(VexoSubcueEntry, WaitTimeIsWrittenOnlyAboveZero) {
  // Each row gives the wait set, whether the field is written and the wait read back. The value
  // 0.25 is exact in binary, so the float comparison is reliable.
  const struct {
    float written;
    bool present;
    float readBack;
  } cases[] = {{-0.5f, false, 0.0f}, {0.0f, false, 0.0f}, {0.25f, true, 0.25f}};
  for (const auto& c : cases) {
    VexoSubcueEntry entry;
    entry.SetWaitTime(c.written);
    korvel::Message archive;
    ASSERT_EQ(0, entry.SaveToArchive(archive));
    // The streamed value names the failing row, since all rows share these lines.
    EXPECT_EQ(c.present, archive.HasName("se_wt")) << c.written;
    VexoSubcueEntry back;
    ASSERT_EQ(0, back.SetFromArchive(archive));
    EXPECT_EQ(c.readBack, back.GetWaitTime()) << c.written;
  }
}

TEST(VexoSubcueEntry, SubcueZeroIsAValidID) {
  VexoSubcueEntry entry;
  entry.SetSubcueID(0);
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  // Starts at -1 so that a lookup which stored nothing could not pass as ID 0.
  int32 id = -1;
  ASSERT_EQ(0, archive.FindInt32("se_scid", id));
  EXPECT_EQ(0, id);
  VexoSubcueEntry back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(entry));
  EXPECT_STREQ("VexoSubcueEntry: name=[] subcueID=[0] waitTime=[0.000000]", back.ToString().Cstr());
}

TEST(VexoSubcueEntry, HeaderArchiveIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_SUBCUE_HEADER);
  ASSERT_EQ(0, archive.AddInt32("se_scid", 8));
  VexoSubcueEntry entry;
  entry.SetSubcueID(3);
  EXPECT_EQ(-1, entry.SetFromArchive(archive));
  // The entry must keep 3: an 8 would mean the refused archive was read, and -1 that the entry was
  // reset.
  EXPECT_EQ(3, entry.GetSubcueID());
}

TEST(VexoSubcueEntry, HeaderAndEntryNeverCompareEqual) {
  const VexoSubcueHeader header;
  const VexoSubcueEntry entry;
  // Checked in both directions because each class has its own IsEqualTo with its own cast.
  EXPECT_FALSE(header.IsEqualTo(entry));
  EXPECT_FALSE(entry.IsEqualTo(header));
}

}  // namespace
}  // namespace vexo
