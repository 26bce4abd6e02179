// CompleteControlPointValueUpdateGateway.h: the control-point gateway of one network link: a
// basic gateway that carries a reducer and a network gateway as members, wired into one chain.
// Downward calls run basic, reducer, network, transmitter; upward calls run network, reducer,
// basic. The members point at each other with uncounted references and live exactly as long as
// the complete gateway.
//
// The link's owner calls the link operations from the thread of its link handler, brackets every
// group of received messages with Begin/EndNetworkReceiveBatch, and calls GatewayShutdown()
// before it destroys the gateway.
#ifndef VEXO_GATEWAYS_COMPLETECONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXO_GATEWAYS_COMPLETECONTROLPOINTVALUEUPDATEGATEWAY_H

#include "app/gateways/BasicControlPointValueUpdateGateway.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/gateways/NetworkLink.h"
#include "app/gateways/ReducerControlPointValueUpdateGateway.h"

namespace vexo {

class CompleteControlPointValueUpdateGateway : public BasicControlPointValueUpdateGateway,
                                               public INetworkReceiver,
                                               public INetworkDataGenerator {
 public:
  // provider and transmitter are not owned (either may be null); the transmitter must outlive
  // the gateway. The gateway starts disconnected.
  CompleteControlPointValueUpdateGateway(IAccessPolicyProvider* provider,
                                         INetworkTransmitter* transmitter, NetworkLinkTag tag,
                                         uint32 subscribeLimit);
  ~CompleteControlPointValueUpdateGateway() override;

  // The link operations, passed to the network member unchanged.
  void BeginNetworkReceiveBatch(NetworkLinkTag tag) override;
  status_t MessageReceivedFromNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override;
  void EndNetworkReceiveBatch(NetworkLinkTag tag) override;
  void ConnectedToNetwork(NetworkLinkTag tag) override;
  void DisconnectedFromNetwork(NetworkLinkTag tag) override;
  bool HasPendingData() const override;
  void GeneratePendingData() override;

  ReducerControlPointValueUpdateGateway& GetReducer() { return _reducer; }
  NetworkControlPointValueUpdateGateway& GetNetworkGateway() { return _network; }

 private:
  // Declared in this order so that the network member is destroyed first, then the reducer.
  ReducerControlPointValueUpdateGateway _reducer;
  NetworkControlPointValueUpdateGateway _network;
};

}  // namespace vexo

#endif
