// SubcueTypeHeadersTableWidget.h: the table of the project's user subcue types
// ("default/stypes/*"): a named type with a category and a display order, by which the subcue
// library's "&New Subcue" submenu groups and orders them. Every new type is created together with
// its data child "stdata" (a default VexoSubcueTypeData) in one batch; the data is edited
// elsewhere.
//
// Columns: 0 "ID #", 1 "Name", 2 "Category", 3 "Display Order", 4 "Comment", 5 "Created",
// 6 "Modified", 7 "Enabled", 8 "Locked"; 0, 1 and 4 to 8 are the base's. GUI thread only.
#ifndef VEXO_WIDGETS_SUBCUETYPEHEADERSTABLEWIDGET_H
#define VEXO_WIDGETS_SUBCUETYPEHEADERSTABLEWIDGET_H

#include "app/widgets/MappedColumnsTableWidget.h"

namespace vexo {

class SubcueTypeHeadersTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  enum {
    kColumnCategory = 2,
    kColumnDisplayOrder = 3,
  };

  SubcueTypeHeadersTableWidget(IAutomationUpdateGateway* projectGateway,
                               IAutomationUpdateGateway* hostGateway, bool readOnly,
                               QWidget* parent);

  uint32 GetBaseClassColumnIndex(uint32 col) const override;

  korvel::String GetSubscriptionString() const override { return korvel::String("default/stypes/*"); }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return true; }
  // "Edit Subcue Types".
  int32 GetEditTableRowsAccessCode() const override { return 27; }

  QString GetColumnName(uint32 col) const override;
  using MappedColumnsTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  // Every column but "ID #", "Created" and "Modified".
  bool IsCellEditable(uint32 row, uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  // A category is taken as typed. A display order reads as a leading floating-point number (none
  // gives 0); a number that is not finite or lies beyond the float range is refused (-1), so the
  // old order stays.
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  // "Category" with a selection offers each category of the table once, sorted, the first
  // object's marked.
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;

  // "&New Type", "&Duplicate Type", "&Delete Type"; empty for a read-only table.
  QMenu* CreateControlMenu();

 public slots:
  // A new type named after the item name and its "stdata" child, in "Create Subcue Type".
  void NewItemRequested() override;
};

}  // namespace vexo

#endif
