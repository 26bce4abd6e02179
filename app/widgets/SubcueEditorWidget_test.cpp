// The subcue editor host over the in-memory project gateway, with editors of the test's own:
// what it subscribes, shows, uploads (and with which key), when its editor is read-only, splits,
// layouts per editor type, and what it does with payloads no editor takes.
#include "app/widgets/SubcueEditorWidget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoSubcueEntry.h"
#include "app/editors/SubcueEditorTestSupport.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/SubcueEditorWidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using Calls = std::vector<std::string>;

std::string HeaderPath(int id) { return "default/subcues/" + std::to_string(id); }
std::string PayloadPath(int id) { return HeaderPath(id) + "/scd"; }

class SubcueEditorWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)TestApplication();
    host = std::make_unique<SubcueEditorWidget>(5, &gw, nullptr);
    mixer = new TestSubcueEditor(0);
    deck = new TestSubcueEditor(3);
    ASSERT_EQ(0, host->InstallEditor(0, mixer));
    ASSERT_EQ(0, host->InstallEditor(3, deck));
    host->resize(420, 260);
    host->show();
  }
  // Puts a subcue's header and payload in the project as one server message.
  void PutSubcue(int id, uint32 type, int32 level, const char* typeString = "Lead (1-8)",
                 bool locked = false) {
    gw.BeginServerMessage();
    gw.SetNode(HeaderPath(id), SubcueHeaderArchive("Lead", type, typeString, locked));
    gw.SetNode(PayloadPath(id), PayloadArchive(type, level));
    gw.EndServerMessage();
  }
  void Show(int id, int cue = -1, int entry = -1) {
    host->SetSubcueID(id, cue, entry);
    gw.Deliver();
  }
  // The placeholder, hidden until a shown editor is first cleared, keeps the pane's size after.
  bool PlaceholderShown() const { return host->GetPlaceholder()->isVisible(); }
  bool NoEditorShown() const {
    return host->GetCurrentEditor() == nullptr && !mixer->isVisible() && !deck->isVisible();
  }
  static int32 Level(const korvel::Message& m) {
    int32 level = -1;
    (void)m.FindInt32("level", level);
    return level;
  }

  FakeProjectGateway gw;  // outlives the host, which unregisters from it
  std::unique_ptr<SubcueEditorWidget> host;
  TestSubcueEditor* mixer = nullptr;
  TestSubcueEditor* deck = nullptr;
};

