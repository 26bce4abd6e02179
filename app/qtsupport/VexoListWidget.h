// VexoListWidget.h: the console's editable list, from which editors, dialogs and windows build
// their tables. Cells are edited like a spreadsheet (Tab and Backtab walk the visible cells and
// wrap from the last row to the first, the arrow keys move the edit, Shift extends the selection),
// edits are trimmed and reported once per real change, many changes go in one update batch that
// reports the selection change once at its end, the header's menu shows, hides and resets
// columns, and the column layout is saved to and restored from an archive. Edit-menu requests go
// to the widget that owns the list (the list is a proxy clipboard target).
//
// A list may start with a marker column: a narrow first column sized for one glyph, which is
// never edited, hidden or resized.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOLISTWIDGET_H
#define VEXO_QTSUPPORT_VEXOLISTWIDGET_H

#include <QItemDelegate>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/TypeCodeMatcher.h"
#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"

namespace vexo {

using korvel::int32;

class VexoListWidget;
class VexoPopupMenu;

// Ids of the header menu's entries after the per-column ones (whose id is the column).
constexpr int kListMenuShowAllColumns = 6000;
constexpr int kListMenuHideAllColumns = 6001;
constexpr int kListMenuResetColumnOrdering = 6002;
constexpr int kListMenuResetColumnWidths = 6003;

// Rows are editable (a cell may still refuse through IsCellReadOnly).
class VexoListItem : public QTreeWidgetItem {
 public:
  explicit VexoListItem(const QStringList& texts = QStringList());
  explicit VexoListItem(QTreeWidget* list, const QStringList& texts = QStringList());

  // The operator changed the text of a cell: nothing here.
  virtual void UserEditedCell(int column, const QString& text);
  // True when the list is read-only, or for column 0 of a list with a marker column.
  virtual bool IsCellReadOnly(int column) const;
  virtual void SetItemEnabled(bool enabled);
  virtual bool IsItemEnabled() const;

  // The next visible column after column in the header's visual order, stepping by direction
  // (+1 or -1); a column at or past the column count stepping back starts after the last one.
  // Past either end: -1 without wrap, the other end with wrap. Column itself when a full turn
  // finds no visible column.
  int GetAdjacentEditableColumn(int column, int direction, bool wrap) const;

  VexoListWidget* GetList() const;
};

class VexoListDelegate : public QItemDelegate {
  Q_OBJECT

 public:
  explicit VexoListDelegate(VexoListWidget* list);

  // The editor made last, while it exists.
  QWidget* GetCurrentEditor() const { return _editor.data(); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // No editor for a cell on no item or a read-only cell.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // A line edit gets the highlight palette, the cell's text, all of it selected.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // A line edit's text is trimmed; a text that differs from the cell's calls UserEditedCell once
  // and emits the list's DataChanged.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 private:
  VexoListWidget* _list;
  mutable QPointer<QWidget> _editor;
};

class VexoListWidget : public QTreeWidget, public ProxyClipboardTarget {
  Q_OBJECT

 public:
  // names: one header label per column (numColumns of them). templates (may be null): per
  // column, a text whose width (with the column's name in the header font, the wider one, + 8)
  // is the column's default width. clipboardTarget: where Edit requests go (not owned).
  VexoListWidget(bool markerColumn, int numColumns, const QStringList& names,
                 const QStringList* templates, QWidget* parent, IClipboardTarget* clipboardTarget);
  ~VexoListWidget() override;

  bool HasMarkerColumn() const { return _markerColumn; }
  const QString& GetMarkerGlyph() const { return _markerGlyph; }
  // The default widths recorded by the constructor, in column order.
  const korvel::Queue<int32>& GetDefaultColumnWidths() const { return _defaultWidths; }

