// VexoTableWidgetDrag.cpp: dragging the table's objects and taking drops and pastes. What arrives
// becomes server requests (new objects, moved index entries, uploaded subtrees) in named
// batches; the rows change only when the server's updates come back.
//
// Objects with children are dragged as a pending key "__asyncdrag:<source id>:<slot>": the
// source stores their subtrees, when the server sends them, as that node of the host daemon that
// every console of this computer shares, and the drop target waits for the node there. A table
// keeps the nodes of its last ten deep drags; a waiting drop is forgotten after a timeout or when
// a link goes down.
//
// The host daemon tells a link of every change but its own, so a drop onto a table on the same
// host link as the source (the same window) would never hear of the node. The subtrees this
// process stored are therefore also kept here, by key and host link, and such a drop takes them
// from here: when they are stored already, at once; else when they arrive.
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/db/DBObjectMessage.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/TableTransferSupport.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;
using transfer::kOutOfMemoryLine;
using transfer::Utf8;

namespace {

const uint32 kDragSlots = 20;
const uint32 kKeptDrags = 10;

VexoTableWidget::DragRunner gDragRunner = nullptr;

String PendingKey(uint64 sourceID, uint32 slot) {
  char buf[64];
  snprintf(buf, sizeof(buf), "__asyncdrag:%llu:%lu", static_cast<unsigned long long>(sourceID),
           static_cast<unsigned long>(slot));
  return String(buf);
}

String HostPattern(const String& key) { return String("/*/*/") + key; }

// A deep drag's subtrees as this process stored them at the host daemon, and the link they went
// through (compared, never used: a table on another link hears of them from the daemon).
struct LocalDeepDrag {
  const IAutomationUpdateGateway* host = nullptr;
  MessageRef subtrees;
};
// Both live as long as the process: the held messages must not go back to their pool after it.
Hashtable<String, LocalDeepDrag>& LocalDeepDrags() {
  static auto* drags = new Hashtable<String, LocalDeepDrag>;
  return *drags;
}
// The tables of this process that have drops waiting (gone ones read as null).
std::vector<QPointer<VexoTableWidget>>& WaitingTables() {
  static auto* tables = new std::vector<QPointer<VexoTableWidget>>;
  return *tables;
}

// Clears a flag when it goes out of scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : _flag(flag) { _flag = true; }
  ~FlagScope() { _flag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& _flag;
};

}  // namespace

void VexoTableWidget::SetDragRunner(DragRunner runner) { gDragRunner = runner; }

void VexoTableWidget::StartObjectsDrag(int32 pressedID,
                                       const Hashtable<int32, VexoDBObject*>& objects) {
  if (_serverID == 0 || objects.IsEmpty()) return;
  MessageRef msg = MakeObjectsMessage(objects);
  if (!msg.IsValid()) return;
  if (ItemsHaveChildren()) {
    IAutomationUpdateGateway* host = GetHostGateway();
    // The node of the drag ten back goes, so the host daemon keeps this table's last ten.
    const String old = PendingKey(_dragSourceID, (_asyncDragCounter + kKeptDrags) % kDragSlots);
    (void)host->UploadAutomationNodeValue(old, MessageRef(), 0, nullptr, nullptr);
    (void)LocalDeepDrags().Remove(old);
    const String key = PendingKey(_dragSourceID, _asyncDragCounter);
    _asyncDragCounter = (_asyncDragCounter + 1) % kDragSlots;
    // Without its key or its subtrees on the way the drag would promise what never comes.
    if (msg->AddString("__pendingkey", key) != 0 || RequestObjectSubtrees(objects, key) != 0) return;
  }
  QMimeData* mime =
      CreateMimeData(_serverID, GetDragDropKeyString(), *msg, GetSelectedItemsText(pressedID));
  if (mime == nullptr) return;
  FlagScope own(_ownDragActive);
  (void)((gDragRunner != nullptr) ? gDragRunner(this, mime) : StartDrag(this, mime));
}

bool VexoTableWidget::IsOwnDrag(const QDropEvent* e) const {
  const QObject* source = e->source();
  return _ownDragActive || (source != nullptr && (source == this || source == viewport()));
}

