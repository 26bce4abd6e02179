/*
 * Carries out Edit menu requests for a widget. The simple target archives its holder's value and
 * puts it on the clipboard as mime data, and it pastes through the drop routine that drag and drop
 * uses. What it offers depends on the holder, the subscriber's state and what the clipboard holds
 * at that moment. The proxy target passes requests on to another target, and one process-wide hook
 * connects targets to the window layer.
 */
#include "app/qtsupport/ClipboardTarget.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/DragDropData.h"

namespace vexo {

namespace {

// Shared by all targets: setting a hook replaces the previous one, and setting null turns the
// updates off.
IClipboardTarget::EditMenuUpdateHook gEditMenuHook = nullptr;

// The clipboard keeps ownership of the data, and the pointer can go stale once control returns to
// the event loop, so fetch it anew for each request and don't store it.
const QMimeData* ClipboardData() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return (clipboard != nullptr) ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

}  // namespace

// The delete runs only after a successful copy, so a failed copy leaves the items in place. Both
// calls are virtual, so a target gets this behaviour from its own copy and delete.
status_t IClipboardTarget::CutRequested() {
  return (CopyRequested() == korvel::B_NO_ERROR) ? DeleteRequested(false) : korvel::B_ERROR;
}
status_t IClipboardTarget::LockItemsRequested() { return korvel::B_ERROR; }
status_t IClipboardTarget::UnlockItemsRequested() { return korvel::B_ERROR; }
status_t IClipboardTarget::EnableItemsRequested() { return korvel::B_ERROR; }
status_t IClipboardTarget::DisableItemsRequested() { return korvel::B_ERROR; }
status_t IClipboardTarget::UniquifyItemsRequested() { return korvel::B_ERROR; }
status_t IClipboardTarget::ShareifyItemsRequested() { return korvel::B_ERROR; }
status_t IClipboardTarget::FilterCPsItemsRequested() { return korvel::B_ERROR; }

void IClipboardTarget::UpdateEditMenu() {
  if (gEditMenuHook != nullptr) gEditMenuHook(*this);
}

void IClipboardTarget::SetEditMenuUpdateHook(EditMenuUpdateHook hook) { gEditMenuHook = hook; }

uint32 SimpleClipboardTarget::GetAvailableClipboardActions(uint32& selectedCount,
                                                           uint32& markedCount) const {
  // Written before the holder test, so the early return reports zero counts too.
  selectedCount = 0;
  markedCount = 0;
  if (_holder == nullptr) return 0;
  uint32 actions = 0;
  // A null subscriber passes both tests, which lets a widget group copy and paste. Copy doesn't
  // ask whether input is accepted, because it changes nothing in the control.
  if (_subscriber == nullptr || _subscriber->GetSubscribedAddress()[0] != 0) {
    actions |= kClipboardActionCopy;
  }
  if ((_subscriber == nullptr || _subscriber->IsAcceptingUserInput()) &&
      CanMixerWidgetAcceptPasteData(*_holder, ClipboardData())) {
    actions |= kClipboardActionPaste;
  }
  return actions;
}

status_t SimpleClipboardTarget::CopyRequested() {
  if (_holder == nullptr) return korvel::B_ERROR;
  korvel::Message archive;
  // An archive without fields counts as a failure, so the clipboard keeps its old contents.
  if (_holder->SaveValueToArchive(archive, 0) != korvel::B_NO_ERROR || !archive.HasNames()) {
    return korvel::B_ERROR;
  }
  return CopyMimeDataToClipboard(
      CreateMimeData(0, _holder->GetDataTypeKeyString(), archive,
                     QString::fromUtf8(_holder->GetTextDescription().Cstr())));
}

status_t SimpleClipboardTarget::PasteRequested() {
  const QMimeData* mime = ClipboardData();
  if (_holder == nullptr || mime == nullptr) return korvel::B_ERROR;
  // The last argument is false for a paste; the drag handlers of the control widgets pass true.
  return DoMixerWidgetDragOperation(kDragOpDrop, *_holder, mime, false) ? korvel::B_NO_ERROR
                                                                       : korvel::B_ERROR;
}

QString SimpleClipboardTarget::GetClipboardItemTypeName(bool) const {
  return QCoreApplication::translate("SimpleClipboardTarget", "Control Point Value");
}

uint32 ProxyClipboardTarget::GetAvailableClipboardActions(uint32& selectedCount,
                                                          uint32& markedCount) const {
  return (_target != nullptr) ? _target->GetAvailableClipboardActions(selectedCount, markedCount)
                              : 0;
}

// The first argument is the signature to define, the second the call made on the target; they
// differ only where a parameter needs its type.
#define VEXO_FORWARD_CLIPBOARD_REQUEST(name, call)                   \
  status_t ProxyClipboardTarget::name {                              \
    return (_target != nullptr) ? _target->call : korvel::B_ERROR;   \
  }

// Cut is forwarded whole, so the target's own override runs. A request with a default body in the
// interface must be listed here as well, or the proxy would refuse it without asking its target.
VEXO_FORWARD_CLIPBOARD_REQUEST(NewRequested(), NewRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(DuplicateRequested(), DuplicateRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(DeleteRequested(bool isByDeleteKey), DeleteRequested(isByDeleteKey))
VEXO_FORWARD_CLIPBOARD_REQUEST(CutRequested(), CutRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(CopyRequested(), CopyRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(PasteRequested(), PasteRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(SelectAllRequested(), SelectAllRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(SelectRequested(), SelectRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(LockItemsRequested(), LockItemsRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(UnlockItemsRequested(), UnlockItemsRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(EnableItemsRequested(), EnableItemsRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(DisableItemsRequested(), DisableItemsRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(UniquifyItemsRequested(), UniquifyItemsRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(ShareifyItemsRequested(), ShareifyItemsRequested())
VEXO_FORWARD_CLIPBOARD_REQUEST(FilterCPsItemsRequested(), FilterCPsItemsRequested())

#undef VEXO_FORWARD_CLIPBOARD_REQUEST

QString ProxyClipboardTarget::GetClipboardItemTypeName(bool plural) const {
  return (_target != nullptr) ? _target->GetClipboardItemTypeName(plural)
                              : QStringLiteral("???");
}

}  // namespace vexo
