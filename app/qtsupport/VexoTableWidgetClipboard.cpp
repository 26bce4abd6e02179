// VexoTableWidgetClipboard.cpp: copy, cut and paste of the table's objects. Objects without
// children travel as their archives; objects with children as the whole node subtrees, which the
// server sends in reply to a subtree request, so their copy (and the delete of a cut) completes
// when that reply arrives.
#include <QApplication>
#include <QClipboard>

#include "app/db/DBObjectMessage.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/TableTransferSupport.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;
using transfer::kOutOfMemoryLine;
using transfer::Utf8;

namespace {

// Gives null when there is no clipboard; what it gives otherwise belongs to the clipboard, so
// callers read it at once and don't keep it.
const QMimeData* ClipboardMimeData() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return (clipboard != nullptr) ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

}  // namespace

// Builds the archive message for objects without children. It is all or nothing: if one entry
// can't be stored, or the message or its description fails, the result is an invalid reference,
// which CopyRequested turns into an error.
MessageRef VexoTableWidget::MakeObjectsMessage(const Hashtable<int32, VexoDBObject*>& objects) const {
  DBObjectTable table;
  auto it = objects.GetIterator(Hashtable<int32, VexoDBObject*>::Iterator::HTIT_FLAG_NOREGISTER);
  int32 id;
  VexoDBObject* obj;
  while (it.GetNextKeyAndValue(id, obj) == 0) {
    if (table.Put(id, obj) != 0) return MessageRef();
  }
  MessageRef msg = MakeDBObjectMessage(table);
  if (!msg.IsValid() || AddDBObjectDescription(*msg, Utf8(_singularName), Utf8(_pluralName)) != 0) {
    return MessageRef();
  }
  return msg;
}

// Sends one request for all the objects' node paths. The answer comes later to
// AutomationNodesRequestReturned, since this table is given as the receiver, and the tag is what
// ties that answer to its request.
status_t VexoTableWidget::RequestObjectSubtrees(const Hashtable<int32, VexoDBObject*>& objects,
                                                const String& tag) {
  korvel::Queue<String> paths;
  for (uint32 i = 0; i < objects.GetNumItems(); i++) {
    if (paths.AddTail(GetPathForID(*objects.GetKeyAt(i))) != 0) return korvel::B_ERROR;
  }
  return GetAutomationGateway()->RequestAutomationNodeSubtrees(
      paths, korvel::Queue<korvel::QueryFilterRef>(), tag, transfer::kNoDepthLimit, this);
}

// Text of the selected rows, one per line with a newline after the last as well. A negative id
// means the selection alone. An id outside the selection replaces it: with rows 1 and 2 selected,
// id 2 gives both rows but id 5 gives row 5 alone.
QString VexoTableWidget::GetSelectedItemsText(int32 id) const {
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  if (id >= 0 && !selected.ContainsKey(id)) {
    // The null object does no harm here, as the loop below reads just the keys.
    selected.Clear();
    (void)selected.Put(id, nullptr);
  }
  QString text;
  for (uint32 i = 0; i < selected.GetNumItems(); i++) {
    text += GetItemText(*selected.GetKeyAt(i));
    text += QLatin1Char('\n');
  }
  return text;
}

// For objects without children the clipboard is filled on return. For objects with children,
// success means only that the request went out; the clipboard stays empty until the reply arrives.
status_t VexoTableWidget::CopyRequested() {
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  if (selected.IsEmpty()) return korvel::B_ERROR;
  if (!ItemsHaveChildren()) {
    MessageRef msg = MakeObjectsMessage(selected);
    if (!msg.IsValid()) return korvel::B_ERROR;
    return CopyMimeDataToClipboard(
        CreateMimeData(_serverID, GetDragDropKeyString(), *msg, GetSelectedItemsText(-1)));
  }

  IAutomationUpdateGateway* gw = GetAutomationGateway();
  // One subtree copy is outstanding at a time, so an earlier request is cancelled before the new
  // one takes over the tag.
  if (_pendingCopyTag.HasChars()) {
    (void)gw->CancelAutomationNodeSubtreesRequest(_pendingCopyTag, this);
    _pendingCopyTag = String();
  }
  // A cut still waiting for its copy is given up with it: its objects stay.
  _pendingCutTag = String();
  _pendingCutIDs.Clear();
  // The largest 64-bit number has 20 digits, so 24 bytes hold any counter value and its
  // terminator.
  char tag[24];
  // The counter gives each request its own tag, "0", then "1", so a late reply to an earlier copy
  // can't be taken for the current one.
  snprintf(tag, sizeof(tag), "%lu", static_cast<unsigned long>(_copyRequestCounter++));
  _pendingCopyTag = tag;
  if (RequestObjectSubtrees(selected, _pendingCopyTag) != 0) {
    _pendingCopyTag = String();
    return korvel::B_ERROR;
  }
  // Cleared once the request is out, so that the old contents can't be pasted as if they were this
  // copy. A request that fails leaves the clipboard as it was.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear(QClipboard::Clipboard);
  return korvel::B_NO_ERROR;
}

