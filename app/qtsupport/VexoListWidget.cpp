/*
 * Implements a tree widget used as a flat, sortable, editable list, with its items and the
 * delegate that edits their cells. Key presses reach eventFilter first, which moves the current
 * cell and any open editor. A finished edit runs from the delegate's setModelData through the
 * item's UserEditedCell to the list's DataChanged. Changes to many rows run between
 * BeginUpdateBatch and EndUpdateBatch, which hold sorting still and merge selection changes into
 * one signal. Columns are named by logical index throughout; visual positions are used only for
 * moving between them and for their saved order.
 */
#include "app/qtsupport/VexoListWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoPopupMenu.h"

namespace vexo {

// ---- VexoListItem

VexoListItem::VexoListItem(const QStringList& texts) : QTreeWidgetItem(texts) {
  // The flag makes the whole row editable for Qt. Whether a single cell may be edited is decided
  // later, in the delegate's createEditor through IsCellReadOnly.
  setFlags(flags() | Qt::ItemIsEditable);
}

VexoListItem::VexoListItem(QTreeWidget* list, const QStringList& texts)
    : QTreeWidgetItem(list, texts) {
  setFlags(flags() | Qt::ItemIsEditable);
}

// Does nothing here. The delegate calls it after the model holds the new text, and only when the
// trimmed text differs from the old one.
void VexoListItem::UserEditedCell(int, const QString&) {}

// An item outside a VexoListWidget has no list to forbid editing, so the answer is false. Column 0
// is a logical index: the marker column stays read-only wherever the user drags it.
bool VexoListItem::IsCellReadOnly(int column) const {
  const VexoListWidget* list = GetList();
  if (list == nullptr) return false;
  return list->IsReadOnly() || (column == 0 && list->HasMarkerColumn());
}

// Keeps no state, and IsItemEnabled below answers true, so an item with these versions counts as
// enabled when GetNumSelectedItems decides which actions to offer.
void VexoListItem::SetItemEnabled(bool) {}

bool VexoListItem::IsItemEnabled() const { return true; }

// Null when the item is in no tree or in one that is not a VexoListWidget.
VexoListWidget* VexoListItem::GetList() const { return qobject_cast<VexoListWidget*>(treeWidget()); }

// Steps through the visual positions from column and returns the logical index of the next one
// that is not hidden. Read-only cells are not skipped. With visual order 0, 2, 1, going right from
// column 0 gives column 2. From the last position the result is -1 without wrap, and the first
// visible column with it.
int VexoListItem::GetAdjacentEditableColumn(int column, int direction, bool wrap) const {
  const QTreeWidget* list = treeWidget();
  if (list == nullptr || direction == 0) return -1;
  const QHeaderView* header = list->header();
  const int count = list->columnCount();
  if (count <= 0) return -1;
  // A column at or past the count, going left, means "start behind the last position": with 4
  // columns pos is 4 and the first step looks at 3. Column -1, going right, works in the same way,
  // as visualIndex gives -1 and the first step looks at 0.
  int pos = (column >= count && direction < 0) ? count : header->visualIndex(column);
  for (int steps = 0; steps < count; steps++) {
    pos += direction;
    if (pos < 0 || pos >= count) {
      if (!wrap) return -1;
      pos = (direction > 0) ? 0 : count - 1;
    }
    const int logical = header->logicalIndex(pos);
    if (logical >= 0 && !header->isSectionHidden(logical)) return logical;
  }
  // Reached when a full round found no visible column. If column itself is visible, the last step
  // of a wrapped round returns it above.
  return column;
}

// ---- VexoListDelegate

VexoListDelegate::VexoListDelegate(VexoListWidget* list) : QItemDelegate(list), _list(list) {}

void VexoListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if ((option.state & QStyle::State_Selected) == 0) {
    QItemDelegate::paint(painter, option, index);
    return;
  }
  // The option is const, so the highlight colours go into a copy. They depend on whether the cell
  // is the current one, which is why the list's current index is passed along.
  QStyleOptionViewItem selected(option);
  MakeHighlightPalette(index, _list->currentIndex(), selected.palette);
  QItemDelegate::paint(painter, selected, index);
}

