/*
 * Gathers the mixer subscription changes and copies made during a batch and sends fewer, larger
 * calls to the gateway below. Between the first begin and the last end, adds and removes are
 * summed per address and copies are united into one pair of address sets; the last end sends
 * removals, then additions, then the copy. Value changes are not held back but first push out the
 * waiting copy. Callbacks from below go to _upstream instead of the target.
 */
#include "app/gateways/ReducerControlPointValueUpdateGateway.h"

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/util/SetAlgebra.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Sends set down in its most compact form (the list itself when that cannot be built).
status_t SendCollapsed(ProxyControlPointValueUpdateGateway& below, const ListAddressSet& set,
                       bool add) {
  // compact owns the set that send may refer to, so it has to live until the call below returns.
  const ControlPointAddressSetRef compact = ConsolidateAddresses(set);
  const IControlPointAddressSet& send = compact()
                                            ? static_cast<const IControlPointAddressSet&>(*compact)
                                            : static_cast<const IControlPointAddressSet&>(set);
  return add ? below.ProxyControlPointValueUpdateGateway::AddMixerSubscription(send, nullptr)
             : below.ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(send, nullptr);
}

// Unites add into pending. pending starts as a fresh multi set, so that uniting never appends
// in place to a set the caller still holds.
status_t UniteInto(ControlPointAddressSetRef& pending, const ControlPointAddressSetRef& add) {
  if (!pending()) {
    pending = GetDefaultAddressSetFactory().GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
    if (!pending()) return korvel::B_ERROR;
  }
  return CombineAddressSets(pending, add);
}

}  // namespace

ReducerControlPointValueUpdateGateway::ReducerControlPointValueUpdateGateway()
    : ProxyControlPointValueUpdateGateway(korvel::B_ERROR),
      _batchDepth(0),
      _pendingCopyFailed(false) {}

ReducerControlPointValueUpdateGateway::ReducerControlPointValueUpdateGateway(
    const ControlPointValueUpdateGatewayRef& below, const ControlPointValueUpdateGatewayRef& above)
    : ProxyControlPointValueUpdateGateway(below, korvel::B_ERROR),
      _upstream(above),
      _batchDepth(0),
      _pendingCopyFailed(false) {}

ReducerControlPointValueUpdateGateway::~ReducerControlPointValueUpdateGateway() = default;

void ReducerControlPointValueUpdateGateway::BeginGatewayOperationBatch(
    const korvel::String& /*name*/) {
  _batchDepth++;
}

status_t ReducerControlPointValueUpdateGateway::EndGatewayOperationBatch() {
  if (_batchDepth == 0) {
    // An unmatched end must not wrap the depth: the reducer would collect for ever.
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s", kNoOpenBatchLogLine);
    return korvel::B_NO_ERROR;
  }
  // With two begins, the first end goes from 2 to 1 and sends nothing; the second reaches 0 and
  // sends. The depth is already 0 while SendBatch runs.
  if (--_batchDepth > 0) return korvel::B_NO_ERROR;
  return SendBatch();
}

// Adds delta, 1 or -1, to the running sum of each address. An error part way through leaves the
// addresses before it noted.
status_t ReducerControlPointValueUpdateGateway::NoteChanges(
    const IControlPointAddressSet& addresses, int32 delta) {
  ControlPointAddressSetIterator it;
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const ControlPointAddress* address;
  while ((address = it.GetNextAddress()) != nullptr) {
    int32* sum = _netChanges.GetValue(*address);
    if (sum == nullptr) {
      if (_netChanges.Put(*address, delta) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      continue;
    }
    *sum += delta;
    // Zero sums are taken out, so an add and a remove of one address cancel and nothing is sent
    // for it. SendBatch relies on this: a sum below 1 there is negative. sum must not be used
    // after the removal.
    if (*sum == 0) (void)_netChanges.Remove(*address);
  }
  return korvel::B_NO_ERROR;
}

status_t ReducerControlPointValueUpdateGateway::AddMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* /*subscriber*/) {
  // Inside a batch, success means only that the change was noted; a failure below shows in the
  // result of the last end. Either way the gateway below gets null as the subscriber.
  if (_batchDepth > 0) return NoteChanges(addresses, 1);
  return ProxyControlPointValueUpdateGateway::AddMixerSubscription(addresses, nullptr);
}

status_t ReducerControlPointValueUpdateGateway::RemoveMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* /*subscriber*/) {
  if (_batchDepth > 0) return NoteChanges(addresses, -1);
  return ProxyControlPointValueUpdateGateway::RemoveMixerSubscription(addresses, nullptr);
}

status_t ReducerControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(
    IControlPointValueSubscriber* subscriber) {
  if (subscriber != nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Reducer gateway got remove-all for %p, could be a problem...\n",
                    static_cast<void*>(subscriber));
  }
  const status_t result =
      ProxyControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(subscriber);
  // Noted changes are dropped only once the gateway below has accepted; after a failure they still
  // go out with the batch.
  if (result == korvel::B_NO_ERROR) _netChanges.Clear();
  return result;
}

