// The console window's readable item names and the forced deletion it sends when the user agrees
// to delete what the project server refused to, against a window that records its links.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <string>
#include <vector>

#include <map>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/CommandRecordingTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::CommandRecordingWindow;

constexpr uint32 kForceRemove = korvel::FourCC("CueH");

TEST(VexoStandardWindowForcedDeletionTest, NodePathsGetReadableNames) {
  if (testing::RunInOwnProcess()) return;
  testing::CommandRecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"default/subcues/17", "Subcue 17"},  // never named a cue
      {"/10.0.0.2/0/vtproj/default/cuelists/3", "Cue List 3"},
      {"default/cuelists/3/cues/12", "Cue 12"},
      {"default/csets/4", "Index Set 4"},
      {"default/psets/2", "Control Point Set 2"},
      {"default/stypes/9", "Subcue Type 9"},
      {"default/notes", "Item 0"},
      {"default/notes/41", "Item 41"},
      {"default/psets", "Item 0"},  // a pattern without a '/' after it counts as not found
      {"notes", "Item"},
      {"", "Item"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, s.window->GetHumanReadableNodeName(c.path).toStdString()) << c.path;
  }
  // The helper leaves the result alone when its pattern does not match.
  QString result = QStringLiteral("unchanged");
  EXPECT_EQ(korvel::B_ERROR, s.window->GetHumanReadableNodeNameAux("default/psets/2", "cues",
                                                                   QStringLiteral("Cue"), result));
  EXPECT_EQ("unchanged", result.toStdString());
}

// A deletes-failed result: the given node paths as string fields, "checkrefs" when category is
// given, and an int32 beside them as the server sends.
MessageRef Result(const std::vector<std::string>& paths, const char* category) {
  MessageRef result = korvel::GetMessageFromPool(korvel::FourCC("Cres"));
  for (const std::string& p : paths) EXPECT_EQ(0, result()->AddString(p.c_str(), "x"));
  if (category != nullptr) {
    MessageRef which = korvel::GetMessageFromPool();
    EXPECT_EQ(0, which()->AddString("checkrefs", category));
    EXPECT_EQ(0, result()->AddMessage("checkrefs", which));
  }
  EXPECT_EQ(0, result()->AddInt32("odcnt", static_cast<int32>(paths.size())));
  return result;
}

