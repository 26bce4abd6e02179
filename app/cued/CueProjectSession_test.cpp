/*
 * Drives a project session with simulated consoles and checks dirty nodes per computer, message
 * routing, the log and failed attaches. Most tests start from a fixture that supplies an attached
 * project; they act through a console or call the project directly, then read back nodes, received
 * messages or recorded requests. Dirty changes and log lines wait in the session until
 * PulseProject(), so a test has to pulse before it looks for their effect. The attach failure test
 * builds its own server, since it needs a limit in place before the session is added.
 */
#include "app/cued/CueProjectSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::Command;
using testing::TestConsole;

using CueProjectSessionTest = testing::CueFixture;

TEST_F(CueProjectSessionTest, AttachStoresTheServerIDAtTheProjectRoot) {
  const korvel::DataNode* root = project->GetDataNode(CUE_PATH_PROJECT);
  ASSERT_NE(nullptr, root);
  korvel::int64 id = 0;
  ASSERT_EQ(0, root->GetData()->FindInt64(CUE_NAME_SERVER_ID, id));
  EXPECT_EQ(42, id);
  EXPECT_STREQ("Cue Project", project->GetTypeName());
}

// A dirty call from one computer marks the other one too, so the second address is needed to show
// that a clean removes only its own host. The clean comes from a2, not a1, which proves that the
// address is the key and not the session.
TEST_F(CueProjectSessionTest, TwoConsolesOfOneComputerGiveOneDirtyNodeAndASaveFromEitherClears) {
  TestConsole* a1 = AddConsole("10.0.0.1");
  TestConsole* a2 = AddConsole("10.0.0.1");
  AddConsole("10.0.0.2");
  project->SetDirty(a1, true);
  EXPECT_TRUE(DirtyHosts().empty());  // applied at the pulse, never inside the request
  PulseProject();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), DirtyHosts());
  project->SetDirty(a2, false);
  PulseProject();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.2"}), DirtyHosts());
  EXPECT_TRUE(project->GetDirtyTable().IsEmpty());
}

// The dirty orderings within one loop pass: hosts A (10.0.0.1), B (10.0.0.2), C (10.0.0.3).
TEST_F(CueProjectSessionTest, DirtyChangesOfOnePassApplyInTheirOrder) {
  struct Step {
    char host;  // 'A', 'B', or 0 for none
    bool dirty;
  };
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::vector<Step> steps;
    std::vector<std::string> after;
  } cases[] = {
      {"A dirty then B clean", {}, {{'A', true}, {'B', false}}, {"10.0.0.1", "10.0.0.3"}},
      {"none clean after pending changes", {"10.0.0.1", "10.0.0.2"}, {{'A', true}, {0, false}}, {}},
      {"A dirty then A clean", {"10.0.0.1"}, {{'A', true}, {'A', false}}, {}},
  };
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  AddConsole("10.0.0.3");
  // The cases share one project, so each first drops the dirty nodes left by the one before. That
  // result is ignored because there may be nothing to remove.
  for (const auto& c : cases) {
    (void)project->RemoveDataNodes(CUE_PATH_DIRTY);
    // Written straight into the tree, so these hosts count as dirty from an earlier pass and
    // nothing is pending for them.
    for (const std::string& host : c.before) {
      ASSERT_EQ(0, project->SetDataNode(("vtproj/dirty/" + host).c_str(),
                                        korvel::GetMessageFromPool(), true, true, false));
    }
    // No pulse between the steps: a pulse here would split them into separate passes and the order
    // within one pass would go untested.
    for (const Step& s : c.steps) {
      project->SetDirty(s.host == 'A' ? a : s.host == 'B' ? b : nullptr, s.dirty);
    }
    PulseProject();
    EXPECT_EQ(c.after, DirtyHosts()) << c.name;
  }
}

