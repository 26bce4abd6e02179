// Subscriptions: subscriber counts on nodes, collecting changes into '!Pr2' and '!Pr4' update
// Messages, pushing them after each client Message, and jettisoning queued results.
#include <cstdio>

#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/Log.h"

namespace korvel {

// Each storage session on the server, this one included, is offered the new node and enters its
// own count in it. Later changes can then be reported from the node's subscriber table, without
// matching patterns against all sessions. A session without an owner has no session list and does
// nothing.
void StorageReflectSession::NotifySubscribersOfNewNode(DataNode& node) {
  if (GetOwner() == nullptr) return;
  auto iter = GetSessions();
  AbstractReflectSessionRef* ref;
  while ((ref = iter.GetNextValue()) != nullptr) {
    StorageReflectSession* s = dynamic_cast<StorageReflectSession*>(ref->GetItemPointer());
    if (s != nullptr) s->NodeCreated(node);
  }
}

// The count is the number of this session's subscriptions that match, not a yes or no. A node that
// fits two patterns starts at 2, so ForgetSubscription can take off 1 for one of them and the
// session stays listed for the other.
void StorageReflectSession::NodeCreated(DataNode& node) {
  const uint32 count = _subscriptions.GetMatchCount(node, nullptr, 0);
  if (count > 0)
    node.IncrementSubscriptionRefCount(GetSessionIDString(), static_cast<int32>(count));
}

namespace {

// GetSubscriberSessions: the storage sessions listed in node's subscriber table that exist, held
// for the caller: a subscriber's reply handling may change the table or end sessions meanwhile.
status_t GetSubscriberSessions(const StorageReflectSession& caller, const DataNode& node,
                               Queue<StorageReflectSessionRef>& out) {
  const DataNode::SubscriberTable& table = node.GetSubscribers();
  // Room for all entries is reserved first, which is why the result of AddTail can be ignored
  // below.
  if (out.EnsureSize(table.GetNumItems()) != B_NO_ERROR) return B_ERROR;
  // Nothing in the loop changes the table, so the iterator does not have to be registered with it.
  DataNode::SubscriberTable::Iterator iter =
      table.GetIterator(DataNode::SubscriberTable::Iterator::HTIT_FLAG_NOREGISTER);
  const String* id;
  while ((id = iter.GetNextKey()) != nullptr) {
    AbstractReflectSessionRef ref = caller.GetSession(id->Cstr());
    StorageReflectSession* s = dynamic_cast<StorageReflectSession*>(ref.GetItemPointer());
    // A subscriber that has gone is skipped.
    if (s != nullptr) (void)out.AddTail(StorageReflectSessionRef(s));
  }
  return B_NO_ERROR;
}

}  // namespace

// Tells the node's subscribers about new data or a removal, with oldData as the content before the
// change. The subscribers are gathered into a queue of references first and then called one by
// one, while the shared data lets them reuse each other's path and update Message.
void StorageReflectSession::NotifySubscribersThatNodeChanged(DataNode& node,
                                                             const MessageRef& oldData,
                                                             bool isBeingRemoved) {
  if (GetOwner() == nullptr || !node.GetSubscribers().HasItems()) return;
  Queue<StorageReflectSessionRef> subscribers;
  if (GetSubscriberSessions(*this, node, subscribers) != B_NO_ERROR) return;
  // One change event for all the subscribers; a reply handler that changes nodes in turn makes
  // events of its own, after which this one counts as over.
  const uint64 change = (_sharedData != nullptr) ? ++_sharedData->changeSerial : 0;
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    StorageReflectSession* s = subscribers[i].GetItemPointer();
    // The session that made the change hears of it only if it asked for its own changes to be
    // reflected.
    if (s == this && !GetReflectToSelf()) continue;
    if (_sharedData != nullptr) {
      // Suppose this change has serial 7 and a reply handler changes another node, which raises
      // the serial to 8. On the next turn 8 no longer equals 7, so the event becomes 0 and the
      // remaining subscribers build their paths and updates separately.
      _sharedData->currentChange = (_sharedData->changeSerial == change) ? change : 0;
    }
    s->NodeChanged(node, oldData, isBeingRemoved);
  }
  if (_sharedData != nullptr) {
    // The records identify an update by its bare address, which means something only during this
    // event, so they must not be carried into the next one.
    _sharedData->currentChange = 0;
    _sharedData->ClearTransitions();
  }
}

