// cued run for real: a child process on a stand-in hub, with consoles on loopback TCP.
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "app/cued/CueProtocol.h"
#include "app/cued/CuedProcessTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::PR_NAME_KEYS;
using korvel::testing::FramedTestClient;
using testing::CuedProcess;
using testing::HubStandIn;

const char* const kServing = "cued serving consoles on TCP port ";
const char* const kReconnect = "No connection to kztcpcomd!  Will try to reconnect in two seconds.";

// The messages a get-data request for pattern brings back before the pong.
std::vector<MessageRef> GetData(FramedTestClient& c, const char* pattern) {
  // EXPECT is used here because the ASSERT macros return without a value and so need a void
  // function. A failed send is recorded and the function still returns whatever arrived.
  Message get(korvel::PR_COMMAND_GETDATA);
  EXPECT_EQ(0, get.AddString(PR_NAME_KEYS, pattern));
  EXPECT_TRUE(c.Send(get));
  std::vector<MessageRef> before;
  EXPECT_TRUE(c.Sync(&before));
  return before;
}

// The names of the nodes a get-data request for pattern finds.
std::vector<std::string> NodeNames(FramedTestClient& c, const char* pattern) {
  std::vector<std::string> names;
  // The vector returned by GetData lives until the loop ends, so the references into it stay
  // valid.
  for (const MessageRef& m : GetData(c, pattern)) {
    // Whatever else arrived before the pong is skipped. One result message can carry several
    // nodes, with the node's path as field name and its data as the field's Message, hence the
    // inner loop over names.
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) names.push_back(name->Cstr());
  }
  return names;
}

// The "serverid" of vtproj/default, or 0.
korvel::int64 ReadServerID(FramedTestClient& c) {
  // The search stops at the first node whose data holds the ID. A result of 0 means that nothing
  // was found, so callers test for a nonzero ID before they rely on it.
  for (const MessageRef& m : GetData(c, "vtproj/default")) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) {
      MessageRef data;
      korvel::int64 id = 0;
      if (m->FindMessage(*name, data) == 0 && data->FindInt64(CUE_NAME_SERVER_ID, id) == 0) {
        return id;
      }
    }
  }
  return 0;
}

// A cued on a stand-in hub, with its console port free a moment ago.
class CuedTest : public ::testing::Test {
 protected:
  void StartServing(std::vector<std::string> extra = {}) {
    // The port is kept in the fixture because ConnectConsole and the expected serving line both
    // need it after cued has started.
    consolePort = testing::FreeLoopbackPort();
    std::vector<std::string> words = {"host=127.0.0.1:" + std::to_string(hub.GetPort()),
                                      "port=" + std::to_string(consolePort)};
    // Extra words follow the host and port words; the eviction test passes its shmem word this
    // way.
    words.insert(words.end(), extra.begin(), extra.end());
    ASSERT_TRUE(cued.Start(words));
    // The hub has to take the link before the serving line is awaited: without a hub cued never
    // gets as far as that line, as the absent-hub test checks.
    ASSERT_TRUE(hub.AcceptLink());
    ASSERT_TRUE(cued.WaitForOutput(kServing + std::to_string(consolePort))) << cued.Output();
  }
  bool ConnectConsole(FramedTestClient& c) { return c.Connect(consolePort); }

  // Members are destroyed in reverse order, so cued goes first and its hub outlives it.
  HubStandIn hub;
  CuedProcess cued;
  korvel::uint16 consolePort = 0;
};