QWidget* VexoListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  const VexoListItem* item = _list->GetListItemFromIndex(index);
  // Returning null keeps Qt from starting an edit, so read-only lists, marker cells and items of
  // other types are all stopped here, whichever key or click asked for it.
  if (item == nullptr || item->IsCellReadOnly(index.column())) return nullptr;
  QWidget* editor = QItemDelegate::createEditor(parent, option, index);
  // Remembered so that the list can find the open editor: eventFilter watches its keys, and
  // FinalizeEditsInProgress commits or closes it.
  _editor = editor;
  return editor;
}

void VexoListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line == nullptr) {
    QItemDelegate::setEditorData(editor, index);
    return;
  }
  QPalette p = line->palette();
  MakeHighlightPalette(index, _list->currentIndex(), p);
  line->setPalette(p);
  const VexoListItem* item = _list->GetListItemFromIndex(index);
  line->setText((item != nullptr) ? item->text(index.column())
                                  : index.data(Qt::DisplayRole).toString());
  // With all text selected, the first key typed replaces the old content.
  line->selectAll();
}

void VexoListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line == nullptr) {
    QItemDelegate::setModelData(editor, model, index);
    return;
  }
  const QString text = line->text().trimmed();
  line->setText(text);
  // Compared before the base class writes to the model; afterwards both would be equal and no edit
  // would ever be reported. Because of the trimming, " 5 " typed over "5" counts as no change.
  const bool changed = (text != model->data(index, Qt::DisplayRole).toString());
  QItemDelegate::setModelData(editor, model, index);
  if (!changed) return;
  VexoListItem* item = _list->GetListItemFromIndex(index);
  // The item hears of the edit before the list announces it, so handlers of DataChanged find the
  // item up to date.
  if (item != nullptr) item->UserEditedCell(index.column(), text);
  _list->EmitDataChanged();
}

// ---- VexoListWidget