  // Update batches nest; sorting stays off while one runs. EndUpdateBatch returns, at the
  // outermost level, whether the selection changed during the batch (and emits SelectionChanged
  // when it did and emitSelectionChanged is true); false for inner levels.
  void BeginUpdateBatch();
  bool EndUpdateBatch(bool emitSelectionChanged);
  int32 GetUpdateBatchDepth() const { return _batchDepth; }
  void EmitSelectionChanged();

  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return _readOnly; }
  // Commits (commit true) or cancels the edit in progress; nothing when none or re-entered.
  void FinalizeEditsInProgress(bool commit);

  // The number of selected rows; ORs Enable into bits when a selected row is disabled and
  // Disable when one is enabled.
  int GetNumSelectedItems(uint32& bits) const;
  // The rows to act on: every row with all (none when also inverted); else the clicked row when
  // given and not selected, else the selected rows; with invert, the complement in row order.
  QList<QTreeWidgetItem*> GetSelectItemList(bool all, QTreeWidgetItem* clicked, bool invert) const;
  // SetItemEnabled on each selected row that differs, in one batch; DataChanged when any did.
  void SetSelectedItemsEnabled(bool enabled);

  // The Edit-menu actions of a list for owners that answer from it (see the definition).
  uint32 GetListAvailableClipboardActions(const ITypeCodeMatcher* matcher, uint32& selectedCount,
                                          uint32& markedCount) const;

  bool IsColumnHidden(int column) const;
  // A marker column is never hidden.
  void SetColumnHidden(int column, bool hide);
  // The row above (previous) or below, or null at the ends; with wrap the other end instead.
  QTreeWidgetItem* GetAdjacentItem(QTreeWidgetItem* item, bool previous, bool wrap) const;
  // One Tab step from (item, column); past the row's end to the adjacent row's first (forward)
  // or last (backward) visible column.
  void DoTabMove(QTreeWidgetItem* item, int column, int direction, bool wrap);
  // Commits any edit, makes (to, column) current (column < 0: the last), selects to (keeping the
  // old selection with keepSelection) and reopens the editor there when one was in progress.
  void MoveEditTo(QTreeWidgetItem* from, QTreeWidgetItem* to, int column, bool keepSelection);

  // The header's menu, built for the current layout (not shown); it deletes itself when done.
  VexoPopupMenu* CreateHeaderMenu();

  // Fields prefix + "_cw", "_cp", "_ch" (one per column), "_sc" (when sorted by a column) and
  // "_so"; -1 on the first failed add.
  virtual korvel::status_t SaveLayoutToArchive(korvel::Message& archive,
                                               const korvel::String& prefix) const;
  // Positive widths, the saved order, visibility and sorting; always 0.
  virtual korvel::status_t SetLayoutFromArchive(const korvel::Message& archive,
                                                const korvel::String& prefix);

  // The item of a model index, for the delegate.
  VexoListItem* GetListItemFromIndex(const QModelIndex& index) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void RemoveSelected();
  void SetSortingEnabled(bool enabled);
  bool IsSortingEnabled() const { return _sortingEnabled; }
  void EmitDataChanged();
  void SelectionChangedRelay();
  // Header-menu results: 6000 to 6003, or a column whose visibility toggles.
  void DisplayMenuItemChosen(int a, int b, int id);
  void BeginEditWithCellTextSelected();

 signals:
  void LayoutChanged();
  void DataChanged();
  void ContextMenuRequested(QTreeWidgetItem* item, const QModelIndex& index);
  void SelectionChanged();

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  bool HandleKey(QKeyEvent* e);
  int FirstListedColumn() const { return _markerColumn ? 1 : 0; }
  int MarkerWidth(int extra) const;

  QString _markerGlyph;
  bool _readOnly;
  bool _markerColumn;
  int32 _batchDepth;
  bool _selectionChangedInBatch;
  korvel::Queue<int32> _defaultWidths;
  bool _finalizingEdits;
  bool _sortingEnabled;
  VexoListDelegate* _delegate;
  bool _headerMenuAnswered;
};

}  // namespace vexo

#endif
