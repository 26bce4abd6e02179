// The project table's columns, cell texts and colours, sorting, match filters and painting.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/qtsupport/VexoTableWidget.h"

namespace vexo {
namespace {

using korvel::Hashtable;
using testing::CueArchive;
using testing::FakeProjectGateway;
using testing::ShownIDs;
using testing::TestCueTable;

// Drives cue tables through a fake gateway and checks what their models then report: row order,
// cell text, colours, fonts, tooltips, column widths and grabbed pixels. A test usually starts a
// table on the fixture's gateway, changes nodes, calls Deliver and only then reads the table.
// Tests that loop over a flag build their own gateway and table in each round, so no rows carry
// over. The matching and colour rules are checked directly, without any rows.
class VexoTableColumnsTest : public testing::FakeGatewayTableTest {
 protected:
  // One server message setting the cues id → name.
  void SetCues(const std::vector<std::pair<int, std::string>>& cues) {
    gw.BeginServerMessage();
    for (const auto& c : cues) {
      gw.SetNode("default/cues/" + std::to_string(c.first), CueArchive(c.second));
    }
    gw.EndServerMessage();
    gw.Deliver();
  }
  QColor Background(const VexoTableWidget& t, int row, int col) {
    // A missing background role would give an invalid QColor here, which equals no valid colour,
    // so such a cell fails the comparison instead of passing unnoticed.
    return t.GetModel()->index(row, col).data(Qt::BackgroundRole).value<QColor>();
  }
};

TEST_F(VexoTableColumnsTest, HeaderClicksToggleDirectionAndIDsSortNumerically) {
  TestCueTable t(&gw);
  Start(t);
  // The data keeps three orders apart: by name 10, 9, 100; by numeric ID 9, 10, 100; by ID as text
  // 10, 100, 9. A sort on the wrong key therefore shows up in the expected lists.
  SetCues({{9, "b"}, {10, "a"}, {100, "c"}});
  EXPECT_EQ((std::vector<int>{10, 9, 100}), ShownIDs(t));
  t.HeaderSectionClicked(1);  // the sort column, ascending: descending
  EXPECT_FALSE(t.IsSortAscending());
  EXPECT_EQ((std::vector<int>{100, 9, 10}), ShownIDs(t));
  t.HeaderSectionClicked(1);
  EXPECT_TRUE(t.IsSortAscending());
  EXPECT_EQ((std::vector<int>{10, 9, 100}), ShownIDs(t));
  t.HeaderSectionClicked(0);  // another column: ascending
  EXPECT_EQ(0, t.GetSortColumn());
  EXPECT_TRUE(t.IsSortAscending());
  EXPECT_EQ((std::vector<int>{9, 10, 100}), ShownIDs(t));
  // The header's arrow is state of its own, so it is checked apart from the row order.
  EXPECT_EQ(Qt::AscendingOrder, t.horizontalHeader()->sortIndicatorOrder());
  EXPECT_EQ(0, t.horizontalHeader()->sortIndicatorSection());
}

TEST_F(VexoTableColumnsTest, SortIsStableAndReversalIsExact) {
  TestCueTable t(&gw, false, nullptr, 0);  // by ID first
  Start(t);
  // Ignoring case, cues 1, 2 and 4 tie and "other" comes before them. Only the earlier order by ID
  // can decide how the three ties are placed.
  SetCues({{1, "same"}, {2, "Same"}, {3, "other"}, {4, "SAME"}});
  t.SortColumn(1, true);  // names ignore case: equal rows keep their id order
  EXPECT_EQ((std::vector<int>{3, 1, 2, 4}), ShownIDs(t));
  // A fresh stable descending sort would give 1, 2, 4, 3, with the ties still in ID order. The
  // expected 4, 2, 1, 3 is the ascending list read backwards, ties included.
  t.SortColumn(1, false);  // reversed exactly
  EXPECT_EQ((std::vector<int>{4, 2, 1, 3}), ShownIDs(t));
  t.SortColumn(1, false);  // same column and direction: no change
  EXPECT_EQ((std::vector<int>{4, 2, 1, 3}), ShownIDs(t));
}

TEST_F(VexoTableColumnsTest, NewRowEqualToExistingGoesBeforeThemInEitherDirection) {
  for (bool ascending : {true, false}) {
    // A gateway per round keeps cue 4 of the first round out of the second, where it has to arrive
    // as a new row again.
    FakeProjectGateway g;
    TestCueTable t(&g);
    t.ReadyToRun();
    g.Deliver();
    t.SortColumn(1, ascending);
    g.BeginServerMessage();
    g.SetNode("default/cues/1", CueArchive("a"));
    g.SetNode("default/cues/2", CueArchive("m"));
    g.SetNode("default/cues/3", CueArchive("z"));
    g.EndServerMessage();
    g.Deliver();
    // Delivered apart from the first three, so it is placed into rows that are already sorted. "M"
    // ties with cue 2's "m" because names ignore case.
    g.SetNode("default/cues/4", CueArchive("M"));
    g.Deliver();
    // Cue 4 lands just before cue 2 both times. The descending list is thus not the reverse of the
    // ascending one, which would be 3, 2, 4, 1.
    EXPECT_EQ(ascending ? (std::vector<int>{1, 4, 2, 3}) : (std::vector<int>{3, 4, 2, 1}),
              ShownIDs(t))
        << ascending;
  }
}

TEST_F(VexoTableColumnsTest, SortingKeepsSelectionAndCurrentCellOnTheirObjects) {
  TestCueTable t(&gw);
  Start(t);
  // By name the rows are 2, 3, 1, so cue 1 starts in row 2 and the sort by ID moves it to row 0.
  SetCues({{1, "c"}, {2, "a"}, {3, "b"}});
  ASSERT_EQ(0, t.SetSelectedID(1, false, false));
  // NoUpdate moves the current cell without touching the selection, so the two are tracked
  // separately. Row 2 is cue 1's row, column 1 its name.
  t.selectionModel()->setCurrentIndex(t.GetModel()->index(2, 1), QItemSelectionModel::NoUpdate);
  t.SortColumn(0, true);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ShownIDs(t));
  ASSERT_EQ(1, t.selectionModel()->selectedRows().size());
  EXPECT_EQ(0, t.selectionModel()->selectedRows().first().row());
  EXPECT_EQ(0, t.currentIndex().row());
  EXPECT_EQ(1, t.currentIndex().column());
}

TEST_F(VexoTableColumnsTest, CutOffCellShowsItsTextAsTooltip) {
  TestCueTable t(&gw);
  Start(t);
  SetCues({{1, "short"}, {2, std::string(200, 'w')}});
  // The width has to be set before the tooltips are read: at 80 pixels "short" still fits, while
  // 200 letters do not.
  t.setColumnWidth(1, 80);
  EXPECT_FALSE(t.GetModel()->index(0, 1).data(Qt::ToolTipRole).isValid());
  EXPECT_EQ(QString(200, QLatin1Char('w')), t.GetModel()->index(1, 1).data(Qt::ToolTipRole).toString());
}

TEST_F(VexoTableColumnsTest, WritableTableShadesCellsThatCannotBeEditedNow) {
  const QColor base = QApplication::palette().color(QPalette::Base);
  for (bool readOnly : {false, true}) {
    FakeProjectGateway g;
    TestCueTable t(&g, readOnly);
    t.ReadyToRun();
    g.SetNode("default/cues/1", CueArchive("open"));
    // Clearing 0x0A takes away the 0x02 and 0x08 bits, which makes the cue locked; clearing 0x04
    // on the next cue makes it disabled.
    g.SetNode("default/cues/2", CueArchive("locked", "", VEXO_DB_PERMISSIONS_ALL & ~0x0Au));
    g.SetNode("default/cues/3", CueArchive("off", "", VEXO_DB_PERMISSIONS_ALL & ~0x04u));
    g.Deliver();
    const QColor shaded = GetModifiedCellColor(base, true, false);
    // If shading left the base colour as it is, the comparisons below could not tell a shaded cell
    // from a plain one.
    ASSERT_NE(base, shaded);
    // Rows by name: locked, off, open.
    EXPECT_EQ(readOnly ? base : shaded, Background(t, 2, 0)) << readOnly;  // ID never editable
    EXPECT_EQ(base, Background(t, 2, 1)) << readOnly;                        // Name editable
    EXPECT_EQ(readOnly ? base : shaded, Background(t, 0, 1)) << readOnly;  // locked: Name not
    EXPECT_EQ(base, Background(t, 0, 6)) << readOnly;                        // Locked always is
    // The ID cell of the disabled cue. It is shaded only in the writable table, so readOnly stands
    // in for the editable argument: true there means no shading.
    EXPECT_EQ(GetModifiedCellColor(base, false, readOnly), Background(t, 1, 0)) << readOnly;
  }
}

TEST_F(VexoTableColumnsTest, ModifiedCellColorShadesDarkerOrLighter) {
  const struct {
    QColor in;
    bool enabled, editable;
    QColor out;
  } cases[] = {
      {QColor(200, 200, 200), true, true, QColor(200, 200, 200)},
      {QColor(200, 200, 200), true, false, QColor(200, 200, 200).darker(120)},
      {QColor(10, 20, 30), true, false, QColor(10, 20, 30).darker(40)},
      {QColor(200, 200, 200), false, true, GetExecuteDisabledColor()},
      {QColor(200, 200, 200), false, false, GetExecuteDisabledColor().darker(120)},
  };
  // The expected colours show three rules. A light colour is darkened by a factor of 120. A dark
  // one goes through darker(40), and as Qt brightens for factors below 100, a value of 30 rises to
  // about 75. A disabled row ignores the input colour and starts from the disabled colour, which
  // is then shaded in the same way.
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, GetModifiedCellColor(c.in, c.enabled, c.editable)) << c.in.name().toStdString();
  }
}

