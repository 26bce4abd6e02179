/*
 * Sends requests to a project session as client consoles would and checks the undo and redo
 * history they leave, along with the IDs, dates, indexes and log fields that stored items receive.
 * The helpers build a message for a batch, a write or an undo and hand it straight to the session;
 * results are then read from its data nodes and stacks. Setup that must leave no step writes
 * through SetDataNode outside a batch. An undo needs the token in the status node, so a titled
 * batch has to end before UndoRedo can look it up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/DBTestLogCapture.h"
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
using testing::TestConsole;

class CueUndoTest : public testing::CueFixture {
 protected:
  void SetUp() override {
    testing::CueFixture::SetUp();
    // A step belongs to the host name of the console that began it, so two addresses stand for two
    // computers.
    console = AddConsole("10.0.0.1");
    other = AddConsole("10.0.0.2");
  }
  // Request: msg handed to the project session by from, as its client session does.
  void Request(TestConsole* from, const MessageRef& msg) {
    project->MessageReceivedFromSession(*from, msg, nullptr);
  }
  // A null title leaves the field out, which makes the batch untitled.
  void Begin(TestConsole* from, const char* title) {
    MessageRef m = korvel::GetMessageFromPool(CUE_INTERNAL_BATCH_BEGINS);
    if (title != nullptr) {
      EXPECT_EQ(0, m->AddString(CUE_NAME_UNDO_TITLE, title));
    }
    Request(from, m);
  }
  void End(TestConsole* from) {
    Request(from, korvel::GetMessageFromPool(CUE_INTERNAL_BATCH_ENDS));
  }
  // SetItems: a 'CueB' writing each (path, name) as an object message.
  void SetItems(TestConsole* from, const std::vector<std::pair<std::string, std::string>>& items) {
    // The path is the field name and the object its value, so a test that overwrites a path makes
    // two calls, one after the other.
    MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_SET_ITEMS);
    for (const auto& item : items) {
      MessageRef obj = korvel::GetMessageFromPool();
      EXPECT_EQ(0, obj->AddString("o_name", item.second.c_str()));
      EXPECT_EQ(0, m->AddMessage(item.first.c_str(), obj));
    }
    Request(from, m);
  }
  // UndoRedo: a 'CueR' (or 'CueS') with the token of the status node, or with token.
  void UndoRedo(TestConsole* from, bool redo, int32 token = -1) {
    // The token is read just before sending, because an undo or redo makes a step with a new one.
    // With no status node, -1 is sent.
    if (token < 0) token = StatusToken(redo);
    MessageRef m = korvel::GetMessageFromPool(redo ? CUE_COMMAND_REDO : CUE_COMMAND_UNDO);
    EXPECT_EQ(0, m->AddInt32("undotoken", token));
    Request(from, m);
  }
  int32 StatusToken(bool redo) const {
    const DataNode* n = project->GetDataNode(redo ? "vtproj/default/redo" : "vtproj/default/undo");
    int32 token = -1;
    if (n != nullptr) (void)n->GetData()->FindInt32("undotoken", token);
    return token;
  }
  std::string StatusField(bool redo, const char* field) const {
    const DataNode* n = project->GetDataNode(redo ? "vtproj/default/redo" : "vtproj/default/undo");
    return (n == nullptr) ? "<no node>" : testing::FirstString(*n->GetData(), field);
  }

  TestConsole* console = nullptr;
  TestConsole* other = nullptr;
};

// The creation is recorded without a message, as there was no earlier data, so undo removes the
// node. The removal in turn records the old data, which is how redo can bring back "Intro".
TEST_F(CueUndoTest, ATitledBatchThatCreatedACueUndoesAndRedoes) {
  Begin(console, "Add cue");
  SetItems(console, {{"vtproj/default/cues/7", "Intro"}});
  End(console);
  ASSERT_EQ(1u, project->GetUndoStack().GetNumItems());
  EXPECT_EQ("Add cue", StatusField(false, "undotitle"));
  EXPECT_EQ("10.0.0.1", StatusField(false, "undoowner"));
  EXPECT_EQ(project->GetUndoStack()[0]->token, StatusToken(false));
  EXPECT_FALSE(HasNode("vtproj/default/redo"));

  UndoRedo(console, false);
  EXPECT_FALSE(HasNode("vtproj/default/cues/7"));
  EXPECT_FALSE(HasNode("vtproj/default/undo"));
  EXPECT_EQ("Add cue", StatusField(true, "undotitle"));
  EXPECT_EQ(0u, project->GetUndoStack().GetNumItems());
  ASSERT_EQ(1u, project->GetRedoStack().GetNumItems());

  UndoRedo(console, true);
  ASSERT_TRUE(HasNode("vtproj/default/cues/7"));
  EXPECT_EQ("Intro", testing::FirstString(*project->GetDataNode("vtproj/default/cues/7")->GetData(),
                                          "o_name"));
  EXPECT_FALSE(HasNode("vtproj/default/redo"));
  EXPECT_EQ("Add cue", StatusField(false, "undotitle"));
  // Undo and redo alternate without limit.
  UndoRedo(console, false);
  EXPECT_FALSE(HasNode("vtproj/default/cues/7"));
}

TEST_F(CueUndoTest, IndexRecordsUndoAndRedoAnEntryAtItsPosition) {
  // Written outside a batch, so these four entries stay out of the history and the insertion below
  // is the first step.
  for (const char* e : {"I1", "I2", "I3", "I4"}) {
    ASSERT_EQ(0, project->SetDataNode(String("vtproj/default/cuelists/2/") + e,
                                      korvel::GetMessageFromPool(), true, true, false, true));
  }
  // I5 goes before I4, which stood at position 3 counting from 0, so I5 takes 3 and I4 moves to 4.
  Begin(console, "Insert");
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cuelists/2/I5", korvel::GetMessageFromPool(),
                                    true, true, false, true, "I4"));
  End(console);
  EXPECT_EQ((std::vector<std::string>{"I1", "I2", "I3", "I5", "I4"}),
            IndexOf("vtproj/default/cuelists/2"));
  // The step holds the index insertion {2, cue list 2, I5 = 3}.
  bool found = false;
  // The step holds other records too, such as the one for I5's own data, so the loop looks for the
  // index record at any place.
  for (korvel::uint32 i = 0; i < project->GetUndoStack()[0]->records.GetNumItems(); i++) {
    const auto& op = project->GetUndoStack()[0]->records[i];
    int32 pos = -1;
    if (op.opcode == 2 && op.path == "vtproj/default/cuelists/2" && op.message.IsValid() &&
        op.message->FindInt32("I5", pos) == 0 && pos == 3) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  UndoRedo(console, false);
  EXPECT_EQ((std::vector<std::string>{"I1", "I2", "I3", "I4"}),
            IndexOf("vtproj/default/cuelists/2"));
  EXPECT_FALSE(HasNode("vtproj/default/cuelists/2/I5"));
  UndoRedo(console, true);
  EXPECT_EQ((std::vector<std::string>{"I1", "I2", "I3", "I5", "I4"}),
            IndexOf("vtproj/default/cuelists/2"));
}

TEST_F(CueUndoTest, BatchesMakeStepsByTheirTitles) {
  // Nested batches: one step under the outer title.
  Begin(console, "Outer");
  // The inner begin and end change just the depth, so cue 2, written after the inner end, still
  // lands in the outer step.
  Begin(console, "Inner");
  SetItems(console, {{"vtproj/default/cues/1", "A"}});
  End(console);
  SetItems(console, {{"vtproj/default/cues/2", "B"}});
  End(console);
  ASSERT_EQ(1u, project->GetUndoStack().GetNumItems());
  EXPECT_EQ("Outer", StatusField(false, "undotitle"));
  UndoRedo(console, false);
  EXPECT_FALSE(HasNode("vtproj/default/cues/1"));
  EXPECT_FALSE(HasNode("vtproj/default/cues/2"));
  ASSERT_EQ(1u, project->GetRedoStack().GetNumItems());

  // A titled batch that changed nothing leaves no step, and a new batch empties redo.
  Begin(console, "Nothing");
  End(console);
  EXPECT_EQ(0u, project->GetUndoStack().GetNumItems());
  EXPECT_EQ(0u, project->GetRedoStack().GetNumItems());
  EXPECT_FALSE(HasNode("vtproj/default/redo"));
  EXPECT_FALSE(HasNode("vtproj/default/undo"));

  // An untitled batch keeps its step, empty or not, and leaves the status as it was.
  Begin(console, nullptr);
  End(console);
  EXPECT_EQ(1u, project->GetUndoStack().GetNumItems());
  EXPECT_FALSE(HasNode("vtproj/default/undo"));

  // Outside a batch a change makes no step.
  SetItems(console, {{"vtproj/default/cues/3", "C"}});
  EXPECT_EQ(1u, project->GetUndoStack().GetNumItems());
  EXPECT_EQ(0u, project->GetUndoStack()[0]->records.GetNumItems());

  // 'Cue[' clears both stacks.
  Begin(console, "Again");
  SetItems(console, {{"vtproj/default/cues/4", "D"}});
  End(console);
  UndoRedo(console, false);
  ASSERT_TRUE(HasNode("vtproj/default/redo"));
  Request(console, korvel::GetMessageFromPool(CUE_COMMAND_CLEAR_UNDO));
  EXPECT_EQ(0u, project->GetUndoStack().GetNumItems());
  EXPECT_EQ(0u, project->GetRedoStack().GetNumItems());
  EXPECT_EQ(0u, project->GetUndoByteTotal());
  EXPECT_FALSE(HasNode("vtproj/default/redo"));
  EXPECT_FALSE(HasNode("vtproj/default/undo"));
}

TEST_F(CueUndoTest, UndoIsRefusedToOtherComputersStaleTokensAndOpenBatches) {
  Begin(console, "Add");
  SetItems(console, {{"vtproj/default/cues/5", "E"}});
  End(console);
  const int32 token = StatusToken(false);
  // The token is right here, so the refusal comes from the host name alone.
  UndoRedo(other, false, token);        // another computer
  UndoRedo(console, false, token + 1);  // a stale token
  MessageRef noToken = korvel::GetMessageFromPool(CUE_COMMAND_UNDO);
  Request(console, noToken);  // no token at all
  EXPECT_TRUE(HasNode("vtproj/default/cues/5"));

  // Emptying the dirty node now means that the hosts found at the end were entered after this
  // point, not by the first batch.
  PulseProject();
  (void)project->RemoveDataNodes(CUE_PATH_DIRTY);
  vexo::testing::DBTestLogCapture log;
  Begin(console, "Open");
  // The open batch has put its own step on top, so this token would be refused anyway; the log
  // line shows that the depth check, which comes first, did it.
  UndoRedo(console, false, token);
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, "Can't undo or redo from within a batch!"));
  EXPECT_TRUE(HasNode("vtproj/default/cues/5"));
  End(console);
  PulseProject();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), DirtyHosts());
}

// Creating a cue records no message, while overwriting it records the old data, so a step weighs
// about the size of the big string. Three steps make roughly 120000 bytes, over the limit of
// 102400, and dropping the oldest leaves two with about 80000.
TEST_F(CueUndoTest, TheHistoryDropsTheOldestStepsButKeepsTheNewest) {
  const std::string big(40000, 'x');
  for (int i = 0; i < 4; i++) {
    Begin(console, "Big");
    SetItems(console, {{"vtproj/default/cues/" + std::to_string(i), big}});
    SetItems(console, {{"vtproj/default/cues/" + std::to_string(i), "small"}});
    End(console);
  }
  EXPECT_LE(project->GetUndoByteTotal(), 102400u);
  EXPECT_EQ(2u, project->GetUndoStack().GetNumItems());
  // With this step the total is about 280000; both older ones go and the loop stops at one step,
  // though it still exceeds the limit.
  const std::string huge(200000, 'y');
  Begin(console, "Huge");
  SetItems(console, {{"vtproj/default/cues/9", huge}});
  SetItems(console, {{"vtproj/default/cues/9", "small"}});
  End(console);
  ASSERT_EQ(1u, project->GetUndoStack().GetNumItems());
  EXPECT_STREQ("Huge", project->GetUndoStack()[0]->title.Cstr());
  EXPECT_GT(project->GetUndoByteTotal(), 200000u);
}

TEST_F(CueUndoTest, SavedStacksLoadBackWithNewTokensAndTheLoadingOwner) {
  Begin(console, "One");
  SetItems(console, {{"vtproj/default/cues/1", "A"}});
  End(console);
  Begin(console, "Two");
  // Overwrites cue 1, so this step's record carries the old data, unlike the creation in the
  // first.
  SetItems(console, {{"vtproj/default/cues/1", "B"}});
  End(console);
  Message archive;
  ASSERT_EQ(0, project->SaveUndoStack(project->GetUndoStack(), archive, "proj_undos"));
  // Loaded steps add to the same byte total as the session's own and refer to it until destroyed,
  // so this stack must go before the project does.
  CueProjectSession::UndoStack loaded;
  ASSERT_EQ(0, project->LoadUndoStack(loaded, archive, "proj_undos", "10.0.0.9"));
  ASSERT_EQ(2u, loaded.GetNumItems());
  EXPECT_STREQ("One", loaded[0]->title.Cstr());
  EXPECT_STREQ("Two", loaded[1]->title.Cstr());
  EXPECT_STREQ("10.0.0.9", loaded[0]->owner.Cstr());
  // Loading draws tokens from the session's counter, so a token from before the save does not
  // match a loaded step.
  EXPECT_NE(project->GetUndoStack()[1]->token, loaded[1]->token);
  ASSERT_EQ(project->GetUndoStack()[0]->records.GetNumItems(), loaded[0]->records.GetNumItems());
  // The creation record had no message and comes back without one.
  EXPECT_FALSE(loaded[0]->records[0].message.IsValid());
  EXPECT_TRUE(loaded[1]->records[0].message.IsValid());

  // A step archive whose code is not 'Undo' fails the load.
  Message bad;
  // The title is valid, which leaves the code as the reason for the failure; it is checked before
  // a step is made, so the stack stays empty.
  MessageRef step = korvel::GetMessageFromPool(korvel::FourCC("Nope"));
  ASSERT_EQ(0, step->AddString("uop_lab", "x"));
  ASSERT_EQ(0, bad.AddMessage("proj_undos", step));
  CueProjectSession::UndoStack none;
  EXPECT_EQ(-1, project->LoadUndoStack(none, bad, "proj_undos", "10.0.0.9"));
  EXPECT_EQ(0u, none.GetNumItems());
}

TEST_F(CueUndoTest, ItemsGetIDsNamesAndPositions) {
  // Takes IDs 0 to 11, so the next generated one is 12.
  for (int i = 0; i < 12; i++) {
    ASSERT_EQ(0, project->SetDataNode(("vtproj/default/cues/" + std::to_string(i)).c_str(),
                                      korvel::GetMessageFromPool(), true, true, false));
  }
  MessageRef item = korvel::GetMessageFromPool();
  // The value is a stem: with ID 12 it becomes the name "Cue 12", and the field itself is not
  // stored.
  ASSERT_EQ(0, item->AddString("autoname", "Cue"));
  EXPECT_EQ(12, project->SetProjectItem("vtproj/default/cues/", item));
  EXPECT_EQ("Cue 12", testing::FirstString(
                          *project->GetDataNode("vtproj/default/cues/12")->GetData(), "o_name"));
  EXPECT_FALSE(project->GetDataNode("vtproj/default/cues/12")->GetData()->HasName("autoname"));

  // The last generated ID names the new cue inside a batch only.
  const char* token = "vtproj/default/cues/%lgid=default_cues%/entries";
  EXPECT_EQ(-1, project->SetProjectItem(token, korvel::GetMessageFromPool()));
  Begin(console, "Tok");
  EXPECT_EQ(13, project->SetProjectItem("vtproj/default/cues/", korvel::GetMessageFromPool()));
  EXPECT_EQ(13, project->GetLastGeneratedID("default/cues"));
  // A path that names its node in full returns 0 rather than an ID.
  EXPECT_EQ(0, project->SetProjectItem(token, korvel::GetMessageFromPool()));
  EXPECT_TRUE(HasNode("vtproj/default/cues/13/entries"));
  End(console);
  EXPECT_EQ(-1, project->GetLastGeneratedID("default/cues"));

  // An indexed item goes before the entry named.
  for (const char* e : {"I3", "I4"}) {
    ASSERT_EQ(0, project->SetDataNode(String("vtproj/default/cuelists/1/") + e,
                                      korvel::GetMessageFromPool(), true, true, false, true));
  }
  // The trailing slash asks for a new ID: I4 is the highest entry, so 5 is given, and the last
  // argument puts I5 ahead of I4.
  EXPECT_EQ(5, project->SetProjectItem("vtproj/default/cuelists/1/", korvel::GetMessageFromPool(),
                                       true, "I4"));
  EXPECT_EQ((std::vector<std::string>{"I3", "I5", "I4"}), IndexOf("vtproj/default/cuelists/1"));
  EXPECT_EQ(-1, project->SetProjectItem("", korvel::GetMessageFromPool()));
}

TEST_F(CueUndoTest, DatesCarryTheBatchTimeAndEntriesTouchTheirCue) {
  auto dates = [&](const char* path) {
    std::vector<int64> out;
    const DataNode* n = project->GetDataNode(path);
    int64 v = 0;
    for (korvel::uint32 i = 0; n != nullptr && n->GetData()->FindInt64("o_cdate", i, v) == 0; i++) {
      out.push_back(v);
    }
    return out;
  };
  // The two values are stamped when stored. A later touch changes the second and leaves the first.
  MessageRef cue = korvel::GetMessageFromPool();
  ASSERT_EQ(0, cue->AddInt64("o_cdate", 0));
  ASSERT_EQ(0, cue->AddInt64("o_cdate", 0));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/5", cue, true, true, false));
  const std::vector<int64> before = dates("vtproj/default/cues/5");
  ASSERT_EQ(2u, before.size());

  Begin(console, "Edit");
  // Read after Begin, because outside a batch the call returns the current time.
  const int64 batchTime = static_cast<int64>(project->GetBatchChangeTime());
  MessageRef fresh = korvel::GetMessageFromPool();
  ASSERT_EQ(0, fresh->AddInt64("o_cdate", 0));
  ASSERT_EQ(0, fresh->AddInt64("o_cdate", 0));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/6", fresh, true, true, false));
  EXPECT_EQ((std::vector<int64>{batchTime, batchTime}), dates("vtproj/default/cues/6"));
  // An entry of cue 5 changes: cue 5 is touched at the end of the batch, within its step.
  SetItems(console, {{"vtproj/default/cues/5/I1", "entry"}});
  EXPECT_EQ(before, dates("vtproj/default/cues/5"));
  End(console);
  EXPECT_EQ((std::vector<int64>{before[0], batchTime}), dates("vtproj/default/cues/5"));
  // The touch was recorded in the step, so undo restores the old date too, and the replay does not
  // leave a new one.
  UndoRedo(console, false);
  EXPECT_EQ(before, dates("vtproj/default/cues/5"));
  EXPECT_FALSE(HasNode("vtproj/default/cues/5/I1"));

  // Outside a batch the touch is flushed at the end of the request.
  SetItems(console, {{"vtproj/default/cues/5/I2", "entry"}});
  EXPECT_NE(before[1], dates("vtproj/default/cues/5")[1]);
}

TEST_F(CueUndoTest, ALogEntryWrittenForAConsoleCarriesItsAddress) {
  // The object has no le_src, so the session fills in the sender's address, packed with its first
  // part in the top byte.
  SetItems(console, {{"vtproj/log/I0", "entry"}});
  const DataNode* entry = project->GetDataNode("vtproj/log/I0");
  ASSERT_NE(nullptr, entry);
  int32 src = 0;
  ASSERT_EQ(0, entry->GetData()->FindInt32("le_src", src));
  EXPECT_EQ(static_cast<int32>(0x0A000001), src);
  // A source already given stays; one of -1 is filled.
  MessageRef given = korvel::GetMessageFromPool();
  ASSERT_EQ(0, given->AddInt32("le_src", 0x7F000001));
  MessageRef unset = korvel::GetMessageFromPool();
  ASSERT_EQ(0, unset->AddInt32("le_src", -1));
  MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, m->AddMessage("vtproj/log/I1", given));
  ASSERT_EQ(0, m->AddMessage("vtproj/log/I2", unset));
  // Sent by the other console, so the filled value must differ from the one in the first entry.
  Request(other, m);
  ASSERT_EQ(0, project->GetDataNode("vtproj/log/I1")->GetData()->FindInt32("le_src", src));
  EXPECT_EQ(0x7F000001, src);
  ASSERT_EQ(0, project->GetDataNode("vtproj/log/I2")->GetData()->FindInt32("le_src", src));
  EXPECT_EQ(static_cast<int32>(0x0A000002), src);
}

TEST_F(CueUndoTest, NamesWithWildcardsAndIDsBeyondTheFramesAreRefused) {
  vexo::testing::DBTestLogCapture log;
  const MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(-1, project->SetDataNode("vtproj/default/cues/*", m, true, true, false));
  EXPECT_EQ(-1, project->SetDataNode("vtproj/default/cues/1/a?b", m, true, true, false));
  // The highest ID accepted is 16382, as the store further down shows.
  EXPECT_EQ(-1, project->SetDataNode("vtproj/default/cues/16383", m, true, true, false));
  // A parent's number is checked too, and the refusal comes before that parent is created.
  EXPECT_EQ(-1, project->SetDataNode("vtproj/default/cuelists/I20000/I1", m, true, true, false));
  EXPECT_FALSE(HasNode("vtproj/default/cuelists/I20000"));
  EXPECT_EQ(0, project->SetDataNode("vtproj/default/cues/16382", m, true, true, false));
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, "[vtproj/default/cues/*]"));
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, "[vtproj/default/cues/16383]"));
}

TEST_F(CueUndoTest, UnknownCodesComeBackAndReorderRunsAsTheStorageCommand) {
  // A code the session does not know goes back to its sender with its fields, and not to the other
  // console.
  MessageRef unknown = korvel::GetMessageFromPool(korvel::FourCC("Cue~"));
  ASSERT_EQ(0, unknown->AddString(korvel::PR_NAME_KEYS, "vtproj/default/cues/1"));
  Request(console, unknown);
  ASSERT_EQ(1u, console->Received(korvel::FourCC("Cue~")).size());
  EXPECT_EQ(
      "vtproj/default/cues/1",
      testing::FirstString(*console->Received(korvel::FourCC("Cue~"))[0], korvel::PR_NAME_KEYS));
  EXPECT_TRUE(other->Received(korvel::FourCC("Cue~")).empty());

  for (const char* e : {"I1", "I2", "I3"}) {
    ASSERT_EQ(0, project->SetDataNode(String("vtproj/default/cuelists/1/") + e,
                                      korvel::GetMessageFromPool(), true, true, false, true));
  }
  MessageRef reorder = korvel::GetMessageFromPool(CUE_COMMAND_REORDER_ITEMS);
  // The field name is the entry to move and the value is the entry it goes before.
  ASSERT_EQ(0, reorder->AddString("vtproj/default/cuelists/1/I3", "I1"));
  Request(console, reorder);
  EXPECT_EQ((std::vector<std::string>{"I3", "I1", "I2"}), IndexOf("vtproj/default/cuelists/1"));
}

}  // namespace
}  // namespace vexo
