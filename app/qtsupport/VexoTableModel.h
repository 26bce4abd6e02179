// VexoTableModel.h: the model and the item delegate of VexoTableWidget. The model holds nothing of
// its own: it reaches the table (its parent) for the rows, the cell texts and the colours. The
// delegate paints the cells: elision by column, the highlight palette of selected cells, the
// two-pixel frame of the current cell and the drop line.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOTABLEMODEL_H
#define VEXO_QTSUPPORT_VEXOTABLEMODEL_H

#include <QAbstractTableModel>
#include <QItemDelegate>
#include <QPointer>

#include "korvel/util/KorvelSupport.h"

namespace vexo {

class VexoTableWidget;

class VexoTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit VexoTableModel(VexoTableWidget* table);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Commits an edited text (edit role only): true when it differed from the cell's and was
  // handed to the table, false when equal.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The header texts of every column are asked for again.
  void RegenerateColumnHeaders();
  // Repaints one cell, or the whole row when col is outside the columns; bad rows do nothing.
  void InvalidateRow(korvel::int32 row, korvel::int32 col);
  void InvalidateAllCells();

 private:
  friend class VexoTableWidget;
  VexoTableWidget* Table() const;
  // The announcements the table makes while it brings the view's rows in step with its own.
  void BeginInsert(int first, int count) { beginInsertRows(QModelIndex(), first, first + count - 1); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(int first, int count) { beginRemoveRows(QModelIndex(), first, first + count - 1); }
  void EndRemove() { endRemoveRows(); }
  void BeginLayout() { emit layoutAboutToBeChanged(); }
  void EndLayout() { emit layoutChanged(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  using QAbstractTableModel::changePersistentIndex;
  using QAbstractTableModel::persistentIndexList;
};

class VexoTableItemDelegate : public QItemDelegate {
  Q_OBJECT

 public:
  explicit VexoTableItemDelegate(VexoTableWidget* table);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // The editor's palette, text, alignment and selection.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // The editor currently open, while it exists.
  QWidget* GetCurrentEditor() const { return _editor.data(); }
  // Whether the last key pressed in the editor was Up or Down; reading clears it.
  bool TakeUpDown() {
    const bool was = _upDown;
    _upDown = false;
    return was;
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 protected:
  // The toolkit's dotted focus rectangle is replaced by the current cell's frame.
  void drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const override {}

 private:
  void PaintDragDropIndicator(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const;

  VexoTableWidget* _table;
  bool _upDown;
  mutable QPointer<QWidget> _editor;
};

}  // namespace vexo

#endif