TEST_F(VexoTableColumnsTest, TimesShowInUTCAndZeroIsEmpty) {
  const char* oldTZ = getenv("TZ");
  // Copied before setenv runs, since that may invalidate the string getenv returned. Afterwards
  // oldTZ serves only to tell whether TZ was set at all.
  const std::string saved = oldTZ ? oldTZ : "";
  // Tokyo is nine hours ahead of UTC, so a cell formatted in local time would read 14:06:07 and
  // fail.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  TestCueTable t(&gw);
  Start(t);
  // 2021-03-04 05:06:07 UTC
  gw.SetNode("default/cues/1", CueArchive("timed", "", VEXO_DB_PERMISSIONS_ALL,
                                          int64(1614834367) * 1000000));
  gw.SetNode("default/cues/2", CueArchive("untimed"));
  gw.Deliver();
  EXPECT_EQ("2021/03/04 05:06:07", t.GetModel()->index(0, 3).data().toString().toStdString());
  EXPECT_EQ("", t.GetModel()->index(1, 3).data().toString().toStdString());
  // Created and Modified are hidden in the view, yet the model still delivers their text, as the
  // checks above rely on.
  EXPECT_TRUE(t.isColumnHidden(3));
  EXPECT_TRUE(t.isColumnHidden(4));
  EXPECT_FALSE(t.isColumnHidden(5));
  // The zone belongs to the whole process, so it is put back for later tests. An unset TZ is
  // removed again rather than left as an empty string. The checks above are EXPECTs, which do not
  // leave the test early.
  if (oldTZ) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(VexoTableColumnsTest, BaseColumnsNameAndTextEveryCell) {
  TestCueTable t(&gw);
  Start(t);
  // Clearing 0x0E removes 0x02, 0x04 and 0x08 together, so the cue is both disabled and locked.
  gw.SetNode("default/cues/3", CueArchive("Intro", "dim", VEXO_DB_PERMISSIONS_ALL & ~0x0Eu));
  gw.Deliver();
  const char* names[] = {"ID #", "Name", "Comment", "Created", "Modified", "Enabled", "Locked"};
  for (int c = 0; c < 7; c++) {
    EXPECT_EQ(names[c], t.GetModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  }
  EXPECT_EQ("???", t.GetColumnName(7));
  // The three tabs after "dim" enclose the empty Created and Modified cells; later cells keep
  // their position.
  EXPECT_EQ("3\tIntro\tdim\t\t\tDisabled\tLocked", t.GetItemText(3));
  EXPECT_EQ("", t.GetItemText(4));
  EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter),
            t.GetModel()->index(0, 0).data(Qt::TextAlignmentRole).toInt());
}

