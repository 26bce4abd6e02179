// CompleteAutomationUpdateGateway.h: the project-tree gateway chain of one network link, and the
// link's receiver: the Basic gateway (this object, which subscribers talk to) above a Reducer
// gateway above a Network gateway, both held by value. The console window builds one for its
// project-server link (link tag 1: project server, batch tracking) and one for its host-daemon
// link (link tag 2: plain storage, no batch tracking), passing itself as policy provider and
// transmitter.
//
// The owner calls GatewayShutdown before destroying it; destruction detaches the parts from each
// other before they go and sends nothing. The policy provider and the transmitter are not owned
// and outlive the gateway. One thread (the one that owns the link), no lock.
#ifndef VEXO_AUTOMATION_COMPLETEAUTOMATIONUPDATEGATEWAY_H
#define VEXO_AUTOMATION_COMPLETEAUTOMATIONUPDATEGATEWAY_H

#include "app/automation/BasicAutomationUpdateGateway.h"
#include "app/automation/NetworkAutomationUpdateGateway.h"
#include "app/automation/ReducerAutomationUpdateGateway.h"
#include "app/gateways/NetworkLink.h"

namespace vexo {

class CompleteAutomationUpdateGateway : public BasicAutomationUpdateGateway,
                                        public INetworkReceiver {
 public:
  CompleteAutomationUpdateGateway(const IAccessPolicyProvider* policy, bool plainStorage,
                                  bool trackBatches, INetworkTransmitter* transmitter,
                                  NetworkLinkTag linkTag);
  ~CompleteAutomationUpdateGateway() override;

  // ---- INetworkReceiver: the Network gateway's
  void BeginNetworkReceiveBatch(NetworkLinkTag tag) override;
  status_t MessageReceivedFromNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override;
  void EndNetworkReceiveBatch(NetworkLinkTag tag) override;
  void ConnectedToNetwork(NetworkLinkTag tag) override;
  void DisconnectedFromNetwork(NetworkLinkTag tag) override;

  // Shuts down the Network gateway, then the Reducer, then the Basic part.
  void GatewayShutdown() override;

  NetworkAutomationUpdateGateway& GetNetworkGateway() { return _network; }
  ReducerAutomationUpdateGateway& GetReducerGateway() { return _reducer; }

 private:
  ReducerAutomationUpdateGateway _reducer;
  NetworkAutomationUpdateGateway _network;
};

}  // namespace vexo

#endif
