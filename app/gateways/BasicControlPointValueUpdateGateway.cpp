/*
 * Sits between local subscribers and an upstream gateway, keeping one record per subscribed
 * address with its last value, so that upstream is asked once however many subscribers share it.
 * Deliveries from upstream update the records and queue them on a changed list, and a flush then
 * calls the subscribers; local writes go upstream and are echoed through the same records. Meter
 * addresses can be routed to an attached UDP metering gateway instead. Nested operation batches
 * group the work, and the outermost end drops parked records and renews invalidated subscriptions.
 * Subscriptions made offline stay in the records and are sent upon connection.
 */
#include "app/gateways/BasicControlPointValueUpdateGateway.h"

#include "app/gateways/CallbackRecordListAddressSet.h"
#include "app/gateways/TableAddressSet.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/Log.h"

namespace vexo {

// The %lu needs an unsigned long, which is why Requery casts the item count before logging.
const char* const kRequeryFailedLogLine =
    "BasicControlPointalueUpdateGateway:  Requery of %lu addresses failed!\n";

namespace {

// Opens an operation batch of the gateway for one scope.
class OperationBatch {
 public:
  // Batches nest by depth, so this may be used in a method that already runs inside a batch; only
  // the outermost one reaches upstream.
  explicit OperationBatch(IUpdateGateway& gateway) : _gateway(gateway) {
    _gateway.BeginGatewayOperationBatch(korvel::String());
  }
  // A destructor cannot hand back a status, so the result is dropped here. A failed requery has
  // been logged by then.
  ~OperationBatch() { (void)_gateway.EndGatewayOperationBatch(); }
  // A copy would end the same batch twice and upset the depth count.
  OperationBatch(const OperationBatch&) = delete;
  OperationBatch& operator=(const OperationBatch&) = delete;

