/*
 * Turns updates of one control point into the UDP metering source of a gateway: the constructor
 * subscribes to the point, and a matching update passes its parsed address on with the stored
 * socket provider.
 */
#include "app/mixerd/BroadcastAddressNotifier.h"

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

ControlPointAddress GetMeterServerAddress() {
  return ControlPointAddress(kz::System, kz::LowLevel, kz::Meter, kz::Server);
}

BroadcastAddressNotifier::BroadcastAddressNotifier(BasicControlPointValueUpdateGateway* gateway,
                                                   IBroadcastUDPSocketProvider* provider)
    : IControlPointValueSubscriber(gateway, false), _basic(gateway), _provider(provider) {
  (void)_basic->AddMixerSubscription(SingleAddressSet(GetMeterServerAddress()), this);
}

BroadcastAddressNotifier::~BroadcastAddressNotifier() = default;

void BroadcastAddressNotifier::ControlPointValueUpdated(const ControlPointAddress& address,
                                                        const ControlPointValue& value) {
  if (!(address == GetMeterServerAddress())) return;
  // A value of another type does not return early: it goes on as source 0, so the gateway does not
  // stay on the previous source.
  const uint32 source =
      (value.GetType() == CPV_TYPE_STRING) ? korvel::Inet_AtoN(value.GetString().Cstr()) : 0;
  (void)_basic->SetUDPBroadcastMeteringSource(source, _provider);
}

}  // namespace vexo
