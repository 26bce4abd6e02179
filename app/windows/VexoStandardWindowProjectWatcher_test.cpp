// The console window's watcher dispatch: the project server's nodes of this console and of
// others, the handlers of the shared project nodes, and the table of other windows from the
// host daemon's "vexo" nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

// Declared ahead of the window in each test, so it is destroyed after it: locals go in reverse
// order, and the window must not outlive the application.
struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// Records what reaches the handlers of the shared project nodes.
class WatchedWindow : public VexoStandardWindow {
 public:
  WatchedWindow()
      : VexoStandardWindow(kLogWindowType, testing::ProgramArguments(), kAllWindowTypesMask,
                           nullptr, Qt::WindowFlags()) {}
  void HandleNewProjectTitle(const korvel::MessageRef& node, bool isDefault) override {
    Note(isDefault ? "deftitle" : "title", node);
  }
  void HandleUndoUpdate(const korvel::MessageRef& node, bool isRedo) override {
    Note(isRedo ? "redo" : "undo", node);
  }
  void HandleKeyMappingNode(const korvel::String& path, const korvel::MessageRef& node) override {
    // One handler serves the whole subtree, so the path is recorded too; this shows that it
    // arrives uncut.
    Note(std::string("kmap ") + path.Cstr(), node);
  }
  void HandleAccessPolicyNode(const korvel::String& path,
                              const korvel::MessageRef& node) override {
    Note(std::string("policy ") + path.Cstr(), node);
  }
  // The sign tells an update from a removal: a valid title node gives "title+", a null one
  // "title-".
  void Note(const std::string& what, const korvel::MessageRef& node) {
    calls.push_back(what + (node.IsValid() ? "+" : "-"));
  }
  std::vector<std::string> calls;
};

// The code matters only for host window nodes, where it is the window type that goes into the
// order tag.
korvel::MessageRef Node(uint32 what = 0) { return korvel::GetMessageFromPool(what); }

// Lower numbers are more severe: the alert test uses 2 for an error and 3 for a warning, and 4 is
// what the window reports when nothing is unseen.
korvel::MessageRef LogEntry(int severity, const char* name) {
  korvel::MessageRef m = Node();
  EXPECT_EQ(0, m()->AddInt8("le_sev", static_cast<korvel::int8>(severity)));
  EXPECT_EQ(0, m()->AddString("o_name", name));
  return m;
}

// The dispatcher compares these tags as plain pointers to learn which watcher an update came from;
// it does not look through them.
void* const kProject = VexoStandardWindow::kProjectWatcherTag;
void* const kHost = VexoStandardWindow::kHostWatcherTag;

TEST(VexoStandardWindowProjectWatcherTest, OnlyThisConsolesNodesChangeItsStatusAndAlert) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  WatchedWindow w;

  // Before the server names the client, no per-client node is taken.
  w.AuxAutomationWatcherEntryUpdated("dirty/", Node(), kProject);
  // With no client text yet, "dirty/" would equal the prefix joined to an empty name. Only the
  // check for a known client keeps it from marking the project modified.
  EXPECT_FALSE(w.IsProjectModified());

  korvel::MessageRef params = Node(korvel::PR_RESULT_PARAMETERS);
  ASSERT_EQ(0, params()->AddString(korvel::PR_NAME_SESSION_ROOT, "/192.168.3.4/17"));
  w.MessageReceivedFromAutomation(params);
  EXPECT_STREQ(w.GetClientHostText().Cstr(), "192.168.3.4");
  EXPECT_EQ(w.GetSessionNumber(), 17);

  // Another console's nodes, a longer path and a bad watcher number change nothing.
  w.AuxAutomationWatcherEntryUpdated("dirty/192.168.3.44", Node(), kProject);
  // Together with the address ending in .44, this shows that the whole path is compared: both
  // begin with this console's own path and would pass a prefix test.
  w.AuxAutomationWatcherEntryUpdated("dirty/192.168.3.4/x", Node(), kProject);
  w.AuxAutomationWatcherEntryUpdated("dirty/192.168.3.4", Node(), reinterpret_cast<void*>(3));
  w.AuxAutomationWatcherEntryUpdated("logi/10.0.0.1", LogEntry(1, "other"), kProject);
  EXPECT_FALSE(w.IsProjectModified());
  EXPECT_EQ(w.GetUnseenLogSeverity(), 4u);

  // An empty node is enough, since the mere presence of the dirty node means unsaved changes and
  // its removal means none.
  w.AuxAutomationWatcherEntryUpdated("dirty/192.168.3.4", Node(), kProject);
  EXPECT_TRUE(w.IsProjectModified());
  w.AuxAutomationWatcherEntryUpdated("dirty/192.168.3.4", korvel::MessageRef(), kProject);
  EXPECT_FALSE(w.IsProjectModified());

  // The log alert blinks past the threshold only; a removal resets it.
  w.SetLogNotifierThreshold(2, false);  // errors
  // Severity 3 is milder than the threshold of 2, so it is noted as unseen but does not blink; the
  // entry of severity 2 just below reaches the threshold and does.
  w.AuxAutomationWatcherEntryUpdated("logi/192.168.3.4", LogEntry(3, "a warning"), kProject);
  EXPECT_EQ(w.GetUnseenLogSeverity(), 3u);
  EXPECT_FALSE(w.GetLogAlert()->IsBlinking());
  w.AuxAutomationWatcherEntryUpdated("logi/192.168.3.4", LogEntry(2, "an error"), kProject);
  EXPECT_EQ(w.GetUnseenLogSeverity(), 2u);
  EXPECT_TRUE(w.GetLogAlert()->IsBlinking());
  w.AuxAutomationWatcherEntryUpdated("logi/192.168.3.4", korvel::MessageRef(), kProject);
  EXPECT_EQ(w.GetUnseenLogSeverity(), 4u);
  EXPECT_FALSE(w.GetLogAlert()->IsBlinking());

  // The project path follows "saveto" and empties without it.
  korvel::MessageRef path = Node();
  ASSERT_EQ(0, path()->AddString("saveto", "/shows/tour.vtp"));
  w.AuxAutomationWatcherEntryUpdated("default/ppath/192.168.3.4", path, kProject);
  EXPECT_STREQ(w.GetProjectFileName().Cstr(), "/shows/tour.vtp");
  w.AuxAutomationWatcherEntryUpdated("default/ppath/10.0.0.1", Node(), kProject);
  EXPECT_STREQ(w.GetProjectFileName().Cstr(), "/shows/tour.vtp");
  // A node that exists but has no "saveto" empties the path just as a removed node does, rather
  // than leaving the old one standing.
  w.AuxAutomationWatcherEntryUpdated("default/ppath/192.168.3.4", Node(), kProject);
  EXPECT_STREQ(w.GetProjectFileName().Cstr(), "");
}