 private:
  IUpdateGateway& _gateway;
};

}  // namespace

// A meter token in slot 1 decides on its own. In slot 2 it counts unless slot 1 holds
// kLowLevelToken, so the pair kLowLevelToken, kMeterToken gives false while any other slot 1 value
// followed by kMeterToken gives true.
bool IsMeterAddress(const ControlPointAddress& address) {
  return address.GetSlot(1) == kMeterToken ||
         (address.GetSlot(2) == kMeterToken && address.GetSlot(1) != kLowLevelToken);
}

// _connected starts false even when upstream is already connected. It turns true in
// UpdateConnected, reached through GatewayConnected, SetEnabled or SetProxy, so that subscribers
// get a proper state change.
BasicControlPointValueUpdateGateway::BasicControlPointValueUpdateGateway(
    IAccessPolicyProvider* provider, const ControlPointValueUpdateGatewayRef& upstream)
    : ProxyControlPointValueUpdateGateway(upstream, korvel::B_ERROR),
      IControlPointValueSubscriber(nullptr, false),
      _changedHead(nullptr),
      _receivedBatchDepth(0),
      _operationBatchDepth(0),
      _enabled(true),
      _upstreamConnected(upstream() ? upstream->IsConnected() : false),
      _connected(false),
      _outgoingTimeStamp(0),
      _localDeliveryDepth(0),
      _provider(provider) {
  // Servers answer with 'csi3' sets; make sure they can be rebuilt.
  (void)InstallTableAddressSetPool();
}

BasicControlPointValueUpdateGateway::~BasicControlPointValueUpdateGateway() {
  // With false the open tags are dropped without an answer, so no subscriber is called back from a
  // gateway that is being destroyed.
  ClearPendingControlPointValuesRequests(false);
  if (GetAttachedMixerGateway() != nullptr) {
    // The metering gateway is detached before the flush of unused reception gateways, the same
    // order as in SetUDPBroadcastMeteringSource.
    SetMixerGateway(nullptr, false);
    FlushUnusedUDPBroadcastMeteringReceptionGateways();
  }
  while (_changedHead != nullptr) UnlinkChanged(_changedHead);
}

// ---- Helpers -----------------------------------------------------------------------------------

IControlPointValueUpdateGateway* BasicControlPointValueUpdateGateway::GetMeteringGateway() const {
  // The dummy counts as no metering gateway, so callers can take a non-null result as real
  // metering.
  IControlPointValueUpdateGateway* gateway = GetAttachedMixerGateway();
  return (gateway != nullptr && gateway != GetDummyMixerGateway()) ? gateway : nullptr;
}

IControlPointValueUpdateGateway* BasicControlPointValueUpdateGateway::GetMeteringGatewayOrDummy()
    const {
  // For callers that want to make the call without a null check, as RemoveAllMixerSubscriptions
  // does.
  IControlPointValueUpdateGateway* gateway = GetMeteringGateway();
  return (gateway != nullptr) ? gateway : GetDummyMixerGateway();
}

bool BasicControlPointValueUpdateGateway::RoutesToMetering(
    const ControlPointAddress& address) const {
  // Without a metering gateway meter addresses go upstream like the others, so the answer for one
  // address changes when the metering source does.
  return GetMeteringGateway() != nullptr && IsMeterAddress(address);
}

void BasicControlPointValueUpdateGateway::LinkChanged(CallbackRecord* record) {
  // A record is on the list if it is the head or has a neighbour. The head test is needed because
  // a lone record has both links null. Skipping linked records means that several updates before a
  // flush lead to one delivery with the latest value.
  if (record == _changedHead || record->_previous != nullptr || record->_next != nullptr) return;
  // New records go to the front, so a flush delivers them in reverse order of arrival.
  record->_next = _changedHead;
  if (_changedHead != nullptr) _changedHead->_previous = record;
  _changedHead = record;
}

void BasicControlPointValueUpdateGateway::UnlinkChanged(CallbackRecord* record) {
  // Only the head has no previous record while on the list. A record that is not listed matches
  // neither branch and is left as it was, so callers need not check first.
  if (record->_previous != nullptr) {
    record->_previous->_next = record->_next;
  } else if (record == _changedHead) {
    _changedHead = record->_next;
  }
  if (record->_next != nullptr) record->_next->_previous = record->_previous;
  record->_previous = record->_next = nullptr;
}

// Takes a record that lost its last subscriber out of the tables; inside an operation batch it
// is parked, so that a subscriber that moves within the batch keeps the value.
void BasicControlPointValueUpdateGateway::ReleaseRecord(const CallbackRecordRef& record) {
  // The key points into the record itself, so the caller must hold its own reference. A reference
  // to the table's entry would not do, because Remove takes that entry away.
  const ControlPointAddress* key = &record->GetAddress();
  (void)_records.Remove(key);
  (void)_requery.Remove(*key);
  // The changed list holds plain pointers and owns nothing. A record left on it after its release
  // could be freed while still linked.
  UnlinkChanged(record());
  // AddMixerSubscription looks here before it takes a record from the pool. The parked records are
  // let go when the outermost batch ends.
  if (_operationBatchDepth > 0) (void)_releasedRecords.Put(key, record);
}

void BasicControlPointValueUpdateGateway::DropAllRecords() {
  while (_changedHead != nullptr) UnlinkChanged(_changedHead);
  // The changed list has to be empty by now, since clearing the tables may free the records it
  // points to.
  _records.Clear();
  _releasedRecords.Clear();
  // Metering subscriptions are held in the name of this gateway, not of the single subscribers, so
  // one call removes them all.
  IControlPointValueUpdateGateway* metering = GetMeteringGateway();
  if (metering != nullptr) (void)metering->RemoveAllMixerSubscriptions(this);
}

// The collected keys point into the records, so the table must not be used once those records are
// gone.
void BasicControlPointValueUpdateGateway::CollectMeterRecords(PointerFlagTable& meters) const {
  for (RecordTable::Iterator it(_records, RecordTable::Iterator::HTIT_FLAG_NOREGISTER);
       it.HasData();) {
    const ControlPointAddress* key = *it.GetNextKey();
    if (IsMeterAddress(*key)) (void)meters.Put(key, true);
  }
}

void BasicControlPointValueUpdateGateway::ForgetTag(SubscriberEntry& entry,
                                                    const korvel::String& tag) {
  // Keeps the rule that an entry has a tag table only while at least one request is open.
  // ClearPendingControlPointValuesRequests relies on it to pick the subscribers that still wait.
  if (!entry.tags()) return;
  (void)entry.tags->Remove(tag);
  if (entry.tags->IsEmpty()) entry.tags.Reset();
}

// ---- Subscriptions -----------------------------------------------------------------------------

status_t BasicControlPointValueUpdateGateway::AddMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* subscriber) {
  ControlPointAddressSetIterator it;
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Addresses new to this gateway are split by destination. With a already known and b and c new,
  // where c is a routed meter address, b is collected for upstream, c for metering and a for
  // neither.
  PointerFlagTable upstream;
  PointerFlagTable metered;
  // Stays true only if each address was new and none is routed to metering. An address listed
  // twice clears it too, because the second round finds the record made by the first.
  bool allNew = true;
  // A walk cut short still forwards what it collected, but the caller learns that not every
  // address was subscribed.
  status_t walk = korvel::B_NO_ERROR;
  const ControlPointAddress* address;
  while ((address = it.GetNextAddress()) != nullptr) {
    CallbackRecordRef record;
    PointerFlagTable* collectedIn = nullptr;
    const CallbackRecordRef* existing = _records.GetValue(address);
    if (existing != nullptr) {
      allNew = false;
      record = *existing;
    } else {
      // A record parked earlier in the same batch is taken back with its value; otherwise a fresh
      // one comes from the pool.
      if (_releasedRecords.Remove(address, record) != korvel::B_NO_ERROR) {
        record = GetCallbackRecordFromPool(*address);
      }
      if (!record()) {
        walk = korvel::B_ERROR;
        break;
      }
      // The table key must be the address inside the record, since the caller's address may not
      // outlive this call.
      const ControlPointAddress* key = &record->GetAddress();
      if (_records.Put(key, record) != korvel::B_NO_ERROR) {
        walk = korvel::B_ERROR;
        break;
      }
      if (RoutesToMetering(*key)) allNew = false;
      collectedIn = RoutesToMetering(*key) ? &metered : &upstream;
      if (collectedIn->Put(key, true) != korvel::B_NO_ERROR) {
        // Not collected, so never sent: the record must not stay behind without a subscriber.
        (void)_records.Remove(key);
        walk = korvel::B_ERROR;
        break;
      }
    }
    // The subscriber is added after the record is in the table. If that fails, a record made in
    // this round is taken out again, while one that existed before keeps its other subscribers.
    if (record->AddMixerSubscriber(subscriber, &_batchTable) != korvel::B_NO_ERROR) {
      if (collectedIn != nullptr) {
        // A record made for this call that got no subscriber is dropped again, unsent.
        const ControlPointAddress* key = &record->GetAddress();
        (void)collectedIn->Remove(key);
        (void)_records.Remove(key);
      }
      walk = korvel::B_ERROR;
      break;
    }
  }
  // Adding a subscriber may mark it in _batchTable. Inside a batch the outermost end flushes those
  // marks; outside one it has to be done here.
  if (_operationBatchDepth == 0) {
    OperationBatch batch(*this);
    FlushBatchUpdateSubscribers();
  }
  // Offline the records alone are enough, because UpdateConnected subscribes the whole table when
  // the connection comes up.
  if (!_connected) return walk;
  // The caller's own set can be passed on as it is only when nothing in it was known, metered or
  // cut off by an error.
  if (allNew && walk == korvel::B_NO_ERROR) {
    return ProxyControlPointValueUpdateGateway::AddMixerSubscription(addresses, subscriber);
  }
  if (metered.HasItems()) {
    // Metering sees this gateway as the subscriber, so its values come back through
    // ControlPointValueUpdated and are spread from there.
    const PointerTableAddressSet<bool> set(&metered);
    (void)GetMeteringGateway()->AddMixerSubscription(set, this);
  }
  if (upstream.HasItems()) {
    const PointerTableAddressSet<bool> set(&upstream);
    const status_t result =
        ProxyControlPointValueUpdateGateway::AddMixerSubscription(set, subscriber);
    // An error from the walk outranks a successful upstream call, since some addresses were never
    // subscribed.
    return (walk == korvel::B_NO_ERROR) ? result : korvel::B_ERROR;
  }
  return walk;
}