void VexoTableWidget::dragEnterEvent(QDragEnterEvent* e) {
  if (AcceptsEdits() && TableDragEnterEvent(e)) {
    _dragAccepted = true;
    QTableView::dragEnterEvent(e);
    e->acceptProposedAction();
    e->accept();
  } else {
    _dragAccepted = false;
    e->ignore();
  }
}

bool VexoTableWidget::TableDragEnterEvent(QDragEnterEvent* e) {
  const int row = rowAt(e->position().toPoint().y());
  return DoDragOperationAux(IsOwnDrag(e), row, e->mimeData(), false);
}

void VexoTableWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (TableDragMoveEvent(e)) {
    QTableView::dragMoveEvent(e);  // auto-scrolls
    e->acceptProposedAction();
    e->accept();
  }
  if (_dragAccepted && GetIndexNodePath().HasChars()) {
    SetDragDropIndicator(GetDragRowAt(e->position().toPoint().y()));
  }
}

bool VexoTableWidget::TableDragMoveEvent(QDragMoveEvent*) { return AcceptsEdits(); }

void VexoTableWidget::dragLeaveEvent(QDragLeaveEvent* e) {
  QTableView::dragLeaveEvent(e);
  _dragAccepted = false;
  SetDragDropIndicator(-1);
  TableDragLeaveEvent(e);
}

void VexoTableWidget::TableDragLeaveEvent(QDragLeaveEvent*) {}

void VexoTableWidget::dropEvent(QDropEvent* e) {
  _dragAccepted = false;
  const bool taken = AcceptsEdits() && TableDropEvent(e);
  SetDragDropIndicator(-1);
  QTableView::dropEvent(e);
  if (taken) {
    e->acceptProposedAction();
    e->accept();
  }
}

bool VexoTableWidget::TableDropEvent(QDropEvent* e) {
  return DoDragOperationAux(IsOwnDrag(e), GetDragRowAt(e->position().toPoint().y()), e->mimeData(),
                            true);
}

int VexoTableWidget::GetDragRowAt(int y) const {
  const int rows = model()->rowCount();
  const QHeaderView* header = horizontalHeader();
  int column = -1;
  for (int v = 0; v < header->count() && column < 0; v++) {
    const int logical = header->logicalIndex(v);
    if (!header->isSectionHidden(logical)) column = logical;
  }
  if (column < 0) return rows;
  const int row = rowAt(y);
  if (row < 0) return rows;
  const int last = rows - 1;
  const int middle = visualRect(model()->index(last, column)).top() + rowHeight(last) / 2;
  return (y < middle) ? row : rows;
}

bool VexoTableWidget::DoDragOperationAux(bool reorder, int row, const QMimeData* mime,
                                         bool perform) {
  if (mime == nullptr) return false;
  uint32 what = 0, bodyLength = 0;
  uint64 sourceID = 0;
  int32 modifiers = 0;
  String typeKey;
  const QByteArray data =
      ParseDragHeaderFromMIME(*mime, what, sourceID, modifiers, typeKey, bodyLength);
  if (data.isNull()) return false;
  if (!AcceptsDropTypeCode(what, typeKey)) return false;
  if (reorder && GetIndexNodePath().IsEmpty()) return false;
  if (!perform) return true;

  DragOpData op(kDragOpDrop, *mime);
  MessageRef msg;
  int32 ignored = 0;
  if (GetDroppedDataMessage(op, msg, ignored) != 0) return false;
  const char* key = nullptr;
  if (msg->FindString("__pendingkey", key) != 0) {
    return HandleDropMessageAux(msg, typeKey, row, reorder);
  }

  AsyncDragData pending;
  pending.key = typeKey;
  pending.row = row;
  pending.flag = reorder;
  pending.serial = ++_pendingDropSerial;
  const String pendingKey(key);
  IAutomationUpdateGateway* host = GetHostGateway();
  if (_pendingDrops.ContainsKey(pendingKey)) {
    (void)host->RemoveAutomationSubscription(HostPattern(pendingKey), korvel::QueryFilterRef(),
                                             &_hostProxy);
  }
  if (_pendingDrops.Put(pendingKey, pending) != 0) return true;
  if (host->AddAutomationSubscription(HostPattern(pendingKey), korvel::QueryFilterRef(), &_hostProxy,
                                      false) != 0) {
    (void)_pendingDrops.Remove(pendingKey);
    return true;
  }
  // A source that never delivers must not leave the drop waiting for ever.
  const uint64 serial = pending.serial;
  QTimer::singleShot(_pendingDropTimeoutMs, this, [this, pendingKey, serial] {
    const AsyncDragData* p = _pendingDrops.GetValue(pendingKey);
    if (p != nullptr && p->serial == serial) ForgetPendingDrop(pendingKey);
  });
  const LocalDeepDrag* local = LocalDeepDrags().GetValue(pendingKey);
  if (local != nullptr && local->host == host) {
    const MessageRef subtrees = local->subtrees;
    CompletePendingDrop(pendingKey, subtrees);
    return true;
  }
  std::vector<QPointer<VexoTableWidget>>& waiting = WaitingTables();
  if (std::find(waiting.begin(), waiting.end(), this) == waiting.end()) {
    waiting.push_back(QPointer<VexoTableWidget>(this));
  }
  return true;
}

