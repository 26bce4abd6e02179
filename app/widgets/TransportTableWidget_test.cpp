/*
 * Checks how the transport cue table answers questions about its rows: colours, indented names,
 * entry references, on-deck moves and scroll positions, along with the shared transport colours
 * and reference packing. A fake owner keeps the player's state in plain fields, so a test changes
 * a field and reads the new colour at once. Changes of content go the other way round: nodes are
 * set on the gateway and then delivered to the table. The table tests show list 4, whose order
 * differs from the order of its entry ids, so that a mix-up of row and id fails.
 */
#include "app/widgets/TransportTableWidget.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "app/qtsupport/ColorSets.h"
#include "app/widgets/CueEntryTableTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using T = TransportTableWidget;

// A row's state held in plain fields; the view's cue mirror is the table's own minus the cues in
// `unmirrored`.
struct FakeTransportOwner : TransportTableOwner {
  int32 GetActiveEntryReference() const override { return active; }
  int32 GetOnDeckEntryReference() const override { return onDeck; }
  int32 GetStatusEntryReference() const override { return status; }
  QColor GetActiveAndOnDeckColor() const override { return both; }
  const VexoCue* GetViewMirroredCue(int32 cueID) const override {
    // The table is constructed with this owner before the owner can point back to it, so a lookup
    // in between has to answer null.
    return ((table == nullptr) || (unmirrored.count(cueID) > 0)) ? nullptr
                                                                  : table->GetMirroredCue(cueID);
  }
  // A set keeps which entries were reported, not how often; batchEnds does count.
  void CueEntryAddedToTable(int32 entryID, const VexoCueEntry&) override { added.insert(entryID); }
  void CueEntryTableUpdateBatchEnding() override { batchEnds++; }

  const T* table = nullptr;
  int32 active = -1, onDeck = -1, status = -1;
  // Differs from the four transport colours, so a match can only come from the owner's answer.
  QColor both = QColor(1, 2, 3);
  std::set<int32> unmirrored;
  std::set<int32> added;
  int batchEnds = 0;
};

// Packs by hand, apart from MakeCueEntryReference, so that the tests do not lean on the function
// they check. Ref(4, 12) is 0x4000C. There is no range check: entry must be 0 to 65535 or it
// spills into the list number.
constexpr int32 Ref(int32 list, int32 entry) { return (list << 16) | entry; }

class TransportTableTest : public CueEntryTableTest {
 protected:
  void SetUp() override {
    CueEntryTableTest::SetUp();
    // The colours are shared by the whole process and another test changes them, so colour set 0
    // is assigned again before each test.
    AssignTransportColors(0);
  }
  // The cell's colour; lastAsIs keeps the decision on shading.
  QColor RowColor(const T& t, int32 id, uint32 col = T::kColumnCueName) {
    // Reset first, so that a true afterwards can only have been set by the call.
    lastAsIs = false;
    // The id must be that of an entry in the table, because its object is dereferenced here.
    return t.GetColorForCell(t.GetModel()->index(t.GetRowForID(id), static_cast<int>(col)),
                             *t.GetObject(id), lastAsIs);
  }
  // What the entries table alone gives the entry's Trigger cell, and its decision on shading.
  static QColor PlainColor(const T& t, int32 id, bool* asIs = nullptr) {
    // Starts as true, so a false can only come from the entries table.
    bool useAsIs = true;
    // The qualified name bypasses the virtual override and reaches the entries table's own rule.
    const QColor c = t.CueEntryTableWidget::GetColorForCell(
        t.GetModel()->index(t.GetRowForID(id), T::kColumnTrigger), *t.GetObject(id), useAsIs);
    if (asIs != nullptr) *asIs = useAsIs;
    return c;
  }
  // A table of this fixture's owner, showing list 4.
  T& ShownTable() {
    table = std::make_unique<T>(&owner, &gw, &mixer, nullptr, nullptr);
    // Set before the list is shown, so that cue lookups made while the table fills already find
    // its mirror.
    owner.table = table.get();
    // A fatal failure in here only leaves the helper itself, which is why the tests ask
    // HasFatalFailure right after ShownTable.
    ShowList(*table);
    return *table;
  }
  bool lastAsIs = false;
  FakeTransportOwner owner;
  // Declared after owner and therefore destroyed before it: the table holds a plain pointer to the
  // owner.
  std::unique_ptr<T> table;
};

