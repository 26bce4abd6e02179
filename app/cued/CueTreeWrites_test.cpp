/*
 * Drives a project session through test consoles and checks what a change of its tree sets off:
 * dates, notifications, undo records and subclass hooks. The tests start from cue 5 stored with
 * the dates 1 and 1, so any other modification date shows that the cue was touched. Messages and
 * hook calls left from that setup are cleared before the steps that look at them. The first two
 * tests share a fixture, with the automatic modification times switched off for the second; the
 * last one builds its own rig around a recording subclass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/TapeloomDeckData.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::int64;
using korvel::Message;
using korvel::MessageRef;
using testing::Command;
using testing::TestConsole;

// The "o_cdate" items of the node at path (empty without node).
std::vector<int64> Dates(const CueProjectSession& p, const char* path) {
  std::vector<int64> out;
  const DataNode* n = p.GetDataNode(path);
  int64 v = 0;
  // Reading stops at the first missing item, so the size of the result is the number of dates
  // stored.
  for (korvel::uint32 i = 0; n != nullptr && n->GetData()->FindInt64("o_cdate", i, v) == 0; i++) {
    out.push_back(v);
  }
  return out;
}

MessageRef Dated(int64 created, int64 modified) {
  MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, m->AddInt64("o_cdate", created));
  EXPECT_EQ(0, m->AddInt64("o_cdate", modified));
  return m;
}

// PutCue5: cue 5 with the dates [1, 1], stored without touching them.
void PutCue5(CueProjectSession& p) {
  // Without the hold the modification date would be replaced by the current time on storing. The
  // creation date needs no hold, because only a zero is filled in.
  p.BeginDateTouchHold();
  EXPECT_EQ(0, p.SetDataNode("vtproj/default/cues/5", Dated(1, 1), true, true, false));
  p.EndDateTouchHold();
  // Sends out the notifications of this setup now, so that a test can clear them before its own
  // step.
  p.PushSubscriptionMessages();
  EXPECT_EQ((std::vector<int64>{1, 1}), Dates(p, "vtproj/default/cues/5"));
}

// The node paths (from "vtproj/" on) the console was told about, in order.
std::vector<std::string> NotifiedPaths(const TestConsole& c) {
  std::vector<std::string> out;
  for (const MessageRef& m : c.Received(korvel::PR_RESULT_NODEDATA)) {
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) {
      // Cuts the two levels above vtproj off the name, so the expected paths do not depend on the
      // host or session ID. A name with fewer clauses is kept whole.
      const char* tail = korvel::GetPathClause(3, name->Cstr());
      out.push_back(tail != nullptr ? tail : name->Cstr());
    }
  }
  return out;
}

void Subscribe(TestConsole* c, std::vector<const char*> patterns) {
  MessageRef subscribe = Command(korvel::PR_COMMAND_SETPARAMETERS);
  for (const char* p : patterns) {
    // The two leading wildcards stand for the levels above vtproj, and each pattern is a parameter
    // name of its own.
    EXPECT_EQ(0, subscribe->AddBool((std::string("SUBSCRIBE:/*/*/") + p).c_str(), true));
  }
  c->Send(subscribe);
}

class CueTreeWritesTest : public testing::CueFixture {
 protected:
  void SetUp() override {
    testing::CueFixture::SetUp();
    project->passThrough = true;
  }
  // A titled batch from c holding the requests.
  MessageRef Batch(const char* title, std::vector<MessageRef> requests) {
    MessageRef batch = Command(korvel::PR_COMMAND_BATCH);
    EXPECT_EQ(0, batch->AddString(CUE_NAME_UNDO_TITLE, title));
    // The requests are items of one field, and the batch keeps them in the order given.
    for (const MessageRef& r : requests) EXPECT_EQ(0, batch->AddMessage(korvel::PR_NAME_KEYS, r));
    return batch;
  }
  // A 'CueB' as a console sends it (paths below "vtproj/").
  MessageRef SetItems(std::vector<std::pair<const char*, MessageRef>> items, bool quiet = false) {
    // The node path is the field name and the new message its value, so one request can write
    // several nodes.
    MessageRef m = Command(CUE_COMMAND_SET_ITEMS);
    for (const auto& i : items) EXPECT_EQ(0, m->AddMessage(i.first, i.second));
    if (quiet) {
      EXPECT_EQ(0, m->AddBool(CUE_NAME_SUPPRESS_REPLY, true));
    }
    return m;
  }
};

