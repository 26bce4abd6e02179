/*
 * Checks the list through the Qt events, slots and signals it meets in use, on a list that is
 * shown and focused. The fixture gives each test a fresh list with a marker column, three further
 * columns and three rows. Tests drive it with events sent straight to a widget, which take effect
 * before the send returns, then read back the current cell, the selected rows and any open editor.
 * Signals are counted, because how often one fires is part of what is checked. Effects that depend
 * on the event loop, such as focus or deferred deletion, go through a bounded wait.
 */
#include "app/qtsupport/VexoListWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {
namespace {

// A row that records the operator's edits, can be disabled and has one read-only column.
class Row : public VexoListItem {
 public:
  // The default of -1 matches no column, so such a row refuses only what the base class refuses.
  Row(QTreeWidget* list, const QStringList& texts, int readOnlyColumn = -1)
      : VexoListItem(list, texts), readOnlyColumn(readOnlyColumn) {}
  void UserEditedCell(int column, const QString& text) override {
    edits.emplace_back(column, text.toStdString());
  }
  // Adds a refusal to the base rule instead of replacing it. Without the base call, the marker
  // column and a read-only list would accept editors for these rows.
  bool IsCellReadOnly(int column) const override {
    return column == readOnlyColumn || VexoListItem::IsCellReadOnly(column);
  }
  // Only this flag changes, not Qt's own item flags, so a row disabled here stays selected and can
  // be counted or enabled again.
  void SetItemEnabled(bool on) override { enabled = on; }
  bool IsItemEnabled() const override { return enabled; }

  int readOnlyColumn;
  bool enabled = true;
  // One entry per call, in call order, so the size shows whether an edit was reported twice or not
  // at all.
  std::vector<std::pair<int, std::string>> edits;
};

// Counts the emissions of one signal.
class SignalCount {
 public:
  template <typename Signal>
  SignalCount(VexoListWidget* sender, Signal signal) {
    // The context member is the receiver, so the connection ends when the counter is destroyed and
    // the captured pointer cannot outlive it. The lambda takes no arguments, which lets it connect
    // to a signal of any signature.
    QObject::connect(sender, signal, &_context, [this] { _count++; });
  }
  int count() const { return _count; }
  void clear() { _count = 0; }

 private:
  QObject _context;
  int _count = 0;
};

// Accepts one what code.
class Matcher : public ITypeCodeMatcher {
 public:
  explicit Matcher(uint32 what) : what(what) {}
  bool CanAcceptTypeCode(uint32 code) const override { return code == what; }
  uint32 what;
};

// One label per column; column 0, the marker column, has none.
const QStringList kNames = {QString(), "Name", "Level", "Notes"};
const QStringList kTemplates = {QString(), "Channel 12", "-100.0", "n"};

class ListWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    list = std::make_unique<VexoListWidget>(true, 4, kNames, &kTemplates, nullptr, nullptr);
    // Sorting goes off before the rows are added, so that rows[i] sits at index i. Tests compare
    // indexes with positions in rows and rely on that.
    list->SetSortingEnabled(false);
    for (int i = 0; i < 3; i++) {
      // The list owns the rows and this vector only borrows them. After a test removes rows from
      // the list, their entries here must not be used. Column 2 is the read-only one.
      rows.push_back(new Row(list.get(), {QString(), QString("ch %1").arg(i), QString::number(i),
                                          QString("note %1").arg(i)},
                             2));
    }
    list->resize(400, 200);
    list->show();
    list->activateWindow();
    list->setFocus();
  }

  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QObject* to = nullptr) {
    // sendEvent runs the handlers before it returns and does not take the event over, so an event
    // on the stack is enough and the result can be checked on the next line.
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent((to != nullptr) ? to : list.get(), &e);
  }
  void SetCurrent(int row, int column) {
    // Depending on the selection mode this selects the row as well, so a test that needs an exact
    // selection has to set it afterwards.
    list->setCurrentItem(rows[static_cast<size_t>(row)], column);
  }
  std::pair<int, int> Current() const {
    return {list->indexOfTopLevelItem(list->currentItem()), list->currentColumn()};
  }
  std::set<int> Selected() const {
    std::set<int> out;
    // A set, because selectedItems promises no order.
    for (QTreeWidgetItem* i : list->selectedItems()) out.insert(list->indexOfTopLevelItem(i));
    return out;
  }
  QLineEdit* Editor() const {
    // Null when the current cell has no editor, and also when its widget is not a line edit. An
    // editor on another cell is not found.
    return qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()));
  }
  // Waits, within a bound, until cond holds, running the event loop.
  template <typename F>
  bool WaitFor(F cond) {
    // The bound is 200 passes over the pending events, not a time. The condition is tested before
    // the first pass, so one that already holds costs nothing.
    for (int i = 0; i < 200 && !cond(); i++) QApplication::processEvents();
    return cond();
  }

  // Members are built in this order and destroyed in reverse, so the list goes before the
  // application and the library setup that it runs on.
  korvel::CompleteSetupSystem setup;
  QApplication& app = testing::TestApplication();
  std::unique_ptr<VexoListWidget> list;
  std::vector<Row*> rows;
};

