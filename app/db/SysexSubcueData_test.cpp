// Tests of the externals payload and its entries.
#include "app/db/SysexSubcueData.h"

#include <gtest/gtest.h>

#include "app/db/VexoDBObject.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Checks that external command entries and the payload holding them survive archiving, cope with
// absent or mistyped fields and keep their state when memory runs out. Most tests start from one
// filled entry whose values differ from a new entry's, so a lost field shows up in the comparison.
// Equality ignores the references, which is why tests check those separately. The out-of-memory
// tests switch on a failing allocation just before the call under test and switch it off straight
// afterwards, so that later allocations succeed.
SysexEntryRef MakeEntry(const char* name) {
  SysexEntryRef e(new SysexEntry);
  e->templateType = "Lighting";
  e->templateName = name;
  e->frame = 2;
  e->port = VEXO_SYSEX_PORT_MIDI;
  e->waitMillis = 1500;
  e->comment = "house %1";
  e->warning = "check";
  e->controlState.AddInt32("fader", 7);
  for (int i = 0; i < 5; i++) e->bytes.AddTail(static_cast<uint8>(0xF0 + i));
  e->tttMode = VEXO_SYSEX_TTT_KEY;
  e->tttKey = "k";
  e->tttSetByUser = true;
  e->references.PutAndGet("cue")->AddTail(3);
  return e;
}

TEST(SysexEntry, NewEntryWritesOnlyTypeNameAndEmptyControlState) {
  SysexEntry e;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, e.SaveToArchive(archive));
  // Type, name and control state are written even when empty; every other field is left out while
  // it has its new value.
  EXPECT_EQ(3u, archive.CountNames());
  EXPECT_TRUE(archive.HasName("se_type", korvel::TYPE_CODE_STRING));
  EXPECT_TRUE(archive.HasName("se_cmd", korvel::TYPE_CODE_STRING));
  MessageRef gui;
  ASSERT_EQ(B_NO_ERROR, archive.FindMessage("se_gui", gui));
  EXPECT_EQ(0u, gui->CountNames());
  SysexEntry back;
  // These values differ from a new entry's, so the comparison below holds only if reading resets
  // fields that the archive lacks.
  back.enabled = false;
  back.port = 4;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back == e);
}

TEST(SysexEntry, EveryFieldRoundTrips) {
  SysexEntryRef e = MakeEntry("Go");
  // The filled entry leaves enabled at its new value, which is not written; turning it off brings
  // "se_act" into the archive.
  e->enabled = false;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, e->SaveToArchive(archive));
  // Starting from true proves that the lookup really stored false.
  bool act = true;
  ASSERT_EQ(B_NO_ERROR, archive.FindBool("se_act", act));
  EXPECT_FALSE(act);
  SysexEntry back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back == *e);
  ASSERT_NE(nullptr, back.references.GetValue("cue"));
  EXPECT_EQ(3, (*back.references.GetValue("cue"))[0]);
}

TEST(SysexEntry, AbsentOrMistypedFieldsReadAsNewValues) {
  Message archive;
  // Each field here has a type the reader does not accept. If "se_fr" were taken despite its type,
  // frame would be 5 and the comparison with a new entry would fail.
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("se_act", 0));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("se_fr", 5));
  ASSERT_EQ(B_NO_ERROR, archive.AddString("se_wt", "9"));
  ASSERT_EQ(B_NO_ERROR, archive.AddString("se_ssx", "bytes"));
  ASSERT_EQ(B_NO_ERROR, archive.AddInt32("se_gui", 1));
  // A filled entry is read into, so any old value left behind would show.
  SysexEntryRef e = MakeEntry("x");
  ASSERT_EQ(B_NO_ERROR, e->SetFromArchive(archive));
  EXPECT_TRUE(*e == SysexEntry());
  EXPECT_EQ(0u, e->references.GetNumItems());
}

TEST(SysexEntry, BytesAreOneRawValueAndAbsentWhenEmpty) {
  SysexEntry e;
  // The cast wraps at 256, so indexes 256 to 299 hold 0 to 43 again.
  for (int i = 0; i < 300; i++) e.bytes.AddTail(static_cast<uint8>(i));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, e.SaveToArchive(archive));
  const void* data = nullptr;
  uint32 n = 0;
  ASSERT_EQ(B_NO_ERROR, archive.FindData("se_ssx", korvel::TYPE_CODE_RAW, &data, &n));
  EXPECT_EQ(300u, n);
  // The whole run of 300 bytes is a single value, not one value per byte.
  EXPECT_EQ(1u, archive.GetNumValuesInName("se_ssx"));
  // The index works out as 300 - 256 = 44, and the byte there is 44.
  EXPECT_EQ(44, static_cast<const uint8*>(data)[300 - 256 + 0]);
  SysexEntry back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  EXPECT_TRUE(back == e);
  Message none;
  // An empty byte list counts as success but adds no field.
  ASSERT_EQ(B_NO_ERROR, SysexEntry().AddSysexToMessage(none, "se_ssx"));
  EXPECT_FALSE(none.HasName("se_ssx"));
}

