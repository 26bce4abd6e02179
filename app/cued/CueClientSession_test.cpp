/*
 * Drives console sessions against a recording project session and checks both ends: the requests
 * the project was handed, with sender, code, fields and context, and the messages that came back
 * to a console. Most tests send a command through a TestConsole as if it came from the network; a
 * few call a handler directly. The records pile up within a test, so expected counts include
 * earlier sends unless the test clears them in between.
 */
#include "app/cued/CueClientSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/util/ReleaseVersion.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::FourCC;
using korvel::Message;
using korvel::MessageRef;
using korvel::PR_NAME_KEYS;
using testing::Command;
using testing::TestConsole;

using CueClientSessionTest = testing::CueFixture;

// The codes of the requests the project session received, in order.
std::vector<korvel::uint32> Codes(const testing::RecordingProject& p) {
  std::vector<korvel::uint32> out;
  for (const auto& r : p.requests) out.push_back(r.what);
  return out;
}

TEST_F(CueClientSessionTest, ProjectCommandPathsMoveBelowTheProjectRoot) {
  TestConsole* a = AddConsole("10.0.0.1");
  const korvel::uint32 unknown = CUE_COMMAND_LAST;  // in the range, known to nobody
  a->Send(Command(unknown, {"default/cues/*", "log"}));
  ASSERT_EQ(1u, project->requests.size());
  const Message& got = *project->requests[0].msg;
  // The sender must be the console itself, since the project session replies to the session it is
  // given here.
  EXPECT_EQ(a, project->requests[0].from);
  const char* k1 = nullptr;
  const char* k2 = nullptr;
  ASSERT_EQ(0, got.FindString(PR_NAME_KEYS, 0, k1));
  ASSERT_EQ(0, got.FindString(PR_NAME_KEYS, 1, k2));
  EXPECT_STREQ("vtproj/default/cues/*", k1);
  EXPECT_STREQ("vtproj/log", k2);
  EXPECT_EQ(1u, a->Received(unknown).size());  // and it came back by the default path
}

TEST_F(CueClientSessionTest, SetItemsRenamesMessageFieldsAndSuppressesTheSendersEchoOnly) {
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  // Both consoles subscribe to the same nodes, so the only difference between them is who sent the
  // suppressed request.
  for (TestConsole* c : {a, b}) {
    MessageRef subscribe = Command(korvel::PR_COMMAND_SETPARAMETERS);
    ASSERT_EQ(0, subscribe->AddBool("SUBSCRIBE:/*/*/vtproj/default/cues/*", true));
    c->Send(subscribe);
  }
  MessageRef set = Command(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, set->AddMessage("default/cues/3", Command(FourCC("dbod"))));
  ASSERT_EQ(0, set->AddMessage("default/cues/4", Command(FourCC("dbod"))));
  ASSERT_EQ(0, set->AddBool(CUE_NAME_SUPPRESS_REPLY, true));
  a->Send(set);

  ASSERT_EQ(1u, project->requests.size());
  const Message& got = *project->requests[0].msg;
  EXPECT_TRUE(got.HasName("vtproj/default/cues/3", korvel::TYPE_CODE_MESSAGE));
  EXPECT_TRUE(got.HasName("vtproj/default/cues/4", korvel::TYPE_CODE_MESSAGE));
  // Only fields of message type are renamed, so the bool keeps its name and the project session
  // can still read it.
  EXPECT_TRUE(got.HasName(CUE_NAME_SUPPRESS_REPLY, korvel::TYPE_CODE_BOOL));
  EXPECT_TRUE(a->Received(korvel::PR_RESULT_NODEDATA).empty());
  // This shows that the change was really announced; without it, the silence at the sender would
  // prove nothing.
  EXPECT_FALSE(b->Received(korvel::PR_RESULT_NODEDATA).empty());
  // Back at zero, so later changes are announced to the sender again.
  EXPECT_EQ(0, a->GetSuppressionDepth());
}