status_t ReducerControlPointValueUpdateGateway::CopyControlPointValues(
    const ControlPointAddressSetRef& source, const ControlPointAddressSetRef& destination) {
  if (_batchDepth == 0 || !source() || !destination()) {
    return ProxyControlPointValueUpdateGateway::CopyControlPointValues(source, destination);
  }
  // Sources and destinations pair by position. With 3 sources and 2 destinations waiting, the next
  // source would be fourth and its destination third.
  if (_pendingCopySource() && _pendingCopyDestination() &&
      _pendingCopySource->GetSize() != _pendingCopyDestination->GetSize()) {
    // Appending to uneven sets would pair the new sources with the wrong destinations.
    (void)SendPendingCopy();
  }
  if (UniteInto(_pendingCopySource, source) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return UniteInto(_pendingCopyDestination, destination);
}

// The waiting copy goes first because it was asked for first: a copy from an address that this
// call sets must still read the old value. Its failure does not stop the set but is reported at
// the end of the batch.
status_t ReducerControlPointValueUpdateGateway::SetControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& values,
    IControlPointValueSubscriber* originator, uint32 flags) {
  (void)SendPendingCopy();
  return ProxyControlPointValueUpdateGateway::SetControlPointValues(addresses, values, originator,
                                                                    flags);
}

status_t ReducerControlPointValueUpdateGateway::AddControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& deltas,
    const IControlPointValueSet* minimums, const IControlPointValueSet* maximums,
    IControlPointValueSubscriber* originator) {
  (void)SendPendingCopy();
  return ProxyControlPointValueUpdateGateway::AddControlPointValues(addresses, deltas, minimums,
                                                                    maximums, originator);
}

status_t ReducerControlPointValueUpdateGateway::SendPendingCopy() {
  status_t result = korvel::B_NO_ERROR;
  if (_pendingCopySource() && _pendingCopyDestination()) {
    // The qualified name matters: in an open batch a plain call would queue the waiting sets again
    // instead of sending them.
    result = ProxyControlPointValueUpdateGateway::CopyControlPointValues(_pendingCopySource,
                                                                         _pendingCopyDestination);
    if (result != korvel::B_NO_ERROR) _pendingCopyFailed = true;
  }
  // Both sets are dropped even after a failure, so a copy is tried once and the next one starts
  // from fresh sets.
  _pendingCopySource.Reset();
  _pendingCopyDestination.Reset();
  return result;
}

status_t ReducerControlPointValueUpdateGateway::SendBatch() {
  status_t result = korvel::B_NO_ERROR;
  if (_netChanges.HasItems()) {
    ListAddressSet removals;
    ListAddressSet additions;
    for (auto it = _netChanges.GetIterator(); it.HasData();) {
      const ControlPointAddress& address = *it.GetNextKey();
      const int32 sum = *it.GetNextValue();
      // Just the sign of a sum counts: 2 and 1 each lead to one add, -1 to one remove. An address
      // that cannot be listed marks the batch failed without stopping the rest.
      if ((sum < 1 ? removals : additions).AddAddress(address) != korvel::B_NO_ERROR) {
        result = korvel::B_ERROR;
      }
    }
    // Cleared before sending, so changes that fail below are not repeated with the next batch.
    _netChanges.Clear();
    if (removals.GetSize() > 0 && SendCollapsed(*this, removals, false) != korvel::B_NO_ERROR) {
      result = korvel::B_ERROR;
    }
    if (additions.GetSize() > 0 && SendCollapsed(*this, additions, true) != korvel::B_NO_ERROR) {
      result = korvel::B_ERROR;
    }
  }
  (void)SendPendingCopy();
  // This also picks up copies that failed earlier in the batch, ahead of a value change, whose
  // callers discarded the result. The flag is then reset for the next batch.
  if (_pendingCopyFailed) result = korvel::B_ERROR;
  _pendingCopyFailed = false;
  return result;
}

// The inherited version would hand the update back to the gateway below, where it came from.
void ReducerControlPointValueUpdateGateway::ControlPointsUpdated(
    const IControlPointAddressSet& addresses, const IControlPointValueSet& values) {
  if (_upstream()) _upstream->ControlPointsUpdated(addresses, values);
}

void ReducerControlPointValueUpdateGateway::ControlPointValuesRequestReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (_upstream()) _upstream->ControlPointValuesRequestReturned(tag, addresses, values);
}

void ReducerControlPointValueUpdateGateway::GatewayConnected() {
  if (_upstream()) _upstream->GatewayConnected();
}

void ReducerControlPointValueUpdateGateway::GatewayDisconnected() {
  if (_upstream()) _upstream->GatewayDisconnected();
}

// These batches frame incoming messages and leave _batchDepth alone.
void ReducerControlPointValueUpdateGateway::BeginGatewayMessageReceivedBatch() {
  if (_upstream()) _upstream->BeginGatewayMessageReceivedBatch();
}

void ReducerControlPointValueUpdateGateway::EndGatewayMessageReceivedBatch() {
  if (_upstream()) _upstream->EndGatewayMessageReceivedBatch();
}

}  // namespace vexo
