// SelectFilterDialog.h: the one-line dialog of a project table's Select action: select only, add
// or remove every row whose chosen column is (or is not) equal to, less than, greater than,
// containing, starting with, ending with or matching a typed value. The owner table reads the
// controls and evaluates the condition (VexoTableWidget::DoSelectOperation); the dialog only
// holds the choices, which it keeps between uses.
//
// A top-level window owned (and deleted) by its table. While shown it watches the application's
// key presses: in the active dialog Escape hides it and Return or Enter runs it. GUI thread only.
#ifndef VEXO_QTSUPPORT_SELECTFILTERDIALOG_H
#define VEXO_QTSUPPORT_SELECTFILTERDIALOG_H

#include <QString>
#include <QWidget>

#include "app/automation/ControlPointQueryFilter.h"
#include "app/qtsupport/OneLineDialog.h"
#include "korvel/util/KorvelSupport.h"

class QLabel;
class QPushButton;

namespace vexo {

class VexoComboBox;
class VexoLineEdit;
class VexoTableWidget;

// The operations, as listed in the first box.
enum {
  kSelectOnly = 0,
  kSelectMore,
  kSelectDeselect,
};

class SelectFilterDialog : public OneLineDialog {
  Q_OBJECT

 public:
  // itemName is the table's plural item name, already translated.
  SelectFilterDialog(VexoTableWidget* table, const QString& itemName);
  ~SelectFilterDialog() override;

  // Selects the value's text, focuses it and shows the dialog on its table's desktop.
  void Appear();
  // "Equal To" .. "Matching" for 0 to 6, "???" otherwise.
  static QString GetFilterName(uint32 filter);
  // The control-point filter for the typed value: operator 1 for Equal To, 2 Starting With,
  // 3 Ending With, 0 otherwise.
  ControlPointQueryFilterRef CreateControlPointQueryFilter() const;

  int GetOperation() const;
  // The chosen column entry; -1 for none.
  int GetColumnIndex() const;
  // 0 "is", 1 "is not".
  int GetSenseIndex() const;
  int GetFilterIndex() const;
  QString GetValueText() const;

  VexoComboBox* GetOperationBox() const { return _operation; }
  VexoComboBox* GetColumnBox() const { return _column; }
  VexoComboBox* GetSenseBox() const { return _sense; }
  VexoComboBox* GetFilterBox() const { return _filter; }
  VexoLineEdit* GetValueField() const { return _value; }
  QPushButton* GetDoItButton() const { return _doIt; }

 private slots:
  void DoIt();

 private:
  VexoTableWidget* _table;
  VexoComboBox* _operation;
  QLabel* _label;
  VexoComboBox* _column;
  VexoComboBox* _sense;
  VexoComboBox* _filter;
  VexoLineEdit* _value;
  QPushButton* _doIt;
};

}  // namespace vexo

#endif
