// The project table's selection against the fake project gateway: reports coalesced per burst and
// silent while the table moves rows, the selection kept on its objects across updates, the
// control menus' states, auto-select around uploads, and the keys, wheel and right press.
#include <gtest/gtest.h>

#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <set>
#include <string>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"

namespace vexo {
namespace {

using korvel::Hashtable;
using testing::CueArchive;
using testing::TestCueTable;

// A cue table with one control menu (items 0 New .. 4 Instant Recall) whose cues can be recalled,
// and that records its right presses.
class MenuCueTable : public TestCueTable {
 public:
  explicit MenuCueTable(IAutomationUpdateGateway* gw, bool readOnly = false)
      : TestCueTable(gw, readOnly) {
    for (int id = 0; id <= 4; id++) {
      (void)CreateNumberedMenuAction(&menu, QString::number(id), nullptr, nullptr, QKeySequence(),
                                     id, -1, false);
    }
    (void)_controlMenus.AddTail(&menu);
  }
  bool CanRecallItems(const Hashtable<int32, VexoDBObject*>&) const override { return true; }
  void RightMouseButtonPressed(int row, int col, const QPoint&) override {
    rightRow = row;
    rightCol = col;
  }
  bool Enabled(int id) { return FindMenuItem(&menu, id)->isEnabled(); }

  QMenu menu;
  int rightRow = -2, rightCol = -2;
};

class VexoTableSelectionTest : public testing::FakeGatewayTableTest {
 protected:
  // Cues first..first+count-1 named "Cue 001".. so that name order is id order.
  void AddCues(int first, int count, uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
    gw.BeginServerMessage();
    for (int i = first; i < first + count; i++) {
      char name[16];
      snprintf(name, sizeof(name), "Cue %03d", i);
      gw.SetNode("default/cues/" + std::to_string(i), CueArchive(name, "", permissions));
    }
    gw.EndServerMessage();
    gw.Deliver();
  }
  static std::set<int> Selected(const VexoTableWidget& t) { return testing::SelectedIDs(t); }
  // Waits until no report is scheduled; the number of reports then.
  static int Settled(VexoTableWidget& t, QSignalSpy& spy) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !t.IsSelectionReportPending(); }, 5000));
    return static_cast<int>(spy.count());
  }
  static QPoint CellCentre(const VexoTableWidget& t, int row, int col) {
    return t.visualRect(t.GetModel()->index(row, col)).center();
  }
};

