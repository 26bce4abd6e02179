// MappedColumnsTableWidget.h: a project table whose columns are numbered freely and mapped onto
// the generic table's base columns (GetBaseClassColumnIndex). Every column operation that a
// subclass does not answer itself goes to the base with the mapped column, so the base columns
// look and behave as in every other table, and a column of the subclass's own reaches the base as
// kTableColumnNotBase (the base's defaults). The select dialog's matching is the base's on the
// table's own column numbers: it compares through the column operations above, which map.
//
// GUI thread only.
#ifndef VEXO_WIDGETS_MAPPEDCOLUMNSTABLEWIDGET_H
#define VEXO_WIDGETS_MAPPEDCOLUMNSTABLEWIDGET_H

#include "app/qtsupport/VexoTableWidget.h"

class QMenu;

namespace vexo {

class MappedColumnsTableWidget : public VexoTableWidget {
  Q_OBJECT

 public:
  using VexoTableWidget::VexoTableWidget;

  // The base column that col shows, or kTableColumnNotBase for a column of the subclass's own.
  virtual uint32 GetBaseClassColumnIndex(uint32 col) const = 0;

  QString GetColumnName(uint32 col) const override;
  bool IsColumnVisibleByDefault(uint32 col) const override;
  using VexoTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  bool IsCellEditable(uint32 row, uint32 col) const override;
  bool IsColumnAlwaysEditable(uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;

  // The control menu of the object tables: the base's empty control menu holding "<new>" (item
  // 0), "<duplicate>" (1), a separator and "<delete>" (2) when the table is not read-only, and
  // nothing more when it is.
  QMenu* CreateNewDuplicateDeleteMenu(const QString& newText, const QString& duplicateText,
                                      const QString& deleteText);

  // The path at which a child named child of the object that the server creates next under the
  // base path is uploaded in the same batch: the node name is the last-generated-id token of the
  // base path, which the server replaces by the new object's id.
  korvel::String GetNewObjectChildPath(const char* child) const;

 protected:
  // The column a base operation is given.
  uint32 MapColumn(uint32 col) const { return GetBaseClassColumnIndex(col); }
};

// The mapping of the tables with two columns of their own after "Name": 0 and 1 are the base's,
// 2 and 3 are none, 4 to 8 are the base's "Comment" to "Locked".
uint32 MapTwoOwnColumnsAfterName(uint32 col);

}  // namespace vexo

#endif