status_t BasicControlPointValueUpdateGateway::RemoveMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* subscriber) {
  ControlPointAddressSetIterator it;
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // These tables hold references as well as keys. ReleaseRecord may drop the last other reference,
  // and the address sets built below still read the addresses inside the records.
  RecordTable upstream;
  RecordTable metered;
  bool allReleased = true;
  const ControlPointAddress* address;
  while ((address = it.GetNextAddress()) != nullptr) {
    const CallbackRecordRef* existing = _records.GetValue(address);
    if (existing == nullptr) continue;
    // A copy, not a pointer into the table, because ReleaseRecord removes the table's entry.
    const CallbackRecordRef record = *existing;
    (void)record->RemoveMixerSubscriber(subscriber);
    // Upstream must keep sending while somebody else still listens, so a shared address is only
    // dropped for this subscriber.
    if (record->GetNumSubscribers() > 0) {
      allReleased = false;
      continue;
    }
    const bool toMetering = RoutesToMetering(record->GetAddress());
    ReleaseRecord(record);
    (void)(toMetering ? metered : upstream).Put(&record->GetAddress(), record);
  }
  if (!_connected) return korvel::B_NO_ERROR;
  if (metered.HasItems()) {
    const PointerTableAddressSet<CallbackRecordRef> set(&metered);
    (void)GetMeteringGateway()->RemoveMixerSubscription(set, this);
  }
  if (allReleased) {
    return ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(addresses, subscriber);
  }
  if (upstream.HasItems()) {
    const PointerTableAddressSet<CallbackRecordRef> set(&upstream);
    return ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(set, subscriber);
  }
  return korvel::B_NO_ERROR;
}

status_t BasicControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(
    IControlPointValueSubscriber* subscriber) {
  OperationBatch batch(*this);
  // Null stands for everybody: all records go, and upstream is told to drop everything too.
  if (subscriber == nullptr) {
    DropAllRecords();
    return ProxyControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(nullptr);
  }
  korvel::Queue<CallbackRecordRef> released;
  // This walk uses a registered iterator, unlike the read-only walks with HTIT_FLAG_NOREGISTER,
  // because ReleaseRecord removes entries while it runs.
  for (RecordTable::Iterator it(_records); it.HasData();) {
    (void)it.GetNextKey();
    const CallbackRecordRef record = *it.GetNextValue();
    // A record that could not remove the subscriber is passed over, so it is not released on this
    // subscriber's account.
    if (record->RemoveMixerSubscriberEntirely(subscriber) != korvel::B_NO_ERROR) continue;
    if (record->GetNumSubscribers() > 0) continue;
    ReleaseRecord(record);
    (void)released.AddTail(record);
  }
  // Dropped locally; -1 says that the server was not told.
  if (!_connected) return korvel::B_ERROR;
  // Built on the queue, whose references keep the released records and their addresses alive for
  // both calls below.
  const CallbackRecordListAddressSet set(&released);
  (void)GetMeteringGatewayOrDummy()->RemoveMixerSubscription(set, this);
  if (released.IsEmpty()) return korvel::B_NO_ERROR;
  return ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(set, nullptr);
}

// ---- Writes ------------------------------------------------------------------------------------

status_t BasicControlPointValueUpdateGateway::SetControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& values,
    IControlPointValueSubscriber* originator, uint32 flags) {
  // A non-zero outgoing time stamp replaces the stamps in the caller's set, so both upstream and
  // the local echo carry it.
  if (_outgoingTimeStamp != 0) values.SetAllTimeStamps(_outgoingTimeStamp);
  const status_t result = _connected ? ProxyControlPointValueUpdateGateway::SetControlPointValues(
                                           addresses, values, originator, flags)
                                     : korvel::B_ERROR;
  // The echo does not depend on the result: offline, local subscribers still see the new value
  // while the caller gets B_ERROR.
  if ((flags & kSetValuesFlagNoLocalEcho) == 0) UpdateSubscribers(addresses, values, originator);
  return result;
}