VexoListWidget::VexoListWidget(bool markerColumn, int numColumns, const QStringList& names,
                               const QStringList* templates, QWidget* parent,
                               IClipboardTarget* clipboardTarget)
    : QTreeWidget(parent),
      ProxyClipboardTarget(clipboardTarget),
      _markerGlyph(GetSpecialChar(0, fontMetrics())),
      _readOnly(false),
      _markerColumn(markerColumn),
      _batchDepth(0),
      _selectionChangedInBatch(false),
      _finalizingEdits(false),
      _sortingEnabled(true),
      _delegate(new VexoListDelegate(this)),
      _headerMenuAnswered(false) {
  setColumnCount(numColumns);
  QStringList labels;
  // Columns without a name get an empty label, so labels has numColumns entries and can be indexed
  // by column further down.
  for (int i = 0; i < numColumns; i++) labels.append((i < names.size()) ? names[i] : QString());
  setHeaderLabels(labels);

  QPalette p = palette();
  p.setBrush(QPalette::Active, QPalette::Base, QBrush(p.color(QPalette::Active, QPalette::Base)));
  setPalette(p);
  // Installed on the application, so that the list sees keys meant for its cell editor and right
  // clicks on its header before they do. The destructor removes it again.
  qApp->installEventFilter(this);
  setItemDelegate(_delegate);
  setRootIsDecorated(false);
  // Calls the base version, which acts at once. It matches _sortingEnabled, which starts as true
  // and is what the end of a batch restores.
  QTreeWidget::setSortingEnabled(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setUniformRowHeights(true);

  QHeaderView* h = header();
  h->setSectionResizeMode(QHeaderView::Interactive);
  h->setStretchLastSection(false);
  h->setSectionsClickable(true);
  h->setSectionsMovable(true);
  // Fixed stops the user from dragging the marker column's width; resizeSection from code still
  // works on it.
  if (_markerColumn && numColumns > 0) h->setSectionResizeMode(0, QHeaderView::Fixed);
  connect(h, &QHeaderView::sectionMoved, this, [this] { emit LayoutChanged(); });
  connect(h, &QHeaderView::sectionResized, this, [this] { emit LayoutChanged(); });
  connect(h, &QHeaderView::sectionClicked, this, [this] { emit LayoutChanged(); });
  connect(this, &QTreeWidget::itemSelectionChanged, this, &VexoListWidget::SelectionChangedRelay);

  if (_markerColumn && numColumns > 0) {
    // The marker's width is stored before the others, so that entry i of _defaultWidths belongs to
    // logical column i. The header menu and its reset action index the list that way.
    const int w = MarkerWidth(8);
    // The style's minimum would make the glyph's column wider than the glyph.
    h->setMinimumSectionSize(std::min(h->minimumSectionSize(), MarkerWidth(5)));
    setColumnWidth(0, w);
    (void)_defaultWidths.AddTail(w);
  }
  // Without templates no widths are set or stored for the listed columns, so users of
  // _defaultWidths must check its length.
  if (templates != nullptr) {
    for (int i = FirstListedColumn(); i < numColumns; i++) {
      const QString t = (i < templates->size()) ? (*templates)[i] : QString();
      // The wider of template and header label decides, plus 8 pixels: a template of 40 under a
      // label of 52 gives 60.
      const int w = std::max(GetStringWidth(font(), t), GetStringWidth(h->font(), labels[i])) + 8;
      setColumnWidth(i, w);
      (void)_defaultWidths.AddTail(w);
    }
  }
}

VexoListWidget::~VexoListWidget() { qApp->removeEventFilter(this); }

int VexoListWidget::MarkerWidth(int extra) const {
  return GetStringWidth(font(), _markerGlyph) + extra;
}

// Null for an invalid index and for rows that are plain QTreeWidgetItems.
VexoListItem* VexoListWidget::GetListItemFromIndex(const QModelIndex& index) const {
  return dynamic_cast<VexoListItem*>(itemFromIndex(index));
}

// Batches can be nested; only the outermost call does anything beyond counting. Every call needs
// its EndUpdateBatch, or sorting stays off and selection changes are held back.
void VexoListWidget::BeginUpdateBatch() {
  if (_batchDepth++ > 0) return;
  // Sorted once by the current sort column, then held still while the batch runs. A list whose
  // sorting is switched off keeps its order: a selection change must not reorder its rows.
  QTreeWidget::setSortingEnabled(false);
  if (_sortingEnabled) {
    QTreeWidget::setSortingEnabled(true);
    QTreeWidget::setSortingEnabled(false);
  }
  _selectionChangedInBatch = false;
}

// Only the end of the outermost batch acts. In a nested pair the inner call takes the depth from 2
// to 1 and returns false; the outer one reaches 0, sends at most one SelectionChanged, restores
// sorting and returns whether the selection changed. The flag is cleared before the signal so that
// a handler starts afresh.
bool VexoListWidget::EndUpdateBatch(bool emitSelectionChanged) {
  if (--_batchDepth > 0) return false;
  const bool changed = _selectionChangedInBatch;
  _selectionChangedInBatch = false;
  if (changed && emitSelectionChanged) EmitSelectionChanged();
  // An end without a beginning takes the depth to -1; setting it to 0 keeps later batches working.
  _batchDepth = 0;
  QTreeWidget::setSortingEnabled(_sortingEnabled);
  return changed;
}

void VexoListWidget::EmitSelectionChanged() { emit SelectionChanged(); }

void VexoListWidget::EmitDataChanged() { emit DataChanged(); }

void VexoListWidget::SetSortingEnabled(bool enabled) {
  _sortingEnabled = enabled;
  // Inside a batch the wish is only remembered, and the end of the batch applies it.
  if (_batchDepth == 0) QTreeWidget::setSortingEnabled(enabled);
}

// Within a batch a change is only noted. Outside one, the signal is sent from inside a batch of
// its own, so if a handler changes the selection again, that does not call the handlers within
// themselves: it is noted, and EndUpdateBatch sends one further signal.
void VexoListWidget::SelectionChangedRelay() {
  if (_batchDepth > 0) {
    _selectionChangedInBatch = true;
    return;
  }
  BeginUpdateBatch();
  EmitSelectionChanged();
  (void)EndUpdateBatch(true);
}

void VexoListWidget::SetReadOnly(bool readOnly) {
  if (readOnly == _readOnly) return;
  // An open editor is closed without saving before the list turns read-only, since createEditor
  // checks the state only when an edit starts.
  if (readOnly) FinalizeEditsInProgress(false);
  _readOnly = readOnly;
}

// Acts through the delegate's signals, which the view answers by storing or closing. With commit,
// the text is stored but closeEditor is not sent. Storing can run handlers that call this method
// again, and _finalizingEdits turns those calls away.
void VexoListWidget::FinalizeEditsInProgress(bool commit) {
  QWidget* editor = _delegate->GetCurrentEditor();
  if (editor == nullptr || _finalizingEdits) return;
  _finalizingEdits = true;
  if (commit) {
    emit _delegate->commitData(editor);
  } else {
    emit _delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  _finalizingEdits = false;
}

int VexoListWidget::GetNumSelectedItems(uint32& bits) const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  for (QTreeWidgetItem* i : selected) {
    const auto* item = dynamic_cast<const VexoListItem*>(i);
    const bool enabled = (item == nullptr) || item->IsItemEnabled();
    // The bits say what can be done to the selection: an enabled item can be disabled, a disabled
    // one enabled. They are added to what the caller passed in. Once both are set the loop has
    // nothing left to learn, but the result is still the full number of selected items.
    bits |= enabled ? kClipboardActionDisable : kClipboardActionEnable;
    const uint32 both = kClipboardActionEnable | kClipboardActionDisable;
    if ((bits & both) == both) break;
  }
  return selected.size();
}

// A click on an unselected row means that row alone; a click on a selected row, or none, means the
// selection. Invert gives the other top-level rows: with rows A, B, C, only A selected and B
// clicked, the result is B, or A and C when inverted. All together with invert gives an empty
// list.
QList<QTreeWidgetItem*> VexoListWidget::GetSelectItemList(bool all, QTreeWidgetItem* clicked,
                                                          bool invert) const {
  QList<QTreeWidgetItem*> chosen;
  if (all) {
    if (!invert) {
      for (int i = 0; i < topLevelItemCount(); i++) chosen.append(topLevelItem(i));
    }
    return chosen;
  }
  if (clicked != nullptr && !clicked->isSelected()) {
    chosen.append(clicked);
  } else {
    chosen = selectedItems();
  }
  if (!invert) return chosen;
  QList<QTreeWidgetItem*> rest;
  for (int i = 0; i < topLevelItemCount(); i++) {
    if (!chosen.contains(topLevelItem(i))) rest.append(topLevelItem(i));
  }
  return rest;
}

void VexoListWidget::RemoveSelected() {
  // The list is copied first, because each delete takes an item out of the tree and out of the
  // selection. Inside the batch these changes are only noted, so handlers get one DataChanged and
  // then one SelectionChanged.
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return;
  BeginUpdateBatch();
  for (QTreeWidgetItem* item : selected) delete item;
  EmitDataChanged();
  (void)EndUpdateBatch(true);
}

void VexoListWidget::SetSelectedItemsEnabled(bool enabled) {
  BeginUpdateBatch();
  bool any = false;
  for (QTreeWidgetItem* i : selectedItems()) {
    auto* item = dynamic_cast<VexoListItem*>(i);
    // Items already in the wanted state are skipped, so a call that changes nothing sends no
    // DataChanged.
    if (item == nullptr || item->IsItemEnabled() == enabled) continue;
    item->SetItemEnabled(enabled);
    any = true;
  }
  if (any) EmitDataChanged();
  (void)EndUpdateBatch(true);
}

// Builds the set of actions from the rows, the selection and the clipboard. A read-only list still
// offers selecting and copying but nothing that changes it. The selected rows are added to
// selectedCount, so the caller sets its starting value.
uint32 VexoListWidget::GetListAvailableClipboardActions(const ITypeCodeMatcher* matcher,
                                                        uint32& selectedCount,
                                                        uint32&) const {
  uint32 actions = _readOnly ? 0 : kClipboardActionNew;
  if (topLevelItemCount() > 0) actions |= kClipboardActionSelectAll | kClipboardActionSelect;
  uint32 enableBits = 0;
  const int selected = GetNumSelectedItems(enableBits);
  if (selected > 0) {
    actions |= kClipboardActionCopy;
    selectedCount += static_cast<uint32>(selected);
    if (!_readOnly) {
      actions |= kClipboardActionDuplicate | kClipboardActionDelete | kClipboardActionCut |
                 enableBits;
    }
  }
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime =
      (clipboard != nullptr) ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  // Paste is offered only if the list can be changed, the clipboard holds data that DragOpData
  // recognises with a body, and the matcher accepts its type code.
  if (matcher != nullptr && !_readOnly && mime != nullptr) {
    uint32 what = 0;
    const DragOpData op(kDragOpEnter, *mime, &what);
    if (!op.data.isNull() && op.bodyLength > 0 && matcher->CanAcceptTypeCode(what)) {
      actions |= kClipboardActionPaste;
    }
  }
  return actions;
}

bool VexoListWidget::IsColumnHidden(int column) const { return header()->isSectionHidden(column); }

void VexoListWidget::SetColumnHidden(int column, bool hide) {
  // The marker column cannot be hidden this way, so loops over all columns, such as those in
  // DisplayMenuItemChosen and SetLayoutFromArchive, may start at 0.
  if (_markerColumn && column <= 0) return;
  header()->setSectionHidden(column, hide);
}

// A null item, or one that is not at the top level, has row -1 and so no neighbour: with wrap the
// result is the first or last row, without it null. With 3 rows, going down from row 2 gives null,
// or row 0 with wrap.
QTreeWidgetItem* VexoListWidget::GetAdjacentItem(QTreeWidgetItem* item, bool previous,
                                                 bool wrap) const {
  const int count = topLevelItemCount();
  if (count == 0) return nullptr;
  const int row = (item != nullptr) ? indexOfTopLevelItem(item) : -1;
  const int next = row + (previous ? -1 : 1);
  if (row >= 0 && next >= 0 && next < count) return topLevelItem(next);
  if (!wrap) return nullptr;
  return topLevelItem(previous ? count - 1 : 0);
}

// Moves one visible column on, and to the neighbouring row when the column search had to wrap
// around.
void VexoListWidget::DoTabMove(QTreeWidgetItem* item, int column, int direction, bool wrap) {
  auto* row = dynamic_cast<VexoListItem*>(item);
  if (row == nullptr) return;
  int c = row->GetAdjacentEditableColumn(column, direction, wrap);
  if (c < 0) return;
  QTreeWidgetItem* target = item;
  const int from = header()->visualIndex(column);
  const int to = header()->visualIndex(c);
  // A result that is not further on in the direction of travel means the search wrapped: from
  // position 3 of 4 going right it comes back as 0. The move then goes to the next row, at its
  // first visible column, or to the previous row's last one. With a single visible column the
  // positions are equal, which also counts as a change of row.
  if ((direction > 0) ? (to <= from) : (to >= from)) {
    target = GetAdjacentItem(item, direction < 0, wrap);
    c = (direction > 0) ? row->GetAdjacentEditableColumn(-1, 1, false)
                        : row->GetAdjacentEditableColumn(columnCount(), -1, false);
    if (c < 0) return;
  }
  MoveEditTo(item, target, c, false);
}

// Stores the open edit, makes the new cell current and opens an editor there if one was in use. A
// null target leaves everything as it is, the open editor included.
void VexoListWidget::MoveEditTo(QTreeWidgetItem* from, QTreeWidgetItem* to, int column,
                                bool keepSelection) {
  if (to == nullptr) return;
  QWidget* editor = _delegate->GetCurrentEditor();
  // Asked before the commit, since storing the text runs handlers that may move the focus.
  const bool editing = (editor != nullptr) && editor->hasFocus();
  FinalizeEditsInProgress(true);
  if (column < 0) column = columnCount() - 1;
  scrollToItem(to);
  if (to != from) {
    if (from != nullptr && !keepSelection) from->setSelected(false);
    to->setSelected(true);
  }
  const QModelIndex index = indexFromItem(to, column);
  // NoUpdate leaves the selection as set just above. Otherwise moving the current cell could undo
  // the rows kept by Shift.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  if (editing) edit(index);
}

void VexoListWidget::BeginEditWithCellTextSelected() {
  const QModelIndex index = currentIndex();
  if (index.isValid()) edit(index);
}

// Returns true for keys that are used up here. Tab and the Up and Down keys work the same inside a
// cell editor, while Backspace, Left and Right are left to a focused line edit, which needs them
// for its text.
bool VexoListWidget::HandleKey(QKeyEvent* e) {
  QTreeWidgetItem* row = currentItem();
  const int column = currentColumn();
  if (row == nullptr || column < 0) return false;
  const bool inLineEdit = qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
  switch (e->key()) {
    case Qt::Key_Tab:
      DoTabMove(row, column, 1, true);
      return true;
    case Qt::Key_Backtab:
      DoTabMove(row, column, -1, true);
      return true;
    case Qt::Key_Backspace:
      if (inLineEdit) return false;
      BeginEditWithCellTextSelected();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (inLineEdit) return false;
      // No wrap, so Left and Right stop at the edge of the row, whereas Tab goes on to the next
      // one.
      DoTabMove(row, column, (e->key() == Qt::Key_Left) ? -1 : 1, false);
      FinalizeEditsInProgress(false);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // At the first or last row the neighbour is null and nothing moves, yet the key still counts
      // as handled. With Shift the row that is left stays selected.
      MoveEditTo(row, GetAdjacentItem(row, e->key() == Qt::Key_Up, false), column,
                 (e->modifiers() & Qt::ShiftModifier) != 0);
      return true;
    default:
      return false;
  }
}

// Sees the events of the whole application, so it must pick out its own: keys for this list or its
// open editor, and right clicks on its header. True ends the event there; false lets the receiver
// have it.
bool VexoListWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      (watched == this || (watched != nullptr && watched == _delegate->GetCurrentEditor()))) {
    return HandleKey(static_cast<QKeyEvent*>(event));
  }
  // A right click on the header reaches its viewport first; one sent to the header itself
  // counts the same (both have the same coordinates).
  if (event->type() == QEvent::ContextMenu &&
      (watched == header() || watched == header()->viewport())) {
    auto* e = static_cast<QContextMenuEvent*>(event);
    VexoPopupMenu* menu = CreateHeaderMenu();
    menu->Go(0, 0, header()->logicalIndexAt(e->pos()));
    return true;
  }
  return QTreeWidget::eventFilter(watched, event);
}