TEST(VexoStandardWindowProjectWatcherTest, SharedProjectNodesReachTheirHandlers) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  WatchedWindow w;
  struct Case {
    const char* path;
    bool node;
    const char* call;  // null: ignored
  };
  // The last three are near misses: "default/titles" is longer than the exact path,
  // "default/kmaps" lacks the slash that the prefix ends in, and "cues/3" matches no branch.
  const Case cases[] = {
      {"default/title", true, "title+"},
      {"default/deftitle", false, "deftitle-"},
      {"default/undo", true, "undo+"},
      {"default/redo", false, "redo-"},
      {"default/kmaps/7", true, "kmap default/kmaps/7+"},
      {"default/policies/2/apdata", true, "policy default/policies/2/apdata+"},
      {"default/titles", true, nullptr},
      {"default/kmaps", true, nullptr},
      {"cues/3", true, nullptr},
  };
  for (const Case& c : cases) {
    w.calls.clear();
    w.AuxAutomationWatcherEntryUpdated(c.path, c.node ? Node() : korvel::MessageRef(), kProject);
    // The same path from the host daemon is no project node.
    w.AuxAutomationWatcherEntryUpdated(c.path, Node(), kHost);
    // Checked after both updates, so a call wrongly caused by the host watcher would show as an
    // extra entry.
    if (c.call == nullptr) {
      EXPECT_TRUE(w.calls.empty()) << c.path;
    } else {
      EXPECT_EQ(w.calls, std::vector<std::string>{c.call}) << c.path;
    }
  }
  // None of the paths has the three-part form ending in a "vexo" node, so the host updates above
  // must not have added a window either.
  EXPECT_EQ(w.GetOtherWindows().GetNumItems(), 0u);
}

TEST(VexoStandardWindowProjectWatcherTest, OtherWindowsAreKeptSortedByTheirOrderTags) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  WatchedWindow w;
  const uint32 type = kLogWindowType;
  // Session 12 is added before session 3, so a table that merely kept the order of arrival would
  // fail the comparison.
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/12/vexo", Node(type), kHost);
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/3/vexo", Node(type), kHost);
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/5/vexo", Node(WindowTypeCode('A')), kHost);
  // Deeper, shallower and other nodes, and a session that is no number, are ignored.
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/12/vexo/extra", Node(type), kHost);
  // This path has two parts instead of three, the next one's last part does not begin with "vexo",
  // and "x" does not parse as a session number.
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/4", Node(type), kHost);
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/4/guiclient", Node(type), kHost);
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/x/vexo", Node(type), kHost);

  // Reads the table in its own iteration order, since that order is what the test is about.
  auto order = [&] {
    std::vector<std::pair<std::string, int32>> out;
    auto it = w.GetOtherWindows().GetIterator();
    const korvel::String* key = nullptr;
    const korvel::MessageRef* value = nullptr;
    while (it.GetNextKeyAndValue(key, value) == korvel::B_NO_ERROR) {
      // Stays -1 if the entry has no tag, which no expected value can equal because the base tags
      // are checked to be positive.
      int32 tag = -1;
      (void)(*value)()->FindInt32(kWindowSessionIDField, tag);
      out.emplace_back(key->Cstr(), tag);
    }
    return out;
  };
  // Asking for session 0 gives the base of the type; a session's tag is expected to be that base
  // plus its number, as in log + 3 for session 3.
  const int32 log = w.GetWindowSessionOrderTag(type, 0);
  const int32 chat = w.GetWindowSessionOrderTag(WindowTypeCode('A'), 0);
  ASSERT_GT(log, 0);
  ASSERT_GT(chat, 0);
  std::vector<std::pair<std::string, int32>> expected = {
      {"/127.0.0.1/3/vexo", log + 3}, {"/127.0.0.1/12/vexo", log + 12}, {"/127.0.0.1/5/vexo", chat + 5}};
  // Which of the two types sorts first is not assumed here; the expected list is ordered by the
  // tags themselves.
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(order(), expected);

  // A new state of session 12 replaces the old; a removal takes the entry out.
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/12/vexo", Node(WindowTypeCode('A')), kHost);
  w.AuxAutomationWatcherEntryUpdated("/127.0.0.1/3/vexo", korvel::MessageRef(), kHost);
  expected = {{"/127.0.0.1/5/vexo", chat + 5}, {"/127.0.0.1/12/vexo", chat + 12}};
  EXPECT_EQ(order(), expected);
}

}  // namespace
}  // namespace vexo
