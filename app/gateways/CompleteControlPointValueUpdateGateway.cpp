/*
 * Ties three gateways into a ring that the link drives from the network end. The constructor sets
 * the pointers in both directions, and the destructor cuts the one leading down from the basic
 * part. Link calls go straight to _network, and their effects climb to the subscribers through the
 * reducer.
 */
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"

namespace vexo {

CompleteControlPointValueUpdateGateway::CompleteControlPointValueUpdateGateway(
    IAccessPolicyProvider* provider, INetworkTransmitter* transmitter, NetworkLinkTag tag,
    uint32 subscribeLimit)
    : BasicControlPointValueUpdateGateway(provider, ControlPointValueUpdateGatewayRef()),
      _reducer(),
      _network(transmitter, ControlPointValueUpdateGatewayRef(), tag, subscribeLimit) {
  // The base began with an empty upstream because it is built before the members. The false makes
  // each reference uncounted, so the ring neither keeps the gateway alive nor deletes a member.
  BasicControlPointValueUpdateGateway::SetProxy(
      ControlPointValueUpdateGatewayRef(&_reducer, false));
  _reducer.SetProxy(ControlPointValueUpdateGatewayRef(&_network, false));
  // For the network gateway the proxy points up, since below it stands the transmitter; the
  // reducer therefore needs SetUpstream as well as SetProxy.
  _network.SetProxy(ControlPointValueUpdateGatewayRef(&_reducer, false));
  _reducer.SetUpstream(ControlPointValueUpdateGatewayRef(this, false));
}

CompleteControlPointValueUpdateGateway::~CompleteControlPointValueUpdateGateway() {
  // The members go before the basic part: it must not call down the chain after this. The
  // proxy's own SetProxy only drops the target, without re-evaluating the connection.
  ProxyControlPointValueUpdateGateway::SetProxy(ControlPointValueUpdateGatewayRef());
}

void CompleteControlPointValueUpdateGateway::BeginNetworkReceiveBatch(NetworkLinkTag tag) {
  _network.BeginNetworkReceiveBatch(tag);
}

status_t CompleteControlPointValueUpdateGateway::MessageReceivedFromNetwork(
    const korvel::MessageRef& msg, NetworkLinkTag tag) {
  return _network.MessageReceivedFromNetwork(msg, tag);
}

void CompleteControlPointValueUpdateGateway::EndNetworkReceiveBatch(NetworkLinkTag tag) {
  _network.EndNetworkReceiveBatch(tag);
}

void CompleteControlPointValueUpdateGateway::ConnectedToNetwork(NetworkLinkTag tag) {
  _network.ConnectedToNetwork(tag);
}

void CompleteControlPointValueUpdateGateway::DisconnectedFromNetwork(NetworkLinkTag tag) {
  _network.DisconnectedFromNetwork(tag);
}

bool CompleteControlPointValueUpdateGateway::HasPendingData() const {
  return _network.HasPendingData();
}

void CompleteControlPointValueUpdateGateway::GeneratePendingData() {
  _network.GeneratePendingData();
}

}  // namespace vexo
