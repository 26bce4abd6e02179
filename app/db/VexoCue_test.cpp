// Tests of cue lists, cues and cue entries.
#include "app/db/VexoCue.h"

#include <gtest/gtest.h>

#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::String;

// Checks how cues, cue lists and cue entries are saved, loaded, copied, compared and printed,
// mostly by saving one object to a message and reading it into a fresh one. Field names appear as
// literals instead of the constants, so renaming a stored field makes these tests fail. They also
// pin where the classes differ: a cue leaves out zero flags, whereas an entry writes its five
// fields even at their defaults.
TEST(VexoCue, NewCueWritesOverlapFlagAndNoChannelText) {
  VexoCue cue;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, cue.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_CUE, archive.what);
  int32 flags = 0;
  ASSERT_EQ(B_NO_ERROR, archive.FindInt32("c_flags", flags));
  EXPECT_EQ(1, flags);
  EXPECT_FALSE(archive.HasName("c_tlch"));
  // Two values share this name: creation time at index 0 and modification time at index 1.
  EXPECT_EQ(2u, archive.GetNumValuesInName("o_cdate"));
}

TEST(VexoCue, ZeroFlagsAreNotWrittenAndReadBackAsZero) {
  VexoCue cue;
  cue.SetFlags(0);
  Message archive;
  ASSERT_EQ(B_NO_ERROR, cue.SaveToArchive(archive));
  EXPECT_FALSE(archive.HasName("c_flags"));
  // A new cue has flags 1, as the test above shows, so the 0 read below proves that a missing
  // field resets the member.
  VexoCue back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_EQ(0u, back.GetFlags());
  EXPECT_FALSE(back.IsOverlap());
}

TEST(VexoCue, ChannelTextIsNeitherCopiedNorCompared) {
  VexoCue cue;
  ASSERT_EQ(B_NO_ERROR, cue.SetTapeloomChannels(",1:2,5:1"));
  VexoCue copy(cue);
  EXPECT_TRUE(copy.GetTapeloomChannels().IsEmpty());
  // cue still holds its text while copy has none, so this equality shows that the text is not
  // compared.
  EXPECT_TRUE(copy.IsEqualTo(cue));
  VexoCue assigned;
  // The target gets its own text first, so the empty result shows that assignment clears it and
  // does not just skip it.
  ASSERT_EQ(B_NO_ERROR, assigned.SetTapeloomChannels(",9:9"));
  assigned = cue;
  EXPECT_TRUE(assigned.GetTapeloomChannels().IsEmpty());
}

TEST(VexoCue, RoundTripsItsArchiveWithChannelText) {
  VexoCue cue;
  cue.SetName("Intro");
  cue.SetFlags(0x5);
  cue.SetCreationTime(100);
  ASSERT_EQ(B_NO_ERROR, cue.SetTapeloomChannels(",1:2"));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, cue.SaveToArchive(archive));
  VexoCue back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(cue));
  // Equality ignores the channel text, so the text needs this check of its own to prove it
  // survived the archive.
  EXPECT_EQ(String(",1:2"), back.GetTapeloomChannels());
  EXPECT_EQ(String("VexoCue: name=[Intro] flags=[5] tltdChans=[,1:2]"), back.ToString());
}

TEST(VexoCue, MistypedFieldsReadAsAbsent) {
  Message archive(VEXO_DB_TYPE_CUE);
  // Both names are right but the types are not: a string where flags are read, a number where text
  // is read.
  ASSERT_EQ(B_NO_ERROR, archive.AddString("c_flags", "1"));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("c_tlch", 3));
  VexoCue cue;
  ASSERT_EQ(B_NO_ERROR, cue.SetFromArchive(archive));
  EXPECT_EQ(0u, cue.GetFlags());
  EXPECT_TRUE(cue.GetTapeloomChannels().IsEmpty());
}

