// The cue list window against the simulator's daemons run as processes: cued holds the lists,
// entries, cues and subcues, and the simulated frame's time code (fed by a time-code source on
// the hub) reaches the window through mixerd. The menu and the chooser follow the server's lists,
// a 'CLW0' for an entry still to come selects it when it arrives, the selected entry's cue shows
// its subcue entries and the editor host the selected one's subcue, a stab stamps the selected
// entries in one undo step once the time code is known, and a track from top aims at the shown
// list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/db/VexoCueEntry.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueEntryTableTestSupport.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/CueLibraryTableWidget.h"
#include "app/widgets/CueListMenuWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableTestSupport.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/SubcueLibraryTableWidget.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/windows/CueListWindow.h"
#include "app/windows/CueWindowsTestSupport.h"
#include "kztcpcomd/HubTestSupport.h"

namespace vexo {
namespace {

// 01:02:03:04 as a frame count at 30 a second.
constexpr uint32 kStabFrames = 108000 + 2 * 1800 + 3 * 30 + 4;
constexpr uint32 kLockedEntry = VEXO_DB_PERMISSIONS_ALL & ~0x0Au;

// The visible top-level widgets of a class with that title.
template <typename Widget>
std::vector<Widget*> TopLevelsTitled(const QString& title) {
  std::vector<Widget*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* typed = qobject_cast<Widget*>(w);
    if ((typed != nullptr) && typed->isVisible() && (typed->windowTitle() == title))
      found.push_back(typed);
  }
  return found;
}

class CueListWindowCuedTest : public testing::CueWindowCuedTest {
 protected:
  void TearDown() override {
    _cues.reset();
    testing::CueWindowCuedTest::TearDown();
  }
  // The window connected to the daemons, its tables subscribed.
  void StartConnected() {
    InstallCueListWindowCreator();
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true, kCueListWindowType));
    _list = dynamic_cast<CueListWindow*>(_w.get());
    ASSERT_NE(nullptr, _list);
    _list->resize(950, 500);
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return _list->IsAccessPingAnswered() && _list->GetCueEntryTable()->GetServerID() != 0 &&
             _list->GetSubcueEntryTable()->GetServerID() != 0;
    })) << _servers->Outputs();
    // The project's cues, to learn the ids the server gives them.
    _cues.reset(
        new CueLibraryTableWidget(_w->GetProjectGateway(), nullptr, nullptr, true, nullptr));
    _cues->ReadyToRun();
  }
  QAction* Menu(const char* title) const {
    for (QAction* a : _w->menuBar()->actions()) {
      if (a->text() == QString::fromUtf8(title)) return a;
    }
    return nullptr;
  }
  bool Uploaded(const char* path, const korvel::MessageRef& archive, uint32 flags = 0) {
    return _w->GetProjectGateway()->UploadAutomationNodeValue(korvel::String(path), archive, flags,
                                                              nullptr, nullptr) == 0;
  }
  // A new cue list made with the menu's New; its rename dialog is closed unanswered.
  int32 NewListFromMenu() {
    CueListMenuWidget* menu = _list->GetCueListMenu();
    const uint32 before = menu->GetNumObjects();
    menu->GetMenuItemID(kMenuItemNew)->trigger();
    const QString rename = QStringLiteral("Rename Cue List");
    if (!WaitUntil(*_servers, [&] {
          return (menu->GetNumObjects() == before + 1) &&
                 !TopLevelsTitled<VexoInputDialog>(rename).empty();
        })) {
      return -1;
    }
    for (VexoInputDialog* d : TopLevelsTitled<VexoInputDialog>(rename)) d->reject();
    return menu->GetSelectedObject();
  }
  // The cue's id once the server has made it.
  int32 UploadCue(const char* name) {
    if (!Uploaded("default/cues/", testing::CueArchive(name))) return -1;
    (void)WaitUntil(*_servers, [&] { return IDOf(*_cues, name) >= 0; });
    return IDOf(*_cues, name);
  }
  // Appends an entry playing cue to the shown list; true once its row is there.
  bool AppendEntry(int32 listID, int32 cue, uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
    CueEntryTableWidget* t = _list->GetCueEntryTable();
    const uint32 rows = t->GetModelRowCount();
    const std::string path = "default/cuelists/" + std::to_string(listID) + "/";
    if (!Uploaded(path.c_str(), testing::CueEntryArchive(cue, 0, 0, -1, 0, permissions),
                  kUploadFlagInsertIntoIndex)) {
      return false;
    }
    return WaitUntil(*_servers, [&] { return t->GetModelRowCount() == rows + 1; });
  }
  const VexoCueEntry* EntryAt(uint32 row) const {
    return _list->GetCueEntryTable()->GetEntry(_list->GetCueEntryTable()->GetRowID(row));
  }
  // 01:02:03:04 to every frame, as the hub sends the time code it receives: the host
  // protocol's time-code command with a zero time stamp, rate code 0, running forward.
  static bool FeedTimeCode(kztcpcomd::testing::SysexLink& source) {
    return source.Send({0x1F, 0x7E, 0x31, kztcpcomd::HUB_FRAME_ID_ALL, 0x0B, 0, 0, 0, 0, 0, 0, 1, 2,
                        3, 4, 0, 1, 1});
  }

  CueListWindow* _list = nullptr;
  std::unique_ptr<CueLibraryTableWidget> _cues;
};