status_t BasicControlPointValueUpdateGateway::AddControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& deltas,
    const IControlPointValueSet* minimums, const IControlPointValueSet* maximums,
    IControlPointValueSubscriber* originator) {
  if (_outgoingTimeStamp != 0) deltas.SetAllTimeStamps(_outgoingTimeStamp);
  const status_t result = _connected ? ProxyControlPointValueUpdateGateway::AddControlPointValues(
                                           addresses, deltas, minimums, maximums, originator)
                                     : korvel::B_ERROR;
  // Upstream receives the deltas, while the local side works out its own sums from the recorded
  // values, even when the send failed.
  UpdateSubscribersRelative(addresses, deltas, minimums, maximums, originator);
  return result;
}

void BasicControlPointValueUpdateGateway::UpdateSubscribers(
    const IControlPointAddressSet& addresses, const IControlPointValueSet& values,
    IControlPointValueSubscriber* originator) {
  OperationBatch batch(*this);
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      values.GetIterator(vit) != korvel::B_NO_ERROR) {
    return;
  }
  // Raised only after the early return above, so that each increment meets its decrement at the
  // end.
  if (originator != nullptr) _localDeliveryDepth++;
  const ControlPointAddress* address;
  const ControlPointValue* value;
  // The sets are walked in step and the shorter one ends the walk: three addresses with two values
  // update the first two.
  while ((address = ait.GetNextAddress()) != nullptr && (value = vit.GetNextValue()) != nullptr) {
    const CallbackRecordRef* existing = _records.GetValue(address);
    // An equal value causes no callback, so writing what a record already holds is silent.
    if (existing == nullptr || (*existing)->GetValue() == *value) continue;
    const CallbackRecordRef record = *existing;
    // The value is stored before the callbacks run, so a subscriber that asks for the local value
    // gets the new one.
    record->SetValue(*value);
    record->ControlPointValueUpdated(originator, &_batchTable);
  }
  // Flushed here and not left to the end of the batch, so that the completion calls still run with
  // the delivery depth raised.
  FlushBatchUpdateSubscribers();
  if (originator != nullptr) _localDeliveryDepth--;
}

void BasicControlPointValueUpdateGateway::UpdateSubscribersRelative(
    const IControlPointAddressSet& addresses, const IControlPointValueSet& deltas,
    const IControlPointValueSet* minimums, const IControlPointValueSet* maximums,
    IControlPointValueSubscriber* originator) {
  OperationBatch batch(*this);
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator dit, minIt, maxIt;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      deltas.GetIterator(dit) != korvel::B_NO_ERROR) {
    return;
  }
  // Bounds are optional; a null set or one without an iterator simply leaves that side unlimited.
  const bool haveMinimums = minimums && minimums->GetIterator(minIt) == korvel::B_NO_ERROR;
  const bool haveMaximums = maximums && maximums->GetIterator(maxIt) == korvel::B_NO_ERROR;
  // A bound set that runs out leaves its last value in force.
  ControlPointValue minimum, maximum;
  bool minimumInForce = false, maximumInForce = false;
  const ControlPointAddress* address;
  const ControlPointValue* delta;
  while ((address = ait.GetNextAddress()) != nullptr && (delta = dit.GetNextValue()) != nullptr) {
    // Bounds advance before the record lookup. If an address without a record skipped this step,
    // the later addresses would be paired with the wrong bounds.
    if (haveMinimums) {
      const ControlPointValue* m = minIt.GetNextValue();
      if (m != nullptr) {
        minimum = *m;
        minimumInForce = true;
      }
    }
    if (haveMaximums) {
      const ControlPointValue* m = maxIt.GetNextValue();
      if (m != nullptr) {
        maximum = *m;
        maximumInForce = true;
      }
    }
    const CallbackRecordRef* existing = _records.GetValue(address);
    if (existing == nullptr) continue;
    const CallbackRecordRef record = *existing;
    ControlPointValue newValue = record->GetValue();
    newValue += *delta;
    // The maximum is applied last and wins if the bounds cross. With a single maximum of 10 and
    // two deltas of 5, records at 8 and 2 become 10 (from 13) and 7, the one bound serving both.
    if (minimumInForce && newValue < minimum) newValue = minimum;
    if (maximumInForce && newValue > maximum) newValue = maximum;
    // The sum takes the time stamp of the delta, since the change is as recent as the delta and
    // not as the old value.
    newValue.SetTimeStamp(delta->GetTimeStamp());
    record->SetValue(newValue);
    record->ControlPointValueUpdated(originator, &_batchTable);
  }
  FlushBatchUpdateSubscribers();
}

// ---- Requests ----------------------------------------------------------------------------------