TEST_F(ListWidget, TheKeysMoveLikeASpreadsheet) {
  // The visible columns are now 0 to 2, which makes (2, 2) the last cell of the walk. Columns 0
  // and 2 refuse editing here, yet both are stops for Tab.
  list->SetColumnHidden(3, true);
  const struct {
    int row, column;
    int key;
    Qt::KeyboardModifiers mods;
    int toRow, toColumn;
    std::set<int> selected;
  } cases[] = {
      {0, 1, Qt::Key_Tab, Qt::NoModifier, 0, 2, {0}},
      {0, 2, Qt::Key_Tab, Qt::NoModifier, 1, 0, {1}},  // the hidden column is skipped
      {2, 2, Qt::Key_Tab, Qt::NoModifier, 0, 0, {0}},  // the last visible cell wraps to the first
      {0, 0, Qt::Key_Backtab, Qt::NoModifier, 2, 2, {2}},
      {1, 1, Qt::Key_Backtab, Qt::NoModifier, 1, 0, {1}},
      {1, 2, Qt::Key_Right, Qt::NoModifier, 1, 2, {1}},  // no wrap: nothing
      {1, 2, Qt::Key_Left, Qt::NoModifier, 1, 1, {1}},
      {0, 1, Qt::Key_Down, Qt::NoModifier, 1, 1, {1}},
      {0, 1, Qt::Key_Down, Qt::ShiftModifier, 1, 1, {0, 1}},  // Shift extends
      {2, 1, Qt::Key_Down, Qt::NoModifier, 2, 1, {2}},  // the last row stays
      {1, 2, Qt::Key_Up, Qt::NoModifier, 0, 2, {0}},
  };
  for (const auto& c : cases) {
    list->clearSelection();
    SetCurrent(c.row, c.column);
    // Making a cell current may have selected its row. Clearing again and selecting one row by
    // hand starts each case from the same state, whatever the case before left behind.
    list->clearSelection();
    rows[static_cast<size_t>(c.row)]->setSelected(true);
    Press(c.key, c.mods);
    EXPECT_EQ(std::make_pair(c.toRow, c.toColumn), Current())
        << c.row << "," << c.column << " key " << c.key;
    EXPECT_EQ(c.selected, Selected()) << c.row << "," << c.column << " key " << c.key;
  }
  EXPECT_TRUE(list->IsColumnHidden(3));
  list->SetColumnHidden(0, true);
  EXPECT_FALSE(list->IsColumnHidden(0)) << "the marker column is never hidden";
}

TEST_F(ListWidget, AdjacentColumnsAndRows) {
  // moveSection takes visual positions, not column numbers: the section at position 3 moves to
  // position 1.
  list->header()->moveSection(3, 1);  // visual order 0 3 1 2
  // Without column 1 the visible walk is 0, 3, 2. Forward from 3 therefore gives 2, and forward
  // from 2 gives -1, or 0 with wrap.
  list->SetColumnHidden(1, true);
  const VexoListItem* r = rows[0];
  EXPECT_EQ(3, r->GetAdjacentEditableColumn(0, 1, false));
  EXPECT_EQ(2, r->GetAdjacentEditableColumn(3, 1, false)) << "hidden column 1 skipped";
  EXPECT_EQ(-1, r->GetAdjacentEditableColumn(2, 1, false));
  EXPECT_EQ(0, r->GetAdjacentEditableColumn(2, 1, true));
  // 4 is the column count and no real column. Stepping back from it enters the row at its visual
  // end, which is column 2 and not column 3.
  EXPECT_EQ(2, r->GetAdjacentEditableColumn(4, -1, false)) << "from past the end: the last";
  EXPECT_EQ(2, r->GetAdjacentEditableColumn(0, -1, true));
  EXPECT_EQ(nullptr, list->GetAdjacentItem(rows[2], false, false));
  EXPECT_EQ(rows[0], list->GetAdjacentItem(rows[2], false, true));
  EXPECT_EQ(rows[2], list->GetAdjacentItem(rows[0], true, true));
  EXPECT_EQ(rows[1], list->GetAdjacentItem(rows[0], false, false));
  VexoListWidget empty(false, 2, {"A", "B"}, nullptr, nullptr, nullptr);
  // With no rows there is no other end to wrap to, so even wrap gives null.
  EXPECT_EQ(nullptr, empty.GetAdjacentItem(nullptr, false, true));
}

