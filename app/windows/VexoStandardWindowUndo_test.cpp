// The console window's undo and redo: the Edit entries that follow the project server's undo and
// redo nodes and the owner rule, and the commands they send; first against a window that records
// its links, then against the simulator's cued, where an undo restores the project.
#include <gtest/gtest.h>

#include <string>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/CommandRecordingTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::String;
using testing::CommandRecordingWindow;

constexpr uint32 kUndo = korvel::FourCC("CueR");
constexpr uint32 kRedo = korvel::FourCC("CueS");
constexpr uint32 kClearUndo = korvel::FourCC("Cue[");

// A node of the server's undo or redo stack; a null field is left out.
MessageRef Step(const char* title, const int32* token, const char* owner) {
  MessageRef node = korvel::GetMessageFromPool();
  if (title != nullptr) {
    EXPECT_EQ(0, node()->AddString("undotitle", title));
  }
  if (token != nullptr) {
    EXPECT_EQ(0, node()->AddInt32("undotoken", *token));
  }
  if (owner != nullptr) {
    EXPECT_EQ(0, node()->AddString("undoowner", owner));
  }
  return node;
}

void TellClientName(VexoStandardWindow& w, const char* client) {
  korvel::Message parameters(korvel::PR_RESULT_PARAMETERS);
  ASSERT_EQ(0, parameters.AddString(korvel::PR_NAME_SESSION_ROOT,
                                    String("/") + client + "/4"));
  w.HandleProjectServerParameters(parameters);
  ASSERT_EQ(String(client), w.GetClientHostText());
}

// The token sent in the only command of code what since the last clear; -2 when there is none
// or more than one.
long SentToken(const CommandRecordingWindow& w, uint32 what) {
  const auto sent = w.CommandsOf(kProjectServerLinkTag, what);
  int32 token = -2;
  if (sent.size() != 1 || sent[0].msg()->FindInt32("undotoken", token) != korvel::B_NO_ERROR) {
    return -2;
  }
  return token;
}

