/*
 * Checks which size hints reach the archive and what the header holds after reading one back.
 * Targets are given a nonzero hint before a read that should yield 0, so a stale value would show.
 */
#include "app/db/VexoSupportFileHeader.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoSupportFileHeader, HintZeroIsNotWritten) {
  korvel::Message archive;
  ASSERT_EQ(0, VexoSupportFileHeader().SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SUPPORT_FILE_HEADER, archive.what);
  EXPECT_FALSE(archive.HasName("sf_h"));
  VexoSupportFileHeader back;
  // The archive lacks the field, so this 5 must be replaced by 0.
  back.SetExpandedSizeHint(5);
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(0u, back.GetExpandedSizeHint());
}

TEST(VexoSupportFileHeader, NameAndHintRoundTrip) {
  VexoSupportFileHeader header;
  ASSERT_EQ(0, header.SetName("stage.jzml"));
  // Larger than the int32 maximum of 2147483647, so it shows that the stored int32 returns as the
  // same unsigned value.
  header.SetExpandedSizeHint(3000000000u);
  header.SetCreationTime(1);
  header.SetModificationTime(2);
  korvel::Message archive;
  ASSERT_EQ(0, header.SaveToArchive(archive));
  VexoSupportFileHeader back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(header));
  EXPECT_EQ(3000000000u, back.GetExpandedSizeHint());
  EXPECT_STREQ("VexoSupportFileHeader: name=[stage.jzml] expandedSizeHint=[3000000000]",
               back.ToString().Cstr());
  back.SetExpandedSizeHint(1);
  EXPECT_FALSE(back.IsEqualTo(header));
}

// An int64 under the right name does not count as the hint, and the read still succeeds.
TEST(VexoSupportFileHeader, MistypedHintReadsAsZero) {
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddInt64("sf_h", 10));
  VexoSupportFileHeader header;
  header.SetExpandedSizeHint(4);
  ASSERT_EQ(0, header.SetFromArchive(archive));
  EXPECT_EQ(0u, header.GetExpandedSizeHint());
}

TEST(VexoSupportFileHeader, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_SONOPLOT);
  ASSERT_EQ(0, archive.AddInt32("sf_h", 77));
  ASSERT_EQ(0, archive.AddString("o_name", "map"));
  VexoSupportFileHeader header;
  ASSERT_EQ(0, header.SetName("a.txt"));
  header.SetExpandedSizeHint(3);
  // The copy records name and hint, so one comparison proves that neither "map" nor 77 got in.
  const VexoSupportFileHeader before(header);
  EXPECT_EQ(-1, header.SetFromArchive(archive));
  EXPECT_TRUE(header.IsEqualTo(before));
}

}  // namespace
}  // namespace vexo
