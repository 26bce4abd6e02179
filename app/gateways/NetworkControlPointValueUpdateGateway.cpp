/*
 * Translates gateway calls into messages for a network transmitter, and messages from the network
 * into calls on the proxy base class. Small writes made while the output queue is busy are merged
 * in a pending table, where a newer value replaces the older one for the same address;
 * GeneratePendingData sends the table once the queue is empty. Operations whose result depends on
 * earlier writes flush that table first, so the server sees them in the order they were made.
 * Connecting and disconnecting reset the record of whether subscriptions were sent, which decides
 * if removals go out.
 */
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"

#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/util/SetAlgebra.h"
#include "app/util/SetsCommand.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/Log.h"

namespace vexo {

const char* const MIXER_FIELD_FLAGS = "flags";
// Used in both directions: a request carries its tag in this field, and the reply is matched by
// the same field.
const char* const MIXER_FIELD_TAG = "k";
const char* const MIXER_FIELD_MINIMUMS = "minv";
const char* const MIXER_FIELD_MAXIMUMS = "maxv";

namespace {

// A set too large for 32 bits counts as the largest: it is chopped, and the chop refuses it.
uint32 CountAddresses(const IControlPointAddressSet& set) {
  // Example: 0x100000005 addresses would be cut to 5 by a plain cast and pass as a small set; here
  // they count as 0xFFFFFFFF.
  const uint64 n = set.GetWalkSize();
  return (n > 0xFFFFFFFFull) ? 0xFFFFFFFF : static_cast<uint32>(n);
}

// Gives a null reference if either the pool or the saving fails, so callers have one check to
// make.
korvel::MessageRef ArchiveValueSet(const IControlPointValueSet& set) {
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  if (!archive() || set.SaveToArchive(*archive) != korvel::B_NO_ERROR) {
    return korvel::MessageRef();
  }
  return archive;
}

korvel::MessageRef ArchiveAddressSet(const IControlPointAddressSet& set) {
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  if (!archive() || set.SaveToArchive(*archive) != korvel::B_NO_ERROR) {
    return korvel::MessageRef();
  }
  return archive;
}

}  // namespace

NetworkControlPointValueUpdateGateway::NetworkControlPointValueUpdateGateway(
    INetworkTransmitter* transmitter, const ControlPointValueUpdateGatewayRef& upward,
    NetworkLinkTag tag, uint32 subscribeLimit)
    : ProxyControlPointValueUpdateGateway(upward, korvel::B_ERROR),
      _transmitter(transmitter),
      _tag(tag),
      _connected(false),
      _pendingFlags(0),
      _subscribeLimit(subscribeLimit),
      _subscribed(false) {
  // Replies may carry 'csi3' sets; make sure they can be rebuilt.
  (void)InstallTableAddressSetPool();
}

// Has no transmitter: sends and writes then return B_ERROR, and the batch calls and
// GeneratePendingData do nothing.
NetworkControlPointValueUpdateGateway::NetworkControlPointValueUpdateGateway(NetworkLinkTag tag,
                                                                             uint32 subscribeLimit)
    : NetworkControlPointValueUpdateGateway(nullptr, ControlPointValueUpdateGatewayRef(), tag,
                                            subscribeLimit) {}

NetworkControlPointValueUpdateGateway::~NetworkControlPointValueUpdateGateway() = default;

// Accepts a null message and answers B_ERROR, which lets callers pass on the result of
// MakeSetsCommand or of the message pool unchecked.
status_t NetworkControlPointValueUpdateGateway::Send(const korvel::MessageRef& msg) {
  if (_transmitter == nullptr || !msg()) return korvel::B_ERROR;
  return _transmitter->SendMessageToNetwork(msg, _tag);
}

// Sends one message up to the limit and several above it: with a limit of 100, 100 addresses go
// out whole and 150 are chopped first. An empty set succeeds without a message. If a piece fails,
// the ones before it have already been handed to the transmitter and are not taken back.
status_t NetworkControlPointValueUpdateGateway::SendChopped(
    uint32 code, const IControlPointAddressSet& addresses) {
  const uint32 n = CountAddresses(addresses);
  if (n == 0) return korvel::B_NO_ERROR;
  if (n <= _subscribeLimit) return Send(MakeSetsCommand(code, &addresses, nullptr));
  korvel::Queue<ControlPointAddressSetRef> pieces;
  // The chop only reads the set, and the pieces that are the set itself live no longer than it.
  const ControlPointAddressSetRef whole(const_cast<IControlPointAddressSet*>(&addresses), false);
  if (ChopControlPointAddressSet(whole, pieces, _subscribeLimit) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < pieces.GetNumItems(); i++) {
    if (!pieces[i]()) return korvel::B_ERROR;
    if (Send(MakeSetsCommand(code, pieces[i](), nullptr)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t NetworkControlPointValueUpdateGateway::SendSetValues(
    const IControlPointAddressSet& addresses, const IControlPointValueSet& values, uint32 flags) {
  korvel::MessageRef msg = MakeSetsCommand(MIXER_COMMAND_SET_VALUES, &addresses, &values);
  if (!msg()) return korvel::B_ERROR;
  // The field is left out for zero flags, so a reader has to take a missing field as 0.
  if (flags != 0 &&
      msg->AddInt32(MIXER_FIELD_FLAGS, static_cast<int32>(flags)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return Send(msg);
}

// Sends the merged writes as one message. The table is emptied and the flags reset whatever the
// result, so values from a failed send are dropped and not tried again.
status_t NetworkControlPointValueUpdateGateway::FlushMergedValues() {
  if (_pendingValues.IsEmpty()) return korvel::B_NO_ERROR;
  status_t result;
  {
    // Both sets are views of the pending table, walked in the same order so that addresses and
    // values stay paired. The inner block ends them before the table is cleared.
    const TableAddressSet<ControlPointValue> addresses(&_pendingValues);
    const TableValueSet values(&_pendingValues);
    result = SendSetValues(addresses, values, _pendingFlags);
  }
  _pendingFlags = 0;
  _pendingValues.Clear();
  return result;
}

// Merged writes are flushed first, so the values the server sends back for the new subscription
// already include them.
status_t NetworkControlPointValueUpdateGateway::AddMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* /*subscriber*/) {
  const uint32 n = CountAddresses(addresses);
  if (n > 2) {
    ProfilePrint("NetworkGateway:  Sending add-subscription request with %lu items to mixerd\n",
                 static_cast<unsigned long>(n));
  }
  (void)FlushMergedValues();
  const status_t result = SendChopped(MIXER_COMMAND_ADD_SUBSCRIPTION, addresses);
  // From here on removals are worth sending; see the early returns in the two remove methods.
  if (result == korvel::B_NO_ERROR) _subscribed = true;
  return result;
}

status_t NetworkControlPointValueUpdateGateway::RemoveMixerSubscription(
    const IControlPointAddressSet& addresses, IControlPointValueSubscriber* /*subscriber*/) {
  const uint32 n = CountAddresses(addresses);
  if (n > 2) {
    ProfilePrint("NetworkGateway:  Sending remove-subscription request with %lu items to mixerd\n",
                 static_cast<unsigned long>(n));
  }
  // Nothing was subscribed on this connection, so there is nothing for the server to remove, and
  // that counts as success.
  if (!_subscribed) return korvel::B_NO_ERROR;
  return SendChopped(MIXER_COMMAND_REMOVE_SUBSCRIPTION, addresses);
}

// Works for the whole link only: this class keeps no record of which subscriber asked for which
// address, so a specific one is refused.
status_t NetworkControlPointValueUpdateGateway::RemoveAllMixerSubscriptions(
    IControlPointValueSubscriber* subscriber) {
  if (subscriber != nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "NetworkControlPointValueUpdateGateway: Can't RemoveAllMixerSessions() for a "
                    "specific subscriber!\n");
    return korvel::B_ERROR;
  }
  if (!_subscribed) return korvel::B_NO_ERROR;
  const status_t result = Send(korvel::GetMessageFromPool(MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS));
  // Cleared only when the send succeeded; after a failure a second call tries again.
  if (result == korvel::B_NO_ERROR) _subscribed = false;
  return result;
}

// A write takes one of three ways: a large one is sent at once after a flush, a small one is sent
// at once if nothing is waiting, and the others are merged into the pending table. Success of a
// merged write means it was stored, not sent.
status_t NetworkControlPointValueUpdateGateway::SetControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& values,
    IControlPointValueSubscriber* /*originator*/, uint32 flags) {
  if (_transmitter == nullptr) return korvel::B_ERROR;
  const uint32 n = CountAddresses(addresses);
  if (n == 0) return korvel::B_NO_ERROR;
  // Large writes skip the merging, but older pending values must go first or they would overwrite
  // the newer ones at the server.
  if (n > kMaxMergedWriteSize) {
    (void)FlushMergedValues();
    return SendSetValues(addresses, values, flags);
  }
  // Both conditions count. With an empty queue but values still pending, a direct send would
  // overtake those older values.
  if (_pendingValues.IsEmpty() && _transmitter->IsOutputQueueEmpty(_tag)) {
    return SendSetValues(addresses, values, flags);
  }
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      values.GetIterator(vit) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  const ControlPointAddress* address;
  const ControlPointValue* value;
  // Stops at the end of the shorter set. Writing -10, -8 and -5 to one fader while the queue is
  // busy leaves a single entry with -5, so the values between are not sent.
  while ((address = ait.GetNextAddress()) != nullptr && (value = vit.GetNextValue()) != nullptr) {
    if (_pendingValues.Put(*address, *value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  // The flags are combined for the whole table: merging writes with flags 1 and 2 sends all their
  // values with 3.
  _pendingFlags |= flags;
  return korvel::B_NO_ERROR;
}

// Deltas are sent at once and not merged. The flush matters because a delta builds on the current
// value: with -10 pending, adding 2 has to give -8, not 2 more than the value before the write.
status_t NetworkControlPointValueUpdateGateway::AddControlPointValues(
    const IControlPointAddressSet& addresses, IControlPointValueSet& deltas,
    const IControlPointValueSet* minimums, const IControlPointValueSet* maximums,
    IControlPointValueSubscriber* /*originator*/) {
  (void)FlushMergedValues();
  korvel::MessageRef msg = MakeSetsCommand(MIXER_COMMAND_ADD_VALUES, &addresses, &deltas);
  if (!msg()) return korvel::B_ERROR;
  // A missing limit set means no field in the message, so the two limits can be given
  // independently.
  if (minimums != nullptr) {
    korvel::MessageRef archive = ArchiveValueSet(*minimums);
    if (!archive() || msg->AddMessage(MIXER_FIELD_MINIMUMS, archive) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  if (maximums != nullptr) {
    korvel::MessageRef archive = ArchiveValueSet(*maximums);
    if (!archive() || msg->AddMessage(MIXER_FIELD_MAXIMUMS, archive) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return Send(msg);
}

status_t NetworkControlPointValueUpdateGateway::RequestControlPointValues(
    const korvel::String& tag, const ControlPointAddressSetRef& addresses, uint32 flags,
    IControlPointValueSubscriber* /*subscriber*/) {
  // A request must not reach the server before writes made earlier.
  (void)FlushMergedValues();
  korvel::MessageRef msg = MakeSetsCommand(MIXER_COMMAND_REQUEST_VALUES, addresses(), nullptr);
  if (!msg() || msg->AddString(MIXER_FIELD_TAG, tag) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (flags != 0 &&
      msg->AddInt32(MIXER_FIELD_FLAGS, static_cast<int32>(flags)) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return Send(msg);
}

// Needs only the tag that the request was sent with. It changes and reads no values, so pending
// writes can stay where they are.
status_t NetworkControlPointValueUpdateGateway::CancelControlPointValuesRequest(
    const korvel::String& tag, IControlPointValueSubscriber* /*subscriber*/) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(MIXER_COMMAND_CANCEL_REQUEST);
  if (!msg() || msg->AddString(MIXER_FIELD_TAG, tag) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return Send(msg);
}

status_t NetworkControlPointValueUpdateGateway::CopyControlPointValues(
    const ControlPointAddressSetRef& source, const ControlPointAddressSetRef& destination) {
  if (!source() || !destination()) return korvel::B_ERROR;
  // A copy must not read values that earlier writes have not reached yet.
  (void)FlushMergedValues();
  korvel::MessageRef msg = korvel::GetMessageFromPool(MIXER_COMMAND_COPY_VALUES);
  korvel::MessageRef from = ArchiveAddressSet(*source);
  korvel::MessageRef to = ArchiveAddressSet(*destination);
  // Both sets go into the same field, told apart by order alone: the first entry is the source and
  // the second the destination. Swapping the two calls would reverse the copy.
  if (!msg() || !from() || !to() ||
      msg->AddMessage(SETS_COMMAND_ADDRESS_FIELD, from) != korvel::B_NO_ERROR ||
      msg->AddMessage(SETS_COMMAND_ADDRESS_FIELD, to) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return Send(msg);
}

// The content of msg is not looked at here, so pending writes are flushed in case it depends on
// them.
status_t NetworkControlPointValueUpdateGateway::SendMessageToGateway(
    const korvel::MessageRef& msg, IUpdateGatewaySubscriber* /*subscriber*/) {
  (void)FlushMergedValues();
  return Send(msg);
}

void NetworkControlPointValueUpdateGateway::BeginGatewayOperationBatch(
    const korvel::String& /*name*/) {
  // The batch name stays on this side; the transmitter is told only where the batch begins and
  // ends.
  if (_transmitter != nullptr) _transmitter->BeginNetworkSendBatch(_tag);
}

status_t NetworkControlPointValueUpdateGateway::EndGatewayOperationBatch() {
  if (_transmitter != nullptr) _transmitter->EndNetworkSendBatch(_tag);
  return korvel::B_NO_ERROR;
}

void NetworkControlPointValueUpdateGateway::BeginNetworkReceiveBatch(NetworkLinkTag /*tag*/) {
  // The qualified call runs the base class version directly, so an override in a derived class is
  // not entered from here. The other network callbacks do the same.
  ProxyControlPointValueUpdateGateway::BeginGatewayMessageReceivedBatch();
}

void NetworkControlPointValueUpdateGateway::EndNetworkReceiveBatch(NetworkLinkTag /*tag*/) {
  ProxyControlPointValueUpdateGateway::EndGatewayMessageReceivedBatch();
}

void NetworkControlPointValueUpdateGateway::ConnectedToNetwork(NetworkLinkTag /*tag*/) {
  _connected = true;
  // Reset before the base class is told, so that a subscription added during GatewayConnected sets
  // the flag and keeps it.
  _subscribed = false;
  ProxyControlPointValueUpdateGateway::GatewayConnected();
}

void NetworkControlPointValueUpdateGateway::DisconnectedFromNetwork(NetworkLinkTag /*tag*/) {
  _connected = false;
  // A removal made while the base class handles the disconnect then returns early and sends
  // nothing to the lost link.
  _subscribed = false;
  ProxyControlPointValueUpdateGateway::GatewayDisconnected();
}

// B_ERROR means a null message or a code this class does not handle. A known reply with unusable
// content is dropped and still returns B_NO_ERROR.
status_t NetworkControlPointValueUpdateGateway::MessageReceivedFromNetwork(
    const korvel::MessageRef& msg, NetworkLinkTag /*tag*/) {
  if (!msg()) return korvel::B_ERROR;
  switch (msg->what) {
    case MIXER_REPLY_VALUES_UPDATED: {
      const ControlPointAddressSetRef addresses = GetAddressSet(*msg);
      const uint32 n = addresses() ? CountAddresses(*addresses) : 0;
      if (n > 2) {
        ProfilePrint("NetworkGateway:  Received %lu value-updates from mixerd\n",
                     static_cast<unsigned long>(n));
      }
      const ControlPointValueSetRef values = GetValueSet(*msg);
      // Either set may fail to be rebuilt from the message; an update without both halves cannot
      // be dispatched.
      if (addresses() && values()) {
        ProxyControlPointValueUpdateGateway::ControlPointsUpdated(*addresses, *values);
      }
      if (n > 2) {
        ProfilePrint("NetworkGateway:  Done dispatching updates to %lu on-screen widgets\n",
                     static_cast<unsigned long>(n));
      }
      return korvel::B_NO_ERROR;
    }
    case MIXER_REPLY_REQUEST_RESULTS: {
      korvel::String tag;
      // Without a tag the results cannot be matched to a request, so they are dropped.
      if (msg->FindString(MIXER_FIELD_TAG, tag) != korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
      const ControlPointAddressSetRef addresses = GetAddressSet(*msg);
      const ControlPointValueSetRef values = GetValueSet(*msg);
      if (addresses() && values()) {
        ProxyControlPointValueUpdateGateway::ControlPointValuesRequestReturned(tag, addresses(),
                                                                               values());
      }
      return korvel::B_NO_ERROR;
    }
    default:
      return korvel::B_ERROR;
  }
}

// Holding back while the queue has output lets further writes merge, so a slow link gets the
// latest values and not a growing backlog.
void NetworkControlPointValueUpdateGateway::GeneratePendingData() {
  if (_transmitter != nullptr && _transmitter->IsOutputQueueEmpty(_tag)) {
    (void)FlushMergedValues();
  }
}

}  // namespace vexo