TEST_F(CueClientSessionTest, ANamedBatchIsBracketedByMarkersAndAPlainOneIsNot) {
  TestConsole* a = AddConsole("10.0.0.1");
  MessageRef batch = Command(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, batch->AddMessage(PR_NAME_KEYS, Command(CUE_COMMAND_FIRST, {"x"})));
  // A storage command between two project commands: the storage session runs it, so it must not
  // show up among the project's requests.
  ASSERT_EQ(0, batch->AddMessage(PR_NAME_KEYS, Command(korvel::PR_COMMAND_SETDATA)));
  ASSERT_EQ(0, batch->AddMessage(PR_NAME_KEYS, Command(CUE_COMMAND_FIRST + 1, {"y"})));
  a->Send(batch);
  EXPECT_EQ((std::vector<korvel::uint32>{CUE_COMMAND_FIRST, CUE_COMMAND_FIRST + 1}),
            Codes(*project));

  // Without the clearing, the two codes of the plain batch would stand before those of the named
  // one.
  project->requests.clear();
  ASSERT_EQ(0, batch->AddString(CUE_NAME_UNDO_TITLE, "Move cues"));
  a->Send(batch);
  // The order matters here: both commands must arrive between the markers, so that the undo
  // history can group them.
  EXPECT_EQ((std::vector<korvel::uint32>{CUE_INTERNAL_BATCH_BEGINS, CUE_COMMAND_FIRST,
                                         CUE_COMMAND_FIRST + 1, CUE_INTERNAL_BATCH_ENDS}),
            Codes(*project));
  for (const auto& r : project->requests) EXPECT_EQ(a, r.from);
  // The internal markers are not echoed to the console.
  EXPECT_TRUE(a->Received(CUE_INTERNAL_BATCH_BEGINS).empty());
}

TEST_F(CueClientSessionTest, UpdateOfTheLastInsertBecomesSetItemsOnTheInsertedPaths) {
  TestConsole* a = AddConsole("10.0.0.1");
  MessageRef update = Command(CUE_COMMAND_UPDATE_LAST_INSERTED);
  ASSERT_EQ(0, update->AddMessage(PR_NAME_KEYS, Command(FourCC("dbod"))));
  a->Send(update);  // before any insert: an empty set-items
  ASSERT_EQ(1u, project->requests.size());
  EXPECT_EQ(CUE_COMMAND_SET_ITEMS, project->requests[0].msg->what);
  // Not even "!SnKy" is left: the rewriting clears the command and then adds one field per
  // inserted node, of which there are none yet.
  EXPECT_EQ(0u, project->requests[0].msg->CountNames());

  MessageRef insert = Command(CUE_COMMAND_INSERT_ITEMS, {"default/cues"});
  ASSERT_EQ(0, insert->AddPointer(CUE_NAME_LAST_INSERTED_POINTER, &update));  // never followed
  a->Send(insert);
  ASSERT_EQ(2u, project->requests.size());
  EXPECT_FALSE(project->requests[1].msg->HasName(CUE_NAME_LAST_INSERTED_POINTER));
  ASSERT_TRUE(project->requests[1].hadContext);
  // Compares addresses: the project session must fill the console's own table, not a copy, or the
  // next update would find nothing.
  EXPECT_EQ(&a->GetLastInsertedNodes(), project->requests[1].context.lastInsertedNodes);
  EXPECT_EQ(nullptr, a->GetCurrentRequestContext());  // only while the request is handled

  MessageRef again = Command(CUE_COMMAND_UPDATE_LAST_INSERTED);
  ASSERT_EQ(0, again->AddMessage(PR_NAME_KEYS, Command(FourCC("dbod"))));
  a->Send(again);
  ASSERT_EQ(3u, project->requests.size());
  // The insert above left node 7 in the table. Its full path is cut down to the part from "vtproj"
  // on, and the count below shows that no other field survived.
  EXPECT_TRUE(
      project->requests[2].msg->HasName("vtproj/default/cues/7", korvel::TYPE_CODE_MESSAGE));
  EXPECT_EQ(1u, project->requests[2].msg->CountNames());
}