TEST(VexoStandardWindowForcedDeletionTest, YesForcesTheDeletionInOneNamedBatch) {
  if (testing::RunInOwnProcess()) return;
  testing::CommandRecordingSetup s;
  ASSERT_NE(s.window, nullptr);
  CommandRecordingWindow& w = *s.window;
  const struct {
    const char* what;
    int button;
    MessageRef result;
    int commands;  // 'CueH' sent: 0 or 1
    std::vector<std::string> keys;
    const char* removeRefs;  // null: no "removerefs"
  } cases[] = {
      {"two referenced cue lists",
       QMessageBox::Yes,
       Result({"/10.0.0.2/0/vtproj/default/cuelists/3", "/10.0.0.2/0/vtproj/default/cuelists/7"},
              "cuelists"),
       1,
       {"default/cuelists/3", "default/cuelists/7"},
       "cuelists"},
      {"without checkrefs, a path without vtproj and one that is empty after it",
       QMessageBox::Yes,
       Result({"default/subcues/17", "/h/0/vtproj/"}, nullptr),
       1,
       {"default/subcues/17"},
       nullptr},
      {"only checkrefs", QMessageBox::Yes, Result({}, "cues"), 1, {}, "cues"},
      {"cancel", QMessageBox::Cancel, Result({"/h/0/vtproj/default/cues/1"}, "cues"), 0, {}, nullptr},
      {"closed", -1, Result({"/h/0/vtproj/default/cues/1"}, "cues"), 0, {}, nullptr},
      {"no result", QMessageBox::Yes, MessageRef(), 0, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.sent.clear();
    w.DeletesFailedResponse(c.button, c.result);
    const auto removes = w.CommandsOf(kProjectServerLinkTag, kForceRemove);
    ASSERT_EQ(static_cast<size_t>(c.commands), removes.size());
    if (c.commands == 0) {
      EXPECT_TRUE(w.sent.empty());
      continue;
    }
    const korvel::Message& m = *removes[0].msg();
    EXPECT_EQ("Force-Delete Items", removes[0].batchTitle);
    EXPECT_EQ(c.keys, CommandRecordingWindow::Strings(m, korvel::PR_NAME_KEYS));
    const char* refs = nullptr;
    if (c.removeRefs == nullptr) {
      EXPECT_NE(korvel::B_NO_ERROR, m.FindString("removerefs", refs));
    } else {
      ASSERT_EQ(korvel::B_NO_ERROR, m.FindString("removerefs", refs));
      EXPECT_STREQ(c.removeRefs, refs);
    }
  }
}

// Against cued: a cue that a cue list entry refers to is refused with a 'Cres' result; the
// forced deletion then takes the cue and the entry away.
class VexoStandardWindowForcedDeletionCuedTest : public testing::WindowLinksTest {};

// Follows which of its paths exist on the project server.
struct NodeWatcher : public IAutomationSubscriber {
  explicit NodeWatcher(IAutomationUpdateGateway* g) : IAutomationSubscriber(g) {}
  void AutomationEntryUpdated(const korvel::String& path, const MessageRef& node) override {
    present[path.Cstr()] = node.IsValid();
  }
  bool Has(const std::string& suffix) const {
    for (const auto& p : present) {
      if (p.second && p.first.size() >= suffix.size() &&
          p.first.compare(p.first.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
    }
    return false;
  }
  std::map<std::string, bool> present;
};

TEST_F(VexoStandardWindowForcedDeletionCuedTest, AReferencedCueIsDeletedWhenForced) {
  if (testing::RunInOwnProcess()) return;
  StartServers();
  StartWindow(true);
  ConnectAndWait();
  CompleteAutomationUpdateGateway* project = _w->GetProjectGateway();
  NodeWatcher watcher(project);
  ASSERT_EQ(0, project->AddAutomationSubscription("default/cues/4", korvel::QueryFilterRef(),
                                                  &watcher, true));
  ASSERT_EQ(0, project->AddAutomationSubscription("default/cuelists/1/I1",
                                                  korvel::QueryFilterRef(), &watcher, true));
  MessageRef entry = korvel::GetMessageFromPool();
  ASSERT_EQ(0, entry()->AddInt32("ce_cueid", 4));
  ASSERT_EQ(0, project->UploadAutomationNodeValue("default/cues/4", korvel::GetMessageFromPool(),
                                                  0, nullptr, nullptr));
  ASSERT_EQ(0, project->UploadAutomationNodeValue("default/cuelists/1/I1", entry, 0, nullptr,
                                                  nullptr));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return watcher.Has("default/cues/4") && watcher.Has("default/cuelists/1/I1");
  })) << _servers->Outputs();

  // The delete that checks references first, as the project's views send it.
  MessageRef refused;
  QObject::connect(&_w->GetProjectLink(), &VexoMessageTransceiverHandler::MessageReceived,
                   [&](const MessageRef& m) {
                     if (m->what == korvel::FourCC("Cres")) refused = m;
                   });
  MessageRef check = korvel::GetMessageFromPool(kForceRemove);
  ASSERT_EQ(0, check()->AddString("checkrefs", "cues"));
  ASSERT_EQ(0, check()->AddString(korvel::PR_NAME_KEYS, "default/cues/4"));
  ASSERT_EQ(0, project->SendMessageToGateway(check, nullptr));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return refused.IsValid(); })) << _servers->Outputs();
  std::vector<std::string> names;
  korvel::MessageFieldNameIterator fields(*refused(), korvel::TYPE_CODE_STRING);
  for (const korvel::String* n; (n = fields.GetNextFieldNameString()) != nullptr;) {
    names.push_back(_w->GetHumanReadableNodeName(*n).toStdString());
  }
  EXPECT_EQ(std::vector<std::string>{"Cue 4"}, names);
  EXPECT_TRUE(watcher.Has("default/cues/4"));

  // Cancel sends nothing; Yes forces the deletion, the entry that referred to the cue included.
  _w->DeletesFailedResponse(QMessageBox::Cancel, refused);
  _w->DeletesFailedResponse(QMessageBox::Yes, refused);
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return !watcher.Has("default/cues/4") && !watcher.Has("default/cuelists/1/I1");
  })) << _servers->Outputs();
  // The server recorded the deletion as one undo step of that name.
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    _w->ScheduleUpdateWindowStatus();
    return _w->GetMenuAction("Undo")->text() == QStringLiteral("Undo Force-Delete Items");
  })) << _w->GetMenuAction("Undo")->text().toStdString();
  watcher.SetAutomationGateway(nullptr);
}

}  // namespace
}  // namespace vexo
