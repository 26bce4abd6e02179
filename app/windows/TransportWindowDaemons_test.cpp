// The transport window against the simulator's hub, mixerd, simulated frame and cued, all run as
// processes: a show programmed in cued runs on the frame's cue list player from a transport row,
// with its list chosen in the row's chooser, entries put on deck by the buttons and keys, and GO
// firing the on-deck entry.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoCueList.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/TransportView.h"
#include "app/windows/TransportWindow.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

constexpr int32 kShowList = 7;
const char* const kCueNames[] = {"Opening", "Storm", "Calm", "Finale"};
constexpr int32 kFirstCue = 10;

class TransportWindowDaemonsTest : public testing::WindowLinksTest {
 protected:
  bool Until(const std::function<bool()>& cond, int ms = 30000) {
    return WaitUntil(*_servers, cond, ms);
  }
  // The show: four cues, a cue list playing them in order.
  void ProgramShow() {
    korvel::MessageRef items(new korvel::Message(CUE_COMMAND_SET_DATA));
    for (int32 i = 0; i < 4; i++) {
      const std::string path = "default/cues/" + std::to_string(kFirstCue + i);
      ASSERT_EQ(0, items()->AddMessage(path.c_str(),
                                       testing::CueArchive(kCueNames[i], "scene " + std::to_string(i + 1))));
    }
    VexoCueList list;
    ASSERT_EQ(0, list.SetName("Show"));
    korvel::MessageRef listArchive(new korvel::Message);
    ASSERT_EQ(0, list.SaveToArchive(*listArchive()));
    ASSERT_EQ(0, items()->AddMessage(("default/cuelists/" + std::to_string(kShowList)).c_str(),
                                     listArchive));
    ASSERT_EQ(0, _w->SendMessageToNetwork(items, kProjectServerLinkTag));
    for (int32 i = 0; i < 4; i++) {
      korvel::MessageRef append(new korvel::Message(CUE_COMMAND_INSERT_DATA));
      ASSERT_EQ(0, append()->AddString(korvel::PR_NAME_KEYS,
                                       ("default/cuelists/" + std::to_string(kShowList)).c_str()));
      ASSERT_EQ(0, append()->AddMessage("append", testing::EntryArchive(kFirstCue + i)));
      ASSERT_EQ(0, _w->SendMessageToNetwork(append, kProjectServerLinkTag));
    }
  }
  bool Key(TransportRow* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    return _w->eventFilterFromApp(target, &press);
  }
};