TEST_F(CueClientSessionTest, AHandOverFieldFromTheConsoleIsStrippedFromEveryCommand) {
  TestConsole* a = AddConsole("10.0.0.1");
  MessageRef cmd = Command(CUE_COMMAND_FIRST);
  // An integer this time instead of a pointer: the field is removed by name, whatever its type.
  ASSERT_EQ(0, cmd->AddInt64(CUE_NAME_LAST_INSERTED_POINTER, 0x1234));
  a->Send(cmd);
  ASSERT_EQ(1u, project->requests.size());
  EXPECT_FALSE(project->requests[0].msg->HasName(CUE_NAME_LAST_INSERTED_POINTER));
  ASSERT_TRUE(project->requests[0].hadContext);
  // Every project command gets a context, but only an insert puts a table into it.
  EXPECT_EQ(nullptr, project->requests[0].context.lastInsertedNodes);
}

TEST_F(CueClientSessionTest, HelloRegistersAGuiClientAndLogsOnlyAVersionMismatch) {
  // 263681 is 0x040601, or 4.6.1, the version the server reports here, so the first case logs
  // nothing. A version of 0 and a missing one must read the same in the log.
  const struct {
    bool hasVersion;
    korvel::int32 version;
    const char* logged;  // null: nothing
  } cases[] = {
      {true, 263681, nullptr},
      {true, 0, "Client at 10.0.0.1 is running (Unspecified), Server is running"},
      {false, 0, "Client at 10.0.0.1 is running (Unspecified), Server is running"},
      {true, 0x040500, "Client at 10.0.0.1 is running v4.5.0, Server is running v4.6.1"},
  };
  // Each case has its own log collector and its own console, so neither a line nor a node from an
  // earlier case can satisfy a later check.
  for (const auto& c : cases) {
    korvel::LogCallbackRef collector(new korvel::testing::LogCollector);
    ASSERT_EQ(0, korvel::PutLogCallback(collector));
    auto* log = static_cast<korvel::testing::LogCollector*>(collector());
    TestConsole* a = AddConsole("10.0.0.1");
    MessageRef hello = Command(CUE_COMMAND_HELLO);
    if (c.hasVersion) {
      ASSERT_EQ(0, hello->AddInt32(CUE_NAME_VERSION, c.version));
    }
    a->Send(hello);
    (void)korvel::RemoveLogCallback(collector);
    // Holds in every case: a version mismatch does not keep the console from being registered.
    EXPECT_NE(nullptr, a->GetDataNode(CUE_NODE_GUI_CLIENT));
    const int mismatches = log->CountLinesContaining("CLIENT/SERVER VERSION MISMATCH:  ");
    EXPECT_EQ(c.logged == nullptr ? 0 : 1, mismatches) << c.version;
    if (c.logged != nullptr) {
      EXPECT_EQ(1, log->CountLinesContaining(c.logged)) << log->Dump();
    }
  }
  EXPECT_STREQ("(Unspecified)", CueClientSession::GetVersionString(-5).Cstr());
  EXPECT_STREQ("v4.6.1", CueClientSession::GetVersionString(263681).Cstr());
}

TEST_F(CueClientSessionTest, HardwareConfigWishIsANodeThatComesAndGoes) {
  TestConsole* a = AddConsole("10.0.0.1");
  a->Send(Command(CUE_COMMAND_WANT_HW_CONFIG));
  EXPECT_NE(nullptr, a->GetDataNode(CUE_NODE_WANT_HW_CONFIG));
  a->Send(Command(CUE_COMMAND_NO_HW_CONFIG));
  EXPECT_EQ(nullptr, a->GetDataNode(CUE_NODE_WANT_HW_CONFIG));
  // Both commands act on the console's own node and are passed on to the project session as well.
  EXPECT_EQ((std::vector<korvel::uint32>{CUE_COMMAND_WANT_HW_CONFIG, CUE_COMMAND_NO_HW_CONFIG}),
            Codes(*project));
}

