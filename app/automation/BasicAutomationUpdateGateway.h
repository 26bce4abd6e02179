// BasicAutomationUpdateGateway.h: the top of a project-tree gateway chain, the gateway that every
// automation subscriber of a window talks to. It keeps the registry of subscribers with their
// subscriptions, holds one subscription per path upstream however many subscribers share it,
// routes what comes back to the subscribers whose patterns match (one update bracket per
// subscriber and received group), checks access, tags requests and pings per subscriber, and
// subscribes everything again when the connection comes back.
//
// The server keeps one filter per subscribed pattern and replaces it when the pattern is
// subscribed again, so whenever the filters of a path change (an addition or a removal while
// others remain) the combination of all of them is sent: the path alone when any is empty, the
// filter itself when there is one, else an and-or filter that matches when any of them matches.
//
// Request and ping tags leave as "<handle>:<tag>" (AutomationTagHandles.h); a message sent on a
// subscriber's behalf carries the handle in "pingtag", and a reply carrying it goes back to that
// subscriber only.
//
// Subscribers are not owned; they unregister (their destructor does) before they go. The policy
// provider is not owned and outlives the gateway. One thread (the one that owns the window and its
// links), no lock; callbacks run synchronously, and a callback may subscribe, unsubscribe or
// unregister any subscriber, itself included.
#ifndef VEXO_AUTOMATION_BASICAUTOMATIONUPDATEGATEWAY_H
#define VEXO_AUTOMATION_BASICAUTOMATIONUPDATEGATEWAY_H

#include "app/automation/AutomationTagHandles.h"
#include "app/automation/ProxyAutomationUpdateGateway.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

class BasicAutomationUpdateGateway : public ProxyAutomationUpdateGateway {
 public:
  // policy (may be null) answers IsAccessAllowed; upstream (may be null) gets the subscriber side
  // registered with it.
  BasicAutomationUpdateGateway(const IAccessPolicyProvider* policy,
                               IAutomationUpdateGateway* upstream);
  // Empties the tables and leaves the upstream gateway without telling the subscribers.
  ~BasicAutomationUpdateGateway() override;

  // ---- Calls from subscribers
  // -1 unless subscriber is registered.
  status_t AddAutomationSubscription(const korvel::String& path,
                                     const korvel::QueryFilterRef& filter,
                                     IAutomationSubscriber* subscriber, bool quiet) override;
  // 0 when path has no subscription at all; -1 when subscriber holds none with that path text and
  // that filter object.
  status_t RemoveAutomationSubscription(const korvel::String& path,
                                        const korvel::QueryFilterRef& filter,
                                        IAutomationSubscriber* subscriber) override;
  // Null: every subscription of every subscriber. -1 for a subscriber that is not registered.
  status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber* subscriber) override;
  status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>& paths,
                                         const korvel::Queue<korvel::QueryFilterRef>& filters,
                                         const korvel::String& tag, uint32 maxDepth,
                                         IAutomationSubscriber* subscriber) override;
  status_t CancelAutomationNodeSubtreesRequest(const korvel::String& tag,
                                               IAutomationSubscriber* subscriber) override;
  status_t PingServer(const korvel::String& tag, IAutomationSubscriber* subscriber) override;
  // With a subscriber (an automation subscriber registered here), a copy of msg goes up with the
  // subscriber's handle added as "pingtag"; msg itself is not changed.
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
  void RegisterSubscriber(IAutomationSubscriber* subscriber) override;
  void UnregisterSubscriber(IAutomationSubscriber* subscriber) override;
  bool IsConnected() const override { return _connected; }
  void GatewayShutdown() override;
  bool IsAccessAllowed(korvel::int32 right, const ControlPointAddress* address) const override;

  // ---- Callbacks from the gateway below
  void AutomationUpdateBatchBeginning() override;
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& results) override;
  void AutomationUpdateBatchEnding() override;
  void AutomationGatewayConnectionStateChanged() override;
  void AutomationGatewayShuttingDown() override;
  void NodeIndexCleared(const korvel::String& path) override;
  void NodeIndexEntryInserted(const korvel::String& path, uint32 index,
                              const korvel::String& name) override;
  void NodeIndexEntryRemoved(const korvel::String& path, uint32 index,
                             const korvel::String& name) override;
  void ServerPonged(const korvel::String& tag) override;
  status_t MiscMessageReceivedFromGateway(const korvel::MessageRef& msg) override;

  // ---- Further operations
  void CallAccessPoliciesChangedOnAllSubscribers();
  // A disabled gateway behaves as disconnected.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return _enabled; }

  // For tests and diagnostics.
  uint32 GetNumRegisteredSubscribers() const { return _subscribers.GetNumItems(); }
  uint32 GetNumSubscribedPaths() const { return _subscriptions.GetNumItems(); }
  uint32 GetNumSubscriptions(IAutomationSubscriber* subscriber) const;
  uint32 GetNumPendingRequests(IAutomationSubscriber* subscriber) const;
  // The eight letters that stand for subscriber in tags; empty when not registered.
  korvel::String GetSubscriberTagPrefix(IAutomationSubscriber* subscriber) const;
  // GetCombinedFilter: the filter sent upstream for path: empty when any of its subscriptions has
  // none (or the path is not subscribed), the one filter, or an and-or filter over all of them.
  korvel::QueryFilterRef GetCombinedFilter(const korvel::String& path) const;

 private:
  struct Subscription {
    korvel::String path;
    korvel::QueryFilterRef filter;
  };
  struct SubscriberRecord {
    korvel::PathMatcherRef matcher;  // the patterns, for routing; null while none
    korvel::Queue<Subscription> subscriptions;
    korvel::Queue<korvel::String> pendingRequests;
  };
  using FilterList = korvel::Queue<korvel::QueryFilterRef>;

  IAutomationSubscriber* Side() { return this; }
  IAutomationUpdateGateway* Upstream() const { return GetAutomationGateway(); }
  void UpdateConnected();
  void ForgetSubscriberSubscription(SubscriberRecord& record, const korvel::String& path,
                                    const korvel::QueryFilterRef& filter);
  // Takes the first filter off path's list (the entry dropped when empty); true when the path is
  // now unsubscribed.
  bool TakeFilterOffPath(const korvel::String& path, const korvel::QueryFilterRef& filter);
  // The registered subscribers whose patterns match path, in registry order.
  void CollectMatchingSubscribers(const korvel::String& path,
                                  korvel::Queue<IAutomationSubscriber*>& out) const;
  bool OpenBatchFor(IAutomationSubscriber* subscriber);
  void CollectRegisteredSubscribers(korvel::Queue<IAutomationSubscriber*>& out) const;
  void DropAllSubscriptions();

  const IAccessPolicyProvider* _policy;
  korvel::Hashtable<IAutomationSubscriber*, SubscriberRecord> _subscribers;
  korvel::Hashtable<IAutomationSubscriber*, bool> _inBatch;
  korvel::Hashtable<korvel::String, FilterList> _subscriptions;
  AutomationTagHandles _handles;
  bool _enabled;
  bool _connected;
};

}  // namespace vexo

#endif
