// ProxySingleAddressSubscriber.h: two small single-address subscribers. The proxy forwards what
// it receives to another subscriber, so that a widget following two control points (a
// master-select toggle, an auxiliary strip) receives the extra point's values as ordinary
// subscriber callbacks; the null subscriber draws nothing, for objects that need a subscriber
// without a display.
//
// Ownership: the proxy's target is not owned (plain pointer, may be null) and must outlive the
// proxy or be cleared first. One thread, no lock.
#ifndef VEXO_GATEWAYS_PROXYSINGLEADDRESSSUBSCRIBER_H
#define VEXO_GATEWAYS_PROXYSINGLEADDRESSSUBSCRIBER_H

#include "app/gateways/SingleAddressSubscriber.h"

namespace vexo {

class ProxySingleAddressSubscriber : public SingleAddressSubscriber {
 public:
  // Registers with gateway without batch completions.
  ProxySingleAddressSubscriber(IControlPointValueSubscriber* target,
                               IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, uint32 disableBits);
  ProxySingleAddressSubscriber();

  // The target's ControlPointValueUpdated(subscribed address, display value).
  void UpdateUserInterface() override;
  void ControlPointValueUpdateBatchCompleted() override;
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;

  void SetTarget(IControlPointValueSubscriber* target) { _target = target; }
  IControlPointValueSubscriber* GetTarget() const { return _target; }

 private:
  IControlPointValueSubscriber* _target;
};

class NullSingleAddressSubscriber : public SingleAddressSubscriber {
 public:
  using SingleAddressSubscriber::SingleAddressSubscriber;

  void UpdateUserInterface() override;
};

}  // namespace vexo

#endif