TEST(TransportColorsTest, AssignedFromTheColourSet) {
  AssignTransportColors(1);
  // A copy, not a reference, so the values stay those of set 1 whatever is assigned later.
  const TransportColors dark = GetTransportColors();
  EXPECT_EQ(QColor(30, 188, 29), dark.active);
  EXPECT_EQ(QColor(173, 173, 26), dark.onDeck);
  EXPECT_EQ(QColor(49, 72, 72), dark.follow);
  EXPECT_EQ(QColor(95, 175, 175), dark.status);
  // Set 7 gives the same colours as set 0.
  for (int set : {0, 7}) {
    AssignTransportColors(set);
    EXPECT_EQ(QColor(100, 255, 100), GetTransportColors().active);
    EXPECT_EQ(QColor(255, 255, 100), GetTransportColors().onDeck);
    EXPECT_EQ(QColor(225, 225, 255), GetTransportColors().follow);
    EXPECT_EQ(QColor(175, 255, 255), GetTransportColors().status);
  }
}

TEST(CueEntryReferenceTest, PacksOnlyWhatFits) {
  struct Case {
    int32 list, entry, ref;
  };
  // The third case is the largest pair that fits. One list more (32768) would reach the sign bit,
  // and one entry more (65536) would carry into the list number, so both give -1, as does a
  // negative part.
  for (const Case& c : std::vector<Case>{{4, 12, 0x4000C},
                                         {0, 0, 0},
                                         {32767, 65535, 0x7FFFFFFF},
                                         {-1, 3, -1},
                                         {32768, 0, -1},
                                         {4, 65536, -1},
                                         {4, -1, -1}}) {
    EXPECT_EQ(c.ref, MakeCueEntryReference(c.list, c.entry)) << c.list << " " << c.entry;
  }
}

TEST_F(TransportTableTest, ReadOnlyWithoutFocusFrame) {
  T t(&owner, &gw, &mixer, nullptr, nullptr);
  EXPECT_TRUE(t.IsReadOnly());
  EXPECT_FALSE(t.GetShowFocusFrame());
  EXPECT_EQ(&owner, t.GetOwner());
}

// List 4 holds, in order, 12 (cue 2, follows to Next), 11 (cue 1), 13 (cue 1) and 14 (cue 9,
// never mirrored).
TEST_F(TransportTableTest, RowColoursFollowThePlayerInOrder) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  const TransportColors& tc = GetTransportColors();
  bool plainAsIs = true;
  // Taken while the owner's references are all -1, as the baseline for rows without a mark.
  const QColor plain12 = PlainColor(t, 12, &plainAsIs), plain13 = PlainColor(t, 13);
  struct Case {
    const char* name;
    int32 active, onDeck, status, id;
    QColor colour;
  };
  // Each case sets the three references and names the one row to look at. Together they fix the
  // precedence: active and on deck, active, status, on deck, and only then the colours that come
  // from the entry itself. The unmirrored cue of entry 14 shows that a mark also beats the not
  // executable colour.
  const std::vector<Case> cases = {
      {"active and on deck", Ref(4, 12), Ref(4, 12), -1, 12, owner.both},
      {"active and on deck beats status", Ref(4, 12), Ref(4, 12), Ref(4, 12), 12, owner.both},
      {"active beats status", Ref(4, 11), -1, Ref(4, 11), 11, tc.active},
      {"status beats on deck", -1, Ref(4, 13), Ref(4, 13), 13, tc.status},
      {"on deck", Ref(4, 12), Ref(4, 11), -1, 11, tc.onDeck},
      {"on deck of an unmirrored cue", -1, Ref(4, 14), -1, 14, tc.onDeck},
      {"below Next", -1, -1, -1, 11, tc.follow},
      {"first row: the entries table's colour", -1, -1, -1, 12, plain12},
      {"below a follow to an entry", -1, -1, -1, 13, plain13},
      {"unmirrored cue", -1, -1, -1, 14, GetExecuteDisabledColor()},
      {"another list marks nothing", Ref(5, 12), Ref(5, 12), Ref(5, 12), 12, plain12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.active = c.active;
    owner.onDeck = c.onDeck;
    owner.status = c.status;
    // The whole row takes the colour.
    for (uint32 col : {T::kColumnIndex, T::kColumnCueName, T::kColumnEnabled}) {
      EXPECT_EQ(c.colour, RowColor(t, c.id, col)) << "column " << col;
      // Only the entries table's own colour leaves the shading to it.
      EXPECT_EQ((c.colour == plain12) || (c.colour == plain13) ? plainAsIs : true, lastAsIs);
    }
  }
  // If the two colours were equal, the follow case could pass without any follow rule at work.
  EXPECT_NE(tc.follow, plain12);

  // Gives the saved picture four different rows: 12 plain, 11 active, 13 on deck and 14 not
  // executable.
  owner.active = Ref(4, 11);
  owner.onDeck = Ref(4, 13);
  owner.status = -1;
  Save(t, "transport_table_marked.png");
}