TEST_F(ListWidget, ATrimmedEditIsReportedOnceAndAnUnchangedOneNotAtAll) {
  SignalCount data(list.get(), &VexoListWidget::DataChanged);
  SetCurrent(0, 1);
  list->edit(list->currentIndex());
  QLineEdit* editor = Editor();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(QStringLiteral("ch 0"), editor->selectedText()) << "the cell's text, all selected";
  editor->setFocus();
  // A widget has focus only once its window is active, and the window system reports that through
  // the event loop, so the test has to let events run before it sends Tab.
  ASSERT_TRUE(WaitFor([&] { return editor->hasFocus(); }));
  // The padding must be gone from both the cell and the report: each is checked against the bare
  // word.
  editor->setText(QStringLiteral("  Kick  "));
  // Tab commits the cell and opens the next one.
  Press(Qt::Key_Tab, Qt::NoModifier, editor);
  EXPECT_EQ(QStringLiteral("Kick"), rows[0]->text(1));
  ASSERT_EQ(1u, rows[0]->edits.size());
  EXPECT_EQ(std::make_pair(1, std::string("Kick")), rows[0]->edits[0]);
  EXPECT_EQ(1, data.count());
  EXPECT_EQ(std::make_pair(0, 2), Current());
  EXPECT_EQ(nullptr, Editor()) << "column 2 is read-only: no editor although it is current";

  // The same text again: no call, no signal.
  SetCurrent(0, 1);
  list->edit(list->currentIndex());
  editor = Editor();
  ASSERT_NE(nullptr, editor);
  // Differs from the cell only by a trailing space. The comparison comes after trimming, so this
  // counts as no change, and both counts stay at 1 from the first edit.
  editor->setText(QStringLiteral("Kick "));
  list->FinalizeEditsInProgress(true);
  EXPECT_EQ(1u, rows[0]->edits.size());
  EXPECT_EQ(1, data.count());

  // The marker column and a read-only list refuse editors; becoming read-only cancels an edit.
  list->FinalizeEditsInProgress(false);
  SetCurrent(1, 0);
  list->edit(list->currentIndex());
  EXPECT_EQ(nullptr, Editor());
  SetCurrent(1, 3);
  list->edit(list->currentIndex());
  editor = Editor();
  ASSERT_NE(nullptr, editor);
  editor->setText(QStringLiteral("lost"));
  list->SetReadOnly(true);
  // Qt disposes of a closed editor with a deferred delete, so events may have to run before it is
  // gone.
  ASSERT_TRUE(WaitFor([&] { return Editor() == nullptr; }));
  EXPECT_EQ(QStringLiteral("note 1"), rows[1]->text(3));
  list->edit(list->currentIndex());
  EXPECT_EQ(nullptr, Editor());
  EXPECT_TRUE(rows[1]->edits.empty());
}

TEST_F(ListWidget, ABatchThatRemovesTheSelectedRowsSignalsOnce) {
  SignalCount data(list.get(), &VexoListWidget::DataChanged);
  SignalCount selection(list.get(), &VexoListWidget::SelectionChanged);
  rows[0]->setSelected(true);
  EXPECT_EQ(1, selection.count()) << "outside a batch every change is told";
  rows[2]->setSelected(true);
  // Selecting the second row was told too; from here the counter holds only what the removal
  // emits.
  selection.clear();
  list->RemoveSelected();
  // Rows 0 and 2 are gone, so what follows reaches the remaining row through the list and not
  // through rows.
  EXPECT_EQ(1, list->topLevelItemCount());
  EXPECT_EQ(QStringLiteral("ch 1"), list->topLevelItem(0)->text(1));
  EXPECT_EQ(1, data.count());
  EXPECT_EQ(1, selection.count());

  // Nested batches: only the outermost end tells, and only when asked to.
  list->BeginUpdateBatch();
  list->BeginUpdateBatch();
  list->topLevelItem(0)->setSelected(true);
  // The selection did change, but the inner level answers false and leaves the news to the outer
  // one.
  EXPECT_FALSE(list->EndUpdateBatch(true));
  EXPECT_EQ(1, selection.count());
  // The result still says that the selection changed; the argument suppresses only the signal.
  EXPECT_TRUE(list->EndUpdateBatch(false));
  EXPECT_EQ(1, selection.count());
  EXPECT_EQ(0, list->GetUpdateBatchDepth());
  list->clearSelection();
  // clearSelection, outside a batch, tells a change of its own, which must not count against the
  // empty removal.
  selection.clear();
  list->RemoveSelected();
  // The data counter was never cleared, so the one emission of the first removal is subtracted.
  EXPECT_EQ(0, data.count() - 1) << "nothing selected: nothing removed";
  EXPECT_EQ(0, selection.count());
}