// Columns 0 to 3 shown as Comment, Name, Comment, Name.
class MappedTable : public TestCueTable {
 public:
  // Four columns replace the base set, and the override below turns even columns into base column
  // 2 and odd ones into base column 1.
  explicit MappedTable(IAutomationUpdateGateway* gw) : TestCueTable(gw) { _numColumns = 4; }
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& o) const override {
    return VexoTableWidget::GetTextForCell((col % 2 == 0) ? 2 : 1, id, o);
  }
};

TEST_F(VexoTableColumnsTest, ItemTextLeavesNoLeadingTabButKeepsLaterEmptyCells) {
  MappedTable t(&gw);
  Start(t);
  gw.SetNode("default/cues/1", CueArchive("A"));
  gw.Deliver();
  // The cells are empty, "A", empty, "A". A plain join would start with a tab; that one is
  // dropped, while the empty third cell still leaves two tabs in a row.
  EXPECT_EQ("A\t\tA", t.GetItemText(1));
}

TEST_F(VexoTableColumnsTest, MatchFiltersSelectAsTheirRulesSay) {
  // Never started: the matcher works on the two cue objects passed in and needs no rows.
  TestCueTable t(&gw);
  VexoCue ref, row;
  (void)ref.SetName(korvel::String("Cue"));
  const struct {
    uint32 filter;
    const char* pattern;  // null: the reference's cell "Cue"
    const char* cell;
    bool match;
  } cases[] = {
      {kTableMatchWildcard, "cue*", "Cue 12", true},   {kTableMatchWildcard, "cue*", "CUE", true},
      {kTableMatchWildcard, "cue*", "My cue", false},  {kTableMatchWildcard, "c?e", "CUE", true},
      {kTableMatchWildcard, "[bc]ue", "cue", true},    {kTableMatchWildcard, "[!c]ue", "cue", false},
      {kTableMatchWildcard, "a/*", "A/B/C", true},     {kTableMatchContains, "UE 1", "cue 12", true},
      {kTableMatchContains, "x", "cue", false},        {kTableMatchStartsWith, nullptr, "cue 2", true},
      {kTableMatchStartsWith, nullptr, "my cue", false}, {kTableMatchEndsWith, "CUE", "my cue", true},
      {kTableMatchEqual, nullptr, "CUE", true},        {kTableMatchEqual, nullptr, "Cues", false},
      {kTableMatchLessThan, nullptr, "Cud", true},     {kTableMatchLessThan, nullptr, "Cue", false},
      {kTableMatchGreaterThan, nullptr, "cuf", true},  {kTableMatchGreaterThan, nullptr, "a", false},
      {7, "x", "x", false},
  };
  // All rules ignore case: "a" is not greater than "Cue", though by character code it would be.
  // The wildcard star also crosses slashes. The last case gives a filter number outside the named
  // rules, which rejects even identical text.
  for (const auto& c : cases) {
    (void)row.SetName(korvel::String(c.cell));
    const QString pattern = c.pattern ? QString::fromUtf8(c.pattern) : QString();
    EXPECT_EQ(c.match, t.DoCellValuesMatch(c.filter, 1, ref, 2, row, 1, c.pattern ? &pattern : nullptr))
        << c.filter << " " << (c.pattern ? c.pattern : "-") << " " << c.cell;
  }
}