TEST_F(SubcueEditorWidgetTest, ShowsThePayloadAndUploadsEditsUnderTheEntrysKey) {
  EXPECT_TRUE(NoEditorShown());
  PutSubcue(5, 0, 10);
  gw.Deliver();
  korvel::Message layouts;
  korvel::MessageRef zero(new korvel::Message);
  (void)zero->AddString("tse_note", "zero");
  (void)layouts.AddMessage("editorgui_0", zero);
  ASSERT_EQ(0, host->SetLayoutFromArchive(layouts));

  host->SetSubcueID(5, 7, 2);
  EXPECT_EQ((Calls{"add default/subcues/5", "add default/subcues/5/scd"}), gw.calls);
  EXPECT_EQ(nullptr, host->GetCurrentEditor()) << "nothing shown before the payload arrives";
  gw.Deliver();
  ASSERT_EQ(mixer, host->GetCurrentEditor());
  EXPECT_TRUE(mixer->isVisible());
  EXPECT_FALSE(PlaceholderShown());
  EXPECT_FALSE(deck->isVisible());
  EXPECT_EQ(10, Level(mixer->shown));
  EXPECT_EQ((std::vector<int32>{5}), mixer->loadedSubcueIDs);
  EXPECT_EQ(1, mixer->layoutRestores);
  EXPECT_EQ("zero", std::string(mixer->note.Cstr()));
  EXPECT_FALSE(mixer->IsReadOnly());
  (void)host->grab().toImage().save(QDir::current().filePath("SubcueEditorWidget_shown.png"));

  // A change report with nothing changed sends nothing.
  gw.calls.clear();
  mixer->EmitDataChanged();
  EXPECT_TRUE(gw.calls.empty());

  // An edit: one batch with the deflated payload, no echo, the entry's key.
  mixer->Edit("level", 11);
  EXPECT_EQ((Calls{"begin Modify Subcue", "upload default/subcues/5/scd", "end"}), gw.calls);
  EXPECT_EQ("Modify Subcue", gw.batchNames.back());
  EXPECT_EQ(2u, gw.uploadFlags.back());
  EXPECT_EQ("default/cues/7/2", gw.uploadCOWKeys.back());
  const korvel::MessageRef stored = gw.sent.back();
  EXPECT_TRUE(stored->HasName(korvel::GetZLibFieldName()));
  EXPECT_EQ(0u, stored->what);
  EXPECT_EQ(11, PayloadLevel(stored));
  EXPECT_EQ(11, Level(*host->GetLastPayload()));

  // The same subcue through another entry, then from the library: only the key changes.
  const struct {
    int cue, entry;
    const char* key;
  } views[] = {{8, 4, "default/cues/8/4"}, {-1, -1, ""}, {3, -1, ""}, {-1, 1, ""}};
  int32 level = 12;
  for (const auto& v : views) {
    gw.calls.clear();
    host->SetSubcueID(5, v.cue, v.entry);
    EXPECT_TRUE(gw.calls.empty()) << v.key;
    EXPECT_EQ(mixer, host->GetCurrentEditor());
    mixer->Edit("level", level++);
    ASSERT_EQ(3u, gw.calls.size()) << v.key;
    EXPECT_EQ(v.key, gw.uploadCOWKeys.back());
    EXPECT_EQ(level - 1, PayloadLevel(gw.sent.back()));
  }
  EXPECT_EQ(1, mixer->layoutRestores);
}

TEST_F(SubcueEditorWidgetTest, ReadOnlyWhileLockedDisconnectedOrARightIsRefused) {
  PutSubcue(5, 0, 10, "Lead", true);
  Show(5, 7, 2);
  ASSERT_EQ(mixer, host->GetCurrentEditor());
  EXPECT_TRUE(host->IsLocked());
  EXPECT_TRUE(mixer->IsReadOnly()) << "locked before the payload was given";

  gw.SetNode(HeaderPath(5), SubcueHeaderArchive("Lead", 0, "Lead"));
  gw.Deliver();
  EXPECT_FALSE(mixer->IsReadOnly());

  // Each change turns the editor read-only at once (or not), and undoing it makes it editable.
  const struct {
    const char* what;
    std::function<void()> apply, undo;
    bool readOnly;
  } cases[] = {
      {"locked", [&] { gw.SetNode(HeaderPath(5), SubcueHeaderArchive("Lead", 0, "Lead", true)); },
       [&] { gw.SetNode(HeaderPath(5), SubcueHeaderArchive("Lead", 0, "Lead")); }, true},
      {"disconnected", [&] { gw.SetConnected(false); }, [&] { gw.SetConnected(true); }, true},
      {"cue right refused", [&] { gw.Deny(25, 7); gw.NotifyPoliciesChanged(); },
       [&] { gw.Allow(25, 7); gw.NotifyPoliciesChanged(); }, true},
      {"subcue right refused", [&] { gw.Deny(24, 5); gw.NotifyPoliciesChanged(); },
       [&] { gw.Allow(24, 5); gw.NotifyPoliciesChanged(); }, true},
      {"another cue's right", [&] { gw.Deny(25, 9); gw.NotifyPoliciesChanged(); },
       [&] { gw.Allow(25, 9); gw.NotifyPoliciesChanged(); }, false},
      {"another subcue's right", [&] { gw.Deny(24, 6); gw.NotifyPoliciesChanged(); },
       [&] { gw.Allow(24, 6); gw.NotifyPoliciesChanged(); }, false},
  };
  for (const auto& c : cases) {
    c.apply();
    gw.Deliver();
    EXPECT_EQ(c.readOnly, mixer->IsReadOnly()) << c.what;
    c.undo();
    gw.Deliver();
    EXPECT_FALSE(mixer->IsReadOnly()) << c.what << " undone";
  }

  // Shown from the library, the cue's right is not asked.
  host->SetSubcueID(5, -1, -1);
  gw.Deny(25, -1);
  gw.NotifyPoliciesChanged();
  EXPECT_FALSE(mixer->IsReadOnly());
  gw.Deny(24, -1);
  host->AccessPoliciesChanged();  // as the mixer gateway reports it
  EXPECT_TRUE(mixer->IsReadOnly());
}

