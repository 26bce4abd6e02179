// The subcue editor host against the simulator's cued run as a process, through the project
// gateway of a connected window, with an editor of the test's own: edits reach the stored payload
// without coming back, a subcue shown through a cue entry is edited for that entry alone while its
// other users keep what they had, the link and the lock make the editor read-only, and a split
// gives the subcue and new library subcues their type strings.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/editors/SubcueEditorTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/ProjectWidgetTestSupport.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEditorWidgetTestSupport.h"
#include "app/windows/AccessPoliciesTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using testing::PayloadArchive;
using testing::PayloadLevel;
using testing::SubcueEntryArchive;
using testing::SubcueHeaderArchive;
using testing::TestSubcueEditor;
using Nodes = std::map<std::string, korvel::MessageRef>;

class SubcueEditorWidgetCuedTest : public testing::WindowLinksTest {
 protected:
  void StartAll() {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));
  }
  // Stores the nodes in one batch.
  void Put(const Nodes& nodes) {
    IAutomationUpdateGateway* gw = _w->GetProjectGateway();
    gw->BeginGatewayOperationBatch(korvel::String("Set up"));
    for (const auto& n : nodes) {
      ASSERT_EQ(0, gw->UploadAutomationNodeValue(korvel::String(n.first.c_str()), n.second, 0,
                                                 nullptr, nullptr));
    }
    ASSERT_EQ(0, gw->EndGatewayOperationBatch());
  }
  // The nodes matching pattern as cued holds them now: path -> data.
  Nodes Fetch(const char* pattern) {
    testing::RecordingAutomationSubscriber reader(_w->GetProjectGateway());
    korvel::Queue<korvel::String> paths;
    (void)paths.AddTail(korvel::String(pattern));
    Nodes out;
    if (_w->GetProjectGateway()->RequestAutomationNodeSubtrees(
            paths, korvel::Queue<korvel::QueryFilterRef>(), korvel::String("fetch"), 0,
            &reader) != 0 ||
        !WaitUntil(*_servers, [&] { return reader.lastResults.IsValid(); })) {
      ADD_FAILURE() << "no subtrees of " << pattern;
      return out;
    }
    korvel::MessageFieldNameIterator it(*reader.lastResults, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) {
      korvel::MessageRef node, data;
      if (name->StartsWith("default/") && reader.lastResults->FindMessage(*name, node) == 0 &&
          node->FindMessage("data", data) == 0) {
        out[name->Cstr()] = data;
      }
    }
    return out;
  }
  int32 EntrySubcue(const Nodes& entries, const std::string& path) {
    auto it = entries.find(path);
    if (it == entries.end()) return -2;
    VexoSubcueEntry entry;
    return (entry.SetFromArchive(*it->second) == 0) ? entry.GetSubcueID() : -3;
  }
  // Waits until cued stores level in subcue id's payload.
  bool WaitForLevel(int id, int32 level) {
    const std::string path = "default/subcues/" + std::to_string(id) + "/scd";
    return WaitUntil(*_servers, [&] {
      const Nodes n = Fetch(path.c_str());
      return n.count(path) != 0 && PayloadLevel(n.at(path)) == level;
    });
  }
  // The subcue ids other than known that cued holds.
  std::vector<int> OtherSubcues(const std::set<int>& known) {
    std::vector<int> ids;
    for (const auto& n : Fetch("default/subcues/*")) {
      const int id = atoi(n.first.c_str() + strlen("default/subcues/"));
      if (known.count(id) == 0) ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(SubcueEditorWidgetCuedTest, EditsThroughAnEntryLeaveTheSubcuesOtherUsersOnACopy) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_NO_FATAL_FAILURE(Put({{"default/subcues/41", SubcueHeaderArchive("Shared", 0, "Lead")},
                               {"default/subcues/41/scd", PayloadArchive(0, 10)},
                               {"default/cues/31", testing::CueArchive("First")},
                               {"default/cues/31/1", SubcueEntryArchive(41)},
                               {"default/cues/32", testing::CueArchive("Second")},
                               {"default/cues/32/1", SubcueEntryArchive(41)}}));
  ASSERT_TRUE(WaitForLevel(41, 10)) << _servers->Outputs();

  SubcueEditorWidget host(5, _w->GetProjectGateway(), _w->GetMixerGatewayOrDummy());
  auto* editor = new TestSubcueEditor(0);
  ASSERT_EQ(0, host.InstallEditor(0, editor));
  korvel::Message layouts;
  korvel::MessageRef layout(new korvel::Message);
  (void)layout->AddString("tse_note", "from the window");
  (void)layouts.AddMessage("editorgui_0", layout);
  ASSERT_EQ(0, host.SetLayoutFromArchive(layouts));
  host.resize(420, 240);
  host.show();

  host.SetSubcueID(41, 31, 1);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return host.GetCurrentEditor() == editor; }));
  EXPECT_EQ(10, PayloadLevel(korvel::MessageRef(new korvel::Message(editor->shown))));
  EXPECT_EQ("from the window", std::string(editor->note.Cstr()));
  EXPECT_FALSE(editor->IsReadOnly());
  (void)host.grab().toImage().save(QDir::current().filePath("SubcueEditorWidget_cued.png"));

  // Edited through cue 31's entry: cue 32 now plays a copy with the old payload.
  editor->Edit("level", 11);
  ASSERT_TRUE(WaitForLevel(41, 11));
  Nodes entries = Fetch("default/cues/*/*");
  EXPECT_EQ(41, EntrySubcue(entries, "default/cues/31/1"));
  const int32 copy = EntrySubcue(entries, "default/cues/32/1");
  EXPECT_GE(copy, 0);
  EXPECT_NE(41, copy);
  EXPECT_TRUE(WaitForLevel(copy, 10));
  EXPECT_EQ(1, editor->loads) << "the upload is not echoed back to the editor";
  EXPECT_EQ(41, host.GetSubcueID());

  // Shown from the library, edits go to the subcue itself for all its users.
  ASSERT_NO_FATAL_FAILURE(Put({{"default/cues/32/2", SubcueEntryArchive(41)}}));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return EntrySubcue(Fetch("default/cues/32/2"), "default/cues/32/2") == 41;
  }));
  host.SetSubcueID(41, -1, -1);
  editor->Edit("level", 12);
  ASSERT_TRUE(WaitForLevel(41, 12));
  entries = Fetch("default/cues/*/*");
  EXPECT_EQ(41, EntrySubcue(entries, "default/cues/31/1"));
  EXPECT_EQ(41, EntrySubcue(entries, "default/cues/32/2"));
  EXPECT_EQ(std::vector<int>{copy}, OtherSubcues({41}));

  // The same subcue through the other entry: only the key differs, now cue 31 gets a copy.
  host.SetSubcueID(41, 32, 2);
  editor->Edit("level", 13);
  ASSERT_TRUE(WaitForLevel(41, 13));
  entries = Fetch("default/cues/*/*");
  EXPECT_EQ(41, EntrySubcue(entries, "default/cues/32/2"));
  const int32 second = EntrySubcue(entries, "default/cues/31/1");
  EXPECT_NE(41, second);
  EXPECT_NE(copy, second);
  EXPECT_TRUE(WaitForLevel(second, 12));
  EXPECT_EQ(1, editor->loads);
}