TEST_F(TransportTableTest, DisabledEntriesAndCuesAreNotExecutable) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  const uint32 disabled = VEXO_DB_PERMISSIONS_ALL & ~0x04u;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Each change alone must make entry 11 not executable; the first two go through the gateway, the
  // third only alters what the owner's lookup answers.
  const std::vector<Case> cases = {
      {"entry disabled",
       [&] { gw.SetNode("default/cuelists/4/I11", CueEntryArchive(1, 0, 0, -1, 0, disabled)); }},
      {"cue disabled",
       [&] { gw.SetNode("default/cues/1", MirroredCueArchive("Opening", 1, 2, "", disabled)); }},
      {"cue not in the view's mirror", [&] { owner.unmirrored.insert(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from fresh content. Otherwise the entry disabled by the first case would
    // still be disabled in the second, which would then pass without its own change. The follow
    // colour checked below proves the clean start.
    ASSERT_NO_FATAL_FAILURE(Populate());
    owner.unmirrored.clear();
    gw.Deliver();
    ASSERT_EQ(GetTransportColors().follow, RowColor(t, 11)) << "entry 11 is below Next";
    // For the third case this message stays empty: the colour changes because the cue is looked up
    // through the owner when the colour is asked for.
    gw.BeginServerMessage();
    c.change();
    gw.EndServerMessage();
    gw.Deliver();
    EXPECT_EQ(GetExecuteDisabledColor(), RowColor(t, 11));
    // The marks still win.
    owner.onDeck = Ref(4, 11);
    EXPECT_EQ(GetTransportColors().onDeck, RowColor(t, 11));
    // An on-deck mark left behind would beat the follow colour that the next case expects at its
    // start.
    owner.onDeck = -1;
  }
}

TEST_F(TransportTableTest, CueNamesIndentBelowAFollowToNext) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    int32 id;
    uint32 col;
    const char* text;
  };
  // Entries 11 and 13 name the same cue, yet only 11 is indented, so the indent depends on the
  // entry above and not on the cue. Other columns of entry 11 keep their plain text.
  for (const Case& c : std::vector<Case>{{12, T::kColumnCueName, "Storm"},  // first row, never
                                         {11, T::kColumnCueName, "     Opening"},
                                         {11, T::kColumnCueID, "1"},
                                         {11, T::kColumnIndex, "1"},
                                         {13, T::kColumnCueName, "Opening"}}) {
    EXPECT_EQ(c.text, t.GetTextForCell(c.col, c.id, *t.GetObject(c.id)).toStdString())
        << c.id << " column " << c.col;
  }
  // An entry outside the list's order is not indented either.
  VexoCueEntry loose;
  // Cue 1 is mirrored, so the name is found, while id 99 has no row and hence no entry above it.
  loose.SetCueID(1);
  EXPECT_EQ("Opening", t.GetTextForCell(T::kColumnCueName, 99, loose).toStdString());
}

TEST_F(TransportTableTest, CellsPaintEditableButStayReadOnly) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(t.IsCellEditable(0, T::kColumnIndex));
  EXPECT_FALSE(t.IsCellEditable(0, T::kColumnCueCreated));
  // Stands in for a running paint: the answer changes only while the depth is raised, so each
  // raise needs its matching -1.
  t.RaisePaintDepth(1);
  EXPECT_TRUE(t.IsCellEditable(0, T::kColumnIndex));
  EXPECT_TRUE(t.IsCellEditable(0, T::kColumnCueCreated));
  t.RaisePaintDepth(-1);
  EXPECT_FALSE(t.AcceptsEdits());
}

TEST_F(TransportTableTest, DoubleClickRecallsNothing) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  // Messages sent while the list was being shown are already counted here, so only new ones would
  // make a difference.
  const size_t sent = gw.sent.size();
  for (int col : {0, 4}) t.DoubleClicked(0, col, Qt::LeftButton);
  const QRect cell = t.visualRect(t.GetModel()->index(0, T::kColumnIndex));
  // Also takes the real event path. Item views receive mouse events on their viewport, and
  // visualRect is in viewport coordinates.
  QTest::mouseDClick(t.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(sent, gw.sent.size());
  EXPECT_EQ(T::kNumColumns, static_cast<uint32>(t.GetModel()->columnCount()));
}

