// The project table's column arrangement: saved into a layout message and restored tolerantly
// (other column counts, missing or damaged fields), and the header's display menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"

namespace vexo {
namespace {

using testing::CueArchive;
using testing::TestCueTable;

// The cue table with two columns of its own (7, 8) after the base ones.
class WideCueTable : public TestCueTable {
 public:
  explicit WideCueTable(IAutomationUpdateGateway* gw) : TestCueTable(gw) { _numColumns = 9; }
  QString GetColumnName(uint32 col) const override {
    return (col >= 7) ? QStringLiteral("Extra %1").arg(col) : TestCueTable::GetColumnName(col);
  }
};

// What a table's arrangement looks like.
struct Arrangement {
  std::vector<int> widths, order;
  std::vector<bool> visible;
  int sortColumn;
  bool ascending;
  bool operator==(const Arrangement& o) const {
    return widths == o.widths && order == o.order && visible == o.visible &&
           sortColumn == o.sortColumn && ascending == o.ascending;
  }
};

Arrangement ArrangementOf(const VexoTableWidget& t) {
  Arrangement a;
  for (int c = 0; c < t.GetModel()->columnCount(); c++) {
    a.widths.push_back(t.horizontalHeader()->sectionSize(c));
    a.order.push_back(t.horizontalHeader()->visualIndex(c));
    a.visible.push_back(t.IsColumnVisible(static_cast<uint32>(c)));
  }
  a.sortColumn = t.GetSortColumn();
  a.ascending = t.IsSortAscending();
  return a;
}

class VexoTableLayoutTest : public testing::FakeGatewayTableTest {
 protected:
  void SetUp() override {
    FakeGatewayTableTest::SetUp();
    gw.SetNode("default/cues/1", CueArchive("Bravo", "x"));
    gw.SetNode("default/cues/2", CueArchive("Alpha", "z"));
    gw.SetNode("default/cues/3", CueArchive("Charlie", "y"));
  }
  // The ids in row order.
  static std::vector<int> Rows(const VexoTableWidget& t) { return testing::ShownIDs(t); }
  // A table arranged away from its defaults.
  static void Rearrange(VexoTableWidget& t) {
    t.horizontalHeader()->resizeSection(1, 171);
    t.horizontalHeader()->resizeSection(2, 93);
    t.horizontalHeader()->moveSection(t.horizontalHeader()->visualIndex(2), 0);
    t.SetColumnVisible(5, false);
    t.SetColumnVisible(3, true);
    t.SortColumn(2, false);
  }
};

TEST_F(VexoTableLayoutTest, SavedArrangementComesBackTheSame) {
  TestCueTable a(&gw);
  Start(a);
  Rearrange(a);
  korvel::Message msg;
  ASSERT_EQ(0, a.SaveLayoutToArchive(msg));
  int32 w = 0;
  EXPECT_EQ(0, msg.FindInt32("colwidth", 5, w));
  EXPECT_EQ(0, w);  // hidden

  TestCueTable b(&gw);
  Start(b);
  ASSERT_EQ(0, b.SetLayoutFromArchive(msg));
  EXPECT_TRUE(ArrangementOf(a) == ArrangementOf(b));
  EXPECT_EQ((std::vector<int>{2, 3, 1}), Rows(b));  // by comment, descending
  EXPECT_EQ(171, b.columnWidth(1));

  // Column 5, hidden when saved, gets its default width when shown again.
  b.DisplayMenuItemChosen(0, 0, 5);
  EXPECT_TRUE(b.IsColumnVisible(5));
  EXPECT_EQ(b.GetDefaultColumnWidth(5), b.columnWidth(5));
}

TEST_F(VexoTableLayoutTest, OtherColumnCountsAndMissingFields) {
  // From a table with fewer columns: those restored, the new ones left where and as they were.
  {
    TestCueTable narrow(&gw);
    Start(narrow);
    Rearrange(narrow);
    korvel::Message msg;
    ASSERT_EQ(0, narrow.SaveLayoutToArchive(msg));
    WideCueTable wide(&gw);
    Start(wide);
    wide.horizontalHeader()->resizeSection(8, 77);
    ASSERT_EQ(0, wide.SetLayoutFromArchive(msg));
    const Arrangement n = ArrangementOf(narrow), w = ArrangementOf(wide);
    for (int c = 0; c < 7; c++) {
      EXPECT_EQ(n.widths[c], w.widths[c]) << c;
      EXPECT_EQ(n.order[c], w.order[c]) << c;
      EXPECT_EQ(n.visible[c], w.visible[c]) << c;
    }
    EXPECT_EQ(7, w.order[7]);
    EXPECT_EQ(8, w.order[8]);
    EXPECT_EQ(wide.GetDefaultColumnWidth(8), w.widths[8]);  // no entry: its default width
    EXPECT_TRUE(w.visible[8]);

    // From a table with more columns: the extra entries are ignored.
    korvel::Message wider;
    wide.horizontalHeader()->moveSection(wide.horizontalHeader()->visualIndex(8), 0);
    wide.SetColumnVisible(7, false);
    ASSERT_EQ(0, wide.SaveLayoutToArchive(wider));
    TestCueTable fresh(&gw);
    Start(fresh);
    ASSERT_EQ(0, fresh.SetLayoutFromArchive(wider));
    const Arrangement f = ArrangementOf(fresh), w2 = ArrangementOf(wide);
    for (int c = 0; c < 7; c++) {
      EXPECT_EQ(w2.widths[c], f.widths[c]) << c;
      EXPECT_EQ(w2.visible[c], f.visible[c]) << c;
    }
    // The same relative order of the seven.
    std::vector<int> byPosition(7);
    for (int c = 0; c < 7; c++) byPosition[f.order[c]] = c;
    EXPECT_EQ((std::vector<int>{2, 0, 1, 3, 4, 5, 6}), byPosition);
  }

  struct Case {
    const char* what;
    bool withWidths, withSort;
    int32 sortBy;
    std::vector<int> rows;
    int wantSortColumn;
  };
  const Case cases[] = {
      {"no widths: widths stay", false, true, 1, {2, 1, 3}, 1},
      {"no sort fields: by ID, descending", true, false, 0, {3, 2, 1}, 0},
      {"sortby -1: unsorted", true, true, -1, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestCueTable t(&gw);
    Start(t);
    t.horizontalHeader()->resizeSection(1, 140);
    const std::vector<int> before = Rows(t);
    korvel::Message msg;
    if (c.withWidths) {
      for (int i = 0; i < 7; i++) ASSERT_EQ(0, msg.AddInt32("colwidth", 60 + i));
    }
    if (c.withSort) {
      ASSERT_EQ(0, msg.AddInt32("sortby", c.sortBy));
      ASSERT_EQ(0, msg.AddBool("ascending", true));
    }
    ASSERT_EQ(0, t.SetLayoutFromArchive(msg));
    EXPECT_EQ(c.withWidths ? 61 : 140, t.columnWidth(1));
    EXPECT_EQ(c.wantSortColumn, t.GetSortColumn());
    EXPECT_EQ(c.rows.empty() ? before : c.rows, Rows(t));
  }
}

TEST_F(VexoTableLayoutTest, DamagedArchivesAreReadWithinBounds) {
  TestCueTable t(&gw);
  Start(t);
  const int least = t.horizontalHeader()->minimumSectionSize();
  const int most = t.horizontalHeader()->maximumSectionSize();
  korvel::Message msg;
  for (int32 w : {-50, 0, 2000000000, 3, 100, INT32_MIN, 80}) ASSERT_EQ(0, msg.AddInt32("colwidth", w));
  ASSERT_EQ(0, msg.AddString("sortby", korvel::String("name")));  // wrong type: as missing
  for (int32 p : {-3, 99, 1000000}) ASSERT_EQ(0, msg.AddInt32("colord", p));
  for (int i = 0; i < 7; i++) ASSERT_EQ(0, msg.AddBool("colvis", true));
  ASSERT_EQ(0, t.SetLayoutFromArchive(msg));
  for (int c = 0; c < 7; c++) {
    EXPECT_TRUE(t.IsColumnVisible(c)) << c;
    EXPECT_GE(t.columnWidth(c), 1) << c;
    EXPECT_LE(t.columnWidth(c), most) << c;
  }
  EXPECT_EQ(t.GetDefaultColumnWidth(0), t.columnWidth(0));  // negative: shown at its default
  EXPECT_EQ(most, t.columnWidth(2));
  EXPECT_EQ(std::max(3, least), t.columnWidth(3));
  EXPECT_EQ(0, t.GetSortColumn());
  EXPECT_FALSE(t.IsSortAscending());
  // Every column still has a place of its own.
  std::vector<bool> seen(7, false);
  for (int c = 0; c < 7; c++) seen[t.horizontalHeader()->visualIndex(c)] = true;
  EXPECT_EQ(std::vector<bool>(7, true), seen);

  // Widths of another type are no widths.
  korvel::Message strings;
  ASSERT_EQ(0, strings.AddString("colwidth", korvel::String("wide")));
  const int before = t.columnWidth(1);
  ASSERT_EQ(0, t.SetLayoutFromArchive(strings));
  EXPECT_EQ(before, t.columnWidth(1));
}

// The display menu's last opened instance.
VexoPopupMenu* OpenMenu(VexoTableWidget& t) {
  VexoPopupMenu* menu = t.OpenDisplayMenu(1);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
  return menu;
}

TEST_F(VexoTableLayoutTest, DisplayMenuStatesAndChoices) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t, 560, 220));
  QSignalSpy changed(&t, &VexoTableWidget::TableLayoutChanged);