TEST_F(VexoTableSelectionTest, ABurstOfChangesIsReportedOnce) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t, 520, 2000));  // 50 rows shown
  AddCues(1, 50);
  QSignalSpy spy(&t, &VexoTableWidget::SelectedIDsChanged);
  uint32 lastReported = 0;
  QObject::connect(&t, &VexoTableWidget::SelectedIDsChanged,
                   [&](const Hashtable<int32, VexoDBObject*>& ids) { lastReported = ids.GetNumItems(); });

  QTest::mouseClick(t.viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(t, 0, 1));
  EXPECT_EQ(1, Settled(t, spy));
  QTest::mouseClick(t.viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(t, 49, 1));
  EXPECT_EQ(2, Settled(t, spy));
  EXPECT_EQ(50u, Selected(t).size());
  EXPECT_EQ(50u, lastReported);

  // Fifty separate changes in one pass of the event loop: one report.
  t.clearSelection();
  for (int r = 0; r < 50; r++) {
    t.selectionModel()->select(t.GetModel()->index(r, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  EXPECT_EQ(2, static_cast<int>(spy.count()));  // not yet
  EXPECT_EQ(3, Settled(t, spy));
}

TEST_F(VexoTableSelectionTest, TheSelectionFollowsItsObjectsAcrossUpdates) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  AddCues(10, 5);  // rows 10..14
  Hashtable<int32, VexoDBObject*> pick;
  (void)pick.Put(11, nullptr);
  (void)pick.Put(13, nullptr);
  ASSERT_EQ(0, t.SetSelectedIDs(pick, false));
  QSignalSpy spy(&t, &VexoTableWidget::SelectedIDsChanged);
  uint32 lastReported = 0;
  QObject::connect(&t, &VexoTableWidget::SelectedIDsChanged,
                   [&](const Hashtable<int32, VexoDBObject*>& ids) { lastReported = ids.GetNumItems(); });
  const int before = Settled(t, spy);

  // Rows above: the same objects stay selected, one row lower, and nothing is reported.
  gw.SetNode("default/cues/3", CueArchive("Cue 000"));
  gw.Deliver();
  EXPECT_EQ((std::set<int>{11, 13}), Selected(t));
  EXPECT_EQ(2, t.GetRowForID(11));
  EXPECT_EQ(before, Settled(t, spy));

  // A selected object removed: the new selection, once.
  gw.RemoveNode("default/cues/13");
  gw.Deliver();
  EXPECT_EQ(std::set<int>{11}, Selected(t));
  EXPECT_EQ(before + 1, Settled(t, spy));
  EXPECT_EQ(1u, lastReported);

  // Ids without rows: -1 and the selection stays; an empty table of ids clears it.
  Hashtable<int32, VexoDBObject*> unknown;
  (void)unknown.Put(99, nullptr);
  EXPECT_EQ(-1, t.SetSelectedIDs(unknown, false));
  EXPECT_EQ(std::set<int>{11}, Selected(t));
  EXPECT_EQ(0, t.SetSelectedIDs(Hashtable<int32, VexoDBObject*>(), false));
  EXPECT_TRUE(Selected(t).empty());

  // An object not there yet is selected at the end of the batch that brings it.
  EXPECT_EQ(-1, t.SetSelectedID(20, true, false));
  gw.BeginServerMessage();
  gw.SetNode("default/cues/19", CueArchive("Cue 019"));
  gw.SetNode("default/cues/20", CueArchive("Cue 020"));
  gw.EndServerMessage();
  gw.Deliver();
  EXPECT_EQ(std::set<int>{20}, Selected(t));
}

TEST_F(VexoTableSelectionTest, ControlMenusFollowSelectionAndRights) {
  const uint32 locked = VEXO_DB_PERMISSIONS_ALL & ~0x0Au;
  struct Case {
    const char* what;
    bool readOnly;
    std::set<int> select;
    int denyOn;  // right 25 denied for this id (0: none)
    bool items[5];
  };
  // Cues 1 and 2 are unlocked, 3 is locked.
  const Case cases[] = {
      {"nothing selected", false, {}, 0, {true, false, false, false, false}},
      {"deletable", false, {1, 2}, 0, {true, true, true, true, true}},
      {"one locked", false, {1, 3}, 0, {true, true, false, true, true}},
      {"right denied on one", false, {1, 2}, 2, {true, true, false, true, true}},
      {"read-only", true, {1}, 0, {false, false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeProjectGateway server;
    server.SetNode("default/cues/1", CueArchive("A"));
    server.SetNode("default/cues/2", CueArchive("B"));
    server.SetNode("default/cues/3", CueArchive("C", "", locked));
    if (c.denyOn != 0) server.Deny(25, c.denyOn);
    MenuCueTable t(&server, c.readOnly);
    t.ReadyToRun();
    server.Deliver();
    Hashtable<int32, VexoDBObject*> ids;
    for (int id : c.select) (void)ids.Put(id, nullptr);
    (void)t.SetSelectedIDs(ids, false);
    t.CallUpdateTableState();
    EXPECT_TRUE(t.menu.menuAction()->isEnabled());
    for (int i = 0; i < 5; i++) EXPECT_EQ(c.items[i], t.Enabled(i)) << "item " << i;
  }
  // Not subscribed: the menu's own entry is disabled.
  testing::FakeProjectGateway refusing;
  refusing.refusedPatterns.insert("default/cues/*");
  MenuCueTable t(&refusing);
  t.ReadyToRun();
  EXPECT_FALSE(t.menu.menuAction()->isEnabled());
}

TEST_F(VexoTableSelectionTest, AutoSelectPicksTheObjectThatArrivesBetweenThePongs) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  AddCues(1, 3);
  ASSERT_EQ(0, t.SetSelectedID(1, false, false));
  QSignalSpy autos(&t, &VexoTableWidget::AutoSelectedID);

  ASSERT_EQ(0, t.BeginAutoSelectMode(VexoTableWidget::GetNewItemAutoSelectTag()));
  ASSERT_EQ(0, t.BeginAutoSelectMode(VexoTableWidget::GetDuplicateItemAutoSelectTag()));
  gw.Deliver();
  EXPECT_EQ(2, t.GetAutoSelectDepth());
  EXPECT_STREQ("NewItem", t.GetAutoSelectTag().Cstr());  // the first tag stays
  gw.nextID = 40;
  gw.BeginGatewayOperationBatch(korvel::String("New Cue"));
  ASSERT_EQ(0, gw.UploadAutomationNodeValue(korvel::String("default/cues/"), CueArchive("Cue 000"),
                                            0, nullptr, nullptr));
  (void)gw.EndGatewayOperationBatch();
  ASSERT_EQ(0, t.EndAutoSelectMode());
  ASSERT_EQ(0, t.EndAutoSelectMode());
  gw.Deliver();
  EXPECT_EQ(0, t.GetAutoSelectDepth());
  EXPECT_TRUE(t.GetAutoSelectTag().IsEmpty());
  ASSERT_EQ(1, autos.count());
  EXPECT_EQ(40, autos.at(0).at(0).toInt());
  EXPECT_STREQ("NewItem", autos.at(0).at(1).value<korvel::String>().Cstr());
  EXPECT_EQ(std::set<int>{40}, Selected(t));
  // On the next pass the current cell goes to the new row's first shown column.
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.currentIndex().row() == t.GetRowForID(40); }, 5000));
  EXPECT_EQ(0, t.currentIndex().column());
  t.grab().save(QDir::current().filePath("VexoTableSelection_autoselected.png"));

  // A disconnection before the closing pong: nothing is selected automatically.
  t.clearSelection();
  ASSERT_EQ(0, t.BeginAutoSelectMode(VexoTableWidget::GetNewItemAutoSelectTag()));
  gw.Deliver();
  ASSERT_EQ(1, t.GetAutoSelectDepth());
  gw.SetNode("default/cues/50", CueArchive("Cue 050"));
  gw.SetConnected(false);
  EXPECT_EQ(0, t.GetAutoSelectDepth());
  gw.Deliver();
  gw.SetConnected(true);
  gw.Deliver();
  EXPECT_TRUE(Selected(t).empty());
  EXPECT_EQ(1, autos.count());
}