TEST_F(CuedTest, LogsItsServerIDAndPortAndRunsStorageCommands) {
  StartServing();
  EXPECT_EQ(1, cued.Count("Server ID is "));
  FramedTestClient console;
  ASSERT_TRUE(ConnectConsole(console));
  EXPECT_NE(0, ReadServerID(console));

  Message set(korvel::PR_COMMAND_SETDATA);
  ASSERT_EQ(0, set.AddMessage("notes", korvel::GetMessageFromPool(korvel::FourCC("note"))));
  ASSERT_TRUE(console.Send(set));
  // Two connections have no order between them. The pong on this one shows that the node was set
  // before the other console asks for it.
  ASSERT_TRUE(console.Sync());
  FramedTestClient other;  // a session does not see its own nodes
  ASSERT_TRUE(ConnectConsole(other));
  const std::vector<std::string> names = NodeNames(other, "notes");
  ASSERT_EQ(1u, names.size());
  // The node was set by the relative name "notes" but is found under a longer path, so the check
  // looks for "/notes" within it.
  EXPECT_NE(std::string::npos, names[0].find("/notes"));
}

TEST_F(CuedTest, HelloMakesAGuiClientAndHardwareWishesComeAndGo) {
  StartServing();
  // The observer is there to look up the nodes that console's session creates, since a session's
  // own nodes are left out of its results.
  FramedTestClient console, observer;
  ASSERT_TRUE(ConnectConsole(console));
  ASSERT_TRUE(ConnectConsole(observer));
  Message hello(CUE_COMMAND_HELLO);
  // Version 0 is logged as "(Unspecified)" and counts as a mismatch with the server's version.
  ASSERT_EQ(0, hello.AddInt32(CUE_NAME_VERSION, 0));
  ASSERT_TRUE(console.Send(hello));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(1u, NodeNames(observer, CUE_NODE_GUI_CLIENT).size());
  EXPECT_TRUE(cued.WaitForOutput("CLIENT/SERVER VERSION MISMATCH:  Client at "));
  EXPECT_EQ(1, cued.Count("is running (Unspecified), Server is running v4.6.1"));

  // This second hello carries a version that cued accepts: the count at the end of the test is
  // still 1, so it added no mismatch line.
  Message current(CUE_COMMAND_HELLO);
  ASSERT_EQ(0, current.AddInt32(CUE_NAME_VERSION, 263681));
  ASSERT_TRUE(console.Send(current));
  Message want(CUE_COMMAND_WANT_HW_CONFIG);
  // Messages on one connection are handled in the order sent, so the single Sync below covers both
  // the hello and this wish.
  ASSERT_TRUE(console.Send(want));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(1u, NodeNames(observer, CUE_NODE_WANT_HW_CONFIG).size());
  Message unwant(CUE_COMMAND_NO_HW_CONFIG);
  ASSERT_TRUE(console.Send(unwant));
  ASSERT_TRUE(console.Sync());
  // The wish is a node that exists while it is in force: one node after the want, none after the
  // withdrawal.
  EXPECT_EQ(0u, NodeNames(observer, CUE_NODE_WANT_HW_CONFIG).size());
  EXPECT_EQ(1, cued.Count("CLIENT/SERVER VERSION MISMATCH"));
}

TEST_F(CuedTest, AConsoleHearsRepliesButNoInternalCodes) {
  StartServing();
  FramedTestClient a, b;
  ASSERT_TRUE(ConnectConsole(a));
  ASSERT_TRUE(ConnectConsole(b));
  Message mark(korvel::PR_COMMAND_SETDATA);
  ASSERT_EQ(0, mark.AddMessage("here", korvel::GetMessageFromPool()));
  ASSERT_TRUE(b.Send(mark));
  ASSERT_TRUE(b.Sync());
  // Seeing b's node first matters: otherwise the wait for its disappearance could succeed before
  // the node had ever been there.
  ASSERT_EQ(1u, NodeNames(a, "here").size());
  b.Close();  // its session leaves with a 'CdIs' to every session
  // The server notices b's closed connection in its own time, and a Sync on a says nothing about
  // that, so the lookup is repeated until the node is gone.
  ASSERT_TRUE(korvel::testing::WaitFor([&] { return NodeNames(a, "here").empty(); }, 500, 10));

  Message unknown(CUE_COMMAND_LAST);
  // The key is given without the project root; the copy that comes back has it in front,
  // "vtproj/default/cues/1".
  ASSERT_EQ(0, unknown.AddString(PR_NAME_KEYS, "default/cues/1"));
  ASSERT_TRUE(a.Send(unknown));
  std::vector<MessageRef> got;
  ASSERT_TRUE(a.Sync(&got));
  // Exactly one message may precede the pong: the returned command. A code meant for sessions
  // inside the server would make the count 2.
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(CUE_COMMAND_LAST, got[0]->what);  // an unknown command comes back to its sender
  const char* key = nullptr;
  ASSERT_EQ(0, got[0]->FindString(PR_NAME_KEYS, key));
  EXPECT_STREQ("vtproj/default/cues/1", key);
}

