/*
 * Turns single-address subscriber events into calls on another subscriber, or into nothing. The
 * proxy replaces drawing with ControlPointValueUpdated on its target and passes the batch and
 * request callbacks straight on; while the target is null they are dropped.
 */
#include "app/gateways/ProxySingleAddressSubscriber.h"

namespace vexo {

ProxySingleAddressSubscriber::ProxySingleAddressSubscriber(IControlPointValueSubscriber* target,
                                                           IControlPointValueUpdateGateway* gateway,
                                                           IPageController* pageController,
                                                           uint32 disableBits)
    : SingleAddressSubscriber(gateway, pageController, disableBits, false), _target(target) {}

// Starts without a target, so these callbacks are ignored until SetTarget, which does not replay
// values that arrived before it.
ProxySingleAddressSubscriber::ProxySingleAddressSubscriber() : _target(nullptr) {}

void ProxySingleAddressSubscriber::UpdateUserInterface() {
  if (_target != nullptr)
    _target->ControlPointValueUpdated(GetSubscribedAddress(), GetDisplayValue());
}

void ProxySingleAddressSubscriber::ControlPointValueUpdateBatchCompleted() {
  if (_target != nullptr) _target->ControlPointValueUpdateBatchCompleted();
}

void ProxySingleAddressSubscriber::ControlPointValuesRequestResultsReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (_target != nullptr) _target->ControlPointValuesRequestResultsReturned(tag, addresses, values);
}

void NullSingleAddressSubscriber::UpdateUserInterface() {}

}  // namespace vexo