TEST_F(CueTreeWritesTest, AConsoleThatAskedForSilenceStillHearsTheTouchOfItsCue) {
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  // A '*' matches one level, so the cues and their entries need a pattern each.
  for (TestConsole* c : {a, b}) Subscribe(c, {"vtproj/default/cues/*", "vtproj/default/cues/*/*"});
  PutCue5(*project);
  a->sent.clear();
  b->sent.clear();

  // Outside a batch the touch is flushed while the quiet request is still being handled.
  a->Send(SetItems({{"default/cues/5/1", Command(korvel::FourCC("dbof"))}}, true));
  // The writer asked for silence and does not hear of its own entry, but it must hear of the cue's
  // new date, which it did not write itself.
  EXPECT_EQ((std::vector<std::string>{"vtproj/default/cues/5"}), NotifiedPaths(*a));
  // The other console gets both changes, the entry first, because the touch is flushed after the
  // write that caused it.
  EXPECT_EQ((std::vector<std::string>{"vtproj/default/cues/5/1", "vtproj/default/cues/5"}),
            NotifiedPaths(*b));
  EXPECT_NE(1, Dates(*project, "vtproj/default/cues/5")[1]);
  // The override lasts only for the flush and must be back at 0, or later quiet requests would be
  // answered.
  EXPECT_EQ(0, a->GetSuppressionOverride());

  // Inside a batch the touch waits for its end and joins the batch's step.
  a->sent.clear();
  MessageRef remove = Command(CUE_COMMAND_REMOVE, {"default/cues/5/1"});
  ASSERT_EQ(0, remove->AddBool(CUE_NAME_SUPPRESS_REPLY, true));
  a->Send(Batch("Remove entry", {remove}));
  EXPECT_FALSE(HasNode("vtproj/default/cues/5/1"));
  EXPECT_EQ((std::vector<std::string>{"vtproj/default/cues/5"}), NotifiedPaths(*a));
  const auto& step = *project->GetUndoStack().Tail();
  // The step holds the removal and then the touch, so undoing it covers the entry as well as the
  // cue's old date.
  ASSERT_EQ(2u, step.records.GetNumItems());
  EXPECT_STREQ("vtproj/default/cues/5/1", step.records[0].path.Cstr());
  EXPECT_STREQ("vtproj/default/cues/5", step.records[1].path.Cstr());
}

class CueTreeWritesWithoutModTimesTest : public CueTreeWritesTest {
 protected:
  // The option is cleared in the constructor because GoogleTest runs that before SetUp.
  CueTreeWritesWithoutModTimesTest() { projectOptions = CUE_DEFAULT_OPTIONS & ~CUE_OPTION_AUTO_MOD_TIMES; }
};

// Both ways of writing are covered, since touches are flushed at the end of a batch or, outside
// one, with the request.
TEST_F(CueTreeWritesWithoutModTimesTest, OnlyCreationTimesAreFilled) {
  TestConsole* a = AddConsole("10.0.0.1");
  PutCue5(*project);
  // In a batch and outside one: a new cue's creation time is filled, nothing else moves.
  a->Send(Batch("Edit", {SetItems({{"default/cues/6", Dated(0, 0)},
                                   {"default/cues/5/1", Command(korvel::FourCC("dbof"))}})}));
  const std::vector<int64> created = Dates(*project, "vtproj/default/cues/6");
  ASSERT_EQ(2u, created.size());
  EXPECT_GT(created[0], 0);
  // The modification date stays at the 0 the console sent, while the creation date beside it was
  // filled.
  EXPECT_EQ(0, created[1]);
  a->Send(SetItems({{"default/cues/7", Dated(0, 3)}, {"default/cues/5/2", Command(korvel::FourCC("dbof"))}}));
  EXPECT_GT(Dates(*project, "vtproj/default/cues/7")[0], 0);
  // Cue 7 arrived with the dates 0 and 3: the 0 is filled and the 3 must survive.
  EXPECT_EQ(3, Dates(*project, "vtproj/default/cues/7")[1]);
  // Cue 5 gained the entries 1 and 2 in the two requests, and neither moved its dates.
  EXPECT_EQ((std::vector<int64>{1, 1}), Dates(*project, "vtproj/default/cues/5"));
}