// Index changes go to each listed subscriber, this session included, without a check of the
// reflect-to-self setting. There is no event number either: each subscriber makes its own entry.
void StorageReflectSession::NotifySubscribersThatNodeIndexChanged(DataNode& node, char op,
                                                                  uint32 index, const char* key) {
  if (GetOwner() == nullptr || !node.GetSubscribers().HasItems()) return;
  Queue<StorageReflectSessionRef> subscribers;
  if (GetSubscriberSessions(*this, node, subscribers) != B_NO_ERROR) return;
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    subscribers[i]->NodeIndexChanged(node, op, index, key);
  }
}

// Turns a change of data into what this session's filters let the client see. With a filter for
// values above 5, going from 3 to 7 sends the data, 7 to 3 sends a removal, and 3 to 4 sends
// nothing. While subscriptions are disabled, changes are dropped and not kept for later.
void StorageReflectSession::NodeChanged(DataNode& node, const MessageRef& oldData,
                                        bool isBeingRemoved) {
  if (!_subscriptionsEnabled) return;
  if (_subscriptions.GetNumFilters() == 0) {
    NodeChangedAux(node, isBeingRemoved);
    return;
  }
  const Message* oldMsg = oldData.GetItemPointer();
  // A node without earlier data counts as not matching, so a new node that fails the filter causes
  // no removal notice.
  const bool oldMatches = (oldMsg != nullptr) && _subscriptions.MatchesNode(node, oldMsg, 0);
  if (isBeingRemoved) {
    // A removal is reported only if the old data passed the filter; otherwise the client was not
    // shown the node.
    if (oldMatches) NodeChangedAux(node, true);
    return;
  }
  const Message* newMsg = node.GetData().GetItemPointer();
  const bool newMatches = (newMsg != nullptr) && _subscriptions.MatchesNode(node, newMsg, 0);
  if (newMatches) {
    NodeChangedAux(node, false);
  } else if (oldMatches) {
    NodeChangedAux(node, true);  // the node has left the filtered view
  }
}

// Makes sure a pending update exists and marks the server's sessions as having something to push.
// It returns false only when memory runs out, and then the flag is left alone.
bool StorageReflectSession::PrepareSubscriptionMessage() {
  if (!_nextSubscriptionMessage.IsValid()) {
    _nextSubscriptionMessage = GetMessageFromPool(PR_RESULT_NODEDATA);
    if (!_nextSubscriptionMessage.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return false;
    }
  }
  // The flag is shared by the sessions, and PushSubscriptionMessages does nothing while it is
  // false. An update stored without setting it would stay behind until some other change set it.
  if (_sharedData != nullptr) _sharedData->subscriptionsDirty = true;
  return true;
}

