// ParameterSetsTableWidget.h: the table of the project's control-point sets ("default/psets/*"),
// one row per VexoParameterSet. It shows and edits the sets' generic fields only (the base's
// seven columns); their address patterns are edited in ParameterSetContentsEditor. Deleting asks
// the server to check where the sets are still used ("psets").
//
// GUI thread only.
#ifndef VEXO_WIDGETS_PARAMETERSETSTABLEWIDGET_H
#define VEXO_WIDGETS_PARAMETERSETSTABLEWIDGET_H

#include "app/widgets/MappedColumnsTableWidget.h"

namespace vexo {

class ParameterSetsTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  ParameterSetsTableWidget(IAutomationUpdateGateway* gateway, IAutomationUpdateGateway* hostGateway,
                           bool readOnly, QWidget* parent);

  korvel::String GetSubscriptionString() const override;
  int32 GetNewItemDefaultColumn() const override { return kTableColumnName; }
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return false; }
  // "Edit Control Point Sets".
  int32 GetEditTableRowsAccessCode() const override { return 28; }
  korvel::String GetReferenceKey() const override { return korvel::String("psets"); }

  uint32 GetBaseClassColumnIndex(uint32 col) const override;
  // Every column but ID #, Created and Modified.
  bool IsCellEditable(uint32 row, uint32 col) const override;

  // The control menu: "&New Set", "&Duplicate Set", "&Delete Set"; empty (but made) when the
  // table is read-only.
  QMenu* CreateControlMenu();
};

// The control menu of the set tables (control-point sets, index sets).
QMenu* CreateSetTableControlMenu(MappedColumnsTableWidget* table);

}  // namespace vexo

#endif
