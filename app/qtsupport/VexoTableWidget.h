// VexoTableWidget.h: the console's generic table of project objects. One table mirrors one path
// pattern of the project server's tree ("default/cues/*"): every matching node is one row holding
// the unpacked VexoDBObject of the table's class. The table never changes its rows itself: what it
// wants changed goes to the server (in a named operation batch), and rows appear, change, move or
// vanish only when the server's updates come back. The updates of one server message arrive
// between a batch-begin and a batch-end callback; the table keeps its own row list in between and
// tells the view once per batch, at the rows' real positions, then restores the selection, the
// current cell and the scroll position by object id.
//
// A subclass gives the path pattern, the object class, its own columns and cell texts; it numbers
// its columns freely and maps them onto the seven base columns (0 "ID #" to 6 "Locked", 7 for a
// column of its own) when it passes a column to the base.
//
// Ownership: the table owns the objects of _objects; the gateways are the window's (not owned;
// null stands for the process-wide dummy gateway). GUI thread only; nothing is locked.
#ifndef VEXO_QTSUPPORT_VEXOTABLEWIDGET_H
#define VEXO_QTSUPPORT_VEXOTABLEWIDGET_H

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <vector>

#include "app/db/VexoDBObject.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QMimeData;
class QMenu;
class QPainter;
class QStyleOptionViewItem;

namespace vexo {

class VexoTableModel;
class VexoTableItemDelegate;
class VexoPopupMenu;
class SelectFilterDialog;
class FilterCPsDialog;

// Display menu item ids beside the column numbers.
constexpr int kDisplayMenuShowAll = 6000;
constexpr int kDisplayMenuHideAll = 6001;
constexpr int kDisplayMenuResetOrder = 6002;
constexpr int kDisplayMenuResetWidths = 6003;

// Base column numbers.
constexpr uint32 kTableColumnID = 0;
constexpr uint32 kTableColumnName = 1;
constexpr uint32 kTableColumnComment = 2;
constexpr uint32 kTableColumnCreated = 3;
constexpr uint32 kTableColumnModified = 4;
constexpr uint32 kTableColumnEnabled = 5;
constexpr uint32 kTableColumnLocked = 6;
constexpr uint32 kTableColumnNotBase = 7;  // a subclass's own column

// The select dialog's match filters (DoCellValuesMatch).
enum {
  kTableMatchEqual = 0,
  kTableMatchContains,
  kTableMatchLessThan,
  kTableMatchGreaterThan,
  kTableMatchStartsWith,
  kTableMatchEndsWith,
  kTableMatchWildcard,
};

// The log lines of the table's failures.
extern const char* const kTableUnpackErrorLine;      // "Table %p: Error unpacking db object [%s]!\n"
extern const char* const kTableIndexWrongIDLine;     // "TableWidget:  index remove request has wrong id!  %li vs %li\n"

// GetModifiedCellColor: colour when enabled, else the disabled execute colour; unchanged when
// editable, else shaded (darker when its largest component exceeds 60, lighter otherwise).
QColor GetModifiedCellColor(const QColor& colour, bool enabled, bool editable);

class VexoTableWidget : public QTableView, public IAutomationSubscriber, public IClipboardTarget {
  Q_OBJECT

 public:
  // The table's subscriber on the host gateway; passes node updates to HostAutomationEntryUpdated.
  class HostProxy : public IAutomationSubscriber {
   public:
    HostProxy(VexoTableWidget* table, IAutomationUpdateGateway* hostGateway)
        : IAutomationSubscriber(hostGateway), _table(table) {}
    void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override;
    // A lost host link forgets the drops that wait on it.
    void AutomationGatewayConnectionStateChanged() override;

   private:
    VexoTableWidget* _table;
  };

  // A drop waiting for its data on the host daemon: the drag's type key, the drop row, whether it
  // reorders, and the serial number that lets its expiry timer tell it from a later drop under
  // the same key.
  struct AsyncDragData {
    korvel::String key;
    int32 row = -1;
    bool flag = false;
    uint64 serial = 0;
  };

  // What runs an objects drag (it takes the data): StartDrag unless another runner is installed;
  // null restores StartDrag. Tests install one, since a real drag blocks until the pointer lets go.
  using DragRunner = status_t (*)(QWidget* source, QMimeData* mime);
  static void SetDragRunner(DragRunner runner);