TEST_F(CueProjectSessionTest, ConsoleMessagesReachTheGuiClientThatTalkedLastPerComputer) {
  TestConsole* a1 = AddConsole("10.0.0.1");
  TestConsole* a2 = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  TestConsole* silent = AddConsole("10.0.0.3");  // never says hello: no GUI client
  for (TestConsole* c : {a1, a2, b}) c->Send(Command(CUE_COMMAND_HELLO));
  a1->Send(Command(korvel::PR_COMMAND_PING));  // a1 talked last on 10.0.0.1
  const korvel::uint32 what = korvel::FourCC("Crez");

  // 0xFFFFFFFF addresses every computer. The return value counts the clients reached, here a1 and
  // b: one per computer, not one per console.
  EXPECT_EQ(2u, project->SendMessageToGUIClients(0xFFFFFFFF, Command(what)));
  EXPECT_EQ(1u, a1->Received(what).size());
  EXPECT_EQ(0u, a2->Received(what).size());
  EXPECT_EQ(1u, b->Received(what).size());
  EXPECT_EQ(0u, silent->Received(what).size());

  EXPECT_EQ(1u, project->SendMessageToGUIClients(korvel::Inet_AtoN("10.0.0.2"), Command(what)));
  // Two, because the message sent to all computers above is still counted.
  EXPECT_EQ(2u, b->Received(what).size());
  EXPECT_EQ(0u, project->SendMessageToGUIClients(korvel::Inet_AtoN("10.0.0.3"), Command(what)));
  EXPECT_EQ(0u, project->SendMessageToGUIClients(korvel::Inet_AtoN("10.0.0.9"), Command(what)));
}

TEST_F(CueProjectSessionTest, AReplyGoesToTheTopOfTheRequesterStackAndIsDroppedWithoutOne) {
  TestConsole* a = AddConsole("10.0.0.1");
  // An unknown command takes the default path: back to its sender, paths already moved.
  a->Send(Command(CUE_COMMAND_FIRST, {"default/cues/1"}));
  const std::vector<MessageRef> back = a->Received(CUE_COMMAND_FIRST);
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ("vtproj/default/cues/1", testing::FirstString(*back[0], korvel::PR_NAME_KEYS));
  // The requester is popped once its command is handled, so the message sent next has nobody to go
  // to.
  EXPECT_EQ(0u, project->GetRequesterDepth());

  const size_t before = a->sent.size();
  // Dropping still returns 0; only the unchanged count of sent messages shows that nothing went
  // out.
  EXPECT_EQ(0, project->AddOutgoingMessage(Command(korvel::FourCC("Creq"))));
  EXPECT_EQ(before, a->sent.size());
  EXPECT_EQ(nullptr, project->GetCurrentRequester());
}

TEST_F(CueProjectSessionTest, InfoLogLinesAreQueuedAsCuedEntriesDebugAndTraceAreNot) {
  // Lines may already be queued from the attach, so the checks count from here and read the newest
  // entry at the tail.
  const korvel::uint32 before = project->GetLogLineQueue().GetNumItems();
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "a line for the project log\n");
  korvel::LogTime(korvel::LOG_LEVEL_DEBUG, "debug line\n");
  korvel::LogTime(korvel::LOG_LEVEL_TRACE, "trace line\n");
  const auto& queue = project->GetLogLineQueue();
  ASSERT_EQ(before + 1, queue.GetNumItems());
  const VexoLogEntry& entry = queue[queue.GetNumItems() - 1];
  EXPECT_EQ(korvel::LOG_LEVEL_INFO, entry.GetSeverity());
  EXPECT_EQ(VEXO_LOG_SOURCE_CUED, entry.GetSourceID());
  // The newline that ended the logged text is not kept in the entry.
  EXPECT_STREQ("a line for the project log", entry.GetName().Cstr());

  // The pulse hands every queued line to the dispatcher as an insert from the session itself.
  project->requests.clear();
  PulseProject();
  EXPECT_TRUE(project->GetLogLineQueue().IsEmpty());
  // One request per queued line, so the line logged above is in the last of them.
  ASSERT_EQ(before + 1, project->requests.size());
  EXPECT_EQ(CUE_COMMAND_INSERT_ITEMS, project->requests.back().what);
  EXPECT_EQ(project(), project->requests.back().from);
  EXPECT_EQ(CUE_PATH_LOG,
            testing::FirstString(*project->requests.back().msg, korvel::PR_NAME_KEYS));
  EXPECT_TRUE(project->requests.back().msg->HasName("append", korvel::TYPE_CODE_MESSAGE));
}

