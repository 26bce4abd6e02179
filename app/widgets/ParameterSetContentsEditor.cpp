// ParameterSetContentsEditor.cpp: the lines of a control-point set's patterns, their buttons, the
// ready-made patterns' menu, the clipboard and drops.
#include "app/widgets/ParameterSetContentsEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ValidSubcuePatterns.h"
#include "app/db/DBObjectMessage.h"
#include "app/db/VexoParameterSet.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

using korvel::MessageRef;
using korvel::Queue;
using korvel::String;

namespace {

// Both classes translate under the one context "ParameterSetContentsEditor", so a text moved
// between the list and the editor keeps its translation.
QString Tr(const char* text) {
  return QCoreApplication::translate("ParameterSetContentsEditor", text);
}

// The pattern a line's text reads as (1-based, in the order typed).
IndexedBlockAddressSet ParseLine(const QString& text) {
  // The status of FromString is dropped on purpose: callers look at the slots instead, and a
  // pattern with no slots is how a blank line shows itself.
  IndexedBlockAddressSet pattern;
  (void)pattern.FromString(String(text.toUtf8().constData()), true);
  return pattern;
}

// Writes the slots in the order the pattern holds them and never reorders. A stored pattern passed
// straight in reads "Input Level 1"; GetDisplayText converts it first and gets "Input 1 Level".
QString PatternText(const IndexedBlockAddressSet& pattern) {
  return QString::fromUtf8(pattern.ToString(true, true).Cstr());
}

// The body of a control-point set as drag data of mime; null when mime carries none.
QByteArray SetDragPayload(const QMimeData* mime) {
  // A null byte array is the one refusal signal here. Callers test isNull(), and that test also
  // covers a null mime, so they may dereference mime once it has passed.
  if (mime == nullptr) return QByteArray();
  uint32 what = 0, bodyLength = 0;
  uint64 source = 0;
  int32 modifiers = 0;
  String key;
  const QByteArray payload = ParseDragHeaderFromMIME(*mime, what, source, modifiers, key, bodyLength);
  // Only the header is judged: the type must be a parameter set and the body length must not be
  // zero. The body may still turn out to be unreadable, which shows when DroppedMessage is called.
  if (payload.isNull() || what != VEXO_DB_TYPE_PARAMETER_SET || bodyLength == 0) return QByteArray();
  return payload;
}

// The Message that mime's drag data carries; an empty reference when it holds none.
MessageRef DroppedMessage(const QMimeData& mime) {
  DragOpData op(1, mime);
  MessageRef msg;
  int32 modifiers = 0;
  // op.data is tested first, so GetDroppedDataMessage runs only when there is data. The modifiers
  // are a required output that nothing here uses.
  if (op.data.isNull() || GetDroppedDataMessage(op, msg, modifiers) != 0) return MessageRef();
  return msg;
}

// Two patterns count as the same when their slots are equal; nothing else in them is compared.
// Each call scans the whole list.
bool HasPatternWithSlots(const Queue<IndexedBlockAddressSet>& list,
                         const IndexedBlockAddressSet& pattern) {
  for (uint32 i = 0; i < list.GetNumItems(); i++) {
    if (list[i].GetSlots() == pattern.GetSlots()) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The list

ParameterSetContentsListWidget::ParameterSetContentsListWidget(QWidget* parent,
                                                               ParameterSetContentsEditor* editor)
    : QListWidget(parent), _editor(editor) {}

// A right click on empty space has no line to change, so it goes to the base class. On a line, the
// row travels with the signal and comes back to PatternChosen as the object ID.
void ParameterSetContentsListWidget::contextMenuEvent(QContextMenuEvent* e) {
  QListWidgetItem* item = itemAt(e->pos());
  if (item == nullptr) {
    QListWidget::contextMenuEvent(e);
    return;
  }
  emit ContextMenuRequested(row(item), *item);
  e->accept();
}

void ParameterSetContentsListWidget::focusInEvent(QFocusEvent* e) {
  QListWidget::focusInEvent(e);
  UpdateEditMenu();
}

// The number of selected lines is added to selectedCount, not assigned, so the caller must start
// it at zero or at its running total. The second counter is left untouched.
uint32 ParameterSetContentsListWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                                    uint32&) const {
  const bool readOnly = _editor->IsReadOnly();
  const uint32 selected = static_cast<uint32>(selectedItems().size());
  selectedCount += selected;
  uint32 actions = 0;
  // An empty list can offer only New, as there is nothing to select, copy or delete.
  if (count() == 0) {
    if (!readOnly) actions = kClipboardActionNew;
  } else if (selected == 0) {
    actions = kClipboardActionSelectAll | kClipboardActionSelect;
    if (!readOnly) actions |= kClipboardActionNew;
  } else if (readOnly) {
    actions = kClipboardActionCopy | kClipboardActionSelectAll | kClipboardActionSelect;
  } else {
    actions = kClipboardActionNew | kClipboardActionDuplicate | kClipboardActionDelete |
              kClipboardActionCut | kClipboardActionCopy | kClipboardActionSelectAll |
              kClipboardActionSelect;
  }
  // Paste depends on the clipboard and the read-only flag, not on the selection, so it is added
  // after the cases above. The clipboard is looked at again on each call.
  if (!readOnly && ParameterSetContentsEditor::IsSetOnClipboard()) actions |= kClipboardActionPaste;
  return actions;
}

status_t ParameterSetContentsListWidget::NewRequested() {
  _editor->AddNewSets();
  return korvel::B_NO_ERROR;
}

// AddNewSets copies the selected lines when there are some, which is just what duplicating means.
// The action is offered only with a selection, so the default pattern does not normally come into
// play.
status_t ParameterSetContentsListWidget::DuplicateRequested() { return NewRequested(); }

// The argument is ignored, and the answer is success even when nothing was selected and nothing
// was removed.
status_t ParameterSetContentsListWidget::DeleteRequested(bool) {
  _editor->RemoveSelectedSets();
  return korvel::B_NO_ERROR;
}

status_t ParameterSetContentsListWidget::CopyRequested() { return _editor->CopySelection(); }

status_t ParameterSetContentsListWidget::PasteRequested() { return _editor->PasteFromClipboard(); }

status_t ParameterSetContentsListWidget::SelectAllRequested() {
  selectAll();
  return korvel::B_NO_ERROR;
}

QString ParameterSetContentsListWidget::GetClipboardItemTypeName(bool plural) const {
  return plural ? Tr("Address Patterns") : Tr("Address Pattern");
}

// ---------------------------------------------------------------------------------------------
// The editor

ParameterSetContentsEditor::ParameterSetContentsEditor(QWidget* parent)
    : QWidget(parent), _readOnly(false), _list(nullptr), _addButton(nullptr),
      _deleteButton(nullptr), _patternMenu(nullptr), _fillDepth(0) {
  QVBoxLayout* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(2);
  QWidget* buttons = new QWidget(this);
  QVBoxLayout* buttonBox = new QVBoxLayout(buttons);
  buttonBox->setContentsMargins(0, 0, 0, 0);
  buttonBox->setSpacing(2);
  _addButton = new QPushButton(Tr("Add Pattern"), buttons);
  _deleteButton = new QPushButton(Tr("Delete Selected Patterns"), buttons);
  buttonBox->addWidget(_addButton);
  buttonBox->addWidget(_deleteButton);
  outer->addWidget(buttons);
  // The list gets the editor twice: as its Qt parent, which owns it, and as the object its
  // Edit-menu actions are forwarded to.
  _list = new ParameterSetContentsListWidget(this, this);
  _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  outer->addWidget(_list, 1);

  // These connections are matched by text at run time, so renaming a slot or changing its
  // parameters compiles but breaks the link. They come after the widgets are made because
  // UpdateStatus uses the list and both buttons.
  connect(_addButton, SIGNAL(clicked()), this, SLOT(AddNewSets()));
  connect(_deleteButton, SIGNAL(clicked()), this, SLOT(RemoveSelectedSets()));
  connect(_list, SIGNAL(itemSelectionChanged()), this, SLOT(UpdateStatus()));
  // itemChanged also fires when code changes an item, not only when the user types. That is why
  // such changes are wrapped in _fillDepth.
  connect(_list, SIGNAL(itemChanged(QListWidgetItem*)), this, SLOT(ItemRenamed(QListWidgetItem*)));
  connect(_list, SIGNAL(ContextMenuRequested(int, QListWidgetItem&)), this,
          SLOT(ShowContextMenu(int, QListWidgetItem&)));
  UpdateStatus();
}

QString ParameterSetContentsEditor::GetDisplayText(const IndexedBlockAddressSet& pattern) {
  return PatternText(pattern.ToUserFriendly());
}

// The slots are in stored order: Input, Level, then the range for the index. On a line this reads
// "Input * Level", because GetDisplayText moves the index forward.
IndexedBlockAddressSet ParameterSetContentsEditor::GetDefaultPattern() {
  ControlPointAddress address;
  address.SetSlot(0, kz::Input);
  address.SetSlot(1, kz::Level);
  IndexedBlockAddressSet pattern(address);
  (void)pattern.GetSlots().AddTail(IndexRangeSet());  // all indices
  return pattern;
}

// Each line goes through three steps: parse it in the order typed, merge adjacent numeric indices,
// then convert to stored order. SetContents makes the opposite trip through GetDisplayText, so
// contents written to the lines read back equal.
Queue<IndexedBlockAddressSet> ParameterSetContentsEditor::GetContents(bool selectedOnly) const {
  Queue<IndexedBlockAddressSet> out;
  for (int i = 0; i < _list->count(); i++) {
    const QListWidgetItem* item = _list->item(i);
    if (selectedOnly && !item->isSelected()) continue;
    IndexedBlockAddressSet pattern = ParseLine(item->text());
    if (pattern.GetNumSlots() == 0) continue;
    (void)pattern.MergeAdjacentNumericIndices(false);
    (void)out.AddTail(pattern.FromUserFriendly());
  }
  return out;
}

void ParameterSetContentsEditor::SaveGUIToParameterSet(VexoParameterSet& set,
                                                       bool selectedOnly) const {
  set.GetSets() = GetContents(selectedOnly);
}

QString ParameterSetContentsEditor::GUIToString(bool selectedOnly) const {
  // The patterns come back in stored order and are written without conversion, so the text differs
  // from the lines: "Input 1 Level" is given out as "Input Level 1".
  const Queue<IndexedBlockAddressSet> patterns = GetContents(selectedOnly);
  QStringList lines;
  for (uint32 i = 0; i < patterns.GetNumItems(); i++) lines.append(PatternText(patterns[i]));
  return lines.join(QLatin1Char('\n'));
}

void ParameterSetContentsEditor::SetGUIFromParameterSet(const VexoParameterSet& set, bool replace) {
  // Must be read before SetContents clears the list, or replacing lines with an empty set would go
  // unreported.
  const bool hadLines = _list->count() > 0;
  Queue<IndexedBlockAddressSet> working;
  if (!replace) working = GetContents(false);
  const Queue<IndexedBlockAddressSet>& patterns = set.GetSets();
  // Counting from the size down to 1 and reading i - 1 keeps the unsigned index from wrapping
  // below zero. With "Output 1 Level" listed, a set of Input 1, 2, 3 gives Output 1, Input 3,
  // Input 2, Input 1.
  for (uint32 i = patterns.GetNumItems(); i > 0; i--) (void)working.AddTail(patterns[i - 1]);
  // Appending an empty set leaves the lines alone, blank ones included. Otherwise the list is
  // rebuilt from parsed patterns, and blank lines disappear.
  if (patterns.HasItems() || (replace && hadLines)) {
    SetContents(working);
    EmitDataChanged();
  }
}

QListWidgetItem* ParameterSetContentsEditor::AppendLine(const QString& text) {
  // Setting the flags of an item already in the list fires itemChanged. While the depth is above
  // zero ItemRenamed ignores it, so a new line is not taken for a typed one. A counter is used
  // because SetContents calls this method inside its own guarded stretch.
  _fillDepth++;
  QListWidgetItem* item = new QListWidgetItem(text, _list);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  _fillDepth--;
  return item;
}

// Deletes all items and makes new ones, so item pointers held from before are dead and the
// selection is lost. Nothing is reported; callers acting for the user call EmitDataChanged
// afterwards.
void ParameterSetContentsEditor::SetContents(const Queue<IndexedBlockAddressSet>& contents) {
  _fillDepth++;
  _list->clear();
  for (uint32 i = 0; i < contents.GetNumItems(); i++) (void)AppendLine(GetDisplayText(contents[i]));
  UpdateStatus();
  _fillDepth--;
}

void ParameterSetContentsEditor::SetReadOnly(bool readOnly) {
  if (readOnly == _readOnly) return;
  _readOnly = readOnly;
  UpdateStatus();
}

// Brings every control in line with _readOnly and the selection. Call it after any change to
// either; the Edit menu comes last so that it sees the new state.
void ParameterSetContentsEditor::UpdateStatus() {
  _list->setEnabled(!_readOnly);
  _addButton->setEnabled(!_readOnly);
  setAcceptDrops(!_readOnly);
  _deleteButton->setEnabled(!_readOnly && !_list->selectedItems().isEmpty());
  _list->UpdateEditMenu();
}

void ParameterSetContentsEditor::AddNewSets() {
  QStringList texts;
  // The texts are collected before the first append. They are copied as they stand, without
  // parsing, so a selected blank line yields another blank line.
  for (const QListWidgetItem* item : _list->selectedItems()) texts.append(item->text());
  if (texts.isEmpty()) texts.append(GetDisplayText(GetDefaultPattern()));
  for (const QString& text : texts) _list->scrollToItem(AppendLine(text));
  // New lines are not selected, so itemSelectionChanged does not fire for them and the status has
  // to be refreshed by hand.
  UpdateStatus();
  EmitDataChanged();
}

void ParameterSetContentsEditor::RemoveSelectedSets() {
  const QList<QListWidgetItem*> doomed = _list->selectedItems();
  if (doomed.isEmpty()) return;
  _fillDepth++;
  // Deleting an item also takes it out of the list widget. The loop runs over a separate list of
  // pointers, so the shrinking widget does not disturb it.
  for (QListWidgetItem* item : doomed) delete item;
  _fillDepth--;
  UpdateStatus();
  EmitDataChanged();
}

void ParameterSetContentsEditor::ItemRenamed(QListWidgetItem* item) {
  // Changes made by the editor itself stop here; without this test the setText below would call
  // this slot again.
  if (_fillDepth > 0 || item == nullptr) return;
  // Whatever parsed, in the order typed; nothing parsed leaves an empty line.
  const QString canonical = PatternText(ParseLine(item->text()));
  _fillDepth++;
  item->setText(canonical);
  _fillDepth--;
  EmitDataChanged();
}

// Sends all lines, freshly parsed, not just the changed one, so the owner can replace its copy
// outright.
void ParameterSetContentsEditor::EmitDataChanged() { emit UserChangedContents(GetContents(false)); }

void ParameterSetContentsEditor::BuildPatternMenu() {
  _patternMenu = new VexoPopupMenu(false, this, SLOT(PatternChosen(int, int, int, QAction*)), this);
  korvel::Hashtable<int16, VexoPopupMenu*> submenus;
  // IDs run -1, -2, -3 and on through all submenus without starting over, so an ID is unique in
  // the whole menu.
  int nextID = -1;
  auto it = GetAllValidSubcuePatterns().GetIterator(
      ValidSubcuePatternTable::Iterator::HTIT_FLAG_NOREGISTER);
  IndexedBlockAddressSet pattern;
  while (it.GetNextKey(pattern) == 0) {
    if (pattern.GetNumSlots() == 0) continue;
    const IndexRangeSet& first = pattern.GetSlots()[0];
    if (first.GetNumRanges() == 0) continue;
    // The first slot may hold several ranges; the pattern is filed once, under the lowest range
    // start. Ranges starting at -5 and -9 would file it under -9.
    int16 token = first.GetRangeAt(0).first;
    for (uint32 r = 1; r < first.GetNumRanges(); r++) {
      if (first.GetRangeAt(r).first < token) token = first.GetRangeAt(r).first;
    }
    // Only negative values serve as keywords here, so a pattern whose first slot has no negative
    // start gets no submenu.
    if (token >= 0) continue;
    VexoPopupMenu* submenu = nullptr;
    // A nonzero result means the keyword has no submenu yet, so its first pattern creates and
    // registers one, and later patterns join it.
    if (submenus.GetValue(token, submenu) != 0) {
      submenu = new VexoPopupMenu(false, this, SLOT(PatternChosen(int, int, int, QAction*)),
                                  _patternMenu);
      ControlPointAddress keyword;
      keyword.SetSlot(0, token);
      _patternMenu->InsertSubmenu(QString::fromUtf8(keyword.ToString().Cstr()), submenu);
      (void)submenus.Put(token, submenu);
    }
    (void)submenu->InsertItem(GetDisplayText(pattern), nextID--, true, false);
  }
}

void ParameterSetContentsEditor::ShowContextMenu(int row, QListWidgetItem&) {
  // The menu is built on the first right click and then kept. The row goes in as the object ID, as
  // the same menu serves every line.
  if (_patternMenu == nullptr) BuildPatternMenu();
  _patternMenu->Go(0, row, -1);
}

void ParameterSetContentsEditor::PatternChosen(int, int objectID, int, QAction* action) {
  if (_patternMenu == nullptr || action == nullptr) return;
  // The row is looked up afresh because lines may have gone since the menu opened; item() gives
  // null for a row out of range.
  QListWidgetItem* item = _list->item(objectID);
  if (item == nullptr) return;
  _fillDepth++;
  // The menu text is already in display form, so it becomes the line unchanged. The guard keeps
  // ItemRenamed from reporting too, leaving the single report below.
  item->setText(action->text());
  _fillDepth--;
  EmitDataChanged();
}

// ---------------------------------------------------------------------------------------------
// Clipboard and drops

bool ParameterSetContentsEditor::IsSetOnClipboard() {
  const QClipboard* clipboard = QApplication::clipboard();
  return clipboard != nullptr && !SetDragPayload(clipboard->mimeData()).isNull();
}

status_t ParameterSetContentsEditor::CopySelection() {
  VexoParameterSet set;
  SaveGUIToParameterSet(set, true);
  korvel::Message msg;
  // The description is added only if archiving worked; it gives the singular and plural names of
  // what was copied.
  if (set.SaveToArchive(msg) != 0 ||
      AddDBObjectDescription(msg, String(Tr("Address Pattern").toUtf8().constData()),
                             String(Tr("Address Patterns").toUtf8().constData())) != 0) {
    return korvel::B_ERROR;
  }
  return CopyMimeDataToClipboard(
      CreateMimeData(0, String("ParameterSet"), msg, GUIToString(true)));
}

status_t ParameterSetContentsEditor::PasteFromClipboard() {
  const QClipboard* clipboard = QApplication::clipboard();
  const QMimeData* mime = (clipboard != nullptr) ? clipboard->mimeData() : nullptr;
  // Rejects a missing clipboard, a null mime and other data types at once, which makes the
  // dereference on the next line valid.
  if (SetDragPayload(mime).isNull()) return korvel::B_ERROR;
  const MessageRef msg = DroppedMessage(*mime);
  VexoParameterSet set;
  if (!msg.IsValid() || set.SetFromArchive(*msg) != 0) return korvel::B_ERROR;
  SetGUIFromParameterSet(set, false);
  return korvel::B_NO_ERROR;
}

bool ParameterSetContentsEditor::DoDragOperationAux(const QMimeData* mime, bool drop) {
  if (SetDragPayload(mime).isNull()) return false;
  // A drag entering is judged by its header alone; the body is read only on the drop, so a drop
  // can be refused after its drag was accepted.
  if (!drop) return true;
  const MessageRef msg = DroppedMessage(*mime);
  if (!msg.IsValid()) return false;
  DBObjectArchiveTable archives;
  if (ParseDBObjectMessage(*msg, archives) == 0 && archives.HasItems()) {
    Queue<IndexedBlockAddressSet> working = GetContents(false);
    bool appended = false;
    auto it = archives.GetIterator(DBObjectArchiveTable::Iterator::HTIT_FLAG_NOREGISTER);
    MessageRef archive;
    while (it.GetNextValue(archive) == 0) {
      VexoParameterSet set;
      if (!archive.IsValid() || set.SetFromArchive(*archive) != 0) continue;
      const Queue<IndexedBlockAddressSet>& patterns = set.GetSets();
      for (uint32 i = patterns.GetNumItems(); i > 0; i--) {
        // The check runs against working, which already holds what this drop has added, so repeats
        // within the dropped sets are skipped as well. With Input 2 listed, sets {Input 1, 2, 3}
        // and {Aux 1, Input 3} add Input 3, Input 1 and Aux 1.
        if (HasPatternWithSlots(working, patterns[i - 1])) continue;
        (void)working.AddTail(patterns[i - 1]);
        appended = true;
      }
    }
    // With nothing new the list is not rebuilt, so the selection and blank lines stay and the
    // owner hears nothing.
    if (appended) {
      SetContents(working);
      EmitDataChanged();
    }
  }
  // The data was of the right type, so the drop counts as taken even if it added no line.
  return true;
}

void ParameterSetContentsEditor::dragEnterEvent(QDragEnterEvent* e) {
  // Qt sends the later move and drop events only to a widget that accepted the enter event.
  if (DoDragOperationAux(e->mimeData(), false)) e->acceptProposedAction();
}

void ParameterSetContentsEditor::dropEvent(QDropEvent* e) {
  if (DoDragOperationAux(e->mimeData(), true)) e->acceptProposedAction();
}

}  // namespace vexo
