// The cue library window against the simulator's cued run as a process: its menus follow the
// project link and the shown cue, a 'ClW0' for a cue still to come selects it when it arrives,
// the selected cue's entries and the selected entry's subcue reach the tables and the editor
// host, and a cue list chosen from a cue opens the cue list window with the entry to show.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/db/VexoSubcueEntry.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueLibraryTableWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableTestSupport.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/SubcueLibraryTableWidget.h"
#include "app/windows/CueLibraryWindow.h"
#include "app/windows/CueWindowsTestSupport.h"

namespace vexo {
namespace {

class CueLibraryWindowCuedTest : public testing::CueWindowCuedTest {
 protected:
  QAction* Menu(const char* title) const {
    for (QAction* a : _w->menuBar()->actions()) {
      if (a->text() == QString::fromUtf8(title)) return a;
    }
    return nullptr;
  }
  // The menus' states once a status update has run.
  bool MenusEnabled(bool cues, bool entries) {
    _w->ScheduleUpdateWindowStatus();
    return (Menu("&Cues")->isEnabled() == cues) && (Menu("&Subcue Entries")->isEnabled() == entries);
  }
  void UploadCue(const char* name) {
    ASSERT_EQ(0, _w->GetProjectGateway()->UploadAutomationNodeValue(
                     korvel::String("default/cues/"), testing::CueArchive(name), 0, nullptr,
                     nullptr));
  }
};

TEST_F(CueLibraryWindowCuedTest, SelectionsFollowTheServersCuesAndEntriesIntoTheEditorHost) {
  if (testing::RunInOwnProcess(240)) return;
  InstallCueLibraryWindowCreator();
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  auto* w = dynamic_cast<CueLibraryWindow*>(_w.get());
  ASSERT_NE(nullptr, w);
  w->resize(950, 500);
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  CueLibraryTableWidget* cues = w->GetCueTable();
  SubcueEntryTableWidget* entries = w->GetSubcueEntryTable();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return w->IsAccessPingAnswered() && cues->GetServerID() != 0 && cues->IsSubscribed();
  })) << _servers->Outputs();
  // Connected with no cue shown: only "&Cues" is enabled.
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return MenusEnabled(true, false); }));

  // A 'ClW0' for the cue the server makes next selects it once its row arrives.
  ASSERT_NO_FATAL_FAILURE(UploadCue("Library Alpha"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return IDOf(*cues, "Library Alpha") >= 0; }));
  const int32 a = IDOf(*cues, "Library Alpha");
  korvel::MessageRef show = korvel::GetMessageFromPool(kShowCueMessage);
  ASSERT_EQ(0, show()->AddInt32(kShowCueIDField, a + 1));
  w->MessageReceivedFromHost(show);
  EXPECT_TRUE(testing::SelectedIDs(*cues).empty());
  ASSERT_NO_FATAL_FAILURE(UploadCue("Library Bravo"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return IDOf(*cues, "Library Bravo") >= 0; }));
  const int32 b = IDOf(*cues, "Library Bravo");
  ASSERT_EQ(a + 1, b) << "the server's ids are not consecutive";
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return testing::SelectedIDs(*cues) == std::set<int>{b}; }));

  // The selected cue's entries, and "&Subcue Entries" with them.
  // Two subcues of the library, then an entry of each in the cue.
  ASSERT_NO_FATAL_FAILURE(GiveCueTwoSubcueEntries(b, "Library Intro", "Library Outro"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return entries->GetCueID() == b && entries->GetModelRowCount() == 2;
  })) << _servers->Outputs();
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return MenusEnabled(true, true); }));
  int32 player = -1, list = -1, cue = -1;
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(b, cue);
  EXPECT_EQ(-1, list);

  // One entry selected: the host shows its subcue for this cue and entry.
  const int32 entryID = entries->GetRowID(1);
  const auto* entry = dynamic_cast<const VexoSubcueEntry*>(entries->GetObject(entryID));
  ASSERT_NE(nullptr, entry);
  testing::SelectRowsInOrder(*entries, {entryID});
  SubcueEditorWidget* editor = w->GetSubcueEditor();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return editor->GetSubcueID() == entry->GetSubcueID() && editor->GetOptionalCueID() == b &&
           editor->GetOptionalSubcueEntryID() == entryID;
  }));
  (void)w->grab().toImage().save(QDir::current().filePath("CueLibraryWindow_cued.png"));

  // Two cues: no cue shown, no entries, no subcue in the host, no capture cue.
  testing::SelectRowsInOrder(*cues, {a, b});
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return entries->GetCueID() == -1 && entries->GetModelRowCount() == 0 &&
           editor->GetSubcueID() == -1;
  }));
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return MenusEnabled(true, false); }));
  cue = 99;
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(99, cue);

  // A cue list chosen from a cue: a cue list window opens with the list and entry to show.
  emit cues->ShowCueList(5, 7);
  const korvel::MessageRef start = WaitForOpenedWindow(kCueListWindowType);
  ASSERT_TRUE(start.IsValid());
  EXPECT_EQ(kShowCueListEntryMessage, start()->what);
  int32 shownList = -1, shownEntry = -1;
  EXPECT_EQ(0, start()->FindInt32(kShowCueListIDField, shownList));
  EXPECT_EQ(0, start()->FindInt32(kShowCueListEntryIDField, shownEntry));
  EXPECT_EQ(5, shownList);
  EXPECT_EQ(7, shownEntry);

  // The project server gone: both menus disabled.
  ASSERT_TRUE(_servers->StopCued());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !w->IsConnectedToProjectServer(); }));
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return MenusEnabled(false, false); }));
}

}  // namespace
}  // namespace vexo
