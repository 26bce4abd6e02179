// VexoTableWidgetContextMenu.cpp: the value menu of a right press, the Edit-menu actions the
// selection allows, permission changes (Enable, Disable, Lock, Unlock), recall, share and
// individualize, and the subclasses' control menus.
#include <QMenu>

#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/message/Message.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;

using ObjectTable = Hashtable<int32, VexoDBObject*>;

// The permission mask values (0x02, 0x04, 0x08).
static const uint32 kMaskModifiable = 1u << VEXO_DB_PERMISSION_BIT_CHANGEABLE;
static const uint32 kMaskEnabled = 1u << VEXO_DB_PERMISSION_BIT_ENABLED;
static const uint32 kMaskDeletable = 1u << VEXO_DB_PERMISSION_BIT_DELETABLE;
// Locking concerns both bits at once, 0x02 | 0x08 = 0x0A: Lock clears them and Unlock sets them,
// while the enabled bit stays as it was.
static const uint32 kMaskLock = kMaskModifiable | kMaskDeletable;

// Shared by the normal and the instant recall; the latter differs by an added "nodelay" flag.
static const uint32 kRecallCommand = korvel::FourCC("CueG");
static const uint32 kShareCommand = korvel::FourCC("Cueo");
static const uint32 kIndividualizeCommand = korvel::FourCC("Cuen");

// The iterator is made with NOREGISTER. The walks in this code leave their table unchanged until
// they end, and new ones should do the same.
static ObjectTable::Iterator Walk(const ObjectTable& t) {
  return t.GetIterator(ObjectTable::Iterator::HTIT_FLAG_NOREGISTER);
}

bool VexoTableWidget::IsObjectAccessAllowed(int32 right, int32 id) const {
  // A negative right means that none is required, so the gateway is not asked.
  if (right < 0) return true;
  ControlPointAddress address;
  // Only the low 16 bits of the ID go into the address, so IDs that differ by 65536 get the same
  // answer. An ID of 40000 is stored as -25536.
  address.SetSlot(0, static_cast<int16>(id & 0xFFFF));
  return GetAutomationGateway()->IsAccessAllowed(right, &address);
}

// A null object has no bits and fails even for bits 0, whereas any real object passes for bits 0.
// InstantRecallItemRequested uses that to test the right alone.
static bool HasBits(const VexoDBObject* obj, uint32 bits) {
  return obj != nullptr && (obj->GetPermissions() & bits) == bits;
}

// Whether some object's standing (all of bits set and the right passed) equals want.
static bool AnyObjectStandsSo(const VexoTableWidget& table, const ObjectTable& objects, uint32 bits,
                              int32 right, bool want) {
  auto it = Walk(objects);
  int32 id;
  VexoDBObject* obj;
  while (it.GetNextKeyAndValue(id, obj) == 0) {
    // The bits are tested first, so the gateway is asked only about objects that have them. The
    // first object with the wanted standing ends the walk; an empty table yields false for either
    // value of want.
    if ((HasBits(obj, bits) && table.IsObjectAccessAllowed(right, id)) == want) return true;
  }
  return false;
}

bool VexoTableWidget::AllItemsHavePermissionBits(const ObjectTable& objects, uint32 bits,
                                                 int32 right) const {
  // All is expressed as "no object fails", so an empty table counts as having the bits. Callers
  // that need at least one object must check for it themselves.
  return !AnyObjectStandsSo(*this, objects, bits, right, false);
}

bool VexoTableWidget::AnyItemHasPermissionBits(const ObjectTable& objects, uint32 bits,
                                               int32 right) const {
  // One and the same object must have the bits and pass the right; an empty table gives false.
  return AnyObjectStandsSo(*this, objects, bits, right, true);
}

bool VexoTableWidget::CanRecallItems(const ObjectTable& selected) const {
  // Asks for the recall right, not the edit right, so a user who may not edit rows can still be
  // allowed to recall them.
  return AllItemsHavePermissionBits(selected, kMaskEnabled, GetRecallTableRowsAccessCode());
}

// ---------------------------------------------------------------------------------------------
// Edit-menu actions

