/*
 * Keeps a menu of project objects in step with the project gateway. The constructor builds the
 * command items from the item flags and subscribes to the base path; updates then fill a table of
 * objects keyed by id, which the numbered items mirror. The selected id is tied to a control
 * point: a choice in the menu writes it, while a control point update moves the selection without
 * writing back. Commands leave the table as it was and send messages or uploads, whose results
 * return through AutomationEntryUpdated. A pending flag links New and Duplicate to the next object
 * that arrives.
 */
#include "app/widgets/VexoMenuWidget.h"

#include <QAction>
#include <QVariant>
#include <new>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/widgets/ProjectNodeIDs.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Compares instead of subtracting, since the difference of two distant ids can overflow. The
// ascending order also decides where object items stand in the menu.
int CompareIDs(const int32& a, const int32& b, void*) { return (a < b) ? -1 : ((a > b) ? 1 : 0); }

// The integer data of an action; -1 when it carries none.
int32 ActionID(const QAction* a) {
  // Null arises when a slot's sender is not an action. Separators and command items carry no data
  // and give -1 as well, which lets loops over the menu skip them.
  if (a == nullptr) return -1;
  bool ok = false;
  const int id = a->data().toInt(&ok);
  return ok ? id : -1;
}

// The address of one object: its id in the first slot.
ControlPointAddress ObjectAddress(int32 id) { return ControlPointAddress(static_cast<int16>(id)); }

// Opens a named batch on gateway and closes it when it goes.
class OperationBatch {
 public:
  OperationBatch(IAutomationUpdateGateway* gateway, const QString& name) : _gateway(gateway) {
    _gateway->BeginGatewayOperationBatch(korvel::String(name.toUtf8().constData()));
  }
  // Runs on every way out of the enclosing block, so an early return cannot leave the batch open.
  ~OperationBatch() { (void)_gateway->EndGatewayOperationBatch(); }
  // A copy would end the same batch a second time.
  OperationBatch(const OperationBatch&) = delete;
  OperationBatch& operator=(const OperationBatch&) = delete;

 private:
  IAutomationUpdateGateway* _gateway;
};

}  // namespace

VexoMenuWidget::VexoMenuWidget(IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, uint32 disableBits,
                               const korvel::String& basePath, const QString& title,
                               bool autoname, IAutomationUpdateGateway* projectGateway,
                               uint32 itemFlags, QWidget* parent)
    : QMenu(parent),
      SingleAddressSubscriber(gateway, pageController, disableBits, false),
      IAutomationSubscriber(projectGateway),
      _basePath(basePath),
      _title(title),
      _autoname(autoname),
      _autoSelect((itemFlags & kMenuItemObjects) != 0),
      _itemFlags(itemFlags) {
  // Sorting is set up before the subscription starts, because an object's index in the table gives
  // the position of its menu item.
  _objects.SetKeyCompareFunction(&CompareIDs);
  _objects.SetAutoSortMode(korvel::Hashtable<int32, VexoDBObject*>::AUTOSORT_BY_KEY);
  // The commands go in before the subscription, so an arriving object finds them in place and is
  // added after them.
  BuildItems();
  (void)GetAutomationGateway()->AddAutomationSubscription(_basePath, korvel::QueryFilterRef(),
                                                          this, false);
}

VexoMenuWidget::~VexoMenuWidget() {
  // The project gateway forgets the menu before its objects go.
  SetAutomationGateway(nullptr);
  // The table owns its objects through plain pointers, so they must be deleted here.
  RemoveAllObjects();
}

QString VexoMenuWidget::Text(const char* pattern) const {
  return tr(pattern).arg(_title);
}

QAction* VexoMenuWidget::AddItem(const QString& text, const char* slot) {
  QAction* a = addAction(text);
  // The slot is named by a string, so a misspelt one compiles and fails only at run time.
  connect(a, SIGNAL(triggered()), this, slot);
  return a;
}

