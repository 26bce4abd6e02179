// FilterCPsDialog.h: the one-row dialog that changes the stored control-point entries of many
// cues or subcues at once: enable, disable, delete, set, increase, decrease, multiply or divide
// the entries whose addresses match (or do not match) a list of address patterns separated by
// ';'. The dialog only holds the choices; its owner (a project table, or a subcue editor that
// makes its own) reads them when "Do it" is clicked and sends the command.
//
// A top-level window owned by whoever made it; it keeps its settings between uses. GUI thread
// only.
#ifndef VEXO_QTSUPPORT_FILTERCPSDIALOG_H
#define VEXO_QTSUPPORT_FILTERCPSDIALOG_H

#include <QString>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/qtsupport/OneLineDialog.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

class QLabel;
class QPushButton;

namespace vexo {

class VexoComboBox;
class VexoLineEdit;

// The operation numbers (the operation box's index minus 1; -1 is "<Unset>").
enum {
  kFilterCPsUnset = -1,
  kFilterCPsEnable = 0,
  kFilterCPsDisable,
  kFilterCPsDelete,
  kFilterCPsSet,
  kFilterCPsIncrease,
  kFilterCPsDecrease,
  kFilterCPsMultiply,
  kFilterCPsDivide,
};

class FilterCPsDialog : public OneLineDialog {
  Q_OBJECT

 public:
  // itemName (already translated) completes the window title.
  explicit FilterCPsDialog(const QString& itemName);

  // Selects the pattern text, focuses it and shows the dialog.
  void Appear();

  // The patterns of the pattern field: each ';'-separated piece read in its 1-based text form,
  // pieces that are empty or hold a word that names no index or keyword left out, trailing slots without ranges trimmed (one
  // slot always stays).
  korvel::Queue<IndexedBlockAddressSet> GetIBASQ() const;
  void ConvertStringToIBASQ(const korvel::String& text,
                            korvel::Queue<IndexedBlockAddressSet>& out) const;
  // Appends the non-empty texts of patterns to text, joined by "; ".
  void ConvertIBASQToString(const korvel::Queue<IndexedBlockAddressSet>& patterns,
                            korvel::String& text) const;

  // "Enable" .. "Divide" for 0 to 7, "???" otherwise.
  static QString GetFilterOperationName(uint32 operation);
  // Set and the arithmetic operations take a value.
  static bool OperationNeedsValue(int32 operation) { return operation > kFilterCPsDelete; }

  // The chosen operation number (-1 for "<Unset>"); whether "don't match" is chosen.
  int32 GetOperation() const;
  bool IsInverted() const;
  QString GetValueText() const;

  VexoComboBox* GetOperationBox() const { return _operation; }
  VexoComboBox* GetMatchBox() const { return _match; }
  VexoLineEdit* GetPatternField() const { return _patterns; }
  QLabel* GetValueLabel() const { return _valueLabel; }
  VexoLineEdit* GetValueField() const { return _value; }
  QPushButton* GetDoItButton() const { return _doIt; }

 signals:
  void DoFilterCPs();

 public slots:
  // Rewrites the pattern text in its canonical form, shows the value label and field for the
  // operations that take a value, then updates "Do it".
  void UpdateControlsState();
  // "Do it" is enabled for a chosen operation, its value when it takes one, and at least one
  // pattern that does not run from keyword values into index values.
  void UpdateDoItButtonEnabled();

 private:
  VexoComboBox* _operation;
  QLabel* _label;
  VexoComboBox* _match;
  VexoLineEdit* _patterns;
  QLabel* _valueLabel;
  VexoLineEdit* _value;
  QPushButton* _doIt;
};

}  // namespace vexo

#endif
