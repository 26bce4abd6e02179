// ProxyControlPointValueUpdateGateway.h: the forwarding gateway on which every other
// control-point gateway is built, and the process-wide dummy mixer gateway.
#ifndef VEXO_GATEWAYS_PROXYCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXO_GATEWAYS_PROXYCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "app/gateways/ControlPointValueUpdateGateway.h"

namespace vexo {

// Passes every operation (upward callbacks, batches, shutdown included) to its target with the
// same arguments and returns its result. Without a target: status operations return the default
// result, IsConnected and IsUpdateFromLocal false, GetSubscribedLocalValue null, the rest
// nothing. IsAccessAllowed is never forwarded (true). The target reference is counted or not as
// the caller chose; an uncounted target must be kept alive by its owner.
class ProxyControlPointValueUpdateGateway : public IControlPointValueUpdateGateway {
 public:
  explicit ProxyControlPointValueUpdateGateway(status_t defaultResult);
  ProxyControlPointValueUpdateGateway(const ControlPointValueUpdateGatewayRef& target,
                                      status_t defaultResult);
  ~ProxyControlPointValueUpdateGateway() override;
  ProxyControlPointValueUpdateGateway(const ProxyControlPointValueUpdateGateway&) = delete;
  ProxyControlPointValueUpdateGateway& operator=(const ProxyControlPointValueUpdateGateway&) =
      delete;

  void BeginGatewayOperationBatch(const korvel::String& name) override;
  status_t EndGatewayOperationBatch() override;
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
  void BeginGatewayMessageReceivedBatch() override;
  void EndGatewayMessageReceivedBatch() override;
  void GatewayShutdown() override;
  bool IsConnected() const override;

  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override;
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override;
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override;
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* originator, uint32 flags) override;
  status_t AddControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& deltas,
                                 const IControlPointValueSet* minimums,
                                 const IControlPointValueSet* maximums,
                                 IControlPointValueSubscriber* originator) override;
  status_t RequestControlPointValues(const korvel::String& tag,
                                     const ControlPointAddressSetRef& addresses, uint32 flags,
                                     IControlPointValueSubscriber* subscriber) override;
  status_t CancelControlPointValuesRequest(const korvel::String& tag,
                                           IControlPointValueSubscriber* subscriber) override;
  status_t CopyControlPointValues(const ControlPointAddressSetRef& source,
                                  const ControlPointAddressSetRef& destination) override;
  void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                            const IControlPointValueSet& values) override;
  bool IsUpdateFromLocal() const override;
  void ControlPointValuesRequestReturned(const korvel::String& tag,
                                         const IControlPointAddressSet* addresses,
                                         const IControlPointValueSet* values) override;
  const ControlPointValue* GetSubscribedLocalValue(
      const ControlPointAddress& address) const override;
  void RegisterSubscriber(IControlPointValueSubscriber* subscriber,
                          bool wantsBatchCompletions) override;
  void UnregisterSubscriber(IControlPointValueSubscriber* subscriber) override;
  void GatewayDisconnected() override;
  void GatewayConnected() override;

  // SetProxy: replaces the target (releasing the old one when it was counted).
  virtual void SetProxy(const ControlPointValueUpdateGatewayRef& target);

  const ControlPointValueUpdateGatewayRef& GetProxy() const { return _target; }
  status_t GetDefaultResult() const { return _defaultResult; }

 private:
  ControlPointValueUpdateGatewayRef _target;
  const status_t _defaultResult;
};

// GetDummyMixerGateway: the process-wide proxy with no target and default result -1: never
// connected, every status operation -1, registering does nothing. Made on first use, destroyed
// at exit; counted references to it never delete it.
IControlPointValueUpdateGateway* GetDummyMixerGateway();

}  // namespace vexo

#endif