// An empty selection is refused by CopyRequested, so neither branch needs its own check and
// nothing is deleted.
status_t VexoTableWidget::CutRequested() {
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  const QString batch = tr("Cut %1").arg(selected.GetNumItems() == 1 ? _singularName : _pluralName);
  if (ItemsHaveChildren()) {
    // The delete waits for the copy's reply: were it sent now, a reply that never comes would
    // lose the objects.
    if (CopyRequested() != 0) return korvel::B_ERROR;
    // Set after CopyRequested, which empties the pending cut itself; set before, the cut would be
    // forgotten.
    _pendingCutTag = _pendingCopyTag;
    _pendingCutBatch = batch;
    // The ids are kept rather than the object pointers, because objects can go away before the
    // reply comes.
    for (uint32 i = 0; i < selected.GetNumItems(); i++) (void)_pendingCutIDs.AddTail(*selected.GetKeyAt(i));
    return korvel::B_NO_ERROR;
  }
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  // Here the copy is complete when CopyRequested returns, so the delete can follow at once, and
  // only if the copy succeeded.
  gw->BeginGatewayOperationBatch(Utf8(batch));
  const status_t ret = CopyRequested();
  if (ret == 0) DeleteObjectsAux(selected);
  (void)gw->EndGatewayOperationBatch();
  return ret;
}

status_t VexoTableWidget::PasteRequested() {
  if (!AcceptsEdits()) return korvel::B_ERROR;
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  // The lowest selected row on screen, that is the highest index, is the paste position: rows 0
  // and 2 give 2, no selection gives -1.
  int32 row = -1;
  for (uint32 i = 0; i < selected.GetNumItems(); i++) {
    row = std::max(row, GetRowForID(*selected.GetKeyAt(i)));
  }
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(
      Utf8(tr("Paste %1").arg(selected.GetNumItems() == 1 ? _singularName : _pluralName)));
  // The last argument makes the call carry out the paste; IsPasteAvailable passes false to the
  // same function to ask only.
  const bool taken = DoDragOperationAux(false, row, ClipboardMimeData(), true);
  (void)gw->EndGatewayOperationBatch();
  return taken ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

bool VexoTableWidget::IsPasteAvailable() const {
  if (!AcceptsEdits()) return false;
  const QMimeData* mime = ClipboardMimeData();
  // Checking only fills the type-code cache; nothing else of the table changes.
  return mime != nullptr &&
         const_cast<VexoTableWidget*>(this)->DoDragOperationAux(false, -1, mime, false);
}

void VexoTableWidget::AutomationNodesRequestReturned(const String& tag, const MessageRef& msg) {
  if (!msg.IsValid()) return;
  if (msg->AddBool("__deep", true) != 0) return;
  (void)AddDBObjectDescription(*msg, Utf8(_singularName), Utf8(_pluralName));

  if (tag.StartsWith("__asyncdrag")) {
    StoreDeepDragSubtrees(tag, msg);
    return;
  }
  // The empty tag is tested on its own because _pendingCopyTag is empty while no copy is
  // outstanding, and the two would otherwise match.
  if (tag.IsEmpty() || tag != _pendingCopyTag) return;
  _pendingCopyTag = String();
  msg->what = GetObjectTypeCode();
  (void)CopyMimeDataToClipboard(
      CreateMimeData(_serverID, GetDragDropKeyString(), *msg, GetSelectedItemsText(-1)));

  // A plain copy ends here, as its _pendingCutTag is empty.
  if (tag != _pendingCutTag) return;
  // The copy is safe on the clipboard: now the cut objects go, those still here.
  Hashtable<int32, VexoDBObject*> doomed;
  // If memory runs out while the list is built, the whole delete is dropped rather than carried
  // out for some of the objects.
  for (uint32 i = 0; i < _pendingCutIDs.GetNumItems(); i++) {
    VexoDBObject* const* obj = _objects.GetValue(_pendingCutIDs[i]);
    if (obj != nullptr && doomed.Put(_pendingCutIDs[i], *obj) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
      _pendingCutTag = String();
      _pendingCutIDs.Clear();
      return;
    }
  }
  // The pending state is emptied before the gateway is called, so code that the delete runs back
  // into finds no cut pending. The batch name dates from the cut, as the selection may have
  // changed since.
  const QString batch = _pendingCutBatch;
  _pendingCutTag = String();
  _pendingCutIDs.Clear();
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(Utf8(batch));
  DeleteObjectsAux(doomed);
  (void)gw->EndGatewayOperationBatch();
}

}  // namespace vexo