TEST_F(SubcueEditorWidgetCuedTest, ReadOnlyWhileDisconnectedOrLocked) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_NO_FATAL_FAILURE(Put({{"default/subcues/41", SubcueHeaderArchive("Shared", 0, "Lead")},
                               {"default/subcues/41/scd", PayloadArchive(0, 10)}}));
  ASSERT_TRUE(WaitForLevel(41, 10));
  SubcueEditorWidget host(5, _w->GetProjectGateway(), _w->GetMixerGatewayOrDummy());
  auto* editor = new TestSubcueEditor(0);
  ASSERT_EQ(0, host.InstallEditor(0, editor));
  host.show();
  host.SetSubcueID(41);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return host.GetCurrentEditor() == editor; }));
  EXPECT_FALSE(editor->IsReadOnly());

  _w->DisconnectFromServers();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return editor->IsReadOnly(); }));
  _w->ConnectTo(testing::Text(_servers->Instance()).c_str());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !editor->IsReadOnly(); }));
  EXPECT_EQ(editor, host.GetCurrentEditor());

  ASSERT_NO_FATAL_FAILURE(
      Put({{"default/subcues/41", SubcueHeaderArchive("Shared", 0, "Lead", true)}}));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return editor->IsReadOnly(); }));
  ASSERT_NO_FATAL_FAILURE(Put({{"default/subcues/41", SubcueHeaderArchive("Shared", 0, "Lead")}}));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !editor->IsReadOnly(); }));
}