TEST_F(TransportWindowDaemonsTest, ARowRunsAShowProgrammedInCuedOnTheSimulatedFrame) {
  if (testing::RunInOwnProcess(300)) return;
  InstallTransportWindowCreator();
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true, kTransportWindowType));
  auto* w = dynamic_cast<TransportWindow*>(_w.get());
  ASSERT_NE(nullptr, w);
  uint32 mode = 0;
  ASSERT_EQ(0, w->SetFromArchive(korvel::Message(kTransportWindowType), mode));
  w->resize(1000, 720);
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  ASSERT_TRUE(Until([&] { return w->IsAccessPingAnswered(); }));

  // One frame on mixerd: the frame gets its players, the window a row per player.
  korvel::MessageRef frame = testing::GoldenOneFrame();
  frame()->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_EQ(0, w->SendMessageToNetwork(frame, kMixerLinkTag));
  TransportView* view = w->GetView();
  ASSERT_TRUE(Until([&] { return !view->GetRows().isEmpty(); })) << _servers->Outputs();
  view->GetVerticalPager()->SetNumVisibleCells(2);
  ASSERT_TRUE(Until([&] {
    return (view->GetRows().size() == 2) && (view->GetRows()[0]->GetPlayer() == 0) &&
           (view->GetRows()[1]->GetPlayer() == 1);
  }));
  TransportRow* row = view->GetRows()[0];

  ASSERT_NO_FATAL_FAILURE(ProgramShow());
  // The list chosen in the row's chooser becomes the player's active list, and the row's table
  // shows its entries once the frame reports it.
  VexoChooserWidget* chooser = row->GetChooser();
  ASSERT_TRUE(Until([&] { return chooser->GetIndexOfItem(kShowList) >= 0; }))
      << _servers->Outputs();
  ASSERT_TRUE(Until([&] {
    return _servers->CuedOutput().find("Resending project to kzpraxemu") != std::string::npos;
  })) << _servers->Outputs();
  TransportTableWidget* table = row->GetTable();
  ASSERT_TRUE(Until([&] {
    if (row->GetPlayerState().GetActiveCueListID() != kShowList)
      chooser->UserSetSelectedObject(chooser->GetIndexOfItem(kShowList));
    return (table->GetCueListID() == kShowList) && (table->GetModelRowCount() == 4) &&
           (view->GetMirroredCueCount() >= 4);
  })) << row->GetPlayerState().GetActiveCueListID() << " " << table->GetModelRowCount() << "\n"
      << _servers->Outputs();
  std::vector<int32> entries;
  for (uint32 r = 0; r < 4; r++) entries.push_back(table->GetRowID(r));
  auto ref = [&](int position) { return (kShowList << 16) | entries[position]; };

  // |<- puts the first entry on deck; GO fires it on the frame, which reports it active with
  // its cue, and the next entry on deck.
  row->GetTopButton()->click();
  ASSERT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(0); }))
      << row->GetPlayerState().GetOnDeckEntry() << "\n" << _servers->Outputs();
  EXPECT_TRUE(Until([&] { return row->GetOnDeckLabel()->text().contains(QStringLiteral("Opening")); }))
      << row->GetOnDeckLabel()->text().toStdString();
  row->GetGoButton()->click();
  ASSERT_TRUE(Until([&] {
    return (row->GetPlayerState().GetActiveEntry() == ref(0)) &&
           (row->GetPlayerState().GetActiveCueID() == kFirstCue);
  })) << row->GetPlayerState().GetActiveEntry() << " " << row->GetPlayerState().GetActiveCueID()
      << "\n" << _servers->Outputs();
  EXPECT_TRUE(Until([&] {
    return row->GetActiveLabel()->text() == QStringLiteral("#0: Opening [scene 1]");
  })) << row->GetActiveLabel()->text().toStdString();
  EXPECT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(1); }))
      << row->GetPlayerState().GetOnDeckEntry();

  // The keys act on the focus row: Alt+Down puts the last entry on deck, Return fires it.
  w->activateWindow();
  ASSERT_TRUE(Until([&] { return w->isActiveWindow(); }));
  row->setFocusPolicy(Qt::StrongFocus);
  row->setFocus();
  ASSERT_EQ(row, view->GetFocusRow());
  EXPECT_EQ(0, w->GetCurrentCueListPlayerID());
  ASSERT_TRUE(Key(row, Qt::Key_Down, Qt::AltModifier));
  ASSERT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(3); }))
      << row->GetPlayerState().GetOnDeckEntry();
  ASSERT_TRUE(Key(row, Qt::Key_Return));
  ASSERT_TRUE(Until([&] {
    return (row->GetPlayerState().GetActiveEntry() == ref(3)) &&
           (row->GetPlayerState().GetActiveCueID() == kFirstCue + 3);
  })) << row->GetPlayerState().GetActiveEntry() << "\n" << _servers->Outputs();
  int32 player = -1, list = -1, cue = -1;
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(0, player);
  EXPECT_EQ(kShowList, list);
  EXPECT_EQ(kFirstCue + 3, cue);
  // The other player was left alone.
  EXPECT_EQ(-1, view->GetRows()[1]->GetPlayerState().GetActiveEntry());
  (void)w->grab().save(testing::ScreenshotPath(QStringLiteral("transport-window-running.png")));

  // Home goes back to the first entry.
  ASSERT_TRUE(Key(row, Qt::Key_Home));
  EXPECT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(0); }))
      << row->GetPlayerState().GetOnDeckEntry();
}

}  // namespace
}  // namespace vexo