// HookProject: records the calls of the subclass hooks, and while the batch-end hook runs
// whether cue 5 had been touched yet.
class HookProject : public CueProjectSession {
 public:
  HookProject(Message& projectState, Message& logState)
      : CueProjectSession("", nullptr, 42, projectState, logState, "default",
                          CUE_DEFAULT_OPTIONS) {}
  void OperationsBatchBegins() override { calls.push_back("begins"); }
  // Cue 5 starts with modification date 1, so reading 1 here means the queued touch has not been
  // written yet.
  void OperationsBatchEnds() override {
    const DataNode* cue = GetDataNode("vtproj/default/cues/5");
    int64 modified = 0;
    if (cue != nullptr) (void)cue->GetData()->FindInt64("o_cdate", 1, modified);
    calls.push_back(modified == 1 ? "ends before the touch" : "ends after the touch");
  }
  void UpdateTapeloomCueReferences(korvel::int16 cueID) override {
    calls.push_back("cue " + std::to_string(cueID));
  }
  void UpdateTapeloomSubcueEntryReferences(korvel::int16 cueID, const MessageRef& entry) override {
    calls.push_back("entry of cue " + std::to_string(cueID) + ": " +
                    testing::FirstString(*entry, "o_name"));
  }
  void UpdateTapeloomSubcueReferences(korvel::int16 subcueID, const TapeloomDeckData& deck,
                                      korvel::int32 delta) override {
    calls.push_back("deck of subcue " + std::to_string(subcueID) + " " + std::to_string(delta));
    // The base version must still run, because the test also checks the use count it produces.
    CueProjectSession::UpdateTapeloomSubcueReferences(subcueID, deck, delta);
  }
  std::vector<std::string> calls;
};

TEST(CueTreeWritesHooks, TheSubclassHooksRunWhereTheBatchAndTheReferencesChange) {
  testing::SessionRig<HookProject> rig;
  ASSERT_TRUE(rig.ok);
  HookProject* project = rig.project();
  TestConsole* console = rig.console();
  PutCue5(*project);

  // A deck payload with one active subcue action: counted through the deck hook.
  TapeloomDeckData deck;
  // Entry 1 is an enabled action with the argument "12", so storing this payload must count one
  // use of subcue 12.
  TapeloomDeckEntryRef recall(new TapeloomDeckEntry);
  recall->enabled = true;
  recall->action = 10;
  recall->argument = "12";
  ASSERT_EQ(0, deck.entries.Put(1, recall));
  MessageRef payload = korvel::GetMessageFromPool();
  ASSERT_EQ(0, deck.SaveToArchive(*payload));

  MessageRef entry = korvel::GetMessageFromPool(korvel::FourCC("dbof"));
  ASSERT_EQ(0, entry->AddString("o_name", "first"));
  MessageRef changed = korvel::GetMessageFromPool(korvel::FourCC("dbof"));
  ASSERT_EQ(0, changed->AddString("o_name", "second"));
  MessageRef set = Command(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, set->AddMessage("default/cues/5/1", entry));
  ASSERT_EQ(0, set->AddMessage("default/subcues/3/scd", payload));
  MessageRef second = Command(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, second->AddMessage("default/cues/5/1", changed));
  MessageRef batch = Command(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, batch->AddString(CUE_NAME_UNDO_TITLE, "Edit"));
  ASSERT_EQ(0, batch->AddMessage(korvel::PR_NAME_KEYS, set));
  ASSERT_EQ(0, batch->AddMessage(korvel::PR_NAME_KEYS, second));
  // Storing cue 5 has already called the cue hook, and that call must not appear in the expected
  // list.
  project->calls.clear();
  console->Send(batch);

  // The first request creates the entry and the payload, giving one call each. The second replaces
  // the entry, so its old message "first" is reported before "second". The batch-end hook follows
  // while cue 5 still has its old date, and the closing "cue 5" comes from the touch that writes
  // the cue's node.
  const std::vector<std::string> expected = {
      "begins", "entry of cue 5: first", "deck of subcue 3 1", "entry of cue 5: first",
      "entry of cue 5: second", "ends before the touch", "cue 5"};
  EXPECT_EQ(expected, project->calls);
  korvel::uint32 uses = 0;
  // The key is 12, the subcue the deck action names, not subcue 3, which holds the payload.
  ASSERT_EQ(0, project->GetSubcueUseCounts().GetValue(12, uses));
  EXPECT_EQ(1u, uses);
}

}  // namespace
}  // namespace vexo
