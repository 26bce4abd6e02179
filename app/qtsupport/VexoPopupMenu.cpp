/*
 * Keeps action and id pairs beside the menu's own actions and turns a triggered action into one
 * result signal. Go stores two values and shows the menu; a trigger records the action, and the
 * report waits for hideEvent while the menu is still visible. EmitSignal then looks up the id and
 * climbs the parent chain for the values, so a submenu needs no Go of its own. The numeric builder
 * nests such menus recursively.
 */
#include "app/qtsupport/VexoPopupMenu.h"

#include <QCursor>
#include <algorithm>

#include "korvel/system/Log.h"

namespace vexo {

VexoPopupMenu::VexoPopupMenu(bool deleteWhenDone, QObject* target, const char* slot,
                             QWidget* parent)
    : QMenu(parent), _deleteWhenDone(deleteWhenDone) {
  if (target != nullptr && slot != nullptr)
    connect(this, SIGNAL(PopupMenuResult(int, int, int, QAction*)), target, slot);
}

QAction* VexoPopupMenu::InsertItem(const QString& text, int id, bool enabled, bool checked) {
  auto* action = new QAction(text, this);
  connect(action, &QAction::triggered, this, &VexoPopupMenu::ActionTriggered);
  action->setEnabled(enabled);
  if (checked) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  _items.append(qMakePair(action, id));
  addAction(action);
  return action;
}

void VexoPopupMenu::InsertSeparator() { addSeparator(); }

void VexoPopupMenu::InsertSubmenu(const QString& title, QMenu* submenu) {
  // EmitSignal climbs QObject parents to find the values given to Go, so a submenu parented
  // elsewhere would miss those of this menu.
  if (submenu->parent() != this) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "InsertSubmenu:  subMenu %p has wrong parent %p (should be %p)\n",
                    static_cast<void*>(submenu), static_cast<void*>(submenu->parent()),
                    static_cast<void*>(this));
  }
  submenu->setTitle(title);
  // Submenus are not in _items; without this flag Go would take a menu holding only submenus for
  // an empty one.
  _hasSubmenus = true;
  addMenu(submenu);
}

void VexoPopupMenu::Clear() {
  // The pairs go first, since clear() deletes the actions this menu owns and would leave raw
  // pointers to them in the list.
  _items.clear();
  _hasSubmenus = false;
  clear();
}

QAction* VexoPopupMenu::GetActionForID(int id) const {
  for (const auto& item : _items)
    if (item.second == id) return item.first;
  return nullptr;
}

int VexoPopupMenu::IdOf(const QAction* action) const {
  for (const auto& item : _items)
    if (item.first == action) return item.second;
  return -1;
}

void VexoPopupMenu::Go(int a, int b, int defaultId) {
  _a = a;
  _b = b;
  _went = true;
  QAction* at = defaultId >= 0 ? GetActionForID(defaultId) : nullptr;
  if (_items.isEmpty() && !_hasSubmenus) {
    _lastAction = nullptr;
    EmitSignal();
    return;
  }
  popup(QCursor::pos(), at);
  if (at != nullptr) setActiveAction(at);
}

void VexoPopupMenu::ActionTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  bool known = false;
  for (const auto& item : _items) known = known || item.first == action;
  // A call without a sender, or from an action not in _items, reports nothing.
  if (!known) return;
  _lastAction = action;
  if (isVisible())
    _emitPending = true;
  else
    EmitSignal();
}

void VexoPopupMenu::hideEvent(QHideEvent* e) {
  QMenu::hideEvent(e);
  if (_emitPending) EmitSignal();
}

void VexoPopupMenu::EmitSignal() {
  // Reset before emitting, so that a slot which hides the menu does not cause a second report.
  _emitPending = false;
  const int id = _lastAction.isNull() ? -1 : IdOf(_lastAction.data());
  int a = -1;
  int b = -1;
  // The nearest menu on which Go was called wins, starting with this one; if there is none, both
  // values stay -1.
  for (QObject* o = this; o != nullptr; o = o->parent()) {
    auto* m = qobject_cast<VexoPopupMenu*>(o);
    if (m != nullptr && m->_went) {
      a = m->_a;
      b = m->_b;
      break;
    }
  }
  emit PopupMenuResult(a, b, id, _lastAction.data());
  // This can run inside the menu's own hideEvent or Go, so the deletion is left to the event loop.
  if (_deleteWhenDone) deleteLater();
}

namespace {

// A position past the end takes the last label. The queue must not be empty; the tree builder
// turns an empty one into null first.
uint32 LabelAt(const korvel::Queue<uint32>* labels, uint32 pos) {
  return pos < labels->GetNumItems() ? (*labels)[pos] : labels->Tail();
}

}  // namespace

VexoPopupMenu* CreateNumericSubmenuTree(QMenu* parent, uint32 first, uint32 end, int32 checkedId,
                                        uint32 idOffset, uint32 labelOffset, uint32 maxItems,
                                        const korvel::Queue<uint32>* labels, QObject* receiver,
                                        const char* slot) {
  auto* menu = new VexoPopupMenu(false, receiver, slot, parent);
  if (labels != nullptr && labels->GetNumItems() == 0) labels = nullptr;
  const uint32 n = end > first ? end - first : 0;
  if (maxItems < 2) maxItems = 2;  // a step that never grows would loop forever
  if (n <= maxItems) {
    for (uint32 v = first; v < end; v++) {
      const uint32 value = (labels != nullptr && v < labels->GetNumItems()) ? (*labels)[v] : v;
      const int id = static_cast<int>(idOffset + value);
      menu->InsertItem(QString("%1").arg(labelOffset + value), id, true, id == checkedId);
    }
    return menu;
  }
  // For 70 values and maxItems 8 the step grows from 8 to 64, because 64 < 70 but 512 is not,
  // which gives the blocks 0-63 and 64-69. The 64-bit type keeps the product and start from
  // wrapping near the top of the uint32 range.
  uint64_t step = maxItems;
  while (step * maxItems < n) step *= maxItems;
  for (uint64_t start = first; start < end; start += step) {
    const uint32 blockEnd = static_cast<uint32>(std::min<uint64_t>(start + step, end));
    const uint32 s = static_cast<uint32>(start);
    const uint32 lo = labels != nullptr ? LabelAt(labels, s) : s;
    const uint32 hi = labels != nullptr ? LabelAt(labels, blockEnd - 1) : blockEnd - 1;
    VexoPopupMenu* sub = CreateNumericSubmenuTree(menu, s, blockEnd, checkedId, idOffset,
                                                  labelOffset, maxItems, labels, receiver, slot);
    menu->InsertSubmenu(QString("%1-%2").arg(labelOffset + lo).arg(labelOffset + hi), sub);
  }
  return menu;
}

}  // namespace vexo
