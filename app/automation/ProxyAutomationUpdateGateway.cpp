/*
 * Implements the gateway interface by handing each call, with its arguments and subscriber pointer
 * unchanged, to the gateway this object's subscriber side is attached to. Each operation looks the
 * target up afresh through GetValidTarget, so a target that becomes invalid between two calls is
 * skipped by the second. Without a target, the status methods other than EndGatewayOperationBatch
 * answer _defaultResult, which is fixed at construction. A call dropped that way is not stored
 * here or repeated once a target is attached.
 */
#include "app/automation/ProxyAutomationUpdateGateway.h"

namespace vexo {

// defaultResult decides how a dropped call looks to the caller: with B_ERROR an upload without a
// target fails, with B_NO_ERROR it reports success although nothing was sent.
ProxyAutomationUpdateGateway::ProxyAutomationUpdateGateway(IAutomationUpdateGateway* target,
                                                           status_t defaultResult)
    : IAutomationSubscriber(target), _defaultResult(defaultResult) {}

// Starts detached, so operations are dropped until the subscriber side is attached to a gateway.
ProxyAutomationUpdateGateway::ProxyAutomationUpdateGateway(status_t defaultResult)
    : IAutomationSubscriber(nullptr), _defaultResult(defaultResult) {}

// Validity is tested before the pointer is handed out, because an attached gateway need not count
// as valid; callers then need only a null check.
IAutomationUpdateGateway* ProxyAutomationUpdateGateway::GetValidTarget() const {
  return IsAutomationGatewayValid() ? GetAutomationGateway() : nullptr;
}

void ProxyAutomationUpdateGateway::BeginGatewayOperationBatch(const korvel::String& name) {
  if (IAutomationUpdateGateway* target = GetValidTarget()) target->BeginGatewayOperationBatch(name);
}

status_t ProxyAutomationUpdateGateway::EndGatewayOperationBatch() {
  IAutomationUpdateGateway* target = GetValidTarget();
  // Without a target there is nothing to close, so this reports B_NO_ERROR even when
  // _defaultResult is B_ERROR.
  return (target != nullptr) ? target->EndGatewayOperationBatch() : korvel::B_NO_ERROR;
}

status_t ProxyAutomationUpdateGateway::SendMessageToGateway(const korvel::MessageRef& msg,
                                                            IUpdateGatewaySubscriber* subscriber) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->SendMessageToGateway(msg, subscriber) : _defaultResult;
}

void ProxyAutomationUpdateGateway::BeginGatewayMessageReceivedBatch() {
  // The target is looked up separately for the begin and the end: if it goes away in between, it
  // has had the begin and gets no end from here.
  if (IAutomationUpdateGateway* target = GetValidTarget())
    target->BeginGatewayMessageReceivedBatch();
}

void ProxyAutomationUpdateGateway::EndGatewayMessageReceivedBatch() {
  if (IAutomationUpdateGateway* target = GetValidTarget()) target->EndGatewayMessageReceivedBatch();
}

// Passes the shutdown on to the target itself, which other subscribers may share, rather than just
// detaching this proxy.
void ProxyAutomationUpdateGateway::GatewayShutdown() {
  if (IAutomationUpdateGateway* target = GetValidTarget()) target->GatewayShutdown();
}

// False covers two cases the caller cannot tell apart here: no valid target, and a valid target
// that is not connected.
bool ProxyAutomationUpdateGateway::IsConnected() const {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) && target->IsConnected();
}

// The subscription is made in the caller's name, since the target gets the caller's own pointer
// and no list is kept here. One dropped for want of a target has to be added again by the caller.
status_t ProxyAutomationUpdateGateway::AddAutomationSubscription(
    const korvel::String& path, const korvel::QueryFilterRef& filter,
    IAutomationSubscriber* subscriber, bool quiet) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->AddAutomationSubscription(path, filter, subscriber, quiet)
                             : _defaultResult;
}

status_t ProxyAutomationUpdateGateway::RemoveAutomationSubscription(
    const korvel::String& path, const korvel::QueryFilterRef& filter,
    IAutomationSubscriber* subscriber) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->RemoveAutomationSubscription(path, filter, subscriber)
                             : _defaultResult;
}

// Works with the same pointer the subscriptions were added with, because the proxy never puts
// itself in the subscriber's place.
status_t ProxyAutomationUpdateGateway::RemoveAllAutomationSubscriptions(
    IAutomationSubscriber* subscriber) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->RemoveAllAutomationSubscriptions(subscriber)
                             : _defaultResult;
}

status_t ProxyAutomationUpdateGateway::RequestAutomationNodeValues(
    const korvel::String& path, const korvel::QueryFilterRef& filter) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->RequestAutomationNodeValues(path, filter) : _defaultResult;
}

// The tag goes down unaltered, so the same tag and subscriber serve for
// CancelAutomationNodeSubtreesRequest.
status_t ProxyAutomationUpdateGateway::RequestAutomationNodeSubtrees(
    const korvel::Queue<korvel::String>& paths,
    const korvel::Queue<korvel::QueryFilterRef>& filters, const korvel::String& tag,
    uint32 maxDepth, IAutomationSubscriber* subscriber) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr)
             ? target->RequestAutomationNodeSubtrees(paths, filters, tag, maxDepth, subscriber)
             : _defaultResult;
}

status_t ProxyAutomationUpdateGateway::CancelAutomationNodeSubtreesRequest(
    const korvel::String& tag, IAutomationSubscriber* subscriber) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->CancelAutomationNodeSubtreesRequest(tag, subscriber)
                             : _defaultResult;
}

status_t ProxyAutomationUpdateGateway::UploadAutomationNodeValues(
    const korvel::String& path, const korvel::MessageRef& values) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->UploadAutomationNodeValues(path, values) : _defaultResult;
}

// before and cowKey are passed on as they come, null included; their meaning is left to the
// target.
status_t ProxyAutomationUpdateGateway::UploadAutomationNodeValue(const korvel::String& path,
                                                                 const korvel::MessageRef& value,
                                                                 uint32 flags, const char* before,
                                                                 const char* cowKey) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->UploadAutomationNodeValue(path, value, flags, before, cowKey)
                             : _defaultResult;
}

status_t ProxyAutomationUpdateGateway::UpdateLastInsertedNodes(const korvel::MessageRef& data) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->UpdateLastInsertedNodes(data) : _defaultResult;
}

status_t ProxyAutomationUpdateGateway::MoveIndexEntry(const korvel::String& path,
                                                      const char* before) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->MoveIndexEntry(path, before) : _defaultResult;
}

// With a _defaultResult of B_NO_ERROR, success here does not prove that a ping was sent or that an
// answer will come.
status_t ProxyAutomationUpdateGateway::PingServer(const korvel::String& tag,
                                                  IAutomationSubscriber* subscriber) {
  IAutomationUpdateGateway* target = GetValidTarget();
  return (target != nullptr) ? target->PingServer(tag, subscriber) : _defaultResult;
}

// Returns no status, so the caller gets no sign of a registration dropped for want of a target.
void ProxyAutomationUpdateGateway::RegisterSubscriber(IAutomationSubscriber* subscriber) {
  if (IAutomationUpdateGateway* target = GetValidTarget()) target->RegisterSubscriber(subscriber);
}

// Reaches the target attached now, which need not be the one the subscriber was registered with if
// the target has changed since.
void ProxyAutomationUpdateGateway::UnregisterSubscriber(IAutomationSubscriber* subscriber) {
  if (IAutomationUpdateGateway* target = GetValidTarget()) target->UnregisterSubscriber(subscriber);
}

}  // namespace vexo