void VexoMenuWidget::BuildItems() {
  const uint32 f = _itemFlags;
  // The submenu wins when both New flags are set; the plain New item then stays null.
  if ((f & kMenuItemNewSubmenu) != 0) {
    _newMenu = addMenu(Text("New %1"));
  } else if ((f & kMenuItemNew) != 0) {
    _new = AddItem(Text("&New %1"), SLOT(NewObjectRequested()));
  }
  if ((f & kMenuItemRecall) != 0) {
    InsertSeparatorIfNecessary();
    _recall = AddItem(Text("&Recall %1"), SLOT(RecallObjectRequested()));
    // Instant Recall is nested here, so its flag has no effect without the Recall flag.
    if ((f & kMenuItemInstantRecall) != 0) {
      InsertSeparatorIfNecessary();
      _instantRecall = AddItem(Text("&Instant Recall %1"), SLOT(InstantRecallObjectRequested()));
    }
  }
  if ((f & kMenuItemRename) != 0) {
    InsertSeparatorIfNecessary();
    _rename = AddItem(Text("Re&name %1"), SLOT(RenameObjectRequested()));
  }
  if ((f & kMenuItemDuplicate) != 0) {
    InsertSeparatorIfNecessary();
    _duplicate = AddItem(Text("D&uplicate %1"), SLOT(DuplicateObjectRequested()));
  }
  // Delete needs more than its own flag: it appears only in a menu that also got Rename and
  // Duplicate.
  if (((f & kMenuItemDelete) != 0) && (_rename != nullptr) && (_duplicate != nullptr)) {
    InsertSeparatorIfNecessary();
    _delete = AddItem(Text("&Delete %1"), SLOT(DeleteObjectRequested()));
  }
  if ((f & kMenuItemLockUnlock) != 0) {
    InsertSeparatorIfNecessary();
    _lock = AddItem(Text("&Lock %1"), SLOT(LockObjectRequested()));
    _unlock = AddItem(Text("&Unlock %1"), SLOT(UnlockObjectRequested()));
  }
  if ((f & kMenuItemEnableDisable) != 0) {
    InsertSeparatorIfNecessary();
    _enable = AddItem(Text("&Enable %1"), SLOT(EnableObjectRequested()));
    _disable = AddItem(Text("&Disable %1"), SLOT(DisableObjectRequested()));
  }
  // Only the separator is made here; the object items follow as the project reports them.
  if ((f & kMenuItemObjects) != 0) InsertSeparatorIfNecessary();
}

void VexoMenuWidget::InsertSeparatorIfNecessary() {
  const QList<QAction*> all = actions();
  // A separator has an empty text, so this adds none to an empty menu and never two in a row.
  if (!all.isEmpty() && !all.last()->text().isEmpty()) addSeparator();
}

// ---- Ids and node names

int32 VexoMenuWidget::GetIDFromPath(const korvel::String& path) const {
  return GetIDFromNodeName(path.Substring("/"));
}

int32 VexoMenuWidget::GetIDFromNodeName(const korvel::String& name) const {
  return ProjectNodeIDFromName(name);
}

korvel::String VexoMenuWidget::GetNodeNameForID(int32 id) const { return ProjectNodeNameForID(id); }

korvel::String VexoMenuWidget::GetPathForID(int32 id) const {
  return ProjectNodePath(_basePath, GetNodeNameForID(id));
}

// ---- The mirror

const VexoDBObject* VexoMenuWidget::GetObjectByID(int32 id) const {
  VexoDBObject* const* o = _objects.GetValue(id);
  return (o != nullptr) ? *o : nullptr;
}

void VexoMenuWidget::RemoveAllObjects() {
  // Deleting comes before Clear, which would otherwise drop the last pointers to the objects.
  for (uint32 i = 0; i < _objects.GetNumItems(); i++) delete *_objects.GetValueAt(i);
  _objects.Clear();
}

// A negative id removes all object items; otherwise the walk ends at the first match, as an id has
// one item. The list is a copy, so removing actions does not disturb the walk.
void VexoMenuWidget::RemoveObjectItems(int32 onlyID) {
  const QList<QAction*> all = actions();
  for (int i = all.size() - 1; i >= 0; i--) {
    const int32 id = ActionID(all[i]);
    if ((id < 0) || ((onlyID >= 0) && (id != onlyID))) continue;
    removeAction(all[i]);
    delete all[i];
    if (onlyID >= 0) return;
  }
}