TEST_F(TransportTableTest, ReportsAddedEntriesAndBatchEnds) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ((std::set<int32>{11, 12, 13, 14}), owner.added);
  EXPECT_GT(owner.batchEnds, 0);

  owner.added.clear();
  // Showing the list already ended some batches, so the check below is relative to this count.
  const int ends = owner.batchEnds;
  // The new node and its place in the index travel in one server message, which must end exactly
  // one update batch.
  gw.BeginServerMessage();
  gw.SetNode("default/cuelists/4/I15", CueEntryArchive(2));
  // Position 4 is just behind the four present entries (rows 0 to 3), so the new entry gets row 4
  // and row 5 is the first one beyond the end.
  gw.InsertIndexEntry("default/cuelists/4", 4, "I15");
  gw.EndServerMessage();
  gw.Deliver();
  EXPECT_EQ((std::set<int32>{15}), owner.added);
  EXPECT_EQ(ends + 1, owner.batchEnds);
  EXPECT_EQ(4, t.GetRowForID(15));
  EXPECT_EQ(Ref(4, 15), t.GetRowReference(4));
  EXPECT_EQ(-1, t.GetRowReference(5));
}

TEST_F(TransportTableTest, ReferencesOfTheListShown) {
  T t(&owner, &gw, &mixer, nullptr, nullptr);
  owner.table = &t;
  EXPECT_EQ(-1, t.GetEntryIDOfReference(Ref(0, 12))) << "no list shown";
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  struct Case {
    int32 ref, id;
  };
  // Only the list number is compared: 0xFFFF and 0 come back although list 4 has no such entries.
  // The last reference is negative; without its sign bit it would read as list 4, entry 0, so the
  // sign has to be checked.
  for (const Case& c : std::vector<Case>{
           {Ref(4, 12), 12}, {Ref(4, 0xFFFF), 0xFFFF}, {Ref(4, 0), 0}, {Ref(5, 12), -1},
           {Ref(3, 12), -1}, {-1, -1}, {static_cast<int32>(0x80040000u), -1}}) {
    EXPECT_EQ(c.id, t.GetEntryIDOfReference(c.ref)) << std::hex << c.ref;
  }

  // Only rows of this list's entries repaint, each once.
  QSignalSpy changed(t.GetModel(), &QAbstractItemModel::dataChanged);
  struct Mark {
    int32 oldRef, newRef;
    std::vector<int> rows;
  };
  // Entry 12 is in row 0 and entry 13 in row 2, hence {0, 2} with the old one first. The same
  // reference given twice repaints its row once, and an entry without a row repaints nothing.
  for (const Mark& m : std::vector<Mark>{{Ref(4, 12), Ref(4, 13), {0, 2}},
                                         {Ref(4, 11), Ref(4, 11), {1}},
                                         {Ref(5, 12), Ref(4, 14), {3}},
                                         {-1, Ref(5, 21), {}},
                                         {Ref(4, 99), -1, {}}}) {
    changed.clear();
    t.InvalidateReferenceRows(m.oldRef, m.newRef);
    std::vector<int> rows;
    // The first argument of dataChanged is the top left index of the changed range.
    for (const auto& args : changed) rows.push_back(args[0].value<QModelIndex>().row());
    EXPECT_EQ(m.rows, rows) << std::hex << m.oldRef << " " << m.newRef;
  }
}

TEST_F(TransportTableTest, MovesHeldToTheList) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  // List 4 in order: 12, 11, 13, 14.
  struct Case {
    int32 onDeck;
    int64 delta;
    int32 target;
  };
  // Entry 12 is at position 0, so a delta of 2 gives position 2, entry 13. Entry 14 at position 3
  // is held there by any positive delta, which changes nothing and gives -1. Entry 99 counts as
  // position -1: a delta of 1 gives 0, and a delta of -1 gives -2, held to 0, so both end at entry
  // 12. The int64 limits would overflow if they were simply added to a position.
  const std::vector<Case> cases = {
      {Ref(4, 12), 1, 11},
      {Ref(4, 12), 2, 13},
      {Ref(4, 12), -1, -1},  // already first
      {Ref(4, 12), -1000000, -1},
      {Ref(4, 12), 1000000, 14},
      {Ref(4, 12), 0, -1},
      {Ref(4, 13), -1000000, 12},
      {Ref(4, 14), 1, -1},  // already last
      {Ref(4, 14), 1000000, -1},
      {Ref(4, 14), -1, 13},
      {Ref(4, 11), std::numeric_limits<int64>::max(), 14},
      {Ref(4, 11), std::numeric_limits<int64>::min(), 12},
      {Ref(4, 99), 1, 12},  // not in the order: moves from before the first
      {Ref(4, 99), -1, 12},
      {Ref(5, 21), 1, -1},  // another list
      {-1, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.target, t.GetMoveTargetEntry(c.onDeck, c.delta)) << std::hex << c.onDeck << std::dec
                                                                 << " by " << c.delta;
  }
  // An empty list moves nowhere.
  t.SetCueListID(6);
  // The reference is of the list now shown, so the -1 comes from the list being empty and not from
  // the list check.
  gw.Deliver();
  EXPECT_EQ(-1, t.GetMoveTargetEntry(Ref(6, 1), 1));
}