TEST_F(CueProjectSessionTest, TheLogIsTrimmedToItsOldestThousandOnlyWhenFlagged) {
  // The lines logged while attaching become entries at the first pulse: out of the way first.
  PulseProject();
  ASSERT_EQ(0, project->RemoveDataNodes(CUE_PATH_LOG));
  for (int i = 0; i < 1050; i++) {
    ASSERT_EQ(0, project->SetDataNode(("vtproj/log/I" + std::to_string(i)).c_str(),
                                      korvel::GetMessageFromPool(), true, true, true, true));
  }
  PulseProject();
  // A pulse alone leaves the log over its limit; trimming waits for the flag.
  EXPECT_EQ(1050u, project->GetDataNode(CUE_PATH_LOG)->GetIndex()->GetNumItems());
  project->SetLogTrimNeeded();
  PulseProject();
  const auto* index = project->GetDataNode(CUE_PATH_LOG)->GetIndex();
  ASSERT_EQ(1000u, index->GetNumItems());
  // 1050 entries less 1000 is 50, so I0 to I49 go from the front and I50 becomes the head.
  EXPECT_STREQ("I50", index->Head());
  EXPECT_FALSE(HasNode("vtproj/log/I49"));
}

TEST_F(CueProjectSessionTest, DetachSavesTheLogAndTheNextSessionRestoresIt) {
  ASSERT_EQ(0, project->SetDataNode("vtproj/log/I0", Command(korvel::FourCC("dbos")), true, true,
                                    true, true));
  // Cleanup detaches the project, and that is when the log is written into logState. The next
  // session must be built from the same message, and only after this call.
  server.Cleanup();
  EXPECT_TRUE(logState.HasName(korvel::PR_NAME_NODEDATA));
  korvel::Ref<testing::RecordingProject> next(
      new testing::RecordingProject(projectState, logState));
  CueServer second;
  ASSERT_EQ(0, second.AddNewSession(next, -1));
  const korvel::DataNode* entry = next->GetDataNode("vtproj/log/I0");
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(korvel::FourCC("dbos"), entry->GetData()->what);
  // The entry, then the one the detach wrote about the lost hub link.
  const auto* index = next->GetDataNode(CUE_PATH_LOG)->GetIndex();
  ASSERT_EQ(2u, index->GetNumItems());
  EXPECT_STREQ("I0", index->Head());
  // The name of this entry is given by the session, so it is looked up through the tail of the
  // index.
  const korvel::DataNode* reset =
      next->GetDataNode((std::string("vtproj/log/") + index->Tail()).c_str());
  ASSERT_NE(nullptr, reset);
  EXPECT_EQ(CUE_RESET_LOG_TEXT, testing::FirstString(*reset->GetData(), "o_name"));
  EXPECT_EQ(0u, logState.CountNames());  // taken, then emptied
  second.Cleanup();
}

TEST_F(CueProjectSessionTest, ClearProjectLeavesOnlyTheRoot) {
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/3", Command(korvel::FourCC("dbod")), true,
                                    true, false));
  project->ClearProject();
  EXPECT_FALSE(HasNode("vtproj/default/cues"));
  EXPECT_TRUE(HasNode(CUE_PATH_PROJECT));
  EXPECT_FALSE(project->IsDateTouchHeld());
}