void VexoMenuWidget::AutomationEntryUpdated(const korvel::String& path,
                                            const korvel::MessageRef& data) {
  const int32 id = GetIDFromPath(path);
  // A path whose last part yields no id is not an object of this menu.
  if (id < 0) return;
  const bool objectItems = ((_itemFlags & kMenuItemObjects) != 0);
  // An update without data means the object is gone from the project.
  if (!data.IsValid()) {
    VexoDBObject* old = nullptr;
    if (_objects.Remove(id, old) != korvel::B_NO_ERROR) return;
    if (objectItems) RemoveObjectItems(id);
    // The object has already left the table, so the UpdateMenuItems call made by this deselection
    // no longer finds it and disables its commands.
    if (id == _selectedID) SetSelectedObject(-1);
    delete old;
    return;
  }
  VexoDBObject* old = nullptr;
  bool replaced = false;
  VexoDBObject* object = PutProjectObject(_objects, id, CreateObject(), *data, path,
                                          "VexoMenuWidget", old, replaced);
  if (object == nullptr) return;
  const korvel::String& name = object->GetName();
  const QString text = QStringLiteral("#%1: ").arg(id) +
                       EscapeMenuChars(QString::fromUtf8(name.Cstr(), static_cast<int>(name.Length())));
  bool rename = false;
  if (replaced) {
    if (objectItems) SetMenuItemText(this, id, text);
    if (id == _selectedID) emit SelectedObjectRenamed(id);
  } else {
    // Fixed once, at the first arrival, as the number of items then in the menu. A new item goes
    // to this position plus its index in the sorted table. With 10 items before the objects and
    // ids 3 and 7 present, id 5 gets index 1 and lands at position 11, between them.
    if (_firstObjectItemPosition < 0) _firstObjectItemPosition = actions().size();
    if (objectItems) {
      (void)CreateNumberedMenuAction(this, text, this, SLOT(UserSetSelectedObject()),
                                     QKeySequence(), id,
                                     _firstObjectItemPosition + _objects.IndexOfKey(id), true);
    }
    // The control point can select an id before its object arrives; the commands depend on the
    // object's permissions, so they are worked out again now.
    if (id == _selectedID) UpdateMenuItems();
  }
  // With nothing selected, a sole object is selected as if the user had picked it, so its id is
  // also written to the control point.
  if (_autoSelect && (_selectedID < 0) && (_objects.GetNumItems() == 1)) {
    SetSelectedObjectAux(id, true);
    // A pending New is for the object still to come: an update of the one already here is
    // selected, but not taken for the new object and renamed in its place.
    if (!replaced) {
      rename = _newObjectPending;
      _newObjectPending = false;
    }
  } else if (!replaced && _newObjectPending) {
    // The first new object after New or Duplicate is taken as the awaited one; it is selected as a
    // user choice and then offered for renaming.
    SetSelectedObjectAux(id, true);
    rename = true;
    _newObjectPending = false;
  }
  delete old;
  if (id == _selectedID) emit SelectedObjectUpdated();
  if (rename) {
    // Does nothing unless a slot or value update set off above has moved the selection; the dialog
    // comes last, when table and menu agree again.
    SetSelectedObject(id);
    RenameObjectRequested(id);
  }
}

void VexoMenuWidget::AutomationGatewayConnectionStateChanged() {
  if (GetAutomationGateway()->IsConnected()) return;  // the subscription stays with the gateway
  // The table is emptied before the deselection below, so the command states are worked out
  // without any object.
  RemoveAllObjects();
  if ((_itemFlags & kMenuItemObjects) != 0) RemoveObjectItems(-1);
  SetSelectedObject(-1);
}

// ---- Selection

void VexoMenuWidget::SetSelectedObject(int id) { SetSelectedObjectAux(id, false); }

void VexoMenuWidget::SetSelectedObject32(int32 id) { SetSelectedObjectAux(id, false); }

void VexoMenuWidget::SetSelectedObjectAux(int32 id, bool fromUser) {
  // Also stops echoes: the id is stored before SetValue, so the same value coming back through
  // UpdateUserInterface ends here.
  if (id == _selectedID) return;
  _selectedID = id;
  UpdateMenuItems();
  // Only a user's choice is written. A selection that came from the control point would otherwise
  // be sent straight back to it.
  if (fromUser) {
    ControlPointValue v;
    v.SetInt32(id);
    SetValue(v, 0);
    emit UserSelectedObject(id);
  }
  emit SelectedObjectChanged(id);
}

void VexoMenuWidget::UserSetSelectedObject() {
  SetSelectedObjectAux(ActionID(qobject_cast<QAction*>(sender())), true);
}

void VexoMenuWidget::UpdateUserInterface() {
  const ControlPointValue& v = GetDisplayValue();
  // A value that is not an int32 selects id 0, not -1, and so counts as a choice wherever the code
  // tests for a negative id.
  SetSelectedObject((v.GetType() == CPV_TYPE_INT32) ? v.GetInt32() : 0);
}