TEST_F(ListWidget, SortingStaysOffDuringABatch) {
  list->SetSortingEnabled(true);
  list->sortItems(2, Qt::DescendingOrder);
  EXPECT_EQ(QStringLiteral("2"), list->topLevelItem(0)->text(2));
  list->BeginUpdateBatch();
  EXPECT_FALSE(list->isSortingEnabled());
  // 9 would sort to the top in descending order, so a row that moved at once would show on the
  // next line.
  rows[0]->setText(2, QStringLiteral("9"));
  EXPECT_EQ(QStringLiteral("2"), list->topLevelItem(0)->text(2)) << "rows stay put";
  // Asking for sorting inside a batch is remembered but not applied. The lower-case
  // isSortingEnabled is Qt's state, which stays off until the outermost end; IsSortingEnabled is
  // the list's own setting.
  list->SetSortingEnabled(true);
  EXPECT_FALSE(list->isSortingEnabled());
  (void)list->EndUpdateBatch(true);
  EXPECT_TRUE(list->isSortingEnabled());
  EXPECT_EQ(QStringLiteral("9"), list->topLevelItem(0)->text(2)) << "sorted again afterwards";
  list->SetSortingEnabled(false);
  EXPECT_FALSE(list->IsSortingEnabled());

  // With sorting off a selection change (a batch of its own) leaves the order alone.
  rows[0]->setText(2, QStringLiteral("0"));  // out of order now
  // The order is now 0, 2, 1 by level, and index 2 holds rows[1]. If the end of the selection's
  // batch sorted again, rows[0] with its 0 would drop to the bottom.
  list->topLevelItem(2)->setSelected(true);
  EXPECT_EQ(rows[0], list->topLevelItem(0));
}

