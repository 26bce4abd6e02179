/*
 * Keeps a subscriber's gateway pointer and its registration in step: construction, switching and
 * destruction each pair the pointer with a register or unregister call, skipped when it is null.
 * The callbacks do nothing, so a derived class overrides just those it needs.
 */
#include "app/gateways/ControlPointValueUpdateGateway.h"

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"

namespace vexo {

IControlPointValueSubscriber::IControlPointValueSubscriber(IControlPointValueUpdateGateway* gateway,
                                                           bool wantsBatchCompletions)
    : _gateway(gateway) {
  // The derived part is not constructed yet, so a callback made during this call would reach the
  // empty defaults below.
  if (_gateway != nullptr) _gateway->RegisterSubscriber(this, wantsBatchCompletions);
}

IControlPointValueSubscriber::~IControlPointValueSubscriber() {
  if (_gateway != nullptr) _gateway->UnregisterSubscriber(this);
  _gateway = nullptr;
}

void IControlPointValueSubscriber::ControlPointValueUpdated(const ControlPointAddress&,
                                                            const ControlPointValue&) {}
void IControlPointValueSubscriber::ControlPointValueUpdateBatchCompleted() {}
void IControlPointValueSubscriber::ControlPointValuesRequestResultsReturned(
    const korvel::String&, const IControlPointAddressSet*, const IControlPointValueSet*) {}
void IControlPointValueSubscriber::MixerGatewayConnectionStateChanged() {}
void IControlPointValueSubscriber::AccessPoliciesChanged() {}

IControlPointValueUpdateGateway* IControlPointValueSubscriber::GetMixerGateway() const {
  return (_gateway != nullptr) ? _gateway : GetDummyMixerGateway();
}

void IControlPointValueSubscriber::SetMixerGateway(IControlPointValueUpdateGateway* gateway,
                                                   bool wantsBatchCompletions) {
  // Passing the attached gateway again changes nothing, not even the batch flag; a new flag takes
  // effect only with a different gateway.
  if (gateway == _gateway) return;
  if (_gateway != nullptr) _gateway->UnregisterSubscriber(this);
  _gateway = gateway;
  if (_gateway != nullptr) _gateway->RegisterSubscriber(this, wantsBatchCompletions);
}

}  // namespace vexo
