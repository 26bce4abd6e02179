// NetworkControlPointValueUpdateGateway.h: the bottom of every control-point chain that talks to
// a mixer control server over a network link: each operation becomes command messages of the
// mixer control protocol handed to the link's transmitter, and the server's replies become
// upward callbacks on the gateway above (this gateway's proxy target).
//
// Commands ("a" = address set archive, "v" = value set archive, the i-th value for the i-th
// address): 'vxt1' subscribe "a"; 'vxt2' unsubscribe "a"; 'vxt3' unsubscribe everything; 'vxt4'
// write "a", "v", "flags" (int32, only when not 0); 'vxt7' request "a", "k" (tag), "flags";
// 'vxt=' cancel "k"; 'vxtC' copy ("a" item 0 sources, item 1 destinations); 'vxtF' add deltas
// "a", "v", "minv", "maxv" (value set archives, only when given). Replies: 'vxr1' "a", "v"
// (these addresses now hold these values); 'vxr2' "k", "a", "v" (the answer to request "k").
//
// Subscription sets above the subscribe limit are cut into messages of at most the limit. Value
// writes of up to 32 addresses are merged while the link's output queue is busy and go out, each
// address once with its last value, at the next flush; every other command that could overtake
// them (subscribe, add, copy, request, raw message) flushes them first.
//
// One thread (the link's), no lock. The transmitter is not owned and must outlive the gateway.
#ifndef VEXO_GATEWAYS_NETWORKCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXO_GATEWAYS_NETWORKCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "app/gateways/NetworkLink.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// Command and reply codes of the mixer control protocol.
constexpr uint32 MIXER_COMMAND_ADD_SUBSCRIPTION = korvel::FourCC("vxt1");
constexpr uint32 MIXER_COMMAND_REMOVE_SUBSCRIPTION = korvel::FourCC("vxt2");
constexpr uint32 MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS = korvel::FourCC("vxt3");
constexpr uint32 MIXER_COMMAND_SET_VALUES = korvel::FourCC("vxt4");
constexpr uint32 MIXER_COMMAND_REQUEST_VALUES = korvel::FourCC("vxt7");
constexpr uint32 MIXER_COMMAND_CANCEL_REQUEST = korvel::FourCC("vxt=");
constexpr uint32 MIXER_COMMAND_COPY_VALUES = korvel::FourCC("vxtC");
constexpr uint32 MIXER_COMMAND_ADD_VALUES = korvel::FourCC("vxtF");
constexpr uint32 MIXER_REPLY_VALUES_UPDATED = korvel::FourCC("vxr1");
constexpr uint32 MIXER_REPLY_REQUEST_RESULTS = korvel::FourCC("vxr2");

// Field names of the protocol beside "a" and "v".
extern const char* const MIXER_FIELD_FLAGS;     // "flags"
extern const char* const MIXER_FIELD_TAG;       // "k"
extern const char* const MIXER_FIELD_MINIMUMS;  // "minv"
extern const char* const MIXER_FIELD_MAXIMUMS;  // "maxv"

// The subscribe limit of a link without one.
constexpr uint32 kNoSubscribeLimit = 0xFFFFFFFF;

// The largest write that is merged while the link is busy.
constexpr uint32 kMaxMergedWriteSize = 32;

class NetworkControlPointValueUpdateGateway : public ProxyControlPointValueUpdateGateway,
                                              public INetworkReceiver,
                                              public INetworkDataGenerator {
 public:
  // transmitter (not owned, may be null: every send then fails); upward is the gateway above.
  NetworkControlPointValueUpdateGateway(INetworkTransmitter* transmitter,
                                        const ControlPointValueUpdateGatewayRef& upward,
                                        NetworkLinkTag tag, uint32 subscribeLimit);
  NetworkControlPointValueUpdateGateway(NetworkLinkTag tag, uint32 subscribeLimit);
  // Merged values that wait are dropped unsent.
  ~NetworkControlPointValueUpdateGateway() override;

  void SetTransmitter(INetworkTransmitter* transmitter) { _transmitter = transmitter; }
  NetworkLinkTag GetLinkTag() const { return _tag; }
  uint32 GetSubscribeLimit() const { return _subscribeLimit; }
  bool IsSubscribed() const { return _subscribed; }
  uint32 GetNumPendingValues() const { return _pendingValues.GetNumItems(); }

  // ---- Downward operations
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
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
  void BeginGatewayOperationBatch(const korvel::String& name) override;
  status_t EndGatewayOperationBatch() override;
  bool IsConnected() const override { return _connected; }
  void RegisterSubscriber(IControlPointValueSubscriber*, bool) override {}
  void UnregisterSubscriber(IControlPointValueSubscriber*) override {}
  // Answered by the gateways above; never asked of this one.
  bool IsUpdateFromLocal() const override { return false; }
  const ControlPointValue* GetSubscribedLocalValue(const ControlPointAddress&) const override {
    return nullptr;
  }

  // ---- Link side
  void BeginNetworkReceiveBatch(NetworkLinkTag tag) override;
  // Decodes one reply: 0 for 'vxr1' and 'vxr2' (a reply missing a set or its tag is dropped),
  // -1 for an empty reference or any other code.
  status_t MessageReceivedFromNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override;
  void EndNetworkReceiveBatch(NetworkLinkTag tag) override;
  void ConnectedToNetwork(NetworkLinkTag tag) override;
  // Merged values that wait are kept for the next flush.
  void DisconnectedFromNetwork(NetworkLinkTag tag) override;
  bool HasPendingData() const override { return _pendingValues.HasItems(); }
  // Flushes the merged values when the link's queue (asked with this link's tag) is empty.
  void GeneratePendingData() override;

 private:
  status_t Send(const korvel::MessageRef& msg);
  status_t SendChopped(uint32 code, const IControlPointAddressSet& addresses);
  status_t SendSetValues(const IControlPointAddressSet& addresses,
                         const IControlPointValueSet& values, uint32 flags);
  status_t FlushMergedValues();

  INetworkTransmitter* _transmitter;
  NetworkLinkTag _tag;
  bool _connected;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> _pendingValues;
  uint32 _pendingFlags;
  uint32 _subscribeLimit;
  bool _subscribed;
};

}  // namespace vexo

#endif