void VexoMenuWidget::AccessPoliciesChanged() { UpdateMenuItems(); }

void VexoMenuWidget::showEvent(QShowEvent* e) {
  QMenu::showEvent(e);
  // The rights are asked for anew each time the menu opens.
  UpdateMenuItems();
}

// ---- Rights and items

bool VexoMenuWidget::IsEditAllowed(const ControlPointAddress* address) const {
  // A null address asks about editing in general, as New and Duplicate need; the other commands
  // ask about the selected object.
  return GetAutomationGateway()->IsAccessAllowed(GetEditAccessCode(), address);
}

int32 VexoMenuWidget::GetRecallAccessCode() const { return -1; }

int32 VexoMenuWidget::GetSetSelectedObjectAccessCode() const { return -1; }

// The unnamed flag tells an instant recall from a plain one; here both need the same right.
bool VexoMenuWidget::CanRecallItem(int32 id, bool) const {
  const ControlPointAddress a = ObjectAddress(id);
  return GetAutomationGateway()->IsAccessAllowed(GetRecallAccessCode(), &a);
}

void VexoMenuWidget::UpdateMenuItems() {
  const VexoDBObject* s = GetObjectByID(_selectedID);
  const ControlPointAddress selected = ObjectAddress(_selectedID);
  const bool e = (s != nullptr) && IsEditAllowed(&selected);
  const bool a = IsEditAllowed(nullptr);
  const uint32 mask = (s != nullptr) ? s->GetPermissions() : 0;
  // True for an editable object that is not locked. A locked one therefore offers Unlock but not
  // Rename, Lock, Enable or Disable, while Delete follows its own permission bit. Without an
  // object all of these are off.
  const bool u = e && ((mask & kObjectMaskUnlocked) != 0);
  // Recall needs only a chosen id and the right to it; the object itself may be absent from the
  // table.
  const bool chosen = (_selectedID >= 0);
  const struct {
    QAction* action;
    bool enabled;
  } items[] = {
      {_new, a},
      {_delete, e && ((mask & kObjectMaskDeletable) != 0)},
      {_rename, u},
      {_duplicate, (s != nullptr) && a},
      {_recall, chosen && CanRecallItem(_selectedID, false)},
      {_instantRecall, chosen && CanRecallItem(_selectedID, true)},
      {_lock, u},
      {_unlock, e && !u},
      {_enable, u},
      {_disable, u},
  };
  for (const auto& i : items) {
    // Items left out by the flags are null.
    if (i.action != nullptr) i.action->setEnabled(i.enabled);
  }
  if ((_itemFlags & kMenuItemObjects) == 0) return;
  const bool choosable =
      GetAutomationGateway()->IsAccessAllowed(GetSetSelectedObjectAccessCode(), nullptr);
  for (QAction* action : actions()) {
    const int32 id = ActionID(action);
    if (id < 0) continue;
    // Must come first, as a QAction that is not checkable does not become checked.
    action->setCheckable(true);
    action->setChecked(id == _selectedID);
    action->setEnabled(choosable);
  }
}

// ---- Operations

korvel::MessageRef VexoMenuWidget::MakeCommandFromSelection(uint32 what) const {
  // An empty reference comes back when nothing is selected or the message cannot be built, so
  // callers test it before sending.
  if (_selectedID < 0) return korvel::MessageRef();
  korvel::MessageRef m = korvel::GetMessageFromPool(what);
  if (!m.IsValid() || (m->AddString("!SnKy", GetPathForID(_selectedID)) != korvel::B_NO_ERROR)) {
    return korvel::MessageRef();
  }
  return m;
}

status_t VexoMenuWidget::SendToProject(const korvel::MessageRef& message) {
  return GetAutomationGateway()->SendMessageToGateway(message, nullptr);
}

// The hook gets the message by reference and may add to it; a result other than 0 stops the
// recall.
int VexoMenuWidget::AboutToSendRecallMessage(korvel::Message&) { return 0; }

void VexoMenuWidget::RecallObjectRequested() {
  korvel::MessageRef m = MakeCommandFromSelection(kProjectRecallCommand);
  if (!m.IsValid()) return;
  if (AboutToSendRecallMessage(*m) == 0) (void)SendToProject(m);
}

void VexoMenuWidget::InstantRecallObjectRequested() {
  korvel::MessageRef m = MakeCommandFromSelection(kProjectRecallCommand);
  // Skips the AboutToSendRecallMessage hook and differs from a plain recall in the "nodelay"
  // field.
  if (m.IsValid() && (m->AddBool("nodelay", true) == korvel::B_NO_ERROR)) (void)SendToProject(m);
}

