// The console window's Edit menu: it acts on the window's clipboard target (the focused widget
// that is one, or the last one that was), words its entries with the target's item names and
// enables them by the target's action bits.
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "app/db/DBObjectMessage.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/DragDropData.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("vexo::VexoStandardWindow", text);
}

// How an entry's text is made: the verb and the item type name (singular for one selected item,
// else plural), the verb and the singular, the verb and the plural, the plural with "...", the
// Paste wording, or the text as built.
enum EntryWording { kItemName, kSingular, kPlural, kPluralEllipsis, kPasteWording, kAsBuilt };

struct EditEntry {
  const char* entry;  // the kept menu entry
  const char* verb;
  EntryWording wording;
};

// In bit order: entry i is enabled by action bit (1 << i).
const EditEntry kEditEntries[] = {
    {"New", "New", kSingular},
    {"Duplicate", "Duplicate", kItemName},
    {"Delete", "Delete", kItemName},
    {"Cut", "Cut", kItemName},
    {"Copy", "Copy", kItemName},
    {"Paste", "Paste", kPasteWording},
    {"Select All", "Select All", kPlural},
    {"Select", "Select", kPluralEllipsis},
    {"Lock", "Lock", kItemName},
    {"Unlock", "Unlock", kItemName},
    {"Enable", "Enable", kItemName},
    {"Disable", "Disable", kItemName},
    {"Individualize Subcues", "Uniquify", kAsBuilt},
    {"Share Subcues", "Shareify", kAsBuilt},
    {"Batch Modify Control Point Entries", "Filter", kAsBuilt},
};

// The object description of the program's drag data on the clipboard; empty when the clipboard
// holds other data, or its message does not unflatten or carries no description.
QString ClipboardObjectDescription() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = (clipboard != nullptr) ? clipboard->mimeData(QClipboard::Clipboard)
                                                 : nullptr;
  if (mime == nullptr) return QString();
  const DragOpData op(kDragOpDrop, *mime);
  korvel::MessageRef msg;
  int32 modifiers = 0;
  if (GetDroppedDataMessage(op, msg, modifiers) != korvel::B_NO_ERROR || !msg()) return QString();
  korvel::String desc;
  if (ParseDBObjectDescription(*msg(), desc) != korvel::B_NO_ERROR) return QString();
  return QString::fromUtf8(desc.Cstr());
}

// A target's request for an Edit menu update goes to the console window that holds its widget.
void UpdateEditMenuOfTargetWindow(IClipboardTarget& target) {
  QWidget* widget = dynamic_cast<QWidget*>(&target);
  if (widget == nullptr) return;
  if (VexoStandardWindow* w = qobject_cast<VexoStandardWindow*>(widget->window())) {
    w->UpdateEditMenuFor(&target);
  }
}

struct EditMenuHookInstaller {
  EditMenuHookInstaller() { IClipboardTarget::SetEditMenuUpdateHook(UpdateEditMenuOfTargetWindow); }
} gEditMenuHookInstaller;

}  // namespace

IClipboardTarget* VexoStandardWindow::GetClipboardTarget() const {
  if (QWidget* focus = focusWidget()) {
    if (IClipboardTarget* t = dynamic_cast<IClipboardTarget*>(focus)) return t;
  }
  return _clipboardTarget.isNull() ? nullptr : dynamic_cast<IClipboardTarget*>(_clipboardTarget.data());
}

void VexoStandardWindow::TrackClipboardTargetFocus(QObject* object, QEvent* event) {
  if (dynamic_cast<IClipboardTarget*>(object) == nullptr) return;
  if (event->type() == QEvent::FocusOut) {
    if (_clipboardTarget.data() != object) _clipboardTarget = object;
  } else if (event->type() == QEvent::FocusIn) {
    _clipboardTarget = nullptr;
  }
}

void VexoStandardWindow::UpdateEditMenuFor(IClipboardTarget* target) {
  IClipboardTarget* current = GetClipboardTarget();
  if (current == nullptr || current == target) {
    QTimer::singleShot(0, this, &VexoStandardWindow::UpdateEditMenuAsync);
  }
}

void VexoStandardWindow::UpdateEditMenuAsync() {
  IClipboardTarget* target = GetClipboardTarget();
  if (target == nullptr) return;
  uint32 selected = 0;
  uint32 marked = 0;
  const uint32 actions = target->GetAvailableClipboardActions(selected, marked);
  const QString singular = target->GetClipboardItemTypeName(false);
  const QString plural = target->GetClipboardItemTypeName(true);
  const QString itemName = (selected == 1) ? singular : plural;
  const int count = static_cast<int>(sizeof(kEditEntries) / sizeof(kEditEntries[0]));
  for (int i = 0; i < count; i++) {
    const EditEntry& e = kEditEntries[i];
    QAction* action = GetMenuAction(e.entry);
    if (action == nullptr) continue;
    const QString verb = Tr(e.verb) + QLatin1Char(' ');
    switch (e.wording) {
      case kItemName:
        action->setText(verb + itemName);
        break;
      case kSingular:
        action->setText(verb + singular);
        break;
      case kPlural:
        action->setText(verb + plural);
        break;
      case kPluralEllipsis:
        action->setText(verb + plural + QStringLiteral("..."));
        break;
      case kPasteWording: {
        const QString desc = ClipboardObjectDescription();
        action->setText(verb + (desc.isEmpty() ? plural : desc));
        break;
      }
      case kAsBuilt:
        break;
    }
    action->setEnabled((actions & (1u << i)) != 0);
  }
  SetEditSelection(selected, marked, itemName);
}

// Each request goes to the current target (none: dropped); the target reports its own failures,
// and the menu follows what the request changed.
#define VEXO_EDIT_REQUEST(slot, call)                 \
  void VexoStandardWindow::slot {                     \
    IClipboardTarget* target = GetClipboardTarget();  \
    if (target == nullptr) return;                    \
    (void)target->call;                               \
    UpdateEditMenuFor(target);                        \
  }

VEXO_EDIT_REQUEST(NewRequested(), NewRequested())
VEXO_EDIT_REQUEST(DuplicateRequested(), DuplicateRequested())
VEXO_EDIT_REQUEST(DeleteRequested(bool isByDeleteKey), DeleteRequested(isByDeleteKey))
VEXO_EDIT_REQUEST(CutRequested(), CutRequested())
VEXO_EDIT_REQUEST(CopyRequested(), CopyRequested())
VEXO_EDIT_REQUEST(PasteRequested(), PasteRequested())
VEXO_EDIT_REQUEST(SelectAllRequested(), SelectAllRequested())
VEXO_EDIT_REQUEST(SelectRequested(), SelectRequested())
VEXO_EDIT_REQUEST(LockItemsRequested(), LockItemsRequested())
VEXO_EDIT_REQUEST(UnlockItemsRequested(), UnlockItemsRequested())
VEXO_EDIT_REQUEST(EnableItemsRequested(), EnableItemsRequested())
VEXO_EDIT_REQUEST(DisableItemsRequested(), DisableItemsRequested())
VEXO_EDIT_REQUEST(UniquifyItemsRequested(), UniquifyItemsRequested())
VEXO_EDIT_REQUEST(ShareifyItemsRequested(), ShareifyItemsRequested())
VEXO_EDIT_REQUEST(FilterCPsItemsRequested(), FilterCPsItemsRequested())

#undef VEXO_EDIT_REQUEST

void VexoStandardWindow::DeleteRequestedAux() { DeleteRequested(false); }

}  // namespace vexo