  // numColumns counts the base columns too; the item names are already translated; the gateways
  // may be null; defaultSortColumn -1 leaves the rows unsorted.
  VexoTableWidget(uint32 numColumns, const QString& singularName, const QString& pluralName,
                  bool autoNameNewItems, IAutomationUpdateGateway* projectGateway,
                  IAutomationUpdateGateway* hostGateway, bool readOnly, QWidget* parent,
                  int32 defaultSortColumn);
  ~VexoTableWidget() override;

  // ReadyToRun: called by the owner once its window is ready: default column widths and
  // visibility, then the subscriptions unless they are held already.
  virtual void ReadyToRun();

  // Project gateway callbacks.
  void AutomationGatewayConnectionStateChanged() override;
  void AutomationUpdateBatchBeginning() override;
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& msg) override;
  void AutomationUpdateBatchEnding() override;
  void NodeIndexCleared(const korvel::String& path) override;
  void NodeIndexEntryInserted(const korvel::String& path, uint32 index,
                              const korvel::String& nodeName) override;
  void NodeIndexEntryRemoved(const korvel::String& path, uint32 index,
                             const korvel::String& nodeName) override;
  // Recomputes _editAllowed from the window's access policies.
  void AccessPoliciesChanged() override;
  // Pongs of the auto-select mode ("begin_auto:<tag>", "end_auto"); other tags are ignored.
  void ServerPonged(const korvel::String& tag) override;

  // The path pattern the table mirrors, e.g. "default/kmaps/*".
  virtual korvel::String GetSubscriptionString() const = 0;
  // The column where a newly created object's current cell goes; -1 for none.
  virtual int32 GetNewItemDefaultColumn() const = 0;
  // The subscription string cut after its last "/" (that "/" kept).
  virtual korvel::String GetBasePath() const;
  virtual korvel::String GetDragDropKeyString() const { return GetBasePath(); }
  // The id in the text after the last "/", or -1.
  virtual int32 GetIDFromPath(const char* path) const;
  // The id in a node name ("12", or "I12" for an ordered table): one leading "I" skipped, then
  // the value of the leading decimal digits; -1 when there is no digit or the value leaves int32.
  virtual int32 GetIDFromNodeName(const char* name) const;
  virtual korvel::String GetPathForID(int32 id) const;
  virtual korvel::String GetNodeNameForID(int32 id) const;
  // The node whose ordered index orders the rows; empty (the default) for an unordered table.
  virtual korvel::String GetIndexNodePath() const;
  // Whether objects of typeCode may be dropped here: the table's own class only.
  virtual bool AcceptsDropTypeCode(uint32 typeCode, const korvel::String& key);
  // A new default object of the table's class, owned by the caller; null when out of memory.
  virtual VexoDBObject* CreateObject() const = 0;
  // The object a dropped subtree's item of typeCode must restore into to be taken (a new one,
  // owned by the caller): CreateObject's for the table's own class, null (not taken) for others.
  virtual VexoDBObject* CreateDropObject(uint32 typeCode);
  // Whether the objects' nodes have children that copies and drags must carry.
  virtual bool ItemsHaveChildren() const = 0;

