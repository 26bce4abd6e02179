#include "app/windows/VexoPageStrip.h"

#include <algorithm>
#include <map>
#include <string>

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/WidgetArchives.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/widgets/VexoPatchablePageLabelToggleButtonWidget.h"
#include "app/windows/VexoPageView.h"

namespace vexo {

// A null stripGateway is replaced by the dummy mixer gateway. The select watcher is built from
// _stripGateway, so that member must stay declared before _selectWatcher.
VexoPageStrip::VexoPageStrip(const ControlPointAddress& selectBase, int position,
                             IControlPointValueUpdateGateway* stripGateway,
                             IControlPointValueUpdateGateway* ownGateway,
                             IPageController* pageController, QWidget* parent)
    : QWidget(parent),
      IControlPointValueSubscriber(ownGateway, false),
      _stripGateway((stripGateway != nullptr) ? stripGateway : GetDummyMixerGateway()),
      _pageController(pageController),
      _selectWatcher(_stripGateway, pageController, 0, this) {
  (void)_selectWatcher.SetSelectBase(selectBase, position);
}

VexoPageLabelToggleButtonWidget* VexoPageStrip::CreateStripSelectButton(QWidget* parent,
                                                                        bool patchable,
                                                                        short indexType) {
  const ControlPointAddress& base = _selectWatcher.GetBaseAddress();
  // The count of significant slots is also the number of the slot that takes the channel: with
  // slots 0 and 1 in use, n is 2 and the channel goes into slot 2.
  const int32 n = static_cast<int32>(base.GetSignificantLength());
  VexoPageLabelToggleButtonWidget* button =
      patchable ? new VexoPatchablePageLabelToggleButtonWidget(indexType, n, GetMixerGateway(),
                                                               _stripGateway, _pageController,
                                                               parent)
                : new VexoPageLabelToggleButtonWidget(indexType, n, _stripGateway,
                                                      _pageController, parent);
  button->setObjectName(QStringLiteral("stripsel"));
  // The watcher refused a base without room for the channel: the button binds nothing either.
  if (n < static_cast<int32>(kControlPointAddressSlots)) {
    // The button copies the watcher's page deltas, so it and the strip's background follow the
    // same channel.
    button->SetPageDelta(0, _selectWatcher.GetPageDelta(0));
    button->SetPageDelta(1, _selectWatcher.GetPageDelta(1));
    button->SetBaseAddress(base);
  }
  button->SetColors(QColor(Qt::green), GetSelectButtonBackgroundColor());
  connect(button, &VexoPageLabelToggleButtonWidget::PageLabelContextMenuRequested, this,
          &VexoPageStrip::PageLabelContextMenuRequested);
  return button;
}

void VexoPageStrip::CheckFocusTraversalLinks(VexoPageStrip* previous) {
  // Without a previous strip the flag stays set, so the link is made by a later call that has one.
  // UpdateCells sets the flag again when it adds cells.
  if (!_focusLinksPending || (previous == nullptr)) return;
  LinkWidgetsTabFocusTo(*previous, *this);
  _focusLinksPending = false;
}

// Controls are matched by category key. If two controls in the target share a key, the one found
// last wins; a source control without a match keeps its tab order.
void VexoPageStrip::LinkWidgetsTabFocusTo(QWidget& from, QWidget& to) {
  auto tabbable = [](QWidget* w) {
    const Qt::FocusPolicy p = w->focusPolicy();
    // Both policies are compared exactly, so a widget with Qt::WheelFocus is left out although Tab
    // reaches it.
    return ((p == Qt::TabFocus) || (p == Qt::StrongFocus)) ? dynamic_cast<SingleAddressSubscriber*>(w)
                                                           : nullptr;
  };
  std::map<std::string, QWidget*> targets;
  for (QWidget* w : to.findChildren<QWidget*>()) {
    SingleAddressSubscriber* s = tabbable(w);
    if (s == nullptr) continue;
    const ControlPointAddress key = s->GetCategoryKey();
    if (key.GetSlot(0) != 0) targets[key.ToString().Cstr()] = w;
  }
  for (QWidget* w : from.findChildren<QWidget*>()) {
    SingleAddressSubscriber* s = tabbable(w);
    if (s == nullptr) continue;
    const auto it = targets.find(s->GetCategoryKey().ToString().Cstr());
    if (it != targets.end()) QWidget::setTabOrder(w, it->second);
  }
}

int VexoPageStrip::GetMaxChannelNumberWidth(const VexoPageView& view) const {
  const StripIndexList& list = view.GetIndexList(IsHorizontal() ? 0 : 1);
  unsigned long largest = 0;
  for (uint32 i = 0; i < list.GetNumItems(); i++) largest = std::max(largest, list[i]);
  // Channel numbers are shown from 1: index 9 is "10", two digits.
  int digits = 1;
  // Index 99 is shown as 100: n goes 100, 10, 1 and digits ends at 3. An empty list leaves largest
  // at 0, which gives one digit.
  for (unsigned long n = largest + 1; n > 9; n /= 10) digits++;
  return fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('8')));
}