  // Defaults: Created and Modified hidden, natural order, default widths.
  VexoPopupMenu* menu = OpenMenu(t);
  EXPECT_TRUE(menu->GetActionForID(kDisplayMenuShowAll)->isEnabled());
  EXPECT_TRUE(menu->GetActionForID(kDisplayMenuHideAll)->isEnabled());
  EXPECT_FALSE(menu->GetActionForID(kDisplayMenuResetOrder)->isEnabled());
  EXPECT_FALSE(menu->GetActionForID(kDisplayMenuResetWidths)->isEnabled());
  EXPECT_TRUE(menu->GetActionForID(1)->isChecked());
  EXPECT_FALSE(menu->GetActionForID(3)->isChecked());
  EXPECT_EQ(QStringLiteral("Show Name"), menu->GetActionForID(1)->text());
  // A screenshot of the menu over the table.
  QImage shot = t.window()->grab().toImage();
  {
    QPainter p(&shot);
    p.drawPixmap(t.mapFromGlobal(menu->pos()), menu->grab());
  }
  shot.save(QDir::current().filePath("VexoTableLayout_displaymenu.png"));
  // Closed without a choice: nothing changes, nothing is reported.
  const int changesBefore = static_cast<int>(changed.count());
  QPointer<VexoPopupMenu> closed(menu);
  menu->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 5000));  // not left behind
  EXPECT_EQ(changesBefore, changed.count());

  struct Step {
    int id;
    std::vector<bool> visible;
  };
  const Step steps[] = {
      {kDisplayMenuShowAll, std::vector<bool>(7, true)},
      {kDisplayMenuHideAll, std::vector<bool>(7, false)},
      {2, {false, false, true, false, false, false, false}},
      {99, {false, false, true, false, false, false, false}},  // no such column
  };
  for (const Step& s : steps) {
    menu = OpenMenu(t);
    const int n = static_cast<int>(changed.count());
    QAction* item = menu->GetActionForID(s.id);
    if (item == nullptr) {  // no such item: the choice as the menu would report it
      t.DisplayMenuItemChosen(0, 0, s.id);
    } else {
      item->trigger();  // what a click does: the item triggers, the menu closes
      menu->hide();
    }
    // Resized sections report too: at least the choice's own report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > n; }, 5000)) << s.id;
    EXPECT_EQ(s.visible, ArrangementOf(t).visible) << s.id;
  }
  // All hidden but one: Hide All stays enabled; none shown disables it, all shown Show All.
  t.DisplayMenuItemChosen(0, 0, kDisplayMenuHideAll);
  menu = OpenMenu(t);
  EXPECT_FALSE(menu->GetActionForID(kDisplayMenuHideAll)->isEnabled());
  menu->close();
  t.DisplayMenuItemChosen(0, 0, kDisplayMenuShowAll);
  menu = OpenMenu(t);
  EXPECT_FALSE(menu->GetActionForID(kDisplayMenuShowAll)->isEnabled());
  menu->close();

  // Order and widths reset.
  t.horizontalHeader()->moveSection(0, 5);
  t.horizontalHeader()->resizeSection(4, 300);
  menu = OpenMenu(t);
  EXPECT_TRUE(menu->GetActionForID(kDisplayMenuResetOrder)->isEnabled());
  EXPECT_TRUE(menu->GetActionForID(kDisplayMenuResetWidths)->isEnabled());
  menu->close();
  t.DisplayMenuItemChosen(0, 0, kDisplayMenuResetOrder);
  t.DisplayMenuItemChosen(0, 0, kDisplayMenuResetWidths);
  for (int c = 0; c < 7; c++) {
    EXPECT_EQ(c, t.horizontalHeader()->visualIndex(c));
    EXPECT_EQ(t.GetDefaultColumnWidth(c), t.columnWidth(c));
  }
  menu = OpenMenu(t);
  EXPECT_FALSE(menu->GetActionForID(kDisplayMenuResetOrder)->isEnabled());
  EXPECT_FALSE(menu->GetActionForID(kDisplayMenuResetWidths)->isEnabled());
  menu->close();

  // A right click on the header opens the menu there.
  QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(10, 5),
                       t.horizontalHeader()->mapToGlobal(QPoint(10, 5)));
  QApplication::sendEvent(t.horizontalHeader(), &ev);
  EXPECT_TRUE(ev.isAccepted());
  VexoPopupMenu* opened = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (VexoPopupMenu* m : t.findChildren<VexoPopupMenu*>()) {
      if (m->isVisible()) opened = m;
    }
    return opened != nullptr;
  }, 5000));
  opened->close();
}

}  // namespace
}  // namespace vexo
