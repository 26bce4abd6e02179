/*
 * Tests saving the project as one message, loading it back here or in a second server, and the
 * commands that act on the whole project or on the connected consoles. A fixture supplies a
 * server, a project session and a console, and builds a small project inside one undo batch. The
 * tests then compare flattened snapshots of the node tree from before and after, and look at the
 * undo stacks, the captured log lines and the messages each console received. Dirty marks are read
 * after a pulse of the project, so the command tests go through a helper that pulses first.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/DBTestLogCapture.h"
#include "app/db/VexoLogEntry.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::int32;
using korvel::int64;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using testing::Command;
using testing::TestConsole;

// The tree below the node at path, as node path (below it) -> flattened message bytes, with the
// ordered indices as "<path>#index" -> the names joined by ','.
std::map<std::string, std::string> TreeOf(const CueProjectSession& p, const char* path) {
  // The snapshot holds copied bytes, so later changes to the nodes don't reach it. A missing root
  // gives an empty map and no failure, which means two snapshots of absent nodes would compare
  // equal.
  std::map<std::string, std::string> out;
  // A static method of a local struct can call itself by name, which a plain lambda could not do;
  // the walk needs that to descend into the children.
  struct Walk {
    static void Node(const DataNode& n, const std::string& at, std::map<std::string, std::string>& out) {
      if (n.GetData().IsValid()) {
        std::string bytes(n.GetData()->FlattenedSize(), '\0');
        n.GetData()->Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
        out[at] = bytes;
      }
      if (n.GetIndex() != nullptr && n.GetIndex()->HasItems()) {
        // Order is part of the text: entries I2 and I1 read "I2,I1," and the same names the other
        // way round would not match. An empty index leaves no key, just like no index.
        std::string names;
        for (korvel::uint32 i = 0; i < n.GetIndex()->GetNumItems(); i++) {
          names += std::string((*n.GetIndex())[i]) + ",";
        }
        out[at + "#index"] = names;
      }
      if (n.GetChildren() == nullptr) return;
      auto it = n.GetChildren()->GetIterator();
      const char* name = nullptr;
      korvel::DataNodeRef child;
      while (it.GetNextKeyAndValue(name, child) == korvel::B_NO_ERROR) {
        Node(*child, at + "/" + name, out);
      }
    }
  };
  const DataNode* root = p.GetDataNode(path);
  if (root != nullptr) Walk::Node(*root, "", out);
  return out;
}

// Requests go straight into the project's receive method with the chosen session as sender, so
// their effects can be checked as soon as the call returns. What depends on a pulse still needs
// one.
class CueProjectMessageTest : public testing::CueFixture {
 protected:
  void SetUp() override {
    testing::CueFixture::SetUp();
    project->passThrough = true;
    console = AddConsole("10.0.0.1");
  }
  void Request(TestConsole* from, const MessageRef& msg) {
    project->MessageReceivedFromSession(*from, msg, nullptr);
  }
  // Direct: msg from the project session itself (as a notice of another of cued's sessions).
  void Direct(const MessageRef& msg) { project->MessageReceivedFromSession(*project, msg, nullptr); }
  // A small project: cue 3 with two entries, cue list 1 with an ordered index, notes, and one
  // undo step titled "Add cue".
  void BuildProject() {
    // The six node writes below fall between this batch begin and the batch end, so they form a
    // single undo step, as the last check here demands. A failing ASSERT leaves only this helper,
    // and the calling test would run on.
    MessageRef begin = Command(CUE_INTERNAL_BATCH_BEGINS);
    ASSERT_EQ(0, begin->AddString(CUE_NAME_UNDO_TITLE, "Add cue"));
    Request(console, begin);
    MessageRef cue = korvel::GetMessageFromPool(korvel::FourCC("dbod"));
    ASSERT_EQ(0, cue->AddString("o_name", "Intro"));
    ASSERT_EQ(0, cue->AddInt64("o_cdate", 0));
    ASSERT_EQ(0, cue->AddInt64("o_cdate", 0));
    ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/3", cue, true, true, false));
    for (const char* e : {"1", "2"}) {
      MessageRef entry = korvel::GetMessageFromPool(korvel::FourCC("dbof"));
      // Both entries name subcue 7, and both cue list entries further down name cue 3. That is
      // where the use counts of 2 come from that are expected after a load.
      ASSERT_EQ(0, entry->AddInt32("se_scid", 7));
      ASSERT_EQ(0, project->SetDataNode(String("vtproj/default/cues/3/") + e, entry, true, true,
                                        false));
    }
    for (const char* e : {"I2", "I1"}) {
      MessageRef entry = korvel::GetMessageFromPool(korvel::FourCC("dboc"));
      ASSERT_EQ(0, entry->AddInt32("ce_cueid", 3));
      ASSERT_EQ(0, project->SetDataNode(String("vtproj/default/cuelists/1/") + e, entry, true,
                                        true, false, true));
    }
    MessageRef notes = korvel::GetMessageFromPool();
    ASSERT_EQ(0, notes->AddString("notes", "Tuesday"));
    ASSERT_EQ(0, project->SetDataNode("vtproj/default/notes", notes, true, true, false));
    Request(console, Command(CUE_INTERNAL_BATCH_ENDS));
    ASSERT_EQ(1u, project->GetUndoStack().GetNumItems());
  }
  TestConsole* console = nullptr;
};

TEST_F(CueProjectMessageTest, ASavedProjectLoadsBackNodeForNodeWithTheLoadersHistory) {
  BuildProject();
  const auto before = TreeOf(*project, CUE_PATH_PROJECT);
  Message saved(CUE_COMMAND_LOAD_PROJECT);
  ASSERT_EQ(0, project->SaveProjectToMessage(saved, true));
  ASSERT_EQ(0, project->SaveProjectToMessage(saved, true));  // twice: one project, one format
  // The save removes the old children, index and history fields before it writes, and replaces the
  // format in place. If it appended instead, these counts would be 2 after the second save.
  EXPECT_EQ(1u, saved.GetNumValuesInName("proj_format"));
  EXPECT_EQ(1u, saved.GetNumValuesInName(korvel::PR_NAME_NODECHILDREN));
  EXPECT_EQ(1u, saved.GetNumValuesInName("proj_undos"));
  int32 format = 0;
  ASSERT_EQ(0, saved.FindInt32("proj_format", format));
  EXPECT_EQ(9, format);
  Message withoutUndo;
  ASSERT_EQ(0, project->SaveProjectToMessage(withoutUndo, false));
  EXPECT_FALSE(withoutUndo.HasName("proj_undos"));
  EXPECT_FALSE(withoutUndo.HasName("proj_redos"));

  // A second server loads it for a console at 10.0.0.9.
  Message state2, log2;
  // The two state messages are declared before the server and the session, so they are destroyed
  // after them. The session is built on them and saves the project into its state when the server
  // is cleaned up.
  CueServer second;
  korvel::Ref<testing::RecordingProject> other(new testing::RecordingProject(state2, log2));
  other->passThrough = true;
  ASSERT_EQ(0, second.AddNewSession(other, -1));
  ASSERT_EQ(0, other->LoadProjectFromMessage("10.0.0.9", saved, true));
  auto after = TreeOf(*other, CUE_PATH_PROJECT);
  // The root's own data (the server ID) is not part of the project, and the undo status names
  // the new owner.
  EXPECT_EQ(before.size(), after.size());
  for (const auto& node : before) {
    if (node.first.empty() || node.first == "/undo") continue;
    // For a path that is missing, operator[] adds an empty string, so a node lost in loading shows
    // up as a mismatch. It can also enlarge the map, which is why the sizes are compared before
    // this loop.
    EXPECT_EQ(node.second, after[node.first]) << node.first;
  }
  ASSERT_EQ(1u, other->GetUndoStack().GetNumItems());
  // The step was made from the first server's console, but the load hands its owner argument to
  // LoadUndoStack, so the history now belongs to whoever loaded the project.
  EXPECT_STREQ("10.0.0.9", other->GetUndoStack().Head()->owner.Cstr());
  EXPECT_EQ("10.0.0.9", testing::FirstString(
                            *other->GetDataNode("vtproj/default/undo")->GetData(), "undoowner"));
  // The references of the loaded project were counted.
  korvel::uint32 uses = 0;
  ASSERT_EQ(0, other->GetCueUseCounts().GetValue(3, uses));
  EXPECT_EQ(2u, uses);
  ASSERT_EQ(0, other->GetSubcueUseCounts().GetValue(7, uses));
  EXPECT_EQ(2u, uses);
  second.Cleanup();
}

// LoadProjectFromMessage only warns when the format is not 9 and loads anyway; refusing older
// projects is up to HandleLoadProject, which is not involved here. A message without the field
// counts as format 0, hence the v0 line.
TEST_F(CueProjectMessageTest, FormatsOtherThanTheCurrentOneAreReportedAndLoaded) {
  BuildProject();
  Message saved;
  ASSERT_EQ(0, project->SaveProjectToMessage(saved, false));
  const struct {
    bool hasFormat;
    int32 format;
    const char* line;  // null: none
  } cases[] = {
      {false, 0, "Importing old project file format v0 (current file format version is v9)"},
      {true, 8, "Importing old project file format v8 (current file format version is v9)"},
      {true, 10, "Unknown project file format version v10!!  This server was built to expect "
                 "versions up to v9."},
      {true, 9, nullptr},
  };
  for (const auto& c : cases) {
    Message load(saved);
    if (c.hasFormat) {
      ASSERT_EQ(0, load.ReplaceInt32(true, "proj_format", 0, c.format));
    } else {
      ASSERT_EQ(0, load.RemoveName("proj_format"));
    }
    vexo::testing::DBTestLogCapture log;
    ASSERT_EQ(0, project->LoadProjectFromMessage("", load, true)) << c.format;
    // -1 means that no load is running. The load must put it back whatever format it read, or
    // later writes would be treated as part of a load.
    EXPECT_EQ(-1, project->GetLoadFormat());
    EXPECT_TRUE(HasNode("vtproj/default/cues/3/2")) << c.format;
    bool warned = false;
    for (const auto& l : log.Lines()) {
      if (l.text.find("project file format") != std::string::npos) {
        warned = true;
        EXPECT_EQ(korvel::LOG_LEVEL_WARNING, l.level);
        // For format 9 the expected line is null. The placeholder keeps a null pointer out of
        // find, and makes the check fail if a format line is logged after all.
        EXPECT_NE(std::string::npos, l.text.find(c.line != nullptr ? c.line : "<none>"));
      }
    }
    EXPECT_EQ(c.line != nullptr, warned) << c.format;
  }
}

TEST_F(CueProjectMessageTest, ABrokenHistoryKeepsTheLoadedProjectAndEmptiesBothStacks) {
  BuildProject();
  Message saved;
  ASSERT_EQ(0, project->SaveProjectToMessage(saved, true));
  MessageRef alien = korvel::GetMessageFromPool(korvel::FourCC("Nope"));
  ASSERT_EQ(0, alien->AddString("uop_lab", "Not a step"));
  // The undo steps load first and then this message is rejected as a redo step, so both stacks are
  // emptied and no half history remains. The load still returns 0, because its result speaks for
  // the node tree alone.
  ASSERT_EQ(0, saved.AddMessage("proj_redos", alien));
  // Written after the save, so cue 9 is not in the saved message; its absence later shows that the
  // load cleared the old tree first.
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/9", korvel::GetMessageFromPool(), true,
                                    true, false));
  ASSERT_EQ(0, project->LoadProjectFromMessage("10.0.0.1", saved, true));
  EXPECT_TRUE(HasNode("vtproj/default/cues/3/2"));
  EXPECT_FALSE(HasNode("vtproj/default/cues/9"));
  EXPECT_TRUE(project->GetUndoStack().IsEmpty());
  EXPECT_TRUE(project->GetRedoStack().IsEmpty());
  EXPECT_EQ(0u, project->GetUndoByteTotal());
  EXPECT_FALSE(HasNode("vtproj/default/undo"));
}

// LoadWatcher: what the load hooks see.
class LoadWatcher : public CueProjectSession {
 public:
  LoadWatcher(Message& projectState, Message& logState)
      : CueProjectSession("", nullptr, 42, projectState, logState, "default",
                          CUE_DEFAULT_OPTIONS) {}
  // Both hooks run while the load format is set: this one just after it is stored, the other just
  // before it returns to -1. A load of format 9 therefore records 9 twice.
  void AboutToStartLoadingProject() override { seen.push_back(GetLoadFormat()); }
  void DoneLoadingProject() override { seen.push_back(GetLoadFormat()); }
  std::vector<int32> seen;
};

TEST(CueProjectLoad, ALoadKeepsItsDatesAndObjectsBeyondTheFramesRangeReportingEachOnce) {
  testing::SessionRig<LoadWatcher> rig;
  ASSERT_TRUE(rig.ok);
  LoadWatcher* project = rig.project();

  // cues/20000 with two entries, cues/5 with its dates [5, 6].
  auto archive = [](const MessageRef& data, std::vector<std::pair<const char*, MessageRef>> kids) {
    // Builds by hand the form that a node tree is restored from: the node's data in one field, and
    // its children in a nested message whose field names are the node names.
    MessageRef a = korvel::GetMessageFromPool();
    EXPECT_EQ(0, a->AddMessage(korvel::PR_NAME_NODEDATA, data));
    if (!kids.empty()) {
      MessageRef k = korvel::GetMessageFromPool();
      for (const auto& kid : kids) EXPECT_EQ(0, k->AddMessage(kid.first, kid.second));
      EXPECT_EQ(0, a->AddMessage(korvel::PR_NAME_NODECHILDREN, k));
    }
    return a;
  };
  MessageRef dated = korvel::GetMessageFromPool(korvel::FourCC("dbod"));
  ASSERT_EQ(0, dated->AddInt64("o_cdate", 5));
  ASSERT_EQ(0, dated->AddInt64("o_cdate", 6));
  MessageRef entry = korvel::GetMessageFromPool(korvel::FourCC("dbof"));
  MessageRef cues = archive(korvel::GetMessageFromPool(),
                            {{"20000", archive(korvel::GetMessageFromPool(korvel::FourCC("dbod")),
                                               {{"1", archive(entry, {})}, {"2", archive(entry, {})}})},
                             {"5", archive(dated, {})}});
  MessageRef kids = korvel::GetMessageFromPool();
  ASSERT_EQ(0, kids->AddMessage("cues", cues));
  Message load;
  ASSERT_EQ(0, load.AddMessage(korvel::PR_NAME_NODECHILDREN, kids));
  ASSERT_EQ(0, load.AddInt32("proj_format", 9));

  vexo::testing::DBTestLogCapture log;
  ASSERT_EQ(0, project->LoadProjectFromMessage("", load, true));
  EXPECT_EQ((std::vector<int32>{9, 9}), project->seen);
  EXPECT_EQ(-1, project->GetLoadFormat());
  EXPECT_NE(nullptr, project->GetDataNode("vtproj/default/cues/20000/2"));
  // Three nodes lie at or below cues/20000, the cue and its two entries, yet the object may be
  // reported only once per load. The closing bracket in the search text keeps paths of the entries
  // from matching.
  int kept = 0;
  for (const auto& l : log.Lines()) {
    if (l.text.find("[vtproj/default/cues/20000]") != std::string::npos) kept++;
  }
  EXPECT_EQ(1, kept);
  int64 modified = 0;
  ASSERT_EQ(0, project->GetDataNode("vtproj/default/cues/5")->GetData()->FindInt64("o_cdate", 1,
                                                                                  modified));
  // Index 1 of the field holds the modification date. It has to come back as the stored 6 and not
  // as the time of the load.
  EXPECT_EQ(6, modified);

  // Outside a load such an object is refused again.
  EXPECT_EQ(-1, project->SetDataNode("vtproj/default/cues/20001", entry, true, true, false));
}

TEST_F(CueProjectMessageTest, AcrossAReattachTheProjectComesBackWithoutItsHistory) {
  BuildProject();
  const auto before = TreeOf(*project, "vtproj/default/cues");
  // Cleaning up the server makes the session save its project, history included, into
  // projectState, which the next session starts from.
  server.Cleanup();
  ASSERT_TRUE(projectState.HasName("proj_undos"));

  CueServer second;
  korvel::Ref<testing::RecordingProject> next(
      new testing::RecordingProject(projectState, logState));
  ASSERT_EQ(0, second.AddNewSession(next, -1));
  EXPECT_EQ(before, TreeOf(*next, "vtproj/default/cues"));
  // The history was in the saved state, but LoadProjectState passes an empty owner, and without an
  // owner LoadProjectFromMessage skips both stacks.
  EXPECT_TRUE(next->GetUndoStack().IsEmpty());
  EXPECT_EQ(nullptr, next->GetDataNode("vtproj/default/undo"));
  EXPECT_EQ(0u, projectState.CountNames());
  second.Cleanup();
}

// The dirty hosts after a pulse.
class CueProjectCommandsTest : public CueProjectMessageTest {
 protected:
  std::vector<std::string> Marked() {
    PulseProject();
    return DirtyHosts();
  }
  void MarkAllDirty() {
    // Marking with true reaches the computers of all connected consoles, not just that of the one
    // passed in. Clearing differs: a session clears its own computer's mark, and null clears them
    // all.
    project->SetDirty(console, true);
    PulseProject();
  }
};

TEST_F(CueProjectCommandsTest, ASaveAnswersWithTheProjectAndCleansTheSaversComputer) {
  TestConsole* other = AddConsole("10.0.0.2");
  BuildProject();
  MarkAllDirty();
  ASSERT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), DirtyHosts());
  MessageRef save = Command(CUE_COMMAND_SAVE_PROJECT);
  // The reply starts as a copy of the request and only its code and project fields are changed, so
  // a field the server doesn't use, like this one, returns to the sender and can pair reply with
  // request.
  ASSERT_EQ(0, save->AddInt32("requestID", 77));
  console->Send(save);
  const std::vector<MessageRef> replies = console->Received(CUE_REPLY_PROJECT);
  ASSERT_EQ(1u, replies.size());
  int32 id = 0, format = 0;
  EXPECT_EQ(0, replies[0]->FindInt32("requestID", id));
  EXPECT_EQ(77, id);
  EXPECT_EQ(0, replies[0]->FindInt32("proj_format", format));
  EXPECT_EQ(9, format);
  MessageRef kids;
  ASSERT_EQ(0, replies[0]->FindMessage(korvel::PR_NAME_NODECHILDREN, kids));
  EXPECT_TRUE(kids->HasName("cues"));
  EXPECT_TRUE(replies[0]->HasName("proj_undos"));
  EXPECT_TRUE(other->Received(CUE_REPLY_PROJECT).empty());
  EXPECT_EQ((std::vector<std::string>{"10.0.0.2"}), Marked());
}

TEST_F(CueProjectCommandsTest, ALoadReplacesTheProjectForTheLoadersComputerAndCleansEveryone) {
  TestConsole* other = AddConsole("10.0.0.2");
  BuildProject();
  MessageRef saved = korvel::GetMessageFromPool(CUE_COMMAND_LOAD_PROJECT);
  ASSERT_EQ(0, project->SaveProjectToMessage(*saved, true));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/9", korvel::GetMessageFromPool(), true,
                                    true, false));
  MarkAllDirty();

  other->Send(saved);
  EXPECT_FALSE(HasNode("vtproj/default/cues/9"));
  EXPECT_TRUE(HasNode("vtproj/default/cues/3/2"));
  ASSERT_EQ(1u, project->GetUndoStack().GetNumItems());
  EXPECT_STREQ("10.0.0.2", project->GetUndoStack().Head()->owner.Cstr());
  // After a load nobody holds unsaved changes, so the handler clears the marks of all computers,
  // whereas a save clears only the saver's.
  EXPECT_TRUE(Marked().empty());

  // Older projects are refused whole: the project stays as it was.
  for (bool hasFormat : {false, true}) {
    MessageRef old = korvel::GetMessageFromPool(*saved);
    if (hasFormat) {
      ASSERT_EQ(0, old->ReplaceInt32(false, "proj_format", 0, 8));
    } else {
      ASSERT_EQ(0, old->RemoveName("proj_format"));
    }
    // The successful load above removed cue 9, so it is put back. That it outlives the refused
    // load shows that the format is checked before anything is cleared.
    ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/9", korvel::GetMessageFromPool(), true,
                                      true, false));
    // The refusal returns before the marks would be cleared, so both computers must still be dirty
    // afterwards.
    MarkAllDirty();
    vexo::testing::DBTestLogCapture log;
    other->Send(old);
    EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR,
                             hasFormat ? "Can't load project file format v8"
                                       : "Can't load project file format v0"));
    EXPECT_TRUE(HasNode("vtproj/default/cues/9"));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), Marked());
  }
}

TEST_F(CueProjectCommandsTest, AMergeIsRefusedWithItsReplyAndChangesNothing) {
  BuildProject();
  const auto before = TreeOf(*project, CUE_PATH_PROJECT);
  const struct {
    bool hasFormat;
    int32 format;
    const char* line;
  } cases[] = {{false, 0, "Merging old projects isn't supported -- please load in the old project"},
               {true, 8, "Merging old projects isn't supported"},
               {true, 9, "Merging projects isn't supported by this server yet"}};
  for (const auto& c : cases) {
    MessageRef merge = Command(CUE_COMMAND_MERGE_PROJECT);
    ASSERT_EQ(0, project->SaveProjectToMessage(*merge, false));
    // The save has just written format 9, so the field is dropped in each round and added again
    // only where the case declares one.
    ASSERT_EQ(0, merge->RemoveName("proj_format"));
    if (c.hasFormat) {
      ASSERT_EQ(0, merge->AddInt32("proj_format", c.format));
    }
    console->sent.clear();
    vexo::testing::DBTestLogCapture log;
    console->Send(merge);
    EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, c.line)) << c.format;
    const std::vector<MessageRef> refusals = console->Received(CUE_REPLY_MERGE_REFUSED);
    ASSERT_EQ(1u, refusals.size());
    // Unlike the reply to a save, the refusal is a new message and not a copy of the request, so
    // none of the project travels back.
    EXPECT_EQ(0u, refusals[0]->CountNames());
    EXPECT_EQ(before, TreeOf(*project, CUE_PATH_PROJECT));
  }
  EXPECT_TRUE(Marked().empty());
}

TEST_F(CueProjectCommandsTest, ARelayReachesOneConsolePerComputer) {
  TestConsole* a2 = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  for (TestConsole* c : {console, a2, b}) c->Send(Command(CUE_COMMAND_HELLO));
  a2->Send(Command(CUE_COMMAND_HELLO));  // the window of 10.0.0.1 that talked last
  const korvel::uint32 note = korvel::FourCC("note");
  const struct {
    std::vector<korvel::uint32> ips;
    // Each pair of hex digits is one part of the dotted address, so 0x0A000009 names a computer
    // without a console and reaches nobody. 0xFFFFFFFF stands for every computer, and still only
    // the window that talked last on each one receives the note.
    std::vector<size_t> counts;  // console, a2, b
  } cases[] = {{{0x0A000001}, {0, 1, 0}}, {{0xFFFFFFFF}, {0, 1, 1}}, {{0x0A000009}, {0, 0, 0}},
               {{}, {0, 0, 0}}};
  for (const auto& c : cases) {
    for (TestConsole* t : {console, a2, b}) t->sent.clear();
    MessageRef relay = Command(CUE_COMMAND_RELAY_TO_CONSOLES);
    ASSERT_EQ(0, relay->AddMessage("msgs", korvel::GetMessageFromPool(note)));
    // The field is signed, so 0xFFFFFFFF is stored as -1 and the handler casts it back to
    // unsigned. The check without a message below writes -1 directly for the same effect.
    for (korvel::uint32 ip : c.ips) ASSERT_EQ(0, relay->AddInt32("ip", static_cast<int32>(ip)));
    Direct(relay);
    EXPECT_EQ(c.counts, (std::vector<size_t>{console->Received(note).size(),
                                             a2->Received(note).size(), b->Received(note).size()}));
  }
  // Without a message nothing is sent.
  MessageRef empty = Command(CUE_COMMAND_RELAY_TO_CONSOLES);
  ASSERT_EQ(0, empty->AddInt32("ip", -1));
  Direct(empty);
  EXPECT_TRUE(console->Received(note).empty() && a2->Received(note).empty());
}

// The handler counts the windows on the sender's computer while the leaving one is still in the
// session table. A count of 2 keeps the mark, and a count of 1 means the last window is going, so
// the mark is cleared.
TEST_F(CueProjectCommandsTest, OnlyTheLastWindowOfAComputerTakesItsDirtyMarkAlong) {
  TestConsole* a2 = AddConsole("10.0.0.1");
  TestConsole* lone = AddConsole("10.0.0.2");
  MarkAllDirty();
  // One of two windows of 10.0.0.1 leaves: the computer still has the project open.
  Request(a2, Command(CUE_INTERNAL_SESSION_LEAVING));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), Marked());
  // The only window of 10.0.0.2 leaves: its mark goes.
  Request(lone, Command(CUE_INTERNAL_SESSION_LEAVING));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1"}), Marked());
}

TEST_F(CueProjectCommandsTest, RelayedLogEntriesAreLoggedWithoutAnAddressAndBadOnesSkipped) {
  MessageRef relay = Command(CUE_INTERNAL_RELAYED_LOG_ENTRIES);
  // The element type is spelled out because a bare braced list mixing string literals and nullptr
  // gives the compiler no single type to deduce.
  for (const char* text : std::vector<const char*>{"first", nullptr, "third"}) {
    MessageRef archive = korvel::GetMessageFromPool();
    if (text != nullptr) {
      ASSERT_EQ(0, VexoLogEntry(2, text, VEXO_LOG_SOURCE_NONE).SaveToArchive(*archive));
    } else {
      // An archive with a foreign code and no fields can't be read as a log entry. It stands
      // between two good ones to show that the loop skips it and carries on.
      archive->what = korvel::FourCC("junk");
    }
    ASSERT_EQ(0, relay->AddMessage("logmessage", archive));
  }
  Request(console, relay);
  const std::vector<std::string> index = IndexOf(CUE_PATH_LOG);
  ASSERT_EQ(2u, index.size());
  const char* expected[] = {"first", "third"};
  for (size_t i = 0; i < index.size(); i++) {
    const DataNode* e = project->GetDataNode(("vtproj/log/" + index[i]).c_str());
    EXPECT_EQ(expected[i], testing::FirstString(*e->GetData(), "o_name"));
    // The entries are added while the relay depth is above 0, and no source is stored although a
    // console sent the request. The depth must be back at 0 afterwards, or later entries would be
    // taken for relayed ones too.
    EXPECT_FALSE(e->GetData()->HasName("le_src"));
  }
  EXPECT_EQ(0, project->GetLogRelayDepth());
  EXPECT_TRUE(Marked().empty());
}

}  // namespace
}  // namespace vexo