uint32 VexoTableWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                     uint32& markedCount) const {
  const bool edits = AcceptsEdits();
  uint32 actions = edits ? kClipboardActionNew : 0;
  if (_modelRowCount > 0) {
    ObjectTable selected;
    (void)GetSelectedIDs(selected);
    // Both counts are added to what the caller passed in and stay untouched when the table has no
    // rows, so the caller must initialise them.
    selectedCount += selected.GetNumItems();
    markedCount += _highlightIDs.GetNumItems();
    actions |= kClipboardActionSelectAll | kClipboardActionSelect;
    if (selected.HasItems()) {
      // Copying changes nothing, so it is offered even when the table takes no edits.
      actions |= kClipboardActionCopy;
      if (edits) {
        const int32 right = GetEditTableRowsAccessCode();
        actions |= kClipboardActionDuplicate;
        // One pass gathers what the rules below ask of every and of any object.
        bool allDeletable = true, allModifiable = true, allEnabled = true, allPass = true;
        bool anyEnabled = false, anyModifiable = false;
        auto it = Walk(selected);
        int32 id;
        VexoDBObject* obj;
        while (it.GetNextKeyAndValue(id, obj) == 0) {
          // The right is folded into each flag below: an object that fails it counts as neither
          // deletable, modifiable nor enabled.
          const bool pass = IsObjectAccessAllowed(right, id);
          allPass = allPass && pass;
          allDeletable = allDeletable && pass && HasBits(obj, kMaskDeletable);
          const bool modifiable = pass && HasBits(obj, kMaskModifiable);
          allModifiable = allModifiable && modifiable;
          anyModifiable = anyModifiable || modifiable;
          const bool enabled = pass && HasBits(obj, kMaskEnabled);
          allEnabled = allEnabled && enabled;
          anyEnabled = anyEnabled || enabled;
        }
        if (allDeletable) actions |= kClipboardActionDelete | kClipboardActionCut;
        // With two modifiable objects of which one is enabled, Lock, Disable and Enable are all
        // offered. If one of the two is locked instead and the right passes for both, only Unlock
        // and Lock remain of these.
        if (allModifiable) {
          actions |= kClipboardActionLock;
          if (anyEnabled) actions |= kClipboardActionDisable;
          if (!allEnabled) actions |= kClipboardActionEnable;
        } else {
          // allModifiable may be false merely because the right is missing, and unlocking would
          // not help then; hence the test of the right alone.
          if (allPass) actions |= kClipboardActionUnlock;
          if (anyModifiable) actions |= kClipboardActionLock;
        }
      }
    }
  }
  // Pasting depends on neither rows nor a selection, so it stands outside the block and works for
  // an empty table too.
  if (edits && IsPasteAvailable()) actions |= kClipboardActionPaste;
  return actions;
}

// ---------------------------------------------------------------------------------------------
// Permission changes

