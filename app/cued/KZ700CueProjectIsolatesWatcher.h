// KZ700CueProjectIsolatesWatcher.h: the project session's watch over the isolated channels of the
// mixer. It subscribes to System Config on the mixer gateway and, for each new configuration, to
// the Isolate points of every Input, Bus, Output, Aux and System channel the configuration maps;
// the addresses whose Isolate holds a 32-bit integer of 1 or more form the isolated set. As an
// address filter it rejects the wait and fade addresses of isolated channels, so that a recalled
// wait/fade command leaves those channels alone.
//
// One thread, the server loop's; gateway callbacks arrive there.
#ifndef VEXO_CUED_KZ700CUEPROJECTISOLATESWATCHER_H
#define VEXO_CUED_KZ700CUEPROJECTISOLATESWATCHER_H

#include "app/controlpoints/Config.h"
#include "app/controlpoints/FilterAddressSet.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"

namespace vexo {

class KZ700CueProjectSession::IsolatesWatcher : public IControlPointValueSubscriber,
                                                public IAddressFilter {
 public:
  // Registers with gateway (the dummy gateway stands in for null) for batch completions and
  // subscribes to System Config. No configuration yet: nothing is isolated.
  explicit IsolatesWatcher(IControlPointValueUpdateGateway* gateway);
  // The subscriber base unregisters from the gateway.
  ~IsolatesWatcher() override = default;

  // System Config: a configuration that is another object than the one held replaces it (the
  // blank one for a value of another type) and marks a rebuild. Any other address is an Isolate
  // point: a 32-bit integer of 1 or more isolates it, anything else takes it out.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // After a replaced configuration: the set emptied, every subscription dropped and, in one
  // gateway operation batch, System Config and the Isolate points of the new configuration's
  // channels subscribed again.
  void ControlPointValueUpdateBatchCompleted() override;

  // AddIsolateSubscriptions: the Isolate block (category, Isolate, the channels config maps for
  // the category); 0 and nothing subscribed when the category is not mapped, -1 when the block
  // cannot be built, otherwise the subscription's status.
  korvel::status_t AddIsolateSubscriptions(const Config& config, korvel::int16 category);

  // DoesAddressMatch: false only for a WaitTime or FadeTime address whose timed address, with
  // Isolate in its second slot, is isolated.
  bool DoesAddressMatch(const ControlPointAddress& address) const override;

  // SendWaitFadeCommand: command (inflated) to mixerd without the addresses filter rejects and
  // their values; unchanged while nothing is isolated. -1 when a filtered command lacks its
  // address or value set or cannot be built; otherwise the gateway's status.
  korvel::status_t SendWaitFadeCommand(const korvel::MessageRef& command,
                                       const AddressFilterRef& filter);

  bool IsIsolated(const ControlPointAddress& address) const {
    return _isolatedAddresses.ContainsKey(address);
  }
  korvel::uint32 GetNumIsolated() const { return _isolatedAddresses.GetNumItems(); }
  const ConfigRef& GetMixerConfig() const { return _mixerConfig; }

 private:
  korvel::status_t SubscribeToConfig();

  korvel::Hashtable<ControlPointAddress, bool> _isolatedAddresses;
  ConfigRef _mixerConfig;
  bool _mixerConfigChanged = false;
};

// IsolateKeyOfTimedAddress: the Isolate address a WaitTime/FadeTime address is checked against:
// the first slot dropped (the others move up, the last becomes 0), then Isolate in slot 1.
ControlPointAddress IsolateKeyOfTimedAddress(const ControlPointAddress& address);

}  // namespace vexo

#endif