status_t BasicControlPointValueUpdateGateway::RequestControlPointValues(
    const korvel::String& tag, const ControlPointAddressSetRef& addresses, uint32 flags,
    IControlPointValueSubscriber* subscriber) {
  // Nothing is queued for later: an offline or unregistered caller is refused at once and must ask
  // again.
  if (subscriber == nullptr || !_connected) return korvel::B_ERROR;
  SubscriberEntry* entry = _registry.GetValue(subscriber);
  if (entry == nullptr) return korvel::B_ERROR;
  if (!entry->tags()) {
    entry->tags.SetRef(korvel::TryNew<TagTable>());
    if (!entry->tags()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
  }
  // Recorded before the upstream call, because an answer that arrives during that call is only
  // accepted if its tag is known. The same tag used twice is one entry, so the first answer closes
  // it and a second one is ignored.
  if (entry->tags->Put(tag, true) != korvel::B_NO_ERROR) {
    ForgetTag(*entry, tag);
    return korvel::B_ERROR;
  }
  // The decorated tag carries the subscriber's handle, from which
  // ControlPointValuesRequestReturned finds both the subscriber and its plain tag again.
  const status_t result = ProxyControlPointValueUpdateGateway::RequestControlPointValues(
      _handles.Decorate(subscriber, tag), addresses, flags, subscriber);
  if (result != korvel::B_NO_ERROR) {
    // The upstream call may have reached subscribers; look the entry up again.
    entry = _registry.GetValue(subscriber);
    if (entry != nullptr) ForgetTag(*entry, tag);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t BasicControlPointValueUpdateGateway::CancelControlPointValuesRequest(
    const korvel::String& tag, IControlPointValueSubscriber* subscriber) {
  SubscriberEntry* entry = (subscriber != nullptr) ? _registry.GetValue(subscriber) : nullptr;
  if (entry == nullptr || !entry->tags() || !entry->tags->ContainsKey(tag)) return korvel::B_ERROR;
  // Forgetting the tag is what cancels the request locally; an answer already under way is then
  // dropped on arrival. Upstream is told only while connected.
  ForgetTag(*entry, tag);
  if (_connected) {
    (void)ProxyControlPointValueUpdateGateway::CancelControlPointValuesRequest(
        _handles.Decorate(subscriber, tag), subscriber);
  }
  return korvel::B_NO_ERROR;
}

void BasicControlPointValueUpdateGateway::ControlPointValuesRequestReturned(
    const korvel::String& decoratedTag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  // Updates that came in before the answer are delivered first, so the subscriber does not get an
  // older value after the result.
  FlushControlPointUpdates();
  korvel::String tag;
  IControlPointValueSubscriber* subscriber = _handles.Resolve(decoratedTag, tag);
  if (subscriber == nullptr) return;
  SubscriberEntry* entry = _registry.GetValue(subscriber);
  if (entry == nullptr || !entry->tags() || !entry->tags->ContainsKey(tag)) return;
  // Forgotten before the callback, so that the subscriber may reuse the tag for a new request from
  // inside it.
  ForgetTag(*entry, tag);
  OperationBatch batch(*this);
  subscriber->ControlPointValuesRequestResultsReturned(tag, addresses, values);
}

void BasicControlPointValueUpdateGateway::ClearPendingControlPointValuesRequests(bool answer) {
  // The subscribers are gathered first because the callbacks below may change the registry.
  korvel::Queue<IControlPointValueSubscriber*> subscribers;
  for (auto it = _registry.GetIterator(); it.HasData();) {
    IControlPointValueSubscriber* subscriber = *it.GetNextKey();
    if (it.GetNextValue()->tags()) (void)subscribers.AddTail(subscriber);
  }
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    // Looked up again each time, since an earlier callback may have unregistered this subscriber
    // or closed its requests.
    SubscriberEntry* entry = _registry.GetValue(subscribers[i]);
    if (entry == nullptr || !entry->tags()) continue;
    // Taken out before anyone is called back, so that a callback finds no stale tag.
    const TagTableRef tags = entry->tags;
    entry->tags.Reset();
    if (!answer) continue;
    for (auto t = tags->GetIterator(); t.HasData();) {
      // The tag is copied and the table is held by its own reference, so a callback that starts
      // new requests does not disturb this walk.
      const korvel::String tag = *t.GetNextKey();
      (void)t.GetNextValue();
      if (!_registry.ContainsKey(subscribers[i])) break;
      // Null sets tell the subscriber that its request ended without a result.
      subscribers[i]->ControlPointValuesRequestResultsReturned(tag, nullptr, nullptr);
    }
  }
}

uint32 BasicControlPointValueUpdateGateway::GetNumOpenRequests(
    IControlPointValueSubscriber* subscriber) const {
  const SubscriberEntry* entry = _registry.GetValue(subscriber);
  // Counts distinct open tags, not calls; a tag requested twice counts once.
  return (entry != nullptr && entry->tags()) ? entry->tags->GetNumItems() : 0;
}

korvel::String BasicControlPointValueUpdateGateway::GetSubscriberTagPrefix(
    IControlPointValueSubscriber* subscriber) const {
  const SubscriberEntry* entry = _registry.GetValue(subscriber);
  if (entry == nullptr) return korvel::String();
  return HandleToText(_handles.GetHandle(subscriber));
}

// ---- Batches -----------------------------------------------------------------------------------

void BasicControlPointValueUpdateGateway::BeginGatewayOperationBatch(const korvel::String& name) {
  // Only the step from 0 to 1 is passed upstream, so the names of inner batches are not seen
  // there.
  if (_operationBatchDepth++ == 0) {
    ProxyControlPointValueUpdateGateway::BeginGatewayOperationBatch(name);
  }
}

status_t BasicControlPointValueUpdateGateway::EndGatewayOperationBatch() {
  if (_operationBatchDepth == 0) {
    // An unmatched end must not wrap the depth: the gateway would collect for ever.
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s", kNoOpenBatchLogLine);
    return korvel::B_NO_ERROR;
  }
  // The last flush runs while the depth is still 1. Batches opened by the callbacks then go from 2
  // back to 1 and cannot start this closing work a second time.
  if (_operationBatchDepth == 1) {
    _releasedRecords.Clear();
    FlushBatchUpdateSubscribers();
  }
  if (--_operationBatchDepth > 0) return korvel::B_NO_ERROR;
  status_t result = ProxyControlPointValueUpdateGateway::EndGatewayOperationBatch();
  // Runs after the upstream batch has closed and can turn a good result into an error. For three
  // nested batches the first two ends return early and only the third comes here.
  if (Requery() != korvel::B_NO_ERROR) result = korvel::B_ERROR;
  return result;
}

void BasicControlPointValueUpdateGateway::BeginGatewayMessageReceivedBatch() {
  _receivedBatchDepth++;
}

void BasicControlPointValueUpdateGateway::EndGatewayMessageReceivedBatch() {
  // An end without a begin is ignored, so the depth cannot drop below zero.
  if (_receivedBatchDepth == 0) return;
  if (--_receivedBatchDepth == 0) FlushControlPointUpdates();
}

// Renews the upstream subscription of addresses whose value was invalidated by
// ControlPointsUpdated. The records and their subscribers stay as they are; only upstream sees a
// removal followed by an add.
status_t BasicControlPointValueUpdateGateway::Requery() {
  if (_requery.IsEmpty()) return korvel::B_NO_ERROR;
  status_t result = korvel::B_NO_ERROR;
  if (_connected) {
    const TableAddressSet<bool> set(&_requery);
    (void)ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(set, nullptr);
    result = ProxyControlPointValueUpdateGateway::AddMixerSubscription(set, nullptr);
    if (result != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kRequeryFailedLogLine,
                      static_cast<unsigned long>(_requery.GetNumItems()));
    }
  }
  // Cleared even after a failure or while offline, so nothing is retried from here. After a
  // reconnect UpdateConnected subscribes all records anyway.
  _requery.Clear();
  return result;
}

// ---- Deliveries --------------------------------------------------------------------------------

void BasicControlPointValueUpdateGateway::ControlPointsUpdated(
    const IControlPointAddressSet& addresses, const IControlPointValueSet& values) {
  {
    // The inner scope closes this batch before the final flush, so a requery caused by this
    // delivery can go out first if no outer batch is open.
    OperationBatch batch(*this);
    ControlPointAddressSetIterator ait;
    ControlPointValueSetIterator vit;
    if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
        values.GetIterator(vit) != korvel::B_NO_ERROR) {
      return;
    }
    const ControlPointAddress* address;
    const ControlPointValue* value;
    while ((address = ait.GetNextAddress()) != nullptr && (value = vit.GetNextValue()) != nullptr) {
      const CallbackRecordRef* existing = _records.GetValue(address);
      if (existing == nullptr) continue;
      CallbackRecord* record = (*existing)();
      // A flagged address makes a known value invalid instead of replacing it. If a record holds 3
      // and a flagged 7 arrives, the record is blanked and queued for Requery without a callback.
      // When the next flagged 7 arrives, the record is unset and takes it, so the requery does not
      // repeat itself.
      if (address->GetFlag() != 0 && record->GetValue().GetType() != CPV_TYPE_UNSET) {
        (void)_requery.Put(record->GetAddress(), true);
        record->SetValue(ControlPointValue());
        continue;
      }
      // Stored at once but delivered at the flush: a 3 followed by a 7 within one received batch
      // reaches the subscribers as a single 7.
      record->SetValue(*value);
      LinkChanged(record);
    }
  }
  // Updates that arrive outside a received batch would otherwise wait for an unrelated flush.
  if (_receivedBatchDepth == 0) FlushControlPointUpdates();
}