TEST_F(SubcueEditorWidgetTest, PayloadsFromElsewhereAndOtherSubcuesOfTheSameType) {
  PutSubcue(5, 0, 10);
  PutSubcue(6, 0, 20);
  Show(5);
  ASSERT_EQ(mixer, host->GetCurrentEditor());
  int layoutSignals = 0;
  QObject::connect(host.get(), &SubcueEditorWidget::LayoutChanged, [&] { layoutSignals++; });

  // Changed elsewhere: given to the shown editor, not cleared, reconnected or restored.
  gw.SetNode(PayloadPath(5), PayloadArchive(0, 15));
  gw.Deliver();
  EXPECT_EQ(mixer, host->GetCurrentEditor());
  EXPECT_EQ(15, Level(mixer->shown));
  EXPECT_EQ(0, mixer->layoutRestores) << "no layout stored yet";
  gw.calls.clear();
  mixer->Edit("level", 16);
  EXPECT_EQ(1u, gw.Only("upload").size()) << "connected once";
  mixer->EmitLayoutChanged();
  EXPECT_EQ(1, layoutSignals);

  // Another subcue of the same type: the editor's edits finish, its layout is kept, and the same
  // editor shows the new subcue after a fresh restore.
  mixer->note = "kept";
  gw.calls.clear();
  Show(6);
  EXPECT_EQ((std::vector<bool>{true}), mixer->finalizes);
  EXPECT_EQ((Calls{"remove default/subcues/5", "remove default/subcues/5/scd",
                   "add default/subcues/6", "add default/subcues/6/scd"}),
            gw.calls);
  EXPECT_EQ(mixer, host->GetCurrentEditor());
  EXPECT_EQ(20, Level(mixer->shown));
  EXPECT_EQ(1, mixer->layoutRestores);
  EXPECT_EQ("kept", std::string(mixer->note.Cstr()));
  EXPECT_EQ((std::vector<int32>{5, 5, 6}), mixer->loadedSubcueIDs);

  // The old subcue's changes no longer reach the editor.
  gw.SetNode(PayloadPath(5), PayloadArchive(0, 99));
  gw.Deliver();
  EXPECT_EQ(20, Level(mixer->shown));

  // No subcue: the editor is cleared, the placeholder shown.
  Show(-1);
  EXPECT_EQ(nullptr, host->GetCurrentEditor());
  EXPECT_TRUE(PlaceholderShown());
  EXPECT_FALSE(mixer->isVisible());
}

TEST_F(SubcueEditorWidgetTest, AUserCreatedSubcueIsCompletedOnceAfterItsPayloadIsShown) {
  host->UserCreatedSubcue(8);
  PutSubcue(5, 0, 10);
  Show(5);
  EXPECT_EQ(0, mixer->creationCompletes);
  Show(8);  // subscribed before the server has its payload
  EXPECT_EQ(0, mixer->creationCompletes);
  PutSubcue(8, 0, 30);
  gw.Deliver();
  EXPECT_EQ(1, mixer->creationCompletes);
  EXPECT_EQ(mixer->loads, mixer->loadsAtCompletion);
  EXPECT_EQ(30, Level(mixer->shown));
  gw.SetNode(PayloadPath(8), PayloadArchive(0, 31));
  gw.Deliver();
  Show(5);
  Show(8);
  EXPECT_EQ(1, mixer->creationCompletes);
}