// Column entries use the logical column as their id, so the kListMenu ids must lie outside the
// range of column numbers; DisplayMenuItemChosen tells them apart by value. The reset and show-all
// entries are enabled only if they would change something.
VexoPopupMenu* VexoListWidget::CreateHeaderMenu() {
  auto* menu = new VexoPopupMenu(true, this, SLOT(DisplayMenuItemChosen(int, int, int)), this);
  const QHeaderView* h = header();
  const int count = columnCount();
  bool someHidden = false;
  bool someVisible = false;
  bool someMoved = false;
  bool someResized = false;
  for (int i = FirstListedColumn(); i < count; i++) {
    const bool visible = !h->isSectionHidden(i);
    (void)menu->InsertItem(tr("Show") + " " + headerItem()->text(i), i, true, visible)
        ->setCheckable(true);
    someHidden = someHidden || !visible;
    someVisible = someVisible || visible;
    // Hidden columns are left out, because their section size reads as 0 and would always look
    // like a changed width.
    someResized = someResized || (visible && i < static_cast<int>(_defaultWidths.GetNumItems()) &&
                                  h->sectionSize(i) != _defaultWidths[i]);
  }
  for (int i = 0; i < count; i++) someMoved = someMoved || h->visualIndex(i) != i;
  menu->InsertSeparator();
  (void)menu->InsertItem(tr("Show All Columns"), kListMenuShowAllColumns, someHidden);
  (void)menu->InsertItem(tr("Hide All Columns"), kListMenuHideAllColumns, someVisible);
  menu->InsertSeparator();
  (void)menu->InsertItem(tr("Reset Column Ordering"), kListMenuResetColumnOrdering, someMoved);
  (void)menu->InsertItem(tr("Reset Column Widths"), kListMenuResetColumnWidths, someResized);
  // A menu closed without a choice reports nothing: the layout notice and the clean-up come
  // from its closing, after any choice has been handled.
  _headerMenuAnswered = false;
  // The clean-up runs later from the event loop, when the menu may be gone already; the guard is
  // null in that case.
  QPointer<VexoPopupMenu> guard(menu);
  connect(
      menu, &QMenu::aboutToHide, this,
      [this, guard] {
        if (!_headerMenuAnswered) emit LayoutChanged();
        _headerMenuAnswered = false;
        if (!guard.isNull()) guard->deleteLater();
      },
      Qt::QueuedConnection);
  return menu;
}

