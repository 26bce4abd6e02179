// ControlPointValueUpdateGateway.h: the control-point gateway interface through which widgets,
// windows and server sessions follow and change live mixer state, and its subscriber.
//
// A chain has two directions: downward (towards the server) the operations callers invoke,
// upward (towards the widgets) the callbacks that the next gateway down invokes on the one above
// it. Both use this interface. The i-th value of a value set belongs to the i-th address of the
// address set passed with it. Sets are shared by reference and only read unless stated.
//
// Ownership: a gateway does not own its subscribers (plain pointers; a subscriber unregisters
// before it goes) and a subscriber does not own its gateway. One thread, no lock.
#ifndef VEXO_GATEWAYS_CONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXO_GATEWAYS_CONTROLPOINTVALUEUPDATEGATEWAY_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/gateways/UpdateGateway.h"

namespace vexo {

class IControlPointValueSubscriber;

// The flag of SetControlPointValues that the basic gateway reads: do not deliver the written
// values to its own subscribers. The whole word also travels to the server.
constexpr uint32 kSetValuesFlagNoLocalEcho = 2;

class IControlPointValueUpdateGateway : public IUpdateGateway {
 public:
  ~IControlPointValueUpdateGateway() override = default;

  // From now on subscriber receives ControlPointValueUpdated for every address of the set.
  virtual status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                        IControlPointValueSubscriber* subscriber) = 0;
  // Undoes one AddMixerSubscription of the same subscriber for each address.
  virtual status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                           IControlPointValueSubscriber* subscriber) = 0;
  // Removes every subscription of subscriber; null removes every subscription that passed here.
  virtual status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) = 0;
  // Writes the values on behalf of originator (may be null; not called back for them).
  virtual status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                         IControlPointValueSet& values,
                                         IControlPointValueSubscriber* originator,
                                         uint32 flags) = 0;
  // Adds each delta to its address's value, kept between the minimum and maximum of its
  // position (the last one given when a bound set is shorter); bounds may be null.
  virtual status_t AddControlPointValues(const IControlPointAddressSet& addresses,
                                         IControlPointValueSet& deltas,
                                         const IControlPointValueSet* minimums,
                                         const IControlPointValueSet* maximums,
                                         IControlPointValueSubscriber* originator) = 0;
  // Asks once for the current values; the answer reaches subscriber under the same tag.
  virtual status_t RequestControlPointValues(const korvel::String& tag,
                                             const ControlPointAddressSetRef& addresses,
                                             uint32 flags,
                                             IControlPointValueSubscriber* subscriber) = 0;
  virtual status_t CancelControlPointValuesRequest(const korvel::String& tag,
                                                   IControlPointValueSubscriber* subscriber) = 0;
  // The server copies the value of the i-th source address to the i-th destination address.
  virtual status_t CopyControlPointValues(const ControlPointAddressSetRef& source,
                                          const ControlPointAddressSetRef& destination) = 0;
  // Upward: these addresses now hold these values.
  virtual void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                                    const IControlPointValueSet& values) = 0;
  // True while delivering values that a local caller wrote with a non-null originator.
  virtual bool IsUpdateFromLocal() const = 0;
  // Upward: the answer to a request; both sets null when it ended without an answer.
  virtual void ControlPointValuesRequestReturned(const korvel::String& tag,
                                                 const IControlPointAddressSet* addresses,
                                                 const IControlPointValueSet* values) = 0;
  // The value held for a subscribed address (possibly unset), owned by the gateway and valid
  // until the address is unsubscribed; null when the address is not subscribed here.
  virtual const ControlPointValue* GetSubscribedLocalValue(
      const ControlPointAddress& address) const = 0;
  virtual void RegisterSubscriber(IControlPointValueSubscriber* subscriber,
                                  bool wantsBatchCompletions) = 0;
  // Removes all subscriptions of subscriber, forgets its requests, stops delivering to it.
  virtual void UnregisterSubscriber(IControlPointValueSubscriber* subscriber) = 0;
  // Upward: the next gateway down lost / reached its server.
  virtual void GatewayDisconnected() = 0;
  virtual void GatewayConnected() = 0;
};

using ControlPointValueUpdateGatewayRef = korvel::Ref<IControlPointValueUpdateGateway>;

// IControlPointValueSubscriber: attached to at most one gateway (a plain pointer, null when
// none), registered with it while attached. Every callback defaults to nothing.
class IControlPointValueSubscriber : public IUpdateGatewaySubscriber {
 public:
  // Keeps gateway (may be null) and registers with it with the flag.
  explicit IControlPointValueSubscriber(IControlPointValueUpdateGateway* gateway = nullptr,
                                        bool wantsBatchCompletions = false);
  // Unregisters from the attached gateway, if any.
  ~IControlPointValueSubscriber() override;
  IControlPointValueSubscriber(const IControlPointValueSubscriber&) = delete;
  IControlPointValueSubscriber& operator=(const IControlPointValueSubscriber&) = delete;

  // A subscribed address has a new value (unset when it was lost).
  virtual void ControlPointValueUpdated(const ControlPointAddress& address,
                                        const ControlPointValue& value);
  // A group of ControlPointValueUpdated calls is complete (flagged subscribers only).
  virtual void ControlPointValueUpdateBatchCompleted();
  // The answer to one of this subscriber's requests, under its own tag; both null on failure.
  virtual void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                        const IControlPointAddressSet* addresses,
                                                        const IControlPointValueSet* values);
  virtual void MixerGatewayConnectionStateChanged();
  virtual void AccessPoliciesChanged();

  // GetMixerGateway: the attached gateway, or the dummy mixer gateway when none.
  IControlPointValueUpdateGateway* GetMixerGateway() const;
  // The attached gateway itself (may be null).
  IControlPointValueUpdateGateway* GetAttachedMixerGateway() const { return _gateway; }
  // SetMixerGateway: when gateway differs, unregisters from the old one, keeps the new one and
  // registers with it with the flag.
  void SetMixerGateway(IControlPointValueUpdateGateway* gateway, bool wantsBatchCompletions);
  // ForgetMixerGateway: clears the datum without unregistering (a shutting-down gateway that
  // has already unregistered the subscriber calls it).
  void ForgetMixerGateway() { _gateway = nullptr; }

 private:
  IControlPointValueUpdateGateway* _gateway;
};

}  // namespace vexo

#endif
