/*
 * Stands between one subscriber and an upstream gateway, and holds back subscription changes made
 * inside an operation batch so that fewer go up. Upstream calls that take a subscriber get Side()
 * in place of the caller. _batchDepth decides whether a change goes out at once or joins _pending,
 * which is emptied in order when the outermost batch ends or before a request, upload or other
 * message is sent. Tags are decorated through _handles on the way up and resolved on the way back,
 * so a late reply is not given to a different subscriber.
 */
#include "app/automation/ReducerAutomationUpdateGateway.h"

#include "korvel/system/Log.h"

namespace vexo {

namespace {
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::MessageRef;
using korvel::QueryFilterRef;
using korvel::String;
}  // namespace

ReducerAutomationUpdateGateway::ReducerAutomationUpdateGateway(IAutomationUpdateGateway* upstream)
    : ProxyAutomationSubscriber(upstream, nullptr), _batchDepth(0) {}

// The null test matters while no subscriber is set: GetProxy() is then null too, and a null
// argument would otherwise pass as registered.
bool ReducerAutomationUpdateGateway::IsRegistered(const IAutomationSubscriber* subscriber) const {
  return subscriber != nullptr && subscriber == GetProxy();
}

void ReducerAutomationUpdateGateway::RegisterSubscriber(IAutomationSubscriber* subscriber) {
  if (subscriber == GetProxy()) return;
  // There is room for one subscriber, so a new one pushes out the old, whose subscriptions are
  // removed first. Inside a batch that removal is queued, and the new subscriber's changes line up
  // behind it.
  if (GetProxy() != nullptr) UnregisterSubscriber(GetProxy());
  if (subscriber == nullptr) return;
  if (_handles.Add(subscriber) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  SetProxy(subscriber);
}

void ReducerAutomationUpdateGateway::UnregisterSubscriber(IAutomationSubscriber* subscriber) {
  // This has to run while the subscriber is still the proxy target, because
  // RemoveAllAutomationSubscriptions refuses an unregistered one.
  if (!IsRegistered(subscriber)) return;
  (void)RemoveAllAutomationSubscriptions(subscriber);
  _handles.Remove(subscriber);
  SetProxy(nullptr);
}

// Asked of the upstream each time; no connection state is kept here.
bool ReducerAutomationUpdateGateway::IsConnected() const { return Upstream()->IsConnected(); }

void ReducerAutomationUpdateGateway::GatewayShutdown() {
  // The upstream is dropped and the queue cleared before the subscriber hears of it, so no
  // held-back change is sent after the shutdown.
  SetAutomationGateway(nullptr);
  _pending.Clear();
  IAutomationSubscriber* subscriber = GetProxy();
  if (subscriber == nullptr) return;
  _handles.Remove(subscriber);
  SetProxy(nullptr);
  // Called last, through the saved pointer. The subscriber is no longer registered by now, so an
  // UnregisterSubscriber call from inside this callback returns at once.
  subscriber->AutomationGatewayShuttingDown();
}

// ---- Batches and the held-back changes ---------------------------------------------------------

void ReducerAutomationUpdateGateway::BeginGatewayOperationBatch(const String& name) {
  // Only the outermost begin goes up; the names of nested batches are dropped.
  if (_batchDepth++ == 0) Upstream()->BeginGatewayOperationBatch(name);
}

status_t ReducerAutomationUpdateGateway::EndGatewayOperationBatch() {
  // An end without a begin is logged and ignored, which keeps the depth from going below 0 and
  // upsetting the next batch.
  if (_batchDepth <= 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "%s", kNoOpenBatchLogLine);
    return B_NO_ERROR;
  }
  // Begin, Begin, End, End takes the depth through 1, 2, 1, 0: the first End returns here, and the
  // second flushes and closes the upstream batch.
  if (--_batchDepth > 0) return B_NO_ERROR;
  // Flushed before the upstream end, so the held-back changes still fall inside the upstream
  // batch. The end is sent even if the flush failed, to match the begin already sent.
  const status_t flushed = FlushPendingSubscriptions();
  const status_t ended = Upstream()->EndGatewayOperationBatch();
  return (flushed == B_NO_ERROR && ended == B_NO_ERROR) ? B_NO_ERROR : B_ERROR;
}

status_t ReducerAutomationUpdateGateway::FlushPendingSubscriptions() {
  // Taken off one at a time: a call below may come back here and find the rest still queued.
  status_t result = B_NO_ERROR;
  SubscriptionEntry e;
  while (_pending.RemoveHead(e) == B_NO_ERROR) {
    // Starts as a failure, so an entry of an unknown kind is reported and not passed over as done.
    status_t r = B_ERROR;
    switch (e.kind) {
      case SubscriptionEntry::kAdd:
        r = Upstream()->AddAutomationSubscription(e.path, e.filter, Side(), e.quiet);
        break;
      case SubscriptionEntry::kRemove:
        r = Upstream()->RemoveAutomationSubscription(e.path, e.filter, Side());
        break;
      case SubscriptionEntry::kRemoveAll:
        r = Upstream()->RemoveAllAutomationSubscriptions(Side());
        break;
      default:
        break;
    }
    // A failure does not stop the loop. With results of error, success, success the error is still
    // returned; with several failures the last one is.
    if (r != B_NO_ERROR) result = r;
  }
  return result;
}

status_t ReducerAutomationUpdateGateway::AddAutomationSubscription(
    const String& path, const QueryFilterRef& filter, IAutomationSubscriber* subscriber,
    bool quiet) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  if (_batchDepth == 0) return Upstream()->AddAutomationSubscription(path, filter, Side(), quiet);
  // Searched from the tail. The counter runs one ahead of the index, so the unsigned value can
  // stop at 0 and an empty queue skips the loop.
  for (uint32 i = _pending.GetNumItems(); i > 0; i--) {
    SubscriptionEntry& e = _pending[i - 1];
    // Merging past a remove would change the outcome: with Add p, Remove p queued, folding another
    // Add p into the first would leave p removed. It becomes a third entry instead.
    if (e.kind != SubscriptionEntry::kAdd) break;
    if (e.path == path && e.filter == filter) {
      // Quiet only while every merged call was quiet: one of them wants the current state.
      e.quiet = e.quiet && quiet;
      return B_NO_ERROR;
    }
  }
  SubscriptionEntry entry;
  entry.path = path;
  entry.filter = filter;
  entry.kind = SubscriptionEntry::kAdd;
  entry.quiet = quiet;
  if (_pending.AddTail(entry) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ReducerAutomationUpdateGateway::RemoveAutomationSubscription(
    const String& path, const QueryFilterRef& filter, IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  if (_batchDepth == 0) return Upstream()->RemoveAutomationSubscription(path, filter, Side());
  // Queued even when a matching add is waiting, because the upstream may hold the same
  // subscription from before the batch. quiet stays unset, as the flush does not use it for
  // removes.
  SubscriptionEntry entry;
  entry.path = path;
  entry.filter = filter;
  entry.kind = SubscriptionEntry::kRemove;
  if (_pending.AddTail(entry) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ReducerAutomationUpdateGateway::RemoveAllAutomationSubscriptions(
    IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  if (_batchDepth == 0) return Upstream()->RemoveAllAutomationSubscriptions(Side());
  // Whatever was held back before a remove-all would be undone by it.
  _pending.Clear();
  // Path and filter are left unset, as the flush passes neither for this kind. Changes made later
  // in the batch queue behind this entry and so survive it.
  SubscriptionEntry entry;
  entry.kind = SubscriptionEntry::kRemoveAll;
  if (_pending.AddTail(entry) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return B_NO_ERROR;
}

// ---- Everything else: flushed first ------------------------------------------------------------

status_t ReducerAutomationUpdateGateway::SendMessageToGateway(const MessageRef& msg,
                                                              IUpdateGatewaySubscriber*) {
  // Sent even inside an open batch, so the upstream has the subscription changes that the caller
  // made before this message. If one of them fails, the message is not sent.
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  // The caller's subscriber argument is ignored, and there is no registration check.
  return Upstream()->SendMessageToGateway(msg, Side());
}

status_t ReducerAutomationUpdateGateway::RequestAutomationNodeValues(const String& path,
                                                                     const QueryFilterRef& filter) {
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  return Upstream()->RequestAutomationNodeValues(path, filter);
}

status_t ReducerAutomationUpdateGateway::UploadAutomationNodeValues(const String& path,
                                                                    const MessageRef& values) {
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  return Upstream()->UploadAutomationNodeValues(path, values);
}

status_t ReducerAutomationUpdateGateway::UploadAutomationNodeValue(const String& path,
                                                                   const MessageRef& value,
                                                                   uint32 flags, const char* before,
                                                                   const char* cowKey) {
  // The flush may send part of a batch early; changes made after this upload are queued again
  // until the next flush or the outermost end.
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  return Upstream()->UploadAutomationNodeValue(path, value, flags, before, cowKey);
}

status_t ReducerAutomationUpdateGateway::UpdateLastInsertedNodes(const MessageRef& data) {
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  return Upstream()->UpdateLastInsertedNodes(data);
}

status_t ReducerAutomationUpdateGateway::MoveIndexEntry(const String& path, const char* before) {
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  return Upstream()->MoveIndexEntry(path, before);
}

status_t ReducerAutomationUpdateGateway::PingServer(const String& tag,
                                                    IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  // The tag must carry the subscriber, since the upstream knows only Side() and the pong comes
  // back with nothing but the tag. An empty result means no usable tag, and no ping is sent.
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  return Upstream()->PingServer(decorated, Side());
}

status_t ReducerAutomationUpdateGateway::CancelAutomationNodeSubtreesRequest(
    const String& tag, IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  // Decorated in the same way as in RequestAutomationNodeSubtrees, because the plain tag was never
  // sent up and would match nothing there.
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  return Upstream()->CancelAutomationNodeSubtreesRequest(decorated, Side());
}

status_t ReducerAutomationUpdateGateway::RequestAutomationNodeSubtrees(
    const korvel::Queue<String>& paths, const korvel::Queue<QueryFilterRef>& filters,
    const String& tag, uint32 maxDepth, IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  // Comes before the tag is decorated, so the held-back changes go out even if the request itself
  // is then refused.
  if (FlushPendingSubscriptions() != B_NO_ERROR) return B_ERROR;
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  return Upstream()->RequestAutomationNodeSubtrees(paths, filters, decorated, maxDepth, Side());
}

// ---- Callbacks from below ----------------------------------------------------------------------

void ReducerAutomationUpdateGateway::AutomationNodesRequestReturned(const String& decorated,
                                                                    const MessageRef& results) {
  String tag;
  IAutomationSubscriber* subscriber = _handles.Resolve(decorated, tag);
  // Drops a reply whose asker is gone or replaced: if A made the request and B has since
  // registered, A's results do not go to B. A dropped reply opens no bracket either.
  if (subscriber == nullptr || subscriber != GetProxy()) return;
  // The base version is named outright, since a plain call would come back to this override. It
  // opens the target's bracket if needed and passes on the caller's original tag.
  ProxyAutomationSubscriber::AutomationNodesRequestReturned(tag, results);
}

void ReducerAutomationUpdateGateway::ServerPonged(const String& decorated) {
  String tag;
  IAutomationSubscriber* subscriber = _handles.Resolve(decorated, tag);
  // The same test as for node results: a pong for an earlier subscriber is discarded.
  if (subscriber == nullptr || subscriber != GetProxy()) return;
  ProxyAutomationSubscriber::ServerPonged(tag);
}

}  // namespace vexo