// The first int32 of field in the data of the node at path, or -1.
korvel::int32 NodeInt32(FramedTestClient& c, const char* path, const char* field) {
  for (const MessageRef& m : GetData(c, path)) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    MessageRef data;
    korvel::int32 v = -1;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name = it.GetNextFieldNameString();
    // Only the first node of a result message is examined, which is enough for a path that names a
    // single node. The null test comes first because the name is dereferenced next.
    if (name != nullptr && m->FindMessage(*name, data) == 0 && data->FindInt32(field, v) == 0) {
      return v;
    }
  }
  return -1;
}

TEST_F(CuedTest, ATitledBatchOverTheWireRestoresACueAndUndoesIt) {
  StartServing();
  FramedTestClient console;
  ASSERT_TRUE(ConnectConsole(console));
  // The request is built from the inside out: the cue is the "data" of a tree, the tree is filed
  // in the restore command under its path, and the command is the one entry of the titled batch.
  MessageRef cue = korvel::GetMessageFromPool();
  ASSERT_EQ(0, cue->AddString("o_name", "Intro"));
  MessageRef tree = korvel::GetMessageFromPool();
  ASSERT_EQ(0, tree->AddMessage("data", cue));
  MessageRef restore = korvel::GetMessageFromPool(CUE_COMMAND_RESTORE_NODE_TREES);
  ASSERT_EQ(0, restore->AddMessage("default/cues/7", tree));
  Message batch(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, batch.AddString(CUE_NAME_UNDO_TITLE, "Add cue"));
  ASSERT_EQ(0, batch.AddMessage(korvel::PR_NAME_KEYS, restore));
  ASSERT_TRUE(console.Send(batch));
  ASSERT_TRUE(console.Sync());
  ASSERT_EQ(1u, NodeNames(console, "vtproj/default/cues/7").size());
  // The undo node created by the titled batch holds the token that an undo request must quote. A
  // missing node or field gives -1, which the next check rejects.
  const korvel::int32 token = NodeInt32(console, "vtproj/default/undo", "undotoken");
  ASSERT_GE(token, 0);

  Message stale(CUE_COMMAND_UNDO);
  // A token one higher than the current one matches no undo step, so the request must leave cue 7
  // in place. This runs before the real undo, while there is still a cue to lose.
  ASSERT_EQ(0, stale.AddInt32("undotoken", token + 1));
  ASSERT_TRUE(console.Send(stale));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(1u, NodeNames(console, "vtproj/default/cues/7").size());

  Message undo(CUE_COMMAND_UNDO);
  ASSERT_EQ(0, undo.AddInt32("undotoken", token));
  ASSERT_TRUE(console.Send(undo));
  ASSERT_TRUE(console.Sync());
  EXPECT_TRUE(NodeNames(console, "vtproj/default/cues/7").empty());
  // Undoing removes the cue and leaves a redo node, so the step has moved to the other side of the
  // history.
  EXPECT_EQ(1u, NodeNames(console, "vtproj/default/redo").size());
}