void BasicControlPointValueUpdateGateway::FlushControlPointUpdates() {
  // Avoids opening an upstream batch when there is nothing to deliver.
  if (_changedHead == nullptr && _batchTable.IsEmpty()) return;
  OperationBatch batch(*this);
  // The head is read anew each round because callbacks may link or unlink records.
  while (_changedHead != nullptr) {
    // Held while its subscribers run: one of them may unsubscribe the address.
    const CallbackRecordRef record(_changedHead);
    // Unlinked before the callbacks, so an update that arrives during them can put the record on
    // the list again.
    UnlinkChanged(record());
    record->ControlPointValueUpdated(nullptr, &_batchTable);
  }
  FlushBatchUpdateSubscribers();
}

void BasicControlPointValueUpdateGateway::FlushBatchUpdateSubscribers() {
  // The iterator is registered because a subscriber may register or unregister from its callback.
  for (BatchSubscriberTable::Iterator it(_batchTable); it.HasData();) {
    IControlPointValueSubscriber* subscriber = *it.GetNextKey();
    bool* flag = it.GetNextValue();
    // Only marked subscribers are called. The mark is cleared before the call, so one set during
    // the callback is kept for a later flush, and the pointer is not used once the entry may be
    // gone.
    if (!*flag) continue;
    *flag = false;
    subscriber->ControlPointValueUpdateBatchCompleted();
  }
}

// Entry for values from the metering gateway, where this object is itself the subscriber. It does
// not flush, so marks left in _batchTable wait for the next flush.
void BasicControlPointValueUpdateGateway::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  const CallbackRecordRef* existing = _records.GetValue(&address);
  if (existing == nullptr || (*existing)->GetValue() == value) return;
  const CallbackRecordRef record = *existing;
  record->SetValue(value);
  record->ControlPointValueUpdated(nullptr, &_batchTable);
}

const ControlPointValue* BasicControlPointValueUpdateGateway::GetSubscribedLocalValue(
    const ControlPointAddress& address) const {
  const CallbackRecordRef* existing = _records.GetValue(&address);
  // Null means not subscribed; a subscribed address without a value yet gives a pointer to an
  // unset value. The pointer leads into the record and must not be kept beyond it.
  return (existing != nullptr) ? &(*existing)->GetValue() : nullptr;
}

// ---- Registry ----------------------------------------------------------------------------------

