// BasicControlPointValueUpdateGateway.h: the control-point gateway that widgets, windows and
// server sessions talk to. It keeps one subscription record per subscribed address (so any
// number of subscribers of an address cost one subscription upstream), delivers server updates
// to exactly the subscribers of each address in batches, echoes local writes to the other local
// subscribers, answers requests per subscriber under the subscriber's own tag, blanks everything
// when the link goes down and subscribes everything again when it comes up, and can route meter
// addresses to a UDP metering gateway instead of upstream. Everything else goes to the upstream
// gateway (its proxy target).
//
// Request tags travel upstream as "<handle>:<tag>": the handle is a 32-bit number that the
// gateway gives each registered subscriber, written as eight letters 'A' to 'P'; an answer whose
// handle names no registered subscriber is dropped. No pointer ever travels on the wire.
//
// One thread (the console's GUI thread or a server's loop), no lock; callbacks run synchronously
// from inside the gateway's operations. Subscribers are not owned and must unregister (or be
// destroyed, which unregisters) before they go.
#ifndef VEXO_GATEWAYS_BASICCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXO_GATEWAYS_BASICCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "app/gateways/CallbackRecord.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/gateways/TagHandleRegistry.h"
#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// Keyword tokens that decide whether an address is a meter address.
constexpr int16 kLowLevelToken = -70;

// IsMeterAddress: slot 1 is Meter, or slot 2 is Meter while slot 1 is not LowLevel.
bool IsMeterAddress(const ControlPointAddress& address);

// The error line of a failed requery, spelled as the system has always logged it.
extern const char* const kRequeryFailedLogLine;

