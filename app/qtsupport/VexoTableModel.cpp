// VexoTableModel.cpp: the table's model roles and the delegate's painting.
#include "app/qtsupport/VexoTableModel.h"

#include <QLineEdit>
#include <QPainter>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableWidget.h"

namespace vexo {

// The table must stay the model's parent: Table() casts parent() back without a check, and every
// role is answered through it.
VexoTableModel::VexoTableModel(VexoTableWidget* table) : QAbstractTableModel(table) {}

VexoTableWidget* VexoTableModel::Table() const { return static_cast<VexoTableWidget*>(parent()); }

int VexoTableModel::rowCount(const QModelIndex& parent) const {
  // Cells have no children, so a valid parent has no rows; views ask this for cells as well as for
  // the root.
  return parent.isValid() ? 0 : static_cast<int>(Table()->_modelRowCount);
}

int VexoTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Table()->_numColumns);
}

Qt::ItemFlags VexoTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
  if (Table()->IsCellEffectivelyEditable(static_cast<uint32>(index.row()),
                                         static_cast<uint32>(index.column()))) {
    f |= Qt::ItemIsEditable;
  }
  return f;
}

QVariant VexoTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0) return QVariant();
  return Table()->GetColumnName(static_cast<uint32>(section));
}

QVariant VexoTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const VexoTableWidget* t = Table();
  const int row = index.row();
  const int col = index.column();
  // The row count and the ID list are separate members of the table, so a row within the count may
  // still lie past the end of the list.
  if (row >= static_cast<int>(t->_modelRowIDs.size())) return QVariant();
  const int32 id = t->_modelRowIDs[row];
  switch (role) {
    case Qt::DisplayRole: return t->GetTextForCell(row, col);
    // The full text is offered only where the column cuts it off, with 5 pixels allowed for
    // margins: in a column 100 wide, a text of 96 gets a tooltip and one of 95 does not.
    case Qt::ToolTipRole: {
      const QString text = t->GetTextForCell(row, col);
      if (GetStringWidth(t->font(), text) + 5 > t->columnWidth(col)) return text;
      return QVariant();
    }
    case Qt::FontRole:
      if (!t->_highlightIDs.IsEmpty() && t->_highlightIDs.ContainsKey(id)) return t->_boldFont;
      return QVariant();
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(
          static_cast<int>(t->GetAlignmentForColumn(static_cast<uint32>(col)) | Qt::AlignVCenter));
    // The order decides which colour wins: a cell colour marked as final, then the disabled base
    // colour of a pending row, then the cell colour adjusted for the object's enabled state and
    // the cell's editability.
    case Qt::BackgroundRole: {
      const VexoDBObject* obj = t->GetObject(id);
      if (obj == nullptr) return QVariant();
      bool useAsIs = false;
      const QColor c = t->GetColorForCell(index, *obj, useAsIs);
      if (useAsIs) return c;
      if (t->IsPending(id)) return t->palette().color(QPalette::Disabled, QPalette::Base);
      // In a read-only table this is true for every cell, so the adjustment does not vary with
      // editability there.
      const bool editable =
          t->_readOnly ||
          t->IsCellEffectivelyEditable(static_cast<uint32>(row), static_cast<uint32>(col));
      return GetModifiedCellColor(c, obj->IsEnabled(), editable);
    }
    // The text colour follows the background that the role above yields, so the two cannot drift
    // apart. The brightest channel decides: (100, 40, 90) gives 100 and white text, (200, 180, 60)
    // gives 200 and black text.
    case Qt::ForegroundRole: {
      const QColor bg = data(index, Qt::BackgroundRole).value<QColor>();
      const int m = std::max(bg.red(), std::max(bg.green(), bg.blue()));
      return QColor((m < 128) ? Qt::white : Qt::black);
    }
    default: return QVariant();
  }
}

void VexoTableModel::RegenerateColumnHeaders() {
  const int n = columnCount();
  if (n > 0) emit headerDataChanged(Qt::Horizontal, 0, n - 1);
}

void VexoTableModel::InvalidateRow(int32 row, int32 col) {
  if (row < 0 || row >= rowCount()) return;
  const int n = columnCount();
  if (col >= 0 && col < n) {
    emit dataChanged(index(row, col), index(row, col));
  } else if (n > 0) {
    emit dataChanged(index(row, 0), index(row, n - 1));
  }
}

void VexoTableModel::InvalidateAllCells() {
  const int rows = rowCount();
  const int cols = columnCount();
  // Both corners are inclusive, so an empty table has no valid range to announce.
  if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
}

// ---------------------------------------------------------------------------------------------

VexoTableItemDelegate::VexoTableItemDelegate(VexoTableWidget* table)
    : QItemDelegate(table), _table(table), _upDown(false) {}

QWidget* VexoTableItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  QWidget* editor = QItemDelegate::createEditor(parent, option, index);
  if (QLineEdit* line = qobject_cast<QLineEdit*>(editor)) {
    _table->CellEditBegins(line, index.row(), index.column());
  }
  // Kept for GetCurrentEditor; the QPointer clears itself when the view destroys the editor, and
  // it is mutable because this method is const.
  _editor = editor;
  return editor;
}

void VexoTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The depth is raised for the whole paint and lowered on the last line, so a return added in
  // between would leave it unbalanced.
  _table->RaisePaintDepth(1);
  // A result of 0 means the table has painted the cell itself, which skips the default drawing and
  // the current cell's frame but not the drop line.
  if (_table->PaintCell(painter, option, index) != 0) {
    const Qt::TextElideMode mode =
        _table->GetTextElideModeForColumn(static_cast<uint32>(index.column()));
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The option is copied only when something in it has to change; other cells are painted with
    // the one given.
    if (selected || option.textElideMode != mode) {
      QStyleOptionViewItem opt(option);
      opt.textElideMode = mode;
      if (selected) MakeHighlightPalette(index, _table->currentIndex(), opt.palette);
      QItemDelegate::paint(painter, opt, index);
    } else {
      QItemDelegate::paint(painter, option, index);
    }
    if (index == _table->currentIndex() && _table->GetShowFocusFrame()) {
      painter->save();
      painter->setPen(QPen(Qt::black, 1));
      painter->setBrush(Qt::NoBrush);
      const QRect r = option.rect;
      // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the
      // reduction. In a cell 100 wide, the outer frame covers columns 0 to 99 and the inner one 1
      // to 98.
      painter->drawRect(r.adjusted(0, 0, -1, -1));
      painter->drawRect(r.adjusted(1, 1, -2, -2));
      painter->restore();
    }
  }
  PaintDragDropIndicator(painter, option, index);
  _table->RaisePaintDepth(-1);
}

void VexoTableItemDelegate::PaintDragDropIndicator(QPainter* painter,
                                                   const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const {
  // The drop row names a gap between rows, and negative means no drop is under way. With 5 rows, 2
  // draws a line along the top of row 2, while 5 has no row of its own and is drawn under row 4.
  // Each cell draws its own piece of the line.
  const int32 drop = _table->GetDropRow();
  if (drop < 0) return;
  const int rows = _table->GetModel()->rowCount();
  const QRect r = option.rect;
  painter->save();
  painter->setPen(QPen(Qt::green, 1));
  if (index.row() == drop) {
    painter->drawLine(r.topLeft(), r.topRight());
  } else if (index.row() == rows - 1 && drop == rows) {
    painter->drawLine(r.bottomLeft(), r.bottomRight());
  }
  painter->restore();
}

}  // namespace vexo
