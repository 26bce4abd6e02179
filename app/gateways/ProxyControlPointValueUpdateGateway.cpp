/*
 * Forwards control-point gateway calls to one replaceable target. Each forwarding method tests
 * _target and then calls the same method on it, or falls back to a fixed answer; the proxy keeps
 * no record of what passed through. Upward callbacks use the same target as downward calls, so a
 * gateway placed between two neighbours has to override one direction. At the end stands a
 * targetless instance shared by the whole process.
 */
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"

namespace vexo {

ProxyControlPointValueUpdateGateway::ProxyControlPointValueUpdateGateway(status_t defaultResult)
    : _defaultResult(defaultResult) {}

ProxyControlPointValueUpdateGateway::ProxyControlPointValueUpdateGateway(
    const ControlPointValueUpdateGatewayRef& target, status_t defaultResult)
    : _target(target), _defaultResult(defaultResult) {}

ProxyControlPointValueUpdateGateway::~ProxyControlPointValueUpdateGateway() = default;

// Swaps the reference and does nothing else: subscriptions, registrations and open batches made
// through the old target stay there and are not replayed on the new one.
void ProxyControlPointValueUpdateGateway::SetProxy(
    const ControlPointValueUpdateGatewayRef& target) {
  _target = target;
}

// A begin without a target is dropped and not remembered. If a target is set before the matching
// end, that target receives an end whose begin it did not see.
void ProxyControlPointValueUpdateGateway::BeginGatewayOperationBatch(const korvel::String& name) {
  if (_target()) _target->BeginGatewayOperationBatch(name);
}

status_t ProxyControlPointValueUpdateGateway::EndGatewayOperationBatch() {
  return _target() ? _target->EndGatewayOperationBatch() : _defaultResult;
}

status_t ProxyControlPointValueUpdateGateway::SendMessageToGateway(
    const korvel::MessageRef& msg, IUpdateGatewaySubscriber* subscriber) {
  return _target() ? _target->SendMessageToGateway(msg, subscriber) : _defaultResult;
}

void ProxyControlPointValueUpdateGateway::BeginGatewayMessageReceivedBatch() {
  if (_target()) _target->BeginGatewayMessageReceivedBatch();
}

void ProxyControlPointValueUpdateGateway::EndGatewayMessageReceivedBatch() {
  if (_target()) _target->EndGatewayMessageReceivedBatch();
}

// The target stays set after the shutdown call, so later calls still reach it.
void ProxyControlPointValueUpdateGateway::GatewayShutdown() {
  if (_target()) _target->GatewayShutdown();
}

// The fallback is false whatever the default result is: a proxy built with 0 accepts subscriptions
// without a target and still reports no connection.
bool ProxyControlPointValueUpdateGateway::IsConnected() const {
  return _target() ? _target->IsConnected() : false;
}

status_t ProxyControlPointValueUpdateGateway::AddMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* subscriber) {
  return _target() ? _target->AddMixerSubscription(addresses, subscriber) : _defaultResult;
}

status_t ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* subscriber) {
  return _target() ? _target->RemoveMixerSubscription(addresses, subscriber) : _defaultResult;
}

status_t ProxyControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(
    IControlPointValueSubscriber* subscriber) {
  return _target() ? _target->RemoveAllMixerSubscriptions(subscriber) : _defaultResult;
}

// values is passed by non-const reference without a copy, so the target works on the caller's own
// set.
status_t ProxyControlPointValueUpdateGateway::SetControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& values,
    IControlPointValueSubscriber* originator, uint32 flags) {
  return _target() ? _target->SetControlPointValues(addresses, values, originator, flags)
                   : _defaultResult;
}

status_t ProxyControlPointValueUpdateGateway::AddControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& deltas,
    const IControlPointValueSet* minimums, const IControlPointValueSet* maximums,
    IControlPointValueSubscriber* originator) {
  return _target()
             ? _target->AddControlPointValues(addresses, deltas, minimums, maximums, originator)
             : _defaultResult;
}

// Without a target the status is the whole answer: no callback reaches subscriber, even when the
// default result means success.
status_t ProxyControlPointValueUpdateGateway::RequestControlPointValues(
    const korvel::String& tag, const ControlPointAddressSetRef& addresses, uint32 flags,
    IControlPointValueSubscriber* subscriber) {
  return _target() ? _target->RequestControlPointValues(tag, addresses, flags, subscriber)
                   : _defaultResult;
}

status_t ProxyControlPointValueUpdateGateway::CancelControlPointValuesRequest(
    const korvel::String& tag, IControlPointValueSubscriber* subscriber) {
  return _target() ? _target->CancelControlPointValuesRequest(tag, subscriber) : _defaultResult;
}

status_t ProxyControlPointValueUpdateGateway::CopyControlPointValues(
    const ControlPointAddressSetRef& source, const ControlPointAddressSetRef& destination) {
  return _target() ? _target->CopyControlPointValues(source, destination) : _defaultResult;
}

void ProxyControlPointValueUpdateGateway::ControlPointsUpdated(
    const IControlPointAddressSet& addresses, const IControlPointValueSet& values) {
  if (_target()) _target->ControlPointsUpdated(addresses, values);
}

bool ProxyControlPointValueUpdateGateway::IsUpdateFromLocal() const {
  return _target() ? _target->IsUpdateFromLocal() : false;
}

// addresses and values go through as plain pointers, null included, so checking them is left to
// the target.
void ProxyControlPointValueUpdateGateway::ControlPointValuesRequestReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (_target()) _target->ControlPointValuesRequestReturned(tag, addresses, values);
}

// The pointer comes straight from the target, so its lifetime is the target's to decide. Null can
// mean either no target or a null answer from the target.
const ControlPointValue* ProxyControlPointValueUpdateGateway::GetSubscribedLocalValue(
    const ControlPointAddress& address) const {
  return _target() ? _target->GetSubscribedLocalValue(address) : nullptr;
}

void ProxyControlPointValueUpdateGateway::RegisterSubscriber(
    IControlPointValueSubscriber* subscriber, bool wantsBatchCompletions) {
  if (_target()) _target->RegisterSubscriber(subscriber, wantsBatchCompletions);
}

void ProxyControlPointValueUpdateGateway::UnregisterSubscriber(
    IControlPointValueSubscriber* subscriber) {
  if (_target()) _target->UnregisterSubscriber(subscriber);
}

void ProxyControlPointValueUpdateGateway::GatewayDisconnected() {
  if (_target()) _target->GatewayDisconnected();
}

void ProxyControlPointValueUpdateGateway::GatewayConnected() {
  if (_target()) _target->GatewayConnected();
}

IControlPointValueUpdateGateway* GetDummyMixerGateway() {
  // The extra count keeps counted references from ever deleting the static object.
  static ProxyControlPointValueUpdateGateway* const dummy = [] {
    static ProxyControlPointValueUpdateGateway object(korvel::B_ERROR);
    // The increment runs inside the one-time initialiser of dummy, so the count is raised once
    // however often the function is called, and C++ makes concurrent first calls wait for it.
    object.IncrementRefCount();
    return &object;
  }();
  return dummy;
}

}  // namespace vexo
