/*
 * Turns select flags of the console into a state, a widget colour or a sorted index list. Values
 * reach a watcher by two routes: the base subscriber keeps the paged channel's value, which
 * UpdateUserInterface reads back, while the master flag is picked out of the raw updates by its
 * address. Both routes end in SelectStateUpdated, called when a flag really changes. The index
 * watcher stands apart: it collects updates for a whole address set and sorts them when its list
 * is next asked for.
 */
#include "app/windows/VexoSelectWatcher.h"

#include <algorithm>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"

namespace vexo {

VexoSelectWatcher::VexoSelectWatcher(IControlPointValueUpdateGateway* gateway,
                                     IPageController* pageController, unsigned long optionWord)
    : SingleAddressSubscriber(gateway, pageController, static_cast<uint32>(optionWord), false) {}

status_t VexoSelectWatcher::SetSelectBase(const ControlPointAddress& base, int position) {
  const uint32 slot = base.GetSignificantLength();
  // Position must be 0 or 1, and base needs a free slot for the channel; both are checked before
  // anything is subscribed.
  if ((slot >= kControlPointAddressSlots) || (position < 0) || (position > 1)) {
    return korvel::B_ERROR;
  }
  ControlPointAddress master;
  master.SetSlot(0, kz::Master);
  // Moves base one slot to the right behind Master. Base's last slot is dropped, which loses
  // nothing because the check above leaves it unused.
  for (uint32 i = 0; i + 1 < kControlPointAddressSlots; i++) master.SetSlot(i + 1, base.GetSlot(i));
  (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(master), this);
  SetBaseAddress(base);
  ControlPointAddress delta;
  delta.SetSlot(slot, 1);
  SetPageDelta(static_cast<uint32>(position), delta);
  return korvel::B_NO_ERROR;
}

int VexoSelectWatcher::GetSelectState() const {
  if (!_masterOn) return 0;
  return _selected ? 1 : 2;
}

void VexoSelectWatcher::UpdateUserInterface() {
  const ControlPointValue& v = GetRawValue();
  // A value that is not a bool counts as not selected.
  const bool selected = (v.GetType() == CPV_TYPE_BOOL) && v.GetBool();
  if (selected != _selected) {
    _selected = selected;
    SelectStateUpdated();
  }
}

void VexoSelectWatcher::ControlPointValueUpdated(const ControlPointAddress& address,
                                                 const ControlPointValue& value) {
  // The base class must see the update first, since the channel's own value is kept there; what
  // follows concerns the master flag.
  SingleAddressSubscriber::ControlPointValueUpdated(address, value);
  if (address.GetSlot(0) != kz::Master) return;
  const bool on = (value.GetType() == CPV_TYPE_BOOL) && value.GetBool();
  if (on != _masterOn) {
    _masterOn = on;
    SelectStateUpdated();
  }
}

void UpdateWidgetSelectWatcher::SelectStateUpdated() {
  // The QPointer turns null when the widget is destroyed, so a late update is harmless to it.
  if (_widget == nullptr) return;
  const bool dark = (GetVTColorSet() == 1);
  switch (GetSelectState()) {
    case 1:
      SetPaletteBackgroundColor(_widget, dark ? QColor(Qt::black) : QColor(Qt::darkGray), true);
      break;
    case 2:
      // A factor below 100 darkens: light grey 192 becomes about 135 in the dark colours and about
      // 220 otherwise.
      SetPaletteBackgroundColor(_widget, QColor(Qt::lightGray).lighter(dark ? 70 : 115), true);
      break;
    default:
      UnsetPalette(_widget);
  }
}

VexoSelectedIndicesWatcher::~VexoSelectedIndicesWatcher() {
  (void)Gateway()->RemoveMixerSubscription(_watchSet, this);
}

IControlPointValueUpdateGateway* VexoSelectedIndicesWatcher::Gateway() const {
  return (_gateway != nullptr) ? _gateway : GetDummyMixerGateway();
}

void VexoSelectedIndicesWatcher::SetWatchSet(const IndexedBlockAddressSet& set) {
  // An equal set keeps the subscription and the selection gathered so far.
  if (set == _watchSet) return;
  (void)Gateway()->RemoveMixerSubscription(_watchSet, this);
  _watchSet = set;
  // The old selection goes before the new subscription is made, so values for the new set land in
  // an empty table.
  _selected.Clear();
  _cache.Clear();
  _stale = true;
  if (_watchSet.GetNumSlots() > 0) (void)Gateway()->AddMixerSubscription(_watchSet, this);
}

void VexoSelectedIndicesWatcher::ControlPointValueUpdated(const ControlPointAddress& address,
                                                          const ControlPointValue& value) {
  // An address without an index yields -1 and is ignored.
  const int16 index = address.GetNthIndexValue(0, -1);
  if (index < 0) return;
  if ((value.GetType() == CPV_TYPE_BOOL) && value.GetBool()) {
    (void)_selected.Put(index, true);
  } else {
    (void)_selected.Remove(index);
  }
  _stale = true;
}

const StripIndexList& VexoSelectedIndicesWatcher::GetIndex() const {
  // Sorting waits until a caller asks, so a burst of updates costs one rebuild. The returned
  // reference is to the cache, whose contents change with a later call.
  if (_stale) {
    std::vector<unsigned long> v;
    for (auto it = _selected.GetIterator(); it.HasData();) {
      v.push_back(static_cast<unsigned long>(*it.GetNextKey()));
      (void)it.GetNextValue();
    }
    std::sort(v.begin(), v.end());
    _cache.Clear();
    for (unsigned long i : v) (void)_cache.AddTail(i);
    _stale = false;
  }
  return _cache;
}

}  // namespace vexo
