// VexoTableWidgetObjects.cpp: creating, duplicating and deleting the table's objects. Each is a
// request to the server in a named batch; rows come and go only with the server's updates, and
// new or duplicated objects are selected by the auto-select mode when they arrive.
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/message/Message.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;

static const char kOutOfMemoryLine[] = "ERROR--OUT OF MEMORY!  (%s:%i)\n";
static const uint32 kDuplicateCommand = korvel::FourCC("CueF");
static const uint32 kDeleteCommand = korvel::FourCC("CueH");

// A command with one "!SnKy" path per object of ids, the last one first; empty for no ids or when
// the pool is out of messages.
static MessageRef MakeCommandFromIDs(const VexoTableWidget& table, uint32 what,
                                     const Hashtable<int32, VexoDBObject*>& ids) {
  if (ids.IsEmpty()) return MessageRef();
  MessageRef msg = korvel::GetMessageFromPool(what);
  if (!msg.IsValid()) return MessageRef();
  using Iterator = Hashtable<int32, VexoDBObject*>::Iterator;
  Iterator it(ids, Iterator::HTIT_FLAG_BACKWARDS | Iterator::HTIT_FLAG_NOREGISTER);
  int32 id;
  while (it.GetNextKey(id) == 0) {
    if (msg->AddString("!SnKy", table.GetPathForID(id)) != 0) return MessageRef();
  }
  return msg;
}

MessageRef VexoTableWidget::MakeCommandFromSelection(uint32 what, uint32* count) const {
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  if (count != nullptr) *count = selected.GetNumItems();
  return MakeCommandFromIDs(*this, what, selected);
}

status_t VexoTableWidget::UploadNewObject(const VexoDBObject& object, int32 position,
                                          const QString& autoName) {
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid() || object.SaveToArchive(*msg) != 0) return korvel::B_ERROR;
  if (object.GetName().IsEmpty() && !autoName.isEmpty() &&
      msg->AddString("autoname", String(autoName.toUtf8().constData())) != 0) {
    return korvel::B_ERROR;
  }
  String before;
  const uint32 at = static_cast<uint32>(position);
  if (at < _indexIDs.GetNumItems() && _indexIDs[at] >= 0) before = GetNodeNameForID(_indexIDs[at]);
  const uint32 flags = GetIndexNodePath().HasChars() ? kUploadFlagInsertIntoIndex : 0;
  return GetAutomationGateway()->UploadAutomationNodeValue(
      GetBasePath(), msg, flags, before.HasChars() ? before.Cstr() : nullptr, nullptr);
}

void VexoTableWidget::NewItemRequested() { NewItemRequested(nullptr, true); }

void VexoTableWidget::NewItemRequested(const char* autoNameUtf8, bool isNew) {
  VexoDBObject* object = CreateObject();
  if (object == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
    return;
  }
  const QString autoName = (autoNameUtf8 != nullptr) ? QString::fromUtf8(autoNameUtf8)
                           : _autoNameNewItems       ? _singularName
                                                     : QString();
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(String(tr("Create %1").arg(_singularName).toUtf8().constData()));
  if (BeginAutoSelectMode(isNew ? GetNewItemAutoSelectTag() : GetDuplicateItemAutoSelectTag()) == 0) {
    (void)UploadNewObject(*object, -1, autoName);
    (void)EndAutoSelectMode();
  }
  (void)gw->EndGatewayOperationBatch();
  delete object;
}

status_t VexoTableWidget::NewRequested() {
  NewItemRequested();
  return korvel::B_NO_ERROR;
}

void VexoTableWidget::DuplicateItemRequested() {
  // The menus offer Duplicate only while the table takes edits; a call that comes anyway (a key
  // press before the menus caught up) is refused here too.
  if (!AcceptsEdits()) return;
  if (BeginAutoSelectMode(GetDuplicateItemAutoSelectTag()) != 0) return;
  (void)SendMessageToGateway(MakeCommandFromSelection(kDuplicateCommand, nullptr),
                             tr("Duplicate %1").arg(_pluralName));
  (void)EndAutoSelectMode();
}

status_t VexoTableWidget::DuplicateRequested() {
  DuplicateItemRequested();
  return korvel::B_NO_ERROR;
}

void VexoTableWidget::DeleteItemRequested() {
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  DeleteObjectsAux(selected);
}

void VexoTableWidget::DeleteObjectsAux(const Hashtable<int32, VexoDBObject*>& ids) {
  // Only the objects that may be deleted go, whatever the menus offered.
  if (!AcceptsEdits()) return;
  Hashtable<int32, VexoDBObject*> doomed;
  auto it = ids.GetIterator(Hashtable<int32, VexoDBObject*>::Iterator::HTIT_FLAG_NOREGISTER);
  int32 id;
  VexoDBObject* obj;
  while (it.GetNextKeyAndValue(id, obj) == 0) {
    if (obj != nullptr && obj->IsDeletable() && IsObjectAccessAllowed(GetEditTableRowsAccessCode(), id)) {
      (void)doomed.Put(id, obj);
    }
  }
  MessageRef msg = MakeCommandFromIDs(*this, kDeleteCommand, doomed);
  if (!msg.IsValid()) return;
  const String key = GetReferenceKey();
  if (key.HasChars() && msg->AddString("checkrefs", key) != 0) return;
  const QString& item = (doomed.GetNumItems() == 1) ? _singularName : _pluralName;
  (void)SendMessageToGateway(msg, tr("Delete %1").arg(item));
}

status_t VexoTableWidget::DeleteRequested(bool) {
  if (selectionModel()->selectedIndexes().isEmpty()) return korvel::B_ERROR;
  DeleteItemRequested();
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