  // Columns (base rules for the base column numbers, defaults for any other).
  virtual QString GetColumnName(uint32 col) const;
  virtual bool IsColumnVisibleByDefault(uint32 col) const;
  virtual QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const;
  virtual Qt::Alignment GetAlignmentForColumn(uint32 col) const;
  virtual Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const;
  virtual QString GetExpectedCellContents(uint32 col) const;
  virtual bool IsColumnSortable(uint32 col) const;
  // The column rule of the base: Name, Comment, Enabled and Locked are editable.
  virtual bool IsCellEditable(uint32 row, uint32 col) const;
  // Negative when a sorts before b ascending, 0 when equal, positive after; text unused here.
  virtual int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b,
                            uint32 col, const QString* text) const;
  // Whether b's cell matches a's (or text, when given) under one of the kTableMatch filters.
  virtual bool DoCellValuesMatch(uint32 filter, int32 idA, const VexoDBObject& a, int32 idB,
                                 const VexoDBObject& b, uint32 col, const QString* text) const;
  // The right needed on the object the table shows (-1: none; id left unchanged here).
  virtual int32 GetEditTableObjectAccessCode(int32& id) const;
  // The right needed to edit the rows.
  virtual int32 GetEditTableRowsAccessCode() const = 0;
  virtual bool IsColumnAlwaysEditable(uint32 col) const;
  // Every column's text in column order, hidden ones too, tab-joined (no tab before the first
  // non-empty text); empty without an object.
  virtual QString GetItemText(int32 id) const;
  // 0 when the subclass painted the cell itself; -1 (here) lets the delegate paint.
  virtual status_t PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index);
  // The cell's colour before shading; useAsIs true makes it final. Here the application Base.
  virtual QColor GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                                 bool& useAsIs) const;
  virtual void ObjectRemovedFromTable(int32 id, const VexoDBObject& object);
  virtual void ObjectAddedToTable(int32 id, const VexoDBObject& object);

  // Edit-menu target. The actions the selection allows (kClipboardAction bits); the selected and
  // marked counts are added to the counters.
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  // New, Duplicate: the virtual slots, result 0. Delete: -1 with nothing selected.
  status_t NewRequested() override;
  status_t DuplicateRequested() override;
  status_t DeleteRequested(bool) override;
  // Copy: the selection on the clipboard (objects with children: asked of the server, and the
  // clipboard filled when the reply comes); -1 with nothing selected or when nothing was sent.
  status_t CopyRequested() override;
  // Cut: copied, then deleted in "Cut <item(s)>"; objects with children are deleted only once
  // their copy arrived (a lost reply deletes nothing, a later copy cancels the delete).
  status_t CutRequested() override;
  // Paste: the clipboard's objects inserted before the last selected row's index position (or
  // appended) in "Paste <item(s)>"; 0 when taken, -1 when refused.
  status_t PasteRequested() override;
  // -1 when the table has no rows.
  status_t SelectAllRequested() override;
  // Opens the select dialog (made on first use); -1 when it cannot be made.
  status_t SelectRequested() override;
  // Permission changes of the selection: 0 when at least one object was uploaded.
  status_t EnableItemsRequested() override;
  status_t DisableItemsRequested() override;
  status_t LockItemsRequested() override;
  status_t UnlockItemsRequested() override;
  // 'Cuen' and 'Cueo' for the selection in their batches; -1 with nothing selected.
  status_t UniquifyItemsRequested() override;
  status_t ShareifyItemsRequested() override;
  QString GetClipboardItemTypeName(bool plural) const override;

  // Objects. UploadNewObject sends object as a new node under the base path, before the entry at
  // position of the node index when there is one (else appended; unordered tables send no
  // position), with "autoname" when the object has no name and autoName is not empty. It opens
  // no batch. 0 sent, -1 failed.
  status_t UploadNewObject(const VexoDBObject& object, int32 position, const QString& autoName);
  // One new object inside "Create <item>", between the auto-select pongs (tag "NewItem" when
  // isNew, else "DupItem"); autoNameUtf8 null takes the item name when the table auto-names.
  void NewItemRequested(const char* autoNameUtf8, bool isNew);
  // The command what with one "!SnKy" path per selected object, the last collected first; empty
  // with nothing selected. count (when given) receives the number of selected objects.
  korvel::MessageRef MakeCommandFromSelection(uint32 what, uint32* count) const;
  // The reference category the server checks before deleting ("checkrefs"); none here.
  virtual korvel::String GetReferenceKey() const { return korvel::String(); }
  // The right needed to recall the rows; -1 (here) needs none.
  virtual int32 GetRecallTableRowsAccessCode() const { return -1; }
  // Whether the right allows acting on object id (its low 16 bits in the address's first slot);
  // a negative right needs nothing.
  bool IsObjectAccessAllowed(int32 right, int32 id) const;
  // Every (any) object has all of bits set and passes the access check for right; true (false)
  // for no objects.
  bool AllItemsHavePermissionBits(const korvel::Hashtable<int32, VexoDBObject*>& objects,
                                  uint32 bits, int32 right) const;
  bool AnyItemHasPermissionBits(const korvel::Hashtable<int32, VexoDBObject*>& objects, uint32 bits,
                                int32 right) const;
  // Uploads each selected object that passes the edit right with bits cleared or set, inside
  // "<verb> <item(s)>", and marks it pending; 0 when any was uploaded.
  status_t ChangeItemPermissionBits(const QString& verb, bool clear, uint32 bits);
  // An empty control menu of the table's own, kept in step with the selection (items 0 New ..
  // 4 Instant Recall); subclasses fill it.
  QMenu* CreateEmptyControlMenu();
  // The value menu of column for objects: fills items (key, shown text) and current, 0; -1 when
  // the column has none.
  virtual status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                                  korvel::Hashtable<korvel::String, QString>& items, int32& current,
                                  const QPoint& pos);
  // Around the objects a value-menu choice changes: a non-zero Begin cancels.
  virtual status_t BeginContextMenuItemSelections(uint32 row, uint32 column, const QString& key);
  virtual void ContextMenuItemSelected(int32 id, uint32 row, uint32 column, const QString& key);
  virtual void EndContextMenuItemSelections() {}
  // Whether the clipboard holds what a paste here takes (and the table accepts edits).
  virtual bool IsPasteAvailable() const;
  // The text/plain part of copies and drags: each row's item text followed by "\n". id >= 0 that
  // is not selected (or nothing selected) gives that row alone; -1 the selection.
  virtual QString GetSelectedItemsText(int32 id) const;
  // A right press on pressedID's row that opened no value menu starts a drag of objects (the
  // selection, or the pressed object alone). Objects with children travel as a pending key whose
  // subtrees this table stores at the host daemon when the server's reply comes.
  virtual void StartObjectsDrag(int32 pressedID,
                                const korvel::Hashtable<int32, VexoDBObject*>& objects);
  // The drop row for viewport y: the row under it, or the row count below the middle of the last
  // row, below the rows or without a shown column.
  int GetDragRowAt(int y) const;
  // Checks mime (program format, accepted type code, reorder only with an index) and, when
  // perform, carries out the paste or drop; a drag's pending key waits for the host daemon.
  bool DoDragOperationAux(bool reorder, int row, const QMimeData* mime, bool perform);
  // The message's objects (deep: id -> subtree; flat: id -> archive) handed to MessageDropped in
  // "Reorder <item(s)>" or "Drop <item(s)>"; false when it holds none.
  bool HandleDropMessageAux(const korvel::MessageRef& msg, const korvel::String& typeKey, int row,
                            bool reorder);
  // Carries out a drop or paste of items: deep subtrees uploaded under the base path, a reorder
  // moving index entries before row's entry, otherwise new objects before row's position.
  virtual void MessageDropped(int row, const korvel::String& typeKey,
                              const korvel::Hashtable<int32, korvel::MessageRef>& items,
                              bool reorder, bool deep);
  // How long a drop waits for its host daemon node before it is forgotten (30 s by default).
  void SetPendingDropTimeout(int milliseconds) { _pendingDropTimeoutMs = milliseconds; }
  uint32 GetPendingDropCount() const { return _pendingDrops.GetNumItems(); }
  const korvel::String& GetPendingCopyTag() const { return _pendingCopyTag; }
  uint64 GetDragSourceID() const { return _dragSourceID; }
  bool IsCutPending() const { return _pendingCutTag.HasChars(); }
  const korvel::Hashtable<korvel::String, QString>& GetValueMenuItems() const {
    return _valueMenuItems;
  }
  // The select dialog, evaluated on the rows here. CreateSelectFilterDialog makes a new dialog
  // for the table (subclasses append their own column entries).
  virtual SelectFilterDialog* CreateSelectFilterDialog();
  SelectFilterDialog* GetSelectFilterDialog() const { return _selectDialog; }
  // The batch control-point modification dialog (the Edit menu's Filter), made on first use and
  // centred over the table; -1 when it cannot be made. CreateFilterCPsDialog makes a new one with
  // the plural item name.
  status_t FilterCPsItemsRequested() override;
  virtual FilterCPsDialog* CreateFilterCPsDialog();
  FilterCPsDialog* GetFilterCPsDialog() const { return _filterCPsDialog; }

  // Subscriptions: Resubscribe rebuilds all (0, or -1 when one was refused: then none is held);
  // SetQueryFilter changes the main subscription's filter (the same filter object: nothing).
  status_t Resubscribe();
  void SetQueryFilter(const korvel::QueryFilterRef& filter);
  void Unsubscribe();
  // ClearTable: empties the rows, the index and the pending marks; deleteObjects deletes every
  // object (notify: after ObjectRemovedFromTable); removeModelRows tells the view.
  void ClearTable(bool deleteObjects, bool removeModelRows, bool notify);
  // Sends msg through the project gateway, inside a batch named batchName when not empty.
  status_t SendMessageToGateway(const korvel::MessageRef& msg, const QString& batchName);
  void MarkObjectAsPending(int32 id);
  void UnmarkObjectAsPending(int32 id);
  bool IsPending(int32 id) const { return _pendingCounts.ContainsKey(id); }

  // Whether the table accepts edits: allowed by the policies, not read-only, connected.
  bool AcceptsEdits() const { return _editAllowed && !_readOnly && _connected; }
  // Whether the cell can be edited now.
  bool IsCellEffectivelyEditable(uint32 row, uint32 col) const;

  // Editing. CellEditBegins: an editor was made for the cell, before it is filled (here nothing).
  virtual void CellEditBegins(QLineEdit* editor, int row, int col);
  // Commits a changed cell text: a copy of the row's object, parsed, uploaded.
  virtual void CellContentsChanged(uint32 row, uint32 col, const QString& text);
  // Parses text into object's field of that base column; -1 for any other column.
  virtual status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text);
  // Uploads object to id's node inside a "Modify <item>" batch and marks the row pending; 0 when
  // sent, -1 (row unmarked) when the archive or the upload failed.
  status_t UploadObjectForID(int32 id, const VexoDBObject& object);
  virtual bool IsDoubleClickSupported() const { return false; }
  // A right-button press over a cell (row and col -1 outside): the pressed cell's value menu, or
  // else a drag of the objects.
  virtual void RightMouseButtonPressed(int row, int col, const QPoint& pos);
  // Whether the selected objects can be recalled: all enabled and passing the recall right.
  virtual bool CanRecallItems(const korvel::Hashtable<int32, VexoDBObject*>& selected) const;
  // ParseID: after leading white space, the value of the leading decimal digits; -1 without a
  // digit there or beyond int32. ParseTime: the leading decimal floating-point value when the
  // trimmed text starts with a digit or "."; 0 otherwise and for a value that is not finite.
  static int32 ParseID(const char* text);
  static double ParseTime(const char* text);
  int32 GetEditDepth() const { return _editDepth; }
  // Whether an editor is open in a cell.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

  // Cells and columns.
  QString GetTextForCell(int row, int col) const;
  int GetDefaultColumnWidth(uint32 col) const;
  int GetDefaultTableWidth() const;
  void SetColumnWidth(uint32 col, int width);
  void RegenerateColumnHeaders(bool resetWidths);
  void InvalidateRow(int32 row, int32 col);
  void SetDragDropIndicator(int32 row);
  // Sorts by col (nothing when it is not sortable); see the .cpp for the steps.
  void SortColumn(int col, bool ascending);
  // The comparison of the full sort: CompareFields on the sort column, negated descending.
  int Sort(const int32& idA, const int32& idB) const;
  static int SortFunc(const int32& a, const int32& b, void* table);
  QPoint ContentsToWidget(const QPoint& p) const;
  QPoint WidgetToContents(const QPoint& p) const;
  int sizeHintForColumn(int column) const override;

  // Selection, read from the selected rows and set by object id.
  status_t GetSelectedIDs(korvel::Hashtable<int32, VexoDBObject*>& out) const;
  status_t SetSelectedIDs(const korvel::Hashtable<int32, VexoDBObject*>& ids, bool highlight);
  status_t SetSelectedID(int32 id, bool rememberIfMissing, bool highlight);
  // Scrolls to row's cell in the first shown column and makes it current (selection unchanged).
  void EnsureRowVisible(int row, QAbstractItemView::ScrollHint hint);
  // Whether row's cell in the first shown column lies (top or bottom) inside the viewport.
  bool IsRowVisible(uint32 row) const;
  // The control menus' items (0 New .. 4 Instant Recall) enabled by the selection and rights.
  virtual void UpdateTableState(const korvel::Hashtable<int32, VexoDBObject*>& selected,
                                const korvel::Queue<QMenu*>& menus);
  // Auto-select: the objects that arrive between the two pongs are selected (the last one wins).
  status_t BeginAutoSelectMode(const korvel::String& tag);
  status_t EndAutoSelectMode();
  static korvel::String GetNewItemAutoSelectTag() { return korvel::String("NewItem"); }
  static korvel::String GetDuplicateItemAutoSelectTag() { return korvel::String("DupItem"); }
  int32 GetAutoSelectDepth() const { return _autoSelectDepth; }
  // Whether a selection report waits for its delay.
  bool IsSelectionReportPending() const { return _selectionRelayPending; }
  const korvel::String& GetAutoSelectTag() const { return _autoSelectTag; }

  // Layout archive: "colwidth", "sortby", "ascending", "colord", "colvis". Saving stops at the
  // first field that cannot be added (-1); restoring is tolerant and always gives 0.
  status_t SaveLayoutToArchive(korvel::Message& msg) const;
  status_t SetLayoutFromArchive(const korvel::Message& msg);
  void SetColumnVisible(uint32 col, bool visible);
  bool IsColumnVisible(uint32 col) const;
  // The display menu's per-column items (id = column number).
  virtual void PopulateDisplayMenu(VexoPopupMenu* menu);
  // Pops the display menu up at the pointer with defaultCol's item as default; the menu deletes
  // itself when done.
  VexoPopupMenu* OpenDisplayMenu(int defaultCol);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Read access for owners and tests.
  uint32 GetModelRowCount() const { return _modelRowCount; }
  int32 GetRowID(uint32 row) const { return (row < _rowIDs.GetNumItems()) ? _rowIDs[row] : -1; }
  int32 GetRowForID(int32 id) const;
  const VexoDBObject* GetObject(int32 id) const;
  uint64 GetServerID() const { return _serverID; }
  bool IsConnected() const { return _connected; }
  bool IsSubscribed() const { return _subscribed; }
  bool IsEditAllowed() const { return _editAllowed; }
  bool IsReadOnly() const { return _readOnly; }
  int32 GetSortColumn() const { return _sortColumn; }
  bool IsSortAscending() const { return _sortAscending; }
  int32 GetDropRow() const { return _dropRow; }
  VexoTableModel* GetModel() const { return _model; }
  const QFont& GetBoldFont() const { return _boldFont; }
  bool GetShowFocusFrame() const { return _showFocusFrame; }
  void SetShowFocusFrame(bool show) { _showFocusFrame = show; }
  korvel::Hashtable<int32, bool>& GetHighlightIDs() { return _highlightIDs; }
  const korvel::Hashtable<int32, bool>& GetHighlightIDs() const { return _highlightIDs; }
  void RaisePaintDepth(int delta) { _paintDepth += delta; }
  IAutomationUpdateGateway* GetHostGateway() const { return _hostProxy.GetAutomationGateway(); }

 signals:
  void SelectedIDsChanged(const korvel::Hashtable<int32, VexoDBObject*>& ids);
  void TableContentsChanged();
  void TableLayoutChanged();
  void AutoSelectedID(int32 id, const korvel::String& tag);

 public slots:
  void InvalidateAllCells();
  void CallUpdateTableState();
  void SelectionChangedRelayAux();
  void HeaderSectionClicked(int col);
  void TerminateCurrentCellEdit(bool acceptChanges);
  void BeginEditWithCellTextSelected();
  virtual void DoubleClicked(int row, int col, int button);
  void DoubleClickedAux(const QModelIndex& index);
  void SelectionChangedDelayComplete();
  void EnsureRowVisibleSlot();
  // Display-menu choices: a column number toggles it; 6000 to 6003 as their texts say.
  virtual void DisplayMenuItemChosen(int objectType, int objectID, int menuItemID);
  // Object operations of the Edit menu and the control menus.
  virtual void NewItemRequested();
  virtual void DuplicateItemRequested();
  virtual void DeleteItemRequested();
  // 'CueG' for the selection, outside any batch; instant recall adds "nodelay". Recalls the
  // selection on a double click with right 36 too.
  virtual void RecallItemRequested();
  virtual void InstantRecallItemRequested();
  // The value menu's choice: column, the pressed object's id and the chosen item's index.
  void PopupMenuItemChosen(int column, int id, int itemIndex);
  // Runs the select dialog's condition on the rows.
  virtual void DoSelectOperation();
  // Sends the batch dialog's 'Cuep' for the selection in "Batch Modify Control Point Entries".
  virtual void DoFilterCPsOperation();

 protected:
  // Completes a drop whose data arrived on the host daemon ("/host/session/<pending key>").
  virtual void HostAutomationEntryUpdated(const korvel::String& path,
                                          const korvel::MessageRef& msg);
  // The drag hooks of the toolkit's drag events (see the handlers).
  virtual bool TableDragEnterEvent(QDragEnterEvent* e);
  virtual bool TableDragMoveEvent(QDragMoveEvent* e);
  virtual void TableDragLeaveEvent(QDragLeaveEvent* e);
  virtual bool TableDropEvent(QDropEvent* e);
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  // Whether the drag of e comes from this table.
  virtual bool IsOwnDrag(const QDropEvent* e) const;
  // The flat message of objects (archives, ids and the item name); empty when it cannot be made.
  korvel::MessageRef MakeObjectsMessage(const korvel::Hashtable<int32, VexoDBObject*>& objects) const;
  // Asks the server for the whole subtrees of objects' nodes, in their order, under tag.
  status_t RequestObjectSubtrees(const korvel::Hashtable<int32, VexoDBObject*>& objects,
                                 const korvel::String& tag);
  // The type code of the table's class (from a CreateObject object, cached); 0 when none.
  uint32 GetObjectTypeCode();
  // Sends the delete of the objects among ids that may be deleted, in "Delete <item(s)>".
  void DeleteObjectsAux(const korvel::Hashtable<int32, VexoDBObject*>& ids);
  // Forgets every pending drop (and its host subscription); Transfers a pending cut too.
  void ForgetPendingDrops();
  void ForgetPendingTransfers();
  void ForgetPendingDrop(const korvel::String& key);
  // Hands msg to the drop waiting under the pending key name, if any.
  void CompletePendingDrop(const korvel::String& name, const korvel::MessageRef& msg);
  // Stores a deep drag's subtrees at the host daemon under key, and gives them to the drops of
  // this process on the same host link, which the daemon does not tell.
  void StoreDeepDragSubtrees(const korvel::String& key, const korvel::MessageRef& subtrees);
  // Hides the table's own dialogs (the select dialog) when they exist.
  void HideLocalDialogs();
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

  // Row bookkeeping: InsertRowAux puts id at its sorted place (row when unsorted); RemoveRowAux
  // takes row away; RegenerateRowIndex renumbers _idToRow from firstRow on.
  void InsertRowAux(int32 id, uint32 row, const VexoDBObject* object);
  void RemoveRowAux(int32 id, uint32 row);
  void RegenerateRowIndex(uint32 firstRow);
  status_t AddAutomationSubscriptionAux(const korvel::String& path,
                                        const korvel::QueryFilterRef& filter, bool flag);
  void RemoveAllAutomationSubscriptionsAux();
  void SelectionChangedRelay();

  uint32 _numColumns;
  uint32 _modelRowCount;
  QString _singularName, _pluralName;
  QString _expectedNameText;
  bool _autoNameNewItems;
  korvel::Queue<int32> _rowIDs;
  korvel::Queue<int32> _indexIDs;
  korvel::Hashtable<int32, int32> _indexPositions;
  // Kept equal to the inverse of _rowIDs; read it through GetRowForID while rows are moving.
  mutable korvel::Hashtable<int32, uint32> _idToRow;
  korvel::Hashtable<int32, VexoDBObject*> _objects;
  korvel::Hashtable<int32, uint32> _pendingCounts;
  korvel::Hashtable<korvel::String, korvel::QueryFilterRef> _subscriptions;
  korvel::String _indexNodePath;
  korvel::QueryFilterRef _queryFilter;
  bool _readOnly;
  bool _editAllowed;
  bool _connected;
  bool _sortAscending;
  int32 _sortColumn;
  bool _resortNeeded;
  uint64 _serverID;
  uint32 _objectTypeCode;
  bool _objectTypeCodeKnown;
  korvel::Queue<QMenu*> _controlMenus;
  bool _subscribed;
  HostProxy _hostProxy;
  korvel::Hashtable<korvel::String, AsyncDragData> _pendingDrops;
  korvel::Hashtable<int32, VexoDBObject*> _savedSelection;
  int32 _savedHScroll, _savedVScroll;
  korvel::String _pendingCopyTag;
  uint32 _copyRequestCounter, _asyncDragCounter;
  // A cut of objects with children waits for its copy's reply (its tag) to delete these ids.
  korvel::String _pendingCutTag;
  korvel::Queue<int32> _pendingCutIDs;
  QString _pendingCutBatch;
  int _pendingDropTimeoutMs;
  uint64 _pendingDropSerial;
  // Set while this table's own drag runs, so its drop here is known as a reorder.
  bool _ownDragActive;
  int32 _dropRow;
  bool _dragAccepted;
  uint64 _dragSourceID;
  int32 _pendingSelectID;
  int32 _rowDelta;
  bool _selectionChanged;
  bool _contentsChanged;
  int32 _selectionRelaySuppress;
  bool _selectionRelayPending;
  int32 _autoSelectDepth;
  korvel::String _autoSelectTag;
  korvel::Hashtable<int32, bool> _highlightIDs;
  QFont _normalFont, _boldFont;
  int32 _ensureVisibleRow;
  QAbstractItemView::ScrollHint _ensureVisibleHint;
  bool _showFocusFrame;
  int32 _paintDepth;
  int32 _editDepth;
  // Full sorts of the rows so far (the header's and the batch end's), for owners that measure.
  uint32 _fullSortCount;
  // The items of the last value menu (key to shown text), in menu order.
  korvel::Hashtable<korvel::String, QString> _valueMenuItems;
  SelectFilterDialog* _selectDialog;
  FilterCPsDialog* _filterCPsDialog;

 private:
  friend class VexoTableModel;
  friend class VexoTableItemDelegate;

  // The rows as the view knows them: _modelRowCount entries, brought in step with _rowIDs by
  // AnnounceRows with insert and remove notifications at their real positions and a layout
  // change (persistent indexes moved by object id) when surviving rows changed order; true when
  // it announced anything.
  bool AnnounceRows();
  void ResetModelRows();
  // Brings _idToRow up to date from the first row whose number went stale.
  void EnsureRowIndex() const;
  void FullSort();
  // The id of the view's current row, or -1; the view's current column.
  int32 GetCurrentRowID() const;
  // Moves the current cell to id's row in column col, the selection left alone.
  void SetCurrentCellForID(int32 id, int col);
  void SetViewportBackground(bool active);
  void SetEditAllowedFromPolicies();
  // Brackets a change that came outside a batch as one batch of its own (RAII).
  class LoneChangeBatch;

  VexoTableModel* _model;
  VexoTableItemDelegate* _delegate;
  std::vector<int32> _modelRowIDs;
  // _idToRow holds stale row numbers from this row on (renumbered on demand).
  mutable uint32 _rowIndexStaleFrom;
  // The rows are in the sort's order (cleared while a changed object waits for its re-sort).
  bool _rowsInOrder;
  int32 _savedCurrentID;
  int _savedCurrentColumn;
  // Between the batch callbacks; a change that comes outside them is made a batch of its own.
  bool _inBatch;
};

// Server-side select: asks the server for the nodes of path that match filter (negated when
// negate), tagged "<tagPrefix>_<operation>", depth 0, for table; -1 without a filter.
status_t StartControlPointServerSideQuery(VexoTableWidget* table, const char* tagPrefix,
                                          const korvel::QueryFilterRef& filter, uint32 operation,
                                          IAutomationUpdateGateway* gateway,
                                          const korvel::String& path, bool negate);
// When the select dialog's last entry ("Control Points", added by tables that offer it) is the
// one chosen: starts the server-side select of the dialog's control-point filter over the table's
// own subscription, tagged with tagPrefix, and answers true; false otherwise (the table then runs
// its ordinary select).
bool StartLastEntryControlPointSelect(VexoTableWidget* table, SelectFilterDialog* dialog,
                                      const char* tagPrefix);
// Applies the reply of a server-side select: the ids of its fields under the table's path become
// (operation 0), join (1) or leave (2) the selection, which is then marked.
void SelectControlPointServerSideIDs(VexoTableWidget* table, const korvel::String& tag,
                                     const korvel::MessageRef& reply);

}  // namespace vexo

#endif