TEST(SysexEntry, AddSysexFailsWhenItsBufferCannotBeAllocated) {
  SysexEntry e;
  e.bytes.AddTail(1);
  Message msg;
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, e.AddSysexToMessage(msg, "se_ssx"));
  korvel::SetFailingAllocations(0);
  // A failed add must not leave a partial field behind.
  EXPECT_FALSE(msg.HasName("se_ssx"));
}

TEST(SysexEntry, ReferencesWriteOnlyNonEmptyKindsAndTakeNoPartInEquality) {
  SysexEntry e;
  // PutAndGet creates the kind with an empty list; saving drops it, so "subcue" is the one name
  // counted below.
  e.references.PutAndGet("cue");
  korvel::Queue<int32>* sub = e.references.PutAndGet("subcue");
  sub->AddTail(4);
  sub->AddTail(9);
  Message archive;
  ASSERT_EQ(B_NO_ERROR, e.SaveToArchive(archive));
  MessageRef refs;
  ASSERT_EQ(B_NO_ERROR, archive.FindMessage("se_ref", refs));
  EXPECT_EQ(1u, refs->CountNames());
  EXPECT_EQ(2u, refs->GetNumValuesInName("subcue", korvel::TYPE_CODE_INT32));
  // References come first in the archive, ahead of the type and name fields, so the order of
  // fields is fixed by this check.
  EXPECT_STREQ("se_ref", archive.GetFieldNameIterator().GetNextFieldNameString()->Cstr());
  EXPECT_TRUE(e == SysexEntry());
  // When every kind is empty, the whole "se_ref" message is left out rather than written empty.
  SysexEntry onlyEmpty;
  onlyEmpty.references.PutAndGet("cue");
  Message archive2;
  ASSERT_EQ(B_NO_ERROR, onlyEmpty.SaveToArchive(archive2));
  EXPECT_FALSE(archive2.HasName("se_ref"));
}

TEST(SysexEntry, ReferenceFieldsOfAnyTypeBecomeKinds) {
  Message archive;
  MessageRef refs = korvel::GetMessageFromPool();
  // A field's name alone creates the kind. Its values count only when they are int32, so "cuelist"
  // ends up with an empty list and "cue" with two numbers.
  ASSERT_EQ(B_NO_ERROR, refs->AddString("cuelist", "x"));
  ASSERT_EQ(B_NO_ERROR, refs->AddInt32("cue", 1));
  ASSERT_EQ(B_NO_ERROR, refs->AddInt32("cue", 2));
  ASSERT_EQ(B_NO_ERROR, archive.AddMessage("se_ref", refs));
  SysexEntry e;
  ASSERT_EQ(B_NO_ERROR, e.SetFromArchive(archive));
  ASSERT_EQ(2u, e.references.GetNumItems());
  EXPECT_EQ(0u, e.references.GetValue("cuelist")->GetNumItems());
  EXPECT_EQ(2u, e.references.GetValue("cue")->GetNumItems());
}

TEST(SysexEntry, OutOfMemoryForBytesOrReferencesFailsAndLeavesTheEntryUnchanged) {
  SysexEntry withReferences;
  withReferences.references.PutAndGet("subcue")->AddTail(4);
  SysexEntry withManyBytes;
  for (int i = 0; i < 300; i++) withManyBytes.bytes.AddTail(static_cast<uint8>(i));
  // Each source makes the read allocate for a different reason: one for its references, the other
  // for its 300 bytes.
  for (const SysexEntry* source : {&withReferences, &withManyBytes}) {
    Message archive;
    ASSERT_EQ(B_NO_ERROR, source->SaveToArchive(archive));
    SysexEntryRef e = MakeEntry("Go");
    // A second, separately built entry serves as the snapshot, so it shares nothing with the one
    // being read into.
    const SysexEntryRef before = MakeEntry("Go");
    korvel::SetFailingAllocations(1);
    EXPECT_EQ(B_ERROR, e->SetFromArchive(archive));
    korvel::SetFailingAllocations(0);
    EXPECT_TRUE(*e == *before);
    // The old references must also be intact: still "cue" with 3, with no "subcue" taken from the
    // archive.
    EXPECT_EQ(1u, e->references.GetNumItems());
    ASSERT_NE(nullptr, e->references.GetValue("cue"));
    EXPECT_EQ(3, (*e->references.GetValue("cue"))[0]);
    SysexEntry back;
    // The same archive reads well once memory is back, so the failure above came from the
    // allocation and not from the data.
    ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
    EXPECT_TRUE(back == *source);
    EXPECT_EQ(source->references.GetNumItems(), back.references.GetNumItems());
  }
}

