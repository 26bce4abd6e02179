/*
 * Mirrors the nodes of one project path as a sorted combo box and ties the chosen id to a control
 * point. Node updates arrive through AutomationEntryUpdated and change the table and the items
 * together, so an object's table position plus the number of fixed items is its item index.
 * Changes of selection by a click, an arriving value or a removal meet in SetSelectedObjectAux,
 * which records or sends the id, shows it and then emits the signals. The project subscription
 * starts at the first show, and losing the link empties the list without reporting a change.
 */
#include "app/widgets/VexoChooserWidget.h"

#include <new>

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/widgets/ProjectNodeIDs.h"
#include "app/widgets/VexoStub.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Compares instead of subtracting, since the difference of two distant int32 values would
// overflow.
int CompareIDs(const int32& a, const int32& b, void*) { return (a < b) ? -1 : ((a > b) ? 1 : 0); }

// Selection changes the chooser only records: no sending, no resending of an equal value.
constexpr uint32 kRecordOnlyFlags = kSetValueFlagLocalOnly | kSetValueFlagNoResend;

}  // namespace

VexoChooserWidget::VexoChooserWidget(const korvel::String& path,
                                     IAutomationUpdateGateway* projectGateway,
                                     IControlPointValueUpdateGateway* gateway,
                                     IPageController* pageController, const QString& noneText,
                                     QWidget* parent)
    : VexoStandardWrapper<VexoComboBox>(gateway, pageController, parent, true),
      IAutomationSubscriber(projectGateway),
      _path(path),
      _hasNone(!noneText.isNull()) {
  _objects.SetKeyCompareFunction(&CompareIDs);
  // The sorting is what makes a table position usable as an item position; without it
  // GetIndexOfItem and UserSetSelectedObject would name the wrong items.
  _objects.SetAutoSortMode(korvel::Hashtable<int32, VexoDBObject*>::AUTOSORT_BY_KEY);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Without a real control-point gateway there is no point for a drop to set, so drops are
  // refused.
  setAcceptDrops((gateway != nullptr) && (gateway != GetDummyMixerGateway()));
  if (_hasNone) {
    addItem(noneText);
    setCurrentIndex(0);
  }
  // Qt emits activated for the operator's choices but not for setCurrentIndex, so selections made
  // by code do not come back here as the operator's.
  connect(this, qOverload<int>(&QComboBox::activated), this,
          &VexoChooserWidget::UserSetSelectedObject);
}

VexoChooserWidget::~VexoChooserWidget() {
  // The project gateway forgets the chooser before its objects go.
  SetAutomationGateway(nullptr);
  DeleteAllObjects();
}

void VexoChooserWidget::DeleteAllObjects() {
  // The table holds plain pointers, so the objects are deleted before Clear forgets them.
  for (uint32 i = 0; i < _objects.GetNumItems(); i++) delete *_objects.GetValueAt(i);
  _objects.Clear();
}

void VexoChooserWidget::AddExtraItem(const QString& text) {
  // The count is read before it grows: with a none item and one extra item already present, the
  // new text goes in at index 2, ahead of the objects.
  insertItem(GetNumFixedItems(), text);
  _extraItems++;
}

int32 VexoChooserWidget::GetDefaultDataTypeKey() const { return 1; }

// ---- Ids and node names

VexoDBObject* VexoChooserWidget::CreateObject() const { return new (std::nothrow) VexoStub; }

int32 VexoChooserWidget::GetIDFromPath(const korvel::String& path) const {
  return GetIDFromNodeName(path.Substring("/"));
}

int32 VexoChooserWidget::GetIDFromNodeName(const korvel::String& name) const {
  return ProjectNodeIDFromName(name);
}

korvel::String VexoChooserWidget::GetNodeNameForID(int32 id) const {
  return ProjectNodeNameForID(id);
}

korvel::String VexoChooserWidget::GetPathForID(int32 id) const {
  return ProjectNodePath(_path, GetNodeNameForID(id));
}

// ---- The list

const VexoDBObject* VexoChooserWidget::GetObjectByID(int32 id) const {
  VexoDBObject* const* o = _objects.GetValue(id);
  return (o != nullptr) ? *o : nullptr;
}

int VexoChooserWidget::GetIndexOfItem(int32 id) const {
  const int32 position = _objects.IndexOfKey(id);
  // With a none item, one extra item and the ids 3, 7 and 12, id 7 has position 1 and so item
  // index 3.
  return (position < 0) ? -1 : (position + GetNumFixedItems());
}

QString VexoChooserWidget::ItemText(int32 id, const VexoDBObject& object) const {
  const korvel::String& name = object.GetName();
  return QStringLiteral("#%1. ").arg(id) +
         QString::fromUtf8(name.Cstr(), static_cast<int>(name.Length()));
}

void VexoChooserWidget::AutomationEntryUpdated(const korvel::String& path,
                                               const korvel::MessageRef& data) {
  const int32 id = GetIDFromPath(path);
  if (id < 0) return;
  if (data.IsValid()) {
    PutObject(id, path, *data);
  } else {
    RemoveObject(id);
  }
}