TEST_F(ListWidget, SelectionListsAndEnableBits) {
  rows[1]->setSelected(true);
  rows[2]->setSelected(true);
  const struct {
    bool all;
    // A clicked row outside the selection replaces it: rows[0] gives {0}, and inverted {1, 2}. A
    // clicked row inside it stands for the whole selection: rows[1] gives {1, 2}.
    Row* clicked;
    bool invert;
    std::vector<int> rows;
  } cases[] = {
      {true, nullptr, false, {0, 1, 2}}, {true, nullptr, true, {}},
      {false, nullptr, false, {1, 2}},   {false, nullptr, true, {0}},
      {false, rows[0], false, {0}},      {false, rows[1], false, {1, 2}},
      {false, rows[0], true, {1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int> got;
    for (QTreeWidgetItem* i : list->GetSelectItemList(c.all, c.clicked, c.invert)) {
      got.push_back(list->indexOfTopLevelItem(i));
    }
    // The order of a selection that is not inverted is not relied on, so the indexes are sorted
    // before they are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(c.rows, got) << c.all << c.invert << (c.clicked != nullptr);
  }
  uint32 bits = 0;
  EXPECT_EQ(2, list->GetNumSelectedItems(bits));
  EXPECT_EQ(kClipboardActionDisable, bits);
  SignalCount data(list.get(), &VexoListWidget::DataChanged);
  list->SetSelectedItemsEnabled(false);
  EXPECT_FALSE(rows[1]->enabled);
  EXPECT_TRUE(rows[0]->enabled);
  EXPECT_EQ(1, data.count());
  list->SetSelectedItemsEnabled(false);
  EXPECT_EQ(1, data.count()) << "nothing changed";
  rows[0]->setSelected(true);
  // The call ORs into its argument, so the Disable bit from the first count has to be cleared
  // first.
  bits = 0;
  EXPECT_EQ(3, list->GetNumSelectedItems(bits));
  // Rows 1 and 2 are disabled and row 0 is enabled, so a mixed selection offers both actions.
  EXPECT_EQ(kClipboardActionDisable | kClipboardActionEnable, bits);
}

TEST_F(ListWidget, TheAvailableActionsFollowTheListAndTheClipboard) {
  const Matcher matcher(korvel::FourCC("cue "));
  korvel::Message cue(korvel::FourCC("cue "));
  cue.AddString("o_name", "Intro");
  // The clipboard is shared by the whole application, so this cue is on it for each case below.
  // The cases without a matcher show that its presence alone does not offer Paste.
  ASSERT_EQ(0, CopyMimeDataToClipboard(CreateMimeData(0, "cue", cue, "Intro")));
  const uint32 kNone = 0;
  // Offered as soon as the list has a row, even when it is read-only; the empty list at the end
  // gets neither.
  const uint32 kRows = kClipboardActionSelectAll | kClipboardActionSelect;
  // These need a selected row and a list that can be changed. Copy is kept apart because a
  // read-only list still offers it.
  const uint32 kEdit = kClipboardActionDuplicate | kClipboardActionDelete | kClipboardActionCut;
  struct Case {
    bool readOnly;
    int selectedRows;
    bool withMatcher;
    uint32 actions;
  };
  const Case cases[] = {
      {false, 0, false, kClipboardActionNew | kRows},
      {false, 0, true, kClipboardActionNew | kRows | kClipboardActionPaste},
      {false, 2, true,
       kClipboardActionNew | kRows | kClipboardActionCopy | kEdit | kClipboardActionDisable |
           kClipboardActionPaste},
      {true, 2, true, kRows | kClipboardActionCopy},
      {true, 0, false, kRows | kNone},
  };
  for (const Case& c : cases) {
    list->clearSelection();
    for (int i = 0; i < c.selectedRows; i++) rows[static_cast<size_t>(i)]->setSelected(true);
    list->SetReadOnly(c.readOnly);
    // Nonzero starts show how the counts are treated: selected is added to, so two rows make 1 + 2
    // = 3, while marked keeps its 5.
    uint32 selected = 1;
    uint32 marked = 5;
    EXPECT_EQ(c.actions, list->GetListAvailableClipboardActions(c.withMatcher ? &matcher : nullptr,
                                                                selected, marked))
        << c.readOnly << c.selectedRows << c.withMatcher;
    EXPECT_EQ(1u + static_cast<uint32>(c.selectedRows), selected);
    EXPECT_EQ(5u, marked);
  }
  list->SetReadOnly(false);

  // Paste needs a matcher that takes the what code and a message body.
  uint32 s = 0;
  uint32 m = 0;
  const Matcher other(korvel::FourCC("subc"));
  EXPECT_EQ(0u, list->GetListAvailableClipboardActions(&other, s, m) & kClipboardActionPaste);
  auto* headerOnly = new QMimeData;
  std::unique_ptr<QMimeData> full(CreateMimeData(0, "cue", cue, QString()));
  // Keeps only the first 24 bytes, which leaves no message body. The matcher would take the code,
  // yet Paste is not offered.
  headerOnly->setData(VT4_DRAG_DROP_MIME_TYPE, full->data(VT4_DRAG_DROP_MIME_TYPE).left(24));
  // The clipboard takes ownership of the data, so headerOnly must not be deleted here, unlike
  // full, which stays with its unique_ptr.
  QGuiApplication::clipboard()->setMimeData(headerOnly);
  EXPECT_EQ(0u, list->GetListAvailableClipboardActions(&matcher, s, m) & kClipboardActionPaste);
  VexoListWidget empty(false, 1, {"A"}, nullptr, nullptr, nullptr);
  EXPECT_EQ(kClipboardActionNew, empty.GetListAvailableClipboardActions(nullptr, s, m));
}

// The widget that owns a list and answers its Edit menu from it.
class Owner : public IClipboardTarget {
 public:
  uint32 GetAvailableClipboardActions(uint32& s, uint32& m) const override {
    // Must call the list's own answer. The list's GetAvailableClipboardActions forwards to this
    // method, so calling that one would recurse without end.
    return list->GetListAvailableClipboardActions(nullptr, s, m);
  }
  status_t NewRequested() override { return Note("new"); }
  status_t DuplicateRequested() override { return Note("duplicate"); }
  status_t DeleteRequested(bool) override { return Note("delete"); }
  status_t CopyRequested() override { return Note("copy"); }
  status_t PasteRequested() override { return Note("paste"); }
  status_t SelectAllRequested() override { return Note("select all"); }
  status_t SelectRequested() override { return Note("select"); }
  QString GetClipboardItemTypeName(bool plural) const override {
    return plural ? QStringLiteral("Cues") : QStringLiteral("Cue");
  }
  status_t Note(const char* what) {
    // Records the request in order and reports success, so a 0 seen by the caller means that the
    // request got here.
    requests.push_back(what);
    return 0;
  }
  // Set after construction, because the list needs its owner in its constructor; it must be set
  // before the available actions are asked for.
  VexoListWidget* list = nullptr;
  std::vector<std::string> requests;
};

TEST_F(ListWidget, AsAProxyTargetItForwardsEditRequestsToItsOwner) {
  Owner owner;
  // Declared after the owner and so destroyed before it: the list does not own its target and must
  // not outlive it.
  VexoListWidget owned(false, 2, {"A", "B"}, nullptr, nullptr, &owner);
  owner.list = &owned;
  new VexoListItem(&owned, QStringList{"x", "y"});
  uint32 s = 0;
  uint32 m = 0;
  EXPECT_EQ(kClipboardActionNew | kClipboardActionSelectAll | kClipboardActionSelect,
            owned.GetAvailableClipboardActions(s, m));
  // Cut has no override in Owner, and it arrives there as a copy followed by a delete.
  EXPECT_EQ(0, owned.CutRequested());
  EXPECT_EQ(0, owned.PasteRequested());
  // Owner does not answer lock requests, so this is refused and leaves no entry in the recorded
  // requests.
  EXPECT_EQ(-1, owned.LockItemsRequested());
  EXPECT_EQ((std::vector<std::string>{"copy", "delete", "paste"}), owner.requests);
  EXPECT_EQ(QStringLiteral("Cues"), owned.GetClipboardItemTypeName(true));

  // Without an owner: nothing offered, everything refused, items named "???".
  s = 4;
  EXPECT_EQ(0u, list->GetAvailableClipboardActions(s, m));
  EXPECT_EQ(4u, s);
  EXPECT_EQ(-1, list->CopyRequested());
  EXPECT_EQ(-1, list->DeleteRequested(true));
  EXPECT_EQ(QStringLiteral("???"), list->GetClipboardItemTypeName(false));
}

// The enabled state of the header menu's fixed entries, in id order 6000 to 6003.
std::vector<bool> FixedEntries(VexoPopupMenu* menu) {
  std::vector<bool> out;
  for (int id = kListMenuShowAllColumns; id <= kListMenuResetColumnWidths; id++) {
    QAction* a = menu->GetActionForID(id);
    // A missing entry and a disabled one both read as false.
    out.push_back(a != nullptr && a->isEnabled());
  }
  // Takes the menu over: it was created but never shown, so no closing would dispose of it. The
  // caller must not use the pointer afterwards.
  delete menu;
  return out;
}

TEST_F(ListWidget, TheHeaderMenuShowsHidesAndResetsColumns) {
  VexoPopupMenu* menu = list->CreateHeaderMenu();
  ASSERT_EQ(nullptr, menu->GetActionForID(0)) << "the marker column is not listed";
  QAction* name = menu->GetActionForID(1);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(QStringLiteral("Show Name"), name->text());
  EXPECT_TRUE(name->isCheckable());
  EXPECT_TRUE(name->isChecked());
  delete menu;
  // In the default layout there is nothing to show, reorder or resize, so only hiding is offered.
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), FixedEntries(list->CreateHeaderMenu()));

  SignalCount layout(list.get(), &VexoListWidget::LayoutChanged);
  const int nameWidth = list->columnWidth(1);
  EXPECT_EQ(list->GetDefaultColumnWidths()[1], nameWidth);
  // This change, the move and the hidden column each give one more entry something to undo, so all
  // four become enabled.
  list->header()->resizeSection(1, nameWidth + 30);
  list->header()->moveSection(3, 1);
  list->SetColumnHidden(2, true);
  EXPECT_EQ((std::vector<bool>{true, true, true, true}), FixedEntries(list->CreateHeaderMenu()));
  layout.clear();

  const struct {
    int id;
    std::vector<bool> hidden;  // columns 0 to 3 afterwards
  } steps[] = {
      {2, {false, false, false, false}},               // toggles column 2 back on
      {kListMenuHideAllColumns, {false, true, true, true}},  // the marker column stays
      {kListMenuShowAllColumns, {false, false, false, false}},
      {3, {false, false, false, true}},
      {77, {false, false, false, true}},  // no such column: nothing
  };
  // The steps build on each other: each starts from the columns that the one before left visible.
  for (const auto& step : steps) {
    layout.clear();
    list->DisplayMenuItemChosen(0, 0, step.id);
    std::vector<bool> hidden;
    for (int c = 0; c < 4; c++) hidden.push_back(list->IsColumnHidden(c));
    EXPECT_EQ(step.hidden, hidden) << step.id;
    // At least one, since a step that changes several columns may tell more than once.
    EXPECT_GE(layout.count(), 1) << step.id;
  }
  EXPECT_EQ(1, layout.count()) << "a result that changes nothing still tells once";
  list->SetColumnHidden(3, false);
  list->DisplayMenuItemChosen(0, 0, kListMenuResetColumnOrdering);
  for (int c = 0; c < 4; c++) EXPECT_EQ(c, list->header()->visualIndex(c));
  list->DisplayMenuItemChosen(0, 0, kListMenuResetColumnWidths);
  EXPECT_EQ(nameWidth, list->columnWidth(1));
  // Order, widths and visibility are all back at their defaults, so the menu matches the one at
  // the start.
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), FixedEntries(list->CreateHeaderMenu()));

  // A list without templates never offers the width reset.
  VexoListWidget plain(false, 2, {"A", "B"}, nullptr, nullptr, nullptr);
  plain.header()->resizeSection(0, 300);
  // The width of 300 was set by hand, but without templates there is no default to return to, so
  // the last entry stays disabled.
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), FixedEntries(plain.CreateHeaderMenu()));
}

