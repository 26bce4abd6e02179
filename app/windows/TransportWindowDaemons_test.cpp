// The transport window against the simulator's hub, mixerd, simulated frame and cued, all run as
// processes: a show programmed in cued runs on the frame's cue list player from a transport row,
// with its list chosen in the row's chooser, entries put on deck by the buttons and keys, and GO
// firing the on-deck entry.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>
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
// More entries than the rows' tables show, so that the table scrolls to the entry on deck.
constexpr int32 kEntries = 12;
constexpr int32 kFirstCue = 10;

std::string CueName(int32 i) { return (i == 0) ? "Opening" : "Scene " + std::to_string(i + 1); }

class TransportWindowDaemonsTest : public testing::WindowLinksTest {
 protected:
  bool Until(const std::function<bool()>& cond, int ms = 30000) {
    return WaitUntil(*_servers, cond, ms);
  }
  // The show: twelve cues, a cue list playing them in order.
  void ProgramShow() {
    korvel::MessageRef items(new korvel::Message(CUE_COMMAND_SET_DATA));
    for (int32 i = 0; i < kEntries; i++) {
      const std::string path = "default/cues/" + std::to_string(kFirstCue + i);
      ASSERT_EQ(0, items()->AddMessage(
                       path.c_str(), testing::CueArchive(CueName(i), "part " + std::to_string(i + 1))));
    }
    VexoCueList list;
    ASSERT_EQ(0, list.SetName("Show"));
    korvel::MessageRef listArchive(new korvel::Message);
    ASSERT_EQ(0, list.SaveToArchive(*listArchive()));
    ASSERT_EQ(0, items()->AddMessage(("default/cuelists/" + std::to_string(kShowList)).c_str(),
                                     listArchive));
    ASSERT_EQ(0, _w->SendMessageToNetwork(items, kProjectServerLinkTag));
    for (int32 i = 0; i < kEntries; i++) {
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
  // The top row the table scrolls to for the entry at row r: up to two played rows above it.
  static int TopRowFor(const TransportTableWidget& table, int r) {
    const int h = table.rowHeight(r);
    const int n = (h > 0) ? table.viewport()->height() / h : 666;
    return std::max(0, r - std::min(std::max(n - 2, 0), 2));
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
    return (table->GetCueListID() == kShowList) &&
           (table->GetModelRowCount() == static_cast<uint32>(kEntries)) &&
           (view->GetMirroredCueCount() >= static_cast<uint32>(kEntries));
  })) << row->GetPlayerState().GetActiveCueListID() << " " << table->GetModelRowCount() << "\n"
      << _servers->Outputs();
  std::vector<int32> entries;
  for (uint32 r = 0; r < static_cast<uint32>(kEntries); r++) entries.push_back(table->GetRowID(r));
  auto ref = [&](int position) { return (kShowList << 16) | entries[position]; };