void VexoTableWidget::StoreDeepDragSubtrees(const String& key, const MessageRef& subtrees) {
  IAutomationUpdateGateway* host = GetHostGateway();
  (void)host->UploadAutomationNodeValue(key, subtrees, 0, nullptr, nullptr);
  LocalDeepDrag local;
  local.host = host;
  local.subtrees = subtrees;
  if (LocalDeepDrags().Put(key, local) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
  }
  // Drops on this link that wait for the key hear of it only from here; the list is copied as a
  // completed drop may start or end other waits.
  const std::vector<QPointer<VexoTableWidget>> waiting = WaitingTables();
  for (const QPointer<VexoTableWidget>& t : waiting) {
    if (!t.isNull() && t->GetHostGateway() == host && t->_pendingDrops.ContainsKey(key)) {
      t->CompletePendingDrop(key, subtrees);
    }
  }
  std::vector<QPointer<VexoTableWidget>>& tables = WaitingTables();
  tables.erase(std::remove_if(tables.begin(), tables.end(),
                              [](const QPointer<VexoTableWidget>& t) {
                                return t.isNull() || t->_pendingDrops.IsEmpty();
                              }),
               tables.end());
}

void VexoTableWidget::ForgetPendingDrop(const String& key) {
  if (_pendingDrops.Remove(key) != 0) return;
  (void)GetHostGateway()->RemoveAutomationSubscription(HostPattern(key), korvel::QueryFilterRef(),
                                                       &_hostProxy);
}

void VexoTableWidget::ForgetPendingDrops() {
  while (_pendingDrops.HasItems()) ForgetPendingDrop(*_pendingDrops.GetKeyAt(0));
}

void VexoTableWidget::ForgetPendingTransfers() {
  ForgetPendingDrops();
  _pendingCutTag = String();
  _pendingCutIDs.Clear();
}

void VexoTableWidget::HostAutomationEntryUpdated(const String& path, const MessageRef& msg) {
  if (!msg.IsValid()) return;
  int32 slash = -1;
  for (int i = 0; i < 3; i++) {
    slash = path.IndexOf('/', slash + 1);
    if (slash < 0) return;
  }
  CompletePendingDrop(String(path.Cstr() + slash + 1), msg);
}

void VexoTableWidget::CompletePendingDrop(const String& name, const MessageRef& msg) {
  const AsyncDragData* found = _pendingDrops.GetValue(name);
  if (found == nullptr) return;
  const AsyncDragData pending = *found;
  ForgetPendingDrop(name);
  (void)HandleDropMessageAux(msg, pending.key, pending.row, pending.flag);
}

