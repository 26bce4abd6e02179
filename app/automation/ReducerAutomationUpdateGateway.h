// ReducerAutomationUpdateGateway.h: the middle of a project-tree gateway chain. While an operation
// batch is open it holds back the subscription changes that come down, merging identical
// additions, and sends them in the order made when the outermost batch ends or before any other
// request (so that the server never sees a request overtake an earlier subscription change).
// Re-subscribing many paths after a reconnect thus leaves as one batch command.
//
// Upstream is the gateway its subscriber side is attached to; downstream the one registered
// subscriber (the gateway above), which alone may subscribe, ping or request. Tags of pings and
// subtree requests go up as "<handle>:<tag>" (AutomationTagHandles.h) and answers not naming the
// registered subscriber are dropped. Neither side is owned. One thread, no lock.
#ifndef VEXO_AUTOMATION_REDUCERAUTOMATIONUPDATEGATEWAY_H
#define VEXO_AUTOMATION_REDUCERAUTOMATIONUPDATEGATEWAY_H

#include "app/automation/AutomationTagHandles.h"
#include "app/automation/ProxyAutomationSubscriber.h"

namespace vexo {

class ReducerAutomationUpdateGateway : public IAutomationUpdateGateway,
                                       public ProxyAutomationSubscriber {
 public:
  // One held-back subscription change.
  struct SubscriptionEntry {
    enum : korvel::int32 { kAdd = 0, kRemove = 1, kRemoveAll = 2 };
    korvel::String path;
    korvel::QueryFilterRef filter;
    korvel::int32 kind = kAdd;
    bool quiet = false;
  };

  // upstream (may be null) gets the subscriber side registered with it.
  explicit ReducerAutomationUpdateGateway(IAutomationUpdateGateway* upstream);
  ~ReducerAutomationUpdateGateway() override = default;

  // ---- Calls from above
  void BeginGatewayOperationBatch(const korvel::String& name) override;
  // At the end of the outermost batch: flushes, then passes the end up. -1 when either failed.
  // An end without an open batch is logged and ignored.
  status_t EndGatewayOperationBatch() override;
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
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
  // A previously registered subscriber is unregistered first.
  void RegisterSubscriber(IAutomationSubscriber* subscriber) override;
  void UnregisterSubscriber(IAutomationSubscriber* subscriber) override;

  // ---- Callbacks from below (the others are the proxy subscriber's)
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& results) override;
  void ServerPonged(const korvel::String& tag) override;

  // FlushPendingSubscriptions: sends every held-back change upstream in order, all of them even
  // when one fails, and empties the queue; the status of the last failing one, or 0.
  status_t FlushPendingSubscriptions();

  const korvel::Queue<SubscriptionEntry>& GetPendingSubscriptions() const { return _pending; }
  korvel::int32 GetBatchDepth() const { return _batchDepth; }

 private:
  IAutomationSubscriber* Side() { return this; }
  IAutomationUpdateGateway* Upstream() const { return GetAutomationGateway(); }
  bool IsRegistered(const IAutomationSubscriber* subscriber) const;

  korvel::int32 _batchDepth;
  korvel::Queue<SubscriptionEntry> _pending;
  AutomationTagHandles _handles;
};

}  // namespace vexo

#endif