TEST_F(CuedTest, WhenTheHubDropsConsolesReconnectToTheNextPassAndFindTheProject) {
  StartServing();
  FramedTestClient console;
  ASSERT_TRUE(ConnectConsole(console));
  const korvel::int64 id = ReadServerID(console);
  ASSERT_NE(0, id);

  // Losing the hub ends the whole pass: cued logs its exit and the reconnect line, and the
  // console's connection is closed with it.
  hub.DropLink();
  EXPECT_TRUE(cued.WaitForOutput("cued exiting.")) << cued.Output();
  EXPECT_TRUE(cued.WaitForOutput(kReconnect));
  EXPECT_TRUE(console.WaitForClose());
  ASSERT_TRUE(hub.AcceptLink());
  // The first pass already logged this very line, so the wait asks for two of them; a wait for one
  // would succeed before the new pass was ready.
  ASSERT_TRUE(cued.WaitForOutput(kServing + std::to_string(consolePort), 2)) << cued.Output();

  FramedTestClient again;
  ASSERT_TRUE(ConnectConsole(again));
  // The server ID belongs to the project, which outlives the pass, so a console that reconnects
  // reads the same value.
  EXPECT_EQ(id, ReadServerID(again));
}

TEST_F(CuedTest, WithTheHubAbsentEveryPassLogsTheReconnectLine) {
  consolePort = testing::FreeLoopbackPort();
  // This port was just released and nothing here listens on it, so the link to the hub is refused.
  const korvel::uint16 nobody = testing::FreeLoopbackPort();
  ASSERT_TRUE(cued.Start(
      {"host=127.0.0.1:" + std::to_string(nobody), "port=" + std::to_string(consolePort)}));
  // Two reconnect lines show that cued tried again after the first failure. The wait is given a
  // longer limit because cued pauses between its attempts.
  ASSERT_TRUE(cued.WaitForOutput(kReconnect, 2, 40000)) << cued.Output();
  EXPECT_EQ(0, cued.Count(kServing));
  FramedTestClient console;
  // The console port is not open while the hub is absent, so the connection itself fails.
  EXPECT_FALSE(ConnectConsole(console));
}

TEST_F(CuedTest, ATakenConsolePortEndsCuedWithStatusOne) {
  korvel::uint16 port = 0;
  // Port 0 lets the system choose. The socket stays open until cued has exited; closing it earlier
  // would free the port for cued to bind.
  const int taken = korvel::CreateAcceptingSocket(0, 1, &port);
  ASSERT_GE(taken, 0);
  ASSERT_TRUE(cued.Start(
      {"host=127.0.0.1:" + std::to_string(hub.GetPort()), "port=" + std::to_string(port)}));
  int status = 0;
  ASSERT_TRUE(cued.WaitForExit(status));
  korvel::CloseSocket(taken);
  // WEXITSTATUS has a meaning only for a process that exited by itself, so WIFEXITED is asserted
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, cued.Output().find("is already in use")) << cued.Output();
}

TEST_F(CuedTest, TerminationSignalsEndCuedInOrderWithStatusZero) {
  const struct {
    int signal;
    bool serving;  // false: while waiting for an absent hub
  } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
  // Every case ends its process, so each gets a daemon and a hub of its own instead of the
  // fixture's.
  for (const auto& c : cases) {
    CuedProcess daemon;
    HubStandIn standIn;
    const korvel::uint16 port = testing::FreeLoopbackPort();
    const korvel::uint16 hubPort = c.serving ? standIn.GetPort() : testing::FreeLoopbackPort();
    ASSERT_TRUE(daemon.Start(
        {"host=127.0.0.1:" + std::to_string(hubPort), "port=" + std::to_string(port)}));
    // The signal is sent only once the output shows that cued has reached the stage under test,
    // serving or waiting to reconnect.
    if (c.serving) {
      ASSERT_TRUE(standIn.AcceptLink());
      ASSERT_TRUE(daemon.WaitForOutput(kServing)) << daemon.Output();
    } else {
      ASSERT_TRUE(daemon.WaitForOutput(kReconnect)) << daemon.Output();
    }
    daemon.Signal(c.signal);
    int status = 0;
    ASSERT_TRUE(daemon.WaitForExit(status)) << c.signal << " " << c.serving;
    // A process killed by the signal's default action would fail here, so this tells an orderly
    // exit from a sudden one.
    EXPECT_TRUE(WIFEXITED(status)) << c.signal << " " << c.serving;
    EXPECT_EQ(0, WEXITSTATUS(status)) << c.signal << " " << c.serving;
    if (c.serving) {
      EXPECT_EQ(1, daemon.Count("cued exiting."));
    }
  }
}