TEST_F(SubcueEditorWidgetCuedTest, SplitGivesThisSubcueAndNewLibrarySubcuesTheirTypeStrings) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_NO_FATAL_FAILURE(
      Put({{"default/subcues/41", SubcueHeaderArchive("Strings", 0, "Lead (1-8)")},
           {"default/subcues/41/scd", PayloadArchive(0, 10)},
           {"default/cues/31", testing::CueArchive("First")},
           {"default/cues/31/1", SubcueEntryArchive(41)}}));
  ASSERT_TRUE(WaitForLevel(41, 10));
  SubcueEditorWidget host(5, _w->GetProjectGateway(), _w->GetMixerGatewayOrDummy());
  auto* editor = new TestSubcueEditor(0);
  ASSERT_EQ(0, host.InstallEditor(0, editor));
  host.show();
  host.SetSubcueID(41, 31, 1);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return host.GetCurrentEditor() == editor; }));

  korvel::Queue<korvel::MessageRef> datas;
  korvel::Queue<korvel::String> tags;
  (void)datas.AddTail(PayloadArchive(0, 1, true));
  (void)datas.AddTail(PayloadArchive(2, 2, true));
  (void)datas.AddTail(PayloadArchive(0, 3, true));
  for (const char* t : {"A", "B", "C"}) (void)tags.AddTail(korvel::String(t));
  emit editor->SplitSubcue(datas, tags);

  // This subcue keeps its id and its entry; two new ones join the library.
  ASSERT_TRUE(WaitForLevel(41, 1)) << _servers->Outputs();
  std::vector<int> added;
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    added = OtherSubcues({41});
    return added.size() == 2;
  }));
  const Nodes headers = Fetch("default/subcues/*");
  std::map<std::string, std::pair<uint32, int32>> byType;  // type string -> (type, level)
  for (int id : std::vector<int>{41, added[0], added[1]}) {
    VexoSubcueHeader header;
    const std::string path = "default/subcues/" + std::to_string(id);
    ASSERT_EQ(1u, headers.count(path));
    ASSERT_EQ(0, header.SetFromArchive(*headers.at(path)));
    EXPECT_EQ("Strings", std::string(header.GetName().Cstr()));
    const Nodes payload = Fetch((path + "/scd").c_str());
    ASSERT_EQ(1u, payload.count(path + "/scd"));
    byType[header.GetTypeString().Cstr()] = {header.GetSubcueType(),
                                             PayloadLevel(payload.at(path + "/scd"))};
    if (id == 41) {
      EXPECT_EQ("LeadA", std::string(header.GetTypeString().Cstr()));
    }
  }
  EXPECT_EQ((std::map<std::string, std::pair<uint32, int32>>{
                {"LeadA", {0, 1}}, {"LeadB", {2, 2}}, {"LeadC", {0, 3}}}),
            byType);
  EXPECT_EQ(41, EntrySubcue(Fetch("default/cues/31/1"), "default/cues/31/1"));
  // The split's payload comes back to the editor, which shows it.
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    korvel::int32 level = -1;
    return editor->shown.FindInt32("level", level) == 0 && level == 1;
  }));

  korvel::Message archive;
  ASSERT_EQ(0, host.SaveLayoutToArchive(archive));
  EXPECT_TRUE(archive.HasName("editorgui_0"));
  EXPECT_FALSE(archive.HasName("editorgui_2"));
}

// The window's access policies, written to cued by a project client of the test's own, decide
// through rights 25 (for the cue) and 24 (for the subcue).
class SubcueEditorWidgetRightsTest : public testing::ProjectClientTest {
 protected:
  // A policy that refuses right for the object ids first to last, active once the window has it.
  bool Refuse(int id, uint32 right, int16 first, int16 last) {
    const testing::RightsSpec rights{0, testing::Bit(right), {{right, {{{first, last}}}}}};
    return _client.Set(testing::PolicyPath(id), testing::PolicyHeaderArchive({"Subcue Guard", 5.0f, id})) &&
           _client.Set(testing::RightsPath(id), testing::PolicyRightsArchive(rights)) &&
           Wait([&] { return _w->IsPolicyActive(id); });
  }
  bool Drop(int id) {
    return _client.Remove(testing::PolicyPath(id)) &&
           Wait([&] { return !_w->IsPolicyActive(id); });
  }
};

TEST_F(SubcueEditorWidgetRightsTest, RefusedCueOrSubcueRightsMakeTheEditorReadOnly) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll(true));
  ASSERT_TRUE(_client.Set("default/subcues/41", SubcueHeaderArchive("Guarded", 0, "Lead")));
  ASSERT_TRUE(_client.Set("default/subcues/41/scd", PayloadArchive(0, 10)));
  SubcueEditorWidget host(5, _w->GetProjectGateway(), _w->GetMixerGatewayOrDummy());
  auto* editor = new TestSubcueEditor(0);
  ASSERT_EQ(0, host.InstallEditor(0, editor));
  host.show();
  host.SetSubcueID(41, 31, 1);
  ASSERT_TRUE(Wait([&] { return host.GetCurrentEditor() == editor && !editor->IsReadOnly(); }));

  const struct {
    const char* what;
    uint32 right;
    int16 first, last;
    bool readOnly;
  } cases[] = {{"this cue", 25, 31, 31, true},
               {"another cue", 25, 32, 40, false},
               {"this subcue", 24, 41, 41, true},
               {"another subcue", 24, 1, 40, false}};
  int id = 700;
  for (const auto& c : cases) {
    ASSERT_TRUE(Refuse(id, c.right, c.first, c.last)) << c.what;
    // The window tells its gateways' subscribers as soon as the policy applies.
    EXPECT_EQ(c.readOnly, editor->IsReadOnly()) << c.what;
    ASSERT_TRUE(Drop(id)) << c.what;
    EXPECT_TRUE(Wait([&] { return !editor->IsReadOnly(); })) << c.what << " dropped";
    id++;
  }

  // Shown from the library, the cue's right is not asked.
  ASSERT_TRUE(Refuse(id, 25, 31, 31));
  ASSERT_TRUE(Wait([&] { return editor->IsReadOnly(); }));
  host.SetSubcueID(41, -1, -1);
  host.AccessPoliciesChanged();
  EXPECT_FALSE(editor->IsReadOnly());
}

}  // namespace
}  // namespace vexo