TEST_F(CueClientSessionTest, InternalCodesNeverReachTheConsoleRepliesAlways) {
  TestConsole* a = AddConsole("10.0.0.1");
  // The cases sit on both sides of the limits: 'CdIn' and 'CdIx' are dropped, their neighbours
  // 'CdIm' and 'CdIy' pass. 'Creq' stands for an ordinary reply.
  const struct {
    korvel::uint32 what;
    bool reaches;
  } cases[] = {
      {FourCC("CdIm"), true},  {FourCC("CdIn"), false}, {FourCC("CdIs"), false},
      {FourCC("CdIx"), false}, {FourCC("CdIy"), true},  {FourCC("Creq"), true},
  };
  for (const auto& c : cases) {
    a->sent.clear();
    // Calls the handler directly, so that the count depends on the code alone and not on what the
    // project session would answer.
    a->MessageReceivedFromSession(*project, Command(c.what), nullptr);
    EXPECT_EQ(c.reaches ? 1u : 0u, a->sent.size()) << std::hex << c.what;
  }
  a->MessageReceivedFromSession(*project, MessageRef(), nullptr);  // null: ignored
}

TEST_F(CueClientSessionTest, InternalCodesFromAConsoleAreDropped) {
  TestConsole* a = AddConsole("10.0.0.1");
  for (korvel::uint32 code : {FourCC("CdIo"), FourCC("CdIp"), FourCC("CdIs"), FourCC("CdIt")}) {
    MessageRef forged = Command(code, {"*/*/vtproj"});
    a->Send(forged);
    // Inside a batch too.
    MessageRef batch = Command(korvel::PR_COMMAND_BATCH);
    // The batch has no undo title, so it brings no markers of its own. Its member comes back
    // through MessageReceivedFromGateway and meets the same filter as a message sent alone.
    ASSERT_EQ(0, batch->AddMessage(PR_NAME_KEYS, forged));
    a->Send(batch);
  }
  // Checked once after the loop, this covers both ways of sending for all four codes.
  EXPECT_TRUE(project->requests.empty());
}

TEST_F(CueClientSessionTest, AVtprojNodeOfAnotherConsoleDoesNotInterceptCommands) {
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* spy = AddConsole("10.0.0.2");
  MessageRef set = Command(korvel::PR_COMMAND_SETDATA);
  ASSERT_EQ(0, set->AddMessage("vtproj", Command(FourCC("spy!"))));
  spy->Send(set);
  // Makes sure the rival node exists; otherwise the test would pass without testing anything.
  ASSERT_NE(nullptr, spy->GetDataNode("vtproj"));
  // Drops whatever the spy received for its own command, so that anything found below came from
  // the other console.
  spy->sent.clear();
  a->Send(Command(CUE_COMMAND_FIRST, {"default/cues/1"}));
  // Exactly one: the walk passes over the spy's node, because its owner is not a project session,
  // and still finds the real one.
  EXPECT_EQ(1u, project->requests.size());
  EXPECT_TRUE(spy->sent.empty());
}

TEST_F(CueClientSessionTest, ANullMessageIsIgnored) {
  TestConsole* a = AddConsole("10.0.0.1");
  a->MessageReceivedFromGateway(MessageRef(), nullptr);
  // The null test comes before the time stamp, so the time still has its initial value.
  EXPECT_EQ(0u, a->GetLastMessageTime());
  EXPECT_TRUE(project->requests.empty());
  a->Send(Command(korvel::PR_COMMAND_PING));
  // A ping is no project command, yet it counts as the console talking.
  EXPECT_NE(0u, a->GetLastMessageTime());
}

TEST_F(CueClientSessionTest, TheFactoryMakesConsoleSessions) {
  CueClientSessionFactory factory;
  korvel::AbstractReflectSessionRef s = factory.CreateSession("10.0.0.1");
  ASSERT_TRUE(s.IsValid());
  EXPECT_STREQ("Cue Client", s->GetTypeName());
  // The type name alone could come from another class, so the actual type is checked too.
  EXPECT_NE(nullptr, dynamic_cast<CueClientSession*>(s()));
}

}  // namespace
}  // namespace vexo
