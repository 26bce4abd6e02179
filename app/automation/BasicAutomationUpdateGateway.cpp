/*
 * Shares one upstream automation gateway among many registered subscribers. Subscriptions are held
 * twice: the list of filters per path yields the one combined filter sent upstream, and the path
 * matcher per subscriber decides who receives what comes back. Requests and pings leave with the
 * subscriber's handle joined to the tag, and answers are routed by that handle. When the
 * connection comes up the stored subscriptions are sent again, and when it goes down they are
 * withdrawn but kept here. Callbacks may change the registry, so receivers are collected first and
 * looked up again before they are told.
 */
#include "app/automation/BasicAutomationUpdateGateway.h"

#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::MessageRef;
using korvel::QueryFilterRef;
using korvel::String;

// The values of this field work as a stack. A gateway appends its subscriber's handle on the way
// out and takes the last value off the reply, so chained gateways each find their own value on
// top.
constexpr const char* kPingTagField = "pingtag";

// No walk below changes the table it walks (callbacks run only after a walk has collected its
// receivers), so the iterators need not register with their tables.
constexpr uint32 kNoRegister = korvel::HashtableIterator<int, int>::HTIT_FLAG_NOREGISTER;

// The matcher pattern of a path: without its leading "/".
String PatternOf(const String& path) {
  // Drops one leading slash at most, so "/default/cues" and "default/cues" give the same pattern
  // although they are different keys in the subscription table.
  String pattern;
  (void)pattern.SetFromString(path, path.StartsWith("/") ? 1 : 0);
  return pattern;
}

// Opens an unnamed operation batch of gateway for one scope.
class OperationBatch {
 public:
  // The gateway is held by reference and must outlive the scope.
  explicit OperationBatch(IUpdateGateway& gateway) : _gateway(gateway) {
    _gateway.BeginGatewayOperationBatch(String());
  }
  // Closing in the destructor pairs every begin with an end, also when the scope is left early.
  ~OperationBatch() {
    // While disconnected nothing can be sent, and the changes go again on reconnect.
    if (_gateway.EndGatewayOperationBatch() != B_NO_ERROR && _gateway.IsConnected()) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "BasicAutomationUpdateGateway:  subscription changes could not be sent\n");
    }
  }
  // A copy would end the same batch a second time.
  OperationBatch(const OperationBatch&) = delete;
  OperationBatch& operator=(const OperationBatch&) = delete;

 private:
  IUpdateGateway& _gateway;
};

}  // namespace

// The gateway starts disconnected, whatever the upstream's state. Subscriptions made before the
// first UpdateConnected are only stored, and are sent once that call finds the upstream connected.
BasicAutomationUpdateGateway::BasicAutomationUpdateGateway(const IAccessPolicyProvider* policy,
                                                           IAutomationUpdateGateway* upstream)
    : ProxyAutomationUpdateGateway(upstream, B_ERROR),
      _policy(policy),
      _enabled(true),
      _connected(false) {}

BasicAutomationUpdateGateway::~BasicAutomationUpdateGateway() {
  // Clears local tables only. Subscribers get no callback from here; GatewayShutdown is the call
  // that tells them.
  DropAllSubscriptions();
  _subscribers.Clear();
  _handles.Clear();
  // Left here, while this object is whole, rather than in the subscriber base's destructor.
  SetAutomationGateway(nullptr);
}

// ---- Registry ----------------------------------------------------------------------------------

