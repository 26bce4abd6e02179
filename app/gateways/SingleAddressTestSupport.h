// SingleAddressTestSupport.h: helpers for the single-address subscriber tests of this folder
// only: a gateway that records what a subscriber asks of it, a subscriber that counts its redraws,
// and a modifiers provider whose bits a test sets.
#ifndef VEXO_GATEWAYS_SINGLEADDRESSTESTSUPPORT_H
#define VEXO_GATEWAYS_SINGLEADDRESSTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/gateways/SingleAddressSubscriber.h"

namespace vexo {
namespace testing {

// One call a subscriber made on the gateway.
struct GatewayCall {
  std::string what;  // "begin", "end", "add", "remove", "set", "copy"
  std::vector<ControlPointAddress> addresses;
  std::vector<ControlPointValue> values;          // "set": one per address
  std::vector<ControlPointAddress> destinations;  // "copy"
  IControlPointValueSubscriber* originator = nullptr;
  uint32 flags = 0;  // "set"
};

// Answers every status operation with 0 (addResult for subscriptions, writeResult for set and
// copy), records the calls, denies access to the addresses in denied and holds the local values
// in local.
class RecordingMixerGateway : public ProxyControlPointValueUpdateGateway {
 public:
  RecordingMixerGateway() : ProxyControlPointValueUpdateGateway(korvel::B_NO_ERROR) {
    // Lives on the stack; counted references must never delete it.
    IncrementRefCount();
  }

  void BeginGatewayOperationBatch(const korvel::String&) override { Record("begin"); }
  status_t EndGatewayOperationBatch() override {
    Record("end");
    return korvel::B_NO_ERROR;
  }
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override {
    Record("add", &addresses);
    if (addResult == korvel::B_NO_ERROR && deliverOnAdd.GetType() != CPV_TYPE_UNSET) {
      for (const auto& a : AddressesOf(addresses))
        subscriber->ControlPointValueUpdated(a, deliverOnAdd);
    }
    return addResult;
  }
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber*) override {
    Record("remove", &addresses);
    return korvel::B_NO_ERROR;
  }
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* originator, uint32 flags) override {
    GatewayCall call;
    call.what = "set";
    call.flags = flags;
    call.addresses = AddressesOf(addresses);
    call.originator = originator;
    ControlPointValueSetIterator it;
    if (values.GetIterator(it) == korvel::B_NO_ERROR) {
      for (size_t i = 0; i < call.addresses.size(); i++) {
        const ControlPointValue* v = it.GetNextValue();
        if (v == nullptr) break;
        call.values.push_back(*v);
      }
    }
    calls.push_back(call);
    return writeResult;
  }
  status_t CopyControlPointValues(const ControlPointAddressSetRef& source,
                                  const ControlPointAddressSetRef& destination) override {
    GatewayCall call;
    call.what = "copy";
    call.addresses = AddressesOf(*source);
    call.destinations = AddressesOf(*destination);
    calls.push_back(call);
    return writeResult;
  }
  bool IsAccessAllowed(int32, const ControlPointAddress* address) const override {
    if (address == nullptr) return true;
    for (const auto& d : denied) {
      if (d == *address) return false;
    }
    return true;
  }
  const ControlPointValue* GetSubscribedLocalValue(
      const ControlPointAddress& address) const override {
    return local.GetValue(address);
  }

  // The names of the calls, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.what);
    return names;
  }
  std::vector<GatewayCall> CallsNamed(const std::string& what) const {
    std::vector<GatewayCall> out;
    for (const auto& c : calls) {
      if (c.what == what) out.push_back(c);
    }
    return out;
  }

  std::vector<GatewayCall> calls;
  std::vector<ControlPointAddress> denied;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> local;
  status_t addResult = korvel::B_NO_ERROR;
  status_t writeResult = korvel::B_NO_ERROR;
  ControlPointValue deliverOnAdd;

 private:
  void Record(const char* what, const IControlPointAddressSet* addresses = nullptr) {
    GatewayCall call;
    call.what = what;
    if (addresses != nullptr) call.addresses = AddressesOf(*addresses);
    calls.push_back(call);
  }
};

// Counts its redraws and full redraws.
class CountingSubscriber : public SingleAddressSubscriber {
 public:
  using SingleAddressSubscriber::SingleAddressSubscriber;
  void UpdateUserInterface() override { redraws++; }
  // Counted apart from the plain redraws.
  void FullUpdateUserInterface() override { fullRedraws++; }
  int redraws = 0;
  int fullRedraws = 0;
};

// Installs itself as the process-wide modifiers provider while it exists.
class ScopedModifiers : public IControlChangeModifiersProvider {
 public:
  explicit ScopedModifiers(uint32 held = 0) : bits(held) {
    SingleAddressSubscriber::SetControlChangeModifiersProvider(this);
  }
  ~ScopedModifiers() override {
    SingleAddressSubscriber::SetControlChangeModifiersProvider(nullptr);
  }
  uint32 GetCurrentSASModifierBits() const override { return bits; }
  uint32 bits;
};

// (Input, Pan, i) and the delta that pages slot 2.
inline ControlPointAddress InputPan(int16 i) {
  return ControlPointAddress(kInputToken, kz::Pan, i);
}
inline ControlPointAddress StripDelta() { return ControlPointAddress(0, 0, 1); }

// A strip index list of the given values.
inline StripIndexList IndexList(std::initializer_list<unsigned long> values) {
  StripIndexList list;
  for (unsigned long v : values) (void)list.AddTail(v);
  return list;
}
inline StripIndexList IndexRange(unsigned long first, unsigned long n) {
  StripIndexList list;
  for (unsigned long i = 0; i < n; i++) (void)list.AddTail(first + i);
  return list;
}

}  // namespace testing
}  // namespace vexo

#endif