TEST_F(VexoTableSelectionTest, HomeEndWheelAndRightPress) {
  MenuCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  // Home in an empty table: the view's own handling, nothing selected.
  QTest::keyClick(&t, Qt::Key_Home);
  EXPECT_TRUE(Selected(t).empty());

  AddCues(1, 200);
  t.setCurrentIndex(t.GetModel()->index(3, 2));
  QTest::keyClick(&t, Qt::Key_End);
  EXPECT_EQ(std::set<int>{200}, Selected(t));
  EXPECT_EQ(199, t.currentIndex().row());
  EXPECT_EQ(2, t.currentIndex().column());
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.IsRowVisible(199); }, 5000));
  EXPECT_FALSE(t.IsRowVisible(0));
  QTest::keyClick(&t, Qt::Key_Home);
  EXPECT_EQ(std::set<int>{1}, Selected(t));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.IsRowVisible(0); }, 5000));

  // One notch of the wheel: ten times the scroll bar's usual distance (which the scroll bar keeps
  // within one page: the viewport is made taller than that).
  t.resize(520, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.verticalScrollBar()->pageStep() > 500; }, 5000));
  QScrollBar* bar = t.verticalScrollBar();
  bar->setValue(0);
  const QPoint at = CellCentre(t, 1, 1);
  QWheelEvent wheel(at, t.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(t.viewport(), &wheel);
  const int usual = QApplication::wheelScrollLines() * bar->singleStep();
  EXPECT_EQ(10 * usual, bar->value());

  // A right press goes to the table's hook and leaves the selection alone.
  const std::set<int> before = Selected(t);
  QTest::mouseClick(t.viewport(), Qt::RightButton, Qt::NoModifier, CellCentre(t, 3, 1));
  EXPECT_EQ(before, Selected(t));
  EXPECT_EQ(t.rowAt(CellCentre(t, 3, 1).y()), t.rightRow);
  EXPECT_EQ(1, t.rightCol);
}

}  // namespace
}  // namespace vexo