TEST_F(SubcueEditorWidgetTest, SplitsIntoThisSubcueAndNewLibrarySubcuesInOneBatch) {
  PutSubcue(5, 0, 10, "Lead (1-8)");
  Show(5, 7, 2);
  ASSERT_EQ(mixer, host->GetCurrentEditor());
  gw.calls.clear();
  const size_t sentBefore = gw.sent.size();
  const size_t batchesBefore = gw.batchNames.size();
  korvel::Queue<korvel::MessageRef> datas;
  korvel::Queue<korvel::String> tags;
  (void)datas.AddTail(PayloadArchive(0, 1, true));
  (void)datas.AddTail(korvel::MessageRef());  // skipped
  (void)datas.AddTail(PayloadArchive(2, 2, true));
  (void)datas.AddTail(PayloadArchive(0, 3, true));
  for (const char* t : {"A", "-", "B", "C", "D"}) (void)tags.AddTail(korvel::String(t));
  emit mixer->SplitSubcue(datas, tags);

  const std::string created = "upload default/subcues/%lgid=default_subcues%/scd";
  EXPECT_EQ((Calls{"begin Modify Subcue", "upload default/subcues/5", "upload default/subcues/5/scd",
                   "upload default/subcues/", created, "upload default/subcues/", created, "end"}),
            gw.calls);
  ASSERT_EQ(batchesBefore + 1, gw.batchNames.size());
  EXPECT_EQ("Modify Subcue", gw.batchNames.back());
  ASSERT_EQ(sentBefore + 6, gw.sent.size());
  const struct {
    const char* typeString;
    uint32 type;
    int32 level;
  } expected[] = {{"LeadA", 0, 1}, {"LeadB", 2, 2}, {"LeadC", 0, 3}};
  for (size_t i = 0; i < 3; i++) {
    VexoSubcueHeader header;
    ASSERT_EQ(0, header.SetFromArchive(*gw.sent[sentBefore + 2 * i]));
    EXPECT_EQ(expected[i].typeString, std::string(header.GetTypeString().Cstr()));
    EXPECT_EQ(expected[i].type, header.GetSubcueType());
    EXPECT_EQ("Lead", std::string(header.GetName().Cstr()));
    EXPECT_EQ(expected[i].level, PayloadLevel(gw.sent[sentBefore + 2 * i + 1]));
  }
  const size_t n = gw.uploadCOWKeys.size();
  for (size_t i = n - 6; i < n; i++) {
    EXPECT_EQ("default/cues/7/2", gw.uploadCOWKeys[i]);
    EXPECT_EQ(0u, gw.uploadFlags[i]);
  }

  // Without a header that loads, splits are refused; the lock state stays as it was.
  const struct {
    const char* what;
    korvel::MessageRef header;
  } bad[] = {{"removed", korvel::MessageRef()},
             {"not a header", korvel::MessageRef(new korvel::Message(korvel::FourCC("dbod")))}};
  for (const auto& b : bad) {
    if (b.header.IsValid()) {
      gw.SetNode(HeaderPath(5), b.header);
    } else {
      gw.RemoveNode(HeaderPath(5));
    }
    gw.Deliver();
    gw.calls.clear();
    emit mixer->SplitSubcue(datas, tags);
    EXPECT_TRUE(gw.calls.empty()) << b.what;
    EXPECT_FALSE(host->IsLocked()) << b.what;
  }
}