TEST(VexoCue, CueListComparesBaseOnlyAndNeverEqualsACue) {
  VexoCueList a, b;
  a.SetName("L");
  b.SetName("L");
  EXPECT_TRUE(a.IsEqualTo(b));
  VexoCue cue;
  cue.SetName("L");
  // Checked in both directions because each class's IsEqualTo does its own cast; the equal names
  // must not be enough.
  EXPECT_FALSE(a.IsEqualTo(cue));
  EXPECT_FALSE(cue.IsEqualTo(a));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, a.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_CUE_LIST, archive.what);
  VexoCueList back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(a));
  // The archive carries the cue list's what code, which a cue does not accept.
  EXPECT_EQ(B_ERROR, cue.SetFromArchive(archive));
}

TEST(VexoCueEntry, NewEntryWritesAllFiveFieldsInOrder) {
  VexoCueEntry entry;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, entry.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_CUE_ENTRY, archive.what);
  // The order is that of the additions in SaveToArchive. A new entry has its base fields at their
  // defaults and keeps no times, so nothing comes before "ce_cueid".
  const struct {
    const char* name;
    int32 value;
  } expected[] = {
      {"ce_cueid", -1}, {"ce_timestamp", 0}, {"ce_afid", -1}, {"ce_delay", 1000}, {"ce_trig", 0}};
  auto it = archive.GetFieldNameIterator();
  for (const auto& e : expected) {
    const String* name = it.GetNextFieldNameString();
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ(e.name, name->Cstr());
    // No field is expected to hold 12345, so a lookup that reported success without writing v
    // would be noticed.
    int32 v = 12345;
    ASSERT_EQ(B_NO_ERROR, archive.FindInt32(e.name, v));
    EXPECT_EQ(e.value, v) << e.name;
  }
  EXPECT_EQ(nullptr, it.GetNextFieldNameString());
}

TEST(VexoCueEntry, MissingFieldsReadAsAbsentValuesAndDelayAsZero) {
  Message archive(0);
  VexoCueEntry entry;
  // Set away from the fallbacks so that the checks below prove a reset; the delay already differs,
  // as it starts at 1000.
  entry.SetCueID(3);
  entry.SetTriggerMode(2);
  ASSERT_EQ(B_NO_ERROR, entry.SetFromArchive(archive));
  EXPECT_EQ(-1, entry.GetCueID());
  EXPECT_EQ(0u, entry.GetTimeStampFrames());
  EXPECT_EQ(-1, entry.GetAutoFollowID());
  EXPECT_EQ(0u, entry.GetAutoFollowDelay());
  EXPECT_EQ(0, entry.GetTriggerMode());
}

TEST(VexoCueEntry, UnknownTriggerModeSurvivesAndShowsQuestionMarks) {
  VexoCueEntry entry;
  entry.SetTriggerMode(7);
  entry.SetAutoFollowID(VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT);
  // One hour, one minute, one second and one frame at 30 frames per second, 109831 frames in all.
  entry.SetTimeStampFrames(108000 + 1800 + 30 + 1);
  Message archive;
  ASSERT_EQ(B_NO_ERROR, entry.SaveToArchive(archive));
  VexoCueEntry back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(entry));
  EXPECT_EQ(7, back.GetTriggerMode());
  EXPECT_EQ(-2, back.GetAutoFollowID());
  EXPECT_STREQ("???", VexoCueEntry::GetTriggerModeName(7));
  EXPECT_STREQ("TC-Fwd ONLY", VexoCueEntry::GetTriggerModeName(2));
  EXPECT_STREQ("Auto Follow", VexoCueEntry::GetTriggerModeName(1));
}

TEST(VexoCueEntry, EqualityAndTextCoverEveryField) {
  VexoCueEntry a;
  a.SetCueID(5);
  a.SetName("e");
  EXPECT_EQ(String("VexoCueEntry: name=[e] cueID=[5] timeStampFrames=[0] autoFollowID=[-1] "
                   "autoFollowDelay=[1000] triggerMode=[0]"),
            a.ToString());
  VexoCueEntry b(a);
  EXPECT_TRUE(b.IsEqualTo(a));
  // b copied the delay 1000 from a, so this single difference has to break the equality.
  b.SetAutoFollowDelay(999);
  EXPECT_FALSE(b.IsEqualTo(a));
}

}  // namespace
}  // namespace vexo