void BasicControlPointValueUpdateGateway::RegisterSubscriber(
    IControlPointValueSubscriber* subscriber, bool wantsBatchCompletions) {
  if (subscriber == nullptr) return;
  // A repeated call skips this part and merely switches batch completions on or off.
  if (!_registry.ContainsKey(subscriber)) {
    if (_handles.Add(subscriber) != korvel::B_NO_ERROR) return;
    if (_registry.Put(subscriber, SubscriberEntry()) != korvel::B_NO_ERROR) {
      // The handle is taken back if the registry has no room, so that a handle and a registry
      // entry exist together or not at all.
      _handles.Remove(subscriber);
      return;
    }
  }
  if (wantsBatchCompletions) {
    (void)_batchTable.Put(subscriber, false);
  } else {
    (void)_batchTable.Remove(subscriber);
  }
}

// Needs a real subscriber, as RemoveAllMixerSubscriptions takes null to mean all of them. The
// subscriptions go first because closing that batch may still call the subscriber; its table
// entries and handle follow.
void BasicControlPointValueUpdateGateway::UnregisterSubscriber(
    IControlPointValueSubscriber* subscriber) {
  (void)RemoveAllMixerSubscriptions(subscriber);
  (void)_batchTable.Remove(subscriber);
  (void)_registry.Remove(subscriber);
  _handles.Remove(subscriber);
}

void BasicControlPointValueUpdateGateway::GatewayShutdown() {
  // With the records gone first, the unregistering below finds nothing left to release one by one.
  DropAllRecords();
  korvel::Queue<IControlPointValueSubscriber*> subscribers;
  for (auto it = _registry.GetIterator(); it.HasData();)
    (void)subscribers.AddTail(*it.GetNextKey());
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    IControlPointValueSubscriber* subscriber = subscribers[i];
    // A subscriber is unregistered through the gateway it is attached to, which need not be this
    // object. One that is already detached is skipped.
    IControlPointValueUpdateGateway* attached = subscriber->GetAttachedMixerGateway();
    if (attached == nullptr) continue;
    attached->UnregisterSubscriber(subscriber);
    subscriber->ForgetMixerGateway();
  }
}

void BasicControlPointValueUpdateGateway::CallAccessPoliciesChangedOnAllSubscribers() {
  korvel::Queue<IControlPointValueSubscriber*> subscribers;
  for (auto it = _registry.GetIterator(); it.HasData();)
    (void)subscribers.AddTail(*it.GetNextKey());
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    // An earlier callback may have unregistered this subscriber, so it is only called if it is
    // still in the registry.
    if (_registry.ContainsKey(subscribers[i])) subscribers[i]->AccessPoliciesChanged();
  }
}

bool BasicControlPointValueUpdateGateway::IsAccessAllowed(
    int32 right, const ControlPointAddress* address) const {
  // Without a provider there is no policy to apply, and each request is allowed.
  return (_provider != nullptr) ? _provider->IsAccessAllowed(right, address) : true;
}

void BasicControlPointValueUpdateGateway::ClearCachedValues(
    const IControlPointAddressSet& addresses) {
  ControlPointAddressSetIterator it;
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return;
  const ControlPointAddress* address;
  while ((address = it.GetNextAddress()) != nullptr) {
    const CallbackRecordRef* existing = _records.GetValue(address);
    // Blanked without a callback. The next value then differs from the record even if it equals
    // the old one: a record cleared from 5 delivers a new 5 again.
    if (existing != nullptr) (*existing)->SetValue(ControlPointValue());
  }
}

// ---- Connection --------------------------------------------------------------------------------

void BasicControlPointValueUpdateGateway::GatewayConnected() {
  _upstreamConnected = true;
  UpdateConnected();
}

void BasicControlPointValueUpdateGateway::GatewayDisconnected() {
  _upstreamConnected = false;
  UpdateConnected();
}

void BasicControlPointValueUpdateGateway::SetEnabled(bool enabled) {
  _enabled = enabled;
  UpdateConnected();
}

void BasicControlPointValueUpdateGateway::SetProxy(
    const ControlPointValueUpdateGatewayRef& upstream) {
  ProxyControlPointValueUpdateGateway::SetProxy(upstream);
  // The new upstream may already be connected, so its state is read here; having no upstream
  // counts as disconnected.
  _upstreamConnected = upstream() ? upstream->IsConnected() : false;
  UpdateConnected();
}

void BasicControlPointValueUpdateGateway::NotifyConnectionStateChanged() {
  // Subscriptions changed by the callbacks fall into one batch, so a record released by one
  // subscriber can be picked up by another with its value.
  OperationBatch batch(*this);
  korvel::Queue<IControlPointValueSubscriber*> subscribers;
  for (auto it = _registry.GetIterator(); it.HasData();)
    (void)subscribers.AddTail(*it.GetNextKey());
  for (uint32 i = 0; i < subscribers.GetNumItems(); i++) {
    if (_registry.ContainsKey(subscribers[i])) subscribers[i]->MixerGatewayConnectionStateChanged();
  }
}