TEST_F(SubcueEditorWidgetTest, LayoutArchiveHoldsOneFieldPerEditorTypeUsed) {
  PutSubcue(5, 0, 10);
  PutSubcue(6, 3, 20);
  Show(5);
  mixer->note = "mixer view";
  // The time-code format reaches the shown editor at once and each editor shown later.
  EXPECT_EQ(5u, mixer->GetSMPTEDisplayFormat());
  host->SetSMPTEDisplayFormat(2);
  EXPECT_EQ(2u, mixer->GetSMPTEDisplayFormat());
  EXPECT_EQ(5u, deck->GetSMPTEDisplayFormat());
  Show(6);
  ASSERT_EQ(deck, host->GetCurrentEditor());
  EXPECT_EQ(2u, deck->GetSMPTEDisplayFormat());
  deck->note = "deck view";  // saved from the current editor when the archive is made

  korvel::Message archive;
  (void)archive.AddInt32("window own field", 1);
  ASSERT_EQ(0, host->SaveLayoutToArchive(archive));
  std::vector<std::string> fields;
  korvel::MessageFieldNameIterator it(archive, korvel::TYPE_CODE_MESSAGE);
  const korvel::String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) fields.push_back(name->Cstr());
  EXPECT_EQ((std::vector<std::string>{"editorgui_0", "editorgui_3"}), fields);

  // Another host takes them back, for its current editor at once and for the others when shown.
  SubcueEditorWidget other(5, &gw, nullptr);
  auto* otherMixer = new TestSubcueEditor(0);
  auto* otherDeck = new TestSubcueEditor(3);
  ASSERT_EQ(0, other.InstallEditor(0, otherMixer));
  ASSERT_EQ(0, other.InstallEditor(3, otherDeck));
  other.SetSubcueID(6);
  gw.Deliver();
  ASSERT_EQ(otherDeck, other.GetCurrentEditor());
  EXPECT_EQ(0, other.SetLayoutFromArchive(archive));
  EXPECT_EQ("deck view", std::string(otherDeck->note.Cstr()));
  other.SetSubcueID(5);
  gw.Deliver();
  EXPECT_EQ("mixer view", std::string(otherMixer->note.Cstr()));

  // A restore replaces what was stored: the current editor's type, missing from the archive and
  // from other fields than "editorgui_", has nothing to restore.
  korvel::Message onlyDeck;
  (void)onlyDeck.AddMessage("editorgui_3", korvel::MessageRef(new korvel::Message));
  (void)onlyDeck.AddMessage("notalayout_0", korvel::MessageRef(new korvel::Message));
  const int restores = otherMixer->layoutRestores;
  EXPECT_EQ(0, other.SetLayoutFromArchive(onlyDeck));
  EXPECT_EQ(restores, otherMixer->layoutRestores);
  EXPECT_EQ(-1, other.RestoreCurrentEditorGUI());
}

TEST_F(SubcueEditorWidgetTest, PayloadsNoEditorTakesLeaveThePlaceholderAndUploadNothing) {
  // A type without an editor (the factory makes none yet).
  PutSubcue(5, 2, 10);
  Show(5);
  EXPECT_EQ(nullptr, host->GetCurrentEditor());
  EXPECT_EQ(nullptr, host->GetEditor(2));
  EXPECT_TRUE(NoEditorShown());

  // A payload the editor refuses: none is current, its change reports upload nothing.
  korvel::MessageRef refused(new korvel::Message(0));
  (void)refused->AddBool("refuse", true);
  gw.SetNode(PayloadPath(5), korvel::DeflateMessage(refused, 6, true));
  gw.Deliver();
  EXPECT_EQ(1, mixer->loads);
  EXPECT_TRUE(NoEditorShown());
  mixer->Edit("level", 3);
  EXPECT_TRUE(gw.Only("upload").empty());

  // A later payload it takes is shown and connected once.
  gw.SetNode(PayloadPath(5), PayloadArchive(0, 12));
  gw.Deliver();
  ASSERT_EQ(mixer, host->GetCurrentEditor());
  EXPECT_FALSE(PlaceholderShown());
  mixer->Edit("level", 13);
  EXPECT_EQ(1u, gw.Only("upload").size());

  // A payload of another type refused by the shown editor clears it.
  gw.SetNode(PayloadPath(5), PayloadArchive(1, 1));
  gw.Deliver();
  EXPECT_EQ(nullptr, host->GetCurrentEditor());
  EXPECT_TRUE(PlaceholderShown());

  // The payload node removed: the editor is cleared.
  gw.SetNode(PayloadPath(5), PayloadArchive(3, 1));
  gw.Deliver();
  ASSERT_EQ(deck, host->GetCurrentEditor());
  gw.RemoveNode(PayloadPath(5));
  gw.Deliver();
  EXPECT_EQ(nullptr, host->GetCurrentEditor());
  EXPECT_TRUE(PlaceholderShown());
  EXPECT_FALSE(deck->isVisible());
  deck->Edit("level", 4);
  EXPECT_EQ(1u, gw.Only("upload").size());
}

