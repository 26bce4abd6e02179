/*
 * Gives the optional link callbacks empty bodies, so an implementer overrides only those it needs;
 * the pure virtual ones remain mandatory.
 */
#include "app/gateways/NetworkLink.h"

namespace vexo {

void INetworkTransmitter::CurrentBatchNameChanged(const korvel::String& /*name*/) {}

void INetworkReceiver::BeginNetworkReceiveBatch(NetworkLinkTag /*tag*/) {}

void INetworkReceiver::EndNetworkReceiveBatch(NetworkLinkTag /*tag*/) {}

void INetworkReceiver::ConnectedToNetwork(NetworkLinkTag /*tag*/) {}

void INetworkReceiver::DisconnectedFromNetwork(NetworkLinkTag /*tag*/) {}

}  // namespace vexo
