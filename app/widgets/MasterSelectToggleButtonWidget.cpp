/*
 * Turns one press into up to two writes: the base class sends the button's own value, then
 * DeselectChannels writes false to the channel selects. The channels are worked out at that moment
 * from the configuration value last held by _configSubscriber, with the category taken from the
 * button's own subscribed address. The subscriber starts with its hidden bit set, and showEvent
 * and hideEvent clear and set that bit, so it follows the configuration while the button is shown.
 */
#include "app/widgets/MasterSelectToggleButtonWidget.h"

#include "app/controlpoints/Config.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/widgets/MasterAddressing.h"

namespace vexo {

MasterSelectToggleButtonWidget::MasterSelectToggleButtonWidget(
    IControlPointValueUpdateGateway* configGateway, const QString& label,
    IControlPointValueUpdateGateway* gateway, IPageController* pageController, QWidget* parent)
    : VexoToggleButtonWidget(label, gateway, pageController, parent),
      _configSubscriber(nullptr, configGateway, nullptr, kDisableBitHidden) {
  _configSubscriber.SetBaseAddress(ControlPointAddress(kz::System, kz::Config));
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
}

status_t MasterSelectToggleButtonWidget::SendValuesToServer(const IControlPointAddressSet& addresses,
                                                            IControlPointValueSet& values) {
  // The base sends first, so the master's own change goes out ahead of the channel writes. Its
  // status is the one returned.
  const status_t r = VexoToggleButtonWidget::SendValuesToServer(addresses, values);
  const ControlPointValue& own = GetRawValue();
  if ((own.GetType() == CPV_TYPE_BOOL) && own.GetBool()) DeselectChannels();
  return r;
}

void MasterSelectToggleButtonWidget::DeselectChannels() {
  const ControlPointValue& cv = _configSubscriber.GetRawValue();
  // Until a configuration has arrived there is no channel list, and only the master's own value is
  // sent.
  if ((cv.GetType() != CPV_TYPE_CONFIG) || !cv.GetConfig()()) return;
  // Master, Input, Select becomes Input, Select, 0 and so on; the loop then zeroes everything from
  // Select onwards, which leaves Input as the key for the mapping lookup.
  ControlPointAddress category = WithoutFirstSlot(GetSubscribedAddress());
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    if (category[i] != kz::Select) continue;
    for (uint32 j = i; j < kControlPointAddressSlots; j++) category.SetSlot(j, 0);
    break;
  }
  const IndexRangeSet* ranges = cv.GetConfig()->GetSingleMapping(category);
  if (ranges == nullptr) return;
  // The channel selects are the category's slots, Select and the channel index: a category
  // that leaves no room for the last two has no channel selects.
  const uint32 n = category.GetSignificantLength();
  if ((n + 2) > kControlPointAddressSlots) return;
  IndexedBlockAddressSet selects;
  // Each slot of the set holds the ranges allowed at that position, and the set covers their
  // combinations. Input, Select and the ranges 0-2 and 5 give four addresses.
  for (uint32 i = 0; i < n; i++) {
    IndexRangeSet one;
    if ((one.AddRange(IndexRange(category[i], category[i])) != korvel::B_NO_ERROR) ||
        (selects.GetSlots().AddTail(one) != korvel::B_NO_ERROR)) {
      return;
    }
  }
  IndexRangeSet select;
  if ((select.AddRange(IndexRange(kz::Select, kz::Select)) != korvel::B_NO_ERROR) ||
      (selects.GetSlots().AddTail(select) != korvel::B_NO_ERROR) ||
      (selects.GetSlots().AddTail(*ranges) != korvel::B_NO_ERROR)) {
    return;
  }
  ControlPointValue off;
  off.SetBool(false);
  // One false value stands for every address in the set, however many channels there are.
  SingleValueSet value(off);
  (void)GetMixerGateway()->SetControlPointValues(selects, value, nullptr, 0);
}

void MasterSelectToggleButtonWidget::showEvent(QShowEvent* e) {
  VexoToggleButtonWidget::showEvent(e);
  _configSubscriber.ClearDisableBit(kButtonHiddenBitIndex);
}

void MasterSelectToggleButtonWidget::hideEvent(QHideEvent* e) {
  VexoToggleButtonWidget::hideEvent(e);
  _configSubscriber.SetDisableBit(kButtonHiddenBitIndex);
}

}  // namespace vexo