int VexoMenuWidget::AddNewType(const QString& name, const korvel::MessageRef& prototype) {
  // Returns 0 here too, so a menu built without the submenu takes the call as done and stores
  // nothing.
  if (_newMenu == nullptr) return 0;
  if (_prototypes.AddTail(prototype) != korvel::B_NO_ERROR) return -1;
  QAction* a = _newMenu->addAction(name);
  // The data is the prototype's index, starting at 0. These entries live in the submenu, so their
  // numbers do not mix with the object ids in the main menu.
  a->setData(static_cast<int>(_prototypes.GetNumItems() - 1));
  connect(a, &QAction::triggered, this, &VexoMenuWidget::NewTypeEntryTriggered);
  return 0;
}

status_t VexoMenuWidget::GetNewTypePrototype(uint32 index, korvel::MessageRef& out) const {
  // A bad index leaves out untouched, which NewObjectRequested relies on to go on without a
  // prototype.
  if (index >= _prototypes.GetNumItems()) return korvel::B_ERROR;
  out = _prototypes[index];
  return korvel::B_NO_ERROR;
}

// The index matters only for kind 2, the entries of the New submenu. Null comes back for an index
// past the end, a kind without a case or an item that was not built.
QAction* VexoMenuWidget::GetMenuItemID(uint32 kind, uint32 index) const {
  switch (kind) {
    case 1: return _new;
    case 2: {
      if (_newMenu == nullptr) return nullptr;
      const QList<QAction*> entries = _newMenu->actions();
      return (index < static_cast<uint32>(entries.size())) ? entries[static_cast<int>(index)]
                                                            : nullptr;
    }
    case 4: return _recall;
    case 8: return _instantRecall;
    case 16: return _rename;
    case 32: return _delete;
    case 64: return _duplicate;
    default: return nullptr;
  }
}

void VexoMenuWidget::NewTypeEntryTriggered() {
  NewObjectRequested(ActionID(qobject_cast<QAction*>(sender())));
}

void VexoMenuWidget::NewObjectRequested() { NewObjectRequested(-1); }

void VexoMenuWidget::NewObjectRequested(int prototypeIndex) {
  // Stays open until the function returns, so the upload falls inside the named batch.
  OperationBatch batch(GetAutomationGateway(), Text("New %1"));
  korvel::MessageRef prototype;
  if (prototypeIndex >= 0) {
    (void)GetNewTypePrototype(static_cast<uint32>(prototypeIndex), prototype);
  }
  (void)UploadObject(nullptr, nullptr, -1, prototype.IsValid() ? prototype() : nullptr);
}