bool VexoPageStrip::UpdateCells(const StripIndexList*, uint32, uint32, bool&) { return false; }

VexoIndexedPageStrip::VexoIndexedPageStrip(const ControlPointAddress& selectBase, int position,
                                           IControlPointValueUpdateGateway* stripGateway,
                                           IControlPointValueUpdateGateway* ownGateway,
                                           IPageController* pageController, QWidget* parent)
    : VexoPageStrip(selectBase, position, stripGateway, ownGateway, pageController, parent),
      IndexedPageController(PageIndexOffsets(0, 1, 0)) {
  SetPageController(pageController);
}

// The IndexedPageController base is destroyed before the QWidget base, which would otherwise
// delete the child cells too late.
VexoIndexedPageStrip::~VexoIndexedPageStrip() {
  // The cells' widgets leave this controller while it still exists.
  qDeleteAll(_cells);
  _cells.clear();
}

QSize VexoIndexedPageStrip::GetMinimumCellSize() const {
  return _cells.isEmpty() ? QSize(0, 0) : _cells.first()->minimumSize();
}

bool VexoIndexedPageStrip::AllowStripFocusPage(QWidget* focused, bool) const {
  return IsInCellArea(focused);
}

bool VexoIndexedPageStrip::IsInCellArea(const QWidget* w) const {
  if ((_cellArea == nullptr) || (w == nullptr)) return false;
  // The walk starts at the parent, so the cell area itself does not count as inside.
  for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (p == _cellArea) return true;
  }
  return false;
}

void VexoIndexedPageStrip::SetCellArea(QWidget* area, QBoxLayout* layout) {
  _cellArea = area;
  _cellLayout = layout;
}

void VexoIndexedPageStrip::SetCellRegionHidden(bool hidden) {
  _cellRegionHidden = hidden;
  UpdateCellRegionHidden();
}

void VexoIndexedPageStrip::UpdateCellRegionHidden() {
  // An area without cells stays hidden even when the region is not marked hidden.
  if (_cellArea != nullptr) _cellArea->setVisible(!_cells.isEmpty() && !_cellRegionHidden);
}

// cellCountChanged is set to true but never reset, so the caller must initialise it. The return
// value is also true when only the index changed.
bool VexoIndexedPageStrip::UpdateCells(const StripIndexList* list, uint32 first, uint32 count,
                                       bool& cellCountChanged) {
  bool changed = false;
  if (count < static_cast<uint32>(_cells.size())) {
    changed = cellCountChanged = true;
    while (static_cast<uint32>(_cells.size()) > count) delete _cells.takeLast();
  }
  QList<QWidget*> added;
  if ((count > static_cast<uint32>(_cells.size())) && (_cellArea != nullptr)) {
    changed = cellCountChanged = true;
    for (uint32 k = static_cast<uint32>(_cells.size()); k < count; k++) {
      // The slot must be set before the cell is created, because its widgets take it when they
      // register. It comes from the list size, not from k, so a cell that could not be made leaves
      // no gap in the slots.
      SetRegistrationSlot(static_cast<uint32>(_cells.size()));
      QWidget* cell = CreateCell(_cellArea);
      if (cell == nullptr) continue;
      if (_cellLayout != nullptr) _cellLayout->addWidget(cell, 0);
      if (!_cells.isEmpty()) QWidget::setTabOrder(_cells.last(), cell);
      _cells.append(cell);
      added.append(cell);
    }
    SetFocusLinksPending();
  }
  if (SetIndex(list, first)) changed = true;
  // This runs even when SetIndex reports no change, since newly made cells still need their
  // offsets.
  UpdateSubscribers();
  for (int i = static_cast<int>(added.size()) - 1; i >= 0; i--) added[i]->show();
  UpdateCellRegionHidden();
  // Only pairs that end in a new cell are linked. With 3 old and 2 new cells the loop starts at 3
  // and links 2 to 3 and 3 to 4; with no old cells it starts at 1.
  for (int i = std::max(1, static_cast<int>(_cells.size() - added.size())); i < _cells.size(); i++) {
    LinkWidgetsTabFocusTo(*_cells[i - 1], *_cells[i]);
  }
  return changed;
}

