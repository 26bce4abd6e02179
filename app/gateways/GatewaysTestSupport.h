// GatewaysTestSupport.h: helpers for the tests of this folder and of the folders built on it: a
// recording subscriber and small set builders, beside the recording transmitter and log catcher
// of LinkTestSupport.h.
#ifndef VEXO_GATEWAYS_GATEWAYSTESTSUPPORT_H
#define VEXO_GATEWAYS_GATEWAYSTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/LinkTestSupport.h"
#include "app/gateways/NetworkLink.h"
#include "app/util/SetsCommand.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace testing {

constexpr int16 kInputToken = -114;
constexpr int16 kLevelToken = -94;
constexpr int16 kMuteToken = -91;

// (Input, Level, i).
inline ControlPointAddress Fader(int16 i) {
  return ControlPointAddress(kInputToken, kLevelToken, i);
}
// (Input, Meter, i).
inline ControlPointAddress InputMeter(int16 i) { return ControlPointAddress(kInputToken, -88, i); }

inline ControlPointValue FloatValue(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

inline ControlPointValue Int32Value(int32 i) {
  ControlPointValue v;
  v.SetInt32(i);
  return v;
}

// A list set of faders first .. first + n - 1.
inline ListAddressSet Faders(int16 first, int16 n) {
  ListAddressSet set;
  for (int16 i = 0; i < n; i++) (void)set.AddAddress(Fader(static_cast<int16>(first + i)));
  return set;
}

// The addresses a set yields, in order.
inline std::vector<ControlPointAddress> AddressesOf(const IControlPointAddressSet& set) {
  std::vector<ControlPointAddress> out;
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return out;
  for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) out.push_back(*a);
  return out;
}

// The addresses of the index-th "a" of a sets command (rebuilt through the factory).
inline std::vector<ControlPointAddress> AddressesOf(const korvel::Message& msg, uint32 index = 0) {
  ControlPointAddressSetRef set = GetAddressSet(msg, index);
  return set() ? AddressesOf(*set) : std::vector<ControlPointAddress>();
}

// The first n values of field "v" (or fieldName).
inline std::vector<ControlPointValue> ValuesOf(const korvel::Message& msg, uint32 n,
                                               const char* fieldName = nullptr) {
  std::vector<ControlPointValue> out;
  ControlPointValueSetRef set = GetValueSet(msg, 0, fieldName);
  if (!set()) return out;
  ControlPointValueSetIterator it;
  if (set->GetIterator(it) != korvel::B_NO_ERROR) return out;
  for (const ControlPointValue* v; out.size() < n && (v = it.GetNextValue()) != nullptr;) {
    out.push_back(*v);
  }
  return out;
}

// Records what the gateway calls back.
class RecordingSubscriber : public IControlPointValueSubscriber {
 public:
  struct Update {
    ControlPointAddress address;
    ControlPointValue value;
    bool fromLocal;
  };
  struct Result {
    std::string tag;
    bool hasSets;
    uint32 numAddresses;
  };

  explicit RecordingSubscriber(IControlPointValueUpdateGateway* gateway, bool batches = true)
      : IControlPointValueSubscriber(gateway, batches) {}

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override {
    updates.push_back({address, value, GetMixerGateway()->IsUpdateFromLocal()});
  }
  void ControlPointValueUpdateBatchCompleted() override { completions++; }
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override {
    results.push_back({tag.Cstr(), addresses != nullptr && values != nullptr,
                       addresses ? addresses->GetSize() : 0});
  }
  void MixerGatewayConnectionStateChanged() override {
    stateChanges.push_back(GetMixerGateway()->IsConnected());
    updatesAtStateChange.push_back(updates.size());
  }

  std::vector<Update> updates;
  std::vector<Result> results;
  std::vector<bool> stateChanges;
  std::vector<size_t> updatesAtStateChange;
  int completions = 0;
};

// Builds meter broadcast datagrams: a header with a key, then sections.
class MeterDatagram {
 public:
  explicit MeterDatagram(uint8 key) : _bytes{'M', 'T', 0, 0, key, 0} {}
  MeterDatagram& Section(int16 category, int16 kind, int16 first, std::vector<uint8> values,
                         int32 count = -1, int16 slot4 = 0) {
    for (int16 v : {category, kind, first, slot4}) Put16(static_cast<uint16>(v));
    Put16(static_cast<uint16>(count < 0 ? values.size() : count));
    _bytes.insert(_bytes.end(), values.begin(), values.end());
    return *this;
  }
  MeterDatagram& Raw(std::vector<uint8> bytes) {
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  korvel::ByteBufferRef Buffer() const {
    return korvel::GetByteBufferFromPool(static_cast<uint32>(_bytes.size()), _bytes.data());
  }
  const std::vector<uint8>& Bytes() const { return _bytes; }

 private:
  void Put16(uint16 v) {
    _bytes.push_back(static_cast<uint8>(v));
    _bytes.push_back(static_cast<uint8>(v >> 8));
  }
  std::vector<uint8> _bytes;
};

// A UDP socket bound to the loopback address ip (host order), so that what it sends comes from
// that sender; -1 on failure.
inline int UDPSenderFrom(uint32 ip) {
  const int sock = korvel::CreateUDPSocket();
  if (sock >= 0 && korvel::BindUDPSocket(sock, 0, nullptr, ip) != 0) {
    korvel::CloseSocket(sock);
    return -1;
  }
  return sock;
}

}  // namespace testing
}  // namespace vexo

#endif
