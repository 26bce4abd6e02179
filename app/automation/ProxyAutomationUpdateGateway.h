// ProxyAutomationUpdateGateway.h: a project-tree gateway that passes every operation, unchanged,
// to a target gateway, and the base of the Basic gateway. Windows that redirect their project
// traffic use it directly.
//
// The target is the gateway the proxy's own subscriber side is attached to (a plain pointer, not
// owned: the target outlives the proxy or shuts down first, which makes the proxy forget it).
// Without a valid target (none, or the dummy gateway) every status operation returns the default
// result, IsConnected is false and the other operations do nothing. One thread, no lock.
#ifndef VEXO_AUTOMATION_PROXYAUTOMATIONUPDATEGATEWAY_H
#define VEXO_AUTOMATION_PROXYAUTOMATIONUPDATEGATEWAY_H

#include "app/gateways/AutomationUpdateGateway.h"

namespace vexo {

class ProxyAutomationUpdateGateway : public IAutomationUpdateGateway, public IAutomationSubscriber {
 public:
  // Attaches the subscriber side to target (registering it there); target may be null.
  ProxyAutomationUpdateGateway(IAutomationUpdateGateway* target, status_t defaultResult);
  explicit ProxyAutomationUpdateGateway(status_t defaultResult);
  ~ProxyAutomationUpdateGateway() override = default;

  void BeginGatewayOperationBatch(const korvel::String& name) override;
  status_t EndGatewayOperationBatch() override;
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
  void BeginGatewayMessageReceivedBatch() override;
  void EndGatewayMessageReceivedBatch() override;
  void GatewayShutdown() override;
  bool IsConnected() const override;

  status_t AddAutomationSubscription(const korvel::String& path,
                                     const korvel::QueryFilterRef& filter,
                                     IAutomationSubscriber* subscriber, bool quiet) override;
  status_t RemoveAutomationSubscription(const korvel::String& path,
                                        const korvel::QueryFilterRef& filter,
                                        IAutomationSubscriber* subscriber) override;
  status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber* subscriber) override;
  status_t RequestAutomationNodeValues(const korvel::String& path,
                                       const korvel::QueryFilterRef& filter) override;
  status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>& paths,
                                         const korvel::Queue<korvel::QueryFilterRef>& filters,
                                         const korvel::String& tag, uint32 maxDepth,
                                         IAutomationSubscriber* subscriber) override;
  status_t CancelAutomationNodeSubtreesRequest(const korvel::String& tag,
                                               IAutomationSubscriber* subscriber) override;
  status_t UploadAutomationNodeValues(const korvel::String& path,
                                      const korvel::MessageRef& values) override;
  status_t UploadAutomationNodeValue(const korvel::String& path, const korvel::MessageRef& value,
                                     uint32 flags, const char* before, const char* cowKey) override;
  status_t UpdateLastInsertedNodes(const korvel::MessageRef& data) override;
  status_t MoveIndexEntry(const korvel::String& path, const char* before) override;
  status_t PingServer(const korvel::String& tag, IAutomationSubscriber* subscriber) override;
  void RegisterSubscriber(IAutomationSubscriber* subscriber) override;
  void UnregisterSubscriber(IAutomationSubscriber* subscriber) override;

  // The status returned while there is no valid target.
  status_t GetDefaultResult() const { return _defaultResult; }

 protected:
  // The target when it is valid, else null.
  IAutomationUpdateGateway* GetValidTarget() const;

 private:
  status_t _defaultResult;
};

}  // namespace vexo

#endif