class BasicControlPointValueUpdateGateway : public ProxyControlPointValueUpdateGateway,
                                            public IControlPointValueSubscriber {
 public:
  // provider (not owned, may be null) answers IsAccessAllowed; upstream may be empty.
  BasicControlPointValueUpdateGateway(IAccessPolicyProvider* provider,
                                      const ControlPointValueUpdateGatewayRef& upstream);
  // Forgets open requests unanswered, leaves the metering gateway and releases unused ones.
  ~BasicControlPointValueUpdateGateway() override;

  // ---- Downward operations
  // -1 when an address could not be recorded (for want of memory): the walk stops there, and
  // only the addresses recorded before it go upstream. Otherwise 0 while not connected (the
  // subscription is only recorded), else the upstream result.
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override;
  // 0 while not connected (the subscription is only dropped locally), else the upstream result.
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override;
  // Like removal: 0 while not connected, else the upstream result.
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override;
  // Stamps the values with the outgoing time stamp when it is not 0 (the caller's set changes).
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
  void BeginGatewayOperationBatch(const korvel::String& name) override;
  // The upstream end's result (and -1 when the requery fails) for the outermost end, else 0.
  status_t EndGatewayOperationBatch() override;
  void BeginGatewayMessageReceivedBatch() override;
  void EndGatewayMessageReceivedBatch() override;
  void GatewayShutdown() override;
  bool IsConnected() const override { return _connected; }
  bool IsUpdateFromLocal() const override { return _localDeliveryDepth > 0; }
  const ControlPointValue* GetSubscribedLocalValue(
      const ControlPointAddress& address) const override;
  void RegisterSubscriber(IControlPointValueSubscriber* subscriber,
                          bool wantsBatchCompletions) override;
  void UnregisterSubscriber(IControlPointValueSubscriber* subscriber) override;

  // ---- Upward callbacks
  void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                            const IControlPointValueSet& values) override;
  void ControlPointValuesRequestReturned(const korvel::String& tag,
                                         const IControlPointAddressSet* addresses,
                                         const IControlPointValueSet* values) override;
  void GatewayConnected() override;
  void GatewayDisconnected() override;

  // ---- Access and subscriber side
  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override;
  // From the metering gateway: a new value of one address, delivered at once when it differs.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  // ---- Further operations
  // A disabled gateway behaves as disconnected.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return _enabled; }
  // Replaces the upstream gateway; subscriptions move only through the connection re-evaluation.
  void SetProxy(const ControlPointValueUpdateGatewayRef& upstream) override;
  void CallAccessPoliciesChangedOnAllSubscribers();
  // The record of each address gets the unset value; nobody is told.
  void ClearCachedValues(const IControlPointAddressSet& addresses);
  // Selects the UDP metering source (the mixer server's IPv4 address; 0 = off). 0, the current
  // source when it is unchanged, or -1 when no metering gateway could be had for the source
  // (meters then stay upstream).
  status_t SetUDPBroadcastMeteringSource(uint32 source, IBroadcastUDPSocketProvider* provider);
  // The source of the attached metering gateway; 0 when none.
  uint32 GetUDPBroadcastMeteringSource() const;
  // Hands a datagram (null: end of burst) to the attached metering gateway; -1 without one.
  status_t UDPBroadcastPacketReceived(const korvel::ByteBufferRef& buffer);
  // Answers (with null sets, when answer is true) and forgets every open request.
  void ClearPendingControlPointValuesRequests(bool answer);

  // Set by an owner while it handles a message on behalf of a stamped source, 0 otherwise.
  void SetOutgoingTimeStamp(uint32 stamp) { _outgoingTimeStamp = stamp; }
  uint32 GetOutgoingTimeStamp() const { return _outgoingTimeStamp; }

  // For tests and diagnostics.
  uint32 GetNumRecords() const { return _records.GetNumItems(); }
  uint32 GetNumRegisteredSubscribers() const { return _registry.GetNumItems(); }
  uint32 GetNumOpenRequests(IControlPointValueSubscriber* subscriber) const;
  // The eight letters that stand for subscriber in request tags; empty when not registered.
  korvel::String GetSubscriberTagPrefix(IControlPointValueSubscriber* subscriber) const;

 private:
  using RecordTable = korvel::Hashtable<const ControlPointAddress*, CallbackRecordRef>;
  using PointerFlagTable = korvel::Hashtable<const ControlPointAddress*, bool>;

  class TagTable : public korvel::RefCountable, public korvel::Hashtable<korvel::String, bool> {};
  using TagTableRef = korvel::Ref<TagTable>;
  struct SubscriberEntry {
    TagTableRef tags;
  };

  IControlPointValueUpdateGateway* GetMeteringGateway() const;
  IControlPointValueUpdateGateway* GetMeteringGatewayOrDummy() const;
  bool RoutesToMetering(const ControlPointAddress& address) const;
  void ReleaseRecord(const CallbackRecordRef& record);
  void LinkChanged(CallbackRecord* record);
  void UnlinkChanged(CallbackRecord* record);
  void DropAllRecords();
  void FlushControlPointUpdates();
  void FlushBatchUpdateSubscribers();
  void UpdateSubscribers(const IControlPointAddressSet& addresses,
                         const IControlPointValueSet& values,
                         IControlPointValueSubscriber* originator);
  void UpdateSubscribersRelative(const IControlPointAddressSet& addresses,
                                 const IControlPointValueSet& deltas,
                                 const IControlPointValueSet* minimums,
                                 const IControlPointValueSet* maximums,
                                 IControlPointValueSubscriber* originator);
  void UpdateConnected();
  void NotifyConnectionStateChanged();
  void SetControlsToBlank(bool metersOnly);
  status_t Requery();
  void CollectMeterRecords(PointerFlagTable& meters) const;
  void ForgetTag(SubscriberEntry& entry, const korvel::String& tag);

  RecordTable _records;
  RecordTable _releasedRecords;
  CallbackRecord* _changedHead;
  uint32 _receivedBatchDepth;
  korvel::Hashtable<IControlPointValueSubscriber*, SubscriberEntry> _registry;
  TagHandleRegistry<IControlPointValueSubscriber> _handles;
  BatchSubscriberTable _batchTable;
  korvel::Hashtable<ControlPointAddress, bool> _requery;
  uint32 _operationBatchDepth;
  bool _enabled;
  bool _upstreamConnected;
  bool _connected;
  uint32 _outgoingTimeStamp;
  uint32 _localDeliveryDepth;
  IAccessPolicyProvider* _provider;
};

}  // namespace vexo

#endif