TEST(VexoStandardWindowUndoTest, TheEditEntriesFollowTheNodesAndOnlyThisConsolesStepsAreSent) {
  if (testing::RunInOwnProcess()) return;
  testing::CommandRecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  CommandRecordingWindow& w = *s.window;
  TellClientName(w, "10.0.0.5");
  ASSERT_TRUE(w.Refresh());
  EXPECT_EQ("Undo (Unavailable)", w.Text("Undo"));
  EXPECT_FALSE(w.Enabled("Undo"));
  EXPECT_FALSE(w.Enabled("Clear Undo History"));
  w.sent.clear();
  w.Undo();
  w.Redo();
  EXPECT_TRUE(w.sent.empty()) << "no step, nothing to undo";

  const int32 zero = 0;
  const int32 seven = 7;
  const struct {
    const char* what;
    MessageRef undo, redo;  // null: the node went away
    const char* undoText;
    const char* redoText;
    bool undoEnabled, redoEnabled, clearEnabled;
    long undoSent, redoSent;  // -2: nothing sent
  } cases[] = {
      {"this console's steps, token 0 included", Step("Move Cue", &zero, "10.0.0.5"),
       Step("Rock & Roll", &seven, "10.0.0.5"), "Undo Move Cue", "Redo Rock && Roll", true, true,
       true, 0, 7},
      {"another console's steps", Step("Rename", &seven, "10.0.0.9"),
       Step("Delete", &zero, "10.0.0.50"), "Undo Rename", "Redo Delete", false, false, true, 7, 0},
      {"a step without owner can be undone from no console", Step("Paste", &seven, nullptr),
       Step(nullptr, nullptr, nullptr), "Undo Paste", "Redo (Unavailable)", false, false, true, 7,
       -2},
      {"nodes gone", MessageRef(), MessageRef(), "Undo (Unavailable)", "Redo (Unavailable)", false,
       false, false, -2, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.AuxAutomationWatcherEntryUpdated("default/undo", c.undo, VexoStandardWindow::kProjectWatcherTag);
    w.AuxAutomationWatcherEntryUpdated("default/redo", c.redo, VexoStandardWindow::kProjectWatcherTag);
    ASSERT_TRUE(w.Refresh());
    EXPECT_EQ(c.undoText, w.Text("Undo"));
    EXPECT_EQ(c.redoText, w.Text("Redo"));
    EXPECT_EQ(c.undoEnabled, w.Enabled("Undo"));
    EXPECT_EQ(c.redoEnabled, w.Enabled("Redo"));
    EXPECT_EQ(c.clearEnabled, w.Enabled("Clear Undo History"));
    // The slots send whatever step is known; the menu's state keeps other consoles' steps away.
    w.sent.clear();
    w.Undo();
    w.Redo();
    EXPECT_EQ(c.undoSent, SentToken(w, kUndo));
    EXPECT_EQ(c.redoSent, SentToken(w, kRedo));
  }

  // Clearing asks no question and sends an empty 'Cue['.
  w.sent.clear();
  w.ClearUndoStack();
  const auto clears = w.CommandsOf(kProjectServerLinkTag, kClearUndo);
  ASSERT_EQ(1u, clears.size());
  EXPECT_FALSE(clears[0].msg()->HasNames());

  // A disconnect forgets both steps; after the reconnect they stay unavailable until the nodes
  // come again.
  w.AuxAutomationWatcherEntryUpdated("default/undo", Step("Move Cue", &zero, "10.0.0.5"),
                                     VexoStandardWindow::kProjectWatcherTag);
  w.DisconnectFromServers();
  w.ConnectedToMixer();
  w.ConnectedToAutomation();
  w.AllConnected();
  ASSERT_TRUE(w.Refresh());
  EXPECT_EQ(-1, w.GetUndoToken());
  EXPECT_EQ("Undo (Unavailable)", w.Text("Undo"));
  EXPECT_FALSE(w.Enabled("Undo"));
  EXPECT_FALSE(w.Enabled("Clear Undo History"));
}

// Against cued: a named batch of this window becomes its undo step, Undo takes the change back
// and the step moves to the redo side.
class VexoStandardWindowUndoCuedTest : public testing::WindowLinksTest {};

TEST_F(VexoStandardWindowUndoCuedTest, AnUndoFromTheMenuRestoresTheProject) {
  if (testing::RunInOwnProcess()) return;
  StartServers();
  StartWindow(true);
  ConnectAndWait();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->GetClientHostText().HasChars(); }));

  // The node the step changes, followed through a watcher of the window's project gateway.
  MessageRef seen;
  bool removed = false;
  struct Watcher : public IAutomationSubscriber {
    explicit Watcher(IAutomationUpdateGateway* g) : IAutomationSubscriber(g) {}
    void AutomationEntryUpdated(const String&, const MessageRef& node) override {
      (*seen) = node;
      *removed = !node.IsValid();
    }
    MessageRef* seen = nullptr;
    bool* removed = nullptr;
  } watcher(_w->GetProjectGateway());
  watcher.seen = &seen;
  watcher.removed = &removed;
  ASSERT_EQ(0, _w->GetProjectGateway()->AddAutomationSubscription(
                   "default/notes/1", korvel::QueryFilterRef(), &watcher, true));

  MessageRef note = korvel::GetMessageFromPool();
  ASSERT_EQ(0, note()->AddString("text", "Opening & Act 1"));
  _w->GetProjectGateway()->BeginGatewayOperationBatch("Add Note");
  ASSERT_EQ(0, _w->GetProjectGateway()->UploadAutomationNodeValue("default/notes/1", note, 0,
                                                                  nullptr, nullptr));
  ASSERT_EQ(0, _w->GetProjectGateway()->EndGatewayOperationBatch());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return seen.IsValid(); })) << _servers->Outputs();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    _w->ScheduleUpdateWindowStatus();
    return _w->GetUndoToken() >= 0 && _w->GetMenuAction("Undo")->isEnabled();
  })) << _servers->Outputs();
  EXPECT_EQ("Undo Add Note", _w->GetMenuAction("Undo")->text().toStdString());
  EXPECT_EQ(-1, _w->GetRedoToken());

  _w->GetMenuAction("Undo")->trigger();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return removed; })) << _servers->Outputs();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    _w->ScheduleUpdateWindowStatus();
    return _w->GetRedoToken() >= 0 && _w->GetMenuAction("Redo")->isEnabled();
  }));
  EXPECT_EQ("Redo Add Note", _w->GetMenuAction("Redo")->text().toStdString());

  _w->GetMenuAction("Redo")->trigger();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return seen.IsValid(); }));
  const char* text = "";
  EXPECT_EQ(0, seen()->FindString("text", text));
  EXPECT_STREQ("Opening & Act 1", text);
  watcher.SetAutomationGateway(nullptr);
}

}  // namespace
}  // namespace vexo