  // |<- puts the first entry on deck; GO fires it on the frame, which reports it active with
  // its cue, and the next entry on deck. The frame may still be taking the project in from
  // cued when the list is first chosen (it then knows no list 7 and ignores both): the
  // operator's choice and click are made again, twice a second, until the frame takes them.
  QElapsedTimer sinceClick;
  ASSERT_TRUE(Until([&] {
    if (row->GetPlayerState().GetOnDeckEntry() == ref(0)) return true;
    if (!sinceClick.isValid() || (sinceClick.elapsed() > 500)) {
      chooser->UserSetSelectedObject(chooser->GetIndexOfItem(kShowList));
      row->GetTopButton()->click();
      sinceClick.start();
    }
    return false;
  })) << row->GetPlayerState().GetOnDeckEntry() << "\n" << _servers->Outputs();
  EXPECT_TRUE(Until([&] { return row->GetOnDeckLabel()->text().contains(QStringLiteral("Opening")); }))
      << row->GetOnDeckLabel()->text().toStdString();
  row->GetGoButton()->click();
  ASSERT_TRUE(Until([&] {
    return (row->GetPlayerState().GetActiveEntry() == ref(0)) &&
           (row->GetPlayerState().GetActiveCueID() == kFirstCue);
  })) << row->GetPlayerState().GetActiveEntry() << " " << row->GetPlayerState().GetActiveCueID()
      << "\n" << _servers->Outputs();
  EXPECT_TRUE(Until([&] {
    return row->GetActiveLabel()->text() == QStringLiteral("#0: Opening [part 1]");
  })) << row->GetActiveLabel()->text().toStdString();
  EXPECT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(1); }))
      << row->GetPlayerState().GetOnDeckEntry();

  // The keys act on the focus row: Down steps the on-deck entry, and the table keeps it in view
  // below up to two played rows; Return fires it.
  w->activateWindow();
  ASSERT_TRUE(Until([&] { return w->isActiveWindow(); }));
  row->setFocusPolicy(Qt::StrongFocus);
  row->setFocus();
  ASSERT_EQ(row, view->GetFocusRow());
  EXPECT_EQ(0, w->GetCurrentCueListPlayerID());
  ASSERT_GT(TopRowFor(*table, 5), 0) << "the table shows every entry: nothing to scroll";
  for (int position = 2; position <= 4; position++) {
    ASSERT_TRUE(Key(row, Qt::Key_Down));
    ASSERT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(position); }))
        << position << " " << row->GetPlayerState().GetOnDeckEntry();
  }
  EXPECT_TRUE(Until([&] { return table->rowAt(0) == TopRowFor(*table, 4); }))
      << table->rowAt(0) << " " << TopRowFor(*table, 4);
  ASSERT_TRUE(Key(row, Qt::Key_Return));
  ASSERT_TRUE(Until([&] {
    return (row->GetPlayerState().GetActiveEntry() == ref(4)) &&
           (row->GetPlayerState().GetOnDeckEntry() == ref(5));
  })) << row->GetPlayerState().GetActiveEntry() << "\n" << _servers->Outputs();
  EXPECT_TRUE(Until([&] { return table->rowAt(0) == TopRowFor(*table, 5); }))
      << table->rowAt(0) << " " << TopRowFor(*table, 5);
  EXPECT_TRUE(Until([&] {
    return row->GetActiveLabel()->text() == QStringLiteral("#4: Scene 5 [part 5]");
  })) << row->GetActiveLabel()->text().toStdString();
  (void)w->grab().save(testing::ScreenshotPath(QStringLiteral("transport-window-running.png")));

  // Alt+Down puts the last entry on deck and Return fires it; the focus row answers the capture
  // question with its player, list and active cue.
  ASSERT_TRUE(Key(row, Qt::Key_Down, Qt::AltModifier));
  ASSERT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(kEntries - 1); }))
      << row->GetPlayerState().GetOnDeckEntry();
  ASSERT_TRUE(Key(row, Qt::Key_Return));
  ASSERT_TRUE(Until([&] {
    return (row->GetPlayerState().GetActiveEntry() == ref(kEntries - 1)) &&
           (row->GetPlayerState().GetActiveCueID() == kFirstCue + kEntries - 1);
  })) << row->GetPlayerState().GetActiveEntry() << "\n" << _servers->Outputs();
  int32 player = -1, list = -1, cue = -1;
  w->GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(0, player);
  EXPECT_EQ(kShowList, list);
  EXPECT_EQ(kFirstCue + kEntries - 1, cue);
  // The other player was left alone.
  EXPECT_EQ(-1, view->GetRows()[1]->GetPlayerState().GetActiveEntry());

  // Alt+Up goes back to the first entry.
  ASSERT_TRUE(Key(row, Qt::Key_Up, Qt::AltModifier));
  EXPECT_TRUE(Until([&] { return row->GetPlayerState().GetOnDeckEntry() == ref(0); }))
      << row->GetPlayerState().GetOnDeckEntry();
}

}  // namespace
}  // namespace vexo
