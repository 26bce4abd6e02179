// ParameterSetContentsEditor.h: the editor of one control-point set's address patterns: a list
// of text lines, one pattern per line as users read it ("Input * Level"), with buttons to add and
// delete patterns, a menu of ready-made patterns on a right click, the Edit-menu actions and drops
// of control-point sets. It talks to no server: its owner gives it the patterns (SetContents) and
// takes the user's changes from UserChangedContents, which the editor emits only for the user's
// own changes.
//
// The lines are the editor's only state: every read of the contents parses them again, and a line
// from which nothing parses is left out.
//
// GUI thread only.
#ifndef VEXO_WIDGETS_PARAMETERSETCONTENTSEDITOR_H
#define VEXO_WIDGETS_PARAMETERSETCONTENTSEDITOR_H

#include <QListWidget>
#include <QWidget>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "korvel/util/Queue.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QPushButton;

namespace vexo {

class ParameterSetContentsEditor;
class VexoParameterSet;
class VexoPopupMenu;

// The editor's list, the Edit-menu target of the patterns.
class ParameterSetContentsListWidget : public QListWidget, public IClipboardTarget {
  Q_OBJECT

 public:
  ParameterSetContentsListWidget(QWidget* parent, ParameterSetContentsEditor* editor);

  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  status_t NewRequested() override;
  status_t DuplicateRequested() override;
  status_t DeleteRequested(bool isByDeleteKey) override;
  status_t CopyRequested() override;
  status_t PasteRequested() override;
  status_t SelectAllRequested() override;
  // Offered by the Edit menu, but there is nothing to select by here.
  status_t SelectRequested() override { return korvel::B_ERROR; }
  QString GetClipboardItemTypeName(bool plural) const override;

 signals:
  void ContextMenuRequested(int row, QListWidgetItem& item);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  ParameterSetContentsEditor* _editor;
};

class ParameterSetContentsEditor : public QWidget {
  Q_OBJECT

 public:
  explicit ParameterSetContentsEditor(QWidget* parent = nullptr);

  // The patterns of the lines (only the selected ones when selectedOnly), in the stored slot
  // order, lines that parse to nothing left out.
  korvel::Queue<IndexedBlockAddressSet> GetContents(bool selectedOnly) const;
  // set's patterns become GetContents(selectedOnly).
  void SaveGUIToParameterSet(VexoParameterSet& set, bool selectedOnly) const;
  // The patterns' texts (all indices "*", 1-based) joined by newlines.
  QString GUIToString(bool selectedOnly) const;
  // Appends set's patterns from its last to its first (duplicates kept) to the lines, or to no
  // lines when replace; reports the change when anything was appended (or replace emptied lines).
  void SetGUIFromParameterSet(const VexoParameterSet& set, bool replace);

  // The text of a pattern on a line: in the slot order users read, all indices "*", 1-based.
  static QString GetDisplayText(const IndexedBlockAddressSet& pattern);
  // The pattern "Add Pattern" adds with nothing selected: Input, all indices, Level.
  static IndexedBlockAddressSet GetDefaultPattern();

  bool IsReadOnly() const { return _readOnly; }
  ParameterSetContentsListWidget* GetList() const { return _list; }
  QPushButton* GetAddButton() const { return _addButton; }
  QPushButton* GetDeleteButton() const { return _deleteButton; }
  // The ready-made patterns' menu, once a right click has made it.
  VexoPopupMenu* GetPatternMenu() const { return _patternMenu; }

  // The clipboard: the selected patterns as a control-point set (with their texts as plain
  // text); a paste appends the set on the clipboard. -1 when there is nothing to do.
  status_t CopySelection();
  status_t PasteFromClipboard();
  // Whether the clipboard holds a control-point set with a body.
  static bool IsSetOnClipboard();

  // Drag enter (drop false) or drop: whether the data is taken.
  bool DoDragOperationAux(const QMimeData* mime, bool drop);

 signals:
  void UserChangedContents(const korvel::Queue<IndexedBlockAddressSet>& contents);

 public slots:
  void SetContents(const korvel::Queue<IndexedBlockAddressSet>& contents);
  void SetReadOnly(bool readOnly);
  void AddNewSets();
  void RemoveSelectedSets();
  void ItemRenamed(QListWidgetItem* item);
  void UpdateStatus();
  void ShowContextMenu(int row, QListWidgetItem& item);
  void PatternChosen(int objectType, int objectID, int menuItemID, QAction* action);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void EmitDataChanged();
  // A new editable line with text at the end of the list.
  QListWidgetItem* AppendLine(const QString& text);
  void BuildPatternMenu();

  bool _readOnly;
  ParameterSetContentsListWidget* _list;
  QPushButton* _addButton;
  QPushButton* _deleteButton;
  VexoPopupMenu* _patternMenu;
  int _fillDepth;
};

}  // namespace vexo

#endif