void VexoChooserWidget::RemoveObject(int32 id) {
  const int index = GetIndexOfItem(id);
  if (index < 0) return;
  // Read before the removal, because it later finds the neighbour that moves into the gap.
  const int32 position = _objects.IndexOfKey(id);
  VexoDBObject* old = nullptr;
  (void)_objects.Remove(id, old);
  removeItem(index);
  delete old;
  // Removing an unselected item ends here; the selected id stays as it is, though its item index
  // may have shifted.
  if (id != _selectedID) return;
  // The neighbour that now holds the position (the next higher id), else the lowest id.
  const int32* next = _objects.GetKeyAt(static_cast<uint32>(position));
  // With 3, 7 and 12 listed, removing 7 finds 12 at position 1. Removing 12 finds nothing at
  // position 2 and falls back to 3. An emptied table gives -1.
  if (next == nullptr) next = _objects.GetFirstKey();
  SetSelectedObject((next != nullptr) ? *next : -1);
}

void VexoChooserWidget::PutObject(int32 id, const korvel::String& path,
                                  const korvel::Message& archive) {
  VexoDBObject* old = nullptr;
  bool replaced = false;
  VexoDBObject* object = PutProjectObject(_objects, id, CreateObject(), archive, path,
                                          "VexoChooserWidget", old, replaced);
  if (object == nullptr) return;
  const int index = GetIndexOfItem(id);
  // A known id keeps its position, so new text is enough. The table already holds the new object,
  // and the one it displaced is deleted here.
  if (replaced) {
    delete old;
    setItemText(index, ItemText(id, *object));
    return;
  }
  // Qt makes the first item of an empty box current; the chooser decides that itself.
  const bool hadCurrent = (currentIndex() >= 0) || isEditable();
  // The object is in the sorted table by now, so its index is where the item belongs: id 7
  // arriving between 3 and 12 is inserted between them.
  insertItem(index, ItemText(id, *object));
  if (!hadCurrent) setCurrentIndex(-1);
  // count() includes the fixed items, so this holds for the first object of a box without any; it
  // is then selected without being sent.
  if ((_selectedID < 0) && (count() == 1)) SetSelectedObject(id);
}

// Items come and go during a batch, so the selected id is matched to its item once more when the
// batch is complete.
void VexoChooserWidget::AutomationUpdateBatchEnding() { ShowSelection(); }

void VexoChooserWidget::AutomationGatewayConnectionStateChanged() {
  if (GetAutomationGateway()->IsConnected()) return;  // the subscription stays with the gateway
  // Must be read before the id is reset below.
  const bool hadSelection = (_selectedID >= 0);
  DeleteAllObjects();
  // Set directly, not through SetSelectedObjectAux, so neither the control point nor the signals
  // report the lost link as a choice.
  _selectedID = -1;
  // Fixed items come first in the box, so removing from the end down to this count takes away the
  // objects alone.
  const int fixed = GetNumFixedItems();
  if (fixed == 0) {
    clear();
  } else {
    while (count() > fixed) removeItem(count() - 1);
  }
  // Without a selection the current item and any typed text are left as they are.
  if (!hadSelection) return;
  if (_hasNone) {
    setCurrentIndex(0);
  } else if (isEditable()) {
    clearEditText();
  } else {
    setCurrentIndex(-1);
  }
}

// ---- Selection

void VexoChooserWidget::SetSelectedObject(int id) { SetSelectedObjectAux(id, false); }

void VexoChooserWidget::SetSelectedObject32(int32 id) { SetSelectedObjectAux(id, false); }

void VexoChooserWidget::SetSelectedObjectAux(int32 id, bool byUser) {
  const bool changed = (id != _selectedID);
  if (changed) {
    // Stored before SetValue and the signals, so a call back with the same id finds nothing
    // changed and ends there.
    _selectedID = id;
    ControlPointValue v;
    v.SetInt32(id);
    SetValue(v, byUser ? 0 : kRecordOnlyFlags);
  }
  // Also runs for an unchanged id, because its item may have been listed since or the operator may
  // have moved the current item.
  ShowSelection();
  if (!changed) return;
  if (byUser) emit UserSelectedObject(id);
  emit SelectedObjectChanged(id);
}

void VexoChooserWidget::ShowSelection() {
  // Listed ids are never negative, so a selection of -1 finds no index and falls through to the
  // none item. Without a none item the current item stays.
  const int index = GetIndexOfItem(_selectedID);
  if (index >= 0) {
    setCurrentIndex(index);
  } else if (_hasNone && !keepText) {
    setCurrentIndex(0);
  }
}

void VexoChooserWidget::UserSetSelectedObject(int index) {
  // The reverse of GetIndexOfItem: with two fixed items, index 3 is table position 1, and indexes
  // 0 and 1 turn negative.
  const int position = index - GetNumFixedItems();
  if (position < 0) {
    // The none item chooses no object; an extra item is its owner's to act on.
    if (_hasNone && (index == 0)) SetSelectedObjectAux(-1, true);
    return;
  }
  const int32* id = _objects.GetKeyAt(static_cast<uint32>(position));
  SetSelectedObjectAux((id != nullptr) ? *id : -1, true);
}

void VexoChooserWidget::UpdateUserInterface() {
  setEnabled(IsAcceptingUserInput());
  const ControlPointValue& v = GetDisplayValue();
  // A value that is not an int32 clears the selection. The id came from the control point, so it
  // is recorded without being sent back.
  SetSelectedObject((v.GetType() == CPV_TYPE_INT32) ? v.GetInt32() : -1);
}

void VexoChooserWidget::showEvent(QShowEvent* e) {
  // Hiding and showing again must not add a second subscription, so the flag is never reset.
  if (!_pathSubscribed) {
    _pathSubscribed = true;
    (void)GetAutomationGateway()->AddAutomationSubscription(_path, korvel::QueryFilterRef(), this,
                                                            false);
  }
  VexoStandardWrapper<VexoComboBox>::showEvent(e);
}

}  // namespace vexo
