#include "app/automation/CompleteAutomationUpdateGateway.h"

namespace vexo {

CompleteAutomationUpdateGateway::CompleteAutomationUpdateGateway(
    const IAccessPolicyProvider* policy, bool plainStorage, bool trackBatches,
    INetworkTransmitter* transmitter, NetworkLinkTag linkTag)
    : BasicAutomationUpdateGateway(policy, nullptr),
      _reducer(nullptr),
      _network(plainStorage, trackBatches, transmitter, linkTag) {
  SetAutomationGateway(&_reducer);
  _reducer.SetAutomationGateway(&_network);
}

CompleteAutomationUpdateGateway::~CompleteAutomationUpdateGateway() {
  // Bottom first, so that the Reducer's farewell to the Basic part has nowhere to send to; the
  // members are destroyed before the Basic part, which must not reach them from its destructor.
  _reducer.SetAutomationGateway(nullptr);
  SetAutomationGateway(nullptr);
}

void CompleteAutomationUpdateGateway::BeginNetworkReceiveBatch(NetworkLinkTag tag) {
  _network.BeginNetworkReceiveBatch(tag);
}

status_t CompleteAutomationUpdateGateway::MessageReceivedFromNetwork(const korvel::MessageRef& msg,
                                                                     NetworkLinkTag tag) {
  return _network.MessageReceivedFromNetwork(msg, tag);
}

void CompleteAutomationUpdateGateway::EndNetworkReceiveBatch(NetworkLinkTag tag) {
  _network.EndNetworkReceiveBatch(tag);
}

void CompleteAutomationUpdateGateway::ConnectedToNetwork(NetworkLinkTag tag) {
  _network.ConnectedToNetwork(tag);
}

void CompleteAutomationUpdateGateway::DisconnectedFromNetwork(NetworkLinkTag tag) {
  _network.DisconnectedFromNetwork(tag);
}

void CompleteAutomationUpdateGateway::GatewayShutdown() {
  _network.GatewayShutdown();
  _reducer.GatewayShutdown();
  BasicAutomationUpdateGateway::GatewayShutdown();
}

}  // namespace vexo