TEST(SysexEntry, TextFormShowsFramesAndIndent) {
  SysexEntryRef e = MakeEntry("Go");
  // Frames are stored from 0 but shown from 1, so frame 2 appears as 3; port and tttMode appear as
  // their raw numbers.
  EXPECT_EQ(String("    [Lighting / Go]: enabled=1 frame=3 port=5 waitTime=1500 Cmt=[house %1] "
                   "tttMode=2 tttKey=[k] user=1"),
            e->ToString(4));
  const struct {
    uint8 frame;
    // Ordinary frames print as the number plus one, up to 55 giving "56"; the values 56 and 63
    // have names of their own.
    const char* text;
  } frames[] = {{63, "all"}, {56, "praxemu"}, {0, "1"}, {55, "56"}};
  for (const auto& f : frames) EXPECT_EQ(String(f.text), SysexEntry::GetFrameText(f.frame));
}

TEST(SysexEntry, SetFromCopiesEveryFieldAndTheReferences) {
  SysexEntryRef e = MakeEntry("Go");
  SysexEntry copy;
  ASSERT_EQ(B_NO_ERROR, copy.SetFrom(*e));
  EXPECT_TRUE(copy == *e);
  ASSERT_NE(nullptr, copy.references.GetValue("cue"));
}

TEST(SysexEntry, PortNames) {
  // The index is the port number; 6 lies just past the last named port and gives "Unknown".
  const char* names[] = {"None",       "Velmor", "C (RS-232)", "A (RS-422)",
                         "B (RS-422)", "MIDI",   "Unknown"};
  for (uint8 p = 0; p < 7; p++) EXPECT_STREQ(names[p], GetSysexPortName(p));
}

TEST(SysexSubcueData, RoundTripsEntriesInOrder) {
  SysexSubcueData d;
  d.GetEntries().AddTail(MakeEntry("One"));
  d.GetEntries().AddTail(MakeEntry("Two"));
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_EXTERNALS_DATA, archive.what);
  EXPECT_EQ(2u, archive.GetNumValuesInName("ssd_ext", korvel::TYPE_CODE_MESSAGE));
  MessageRef first;
  ASSERT_EQ(B_NO_ERROR, archive.FindMessage("ssd_ext", first));
  EXPECT_EQ(0u, first->what);
  SysexSubcueData back;
  // Reading replaces the list, so this entry must be gone; if reading appended, the count below
  // would be 3.
  back.GetEntries().AddTail(MakeEntry("stale"));
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
  ASSERT_EQ(2u, back.GetEntries().GetNumItems());
  EXPECT_EQ(String("Two"), back.GetEntries()[1]->templateName);
  EXPECT_TRUE(*back.GetEntries()[0] == *d.GetEntries()[0]);
  // Each entry contributes one newline, so an entry's own text must contain none.
  EXPECT_EQ(2u, back.ToString(0).GetNumInstancesOf('\n'));
}

TEST(SysexSubcueData, EmptyPayloadIsAMessageWithoutFields) {
  SysexSubcueData d;
  Message archive;
  ASSERT_EQ(B_NO_ERROR, d.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_EXTERNALS_DATA, archive.what);
  EXPECT_EQ(0u, archive.CountNames());
  EXPECT_EQ(String("Externals"), d.GetSuggestedTitle());
}

TEST(SysexSubcueData, SuggestedTitleIsTheFirstNonEmptyTemplateName) {
  SysexSubcueData d;
  // The first entry has an empty name and is passed over, not taken as an empty title.
  d.GetEntries().AddTail(MakeEntry(""));
  d.GetEntries().AddTail(MakeEntry("Lighting Go"));
  EXPECT_EQ(String("Lighting Go"), d.GetSuggestedTitle());
}

TEST(SysexSubcueData, EntryThatCannotBeMadeIsSkipped) {
  Message archive;
  ASSERT_EQ(B_NO_ERROR, archive.AddMessage("ssd_ext", korvel::GetMessageFromPool()));
  ASSERT_EQ(B_NO_ERROR, archive.AddMessage("ssd_ext", korvel::GetMessageFromPool()));
  SysexSubcueData d;
  // One failure is used up by the first entry, so the second is still made from its empty message:
  // one entry remains and the result is still success.
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(B_NO_ERROR, d.SetFromArchive(archive));
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(1u, d.GetEntries().GetNumItems());
}

TEST(SysexSubcueData, ReferenceKindsMapExactlyToFolders) {
  const struct {
    const char* kind;
    const char* folder;
  } cases[] = {
      {"subcue", "subcues"},
      {"cue", "cues"},
      {"cuelist", "cuelists"},
      {"indexset", "csets"},
      {"keymapping", "kmaps"},
      {"supportfile", "sfiles"},
      {"controlpointset", "psets"},
      {"subcuetype", "stypes"},
      {"sonoplot", "maps"},
      {"trajectory", "traj"},
      {"Cue", nullptr},
      {"cues", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const char* got = InternalizeSysexReferenceName(c.kind);
    if (c.folder == nullptr) {
      EXPECT_EQ(nullptr, got) << c.kind;
    } else {
      ASSERT_NE(nullptr, got) << c.kind;
      EXPECT_STREQ(c.folder, got);
    }
  }
}

}  // namespace
}  // namespace vexo