TEST_F(CuedTest, TheAllowListAdmitsOnlyListedConsoles) {
  const std::string why = korvel::testing::SystemVUnavailableReason();
  if (!why.empty()) GTEST_SKIP() << why;
  const struct {
    std::vector<const char*> allowed;
    bool served;
  } cases[] = {{{"10.0.0.7"}, false}, {{"10.0.0.7", "127.0.0.1"}, true}};
  for (const auto& c : cases) {
    const std::string key = korvel::testing::UniqueAreaName("cued-test-");
    // The area's name is the shmem word plus "_allowedips", the same suffix that AddLogPage
    // appends in CuedServices.cpp.
    const std::string area = key + "_allowedips";
    korvel::SharedMemory shm;
    // Each IPv4 address takes 4 bytes, so the one-address list needs an area of 4 and the
    // two-address list one of 8.
    ASSERT_EQ(0,
              shm.SetArea(area.c_str(), 4 * static_cast<korvel::uint32>(c.allowed.size()), true));
    korvel::uint32* ips = reinterpret_cast<korvel::uint32*>(shm.GetAreaPointer());
    for (size_t i = 0; i < c.allowed.size(); i++) ips[i] = korvel::Inet_AtoN(c.allowed[i]);
    // The list is complete and the lock released before cued starts, so cued never meets a
    // half-filled area.
    shm.UnlockArea();

    CuedProcess daemon;
    HubStandIn standIn;
    const korvel::uint16 port = testing::FreeLoopbackPort();
    ASSERT_TRUE(daemon.Start({"host=127.0.0.1:" + std::to_string(standIn.GetPort()),
                              "port=" + std::to_string(port), "shmem=" + key}));
    ASSERT_TRUE(standIn.AcceptLink());
    ASSERT_TRUE(daemon.WaitForOutput(kServing)) << daemon.Output();
    FramedTestClient console;
    // The TCP connection succeeds even for an address that is not listed; the refusal shows
    // afterwards, as a close from the server's side.
    ASSERT_TRUE(console.Connect(port));
    if (c.served) {
      EXPECT_TRUE(console.Sync());
    } else {
      EXPECT_TRUE(console.WaitForClose());
    }
    shm.UnsetArea();
    // A System V area outlives the processes that use it, so it is removed explicitly at the end
    // of each case.
    korvel::testing::RemoveArea(area.c_str());
  }
}

// The child names of folder (a field of the project Message's "kids"), or none.
size_t ChildCount(const Message& project, const char* folder) {
  // The path is project, its children, the folder, the folder's children, and the first missing
  // step ends the walk. The result is 0 both for an empty folder and for an absent one.
  MessageRef kids, node, children;
  if (project.FindMessage(korvel::PR_NAME_NODECHILDREN, kids) != 0 ||
      kids->FindMessage(folder, node) != 0 ||
      node->FindMessage(korvel::PR_NAME_NODECHILDREN, children) != 0) {
    return 0;
  }
  return children->CountNames(korvel::TYPE_CODE_MESSAGE);
}

// Save: the 'Creq' answering a 'CueK' with requestID, or a null reference.
MessageRef Save(FramedTestClient& c, korvel::int32 requestID) {
  Message save(CUE_COMMAND_SAVE_PROJECT);
  EXPECT_EQ(0, save.AddInt32("requestID", requestID));
  EXPECT_TRUE(c.Send(save));
  std::vector<MessageRef> got;
  EXPECT_TRUE(c.Sync(&got));
  // Other messages may arrive ahead of the pong, so the reply is picked by its code. Callers check
  // IsValid before they read from the result.
  for (const MessageRef& m : got) {
    if (m->what == CUE_REPLY_PROJECT) return m;
  }
  return MessageRef();
}

