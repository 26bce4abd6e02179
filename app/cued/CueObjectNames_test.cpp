/*
 * Checks free IDs, unique names and object copies against a project tree that the fixture
 * provides. Each test stores small messages as nodes, calls one naming or copying method of the
 * session, and compares the returned value or the nodes now in the tree. The expected values
 * depend on what is stored before the call, so the order of writes and removals matters, and the
 * table-driven name tests empty their folder before each case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/DBTestLogCapture.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Adds short helpers for writing a named object, reading a name back and asking for an ID.
class CueObjectNamesTest : public testing::CueFixture {
 protected:
  // Stores an object message at path (created, overwritten), optionally entered in its parent's
  // ordered index.
  void PutObject(const std::string& path, const char* name = nullptr, bool indexed = false) {
    MessageRef msg = korvel::GetMessageFromPool();
    if (name != nullptr) {
      // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
      // on without the object.
      ASSERT_EQ(0, msg->AddString("o_name", name));
    }
    ASSERT_EQ(0, project->SetDataNode(path.c_str(), msg, true, true, false, indexed));
  }
  std::string NameAt(const std::string& path) const {
    const DataNode* node = project->GetDataNode(path.c_str());
    // The marker text makes a missing node show up as a readable mismatch instead of a null
    // access.
    if (node == nullptr) return "<no node>";
    return testing::FirstString(*node->GetData(), "o_name");
  }
  korvel::uint32 UnusedID(const char* folder) {
    // The search gives only IDs below 16383, so this start value cannot pass for a result if the
    // call leaves id unset.
    korvel::uint32 id = 0xFFFFFFFF;
    EXPECT_EQ(0, project->GetUnusedID(folder, id)) << folder;
    return id;
  }
};

TEST_F(CueObjectNamesTest, UnusedIDsFollowTheHighestChildNumberSeen) {
  // A missing folder is created and gives 0.
  EXPECT_EQ(0u, UnusedID("vtproj/default/cues"));
  EXPECT_TRUE(HasNode("vtproj/default/cues"));
  // The highest child is 2: the search tries 2, finds it taken and gives 3.
  for (const char* c : {"0", "1", "2"}) PutObject(std::string("vtproj/default/cues/") + c);
  EXPECT_EQ(3u, UnusedID("vtproj/default/cues"));
  // Ordered children count in their "I" form.
  PutObject("vtproj/default/cuelists/1/I0", nullptr, true);
  // I1 to I4 are missing, yet the answer is 6: the search starts at the highest number, 5, and not
  // at the first hole.
  PutObject("vtproj/default/cuelists/1/I5", nullptr, true);
  EXPECT_EQ(6u, UnusedID("vtproj/default/cuelists/1"));
  // Removing the highest child gives its number again; a hole below the hint stays unused.
  PutObject("vtproj/default/subcues/0");
  PutObject("vtproj/default/subcues/10");
  EXPECT_EQ(11u, UnusedID("vtproj/default/subcues"));
  // The folder's hint stays at 10 after the removal. As 10 is now free it is given at once, while
  // 1 to 9 are not looked at.
  ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/subcues/10"));
  EXPECT_EQ(10u, UnusedID("vtproj/default/subcues"));
  // The search wraps modulo 16383: after 16382 comes 0 when it is free.
  PutObject("vtproj/default/psets/16382");
  EXPECT_EQ(0u, UnusedID("vtproj/default/psets"));
}

TEST_F(CueObjectNamesTest, AFullIDSpaceLogsTheCriticalLineAndFails) {
  const DataNode* folder = nullptr;
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/csets", korvel::GetMessageFromPool(), true,
                                    true, true));
  folder = project->GetDataNode("vtproj/default/csets");
  ASSERT_NE(nullptr, folder);
  // Fills 0 to 16382, each ID the search can try, so that the probe loop runs out.
  for (int i = 0; i < 16383; i++) {
    char path[64];
    snprintf(path, sizeof(path), "vtproj/default/csets/%d", i);
    ASSERT_EQ(0, project->SetDataNode(path, korvel::GetMessageFromPool(), true, true, true));
  }
  // Set up after the fill and before the call, so that it is in place when the line is logged.
  vexo::testing::DBTestLogCapture log;
  // An arbitrary value that must survive: a failed search does not write its output.
  korvel::uint32 id = 77;
  EXPECT_EQ(-1, project->GetUnusedID("vtproj/default/csets", id));
  EXPECT_EQ(77u, id);
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_CRITICAL,
                           "Couldn't find available child ID for node path "
                           "[vtproj/default/csets]!"));
}

TEST_F(CueObjectNamesTest, NamesAreMadeUniqueByCountingUpATrailingNumber) {
  const char* scope = "vtproj/default/cues/*";
  // Each row gives the names already stored, the name passed in and the result. With "Cue #2" and
  // "Cue #3" stored, "Cue" takes three passes: " #2" is added, then 3 and 4 are counted up, and
  // "Cue #4" is free.
  const struct {
    std::vector<const char*> existing;
    const char* name;
    const char* expected;
  } cases[] = {
      {{}, "Cue", "Cue #2"},
      {{"Cue #2"}, "Cue", "Cue #3"},
      {{"Cue #2", "Cue #3"}, "Cue", "Cue #4"},
      {{}, "Cue #7", "Cue #8"},
      {{}, "Cue 12", "Cue 12 #2"},
      {{}, "12", "13"},
      {{"13"}, "12", "14"},
      {{}, "Lights#9", "Lights#10"},
      {{}, "", " #2"},
  };
  for (const auto& c : cases) {
    (void)project->RemoveDataNodes("vtproj/default/cues");
    int id = 0;
    for (const char* n : c.existing) PutObject("vtproj/default/cues/" + std::to_string(id++), n);
    String name(c.name);
    project->MakeObjectNameUnique(scope, name);
    EXPECT_STREQ(c.expected, name.Cstr()) << "from [" << c.name << "]";
  }
  // Exact comparison: case counts, prefixes do not.
  (void)project->RemoveDataNodes("vtproj/default/cues");
  PutObject("vtproj/default/cues/1", "Cue");
  EXPECT_TRUE(project->DoesNameExist(scope, "Cue"));
  EXPECT_FALSE(project->DoesNameExist(scope, "cue"));
  EXPECT_FALSE(project->DoesNameExist(scope, "Cu"));
  // The same name in another folder does not count: the scope pattern limits the search.
  EXPECT_FALSE(project->DoesNameExist("vtproj/default/subcues/*", "Cue"));
}

TEST_F(CueObjectNamesTest, GeneratedNamesGoPastTheHighestNumberOfTheirPrefix) {
  const char* scope = "vtproj/default/cues/*";
  // The highest trailing number decides, not how many names match: "Cue 41" and "Cue 3" give 42.
  // "Lights" lacks the prefix and leaves the base name as it is.
  const struct {
    std::vector<const char*> existing;
    const char* expected;
  } cases[] = {
      {{}, "Cue"},
      {{"Lights"}, "Cue"},
      {{"Cue"}, "Cue 2"},
      {{"Cue", "Cue 2"}, "Cue 3"},
      {{"Cue12 old 7"}, "Cue 8"},
      {{"Cue 41", "Cue 3"}, "Cue 42"},
  };
  for (const auto& c : cases) {
    (void)project->RemoveDataNodes("vtproj/default/cues");
    int id = 0;
    for (const char* n : c.existing) PutObject("vtproj/default/cues/" + std::to_string(id++), n);
    // Stored in each case to show that an object without "o_name" neither counts as number 1 nor
    // stops the search: the row without names still expects plain "Cue".
    PutObject("vtproj/default/cues/" + std::to_string(id), nullptr);  // an object without a name
    EXPECT_STREQ(c.expected, project->GenerateUniqueObjectName(scope, "Cue").Cstr())
        << c.existing.size();
  }
}

TEST_F(CueObjectNamesTest, StripRenamesForATargetCueAndDropsPermissions) {
  PutObject("vtproj/default/cues/5", "Intro");
  // Takes the name that "Bell" would get under cue 5, so the rows that arrive at it must move on
  // to "Intro: Bell #2".
  PutObject("vtproj/default/subcues/1", "Intro: Bell");
  CueProjectSession::StripArgs args;
  args.session = project();
  args.rename = true;
  args.nameScope = "vtproj/default/subcues/*";
  // The clause count of the scope above, as DuplicateNode would work it out.
  args.objectDepth = 4;
  args.targetCueID = 5;
  // "Old: Bell" loses its old cue prefix, becomes "Intro: Bell", which is taken, and ends as
  // "Intro: Bell #2". "Bell 3" keeps its number because no '#' stands before it.
  const struct {
    int32_t cue;
    const char* name;
    const char* expected;
  } cases[] = {
      {5, "Bell #3", "Intro: Bell #2"},  // "Intro: Bell" is taken
      {5, "Old: Bell", "Intro: Bell #2"},
      {5, "  Gong  ", "Intro: Gong"},
      {5, "Bell 3", "Intro: Bell 3"},
      {9, "Bell #3", "Bell"},   // no such cue: only the copy number goes
      {-1, "Bell", "Bell #2"},  // no target: only made unique
  };
  for (const auto& c : cases) {
    args.targetCueID = c.cue;
    MessageRef in = korvel::GetMessageFromPool();
    ASSERT_EQ(0, in->AddString("o_name", c.name));
    ASSERT_EQ(0, in->AddInt32("o_per", 0x5));
    // Two zero items, creation and modification, so that any value above 0 in the result proves
    // that both were renewed.
    ASSERT_EQ(0, in->AddInt64("o_cdate", 0));
    ASSERT_EQ(0, in->AddInt64("o_cdate", 0));
    // The empty path stands for the object itself, so the rename applies whatever objectDepth
    // says.
    MessageRef out = project->StripPermissionsAndDate("", in, args);
    ASSERT_TRUE(out.IsValid());
    // The changes must go into a message of its own, as the source may still be in use.
    EXPECT_NE(in.GetItemPointer(), out.GetItemPointer());
    EXPECT_EQ(c.expected, testing::FirstString(*out, "o_name")) << c.name;
    EXPECT_FALSE(out->HasName("o_per"));
    korvel::int64 created = 0, modified = 0;
    EXPECT_EQ(0, out->FindInt64("o_cdate", 0, created));
    EXPECT_EQ(0, out->FindInt64("o_cdate", 1, modified));
    EXPECT_GT(created, 0);
    EXPECT_GT(modified, 0);
    EXPECT_EQ(c.name, testing::FirstString(*in, "o_name"));  // the source stays as it was
  }
  // A message without bookkeeping fields, and a null one, come back as they are.
  MessageRef plain = korvel::GetMessageFromPool();
  ASSERT_EQ(0, plain->AddInt32("x", 1));
  // The same pointer comes back: with nothing to strip, no copy is made.
  EXPECT_EQ(plain.GetItemPointer(), project->StripPermissionsAndDate("", plain, args)());
  EXPECT_FALSE(project->StripPermissionsAndDate("", MessageRef(), args).IsValid());
  // A node deeper than the object keeps its name.
  MessageRef deep = korvel::GetMessageFromPool();
  // The path passed below has five clauses against an objectDepth of 4, so the rename is skipped
  // although "Bell" is a name it would change.
  ASSERT_EQ(0, deep->AddString("o_name", "Bell"));
  EXPECT_EQ("Bell", testing::FirstString(*project->StripPermissionsAndDate(
                                             "vtproj/default/subcues/1/scd", deep, args),
                                         "o_name"));
}

TEST_F(CueObjectNamesTest, DuplicatingAnEntryPutsTheCopyBeforeItUnderAUniqueName) {
  const std::string list = "vtproj/default/cuelists/2";
  PutObject(list + "/I3", "Walk-in", true);
  PutObject(list + "/I4", "Bell", true);
  PutObject(list + "/I4/sub", "Bell", false);  // a child below the object keeps its name
  korvel::uint32 newID = 0;
  // With -1 as the cue the copy gets no cue prefix and is only made unique among the entries of
  // the list.
  ASSERT_EQ(0, project->DuplicateNode((list + "/I4").c_str(), newID, true, -1));
  // The highest entry is I4, so the copy gets 5; the list is ordered, so its node is named I5.
  EXPECT_EQ(5u, newID);
  // The copy stands directly before its source in the index, although its number is higher.
  EXPECT_EQ((std::vector<std::string>{"I3", "I5", "I4"}), IndexOf(list));
  EXPECT_EQ("Bell #2", NameAt(list + "/I5"));
  EXPECT_EQ("Bell", NameAt(list + "/I5/sub"));
  EXPECT_EQ("Bell", NameAt(list + "/I4"));
}

TEST_F(CueObjectNamesTest, DuplicatingWithoutStripKeepsNamePermissionsAndDates) {
  MessageRef cue = korvel::GetMessageFromPool();
  ASSERT_EQ(0, cue->AddString("o_name", "Intro"));
  ASSERT_EQ(0, cue->AddInt32("o_per", 0x5));
  ASSERT_EQ(0, cue->AddInt64("o_cdate", 111));
  ASSERT_EQ(0, cue->AddInt64("o_cdate", 222));
  project->BeginDateTouchHold();  // the source is stored with its dates as they are
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/7", cue, true, true, false));
  project->EndDateTouchHold();
  korvel::uint32 newID = 0;
  // Without strip the clone goes through CopyPrunerFunc, which renames nothing, so two cues named
  // "Intro" now stand side by side.
  ASSERT_EQ(0, project->DuplicateNode("vtproj/default/cues/7", newID, false, -1));
  EXPECT_EQ(8u, newID);
  const DataNode* copy = project->GetDataNode("vtproj/default/cues/8");
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ("Intro", testing::FirstString(*copy->GetData(), "o_name"));
  korvel::int32 per = 0;
  korvel::int64 created = 0, modified = 0;
  EXPECT_EQ(0, copy->GetData()->FindInt32("o_per", per));
  EXPECT_EQ(0x5, per);
  EXPECT_EQ(0, copy->GetData()->FindInt64("o_cdate", 0, created));
  EXPECT_EQ(0, copy->GetData()->FindInt64("o_cdate", 1, modified));
  // The creation date travels with the copy; a stripped copy would carry the current time here.
  EXPECT_EQ(111, created);
  EXPECT_NE(0, modified);  // renewed by the write, as every write of an object is
  // The source keeps its own dates: the copy's write stamps a message of its own.
  const DataNode* source = project->GetDataNode("vtproj/default/cues/7");
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(0, source->GetData()->FindInt64("o_cdate", 1, modified));
  EXPECT_EQ(222, modified);
}

TEST_F(CueObjectNamesTest, DuplicatingWhatCannotBeCopiedFails) {
  korvel::uint32 newID = 0;
  // No node is stored at this path, so the call fails before any ID is looked for.
  EXPECT_EQ(-1, project->DuplicateNode("vtproj/default/cues/99", newID, true, -1));
  EXPECT_EQ(-1, project->DuplicateNode("", newID, true, -1));
  // A path without '/' has no parent folder to put a copy in, so it fails whether or not the node
  // exists.
  EXPECT_EQ(-1, project->DuplicateNode("vtproj", newID, true, -1));
}

}  // namespace
}  // namespace vexo