status_t VexoMenuWidget::UploadObject(const VexoDBObject* source, const char* name, int32 id,
                                      const korvel::Message* prototype) {
  korvel::MessageRef m = korvel::GetMessageFromPool();
  if (!m.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  // Changes are made on a scratch object, so the one in the table keeps its state until the
  // project reports the result.
  VexoDBObject* fresh = CreateObject();
  if (fresh == nullptr) return korvel::B_ERROR;
  if (source != nullptr) {
    if ((source->SaveToArchive(*m) == korvel::B_NO_ERROR)) (void)fresh->SetFromArchive(*m);
    // The message is used again for the upload; fields left from the source would otherwise mix
    // with the new ones, the old name among them.
    m->Clear();
  } else {
    if (prototype != nullptr) (void)fresh->SetFromArchive(*prototype);
    // Set before the upload, so an answer that arrives during the call already finds it.
    _newObjectPending = true;
  }
  // Comes after the archive is loaded, which could otherwise overwrite the new name.
  if (name != nullptr) (void)fresh->SetName(korvel::String(name));
  status_t r = fresh->SaveToArchive(*m);
  delete fresh;
  if (r != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Only a New without a name asks for automatic naming; a rename has both a source and a name.
  if ((source == nullptr) && (name == nullptr) && _autoname) {
    (void)m->AddString("autoname", korvel::String(_title.toUtf8().constData()));
  }
  return GetAutomationGateway()->UploadAutomationNodeValue(GetPathForID(id), m, 0, nullptr,
                                                           nullptr);
}

void VexoMenuWidget::DeleteObjectRequested() {
  if (_selectedID < 0) return;
  // The empty message uploaded below stands for removal. Table and menu change only when
  // AutomationEntryUpdated receives the update without data.
  OperationBatch batch(GetAutomationGateway(), Text("Delete %1"));
  (void)GetAutomationGateway()->UploadAutomationNodeValue(GetPathForID(_selectedID),
                                                          korvel::MessageRef(), 0, nullptr,
                                                          nullptr);
}

void VexoMenuWidget::DuplicateObjectRequested() {
  korvel::MessageRef m = MakeCommandFromSelection(kProjectDuplicateCommand);
  if (!m.IsValid()) return;
  {
    OperationBatch batch(GetAutomationGateway(), Text("Duplicate %1"));
    (void)SendToProject(m);
  }
  // The copy is awaited like a new object: on arrival it is selected and the rename dialog opens
  // for it.
  _newObjectPending = true;
}

void VexoMenuWidget::RenameObjectRequested() { RenameObjectRequested(_selectedID); }

void VexoMenuWidget::RenameObjectRequested(int32 id) {
  const VexoDBObject* o = GetObjectByID(id);
  if (o == nullptr) return;
  const korvel::String& name = o->GetName();
  auto* dialog = new VexoInputDialog(
      true, this, SLOT(RenameComplete(int, const QString&, const MessageRef&, int, int)),
      Text("Rename %1"), Text("Please enter a new name for this %1."),
      QString::fromUtf8(name.Cstr(), static_cast<int>(name.Length())), this);
  // The id goes along with the dialog and returns as the last argument of RenameComplete, so the
  // rename reaches this object even if the selection has moved meanwhile.
  dialog->Go(0, id, korvel::MessageRef());
}

void VexoMenuWidget::RenameComplete(int result, const QString& text, const MessageRef&, int,
                                    int id) {
  // Looked up again, as the object may have been replaced or deleted while the dialog was open and
  // an older pointer would dangle.
  const VexoDBObject* o = GetObjectByID(id);
  if ((o == nullptr) || (result == 0) || text.isEmpty()) return;
  // Kept in a variable because UploadObject receives a pointer into it.
  const QByteArray utf8 = text.toUtf8();
  // An unchanged name ends here without opening a batch or sending anything.
  if (o->GetName() == korvel::String(utf8.constData())) return;
  OperationBatch batch(GetAutomationGateway(), Text("Rename %1"));
  (void)UploadObject(o, utf8.constData(), id, nullptr);
}

void VexoMenuWidget::LockObjectRequested() {
  AdjustSelectedObjectPermissionBits(false, kObjectMaskUnlocked, tr("Lock"));
}

void VexoMenuWidget::UnlockObjectRequested() {
  AdjustSelectedObjectPermissionBits(true, kObjectMaskUnlocked, tr("Unlock"));
}

void VexoMenuWidget::EnableObjectRequested() {
  AdjustSelectedObjectPermissionBits(true, kObjectMaskEnabled, tr("Enable"));
}

void VexoMenuWidget::DisableObjectRequested() {
  AdjustSelectedObjectPermissionBits(false, kObjectMaskEnabled, tr("Disable"));
}

void VexoMenuWidget::AdjustSelectedObjectPermissionBits(bool set, uint32 bits,
                                                        const QString& label) {
  if (_selectedID < 0) return;
  VexoDBObject* const* found = _objects.GetValue(_selectedID);
  if (found == nullptr) return;
  VexoDBObject* o = *found;
  const uint32 mask = o->GetPermissions();
  // Nothing is sent when the bits already stand as wanted. With mask 6 and bits 1, clearing stops
  // here, while setting goes on and yields 7.
  if (set ? ((mask & bits) == bits) : ((mask & bits) == 0)) return;
  korvel::MessageRef m = korvel::GetMessageFromPool();
  if (!m.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  OperationBatch batch(GetAutomationGateway(), QStringLiteral("%1 %2").arg(label, _title));
  // The stored object carries the new mask only while it is saved. The old mask is put back before
  // the upload, so the table changes only through the project's own update, and a failed save
  // leaves no trace.
  o->SetPermissions(set ? (mask | bits) : (mask & ~bits));
  const status_t r = o->SaveToArchive(*m);
  o->SetPermissions(mask);
  if (r == korvel::B_NO_ERROR) {
    (void)GetAutomationGateway()->UploadAutomationNodeValue(GetPathForID(_selectedID), m, 0,
                                                            nullptr, nullptr);
  }
}

}  // namespace vexo
