// ParameterSetsTableWidget.cpp: the control-point sets table.
#include "app/widgets/ParameterSetsTableWidget.h"

#include <QCoreApplication>
#include <cstdio>
#include <new>

#include "app/db/VexoParameterSet.h"

namespace vexo {

// Looks texts up under one fixed context, so the free function CreateSetTableControlMenu, which
// has no tr() of its own, shares it with the class.
static QString Tr(const char* text) {
  return QCoreApplication::translate("ParameterSetsTableWidget", text);
}

ParameterSetsTableWidget::ParameterSetsTableWidget(IAutomationUpdateGateway* gateway,
                                                   IAutomationUpdateGateway* hostGateway,
                                                   bool readOnly, QWidget* parent)
    : MappedColumnsTableWidget(7, Tr("Control Point Set"), Tr("Control Point Sets"), true, gateway,
                               hostGateway, readOnly, parent, 0) {}

korvel::String ParameterSetsTableWidget::GetSubscriptionString() const {
  return korvel::String("default/psets/*");
}

// The non-throwing new gives null when memory runs out; that is logged and the null is passed on,
// so a caller must check the result.
VexoDBObject* ParameterSetsTableWidget::CreateObject() const {
  VexoParameterSet* set = new (std::nothrow) VexoParameterSet;
  if (set == nullptr) printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
  return set;
}

// Columns up to and including kTableColumnLocked keep their index in the base; a higher one maps
// to kTableColumnNotBase.
uint32 ParameterSetsTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  return (col <= kTableColumnLocked) ? col : kTableColumnNotBase;
}

// The column alone decides; the row is ignored.
bool ParameterSetsTableWidget::IsCellEditable(uint32, uint32 col) const {
  return col != kTableColumnID && col != kTableColumnCreated && col != kTableColumnModified;
}

QMenu* ParameterSetsTableWidget::CreateControlMenu() { return CreateSetTableControlMenu(this); }

// The table must not be null, since it is dereferenced at once.
QMenu* CreateSetTableControlMenu(MappedColumnsTableWidget* table) {
  return table->CreateNewDuplicateDeleteMenu(Tr("&New Set"), Tr("&Duplicate Set"),
                                             Tr("&Delete Set"));
}

}  // namespace vexo