// AddCue: cue id written in a titled batch.
void AddCue(FramedTestClient& c, const char* id) {
  MessageRef set = korvel::GetMessageFromPool(CUE_COMMAND_SET_ITEMS);
  MessageRef cue = korvel::GetMessageFromPool(korvel::FourCC("dbod"));
  EXPECT_EQ(0, cue->AddString("o_name", "Added"));
  EXPECT_EQ(0, set->AddMessage((std::string("default/cues/") + id).c_str(), cue));
  // The title on the batch is what gives the change an entry in the undo history; the hub-return
  // test relies on that entry.
  Message batch(korvel::PR_COMMAND_BATCH);
  EXPECT_EQ(0, batch.AddString(CUE_NAME_UNDO_TITLE, "Add cue"));
  EXPECT_EQ(0, batch.AddMessage(PR_NAME_KEYS, set));
  EXPECT_TRUE(c.Send(batch));
  EXPECT_TRUE(c.Sync());
}

TEST_F(CuedTest, AFreshSaveHoldsTheDefaultProjectAndALoadPutsItBack) {
  StartServing();
  FramedTestClient console;
  ASSERT_TRUE(ConnectConsole(console));
  const MessageRef fresh = Save(console, 41);
  ASSERT_TRUE(fresh.IsValid());
  korvel::int32 id = 0, format = 0;
  // The request ID comes back in the reply. The two saves use different ones, 41 and 42, and the
  // first is checked here.
  EXPECT_EQ(0, fresh->FindInt32("requestID", id));
  EXPECT_EQ(41, id);
  EXPECT_EQ(0, fresh->FindInt32("proj_format", format));
  EXPECT_EQ(9, format);
  EXPECT_EQ(26u, ChildCount(*fresh, "csets"));
  EXPECT_EQ(61u, ChildCount(*fresh, "psets"));
  EXPECT_EQ(61u, ChildCount(*fresh, "stypes"));
  EXPECT_EQ(1u, ChildCount(*fresh, "cuelists"));
  EXPECT_EQ(0u, ChildCount(*fresh, "cues"));

  // Every other session's computer is marked dirty, cued's own sessions too: its links (on
  // 127.0.0.1) and its UDP services (discovery, Lemur watch: no peer, "<unknown>"); the
  // console's mark is the one a save clears.
  auto consoleMarks = [&] {
    std::vector<std::string> marks = NodeNames(console, "vtproj/dirty/*");
    auto endsWith = [](const std::string& path, const std::string& tail) {
      return path.size() >= tail.size() &&
             path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    // remove_if moves the kept paths to the front and returns their new end; erase then cuts off
    // the rest, so the size counts the console's marks alone.
    marks.erase(std::remove_if(marks.begin(), marks.end(),
                               [&](const std::string& path) {
                                 return endsWith(path, "/127.0.0.1") ||
                                        endsWith(path, "/<unknown>");
                               }),
                marks.end());
    return marks;
  };
  AddCue(console, "7");
  // The mark may appear after AddCue's pong, so it is polled for. It must be seen before the save,
  // or its later absence would prove nothing.
  ASSERT_TRUE(korvel::testing::WaitFor([&] { return consoleMarks().size() == 1; }, 500, 10));
  const MessageRef withCue = Save(console, 42);
  ASSERT_TRUE(withCue.IsValid());
  EXPECT_EQ(1u, ChildCount(*withCue, "cues"));
  ASSERT_TRUE(korvel::testing::WaitFor([&] { return consoleMarks().empty(); }, 500, 10));

  // Loading the fresh project takes the cue away again.
  fresh->what = CUE_COMMAND_LOAD_PROJECT;
  // The saved reply serves as the load request once its code is changed, so a save and a load
  // share one layout.
  ASSERT_TRUE(console.Send(*fresh));
  ASSERT_TRUE(console.Sync());
  EXPECT_TRUE(NodeNames(console, "vtproj/default/cues/7").empty());
  EXPECT_EQ(26u, NodeNames(console, "vtproj/default/csets/*").size());
  // A load leaves no undo node behind: the step recorded for cue 7 is gone along with the cue.
  EXPECT_TRUE(NodeNames(console, "vtproj/default/undo").empty());
}

TEST_F(CuedTest, AfterTheHubReturnsTheProjectAndLogAreBackWithoutTheHistory) {
  StartServing();
  FramedTestClient console;
  ASSERT_TRUE(ConnectConsole(console));
  AddCue(console, "7");
  // The history is shown to exist before the link drops, so that its absence in the next pass
  // means something.
  ASSERT_EQ(1u, NodeNames(console, "vtproj/default/undo").size());

  hub.DropLink();
  EXPECT_TRUE(console.WaitForClose());
  ASSERT_TRUE(hub.AcceptLink());
  ASSERT_TRUE(cued.WaitForOutput(kServing + std::to_string(consolePort), 2)) << cued.Output();
  FramedTestClient again;
  ASSERT_TRUE(ConnectConsole(again));
  EXPECT_EQ(1u, NodeNames(again, "vtproj/default/cues/7").size());
  EXPECT_EQ(61u, NodeNames(again, "vtproj/default/stypes/*").size());
  // The cue and the default folders survive the change of pass, but the undo history starts empty.
  EXPECT_TRUE(NodeNames(again, "vtproj/default/undo").empty());
  bool resetLogged = false;
  for (const MessageRef& m : GetData(again, "vtproj/log/*")) {
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) {
      MessageRef entry;
      const char* text = nullptr;
      // The text pointer is null until FindString succeeds, and the chained conditions keep a
      // std::string from being built on a null pointer.
      if (m->FindMessage(*name, entry) == 0 && entry->FindString("o_name", text) == 0 &&
          std::string(text).find("has lost its connection to kztpcomd") != std::string::npos) {
        resetLogged = true;
      }
    }
  }
  EXPECT_TRUE(resetLogged);
}