TEST_F(ListWidget, TheHeaderContextMenuOpensAndReportsEvenWhenDismissed) {
  SignalCount layout(list.get(), &VexoListWidget::LayoutChanged);
  QHeaderView* header = list->header();
  const QPoint at(header->sectionViewportPosition(2) + 3, 3);
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
  QApplication::sendEvent(header->viewport(), &e);  // where a right click lands
  VexoPopupMenu* menu = list->findChild<VexoPopupMenu*>();
  ASSERT_NE(nullptr, menu);
  ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
  EXPECT_EQ(menu->GetActionForID(2), menu->activeAction()) << "the column under the mouse";
  menu->GetActionForID(2)->trigger();
  menu->hide();  // the result arrives as the menu closes
  EXPECT_TRUE(list->IsColumnHidden(2));
  // A choice may tell more than once, so the later checks compare with this count and not with 1.
  const int afterChoice = layout.count();
  EXPECT_GE(afterChoice, 1);
  ASSERT_TRUE(WaitFor([&] { return list->findChild<VexoPopupMenu*>() == nullptr; }));
  // Extra passes give a late notice from the closing menu the chance to arrive; without them the
  // next check could pass too early.
  for (int i = 0; i < 5; i++) QApplication::processEvents();
  EXPECT_EQ(afterChoice, layout.count()) << "no second notice from the closing";

  // Sent to the header itself this time and not to its viewport; both ways must open the menu. The
  // first menu is already gone, so the search below can find only the new one.
  QApplication::sendEvent(header, &e);
  menu = list->findChild<VexoPopupMenu*>();
  ASSERT_NE(nullptr, menu);
  ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
  menu->hide();  // dismissed
  // A dismissal tells the layout exactly once, though nothing changed.
  ASSERT_TRUE(WaitFor([&] { return layout.count() == afterChoice + 1; }));
  EXPECT_TRUE(WaitFor([&] { return list->findChild<VexoPopupMenu*>() == nullptr; }));
  EXPECT_TRUE(list->IsColumnHidden(2));
}