void VexoListWidget::DisplayMenuItemChosen(int, int, int id) {
  QHeaderView* h = header();
  const int count = columnCount();
  switch (id) {
    case kListMenuShowAllColumns:
      for (int i = 0; i < count; i++) SetColumnHidden(i, false);
      break;
    case kListMenuHideAllColumns:
      for (int i = 0; i < count; i++) SetColumnHidden(i, true);
      break;
    case kListMenuResetColumnOrdering:
      // Columns are put in place from the left, so positions below i are already right and stay
      // so. From visual order 2, 0, 1: moving column 0 gives 0, 2, 1, and moving column 1 then
      // gives 0, 1, 2.
      for (int i = 0; i < count; i++) h->moveSection(h->visualIndex(i), i);
      break;
    case kListMenuResetColumnWidths:
      for (int i = FirstListedColumn(); i < count && i < static_cast<int>(_defaultWidths.GetNumItems());
           i++) {
        h->resizeSection(i, _defaultWidths[i]);
      }
      break;
    default:
      // Any other id is a column number, and choosing it switches that column between shown and
      // hidden.
      if (id >= 0 && id < count) SetColumnHidden(id, !IsColumnHidden(id));
      break;
  }
  // Tells the handler of the menu's closing that the layout signal is being sent here, so that it
  // is not sent twice.
  _headerMenuAnswered = true;
  emit LayoutChanged();
}

