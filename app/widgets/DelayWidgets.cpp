/*
 * Finds the longest delay the mixer configuration allows for a channel and turns it into the range
 * of a delay widget. The follower's subscription brings in the configuration, TakeConfiguration
 * stores it, and Recompute reads the channel from one slot of the subscribed address, looks it up
 * under the base address and hands back a normalizer. The maximum found last is kept, so an
 * unchanged result installs nothing.
 */
#include "app/widgets/DelayWidgets.h"

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/util/NormalizerCatalogue.h"

namespace vexo {

static const ControlPointAddress kSystemConfig(kz::System, kz::Config);

int32 FindConfiguredDelayMaximum(const Config* config, const ControlPointAddress& base,
                                 int16 index) {
  if ((config == nullptr) || (index < 0)) return -1;
  const DoubleValueRangeMappingRef* mapping = config->GetDoubleValueRangeMappings().GetValue(base);
  if ((mapping == nullptr) || !(*mapping)()) return -1;
  for (auto it = (*mapping)()->GetIterator(); it.HasData();) {
    const IndexRangeSet& ranges = *it.GetNextKey();
    const korvel::MessageRef& settings = *it.GetNextValue();
    // Both ends of a range count, so "8-15" holds 8 and 15. An empty set skips the loop and the
    // next entry is tried.
    for (uint32 r = ranges.GetNumRanges(); r-- > 0;) {
      const IndexRange& range = ranges.GetRangeAt(r);
      if ((range.first <= index) && (index <= range.last)) {
        int32 m = -1;
        if (settings()) (void)settings()->FindInt32("delay", m);
        // The first range holding the index ends the search, even when its settings lack "delay"
        // and m is still -1; later entries are not consulted.
        return m;
      }
    }
  }
  return -1;
}

void DelayRangeFollower::Start(SingleAddressSubscriber& subscriber) const {
  (void)subscriber.GetMixerGateway()->AddMixerSubscription(SingleAddressSet(kSystemConfig),
                                                           &subscriber);
}

bool DelayRangeFollower::TakeConfiguration(const ControlPointAddress& address,
                                           const ControlPointValue& value) {
  if (address != kSystemConfig) return false;
  // A value of another type replaces the old configuration with an empty reference, so the next
  // lookup gives -1.
  _config = (value.GetType() == CPV_TYPE_CONFIG) ? value.GetConfig() : ConfigRef();
  return true;
}

bool DelayRangeFollower::Recompute(const SingleAddressSubscriber& subscriber,
                                   ControlPointValueNormalizerRef& out) {
  const int16 index = (_indexSlot < kControlPointAddressSlots)
                          ? subscriber.GetSubscribedAddress()[_indexSlot]
                          : static_cast<int16>(-1);
  const int32 m = FindConfiguredDelayMaximum(_config(), subscriber.GetBaseAddress(), index);
  // The stored maximum starts at -2, which no failed lookup returns, so a first result of -1 still
  // counts as a change and installs the default range.
  if (m == _lastMaximum) return false;
  _lastMaximum = m;
  out = GetDelayNormalizer(static_cast<float>(m));
  return true;
}

// ---- The two forms

DelayTextWidget::DelayTextWidget(uint8 indexSlot, IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent)
    : DelayRangeWidget<VexoTextWidget>(indexSlot, gateway, pageController, parent) {
  SetMaxString(QStringLiteral("1360.0ms"));
}

DelayFaderWidget::DelayFaderWidget(bool horizontal, uint8 indexSlot,
                                   IControlPointValueUpdateGateway* gateway,
                                   IPageController* pageController, QWidget* parent)
    : DelayRangeWidget<VexoFaderWidget>(indexSlot, horizontal, gateway, pageController, parent) {}

}  // namespace vexo