TEST_F(VexoTableColumnsTest, PaintedTableShowsStatesFrameAndDropLine) {
  TestCueTable t(&gw);
  t.resize(520, 220);
  t.show();
  Start(t);
  gw.BeginServerMessage();
  gw.SetNode("default/cues/1", CueArchive("Plain"));
  gw.SetNode("default/cues/2", CueArchive("Pending"));
  gw.SetNode("default/cues/3", CueArchive("Disabled", "", VEXO_DB_PERMISSIONS_ALL & ~0x04u));
  gw.SetNode("default/cues/4", CueArchive("Locked", "", VEXO_DB_PERMISSIONS_ALL & ~0x0Au));
  gw.SetNode("default/cues/5", CueArchive("Highlighted"));
  gw.SetNode("default/cues/6", CueArchive("Very long name " + std::string(60, 'x')));
  gw.EndServerMessage();
  gw.Deliver();
  // Sorted by ID, row n holds cue n + 1, which the row numbers below depend on.
  t.SortColumn(0, true);
  t.MarkObjectAsPending(2);
  Hashtable<int32, VexoDBObject*> mark;
  (void)mark.Put(5, nullptr);
  ASSERT_EQ(0, t.SetSelectedIDs(mark, true));
  // Only Qt's selection is dropped. The highlight on cue 5 stays, and its bold font is checked
  // below.
  t.selectionModel()->clearSelection();
  t.selectionModel()->setCurrentIndex(t.GetModel()->index(0, 2), QItemSelectionModel::NoUpdate);
  t.SetDragDropIndicator(3);
  EXPECT_EQ(t.GetBoldFont(), t.GetModel()->index(4, 1).data(Qt::FontRole).value<QFont>());
  EXPECT_FALSE(t.GetModel()->index(0, 1).data(Qt::FontRole).isValid());
  ASSERT_TRUE(testing::WaitFor([&] { return t.isVisible(); }));

  const QImage shot = t.grab().toImage();
  (void)shot.save(QDir::current().filePath("VexoTableWidget_states.png"));
  // visualRect answers in viewport coordinates, but the grab covers the whole widget with headers
  // and frame, so every rectangle is shifted by this offset.
  const QPoint origin = t.viewport()->mapTo(&t, QPoint(0, 0));
  const QRect drop = t.visualRect(t.GetModel()->index(3, 1)).translated(origin);
  EXPECT_EQ(QColor(Qt::green), shot.pixelColor(drop.center().x(), drop.top()));
  const QRect current = t.visualRect(t.GetModel()->index(0, 2)).translated(origin);
  // One pixel inside the left edge, at mid height, where the current cell's frame runs.
  EXPECT_EQ(QColor(Qt::black), shot.pixelColor(current.left() + 1, current.center().y()));
  // The Comment cell of cue 2 is empty, so its centre shows the pending background and no text.
  const QRect pending = t.visualRect(t.GetModel()->index(1, 2)).translated(origin);
  EXPECT_EQ(t.palette().color(QPalette::Disabled, QPalette::Base),
            shot.pixelColor(pending.center().x(), pending.center().y()));
  // A drop after the last row draws along the last row's bottom edge.
  t.SetDragDropIndicator(6);
  // The first grab is a snapshot, so the moved line needs a new one. Six rows make indicator 6 the
  // place behind the last row.
  const QImage after = t.grab().toImage();
  const QRect last = t.visualRect(t.GetModel()->index(5, 1)).translated(origin);
  EXPECT_EQ(QColor(Qt::green), after.pixelColor(last.center().x(), last.bottom()));
}

TEST_F(VexoTableColumnsTest, DefaultWidthsFitTemplateAndHeader) {
  TestCueTable t(&gw);
  Start(t);
  for (uint32 c = 0; c < 7; c++) {
    EXPECT_GE(t.GetDefaultColumnWidth(c), t.fontMetrics().horizontalAdvance(t.GetExpectedCellContents(c)) + 10);
    // Qt reports a width of 0 for a hidden column, so only visible ones can be compared.
    if (!t.isColumnHidden(static_cast<int>(c))) {
      EXPECT_EQ(t.GetDefaultColumnWidth(c), t.columnWidth(static_cast<int>(c)));
    }
  }
  t.SetColumnWidth(3, 123);  // hidden: sized all the same
  EXPECT_TRUE(t.isColumnHidden(3));
  // Shown again first, because the stored width cannot be read while the column is hidden.
  t.setColumnHidden(3, false);
  EXPECT_EQ(123, t.columnWidth(3));
}

}  // namespace
}  // namespace vexo
