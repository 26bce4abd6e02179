// VexoTableWidgetSelection.cpp: the selection by object id, its coalesced reports, the control
// menus that follow it, the auto-select mode, and the table's key, mouse, wheel and focus handling.
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"

namespace vexo {

using korvel::Hashtable;
using korvel::String;

// Selection reports of one burst are coalesced over this many milliseconds.
static const int kSelectionReportDelayMillis = 10;

// The server sends a ping's tag back in its pong, so these strings tell ServerPonged which end of
// the auto-select mode has been reached.
static const char kBeginAutoPrefix[] = "begin_auto:";
static const char kEndAutoTag[] = "end_auto";

// Replaces the selection with one object. If that fails and the caller asks for it, the id is kept
// as pending for when the object arrives; a success drops any pending id.
status_t VexoTableWidget::SetSelectedID(int32 id, bool rememberIfMissing, bool highlight) {
  Hashtable<int32, VexoDBObject*> one;
  VexoDBObject* const* obj = _objects.GetValue(id);
  (void)one.Put(id, obj ? *obj : nullptr);
  if (SetSelectedIDs(one, highlight) != 0) {
    if (rememberIfMissing) _pendingSelectID = id;
    return korvel::B_ERROR;
  }
  // Scrolling waits for the next pass of the event loop. Several calls before then share one
  // stored row, so the last one wins and the remaining timers find -1 and do nothing.
  _ensureVisibleRow = GetRowForID(id);
  _ensureVisibleHint = QAbstractItemView::EnsureVisible;
  QTimer::singleShot(0, this, &VexoTableWidget::EnsureRowVisibleSlot);
  _pendingSelectID = -1;
  return korvel::B_NO_ERROR;
}

// The first column that is not hidden, or -1.
static int FirstShownColumn(const QTableView& view, int columns) {
  for (int c = 0; c < columns; c++) {
    // The loop counts positions on screen, and the header maps each to the model's column, so the
    // result is the leftmost shown column even after columns have been moved.
    const int logical = view.horizontalHeader()->logicalIndex(c);
    if (logical >= 0 && !view.isColumnHidden(logical)) return logical;
  }
  return -1;
}

void VexoTableWidget::EnsureRowVisibleSlot() {
  if (_ensureVisibleRow < 0) return;
  const int row = _ensureVisibleRow;
  _ensureVisibleRow = -1;
  EnsureRowVisible(row, _ensureVisibleHint);
}

void VexoTableWidget::EnsureRowVisible(int row, QAbstractItemView::ScrollHint hint) {
  const int col = FirstShownColumn(*this, static_cast<int>(_numColumns));
  if (col < 0 || row < 0 || row >= static_cast<int>(_modelRowCount)) return;
  const QModelIndex idx = _model->index(row, col);
  scrollTo(idx, hint);
  // NoUpdate moves the current cell without changing what is selected.
  selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

bool VexoTableWidget::IsRowVisible(uint32 row) const {
  const int col = FirstShownColumn(*this, static_cast<int>(_numColumns));
  if (col < 0 || row >= _modelRowCount) return false;
  const QRect r = visualRect(_model->index(static_cast<int>(row), col));
  const int h = viewport()->height();
  // A partly shown row counts as visible: in a viewport 400 high, a row from -10 to 14 passes by
  // its bottom edge.
  return (r.top() >= 0 && r.top() <= h) || (r.bottom() >= 0 && r.bottom() <= h);
}

// The first change starts the timer and later ones are dropped while it is pending, so fifty
// changes in one burst give one report. Nothing is scheduled while reports are suppressed.
void VexoTableWidget::SelectionChangedRelayAux() {
  if (_selectionRelaySuppress > 0 || _selectionRelayPending) return;
  _selectionRelayPending = true;
  QTimer::singleShot(kSelectionReportDelayMillis, this,
                     &VexoTableWidget::SelectionChangedDelayComplete);
}

void VexoTableWidget::SelectionChangedDelayComplete() {
  // A direct call to SelectionChangedRelay clears the flag, and the timer then has nothing left to
  // report.
  if (_selectionRelayPending) SelectionChangedRelay();
}

void VexoTableWidget::SelectionChangedRelay() {
  // Cleared before the signal goes out, so a receiver that changes the selection gets a new report
  // scheduled.
  _selectionRelayPending = false;
  CallUpdateTableState();
  Hashtable<int32, VexoDBObject*> ids;
  (void)GetSelectedIDs(ids);
  emit SelectedIDsChanged(ids);
  UpdateEditMenu();
}

void VexoTableWidget::CallUpdateTableState() {
  Hashtable<int32, VexoDBObject*> ids;
  (void)GetSelectedIDs(ids);
  UpdateTableState(ids, _controlMenus);
}

void VexoTableWidget::UpdateTableState(const Hashtable<int32, VexoDBObject*>& selected,
                                       const korvel::Queue<QMenu*>& menus) {
  const bool any = !selected.IsEmpty();
  const bool edits = AcceptsEdits();
  // Every selected object must permit deletion. With one unlocked and one locked cue selected,
  // item 2 is disabled while item 1 stays enabled.
  const bool deletable =
      any && edits &&
      AllItemsHavePermissionBits(selected, 1u << VEXO_DB_PERMISSION_BIT_DELETABLE,
                                 GetEditTableRowsAccessCode());
  const bool recall = any && CanRecallItems(selected);
  for (uint32 i = 0; i < menus.GetNumItems(); i++) {
    QMenu* m = menus[i];
    if (m == nullptr) continue;
    // The menu's own entry follows the subscription, whatever its items' states are.
    m->menuAction()->setEnabled(_subscribed);
    SetMenuItemEnabled(m, 0, edits);
    SetMenuItemEnabled(m, 1, any && edits);
    SetMenuItemEnabled(m, 2, deletable);
    SetMenuItemEnabled(m, 3, recall);
    SetMenuItemEnabled(m, 4, recall);
  }
}

// ---------------------------------------------------------------------------------------------
// Auto-select

status_t VexoTableWidget::BeginAutoSelectMode(const String& tag) {
  // Sending the ping does not start the mode; it starts when the pong comes back.
  return GetAutomationGateway()->PingServer(String(kBeginAutoPrefix) + tag, this);
}

status_t VexoTableWidget::EndAutoSelectMode() {
  return GetAutomationGateway()->PingServer(String(kEndAutoTag), this);
}

// Begin and end pongs nest. Two begins give depth 2 and keep the first tag, and the second end
// clears it. An end at depth 0 is ignored.
void VexoTableWidget::ServerPonged(const String& tag) {
  if (tag.StartsWith(kBeginAutoPrefix)) {
    // The size includes the terminating null, hence the minus one: 11 characters are skipped.
    if (_autoSelectDepth++ == 0) _autoSelectTag = String(tag.Cstr() + (sizeof(kBeginAutoPrefix) - 1));
  } else if (tag == kEndAutoTag && _autoSelectDepth > 0) {
    if (--_autoSelectDepth == 0) _autoSelectTag = String();
  }
}

// ---------------------------------------------------------------------------------------------
// Events

void VexoTableWidget::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  // In an empty table these keys fall through to the view's own handling.
  if ((key == Qt::Key_Home || key == Qt::Key_End) && _modelRowCount > 0) {
    const uint32 row = (key == Qt::Key_Home) ? 0 : _modelRowCount - 1;
    const int32 id = _modelRowIDs[row];
    if (SetSelectedID(id, false, false) == 0) {
      // The column is read now, before the deferred scroll moves the current cell to the first
      // shown column.
      const int col = currentIndex().isValid() ? currentIndex().column() : 0;
      SetCurrentCellForID(id, col);
      InvalidateAllCells();
      e->accept();
      return;
    }
  }
  if (key == Qt::Key_Backspace) BeginEditWithCellTextSelected();
  QTableView::keyPressEvent(e);
}

void VexoTableWidget::mousePressEvent(QMouseEvent* e) {
  // The press is not passed to QTableView, so the selection stays as it is. Outside the cells, row
  // and column are -1.
  if (e->button() == Qt::RightButton) {
    const QPoint pos = e->position().toPoint();
    const QModelIndex idx = indexAt(pos);
    RightMouseButtonPressed(idx.isValid() ? idx.row() : -1, idx.isValid() ? idx.column() : -1,
                            pos);
    e->accept();
    return;
  }
  QTableView::mousePressEvent(e);
  if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
}

void VexoTableWidget::wheelEvent(QWheelEvent* e) {
  QWheelEvent scaled(e->position(), e->globalPosition(), e->pixelDelta() * 10,
                     e->angleDelta() * 10, e->buttons(), e->modifiers(), e->phase(),
                     e->inverted(), e->source());
  QTableView::wheelEvent(&scaled);
  // The view handled the enlarged copy, so its accepted state has to be carried back to the event
  // Qt delivered.
  e->setAccepted(scaled.isAccepted());
}

void VexoTableWidget::focusInEvent(QFocusEvent* e) {
  QTableView::focusInEvent(e);
  UpdateEditMenu();
}

void VexoTableWidget::hideEvent(QHideEvent* e) {
  QTableView::hideEvent(e);
  HideLocalDialogs();
}

}  // namespace vexo
