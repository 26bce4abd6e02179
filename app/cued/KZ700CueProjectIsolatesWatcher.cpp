// The isolates watcher: the isolated set kept from the Isolate points, and the wait/fade
// commands sent on without the isolated channels' times.
#include "app/cued/KZ700CueProjectIsolatesWatcher.h"

#include "app/controlpoints/FilterValueSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/util/SetsCommand.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::MessageRef;
using korvel::status_t;

namespace {

// The categories whose Isolate points are watched, in subscription order.
constexpr int16 kWatchedCategories[] = {kz::Input, kz::Bus, kz::Output, kz::Aux, kz::System};

}  // namespace

// For example (WaitTime, Input, x, 5) moves up to (Input, x, 5), and setting slot 1 gives (Input,
// Isolate, 5), the form in which the isolated set holds its addresses.
ControlPointAddress IsolateKeyOfTimedAddress(const ControlPointAddress& address) {
  ControlPointAddress key;
  for (int i = 0; i + 1 < kControlPointAddressSlots; i++) key.SetSlot(i, address.GetSlot(i + 1));
  key.SetSlot(1, kz::Isolate);
  return key;
}

KZ700CueProjectSession::IsolatesWatcher::IsolatesWatcher(IControlPointValueUpdateGateway* gateway)
    : IControlPointValueSubscriber(gateway, true) {
  (void)SubscribeToConfig();
}

// Used both at construction and in each rebuild, since a rebuild drops this subscription together
// with the Isolate ones.
status_t KZ700CueProjectSession::IsolatesWatcher::SubscribeToConfig() {
  return GetMixerGateway()->AddMixerSubscription(
      IndexedBlockAddressSet(ControlPointAddress(kz::System, kz::Config)), this);
}

void KZ700CueProjectSession::IsolatesWatcher::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  if (address.GetSlot(0) == kz::System && address.GetSlot(1) == kz::Config) {
    const ConfigRef& config =
        (value.GetType() == CPV_TYPE_CONFIG) ? value.GetConfig() : ControlPointValue::_blankConfig;
    // Objects are compared, not contents: an equal configuration in a new object still causes a
    // rebuild, while the held one delivered again, as a fresh subscription may do, does not.
    if (config() != _mixerConfig()) {
      _mixerConfig = config;
      _mixerConfigChanged = true;
    }
    return;
  }
  // A value of another type counts as 0, so it ends the isolation just as a real 0 does.
  const korvel::int32 isolated = (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : 0;
  if (isolated >= 1) {
    if (_isolatedAddresses.Put(address, true) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  } else {
    (void)_isolatedAddresses.Remove(address);
  }
}

void KZ700CueProjectSession::IsolatesWatcher::ControlPointValueUpdateBatchCompleted() {
  if (!_mixerConfigChanged) return;
  // Emptied before subscribing again, so that channels the new configuration no longer maps do not
  // stay isolated. The new subscriptions' values fill the set afresh.
  _isolatedAddresses.Clear();
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  (void)gateway->RemoveAllMixerSubscriptions(this);
  if (_mixerConfig.IsValid()) {
    // Held across the rebuild: a subscription may deliver a value (and a configuration) at once.
    const ConfigRef config = _mixerConfig;
    gateway->BeginGatewayOperationBatch(korvel::String());
    (void)SubscribeToConfig();
    for (int16 category : kWatchedCategories) (void)AddIsolateSubscriptions(*config, category);
    (void)gateway->EndGatewayOperationBatch();
  }
  _mixerConfigChanged = false;
}

status_t KZ700CueProjectSession::IsolatesWatcher::AddIsolateSubscriptions(const Config& config,
                                                                          int16 category) {
  // A category the configuration does not map is a normal case, not an error, and leaves the other
  // categories unaffected.
  const IndexRangeSet* channels = config.GetSingleMapping(ControlPointAddress(category));
  if (channels == nullptr) return B_NO_ERROR;
  // The order of the AddTail calls decides the slots: category, Isolate, channels. If Input maps
  // channels 0 to 47, the block covers (Input, Isolate, 0) to (Input, Isolate, 47) in one
  // subscription.
  IndexedBlockAddressSet block;
  IndexRangeSet categorySlot, isolateSlot;
  if (categorySlot.AddRange(IndexRange(category, category)) != B_NO_ERROR ||
      isolateSlot.AddRange(IndexRange(kz::Isolate, kz::Isolate)) != B_NO_ERROR ||
      block.GetSlots().AddTail(categorySlot) != B_NO_ERROR ||
      block.GetSlots().AddTail(isolateSlot) != B_NO_ERROR ||
      block.GetSlots().AddTail(*channels) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return GetMixerGateway()->AddMixerSubscription(block, this);
}

bool KZ700CueProjectSession::IsolatesWatcher::DoesAddressMatch(
    const ControlPointAddress& address) const {
  const int16 first = address.GetSlot(0);
  // Addresses that carry no wait or fade time pass whatever is isolated; the next test saves
  // building a key when the set is empty.
  if (first != kz::WaitTime && first != kz::FadeTime) return true;
  if (_isolatedAddresses.IsEmpty()) return true;
  return !_isolatedAddresses.ContainsKey(IsolateKeyOfTimedAddress(address));
}

status_t KZ700CueProjectSession::IsolatesWatcher::SendWaitFadeCommand(
    const MessageRef& command, const AddressFilterRef& filter) {
  const MessageRef m = korvel::InflateMessage(command);
  if (!m.IsValid()) return B_ERROR;
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  // The inflated command goes out as it is, without consulting filter, so a filter has an effect
  // here only while something is isolated.
  if (_isolatedAddresses.IsEmpty()) return gateway->SendMessageToGateway(m, nullptr);

  const ControlPointAddressSetRef addresses = GetAddressSet(*m);
  const ControlPointValueSetRef values = GetValueSet(*m);
  if (!addresses.IsValid() || !values.IsValid()) return B_ERROR;
  // Both filtered sets take the same addresses and filter. The values need the addresses too,
  // because a value is dropped according to the address at its position; filtering only one set
  // would pair values with the wrong addresses.
  FilterAddressSet keptAddresses;
  keptAddresses.SetFilter(addresses, filter);
  FilterValueSet keptValues;
  keptValues.SetFilter(addresses, filter, values);
  // The outgoing command is built anew from the code and the two kept sets, so other fields of the
  // original are not passed on here.
  const MessageRef filtered =
      MakeSetsCommand(RECALL_WAIT_FADE_COMMAND_CODE, &keptAddresses, &keptValues);
  if (!filtered.IsValid()) return B_ERROR;
  return gateway->SendMessageToGateway(filtered, nullptr);
}

}  // namespace vexo