TEST_F(CueListWindowCuedTest, AStabWaitsForTheFramesTimeCodeAndStampsTheSelectedEntries) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartConnected());
  const int32 shown = NewListFromMenu();
  ASSERT_GE(shown, 0);
  ASSERT_TRUE(
      WaitUntil(*_servers, [&] { return _list->GetCueEntryTable()->GetCueListID() == shown; }));
  const int32 cue = UploadCue("Stabbed");
  ASSERT_GE(cue, 0);
  for (int i = 0; i < 4; i++) ASSERT_TRUE(AppendEntry(shown, cue)) << i;
  CueEntryTableWidget* entries = _list->GetCueEntryTable();

  // The time code shown while the frame's time code runs: the label shows it.
  kztcpcomd::testing::SysexLink source;
  ASSERT_TRUE(source.ConnectTCP(_servers->Ports().hub));
  _list->GetShowTimeCodeBox()->click();
  ASSERT_TRUE(_list->GetTimeCodeLabel()->isVisible());
  const auto labelShowsTheTime = [&] {
    (void)FeedTimeCode(source);
    return _list->GetTimeCodeLabel()->text().startsWith(QStringLiteral("01:02:03.04"));
  };
  ASSERT_TRUE(WaitUntil(*_servers, labelShowsTheTime))
      << _list->GetTimeCodeLabel()->text().toStdString() << "\n"
      << _servers->Outputs();

  // Two entries stabbed: both fire on the time code forward from 01:02:03:04.
  const auto stamped = [&](uint32 row) {
    const VexoCueEntry* e = EntryAt(row);
    return (e != nullptr) && (e->GetTriggerMode() == 2) && (e->GetTimeStampFrames() == kStabFrames);
  };
  testing::SelectRowsInOrder(*entries, {entries->GetRowID(0), entries->GetRowID(1)});
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _list->GetStabAction()->isEnabled(); }));
  _list->GetStabAction()->trigger();
  EXPECT_FALSE(_list->IsStabPending());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return stamped(0) && stamped(1); }))
      << _servers->Outputs();
  // The rows after them are untouched, the row after the last is selected, and the stab is one
  // undo step.
  EXPECT_EQ(0, EntryAt(2)->GetTriggerMode());
  EXPECT_EQ(0u, EntryAt(2)->GetTimeStampFrames());
  EXPECT_EQ(std::set<int>{entries->GetRowID(2)}, testing::SelectedIDs(*entries));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    for (QAction* a : _list->findChildren<QAction*>()) {
      if (a->text() == QStringLiteral("Undo Stab Time Code")) return true;
    }
    return false;
  }));

  // The time code hidden, the last row stabbed: the stab shows the time code, waits for its
  // first value and stamps the row; no row is selected after the last.
  _list->GetShowTimeCodeBox()->click();
  ASSERT_FALSE(_list->GetTimeCodeLabel()->isVisible());
  testing::SelectRowsInOrder(*entries, {entries->GetRowID(3)});
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _list->GetStabAction()->isEnabled(); }));
  _list->StabTimeCode();
  EXPECT_TRUE(_list->GetShowTimeCodeBox()->isChecked());
  EXPECT_TRUE(_list->GetTimeCodeLabel()->isVisible());
  EXPECT_TRUE(_list->IsStabPending());
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    (void)FeedTimeCode(source);
    return stamped(3);
  })) << _servers->Outputs();
  EXPECT_FALSE(_list->IsStabPending());
  EXPECT_TRUE(testing::SelectedIDs(*entries).empty());
  EXPECT_EQ(0, EntryAt(2)->GetTriggerMode());
  ASSERT_TRUE(WaitUntil(*_servers, labelShowsTheTime));
  (void)_list->grab().toImage().save(QDir::current().filePath("CueListWindow_stab.png"));
}

