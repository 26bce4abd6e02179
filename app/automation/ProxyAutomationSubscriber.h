// ProxyAutomationSubscriber.h: an automation subscriber that hands every callback on to one
// target subscriber, opening the target's update bracket before the first callback of a received
// group and closing it with the group. The subscriber side of the Reducer gateway.
//
// The target is not owned and must stay alive while it is set (it unregisters, which clears it).
// Access-policy changes are not forwarded. One thread, no lock.
#ifndef VEXO_AUTOMATION_PROXYAUTOMATIONSUBSCRIBER_H
#define VEXO_AUTOMATION_PROXYAUTOMATIONSUBSCRIBER_H

#include "app/gateways/AutomationUpdateGateway.h"

namespace vexo {

class ProxyAutomationSubscriber : public IAutomationSubscriber {
 public:
  // Attaches to gateway (may be null) and forwards to target (may be null).
  ProxyAutomationSubscriber(IAutomationUpdateGateway* gateway, IAutomationSubscriber* target);
  ~ProxyAutomationSubscriber() override = default;

  // SetProxy: a different target replaces the old one, whose open bracket is forgotten.
  void SetProxy(IAutomationSubscriber* target);
  IAutomationSubscriber* GetProxy() const { return _target; }

  void AutomationUpdateBatchBeginning() override;
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& results) override;
  void AutomationUpdateBatchEnding() override;
  void AutomationGatewayConnectionStateChanged() override;
  // Forgets the attached gateway, then tells the target.
  void AutomationGatewayShuttingDown() override;
  void NodeIndexCleared(const korvel::String& path) override;
  void NodeIndexEntryInserted(const korvel::String& path, uint32 index,
                              const korvel::String& name) override;
  void NodeIndexEntryRemoved(const korvel::String& path, uint32 index,
                             const korvel::String& name) override;
  void ServerPonged(const korvel::String& tag) override;
  // -1 without a target.
  status_t MiscMessageReceivedFromGateway(const korvel::MessageRef& msg) override;

 protected:
  // EnsureTargetInBatch: opens the target's bracket when it is not open; the target, or null when
  // there is none (or the opening callback took it away).
  IAutomationSubscriber* EnsureTargetInBatch();

 private:
  IAutomationSubscriber* _target;
  bool _targetInBatch;
};

}  // namespace vexo

#endif
