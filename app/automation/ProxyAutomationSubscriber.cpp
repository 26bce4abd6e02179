/*
 * Passes a gateway's callbacks to one replaceable target, and brackets a group for that target
 * only when the group holds something for it. The gateway's opening call is swallowed; the first
 * data callback goes through EnsureTargetInBatch, which opens the bracket and sets _targetInBatch,
 * and the closing call goes out only if that flag is still set. Connection changes and shutdown go
 * straight to the target without opening a bracket.
 */
#include "app/automation/ProxyAutomationSubscriber.h"

namespace vexo {

ProxyAutomationSubscriber::ProxyAutomationSubscriber(IAutomationUpdateGateway* gateway,
                                                     IAutomationSubscriber* target)
    : IAutomationSubscriber(gateway), _target(target), _targetInBatch(false) {}

void ProxyAutomationSubscriber::SetProxy(IAutomationSubscriber* target) {
  // Setting the same target again must keep the flag, or the target would get a second opening
  // call in the middle of a group.
  if (target == _target) return;
  _target = target;
  _targetInBatch = false;
}

IAutomationSubscriber* ProxyAutomationSubscriber::EnsureTargetInBatch() {
  if (_target == nullptr) return nullptr;
  if (!_targetInBatch) {
    // Set before the call, so that a callback coming back in while the target handles the opening
    // does not open the bracket twice.
    _targetInBatch = true;
    _target->AutomationUpdateBatchBeginning();
  }
  return _target;
}

void ProxyAutomationSubscriber::AutomationUpdateBatchBeginning() {}

void ProxyAutomationSubscriber::AutomationEntryUpdated(const korvel::String& path,
                                                       const korvel::MessageRef& data) {
  if (IAutomationSubscriber* target = EnsureTargetInBatch()) {
    target->AutomationEntryUpdated(path, data);
  }
}

void ProxyAutomationSubscriber::AutomationNodesRequestReturned(const korvel::String& tag,
                                                               const korvel::MessageRef& results) {
  if (IAutomationSubscriber* target = EnsureTargetInBatch()) {
    target->AutomationNodesRequestReturned(tag, results);
  }
}

void ProxyAutomationSubscriber::AutomationUpdateBatchEnding() {
  // A group that brought no data callback, or whose target was replaced after the last one, ends
  // here without a call.
  if (!_targetInBatch) return;
  // Cleared first, so a data callback that arrives during the closing call opens a new bracket.
  _targetInBatch = false;
  if (_target != nullptr) _target->AutomationUpdateBatchEnding();
}

void ProxyAutomationSubscriber::AutomationGatewayConnectionStateChanged() {
  if (_target != nullptr) _target->AutomationGatewayConnectionStateChanged();
}

void ProxyAutomationSubscriber::AutomationGatewayShuttingDown() {
  // The base goes first, so this object has already let go of the gateway when the target reacts.
  IAutomationSubscriber::AutomationGatewayShuttingDown();
  if (_target != nullptr) _target->AutomationGatewayShuttingDown();
}

void ProxyAutomationSubscriber::NodeIndexCleared(const korvel::String& path) {
  if (IAutomationSubscriber* target = EnsureTargetInBatch()) target->NodeIndexCleared(path);
}

void ProxyAutomationSubscriber::NodeIndexEntryInserted(const korvel::String& path, uint32 index,
                                                       const korvel::String& name) {
  if (IAutomationSubscriber* target = EnsureTargetInBatch()) {
    target->NodeIndexEntryInserted(path, index, name);
  }
}

void ProxyAutomationSubscriber::NodeIndexEntryRemoved(const korvel::String& path, uint32 index,
                                                      const korvel::String& name) {
  if (IAutomationSubscriber* target = EnsureTargetInBatch()) {
    target->NodeIndexEntryRemoved(path, index, name);
  }
}

void ProxyAutomationSubscriber::ServerPonged(const korvel::String& tag) {
  if (IAutomationSubscriber* target = EnsureTargetInBatch()) target->ServerPonged(tag);
}

status_t ProxyAutomationSubscriber::MiscMessageReceivedFromGateway(const korvel::MessageRef& msg) {
  IAutomationSubscriber* target = EnsureTargetInBatch();
  return (target != nullptr) ? target->MiscMessageReceivedFromGateway(msg) : korvel::B_ERROR;
}

}  // namespace vexo