status_t VexoTableWidget::ChangeItemPermissionBits(const QString& verb, bool clear, uint32 bits) {
  // Each selected object is copied into a scratch object by way of an archive, gets its bits
  // changed there and is uploaded. The object held by the table is not altered here; it is only
  // marked as pending.
  ObjectTable selected;
  (void)GetSelectedIDs(selected);
  const QString& item = (selected.GetNumItems() == 1) ? _singularName : _pluralName;
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(
      String(tr("%1 %2").arg(verb, item).toUtf8().constData()));
  VexoDBObject* scratch = CreateObject();
  // The batch is already open at this point, so this early exit has to close it as well.
  if (scratch == nullptr) {
    (void)gw->EndGatewayOperationBatch();
    return korvel::B_ERROR;
  }
  const int32 right = GetEditTableRowsAccessCode();
  bool any = false;
  auto it = Walk(selected);
  int32 id;
  VexoDBObject* obj;
  while (it.GetNextKeyAndValue(id, obj) == 0) {
    // Objects the user may not edit are passed over, and the rest of the selection still goes
    // through.
    if (obj == nullptr || !IsObjectAccessAllowed(right, id)) continue;
    MessageRef msg = korvel::GetMessageFromPool();
    if (!msg.IsValid() || obj->SaveToArchive(*msg) != 0 || scratch->SetFromArchive(*msg) != 0) {
      continue;
    }
    const uint32 mask = scratch->GetPermissions();
    // Locking a mask of 0x0E gives 0x0E & ~0x0A = 0x04; unlocking 0x04 gives 0x0E again.
    scratch->SetPermissions(clear ? (mask & ~bits) : (mask | bits));
    // The message still holds the archive of the unchanged object and is emptied before the
    // changed one is saved into it.
    msg->Clear();
    if (scratch->SaveToArchive(*msg) != 0) continue;
    if (gw->UploadAutomationNodeValue(GetPathForID(id), msg, 0, nullptr, nullptr) == 0) {
      // Marked only once the gateway has taken the upload, so a failed one leaves no row pending.
      MarkObjectAsPending(id);
      any = true;
    }
  }
  delete scratch;
  (void)gw->EndGatewayOperationBatch();
  // One successful upload is enough for success. An empty selection uploads nothing and returns an
  // error.
  return any ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

status_t VexoTableWidget::EnableItemsRequested() {
  return ChangeItemPermissionBits(tr("Enable"), false, kMaskEnabled);
}
status_t VexoTableWidget::DisableItemsRequested() {
  return ChangeItemPermissionBits(tr("Disable"), true, kMaskEnabled);
}
// A lock is the absence of the modifiable and deletable bits, so this one clears and its
// counterpart sets.
status_t VexoTableWidget::LockItemsRequested() {
  return ChangeItemPermissionBits(tr("Lock"), true, kMaskLock);
}
status_t VexoTableWidget::UnlockItemsRequested() {
  return ChangeItemPermissionBits(tr("Unlock"), false, kMaskLock);
}

// ---------------------------------------------------------------------------------------------
// Recall, share, individualize

void VexoTableWidget::RecallItemRequested() {
  ObjectTable selected;
  (void)GetSelectedIDs(selected);
  // CanRecallItems is true for an empty table, so emptiness needs a test of its own.
  if (selected.IsEmpty() || !CanRecallItems(selected)) return;
  (void)SendMessageToGateway(MakeCommandFromSelection(kRecallCommand, nullptr), QString());
}

void VexoTableWidget::InstantRecallItemRequested() {
  // The recall right is checked here as well as by the menus; a disabled object still goes.
  ObjectTable selected;
  (void)GetSelectedIDs(selected);
  if (!AllItemsHavePermissionBits(selected, 0, GetRecallTableRowsAccessCode())) return;
  MessageRef msg = MakeCommandFromSelection(kRecallCommand, nullptr);
  if (!msg.IsValid() || msg->AddBool("nodelay", true) != 0) return;
  (void)SendMessageToGateway(msg, QString());
}

status_t VexoTableWidget::ShareifyItemsRequested() {
  return SendMessageToGateway(MakeCommandFromSelection(kShareCommand, nullptr),
                              tr("Share Subcues"));
}

status_t VexoTableWidget::UniquifyItemsRequested() {
  return SendMessageToGateway(MakeCommandFromSelection(kIndividualizeCommand, nullptr),
                              tr("Individualize Subcues"));
}

QMenu* VexoTableWidget::CreateEmptyControlMenu() {
  // The widget is the Qt parent and deletes the menu along with itself; a caller must not delete
  // it while the list still refers to it.
  QMenu* menu = new QMenu(this);
  (void)_controlMenus.AddTail(menu);
  return menu;
}

// ---------------------------------------------------------------------------------------------
// Value menus

// The objects a press or a choice on id acts on: the selection when id is in it, else id alone.
static void ObjectsFor(const VexoTableWidget& table, int32 id, const VexoDBObject* obj,
                       ObjectTable& out) {
  (void)table.GetSelectedIDs(out);
  // With 1 and 2 selected, a press on 2 acts on both, and a press on 5 acts on 5 alone. If 5 has
  // no object, the result is empty.
  if (out.ContainsKey(id)) return;
  out.Clear();
  if (obj != nullptr) (void)out.Put(id, const_cast<VexoDBObject*>(obj));
}

// A right press ends in a value menu or in a drag of the same objects. The menu needs an always
// editable column or at least one object the user may modify, and GetContextMenu must succeed;
// otherwise the drag starts.
void VexoTableWidget::RightMouseButtonPressed(int row, int col, const QPoint& pos) {
  if (_serverID == 0 || !AcceptsEdits() || row < 0 || col < 0) return;
  const int32 id = GetRowID(static_cast<uint32>(row));
  const VexoDBObject* pressed = GetObject(id);
  if (pressed == nullptr) return;
  ObjectTable objects;
  ObjectsFor(*this, id, pressed, objects);
  const uint32 column = static_cast<uint32>(col);
  if (objects.HasItems() &&
      (IsColumnAlwaysEditable(column) ||
       AnyItemHasPermissionBits(objects, kMaskModifiable, GetEditTableRowsAccessCode()))) {
    // A member rather than a local, because PopupMenuItemChosen later looks up the chosen key in
    // it.
    _valueMenuItems.Clear();
    int32 current = -1;
    if (GetContextMenu(objects, col, _valueMenuItems, current, pos) == 0) {
      if (_valueMenuItems.HasItems()) {
        VexoPopupMenu* menu =
            new VexoPopupMenu(true, this, SLOT(PopupMenuItemChosen(int, int, int)), this);
        auto it = _valueMenuItems.GetIterator(
            Hashtable<String, QString>::Iterator::HTIT_FLAG_NOREGISTER);
        QString text;
        // Numbers the items in table order, since the chosen index is turned back into a key by
        // its position.
        int i = 0;
        while (it.GetNextValue(text) == 0) {
          (void)menu->InsertItem(text, i, true, i == current);
          i++;
        }
        menu->Go(col, id, -1);
      }
      // Success with no items opens nothing and starts no drag either, so an override can swallow
      // the press this way.
      return;
    }
  }
  StartObjectsDrag(id, objects);
}

status_t VexoTableWidget::GetContextMenu(const ObjectTable& objects, int32 column,
                                         Hashtable<String, QString>& items, int32& current,
                                         const QPoint&) {
  VexoDBObject* first = nullptr;
  auto it = Walk(objects);
  // The first object alone decides which item is marked as current, even if the others differ.
  if (it.GetNextValue(first) != 0 || first == nullptr) return korvel::B_ERROR;
  if (column == static_cast<int32>(kTableColumnEnabled)) {
    (void)items.Put(String("Enabled"), tr("Enabled"));
    (void)items.Put(String("Disabled"), tr("Disabled"));
    // The index follows the order of insertion above: Enabled is 0, Disabled is 1.
    current = first->IsEnabled() ? 0 : 1;
    return korvel::B_NO_ERROR;
  }
  if (column == static_cast<int32>(kTableColumnLocked)) {
    (void)items.Put(String("Locked"), tr("Locked"));
    (void)items.Put(String("Unlocked"), tr("Unlocked"));
    current = first->IsChangeable() ? 1 : 0;
    return korvel::B_NO_ERROR;
  }
  // Other columns have no value menu here, and the error makes the press start a drag.
  return korvel::B_ERROR;
}

void VexoTableWidget::PopupMenuItemChosen(int column, int id, int itemIndex) {
  if (itemIndex < 0 || column < 0) return;
  const String* key = _valueMenuItems.GetKeyAt(static_cast<uint32>(itemIndex));
  if (key == nullptr) return;
  const QString keyText = QString::fromUtf8(key->Cstr());
  ObjectTable objects;
  // Gathered anew, since the selection may have changed while the menu was open. If the pressed
  // object is gone and not selected, nothing is left to change.
  ObjectsFor(*this, id, GetObject(id), objects);
  const uint32 col = static_cast<uint32>(column);
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(String(tr("Modify %1").arg(_pluralName).toUtf8().constData()));
  bool begun = false;
  auto it = Walk(objects);
  int32 oid;
  VexoDBObject* obj;
  while (it.GetNextKeyAndValue(oid, obj) == 0) {
    if (!IsColumnAlwaysEditable(col) && !HasBits(obj, kMaskModifiable)) continue;
    const int32 row = GetRowForID(oid);
    if (row < 0) continue;
    // The begin hook runs once, for the first object that can be changed. The flag is set before
    // the call, so the end hook runs even if beginning fails and the loop stops.
    if (!begun) {
      begun = true;
      if (BeginContextMenuItemSelections(static_cast<uint32>(row), col, keyText) != 0) break;
    }
    ContextMenuItemSelected(oid, static_cast<uint32>(row), col, keyText);
  }
  if (begun) EndContextMenuItemSelections();
  (void)gw->EndGatewayOperationBatch();
}

// Does nothing by default; together with EndContextMenuItemSelections it lets a subclass act
// before and after the whole set of changes.
status_t VexoTableWidget::BeginContextMenuItemSelections(uint32, uint32, const QString&) {
  return korvel::B_NO_ERROR;
}

void VexoTableWidget::ContextMenuItemSelected(int32, uint32 row, uint32 column, const QString& key) {
  if (!IsCellEffectivelyEditable(row, column)) return;
  // Cells that already show the chosen value are left out. Choosing "Locked" for a locked and an
  // unlocked object passes only the second on to CellContentsChanged.
  if (GetTextForCell(static_cast<int>(row), static_cast<int>(column)) == key) return;
  CellContentsChanged(row, column, key);
}

}  // namespace vexo