bool VexoTableWidget::HandleDropMessageAux(const MessageRef& msg, const String& typeKey, int row,
                                           bool reorder) {
  if (!msg.IsValid()) return false;
  Hashtable<int32, MessageRef> items;
  const bool deep = msg->HasName("__deep");
  if (deep) {
    VexoDBObject* probe = CreateObject();
    if (probe == nullptr) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
      return false;
    }
    korvel::MessageFieldNameIterator it = msg->GetFieldNameIterator(korvel::TYPE_CODE_MESSAGE);
    String name;
    while (it.GetNextFieldName(name) == 0) {
      const int32 id = GetIDFromPath(name.Cstr());
      MessageRef node, data;
      if (id < 0 || msg->FindMessage(name, node) != 0) continue;
      // Drag data can come from any program: only a subtree whose object restores as this
      // table's class is taken, or one of another class that the table accepts (its
      // MessageDropped then reads it).
      if (node->FindMessage(korvel::PR_NAME_NODEDATA, data) != 0) continue;
      if ((data->what == probe->TypeCode()) ? (probe->SetFromArchive(*data) != 0)
                                            : !AcceptsDropTypeCode(data->what, typeKey)) {
        continue;
      }
      (void)items.Put(id, node);
    }
    delete probe;
  } else {
    DBObjectArchiveTable archives;
    if (ParseDBObjectMessage(*msg, archives) != 0) return false;
    auto it = archives.GetIterator(DBObjectArchiveTable::Iterator::HTIT_FLAG_NOREGISTER);
    int32 id;
    MessageRef archive;
    while (it.GetNextKeyAndValue(id, archive) == 0) (void)items.Put(id, archive);
  }
  if (items.IsEmpty()) return false;
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(Utf8(tr("%1 %2").arg(reorder ? tr("Reorder") : tr("Drop"),
                                                      items.GetNumItems() == 1 ? _singularName
                                                                               : _pluralName)));
  MessageDropped(row, typeKey, items, reorder, deep);
  (void)gw->EndGatewayOperationBatch();
  return true;
}

void VexoTableWidget::MessageDropped(int row, const String&, const Hashtable<int32, MessageRef>& items,
                                     bool reorder, bool deep) {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  const QString& item = (items.GetNumItems() == 1) ? _singularName : _pluralName;
  using Iterator = Hashtable<int32, MessageRef>::Iterator;
  int32 id;
  MessageRef value;
  if (deep) {
    gw->BeginGatewayOperationBatch(Utf8(tr("Insert %1").arg(item)));
    Iterator it = items.GetIterator(Iterator::HTIT_FLAG_NOREGISTER);
    while (it.GetNextKeyAndValue(id, value) == 0) {
      (void)gw->UploadAutomationNodeValues(GetBasePath(), value);
    }
    (void)gw->EndGatewayOperationBatch();
    return;
  }
  if (reorder) {
    gw->BeginGatewayOperationBatch(Utf8(tr("Reorder %1").arg(item)));
    const String indexPath = GetIndexNodePath();
    if (indexPath.HasChars()) {
      const uint32 at = static_cast<uint32>(row);
      const int32 target = (row >= 0 && at < _indexIDs.GetNumItems()) ? _indexIDs[at] : -1;
      const String before = (target >= 0) ? GetNodeNameForID(target) : String();
      Iterator it = items.GetIterator(Iterator::HTIT_FLAG_NOREGISTER);
      while (it.GetNextKeyAndValue(id, value) == 0) {
        if (id == target) continue;
        (void)gw->MoveIndexEntry(indexPath + "/" + GetNodeNameForID(id),
                                 before.HasChars() ? before.Cstr() : nullptr);
      }
    }
    (void)gw->EndGatewayOperationBatch();
    return;
  }
  gw->BeginGatewayOperationBatch(Utf8(tr("Insert %1").arg(item)));
  VexoDBObject* object = CreateObject();
  if (object == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
  } else {
    Iterator it = items.GetIterator(Iterator::HTIT_FLAG_NOREGISTER);
    while (it.GetNextKeyAndValue(id, value) == 0) {
      if (!value.IsValid() || object->SetFromArchive(*value) != 0) continue;
      const QString autoName =
          (object->GetName().IsEmpty() && _autoNameNewItems) ? _singularName : QString();
      (void)UploadNewObject(*object, row, autoName);
    }
    delete object;
  }
  (void)gw->EndGatewayOperationBatch();
}

}  // namespace vexo