TEST_F(CueListWindowCuedTest, TheMenuAndChooserFollowTheServersListsAndTheEntriesTheirCues) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartConnected());
  CueListMenuWidget* menu = _list->GetCueListMenu();
  VexoChooserWidget* chooser = _list->GetChooser();
  CueEntryTableWidget* entries = _list->GetCueEntryTable();
  SubcueEntryTableWidget* subcueEntries = _list->GetSubcueEntryTable();
  const auto menusEnabled = [&](bool cueEntries, bool subcues) {
    _list->ScheduleUpdateWindowStatus();
    return (Menu("C&ue Entries")->isEnabled() == cueEntries) &&
           (Menu("&Subcue Entries")->isEnabled() == subcues);
  };
  // Made without a shown list in its saved state, the window shows cue list 0, the project's
  // default list: the lists can be chosen and the entries menu is on, the subcue entries menu is
  // not.
  EXPECT_TRUE(WaitUntil(*_servers, [&] {
    return _list->GetCueListButton()->isEnabled() && chooser->isEnabled() &&
           (entries->GetCueListID() == 0) && (chooser->GetSelectedObject() == 0) &&
           (menu->GetNumObjects() == 1) && menusEnabled(true, false);
  }));
  // With no list chosen the entries menu is off, and the commands on the chosen list do nothing.
  // All checked before another event is handled: an update of the project's only list that
  // arrives while none is chosen chooses it again, as the menu does with its only object.
  _list->SelectCueList(-1);
  EXPECT_EQ(-1, entries->GetCueListID());
  EXPECT_EQ(-1, chooser->GetSelectedObject());
  _list->ScheduleUpdateWindowStatus();
  _list->UpdateWindowStatus();
  EXPECT_FALSE(Menu("C&ue Entries")->isEnabled());
  EXPECT_FALSE(Menu("&Subcue Entries")->isEnabled());
  for (uint32 kind : {kMenuItemRename, kMenuItemDuplicate, kMenuItemDelete}) {
    ASSERT_NE(nullptr, menu->GetMenuItemID(kind));
    menu->GetMenuItemID(kind)->trigger();
  }
  menu->LockObjectRequested();
  menu->UnlockObjectRequested();
  EXPECT_TRUE(TopLevelsTitled<VexoInputDialog>(QStringLiteral("Rename Cue List")).empty());

  // New makes an auto-named list on the server, shown at once by the table, menu and chooser.
  const int32 first = NewListFromMenu();
  ASSERT_GE(first, 0);
  const VexoDBObject* made = menu->GetObjectByID(first);
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(QString::fromUtf8(made->GetName().Cstr()).startsWith(QStringLiteral("Cue List")))
      << made->GetName().Cstr();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (entries->GetCueListID() == first) && (chooser->GetSelectedObject() == first);
  }));
  bool listed = false;
  for (QAction* a : menu->actions()) {
    listed = listed || a->text().startsWith(QStringLiteral("#%1: ").arg(first));
  }
  EXPECT_TRUE(listed);
  const int32 second = NewListFromMenu();
  ASSERT_GE(second, 0);
  ASSERT_NE(first, second);
  EXPECT_EQ(3u, menu->GetNumObjects()) << "the default list and the two new ones";
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (entries->GetCueListID() == second) && (chooser->GetSelectedObject() == second);
  }));
  // Chosen in the chooser, the first is shown again and the menu follows.
  chooser->UserSetSelectedObject(chooser->GetIndexOfItem(first));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (entries->GetCueListID() == first) && (menu->GetSelectedObject() == first);
  }));

  // Cue "Opening" of two subcue entries and cue "Storm" of none, played by the list's entries;
  // the third entry is locked.
  const int32 opening = UploadCue("Opening");
  const int32 storm = UploadCue("Storm");
  ASSERT_GE(opening, 0);
  ASSERT_GE(storm, 0);
  ASSERT_NO_FATAL_FAILURE(GiveCueTwoSubcueEntries(opening, "List Intro", "List Outro"));
  ASSERT_TRUE(AppendEntry(first, opening));
  ASSERT_TRUE(AppendEntry(first, storm));
  ASSERT_TRUE(AppendEntry(first, opening, kLockedEntry));

  // A 'CLW0' for the list's next entry, still to come, selects it once it arrives.
  int32 newest = -1;
  for (uint32 r = 0; r < entries->GetModelRowCount(); r++)
    newest = std::max(newest, entries->GetRowID(r));
  korvel::MessageRef show = korvel::GetMessageFromPool(kShowCueListEntryMessage);
  ASSERT_EQ(0, show()->AddInt32(kShowCueListIDField, first));
  ASSERT_EQ(0, show()->AddInt32(kShowCueListEntryIDField, newest + 1));
  _list->MessageReceivedFromHost(show);
  EXPECT_TRUE(testing::SelectedIDs(*entries).empty());
  ASSERT_TRUE(AppendEntry(first, storm));
  ASSERT_EQ(newest + 1, entries->GetRowID(3)) << "the server's ids are not consecutive";
  EXPECT_TRUE(WaitUntil(
      *_servers, [&] { return testing::SelectedIDs(*entries) == std::set<int>{newest + 1}; }));
  ASSERT_TRUE(AppendEntry(first, storm));

  // The stab needs an unlocked entry among the selected.
  testing::SelectRowsInOrder(*entries, {entries->GetRowID(2)});
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return !_list->GetStabAction()->isEnabled(); }));
  testing::SelectRowsInOrder(*entries, {entries->GetRowID(1), entries->GetRowID(2)});
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return _list->GetStabAction()->isEnabled(); }));

  // One entry of "Opening": its subcue entries, the capture of list and cue, and the selected
  // subcue entry's subcue in the editor host.
  testing::SelectRowsInOrder(*entries, {entries->GetRowID(0)});
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (subcueEntries->GetCueID() == opening) && (subcueEntries->GetModelRowCount() == 2);
  })) << _servers->Outputs();
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return menusEnabled(true, true); }));
  int32 player = 3, list = -1, cue = -1;
  _list->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(3, player);
  EXPECT_EQ(first, list);
  EXPECT_EQ(opening, cue);
  const int32 subcueEntryID = subcueEntries->GetRowID(1);
  const auto* subcueEntry =
      dynamic_cast<const VexoSubcueEntry*>(subcueEntries->GetObject(subcueEntryID));
  ASSERT_NE(nullptr, subcueEntry);
  testing::SelectRowsInOrder(*subcueEntries, {subcueEntryID});
  SubcueEditorWidget* editor = _list->GetSubcueEditor();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return editor->GetSubcueID() == subcueEntry->GetSubcueID() &&
           editor->GetOptionalCueID() == opening &&
           editor->GetOptionalSubcueEntryID() == subcueEntryID;
  }));
  (void)_list->grab().toImage().save(QDir::current().filePath("CueListWindow_cued.png"));

  // Track from top with the entries at positions 4 and 2 selected: position 2 of the shown
  // list, with the warning while another list is the player's active one.
  testing::SelectRowsInOrder(*entries, {entries->GetRowID(4), entries->GetRowID(2)});
  const QString confirmation = QStringLiteral("Track from Top Confirmation");
  const QString question =
      QStringLiteral("Are you sure you want to Track from Top to index 2 of Cue List %1?")
          .arg(first);
  struct Case {
    int32 active;
    QString expected;
  };
  const Case cases[] = {
      {second, QStringLiteral("WARNING:  The displayed Cue List (#%1) is not the current active "
                              "Cue List (#%2)!\nDoing a Track-from-Top now will change the active "
                              "Cue List to #%1\n\n")
                       .arg(first)
                       .arg(second) +
                   question},
      {first, QStringLiteral("Given.  ") + question},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    _list->ShowTrackFromTopDialog(0, c.active, 1, QStringLiteral("Given.  "));
    ASSERT_TRUE(WaitUntil(
        *_servers, [&] { return TopLevelsTitled<VexoMessageBox>(confirmation).size() == 1; }));
    VexoMessageBox* box = TopLevelsTitled<VexoMessageBox>(confirmation)[0];
    EXPECT_EQ(c.expected.toStdString(), box->text().toStdString());
    box->reject();
    ASSERT_TRUE(WaitUntil(*_servers,
                          [&] { return TopLevelsTitled<VexoMessageBox>(confirmation).empty(); }));
  }

  // A cue chosen from the subcue entries goes to the cue library windows: one opens with it.
  emit subcueEntries->ShowCue(opening);
  const korvel::MessageRef start = WaitForOpenedWindow(kCueLibraryWindowType);
  ASSERT_TRUE(start.IsValid());
  EXPECT_EQ(kShowCueMessage, start()->what);
  int32 shownCue = -1;
  EXPECT_EQ(0, start()->FindInt32(kShowCueIDField, shownCue));
  EXPECT_EQ(opening, shownCue);

  // The project server gone: nothing to choose or edit.
  ASSERT_TRUE(_servers->StopCued());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !_list->IsConnectedToProjectServer(); }));
  EXPECT_TRUE(WaitUntil(*_servers, [&] {
    return menusEnabled(false, false) && !_list->GetCueListButton()->isEnabled() &&
           !chooser->isEnabled();
  }));
}

}  // namespace
}  // namespace vexo
