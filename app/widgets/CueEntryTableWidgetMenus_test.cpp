/*
 * Exercises the menus that a right press opens over the cells of a cue entry table, from the items
 * offered to the data changed. The tests show list 4 of the fixture's gateway, press a cell, read
 * or choose an item, and call gw.Deliver() so that the resulting upload reaches the table; new
 * values can be checked only after that call. Value columns act straight from the menu. The time
 * column goes through a dialog whose answer arrives in TimeValueEntered, and Refs opens a menu of
 * the lists that use the cue.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>

#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoTableValueMenuTestSupport.h"
#include "app/widgets/CueEntryTableTestSupport.h"
#include "app/widgets/ReferencesMenu.h"

namespace vexo {
namespace testing {
namespace {

using T = CueEntryTableWidget;

// At 30 frames a second an hour is 108000 frames and a minute 1800, so 01:02:03:04 is 111694.
constexpr int32 k01020304 = 1 * 108000 + 2 * 1800 + 3 * 30 + 4;

class CueEntryMenusTest : public CueEntryTableTest {
 protected:
  // The value menu of id's cell in col, its items, and the choice of text.
  std::vector<std::string> Items(T& t, int32 id, uint32 col) {
    // ASSERT macros need a void function, so a missing menu is returned as an empty list and fails
    // in the caller's comparison.
    VexoPopupMenu* m = RightPressValueMenu(t, id, static_cast<int>(col));
    if (m == nullptr) return {};
    std::vector<std::string> items = MenuItems(m);
    m->hide();
    return items;
  }
  void Choose(T& t, int32 id, uint32 col, const char* text) {
    VexoPopupMenu* m = RightPressValueMenu(t, id, static_cast<int>(col));
    ASSERT_NE(nullptr, m);
    ChooseMenuItem(m, QString::fromUtf8(text));
  }
};

TEST_F(CueEntryMenusTest, ValueMenusCheckTheEntrysValue) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // The wait of 250 ms matches no item of the wait menu, which lets a case below check that
  // nothing is starred.
  gw.SetNode("default/cuelists/4/I11", CueEntryArchive(1, 0, 0, -1, 250));
  gw.Deliver();
  struct Case {
    int32 id;
    uint32 col;
    std::vector<std::string> items;  // the first few
  };
  // A star marks the item for the entry's current value. Auto-follow numbers are positions in the
  // list order 12, 11, 13, 14: entry 13 follows entry 11, which stands at position 1, hence "*1".
  // Trigger 1 has no item of its own and stars Manual. The ampersand in a cue name is doubled
  // because Qt menus read a single one as a mnemonic mark.
  const std::vector<Case> cases = {
      {13, T::kColumnTrigger, {"*Manual", "TC-Fwd ONLY", "Time Code"}},  // trigger 1
      {12, T::kColumnTrigger, {"Manual", "TC-Fwd ONLY", "*Time Code"}},
      {11, T::kColumnTrigger, {"*Manual", "TC-Fwd ONLY", "Time Code"}},
      {12, T::kColumnAutoFollow, {"None", "*Next", "0", "1", "2", "3"}},
      {13, T::kColumnAutoFollow, {"None", "Next", "0", "*1", "2", "3"}},
      {11, T::kColumnAutoFollow, {"*None", "Next", "0", "1", "2", "3"}},
      {13, T::kColumnWait, {"0.0s", "*0.1s", "0.5s", "1.0s"}},
      {12, T::kColumnWait, {"0.0s", "0.1s", "0.5s", "1.0s", "*1.5s"}},
      {11, T::kColumnWait, {"0.0s", "0.1s", "0.5s", "1.0s"}},  // 250 ms: nothing
      {11, T::kColumnOverlap, {"*Yes", "No"}},
      {12, T::kColumnCueName, {"Opening (1)", "*Storm (2)", "finale && coda (3)"}},
      {12, T::kColumnCueID, {"1. Opening", "*2. Storm", "3. finale && coda"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " column " + std::to_string(c.col));
    std::vector<std::string> items = Items(t, c.id, c.col);
    // Only the start of the long wait menu is compared, after its size, last item and number of
    // stars; the other menus are compared whole.
    if (c.col == T::kColumnWait) {
      ASSERT_EQ(22u, items.size());
      EXPECT_EQ("10.0s", items.back());
      EXPECT_EQ(c.id == 11 ? 0 : 1, std::count_if(items.begin(), items.end(), [](const std::string& s) {
                  return s[0] == '*';
                }));
      items.resize(c.items.size());
    }
    EXPECT_EQ(c.items, items);
  }
  // The list with its auto-follow menu open over entry 13's cell.
  VexoPopupMenu* open = RightPressValueMenu(t, 13, static_cast<int>(T::kColumnAutoFollow));
  ASSERT_NE(nullptr, open);
  // grab() draws the table without the popup, which is a window of its own, so the menu is painted
  // into the image by hand.
  QImage shot = t.grab().toImage();
  {
    QPainter p(&shot);
    const QRect cell = t.visualRect(t.GetModel()->index(t.GetRowForID(13), T::kColumnAutoFollow));
    p.drawPixmap(t.viewport()->mapTo(&t, cell.bottomLeft()), open->grab());
  }
  (void)shot.save(QDir::current().filePath("CueEntryTable_menu.png"));
  open->hide();

  const std::vector<std::string> time = Items(t, 12, T::kColumnTime);
  ASSERT_EQ(3u, time.size());
  EXPECT_EQ(0u, time[0].rfind("Move Time Forward", 0));
  EXPECT_EQ(0u, time[1].rfind("Move Time Backward", 0));
  EXPECT_EQ(0u, time[2].rfind("Set Time", 0));
  EXPECT_GT(time[2].size(), std::string("Set Time").size()) << "followed by the ellipsis";
}

TEST_F(CueEntryMenusTest, ChoicesSetTheEntriesField) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  Choose(t, 13, T::kColumnTrigger, "TC-Fwd ONLY");
  EXPECT_EQ("Modify Cue Entries", gw.batchNames.back());
  Choose(t, 12, T::kColumnAutoFollow, "2");
  Choose(t, 11, T::kColumnCueName, "Storm (2)");
  Choose(t, 14, T::kColumnWait, "2.5s");
  gw.Deliver();
  EXPECT_EQ(2, t.GetEntry(13)->GetTriggerMode());
  // Item "2" is a position, and position 2 holds entry 13, so the stored target is the ID 13.
  EXPECT_EQ(13, t.GetEntry(12)->GetAutoFollowID());
  EXPECT_EQ(2, t.GetEntry(11)->GetCueID());
  EXPECT_EQ(2500u, t.GetEntry(14)->GetAutoFollowDelay());
  // Overlap edits the cue.
  Choose(t, 13, T::kColumnOverlap, "No");
  // Entry 13 uses cue 1, and the upload goes to that cue's node instead of the entry's.
  EXPECT_EQ("upload default/cues/1", gw.Only("upload").back());
  gw.Deliver();
  EXPECT_FALSE(t.GetMirroredCue(1)->IsOverlap());
  // A choice applies to every selected entry.
  SelectRowsInOrder(t, {11, 12});
  // Entry 11 is Manual already; it is entry 12, until now Time Code, that shows the choice
  // reaching beyond the pressed row.
  Choose(t, 11, T::kColumnTrigger, "Manual");
  gw.Deliver();
  EXPECT_EQ(0, t.GetEntry(11)->GetTriggerMode());
  EXPECT_EQ(0, t.GetEntry(12)->GetTriggerMode());
  Save(t, "CueEntryTable_menus.png");
}

TEST_F(CueEntryMenusTest, TimeAdjustmentsApplyToEverySelectedEntry) {
  // This table records the dialogs it asks for in t.dialogs, so the test reads the prompts there
  // and answers through TimeValueEntered itself.
  CountingCueEntryTable t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // The time menu's items, then the choices for entries 12, 13 and 14 (times 01:02:03:04, 300
  // and 60).
  auto choose = [&](int item) {
    ASSERT_EQ(3u, Items(t, 12, T::kColumnTime).size());
    // Selecting after the menu has been hidden makes these three rows the target, whatever the
    // right press did to the selection.
    SelectRowsInOrder(t, {12, 13, 14});
    t.PopupMenuItemChosen(static_cast<int>(T::kColumnTime), 12, item);
  };
  struct Case {
    const char* item;
    const char* prompt;
    const char* initial;
    const char* entered;
    std::vector<uint32> times;  // of 12, 13, 14
  };
  // The cases build on each other. Entry 12 goes from 111694 to 111724, then loses 150 frames and
  // stands at 111574, which the set dialog offers as 01:01:59:04. Entry 14 goes from 60 to 90 and
  // then stops at 0, since 90 - 150 is negative.
  const std::vector<Case> cases = {
      {"forward", "Please enter the time value to add to the selected entries.", "00:00:00:00",
       "00:00:01:00", {k01020304 + 30, 330, 90}},
      {"backward", "Please enter the time value to subtract from the selected entries.",
       "00:00:00:00", "00:00:05:00", {k01020304 + 30 - 150, 180, 0}},
      {"set", "Please enter the new time value for the selected entries.", "01:01:59:04",
       "00:10:00:00", {18000, 18000, 18000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    choose(c.item[0] == 'f' ? 0 : (c.item[0] == 'b' ? 1 : 2));
    ASSERT_FALSE(t.dialogs.empty());
    EXPECT_EQ(c.prompt, t.dialogs.back().prompt);
    EXPECT_EQ(c.initial, t.dialogs.back().initial);
    EXPECT_EQ(12, t.dialogs.back().objID);
    // Nothing changes until the dialog answers.
    EXPECT_FALSE(t.IsPending(12));
    // The first argument is 1 for an accepted dialog and 0 for a cancelled one; the recorded item
    // tells the table which adjustment to make.
    t.TimeValueEntered(1, QString::fromUtf8(c.entered), MessageRef(), t.dialogs.back().item, 12);
    EXPECT_EQ("Modify Cue Entries", gw.batchNames.back());
    gw.Deliver();
    EXPECT_EQ(c.times, (std::vector<uint32>{t.GetEntry(12)->GetTimeStampFrames(),
                                           t.GetEntry(13)->GetTimeStampFrames(),
                                           t.GetEntry(14)->GetTimeStampFrames()}));
  }
  // A cancelled dialog and texts that are no time change nothing; the latter say why.
  const size_t uploads = gw.Only("upload").size();
  choose(0);
  t.TimeValueEntered(0, QStringLiteral("00:00:01:00"), MessageRef(), 0, 12);
  // The last two texts are well formed but out of range, as hours end at 23 and frames at 29.
  for (const char* bad : {"", "  ", "abc", "25:00:00:00", "00:00:00:45"}) {
    SCOPED_TRACE(bad);
    const int boxes = t.findChildren<VexoMessageBox*>().size();
    t.TimeValueEntered(1, QString::fromUtf8(bad), MessageRef(), 0, 12);
    EXPECT_EQ(boxes + 1, t.findChildren<VexoMessageBox*>().size());
  }
  EXPECT_EQ(uploads, gw.Only("upload").size());
  for (VexoMessageBox* box : t.findChildren<VexoMessageBox*>()) box->close();
  // Adding beyond the day stops at its last frame.
  choose(0);
  // Entry 13 stands at 18000 frames, so adding 2591999 would pass midnight.
  t.TimeValueEntered(1, QStringLiteral("23:59:59:29"), MessageRef(), 0, 12);
  gw.Deliver();
  EXPECT_EQ(static_cast<uint32>(kCueEntryLatestTimeCode), t.GetEntry(13)->GetTimeStampFrames());
}

TEST_F(CueEntryMenusTest, TheTimeDialogAnswersTheTable) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  Choose(t, 13, T::kColumnTime, "");  // no item has that text: nothing
  VexoPopupMenu* m = RightPressValueMenu(t, 13, static_cast<int>(T::kColumnTime));
  ASSERT_NE(nullptr, m);
  m->actions()[2]->trigger();  // Set Time
  m->hide();
  const QList<VexoInputDialog*> dialogs = t.findChildren<VexoInputDialog*>();
  ASSERT_EQ(1, dialogs.size());
  EXPECT_EQ("Adjust Time Values", dialogs[0]->windowTitle().toStdString());
  // The first text is entry 13's own time, 300 frames; the minute entered below becomes 1800.
  EXPECT_EQ("00:00:10:00", dialogs[0]->GetLineEdit()->text().toStdString());
  dialogs[0]->GetLineEdit()->setText(QStringLiteral("00:01:00:00"));
  dialogs[0]->GetOkayButton()->click();
  gw.Deliver();
  EXPECT_EQ(1800u, t.GetEntry(13)->GetTimeStampFrames());
}

TEST_F(CueEntryMenusTest, RefsOpensTheCuesReferencesAndShowsTheChosenList) {
  T t(&gw, &mixer, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // List 5 now uses cue 1 as well, the cue of entry 11, so the menu has a second list to offer.
  gw.SetNode("default/cuelists/5/I22", CueEntryArchive(1));
  gw.Deliver();
  QSignalSpy shown(&t, &T::ShowCueList);
  const int row = t.GetRowForID(11);
  t.RightMouseButtonPressed(row, static_cast<int>(T::kColumnRefs),
                            t.visualRect(t.GetModel()->index(row, T::kColumnRefs)).center());
  QList<ReferencesMenu*> menus = t.findChildren<ReferencesMenu*>();
  ASSERT_EQ(1, menus.size());
  EXPECT_EQ(1, menus[0]->GetObjectID());
  gw.Deliver();
  ASSERT_NE(nullptr, menus[0]->GetActionForID(4));
  QAction* two = menus[0]->GetActionForID(5);
  ASSERT_NE(nullptr, two);
  EXPECT_EQ("#5: Act Two", two->text().toStdString());
  two->trigger();
  menus[0]->hide();
  ASSERT_EQ(1, shown.count());
  EXPECT_EQ(5, shown[0][0].toInt());
  // Disconnected, no references menu.
  gw.SetConnected(false);
  // A hidden menu may still await its deferred deletion; running that now keeps it out of the
  // search below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  t.RightMouseButtonPressed(row, static_cast<int>(T::kColumnRefs), QPoint());
  EXPECT_TRUE(t.findChildren<ReferencesMenu*>().isEmpty());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