bool VexoIndexedPageStrip::ForEachRowIndex(VexoPageView* view, unsigned long position,
                                           bool batched,
                                           const std::function<bool(QWidget*)>& each) {
  const StripIndexList* ownList = GetIndexList();
  const StripIndexList* list = (view != nullptr) ? view->GetControllerIndex(false) : ownList;
  if (list == nullptr) return false;
  // The live cells keep their offsets while the stand-in alone follows this controller.
  SubscriberTable aside;
  SwapSubscribers(aside);
  const uint32 registration = GetRegistrationSlot();
  const uint32 ownPosition = GetPosition();
  const StripIndexList* viewList =
      (view != nullptr) ? view->IndexedPageController::GetIndexList() : nullptr;
  const uint32 viewPosition = (view != nullptr) ? view->GetPosition() : 0;
  SetRegistrationSlot(0);
  (void)SetIndex(ownList, 0);
  QWidget* cell = CreateCell(_cellArea);
  bool ok = (cell != nullptr);
  if (ok) {
    if (batched) RecursiveBeginGatewayOperationBatch(cell);
    // In column form the strip stays at this position of its own list while the loop moves the
    // view through its primary list.
    if (view != nullptr) (void)SetIndex(ownList, static_cast<uint32>(position));
    for (uint32 i = 0; ok && (i < list->GetNumItems()); i++) {
      if (view != nullptr) {
        (void)view->SetIndex(list, i);
        // Updating this strip alone leaves the view's other strips where they are.
        view->UpdateSubscriber(this);
      } else {
        (void)SetIndex(list, i);
        UpdateSubscribers();
      }
      ok = each(cell);
    }
    // Reached also when each stopped the loop early, so every batch begun is ended.
    if (batched) RecursiveEndGatewayOperationBatch(cell);
  }
  delete cell;
  SwapSubscribers(aside);
  SetRegistrationSlot(registration);
  (void)SetIndex(ownList, ownPosition);
  if (view != nullptr) (void)view->SetIndex(viewList, viewPosition);
  return ok;
}

status_t VexoIndexedPageStrip::SaveAddressesToArchiveAux(korvel::Message& archive,
                                                         VexoPageView* view,
                                                         unsigned long position) {
  // The first failure stops the walk, and values already added stay in the archive.
  const bool ok = ForEachRowIndex(view, position, false, [&archive](QWidget* cell) {
    return RecursiveSaveValuesToArchive(archive, 0, cell, true) == korvel::B_NO_ERROR;
  });
  return ok ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

status_t VexoIndexedPageStrip::SetAddressesFromArchive(const korvel::Message& archive,
                                                       VexoPageView* view,
                                                       unsigned long position) {
  // One counter runs through all positions, so each continues in the archive where the one before
  // stopped. The walk must therefore keep the order used for saving.
  uint32 counter = 0;
  (void)ForEachRowIndex(view, position, true, [&archive, &counter](QWidget* cell) {
    (void)RecursiveSetValuesFromArchive(archive, 0, cell, counter, true);
    return true;
  });
  return korvel::B_NO_ERROR;
}

const StripIndexList* VexoIndexedPageStrip::GetControllerIndex(bool selectedOnly) const {
  if (selectedOnly) {
    // With a null controller or one that is not a page view the cast gives null, and the strip's
    // full list is returned.
    if (auto* view = dynamic_cast<const VexoPageView*>(GetStripPageController())) {
      return &view->GetSelectedIndex(1);
    }
  }
  return GetIndexList();
}

}  // namespace vexo