// Writes width, visual position and hidden state under three names, with value i belonging to
// logical column i. The marker column is written too, so that the indexes match on loading. The
// first failed add ends the call with an error, and the archive keeps what was added until then.
korvel::status_t VexoListWidget::SaveLayoutToArchive(korvel::Message& archive,
                                                     const korvel::String& prefix) const {
  const QHeaderView* h = header();
  const korvel::String cw = prefix + "_cw";
  const korvel::String cp = prefix + "_cp";
  const korvel::String ch = prefix + "_ch";
  for (int i = 0; i < columnCount(); i++) {
    if (archive.AddInt32(cw, h->sectionSize(i)) != korvel::B_NO_ERROR ||
        archive.AddInt32(cp, h->visualIndex(i)) != korvel::B_NO_ERROR ||
        archive.AddBool(ch, h->isSectionHidden(i)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  // Written only when the list is sorted by an existing column. SetLayoutFromArchive starts from
  // -1, which stands for no sort column.
  const int sortColumn = h->sortIndicatorSection();
  if (sortColumn >= 0 && sortColumn < columnCount() &&
      archive.AddInt32(prefix + "_sc", sortColumn) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return archive.AddInt32(prefix + "_so", (h->sortIndicatorOrder() == Qt::DescendingOrder) ? 1 : 0);
}

korvel::status_t VexoListWidget::SetLayoutFromArchive(const korvel::Message& archive,
                                                      const korvel::String& prefix) {
  QHeaderView* h = header();
  // The marker's width comes from the glyph in the present font, not from the archive.
  if (_markerColumn && columnCount() > 0) h->resizeSection(0, MarkerWidth(5));
  const korvel::String cw = prefix + "_cw";
  int32 v = 0;
  for (int i = FirstListedColumn(); archive.FindInt32(cw, static_cast<uint32>(i), v) == 0; i++) {
    // Hidden columns were saved with width 0, which is passed over here so that they keep a usable
    // width for when they are shown again. Values for more columns than the list has are ignored.
    if (v > 0 && i < columnCount()) h->resizeSection(i, v);
  }
  std::vector<std::pair<int32, int>> positions;  // saved position, column
  const korvel::String cp = prefix + "_cp";
  for (int i = 0; archive.FindInt32(cp, static_cast<uint32>(i), v) == 0; i++) {
    if (i < columnCount()) positions.emplace_back(v, i);
  }
  std::stable_sort(positions.begin(), positions.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Going from the highest saved position down, each column is moved to the front, so the one with
  // the lowest position ends up first. Saved positions 2, 0, 1 for columns 0, 1, 2 move column 0,
  // then 2, then 1 to the front, which gives the order 1, 2, 0.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    h->moveSection(h->visualIndex(it->second), 0);
  }
  const korvel::String ch = prefix + "_ch";
  bool hidden = false;
  for (int i = 0; archive.FindBool(ch, static_cast<uint32>(i), hidden) == 0; i++) {
    // Goes through SetColumnHidden, so an archive cannot hide the marker column.
    if (i < columnCount()) SetColumnHidden(i, hidden);
  }
  int32 sortColumn = -1;
  int32 order = 0;
  (void)archive.FindInt32(prefix + "_sc", sortColumn);
  (void)archive.FindInt32(prefix + "_so", order);
  const Qt::SortOrder qtOrder = (order == 1) ? Qt::DescendingOrder : Qt::AscendingOrder;
  if (sortColumn >= 0 && sortColumn < columnCount()) {
    sortItems(sortColumn, qtOrder);
  } else {
    // Section -1 takes the sort mark off the header, so no column counts as the sort column.
    h->setSortIndicator(-1, qtOrder);
  }
  return korvel::B_NO_ERROR;
}

void VexoListWidget::focusInEvent(QFocusEvent* e) {
  QTreeWidget::focusInEvent(e);
  UpdateEditMenu();
}

void VexoListWidget::contextMenuEvent(QContextMenuEvent* e) {
  QTreeWidgetItem* item = itemAt(e->pos());
  if (item == nullptr) {
    QTreeWidget::contextMenuEvent(e);
    return;
  }
  // Sent for rows only; a right click on empty space goes to the base class. Accepting the event
  // keeps it from going on to the parent widget.
  emit ContextMenuRequested(item, indexAt(e->pos()));
  e->accept();
}

}  // namespace vexo
