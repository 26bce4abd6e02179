// KeyMappingTableWidget.h: the table of the project's keyboard shortcuts ("default/kmaps/*"):
// one row per VexoKeyMapping, a key with modifiers that recalls or updates one cue or subcue,
// optionally only on the listed consoles. The table shows the mapping's fields as text, reads
// every typed text leniently (nothing is refused), offers value menus for the modifiers, the key,
// the action, the target type and the client IPs, and paints the rows whose key combination the
// console cannot use in the warning colour.
//
// Key codes are the toolkit's key codes, the numbers stored in "km_key"; the key table below is
// built once per process in its fixed order, which is also the order of the Key menu.
//
// GUI thread only (the class-wide key table is filled lazily without a lock).
#ifndef VEXO_WIDGETS_KEYMAPPINGTABLEWIDGET_H
#define VEXO_WIDGETS_KEYMAPPINGTABLEWIDGET_H

#include <QColor>

#include "app/widgets/MappedColumnsTableWidget.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

class KeyMappingTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  // Columns of the table.
  enum : uint32 {
    kColumnID = 0,
    kColumnModifiers,
    kColumnKey,
    kColumnAction,
    kColumnTargetType,
    kColumnTargetID,
    kColumnClientIPs,
    kColumnComment,
    kColumnCreated,
    kColumnModified,
    kColumnEnabled,
    kColumnLocked,
    kNumColumns,
  };

  KeyMappingTableWidget(IAutomationUpdateGateway* gateway, IAutomationUpdateGateway* hostGateway,
                        bool readOnly, QWidget* parent);

  korvel::String GetSubscriptionString() const override;
  int32 GetNewItemDefaultColumn() const override { return kColumnKey; }
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return false; }
  // "Edit Key Mappings".
  int32 GetEditTableRowsAccessCode() const override { return 34; }

  uint32 GetBaseClassColumnIndex(uint32 col) const override;
  QString GetColumnName(uint32 col) const override;
  bool IsColumnVisibleByDefault(uint32 col) const override;
  using MappedColumnsTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  bool IsCellEditable(uint32 row, uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  QColor GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                         bool& useAsIs) const override;
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;

  // The control menu ("&New Mapping", "&Duplicate Mapping", "&Delete Mapping"); none for a
  // read-only table.
  QMenu* CreateControlMenu();

  const QColor& GetWarningColor() const { return _warningColor; }

  // The texts of the mapping fields.
  // One modifier mask: "Shift", "Control", "Alt", "Meta"; any other value "???".
  static QString GetModifierName(uint32 mask);
  // The set modifiers in the order Shift, Control, Alt, Meta joined by "-"; none: empty.
  static QString GetStateName(uint32 state);
  // The key table's name; "Unmapped" for 0, "Unknown" for a code the table lacks.
  static QString GetKeyName(uint32 code);
  static QString GetActionName(uint32 action);
  static QString GetTargetTypeName(uint32 targetType);
  // Empty for a negative ID, else the ID in decimal.
  static QString GetTargetIDString(int32 id);
  // "Any" for no addresses; else the addresses sorted ascending, dotted, joined by ",".
  static QString GetIPString(const korvel::Queue<uint32>& addresses);

  // The parsers of typed text (lenient: every text gives a value).
  // Each modifier whose name the text contains, in any case.
  static uint32 ParseStateName(const QString& text);
  // The code of the first key name equal to the trimmed text in any case; none: 0.
  static uint32 ParseKeyName(const QString& text);
  // 1 (Update) when the text contains "update" in any case, else 0 (Recall).
  static uint32 ParseActionName(const QString& text);
  // 0 (Subcue) when the text contains "subcue" in any case, else 1 (Cue).
  static uint32 ParseTargetTypeName(const QString& text);
  // Empty text: -1; else the leading decimal number (optional sign; no digits: 0); a number
  // beyond the int32 range: -1, so that it never names another cue.
  static int32 ParseTargetIDString(const QString& text);
  // The text split at runs of commas, spaces and tabs; each piece that is a dotted address of four
  // numbers 0 to 255 and not 0.0.0.0 is appended in text order (duplicates kept). Anything else
  // adds nothing.
  static void ParseIPString(const QString& text, korvel::Queue<uint32>& out);

  // The key table, in its fixed order (code to name).
  static const korvel::Hashtable<uint32, QString>& GetKeyTable();

 private:
  // The modifier combinations of the Modifiers menu, in menu order.
  static const uint32 kModifierMenuStates[10];

  QColor _warningColor;
};

}  // namespace vexo

#endif