TEST_F(ListWidget, TheColumnLayoutRoundTrips) {
  QHeaderView* h = list->header();
  h->resizeSection(1, 140);
  h->resizeSection(3, 60);
  h->moveSection(3, 1);  // visual order 0 3 1 2
  list->SetColumnHidden(2, true);
  list->SetSortingEnabled(true);
  list->sortItems(3, Qt::DescendingOrder);
  korvel::Message archive;
  ASSERT_EQ(0, list->SaveLayoutToArchive(archive, "cues"));
  int32 v = 0;
  ASSERT_EQ(0, archive.FindInt32("cues_sc", v));
  EXPECT_EQ(3, v);
  ASSERT_EQ(0, archive.FindInt32("cues_so", v));
  // 1 is the value of Qt::DescendingOrder.
  EXPECT_EQ(1, v);
  ASSERT_EQ(0, archive.FindInt32("cues_cp", 3, v));
  // The positions are indexed by column and hold its visual place: column 3 was moved to place 1.
  EXPECT_EQ(1, v);

  VexoListWidget other(true, 4, kNames, &kTemplates, nullptr, nullptr);
  // The rows exist before the layout is restored, so that the restored sorting shows in their
  // order: added as 0, 1, 2, they end with 2 on top.
  for (int i = 0; i < 3; i++) new VexoListItem(&other, {QString(), "x", "y", QString::number(i)});
  ASSERT_EQ(0, other.SetLayoutFromArchive(archive, "cues"));
  QHeaderView* o = other.header();
  EXPECT_EQ(140, o->sectionSize(1));
  EXPECT_EQ(60, o->sectionSize(3));
  for (int c = 0; c < 4; c++) EXPECT_EQ(h->visualIndex(c), o->visualIndex(c)) << c;
  EXPECT_TRUE(other.IsColumnHidden(2));
  EXPECT_EQ(3, o->sortIndicatorSection());
  EXPECT_EQ(Qt::DescendingOrder, o->sortIndicatorOrder());
  EXPECT_EQ(QStringLiteral("2"), other.topLevelItem(0)->text(3));
  // The marker column does not take its width from the archive. Restoring sizes it from the glyph
  // plus 5, where the constructor uses plus 8.
  EXPECT_EQ(GetStringWidth(other.font(), other.GetMarkerGlyph()) + 5, o->sectionSize(0));

  // A zero width keeps the column's width; no sort column restores none.
  korvel::Message partial;
  partial.AddInt32("p_cw", 0);
  partial.AddInt32("p_cw", 0);
  // The entries are 0, 0 and 90 for columns 0, 1 and 2. Column 1 keeps its 140, and column 3 has
  // no entry at all.
  partial.AddInt32("p_cw", 90);
  const int before = o->sectionSize(1);
  ASSERT_EQ(0, other.SetLayoutFromArchive(partial, "p"));
  EXPECT_EQ(before, o->sectionSize(1)) << "index 1 of the widths is column 1";
  // The list was sorted by column 3 until now; an archive without a sort column clears that
  // instead of keeping it.
  EXPECT_EQ(-1, o->sortIndicatorSection());
  EXPECT_TRUE(other.IsColumnHidden(2)) << "no visibility items: unchanged";
  // Qt reports a size of 0 for a hidden section, so the column must be shown before its restored
  // width can be read.
  other.SetColumnHidden(2, false);
  EXPECT_EQ(90, o->sectionSize(2));
}

