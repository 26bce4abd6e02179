/*
 * Links the connection to the mixer with the gateways that serve the clients. Commands climb from
 * the client gateway to this session, directly or by way of the reducer; updates go down through
 * _updateTarget, the first gateway on that path. The constructor fixes this wiring for the life of
 * the session. Attaching, losing the connection and detaching are then reported to the same
 * target, so both wirings behave alike.
 */
#include "app/mixerd/MixerSession.h"

#include <new>

#include "app/mixerd/BroadcastAddressNotifier.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// The false makes the reference a non-owning one. The session and its member gateways point at
// each other, so counted references would form a cycle or try to free a member.
ControlPointValueUpdateGatewayRef Uncounted(IControlPointValueUpdateGateway* gateway) {
  return ControlPointValueUpdateGatewayRef(gateway, false);
}

}  // namespace

MixerSession::MixerSession(const korvel::String& name, uint32 options)
    : _name(name),
      _clientGateway(nullptr, ControlPointValueUpdateGatewayRef()),
      _updateTarget(&_clientGateway),
      _broadcastAddressNotifier(nullptr),
      _connected(false),
      _options(options),
      _localUpdateDepth(0),
      _recallDepth(0) {
  if ((options & MIXER_OPTION_USE_REDUCER) != 0) {
    // The reducer makes each address reach this session once, however many clients subscribe.
    _reducer.SetProxy(Uncounted(this));
    _reducer.SetUpstream(Uncounted(&_clientGateway));
    _clientGateway.SetProxy(Uncounted(&_reducer));
    _updateTarget = &_reducer;
  } else {
    _clientGateway.SetProxy(Uncounted(this));
  }
  if ((options & MIXER_OPTION_UDP_METERS) != 0) {
    // Its subscription waits in the client gateway until the session is attached.
    _broadcastAddressNotifier = new (std::nothrow) BroadcastAddressNotifier(&_clientGateway, this);
    if (_broadcastAddressNotifier == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  }
}

MixerSession::~MixerSession() {
  // The notifier holds pointers to the client gateway and to this session, so it has to go before
  // the members are destroyed.
  delete _broadcastAddressNotifier;
  _reducer.SetUpstream(ControlPointValueUpdateGatewayRef());
}

status_t MixerSession::AttachedToServer() {
  _connected = true;
  _updateTarget->GatewayConnected();
  return korvel::StorageReflectSession::AttachedToServer();
}

void MixerSession::AboutToDetachFromServer() {
  // Runs before the base class detaches, while the session still belongs to the server.
  _updateTarget->GatewayShutdown();
  // The reducer keeps no subscribers; the client gateway must drop its own in either wiring.
  if (_updateTarget != &_clientGateway) _clientGateway.GatewayShutdown();
  // The reception gateway is process-wide: it must not outlive this server with a socket session
  // of it, or the next server's session would find it and never receive a meter.
  (void)_clientGateway.SetUDPBroadcastMeteringSource(0, this);
  korvel::StorageReflectSession::AboutToDetachFromServer();
}

void MixerSession::MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                              const korvel::MessageRef& msg, void* userData) {
  if (!msg.IsValid()) return;
  // These messages are meant for the other sessions. Handed to the base class, they would go out
  // on the frame connection.
  if (IsCueReportCode(msg->what) || IsMixerNoticeCode(msg->what)) return;
  korvel::StorageReflectSession::MessageReceivedFromSession(from, msg, userData);
}

bool MixerSession::ClientConnectionClosed() {
  korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "Lost connection to kztcpcomd!\n");
  _connected = false;
  // The subscribers hear of the loss before the server is told to end.
  _updateTarget->GatewayDisconnected();
  const bool remove = korvel::StorageReflectSession::ClientConnectionClosed();
  // Ends the server only if the base class agrees to remove the session.
  if (remove) EndServer();
  return remove;
}

void MixerSession::MessageReceivedFromGateway(const korvel::MessageRef&, void*) {}

void MixerSession::BeginGatewayOperationBatch(const korvel::String&) {}

status_t MixerSession::EndGatewayOperationBatch() { return korvel::B_NO_ERROR; }

void MixerSession::BeginGatewayMessageReceivedBatch() {
  _updateTarget->BeginGatewayMessageReceivedBatch();
}

void MixerSession::EndGatewayMessageReceivedBatch() {
  _updateTarget->EndGatewayMessageReceivedBatch();
}

void MixerSession::ControlPointsUpdated(const IControlPointAddressSet& addresses,
                                        const IControlPointValueSet& values) {
  _updateTarget->ControlPointsUpdated(addresses, values);
}

void MixerSession::ControlPointValuesRequestReturned(const korvel::String& tag,
                                                     const IControlPointAddressSet* addresses,
                                                     const IControlPointValueSet* values) {
  _updateTarget->ControlPointValuesRequestReturned(tag, addresses, values);
}

const ControlPointValue* MixerSession::GetSubscribedLocalValue(
    const ControlPointAddress& address) const {
  // Asks the client gateway in both wirings, since the reducer keeps no subscribers.
  return _clientGateway.GetSubscribedLocalValue(address);
}

// Returns a null reference: this class provides no socket for broadcast meters.
BroadcastUDPSocketObjectRef MixerSession::CreateUDPSocketObject(UDPBroadcastUpdateGateway*,
                                                                uint32) {
  return BroadcastUDPSocketObjectRef();
}

status_t MixerSession::SetControlPointValuesAux(const IControlPointAddressSet& addresses,
                                                IControlPointValueSet& values,
                                                IControlPointValueSubscriber* subscriber) {
  // Raised only for a write that has an originator, and lowered again once the call returns. It is
  // a count, not a flag, so a write made during another one does not clear the mark too early.
  if (subscriber != nullptr) _localUpdateDepth++;
  const status_t result = _clientGateway.SetControlPointValues(addresses, values, subscriber, 0);
  if (subscriber != nullptr) _localUpdateDepth--;
  return result;
}

}  // namespace vexo