void BasicAutomationUpdateGateway::RegisterSubscriber(IAutomationSubscriber* subscriber) {
  // Registering twice is harmless: the existing record, with its subscriptions and pending
  // requests, stays as it is.
  if (subscriber == nullptr || _subscribers.ContainsKey(subscriber)) return;
  // A subscriber needs both a handle and a record. If either cannot be made the handle is taken
  // back, so later calls treat the subscriber as unregistered.
  if (_handles.Add(subscriber) != B_NO_ERROR ||
      _subscribers.Put(subscriber, SubscriberRecord()) != B_NO_ERROR) {
    _handles.Remove(subscriber);
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

// The order matters: removing the subscriptions needs the record, so the record goes after them.
// Leaving the batch table as well means that no batch ending is sent to a subscriber that has
// gone.
void BasicAutomationUpdateGateway::UnregisterSubscriber(IAutomationSubscriber* subscriber) {
  if (subscriber == nullptr || !_subscribers.ContainsKey(subscriber)) return;
  (void)RemoveAllAutomationSubscriptions(subscriber);
  (void)_subscribers.Remove(subscriber);
  (void)_inBatch.Remove(subscriber);
  _handles.Remove(subscriber);
}

// Callers walk this copy instead of the table, because a callback may register or unregister
// subscribers. An entry may therefore be stale by its turn, so callers check it against the table
// before using the pointer.
void BasicAutomationUpdateGateway::CollectRegisteredSubscribers(
    korvel::Queue<IAutomationSubscriber*>& out) const {
  for (auto it = _subscribers.GetIterator(kNoRegister); it.HasData();) {
    const auto& key = *it.GetNextKey();
    (void)it.GetNextValue();
    if (out.AddTail(key) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
}

uint32 BasicAutomationUpdateGateway::GetNumSubscriptions(IAutomationSubscriber* subscriber) const {
  const SubscriberRecord* record = _subscribers.GetValue(subscriber);
  // Counts subscriptions, not paths: the same path added twice counts as 2. An unregistered
  // subscriber has 0.
  return (record != nullptr) ? record->subscriptions.GetNumItems() : 0;
}

uint32 BasicAutomationUpdateGateway::GetNumPendingRequests(
    IAutomationSubscriber* subscriber) const {
  const SubscriberRecord* record = _subscribers.GetValue(subscriber);
  return (record != nullptr) ? record->pendingRequests.GetNumItems() : 0;
}

String BasicAutomationUpdateGateway::GetSubscriberTagPrefix(
    IAutomationSubscriber* subscriber) const {
  const uint32 handle = _handles.GetHandle(subscriber);
  // Handle 0 means that the subscriber is not registered, which gives an empty prefix.
  return (handle != 0) ? HandleToText(handle) : String();
}

// ---- Subscriptions -----------------------------------------------------------------------------

QueryFilterRef BasicAutomationUpdateGateway::GetCombinedFilter(const String& path) const {
  // An invalid reference stands for no filter, meaning the whole path. The list F, G gives one
  // filter with both as children, the list F gives F itself, and F with an unfiltered entry gives
  // an invalid reference.
  const FilterList* filters = _subscriptions.GetValue(path);
  if (filters == nullptr || filters->IsEmpty()) return QueryFilterRef();
  for (uint32 i = filters->GetNumItems(); i > 0; i--) {
    // A subscription of the whole path covers every filtered one.
    if (!(*filters)[i - 1].IsValid()) return QueryFilterRef();
  }
  if (filters->GetNumItems() == 1) return filters->Head();
  korvel::AndOrQueryFilter* combined = korvel::TryNew<korvel::AndOrQueryFilter>(1u);
  if (combined == nullptr) {
    // The whole path is a superset of every filter: routing here does not filter, so nothing is
    // lost but bandwidth.
    KORVEL_WARN_OUT_OF_MEMORY;
    return QueryFilterRef();
  }
  // The reference owns the new filter from here on, so it is released on whichever way the
  // function is left.
  QueryFilterRef result(combined);
  for (uint32 i = 0; i < filters->GetNumItems(); i++) {
    if (combined->GetChildren().AddTail((*filters)[i]) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
  }
  return result;
}

// Takes one instance of the filter off the path and returns true when nothing is left there, which
// tells the caller to unsubscribe the path upstream. With F listed twice for two subscribers, the
// first call returns false and the second true.
bool BasicAutomationUpdateGateway::TakeFilterOffPath(const String& path,
                                                     const QueryFilterRef& filter) {
  FilterList* filters = _subscriptions.GetValue(path);
  if (filters == nullptr) return true;
  (void)filters->RemoveFirstInstanceOf(filter);
  // An emptied list must not stay in the table: GetCombinedFilter answers an empty list like a
  // whole-path subscription, and a reconnect would send it.
  if (filters->HasItems()) return false;
  (void)_subscriptions.Remove(path);
  return true;
}

// Drops one subscription from the subscriber's record, and its pattern from the matcher only if no
// other subscription needs it. After "/default/cues" and "default/cues" were both added, removing
// one leaves the shared pattern in place, so updates keep arriving.
void BasicAutomationUpdateGateway::ForgetSubscriberSubscription(SubscriberRecord& record,
                                                                const String& path,
                                                                const QueryFilterRef& filter) {
  const String pattern = PatternOf(path);
  bool patternStillUsed = false;
  bool removed = false;
  // Walking backwards keeps the indexes still to come valid after a removal. The walk goes on
  // after the removal, because an earlier entry may still use the pattern.
  for (uint32 i = record.subscriptions.GetNumItems(); i > 0; i--) {
    const Subscription& s = record.subscriptions[i - 1];
    if (!removed && s.path == path && s.filter == filter) {
      (void)record.subscriptions.RemoveItemAt(i - 1);
      removed = true;
    } else if (PatternOf(s.path) == pattern) {
      patternStillUsed = true;
    }
  }
  if (!record.matcher.IsValid()) return;
  if (!patternStillUsed) (void)record.matcher->RemovePathString(pattern);
  // An absent matcher marks a subscriber without subscriptions: routing skips it, and its next
  // subscription counts as the first again.
  if (record.matcher->GetEntries().IsEmpty()) record.matcher.Reset();
}

status_t BasicAutomationUpdateGateway::AddAutomationSubscription(const String& path,
                                                                 const QueryFilterRef& filter,
                                                                 IAutomationSubscriber* subscriber,
                                                                 bool quiet) {
  SubscriberRecord* record = (subscriber != nullptr) ? _subscribers.GetValue(subscriber) : nullptr;
  // The subscriber must be registered first, since its record holds the other half of the
  // subscription.
  if (record == nullptr) return B_ERROR;

  FilterList* filters = _subscriptions.GetValue(path);
  if (filters == nullptr) filters = _subscriptions.PutAndGet(path);
  if (filters == nullptr || filters->AddTail(filter) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    (void)TakeFilterOffPath(path, filter);
    return B_ERROR;
  }
  // Read before the matcher is made, because its absence is the only sign that this is the first
  // subscription.
  const bool firstSubscription = !record->matcher.IsValid();
  if (firstSubscription) {
    record->matcher.SetRef(korvel::TryNew<korvel::PathMatcher>());
    if (!record->matcher.IsValid()) KORVEL_WARN_OUT_OF_MEMORY;
  }
  // The steps run in this order and stop at the first failure. The subscription is listed last,
  // once the matcher has accepted its pattern.
  if (!record->matcher.IsValid() ||
      record->matcher->PutPathString(PatternOf(path), filter) != B_NO_ERROR ||
      record->subscriptions.AddTail(Subscription{path, filter}) != B_NO_ERROR) {
    // An empty or unparsable pattern, or memory.
    (void)TakeFilterOffPath(path, filter);
    ForgetSubscriberSubscription(*record, path, filter);
    return B_ERROR;
  }
  // The local tables are filled first because the combined filter is computed from them. If
  // another subscriber holds F on this path and G is added, the path goes up with F and G
  // together. While disconnected nothing is sent, and the subscription waits for UpdateConnected.
  if (_connected && Upstream()->AddAutomationSubscription(path, GetCombinedFilter(path), Side(),
                                                          quiet) != B_NO_ERROR) {
    (void)TakeFilterOffPath(path, filter);
    // Looked up again because the upstream call may have led to callbacks that unregistered the
    // subscriber, which would leave the old pointer dangling.
    record = _subscribers.GetValue(subscriber);
    if (record != nullptr) ForgetSubscriberSubscription(*record, path, filter);
    return B_ERROR;
  }
  // Told after the subscription stands, so that a subscriber reacting to it finds it made.
  if (firstSubscription && _connected) subscriber->AutomationGatewayConnectionStateChanged();
  return B_NO_ERROR;
}

status_t BasicAutomationUpdateGateway::RemoveAutomationSubscription(
    const String& path, const QueryFilterRef& filter, IAutomationSubscriber* subscriber) {
  const FilterList* filters = _subscriptions.GetValue(path);
  // A path without subscriptions counts as already removed and succeeds. A path that is
  // subscribed, but not with this filter or not by this subscriber, is an error.
  if (filters == nullptr) return B_NO_ERROR;
  if (filters->IndexOf(filter) < 0) return B_ERROR;
  // Only the subscriber's own subscription may go: another one's, with the same path and filter,
  // would otherwise vanish under it.
  SubscriberRecord* record = (subscriber != nullptr) ? _subscribers.GetValue(subscriber) : nullptr;
  bool holds = false;
  if (record != nullptr) {
    for (uint32 i = 0; i < record->subscriptions.GetNumItems() && !holds; i++) {
      holds = record->subscriptions[i].path == path && record->subscriptions[i].filter == filter;
    }
  }
  if (!holds) return B_ERROR;

  ForgetSubscriberSubscription(*record, path, filter);
  // With F and G on the path, removing F leaves G, so the path is sent again with G alone.
  // Removing G after that empties the path and unsubscribes it upstream.
  if (TakeFilterOffPath(path, filter)) {
    if (_connected) (void)Upstream()->RemoveAutomationSubscription(path, filter, Side());
  } else if (_connected) {
    // The server replaces the pattern's filter: send what the remaining subscriptions need.
    (void)Upstream()->AddAutomationSubscription(path, GetCombinedFilter(path), Side(), true);
  }
  return B_NO_ERROR;
}

status_t BasicAutomationUpdateGateway::RemoveAllAutomationSubscriptions(
    IAutomationSubscriber* subscriber) {
  // No subscriber means all of them: one upstream call withdraws everything, while the subscribers
  // themselves stay registered.
  if (subscriber == nullptr) {
    if (_connected) (void)Upstream()->RemoveAllAutomationSubscriptions(Side());
    DropAllSubscriptions();
    _inBatch.Clear();
    return B_NO_ERROR;
  }
  SubscriberRecord* record = _subscribers.GetValue(subscriber);
  if (record == nullptr) return B_ERROR;
  // A copy, because each removal shortens the record's own list, and the path and filter passed by
  // reference must not point into the list being changed.
  korvel::Queue<Subscription> doomed = record->subscriptions;
  // Groups the upstream changes of all the removals below into one batch.
  OperationBatch batch(*this);
  for (uint32 i = doomed.GetNumItems(); i > 0; i--) {
    (void)RemoveAutomationSubscription(doomed[i - 1].path, doomed[i - 1].filter, subscriber);
  }
  return B_NO_ERROR;
}

// Empties both halves of the subscription state together. It neither sends anything nor calls a
// subscriber, so callers that need the upstream told do that themselves.
void BasicAutomationUpdateGateway::DropAllSubscriptions() {
  for (auto it = _subscribers.GetIterator(kNoRegister); it.HasData();) {
    (void)it.GetNextKey();
    auto* value = it.GetNextValue();
    value->matcher.Reset();
    value->subscriptions.Clear();
  }
  _subscriptions.Clear();
}

// ---- Requests ----------------------------------------------------------------------------------

status_t BasicAutomationUpdateGateway::RequestAutomationNodeSubtrees(
    const korvel::Queue<String>& paths, const korvel::Queue<QueryFilterRef>& filters,
    const String& tag, uint32 maxDepth, IAutomationSubscriber* subscriber) {
  // Unlike a subscription, a request is not kept for later: without a connection it fails at once.
  if (subscriber == nullptr || !_connected) return B_ERROR;
  SubscriberRecord* record = _subscribers.GetValue(subscriber);
  if (record == nullptr) return B_ERROR;
  // The tag must be pending before the request is sent, since an answer arriving during the
  // upstream call would otherwise be dropped as unknown.
  if (record->pendingRequests.AddTail(tag) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // Two subscribers may use the same tag; the handle joined to it keeps their answers apart.
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty() || Upstream()->RequestAutomationNodeSubtrees(
                                 paths, filters, decorated, maxDepth, Side()) != B_NO_ERROR) {
    // The record is looked up again, as the upstream call may have changed the registry.
    record = _subscribers.GetValue(subscriber);
    if (record != nullptr) {
      for (uint32 i = record->pendingRequests.GetNumItems(); i > 0; i--) {
        if (record->pendingRequests[i - 1] == tag) {
          (void)record->pendingRequests.RemoveItemAt(i - 1);
          // Only one entry is taken back: an equal tag of an earlier request is still waiting for
          // its answer.
          break;
        }
      }
    }
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t BasicAutomationUpdateGateway::CancelAutomationNodeSubtreesRequest(
    const String& tag, IAutomationSubscriber* subscriber) {
  if (subscriber == nullptr || !_connected) return B_ERROR;
  SubscriberRecord* record = _subscribers.GetValue(subscriber);
  // The pending entry goes before the cancel is sent, so an answer already on its way is dropped.
  // A tag that is not pending, because it was answered or never requested, gives an error.
  if (record == nullptr || record->pendingRequests.RemoveFirstInstanceOf(tag) != B_NO_ERROR) {
    return B_ERROR;
  }
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  return Upstream()->CancelAutomationNodeSubtreesRequest(decorated, Side());
}

status_t BasicAutomationUpdateGateway::PingServer(const String& tag,
                                                  IAutomationSubscriber* subscriber) {
  // A ping leaves no pending entry; the pong finds its way back by the handle alone.
  if (!_connected || subscriber == nullptr) return B_ERROR;
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  return Upstream()->PingServer(decorated, Side());
}

status_t BasicAutomationUpdateGateway::SendMessageToGateway(const MessageRef& msg,
                                                            IUpdateGatewaySubscriber* subscriber) {
  if (!_connected || !msg.IsValid()) return B_ERROR;
  MessageRef outgoing = msg;
  // Without a subscriber the message goes out unchanged, and no reply can be routed back through
  // this gateway.
  if (subscriber != nullptr) {
    // Handles are kept for automation subscribers, hence the cast. A sender without a handle is
    // refused, because its reply could not be delivered.
    const uint32 handle = _handles.GetHandle(dynamic_cast<IAutomationSubscriber*>(subscriber));
    if (handle == 0) return B_ERROR;
    // The caller's message may be shared: the tag goes into a copy.
    outgoing = korvel::GetMessageFromPool(*msg);
    if (!outgoing.IsValid() ||
        outgoing->AddString(kPingTagField, HandleToText(handle)) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  return Upstream()->SendMessageToGateway(outgoing, Side());
}

// ---- Connection and life cycle -----------------------------------------------------------------

bool BasicAutomationUpdateGateway::IsAccessAllowed(korvel::int32 right,
                                                   const ControlPointAddress* address) const {
  // Without a policy provider every right is granted.
  return _policy == nullptr || _policy->IsAccessAllowed(right, address);
}

void BasicAutomationUpdateGateway::CallAccessPoliciesChangedOnAllSubscribers() {
  korvel::Queue<IAutomationSubscriber*> subscribers;
  CollectRegisteredSubscribers(subscribers);
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    // Checked at each turn, because the callback of one subscriber may have unregistered another.
    if (_subscribers.ContainsKey(subscribers[i])) subscribers[i]->AccessPoliciesChanged();
  }
}

void BasicAutomationUpdateGateway::SetEnabled(bool enabled) {
  // Disabling looks like a lost connection to the subscribers. Enabling brings the gateway up only
  // if the upstream is connected at that moment; otherwise the upstream's next state change does
  // it.
  _enabled = enabled;
  UpdateConnected();
}

void BasicAutomationUpdateGateway::UpdateConnected() {
  // The gateway counts as connected only when it is enabled and its upstream is up. If the result
  // has not changed nothing happens, so subscribers are told about real changes only.
  const bool now = _enabled && Upstream()->IsConnected();
  if (now == _connected) return;
  // Set before any call below, because subscribers may send requests from their callbacks, and
  // those are refused while the flag is false.
  _connected = now;
  // One batch, so that the reducer below sends the re-subscriptions as one batch command.
  OperationBatch batch(*this);
  if (now) {
    // The paths are copied first, so the table is not being walked while upstream calls run that
    // may lead back into this gateway.
    korvel::Queue<String> paths;
    for (auto it = _subscriptions.GetIterator(kNoRegister); it.HasData();) {
      if (paths.AddTail(*it.GetNextKey()) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      (void)it.GetNextValue();
    }
    // Each path goes up once with its combined filter: three subscribers on two paths make two
    // calls.
    for (uint32 i = 0; i < paths.GetNumItems(); i++) {
      (void)Upstream()->AddAutomationSubscription(paths[i], GetCombinedFilter(paths[i]), Side(),
                                                  false);
    }
  } else {
    (void)Upstream()->RemoveAllAutomationSubscriptions(Side());
    for (auto it = _subscribers.GetIterator(kNoRegister); it.HasData();) {
      (void)it.GetNextKey();
      auto* value = it.GetNextValue();
      // Answers to these requests are no longer expected, and one that still arrives finds no
      // pending tag and is dropped. The subscriptions stay for the next connection.
      value->pendingRequests.Clear();
    }
  }
  korvel::Queue<IAutomationSubscriber*> subscribers;
  CollectRegisteredSubscribers(subscribers);
  // Told last, when the stored subscriptions have been sent, but still inside the batch, so
  // subscriptions made from these callbacks join it.
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    if (_subscribers.ContainsKey(subscribers[i])) {
      subscribers[i]->AutomationGatewayConnectionStateChanged();
    }
  }
}

// Subscribers are told first, while their subscriptions still stand and the upstream is still
// attached. Only then is the state dropped and the upstream let go. Those that did not unregister
// in the callback stay in the table with empty records.
void BasicAutomationUpdateGateway::GatewayShutdown() {
  korvel::Queue<IAutomationSubscriber*> subscribers;
  CollectRegisteredSubscribers(subscribers);
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    if (_subscribers.ContainsKey(subscribers[i])) subscribers[i]->AutomationGatewayShuttingDown();
  }
  DropAllSubscriptions();
  _inBatch.Clear();
  for (auto it = _subscribers.GetIterator(kNoRegister); it.HasData();) {
    (void)it.GetNextKey();
    auto* value = it.GetNextValue();
    value->pendingRequests.Clear();
  }
  // Without its upstream the gateway cannot reach the server any more.
  _connected = false;
  SetAutomationGateway(nullptr);
}

// The callback carries no state, so the new one is worked out from the upstream.
void BasicAutomationUpdateGateway::AutomationGatewayConnectionStateChanged() { UpdateConnected(); }

void BasicAutomationUpdateGateway::AutomationGatewayShuttingDown() {
  // Not the virtual call: a containing gateway's shutdown is what sent this.
  BasicAutomationUpdateGateway::GatewayShutdown();
}

// ---- Routing -----------------------------------------------------------------------------------

void BasicAutomationUpdateGateway::CollectMatchingSubscribers(
    const String& path, korvel::Queue<IAutomationSubscriber*>& out) const {
  // Matches by path alone. If one subscriber has F and another G on the same path, a node that
  // passes only F reaches both. A subscriber with several matching patterns is listed once, so it
  // gets the update once.
  for (auto it = _subscribers.GetIterator(kNoRegister); it.HasData();) {
    const auto& key = *it.GetNextKey();
    auto* value = it.GetNextValue();
    const SubscriberRecord* record = value;
    if (record->matcher.IsValid() && record->matcher->MatchesPath(path.Cstr()) &&
        out.AddTail(key) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
}

bool BasicAutomationUpdateGateway::OpenBatchFor(IAutomationSubscriber* subscriber) {
  // An earlier callback of the same pass may have unregistered it.
  if (!_subscribers.ContainsKey(subscriber)) return false;
  // A batch already open for this subscriber needs no second beginning.
  if (_inBatch.ContainsKey(subscriber)) return true;
  // Entered before the callback, so that a nested update does not send a second beginning. If the
  // entry cannot be made the update is skipped, since the subscriber would never get the matching
  // ending.
  if (_inBatch.Put(subscriber, true) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return false;
  }
  subscriber->AutomationUpdateBatchBeginning();
  // The beginning callback may itself unregister the subscriber, and then the update must not
  // follow.
  return _subscribers.ContainsKey(subscriber);
}

// Nothing is passed on yet, because it is not known which subscribers the batch will concern.
// OpenBatchFor sends the beginning with the first event that matches.
void BasicAutomationUpdateGateway::AutomationUpdateBatchBeginning() {}

// If two updates match A and only the second matches B, A gets begin, update, update and B gets
// begin, update. Both get their ending when the upstream batch ends, and a subscriber that matched
// nothing hears nothing.
void BasicAutomationUpdateGateway::AutomationEntryUpdated(const String& path,
                                                          const MessageRef& data) {
  korvel::Queue<IAutomationSubscriber*> receivers;
  CollectMatchingSubscribers(path, receivers);
  for (uint32 i = 0; i < receivers.GetNumItems(); i++) {
    if (OpenBatchFor(receivers[i])) receivers[i]->AutomationEntryUpdated(path, data);
  }
}

// Index events take the same route as updates, so they too come to a subscriber between its
// beginning and its ending.
void BasicAutomationUpdateGateway::NodeIndexCleared(const String& path) {
  korvel::Queue<IAutomationSubscriber*> receivers;
  CollectMatchingSubscribers(path, receivers);
  for (uint32 i = 0; i < receivers.GetNumItems(); i++) {
    if (OpenBatchFor(receivers[i])) receivers[i]->NodeIndexCleared(path);
  }
}

void BasicAutomationUpdateGateway::NodeIndexEntryInserted(const String& path, uint32 index,
                                                          const String& name) {
  korvel::Queue<IAutomationSubscriber*> receivers;
  CollectMatchingSubscribers(path, receivers);
  for (uint32 i = 0; i < receivers.GetNumItems(); i++) {
    // Opening the batch comes first and also confirms that the receiver is still registered, so
    // the pointer is used only after that check.
    if (OpenBatchFor(receivers[i])) receivers[i]->NodeIndexEntryInserted(path, index, name);
  }
}

void BasicAutomationUpdateGateway::NodeIndexEntryRemoved(const String& path, uint32 index,
                                                         const String& name) {
  korvel::Queue<IAutomationSubscriber*> receivers;
  CollectMatchingSubscribers(path, receivers);
  for (uint32 i = 0; i < receivers.GetNumItems(); i++) {
    if (OpenBatchFor(receivers[i])) receivers[i]->NodeIndexEntryRemoved(path, index, name);
  }
}

void BasicAutomationUpdateGateway::AutomationUpdateBatchEnding() {
  korvel::Queue<IAutomationSubscriber*> receivers;
  for (auto it = _inBatch.GetIterator(kNoRegister); it.HasData();) {
    const auto& key = *it.GetNextKey();
    (void)it.GetNextValue();
    if (receivers.AddTail(key) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  // Cleared before the callbacks, so an update set off by an ending opens a new batch instead of
  // counting as part of the finished one.
  _inBatch.Clear();
  for (uint32 i = 0; i < receivers.GetNumItems(); i++) {
    // An earlier ending callback may have unregistered a later receiver.
    if (_subscribers.ContainsKey(receivers[i])) receivers[i]->AutomationUpdateBatchEnding();
  }
}

void BasicAutomationUpdateGateway::AutomationNodesRequestReturned(const String& decorated,
                                                                  const MessageRef& results) {
  String tag;
  // Splits the decorated tag into the subscriber its handle belongs to and the tag as that
  // subscriber gave it.
  IAutomationSubscriber* subscriber = _handles.Resolve(decorated, tag);
  SubscriberRecord* record = (subscriber != nullptr) ? _subscribers.GetValue(subscriber) : nullptr;
  // A cancelled or forgotten request's answer finds no pending tag and is dropped.
  if (record == nullptr || record->pendingRequests.RemoveFirstInstanceOf(tag) != B_NO_ERROR) {
    return;
  }
  // Each answer uses up one pending entry, so two requests with the same tag can receive two
  // answers.
  subscriber->AutomationNodesRequestReturned(tag, results);
}

void BasicAutomationUpdateGateway::ServerPonged(const String& decorated) {
  String tag;
  IAutomationSubscriber* subscriber = _handles.Resolve(decorated, tag);
  // No pending list is consulted: a pong is delivered as long as its subscriber is registered.
  if (subscriber != nullptr && _subscribers.ContainsKey(subscriber)) subscriber->ServerPonged(tag);
}

status_t BasicAutomationUpdateGateway::MiscMessageReceivedFromGateway(const MessageRef& msg) {
  if (!msg.IsValid()) return B_ERROR;
  const uint32 count = msg->GetNumValuesInName(kPingTagField, korvel::TYPE_CODE_STRING);
  if (count == 0) return B_ERROR;
  String handleText;
  // The last value is the one this gateway appended. With two values, index 1 is read here and
  // index 0 is left for the next gateway.
  if (msg->FindString(kPingTagField, count - 1, handleText) != B_NO_ERROR) return B_ERROR;
  uint32 handle = 0;
  // The length is checked before parsing, so text of another length is refused as not being a
  // handle.
  if (handleText.Length() != kTagHandleLetters ||
      TextToHandle(handleText.Cstr(), handle) != B_NO_ERROR) {
    return B_ERROR;
  }
  IAutomationSubscriber* subscriber = nullptr;
  // The handle is compared with that of each registered subscriber, and the walk stops at the
  // first match. A handle whose subscriber has gone matches nothing, and the message is reported
  // as not taken.
  for (auto it = _subscribers.GetIterator(kNoRegister); it.HasData() && subscriber == nullptr;) {
    IAutomationSubscriber* candidate = *it.GetNextKey();
    (void)it.GetNextValue();
    if (_handles.GetHandle(candidate) == handle) subscriber = candidate;
  }
  if (subscriber == nullptr) return B_ERROR;
  // The reply may be shared: the subscriber gets a copy without the routing value.
  MessageRef copy = korvel::GetMessageFromPool(*msg);
  if (!copy.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // A single value takes the whole field with it, so the subscriber sees no trace of the routing.
  // With more, only the last goes, and the one before it becomes the last for the next gateway.
  if (count == 1) {
    (void)copy->RemoveName(kPingTagField);
  } else {
    (void)copy->RemoveData(kPingTagField, count - 1);
  }
  // The subscriber's own result is returned, so the caller learns whether the message was taken.
  return subscriber->MiscMessageReceivedFromGateway(copy);
}

}  // namespace vexo