TEST_F(TransportTableTest, KeepsTwoPlayedEntriesAboveTheEntryInView) {
  T& t = ShownTable();
  ASSERT_FALSE(HasFatalFailure());
  const int vh = t.viewport()->height();
  ASSERT_GT(vh, 40);
  // Rows of viewport ÷ n pixels: n rows fit.
  struct Case {
    int rowsInView;
    int32 id;
    int32 top;
  };
  // Entry 14 is in row 3. With four rows or more in view, two stay above it (top 1); with three
  // rows, one does (top 2); with fewer, none (top 3). Entry 11 in row 1 would give -1 and is held
  // to 0.
  for (const Case& c : std::vector<Case>{{10, 14, 1}, {4, 14, 1}, {3, 14, 2}, {2, 14, 3},
                                         {1, 14, 3}, {10, 11, 0}, {10, 12, 0}}) {
    const int h = vh / c.rowsInView;
    // Rounding down can let more rows fit than meant: a viewport of 49 pixels for 10 rows gives a
    // height of 4, and 49 / 4 is 12. Such a case stops here instead of testing the wrong count.
    ASSERT_EQ(c.rowsInView, vh / h);
    t.setRowHeight(t.GetRowForID(c.id), h);
    EXPECT_EQ(c.top, t.GetTopRowShowingEntry(c.id)) << c.rowsInView << " rows, entry " << c.id;
  }
  t.setRowHeight(t.GetRowForID(14), 0);
  EXPECT_EQ(1, t.GetTopRowShowingEntry(14)) << "a row height of 0 counts as 666 rows";
  EXPECT_EQ(-1, t.GetTopRowShowingEntry(99));

  // A long list scrolls the row two above the entry to the top.
  gw.BeginServerMessage();
  // Adds ids 100 to 129 at positions 4 to 33, so id 111 lands in row 4 + 11 = 15.
  for (int i = 0; i < 30; i++) {
    const std::string name = "I" + std::to_string(100 + i);
    gw.SetNode("default/cuelists/4/" + name, CueEntryArchive(2));
    gw.InsertIndexEntry("default/cuelists/4", 4 + i, name.c_str());
  }
  gw.EndServerMessage();
  gw.Deliver();
  // Equal heights make the expected top predictable; keeping two rows above the entry takes a
  // viewport of at least four rows, 80 pixels.
  for (uint32 r = 0; r < t.GetModelRowCount(); r++) t.setRowHeight(static_cast<int>(r), 20);
  ASSERT_EQ(34u, t.GetModelRowCount());
  QCoreApplication::processEvents();  // the scroll range follows the new rows
  t.EnsureEntryIsVisible(111);  // row 15
  // Row 15 less the two rows kept above it.
  EXPECT_EQ(13, t.rowAt(0));
  t.EnsureEntryIsVisible(12);
  EXPECT_EQ(0, t.rowAt(0));
  EXPECT_EQ(0, t.verticalScrollBar()->value());
  t.EnsureEntryIsVisible(99);
  EXPECT_EQ(0, t.rowAt(0));
}

TEST_F(TransportTableTest, WithoutOwnerNothingIsMarked) {
  T t(nullptr, &gw, &mixer, nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowList(t));
  // The follow colour needs no owner, since it comes from the order of the list alone.
  EXPECT_EQ(GetTransportColors().follow, RowColor(t, 11));
  EXPECT_EQ(PlainColor(t, 12), RowColor(t, 12));
  // The lookup falls back on the table's own mirror, which has no cue 9 either.
  EXPECT_EQ(GetExecuteDisabledColor(), RowColor(t, 14));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