// Adds one change to this session's pending update. The steps depend on their order: find the
// path, send out pending data that a removal would overtake, try to take over another subscriber's
// result, and only then edit an update that belongs to this session alone.
void StorageReflectSession::NodeChangedAux(DataNode& node, bool isBeingRemoved) {
  // Every subscriber of one change names the same node: its path is made once.
  StorageSharedData* shared = _sharedData;
  uint64 event = (shared != nullptr) ? shared->currentChange : 0;
  String localPath;
  // The stored path is valid only for the event it was made for. With event 0 there is nothing to
  // share, and the path stays in the local string.
  if (event == 0 || shared->changePathOf != event) {
    if (node.GetNodePath(localPath) != B_NO_ERROR) return;
    if (event != 0) {
      shared->changePath = localPath;
      shared->changePathOf = event;
    }
  }
  const String* path = (event != 0) ? &shared->changePath : &localPath;
  if (isBeingRemoved && _nextSubscriptionMessage.IsValid() &&
      _nextSubscriptionMessage->HasName(*path)) {
    // The push may run reply handlers that change other nodes: the path is kept apart first.
    if (path != &localPath) {
      localPath = *path;
      path = &localPath;
    }
    // The client must see the node's last data before its removal, so that data goes out first.
    PushSubscriptionMessages();
    // The event is read again because a handler run by the push may have ended it. A stale number
    // would let this session use records of a different change.
    event = (shared != nullptr) ? shared->currentChange : 0;
  }

  // A subscriber that held the same pending update as one that already took this change takes
  // that one's result.
  const Message* before = _nextSubscriptionMessage.GetItemPointer();
  // Example: the first subscriber has no pending update and creates M, recorded as going from null
  // to M. A second one that also has none finds that record and takes M without building anything.
  // A third with an update of its own finds no match and goes on below.
  if (event != 0) {
    for (uint32 i = 0; i < shared->numTransitions; i++) {
      if (shared->transitions[i].from == before &&
          shared->transitions[i].removal == isBeingRemoved) {
        _nextSubscriptionMessage = shared->transitions[i].to;
        shared->subscriptionsDirty = true;
        // The maximum is set per session, so an update taken from another subscriber may already
        // be full for this one.
        if (_nextSubscriptionMessage->CountNames() >= _maxSubscriptionMessageItems) {
          PushSubscriptionMessages();
        }
        return;
      }
    }
  }
  if (!PrepareSubscriptionMessage()) return;
  if (_nextSubscriptionMessage->GetRefCount() > 1) {
    // Shared with other subscribers: this change is for this one alone.
    MessageRef own = GetMessageFromPool(*_nextSubscriptionMessage);
    if (!own.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    _nextSubscriptionMessage = own;
  }
  // Removals are all values of one field, so however many there are, they add one name to the
  // count used for the limit. Data is stored under the node's path, and a second change of the
  // same node adds a value to that field and no new name.
  if (isBeingRemoved) {
    if (_nextSubscriptionMessage->AddString(PR_NAME_REMOVED_DATAITEMS, *path) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  } else if (node.GetData().IsValid() &&
             _nextSubscriptionMessage->AddMessage(*path, node.GetData()) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  // Once the table of records is full, later subscribers simply build their own updates. The
  // record also needs the event to be still running, since a change made in between would make it
  // wrong for the others.
  if (event != 0 && shared->currentChange == event &&
      shared->numTransitions < StorageSharedData::kMaxTransitions) {
    StorageSharedData::Transition& t = shared->transitions[shared->numTransitions++];
    t.from = before;
    t.removal = isBeingRemoved;
    t.to = _nextSubscriptionMessage;
  }
  // With a maximum of 50, the update that reaches 50 names is sent at once and does not wait for
  // the end of the client's Message. The push covers the other sessions' pending updates too.
  if (_nextSubscriptionMessage.IsValid() &&
      _nextSubscriptionMessage->CountNames() >= _maxSubscriptionMessageItems) {
    PushSubscriptionMessages();
  }
}

// Adds an entry of the form operation, index, colon, key under the node's path: operation 'i' at
// index 3 with key "n1" gives "i3:n1". Entries of one node keep their order, so a client can
// replay them. Filters are not consulted, and no size limit triggers a push here.
void StorageReflectSession::NodeIndexChanged(DataNode& node, char op, uint32 index,
                                             const char* key) {
  if (!_subscriptionsEnabled) return;
  if (!_nextIndexSubscriptionMessage.IsValid()) {
    _nextIndexSubscriptionMessage = GetMessageFromPool(PR_RESULT_INDEXCHANGED);
    if (!_nextIndexSubscriptionMessage.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  }
  String path;
  if (node.GetNodePath(path) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  if (_sharedData != nullptr) _sharedData->subscriptionsDirty = true;
  char prefix[32];
  // The prefix needs at most 13 bytes: the operation, ten digits for a uint32, the colon and the
  // terminator. The key has no fixed length and is therefore appended to the String and not
  // printed into the buffer.
  std::snprintf(prefix, sizeof(prefix), "%c%lu:", op, static_cast<unsigned long>(index));
  String entry(prefix);
  entry += key;
  if (_nextIndexSubscriptionMessage->AddString(path, entry) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

// The parameter is the session's own pending reference. It is emptied before sending, because
// sending may lead to new changes that fill it again; the loop then sends those as well and does
// not wipe them out.
void StorageReflectSession::PushSubscriptionMessage(MessageRef& ref) {
  while (ref.IsValid()) {
    MessageRef out = ref;
    ref.Reset();
    SendToClient(out);
  }
}

// Sends the pending updates of all storage sessions on the server, not only those of this one. It
// does nothing for a session that is not attached.
void StorageReflectSession::PushSubscriptionMessages() {
  if (_sharedData == nullptr || GetOwner() == nullptr) return;
  // Pending updates leave now: none of them may be taken over for a change any more.
  _sharedData->ClearTransitions();
  while (_sharedData->subscriptionsDirty) {
    // The flag is cleared before the walk and not after it. A change made while updates are going
    // out sets it again, perhaps for a session already passed, and the outer loop makes another
    // round.
    _sharedData->subscriptionsDirty = false;
    auto iter = GetSessions();
    AbstractReflectSessionRef* ref;
    while ((ref = iter.GetNextValue()) != nullptr) {
      StorageReflectSession* s = dynamic_cast<StorageReflectSession*>(ref->GetItemPointer());
      if (s == nullptr) continue;
      // An update several subscribers hold is flattened once for all their gateways.
      const MessageRef& next = s->_nextSubscriptionMessage;
      // The name next is a reference to the member and adds no count of its own, so a count above
      // 1 really means another holder.
      if (next.IsValid() && next->GetRefCount() > 1) {
        MessageIOGateway::ShareFrame(next, static_cast<uint32>(next->GetRefCount()));
      }
      s->PushSubscriptionMessage(s->_nextSubscriptionMessage);
      s->PushSubscriptionMessage(s->_nextIndexSubscriptionMessage);
    }
  }
}

// Takes node data that the client no longer wants out of the queue of unsent Messages. Without a
// matcher each data result goes; with one, only the matching removal notices and values are cut
// out and the rest is still delivered.
void StorageReflectSession::JettisonOutgoingResults(const NodePathMatcher* optMatcher) {
  AbstractMessageIOGateway* gateway = GetGateway().GetItemPointer();
  if (gateway == nullptr) return;
  Queue<MessageRef>& queue = gateway->GetOutgoingMessageQueue();
  // The walk runs from the end, so removing an item shifts only items already visited. Counting i
  // down to 1 and using i - 1 also keeps the unsigned index from wrapping below zero.
  for (uint32 i = queue.GetNumItems(); i > 0; i--) {
    Message* msg = queue[i - 1].GetItemPointer();
    if (msg == nullptr || msg->what != PR_RESULT_NODEDATA) continue;
    if (optMatcher == nullptr) {
      (void)queue.RemoveItemAt(i - 1);
      continue;
    }
    if (queue[i - 1]->GetRefCount() > 1) {
      // Shared with other subscribers' queues: this session edits a copy of its own.
      MessageRef copy = GetMessageFromPool(*msg);
      if (!copy.IsValid()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        // If no copy can be made the queued Message stays whole: the client then gets more than it
        // wanted, but the other holders' data is not altered.
        continue;
      }
      queue[i - 1] = copy;
      msg = copy.GetItemPointer();
    }
    {
      const char* path;
      for (uint32 j = msg->GetNumValuesInName(PR_NAME_REMOVED_DATAITEMS, TYPE_CODE_STRING); j > 0;
           j--) {
        if (msg->FindString(PR_NAME_REMOVED_DATAITEMS, j - 1, path) == B_NO_ERROR &&
            optMatcher->MatchesPath(path, nullptr, nullptr)) {
          (void)msg->RemoveData(PR_NAME_REMOVED_DATAITEMS, j - 1);
        }
      }
      MessageFieldNameIterator names(*msg, TYPE_CODE_MESSAGE);
      const String* name;
      while ((name = names.GetNextFieldNameString()) != nullptr) {
        // Without filters the path alone decides, and the field goes with all its values. With
        // filters each value is tested against its own data, so a field holding two states of a
        // node may lose one and keep the other.
        if (optMatcher->GetNumFilters() == 0) {
          if (optMatcher->MatchesPath(name->Cstr(), nullptr, nullptr)) {
            (void)msg->RemoveName(*name);
          }
          continue;
        }
        const String fieldName(*name);  // the field may go with its last value
        MessageRef value;
        for (uint32 j = msg->GetNumValuesInName(fieldName, TYPE_CODE_MESSAGE); j > 0; j--) {
          if (msg->FindMessage(fieldName, j - 1, value) == B_NO_ERROR && value.IsValid() &&
              optMatcher->MatchesPath(fieldName.Cstr(), value.GetItemPointer(), nullptr)) {
            (void)msg->RemoveData(fieldName, j - 1);
          }
        }
      }
    }
    // A Message from which everything has been cut has nothing left to tell the client and is not
    // sent.
    if (!msg->HasNames()) (void)queue.RemoveItemAt(i - 1);
  }
}

// Works on queued subtree results by their request tag. With a tag pattern, results whose tag
// matches are dropped and untagged ones stay; with null it is the other way round, and only the
// untagged ones are dropped.
void StorageReflectSession::JettisonOutgoingSubtrees(const char* optTag) {
  AbstractMessageIOGateway* gateway = GetGateway().GetItemPointer();
  if (gateway == nullptr) return;
  StringMatcher matcher;
  if (optTag != nullptr) (void)matcher.SetPattern(optTag, true);
  Queue<MessageRef>& queue = gateway->GetOutgoingMessageQueue();
  for (uint32 i = queue.GetNumItems(); i > 0; i--) {
    const Message* msg = queue[i - 1].GetItemPointer();
    if (msg == nullptr || msg->what != PR_RESULT_SUBTREES) continue;
    const char* tag;
    const bool hasTag = (msg->FindString(PR_NAME_TREE_REQUEST_ID, tag) == B_NO_ERROR);
    const bool drop = (optTag != nullptr) ? (hasTag && matcher.Match(tag)) : !hasTag;
    if (drop) (void)queue.RemoveItemAt(i - 1);
  }
}

// User data: the signed count (int32) to add to node's count for this session.
int StorageReflectSession::DoSubscribeRefCallback(DataNode& node, void* userData) {
  node.IncrementSubscriptionRefCount(GetSessionIDString(), *static_cast<const int32*>(userData));
  return static_cast<int>(node.GetDepth());
}

namespace {

// The pointers own nothing. SubscribeTo holds references to both filters until its walk is over,
// and the struct must not be used beyond that.
struct FilterChange {
  const QueryFilter* oldFilter;
  const QueryFilter* newFilter;
};

}  // namespace

// User data: FilterChange (the old and the new filter, each may be null).
int StorageReflectSession::ChangeQueryFilterCallback(DataNode& node, void* userData) {
  const FilterChange& change = *static_cast<const FilterChange*>(userData);
  const Message* data = node.GetData().GetItemPointer();
  // Missing data and a missing filter both count as a match. A node without data therefore matches
  // before and after, and no notice is made for it.
  const bool matchedBefore =
      (data == nullptr) || (change.oldFilter == nullptr) || change.oldFilter->Matches(*data, &node);
  const bool matchesNow =
      (data == nullptr) || (change.newFilter == nullptr) || change.newFilter->Matches(*data, &node);
  // Only nodes whose visibility changes are reported. If the node matched before, it has left the
  // view and goes out as a removal; if it matches only now, its data is sent.
  if (matchedBefore != matchesNow) NodeChangedAux(node, matchedBefore);
  return static_cast<int>(node.GetDepth());
}

}  // namespace korvel

namespace korvel {

// Adds a subscription or replaces the filter of an existing one. A new pattern raises the count of
// each matching node but sends none of their data; a known pattern leaves the counts alone and
// reports only the nodes that the new filter hides or reveals.
void StorageReflectSession::SubscribeTo(const String& pattern, const QueryFilterRef& filter) {
  if (_sharedData == nullptr || _sharedData->root == nullptr) return;
  String adjusted(pattern);
  _subscriptions.AdjustStringPrefix(adjusted, "*/*");
  const PathMatcherEntry* existing = _subscriptions.GetEntries().GetValue(adjusted);
  if (existing != nullptr) {
    // This is a copy of the reference and not a pointer into the entry: storing the new filter
    // replaces the entry's own, and the old one is still needed for the comparison.
    const QueryFilterRef oldFilter = existing->GetFilter();
    if (_subscriptions.PutPathString(adjusted, filter) != B_NO_ERROR) return;
    // If neither the old nor the new subscription has a filter, the view is unchanged and the walk
    // can be spared.
    if (_subscriptionsEnabled && (oldFilter.IsValid() || filter.IsValid())) {
      NodePathMatcher walk;
      // The walk itself carries no filter, so it also reaches nodes that one of the two filters
      // rejects. The callback has to see those to find the differences.
      if (walk.PutPathString(adjusted, QueryFilterRef()) != B_NO_ERROR) return;
      FilterChange change = {oldFilter.GetItemPointer(), filter.GetItemPointer()};
      (void)walk.DoTraversal(ChangeQueryFilterCallbackFunc, this, *_sharedData->root, false,
                             &change);
    }
    return;
  }
  NodePathMatcher walk;
  // The walk is prepared before the subscription is stored. If this fails, nothing has been
  // changed, and no subscription exists whose nodes were not counted.
  if (walk.PutPathString(adjusted, QueryFilterRef()) != B_NO_ERROR) return;
  if (_subscriptions.PutPathString(adjusted, filter) != B_NO_ERROR) return;
  int32 delta = 1;
  (void)walk.DoTraversal(DoSubscribeRefCallbackFunc, this, *_sharedData->root, false, &delta);
}

// Undoes SubscribeTo. The pattern is adjusted with the same prefix, so a client can use the text
// it subscribed with.
void StorageReflectSession::ForgetSubscription(const String& pattern) {
  String adjusted(pattern);
  _subscriptions.AdjustStringPrefix(adjusted, "*/*");
  // An unknown pattern ends here, before any count is touched. Otherwise forgetting a pattern
  // twice would take counts away from other subscriptions to the same nodes.
  if (_subscriptions.RemovePathString(adjusted) != B_NO_ERROR) return;
  if (_sharedData == nullptr || _sharedData->root == nullptr) return;
  NodePathMatcher walk;
  if (walk.PutPathString(adjusted, QueryFilterRef()) != B_NO_ERROR) return;
  // A node matched by two of this session's patterns goes from 2 to 1 and keeps reporting its
  // changes for the remaining one.
  int32 delta = -1;
  (void)walk.DoTraversal(DoSubscribeRefCallbackFunc, this, *_sharedData->root, false, &delta);
}

}  // namespace korvel