TEST_F(SubcueEditorWidgetTest, AFailedUploadIsSentAgainOnTheNextChange) {
  PutSubcue(5, 0, 10);
  Show(5);
  gw.failUploads = true;
  mixer->Edit("level", 11);
  EXPECT_EQ((Calls{"add default/subcues/5", "add default/subcues/5/scd", "begin Modify Subcue",
                   "end"}),
            gw.calls);
  EXPECT_EQ(10, Level(*host->GetLastPayload()));
  gw.failUploads = false;
  mixer->EmitDataChanged();  // nothing new: what failed goes up now
  ASSERT_EQ(1u, gw.Only("upload").size());
  EXPECT_EQ(11, PayloadLevel(gw.sent.back()));
  // An editor that cannot save its payload sends nothing.
  mixer->failSaves = true;
  mixer->Edit("level", 12);
  EXPECT_EQ(1u, gw.Only("upload").size());
}

TEST_F(SubcueEditorWidgetTest, InstallingEditorsAndFollowingSelections) {
  EXPECT_EQ(-1, host->InstallEditor(1, nullptr));
  std::unique_ptr<TestSubcueEditor> second(new TestSubcueEditor(0));
  EXPECT_EQ(-1, host->InstallEditor(0, second.get()));
  EXPECT_EQ(nullptr, second->parent()) << "the caller keeps a refused editor";
  EXPECT_EQ(mixer, host->GetEditor(0));
  EXPECT_EQ(host.get(), mixer->parent());

  VexoSubcueHeader subcue;
  VexoSubcueEntry entry;
  entry.SetSubcueID(6);
  korvel::Hashtable<int32, VexoDBObject*> library, entries, two, none;
  (void)library.Put(5, &subcue);
  (void)entries.Put(2, &entry);
  (void)two.Put(5, &subcue);
  (void)two.Put(6, &subcue);
  const struct {
    const korvel::Hashtable<int32, VexoDBObject*>* selection;
    int cue, entry;
    int32 subcue;
    const char* key;
  } cases[] = {{&library, -1, -1, 5, ""},
               {&entries, 7, 2, 6, "default/cues/7/2"},
               {&two, 7, 2, -1, ""},
               {&library, 7, 2, 5, "default/cues/7/2"},
               {&none, 7, 2, -1, ""}};
  for (const auto& c : cases) {
    host->SelectedSubcuesChanged(*c.selection, c.cue, c.entry);
    EXPECT_EQ(c.subcue, host->GetSubcueID());
    EXPECT_EQ(c.key, std::string(host->GetCOWPath().Cstr()));
  }
  host->SelectedSubcuesChanged(entries);
  EXPECT_EQ(6, host->GetSubcueID());
  EXPECT_EQ("", std::string(host->GetCOWPath().Cstr()));

  // The paths of a subcue, and those that create one.
  EXPECT_EQ("default/subcues/6/scd", std::string(SubcueEditorWidget::GetDataQueryString(6, true).Cstr()));
  EXPECT_EQ("default/subcues/", std::string(SubcueEditorWidget::GetDataQueryString(-1, false).Cstr()));
  EXPECT_EQ("default/subcues/%lgid=default_subcues%/scd",
            std::string(SubcueEditorWidget::GetDataQueryString(-1, true).Cstr()));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