void BasicControlPointValueUpdateGateway::UpdateConnected() {
  const bool shouldBeConnected = _enabled && _upstreamConnected;
  // Only a real change goes on, so switching the gateway on while upstream is down notifies
  // nobody.
  if (shouldBeConnected == _connected) return;
  OperationBatch batch(*this);
  if (shouldBeConnected) {
    // Set before the notification, so that a subscriber reacting to it can already subscribe and
    // send requests.
    _connected = true;
    NotifyConnectionStateChanged();
    // A callback may have disabled the gateway again; the nested call has then done the clean-up
    // and nothing must be subscribed here.
    if (!_connected || _records.IsEmpty()) return;
    IControlPointValueUpdateGateway* metering = GetMeteringGateway();
    // The whole table is split by destination, as AddMixerSubscription does for single calls.
    // Without metering the record table itself serves as the address set.
    if (metering != nullptr) {
      PointerFlagTable meters;
      PointerFlagTable others;
      for (RecordTable::Iterator it(_records, RecordTable::Iterator::HTIT_FLAG_NOREGISTER);
           it.HasData();) {
        const ControlPointAddress* key = *it.GetNextKey();
        (void)(IsMeterAddress(*key) ? meters : others).Put(key, true);
      }
      if (meters.HasItems()) {
        const PointerTableAddressSet<bool> set(&meters);
        (void)metering->AddMixerSubscription(set, this);
      }
      if (others.HasItems()) {
        const PointerTableAddressSet<bool> set(&others);
        (void)ProxyControlPointValueUpdateGateway::AddMixerSubscription(set, this);
      }
    } else {
      const PointerTableAddressSet<CallbackRecordRef> set(&_records);
      (void)ProxyControlPointValueUpdateGateway::AddMixerSubscription(set, nullptr);
    }
    return;
  }
  IControlPointValueUpdateGateway* metering = GetMeteringGateway();
  // The clean-up runs before _connected drops: subscriptions are removed, values blanked and open
  // requests answered. Subscribers hear of the change last, when all this is done.
  if (metering != nullptr) (void)metering->RemoveAllMixerSubscriptions(this);
  (void)ProxyControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(nullptr);
  SetControlsToBlank(false);
  ClearPendingControlPointValuesRequests(true);
  _connected = false;
  NotifyConnectionStateChanged();
}

void BasicControlPointValueUpdateGateway::SetControlsToBlank(bool metersOnly) {
  // Without a metering gateway meter values come from upstream like the others, so there is
  // nothing special to blank.
  if (metersOnly && GetMeteringGateway() == nullptr) return;
  OperationBatch batch(*this);
  for (RecordTable::Iterator it(_records); it.HasData();) {
    (void)it.GetNextKey();
    // The reference keeps the record alive if a subscriber drops the address during its callback.
    const CallbackRecordRef record = *it.GetNextValue();
    if (metersOnly && !IsMeterAddress(record->GetAddress())) continue;
    record->SetValue(ControlPointValue());
    record->ControlPointValueUpdated(nullptr, &_batchTable);
  }
  FlushBatchUpdateSubscribers();
}

// ---- UDP metering ------------------------------------------------------------------------------

uint32 BasicControlPointValueUpdateGateway::GetUDPBroadcastMeteringSource() const {
  const UDPBroadcastUpdateGateway* metering =
      dynamic_cast<const UDPBroadcastUpdateGateway*>(GetMeteringGateway());
  // Zero stands for no UDP metering, including the case where the attached gateway is of another
  // type.
  return (metering != nullptr) ? metering->GetSourceAddress() : 0;
}

status_t BasicControlPointValueUpdateGateway::UDPBroadcastPacketReceived(
    const korvel::ByteBufferRef& buffer) {
  UDPBroadcastUpdateGateway* metering =
      dynamic_cast<UDPBroadcastUpdateGateway*>(GetMeteringGateway());
  return (metering != nullptr) ? metering->BroadcastUDPPacketReceived(buffer) : korvel::B_ERROR;
}

status_t BasicControlPointValueUpdateGateway::SetUDPBroadcastMeteringSource(
    uint32 source, IBroadcastUDPSocketProvider* provider) {
  const uint32 current = GetUDPBroadcastMeteringSource();
  if (source == current) return static_cast<status_t>(current);
  OperationBatch batch(*this);
  // Must run while the old gateway is still attached, since SetControlsToBlank does nothing for
  // meters once it is gone.
  if (current != 0) SetControlsToBlank(true);
  PointerFlagTable meters;
  CollectMeterRecords(meters);
  const PointerTableAddressSet<bool> meterSet(&meters);
  IControlPointValueUpdateGateway* metering = GetMeteringGateway();
  if (meters.HasItems()) {
    // The meter addresses are removed from wherever they are now, before the switch. When going
    // from source 0 to a real one that is upstream; between two real sources it is the old
    // metering gateway.
    if (metering != nullptr) {
      (void)metering->RemoveMixerSubscription(meterSet, this);
    } else if (_connected) {
      (void)ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(meterSet, this);
    }
  }
  UDPBroadcastUpdateGateway* next = nullptr;
  if (source != 0) next = GetUDPBroadcastMeteringReceptionGateway(source, provider);
  if (next != GetAttachedMixerGateway()) SetMixerGateway(next, false);
  if (meters.HasItems()) {
    // Subscribed again at the new place. Offline and without metering nothing is sent, because
    // UpdateConnected will do it later.
    if (next != nullptr) {
      (void)next->AddMixerSubscription(meterSet, this);
    } else if (_connected) {
      (void)ProxyControlPointValueUpdateGateway::AddMixerSubscription(meterSet, this);
    }
  }
  // With a new source the meters start out blank. When going back to source 0 this is skipped, so
  // values that upstream delivers on subscribing are kept.
  if (next != nullptr) SetControlsToBlank(true);
  FlushUnusedUDPBroadcastMeteringReceptionGateways();
  // If the requested source gave no gateway, the meters have gone back upstream and the caller is
  // told by the error.
  return (source != 0 && next == nullptr) ? korvel::B_ERROR : korvel::B_NO_ERROR;
}

}  // namespace vexo