TEST_F(CueProjectSessionTest, AnOverrideLetsConsolesOnTheStackHearTheirOwnChanges) {
  TestConsole* a = AddConsole("10.0.0.1");
  project->BeginOverrideReplySuppression();
  // Called directly with the console as sender, so that the console passes through the requester
  // stack while the override is open.
  project->MessageReceivedFromSession(*a, Command(CUE_COMMAND_FIRST), nullptr);
  // Already 0 before the override ends: the count follows the stack, not the Begin and End calls.
  EXPECT_EQ(0, a->GetSuppressionOverride());  // raised on the push, lowered on the pop
  project->EndOverrideReplySuppression();
  EXPECT_EQ(0, a->GetSuppressionOverride());
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

TEST(CueProjectSessionAttach, AFailedAttachIsRefusedAndLeavesNothingInTheTree) {
  korvel::Message projectState, logState;
  CueServer server;
  // Room for one node per session: the project root cannot be made.
  ASSERT_EQ(0, server.GetCentralState().AddInt32(korvel::PR_NAME_MAX_NODES_PER_SESSION, 1));
  korvel::Ref<testing::RecordingProject> project(
      new testing::RecordingProject(projectState, logState));
  EXPECT_EQ(-1, server.AddNewSession(project, -1));
  // Added after the refusal, this console shows that the server still accepts sessions. Its own
  // host node is found below, so the null result for the project is not just a lookup that never
  // works.
  korvel::Ref<testing::TestConsole> console(new testing::TestConsole("10.0.0.1"));
  ASSERT_EQ(0, server.AddNewSession(console, -1));
  korvel::String projectNode("/<unknown>/");
  projectNode += project->GetSessionIDString();
  EXPECT_EQ(nullptr, console->GetDataNode(projectNode));
  EXPECT_NE(nullptr, console->GetDataNode("/10.0.0.1"));
  server.Cleanup();
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::Command;
using testing::TestConsole;

class CueDispatchTest : public testing::CueFixture {
 protected:
  // The base has to run first, because it provides the project whose flag is set here.
  void SetUp() override {
    testing::CueFixture::SetUp();
    project->passThrough = true;
  }
};

// Codes this session does not handle come back to their sender like unknown codes, paths moved
// below "vtproj/", and change nothing.
TEST_F(CueDispatchTest, CodesWithoutAHandlerComeBackToTheirSenderOnly) {
  // The second console only listens: a reply that went to everyone would show up there.
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  const korvel::uint32 codes[] = {CUE_COMMAND_HELLO, CUE_COMMAND_NO_HW_CONFIG,
                                  korvel::FourCC("Cue~")};
  for (korvel::uint32 code : codes) {
    a->Send(Command(code, {"default/cues/*"}));
    const std::vector<MessageRef> back = a->Received(code);
    ASSERT_EQ(1u, back.size()) << std::hex << code;
    // The hello and the hardware wish are the client session's own: their paths stay.
    const bool own = (code == CUE_COMMAND_HELLO || code == CUE_COMMAND_NO_HW_CONFIG);
    EXPECT_EQ(own ? "default/cues/*" : "vtproj/default/cues/*",
              testing::FirstString(*back[0], korvel::PR_NAME_KEYS));
    EXPECT_TRUE(b->Received(code).empty());
  }
  // Dirty marks appear only at a pulse, so without this the empty list would prove nothing.
  PulseProject();
  EXPECT_TRUE(DirtyHosts().empty());
}

TEST_F(CueDispatchTest, AConsolesReorderNamesItsNodesBelowTheProjectRoot) {
  TestConsole* a = AddConsole("10.0.0.1");
  // The last argument puts each node into the parent's index, whose order the reorder changes.
  for (const char* e : {"I1", "I2", "I3"}) {
    ASSERT_EQ(0, project->SetDataNode(korvel::String("vtproj/default/cuelists/1/") + e,
                                      korvel::GetMessageFromPool(), true, true, false, true));
  }
  MessageRef reorder = Command(CUE_COMMAND_REORDER_ITEMS);
  // The field name is the node to move and its value the sibling it goes in front of, so I1, I2,
  // I3 becomes I3, I1, I2. The path leaves out "vtproj/", so here the session has to complete a
  // field name and not a key string.
  ASSERT_EQ(0, reorder->AddString("default/cuelists/1/I3", "I1"));
  a->Send(reorder);
  EXPECT_EQ((std::vector<std::string>{"I3", "I1", "I2"}), IndexOf("vtproj/default/cuelists/1"));
  PulseProject();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1"}), DirtyHosts());
}

}  // namespace
}  // namespace vexo