TEST_F(ListWidget, ARowsContextMenuGoesToTheOwnerAndBackspaceEditsTheCell) {
  QTreeWidgetItem* askedFor = nullptr;
  int askedColumn = -1;
  QObject::connect(list.get(), &VexoListWidget::ContextMenuRequested, list.get(),
                   [&](QTreeWidgetItem* item, const QModelIndex& index) {
                     askedFor = item;
                     askedColumn = index.column();
                   });
  const QRect cell = list->visualItemRect(rows[1]);
  // Takes x from the header's column 2 and y from the row, so the point lies in the cell (1, 2) in
  // viewport coordinates, which is what the event needs.
  const QPoint at(list->header()->sectionViewportPosition(2) + 2, cell.center().y());
  QContextMenuEvent onRow(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &onRow);
  EXPECT_EQ(rows[1], askedFor);
  EXPECT_EQ(2, askedColumn);
  // An accepted event is not passed on to the parent widget, so the request is answered once.
  EXPECT_TRUE(onRow.isAccepted());

  SetCurrent(2, 3);
  Press(Qt::Key_Backspace);
  QLineEdit* editor = Editor();
  ASSERT_NE(nullptr, editor);
  // Backspace only opens the editor: the text is still whole and selected, not shortened by the
  // key.
  EXPECT_EQ(QStringLiteral("note 2"), editor->selectedText());
}

TEST_F(ListWidget, AListWithAMarkerColumnIsDrawn) {
  EXPECT_EQ(GetStringWidth(list->font(), list->GetMarkerGlyph()) + 8, list->columnWidth(0));
  // Fixed keeps the operator from dragging the marker column to another width.
  EXPECT_EQ(QHeaderView::Fixed, list->header()->sectionResizeMode(0));
  EXPECT_FALSE(list->GetMarkerGlyph().isEmpty());
  rows[1]->setText(0, list->GetMarkerGlyph());
  rows[1]->setSelected(true);
  SetCurrent(1, 1);
  // Grabbing renders the widget, so the delegate paints a marked, selected and current row. The
  // check asks only for an image; the saved picture is there to be looked at.
  const QImage shot = list->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QDir::current().filePath("VexoListWidget_marker.png"));
}

}  // namespace
}  // namespace vexo