TEST_F(CuedTest, AnEvictionEndsTheConsolesTheAllowListNoLongerHolds) {
  const std::string why = korvel::testing::SystemVUnavailableReason();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string key = korvel::testing::UniqueAreaName("cued-evict-");
  const std::string area = key + "_allowedips";
  korvel::SharedMemory shm;
  // Eight bytes hold two addresses of 4 bytes each; loopback is among them at first, so both
  // consoles get in.
  ASSERT_EQ(0, shm.SetArea(area.c_str(), 8, true));
  korvel::uint32* ips = reinterpret_cast<korvel::uint32*>(shm.GetAreaPointer());
  ips[0] = korvel::Inet_AtoN("10.0.0.7");
  ips[1] = korvel::Inet_AtoN("127.0.0.1");
  shm.UnlockArea();

  StartServing({"shmem=" + key});
  FramedTestClient a, b;
  ASSERT_TRUE(ConnectConsole(a));
  ASSERT_TRUE(ConnectConsole(b));
  // Both consoles must be seen working before the list changes; otherwise the closes below could
  // come from the refusal at connect time.
  ASSERT_TRUE(a.Sync());
  ASSERT_TRUE(b.Sync());
  // Only 10.0.0.7 is left allowed; an eviction request ends both loopback consoles.
  ASSERT_EQ(0, shm.LockAreaReadWrite());
  // Loopback is overwritten rather than the area shrunk: the size stays at 8 bytes and both slots
  // now hold 10.0.0.7.
  ips[1] = korvel::Inet_AtoN("10.0.0.7");
  shm.UnlockArea();
  Message evict(CUE_COMMAND_EVICT_SESSIONS);
  // The list is changed before the request goes out, since the change alone sends nothing to cued.
  // The console that asks is itself no longer listed and is closed too.
  ASSERT_TRUE(a.Send(evict));
  EXPECT_TRUE(a.WaitForClose());
  EXPECT_TRUE(b.WaitForClose());
  // The project session on the hub link has no port: the pass goes on.
  EXPECT_EQ(0, cued.Count("cued exiting."));
  shm.UnsetArea();
  korvel::testing::RemoveArea(area.c_str());
}

}  // namespace
}  // namespace vexo
