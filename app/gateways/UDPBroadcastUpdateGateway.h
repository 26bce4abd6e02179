// UDPBroadcastUpdateGateway.h: reception of the frames' UDP meter broadcast as a receive-only
// control-point gateway. One gateway per metering source (the IPv4 address of the mixer control
// server whose frames broadcast), shared by every window with that source through a process-wide
// registry; the basic gateway of a window subscribes its meter addresses here.
//
// Datagram (little-endian): "MT", 2 reserved bytes, key byte (the stream; a newer datagram of a
// key replaces an undecoded older one), 1 reserved byte, then sections: category token, kind
// token (Meter for levels, else e.g. Dynamics), first index, slot 4 value (int16 each), count
// (uint16), then count value bytes. Only the newest datagram per key is decoded, at the end of a
// burst, so that the console draws the newest frame however far it falls behind.
//
// Threads: the gateway, its registry and the socket object's notifications all run on the one
// thread that owns the gateways; nothing is locked.
#ifndef VEXO_GATEWAYS_UDPBROADCASTUPDATEGATEWAY_H
#define VEXO_GATEWAYS_UDPBROADCASTUPDATEGATEWAY_H

#include "app/gateways/CallbackRecord.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class UDPBroadcastUpdateGateway;

// Keyword tokens the datagram format relies on.
constexpr int16 kMeterToken = -88;
constexpr int16 kDynamicsToken = -83;

// The first listening port; the port of a source adds the low ten bits of its address.
constexpr uint16 kUDPBroadcastMeteringBasePort = 24000;

// The size of the buffers a socket object reads datagrams into.
constexpr uint32 kUDPBroadcastDatagramBufferSize = 1600;

// GetUDPBroadcastMeteringPort: 24000 + (source AND 0x3FF); 192.168.1.37 gives 24293.
uint16 GetUDPBroadcastMeteringPort(uint32 sourceAddress);

// IBroadcastUDPSocketObject: holding it keeps the receiving socket open.
class IBroadcastUDPSocketObject : public korvel::RefCountable {
 public:
  ~IBroadcastUDPSocketObject() override = default;

  // CreateUDPBroadcastReceiveSocket: a non-blocking UDP socket bound, with port sharing, on every
  // local address to the source's port (port -1) or to the given port (0: one the system
  // chooses, for tests); boundPort (may be null) receives the port bound. -1 on any failure,
  // with nothing left open. The caller owns the descriptor.
  static int CreateUDPBroadcastReceiveSocket(uint32 sourceAddress, int32 port = -1,
                                             uint16* boundPort = nullptr);
};

using BroadcastUDPSocketObjectRef = korvel::Ref<IBroadcastUDPSocketObject>;

// IBroadcastUDPSocketProvider: makes the socket object of a reception gateway.
class IBroadcastUDPSocketProvider {
 public:
  virtual ~IBroadcastUDPSocketProvider() = default;

  // CreateUDPSocketObject: a socket object that passes the datagrams from sourceAddress to
  // gateway's BroadcastUDPPacketReceived (and a null buffer after each burst); null on failure.
  virtual BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway* gateway,
                                                            uint32 sourceAddress) = 0;
};

// ReceiveBroadcastDatagrams: reads waiting datagrams from socket into pooled 1600-byte buffers
// until none waits or maxBytes have been read, passes those whose sender address is source to
// gateway (may be null: all dropped) and drops the others; after a burst that passed at least
// one, a null buffer ends it. Returns the number passed; bytesRead (may be null) gets the bytes
// read.
uint32 ReceiveBroadcastDatagrams(int socket, uint32 source, UDPBroadcastUpdateGateway* gateway,
                                 uint32 maxBytes, uint32* bytesRead = nullptr);

// PosixBroadcastUDPSocketObject: a socket object over a descriptor it owns (closed on
// destruction), for owners that run their own readiness loop: when the descriptor is readable
// the owner calls ReceivePendingDatagrams.
class PosixBroadcastUDPSocketObject : public IBroadcastUDPSocketObject {
 public:
  // gateway (not owned) holds this object and so outlives it.
  PosixBroadcastUDPSocketObject(int socket, uint32 sourceAddress,
                                UDPBroadcastUpdateGateway* gateway);
  ~PosixBroadcastUDPSocketObject() override;
  PosixBroadcastUDPSocketObject(const PosixBroadcastUDPSocketObject&) = delete;
  PosixBroadcastUDPSocketObject& operator=(const PosixBroadcastUDPSocketObject&) = delete;

  int GetSocket() const { return _socket; }

  // ReceivePendingDatagrams: ReceiveBroadcastDatagrams of every waiting datagram.
  uint32 ReceivePendingDatagrams();

 private:
  int _socket;
  uint32 _source;
  UDPBroadcastUpdateGateway* _gateway;
};

class UDPBroadcastUpdateGateway : public IControlPointValueUpdateGateway {
 public:
  // The subscribed indices of one category key, linked by distances so that decoding visits
  // only subscribed indices.
  class MeterCategoryBlock : public korvel::RefCountable {
   public:
    static constexpr int32 kNumIndices = 512;

    explicit MeterCategoryBlock(const ControlPointAddress& key);

    // Subscribes (add) or unsubscribes index for subscriber; -1 for an index outside 0 to 511,
    // a record that cannot be had or stored.
    status_t SetSubscription(int32 index, IControlPointValueSubscriber* subscriber, bool add,
                             BatchSubscriberTable* batchTable);
    // Takes subscriber off every index of the block.
    void RemoveSubscriberEverywhere(IControlPointValueSubscriber* subscriber);
    // Delivers the values of a section (first index, count bytes at values).
    void DeliverValues(int32 firstIndex, const uint8* values, uint32 count);

    int32 GetCount() const { return _count; }
    int32 GetLowest() const { return _lowest; }
    int32 GetHighest() const { return _highest; }
    // The subscribed index after index, or -1 (index must be subscribed).
    int32 GetNextSubscribedIndex(int32 index) const;

   private:
    void Unlink(int32 index);
    void Link(int32 index);

    ControlPointAddress _key;
    int32 _indexSlot;
    CallbackRecordRef _records[kNumIndices];
    uint16 _next[kNumIndices];
    uint16 _previous[kNumIndices];
    int32 _count;
    int16 _lowest;
    int16 _highest;
  };

  using MeterCategoryBlockRef = korvel::Ref<MeterCategoryBlock>;

  explicit UDPBroadcastUpdateGateway(uint32 sourceAddress);
  ~UDPBroadcastUpdateGateway() override;

  uint32 GetSourceAddress() const { return _source; }
  void SetSocketObject(const BroadcastUDPSocketObjectRef& socketObject) {
    _socketObject = socketObject;
  }
  uint32 GetNumRegisteredSubscribers() const { return _subscribers.GetNumItems(); }
  uint32 GetNumBlocks() const { return _blocks.GetNumItems(); }

  // BroadcastUDPPacketReceived: with a buffer (shared; kept until the burst ends), stores a
  // datagram of more than 5 bytes beginning "MT" as the pending one of its key; with null,
  // decodes every pending datagram in order of first arrival of its key and forgets them. 0.
  status_t BroadcastUDPPacketReceived(const korvel::ByteBufferRef& buffer);

  // CategoryKeyOf: the address with its first non-negative slot set to 0; -1 when it has none.
  static status_t CategoryKeyOf(const ControlPointAddress& address, ControlPointAddress& key,
                                int32& index);

  // IControlPointValueUpdateGateway, as a receive-only gateway.
  status_t SendMessageToGateway(const korvel::MessageRef&, IUpdateGatewaySubscriber*) override {
    return korvel::B_ERROR;
  }
  void GatewayShutdown() override {}
  bool IsConnected() const override { return true; }
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override;
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override;
  // Null: drops every block; else drops the subscriber from every block.
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override;
  status_t SetControlPointValues(const IControlPointAddressSet&, IControlPointValueSet&,
                                 IControlPointValueSubscriber*, uint32) override {
    return korvel::B_ERROR;
  }
  status_t AddControlPointValues(const IControlPointAddressSet&, IControlPointValueSet&,
                                 const IControlPointValueSet*, const IControlPointValueSet*,
                                 IControlPointValueSubscriber*) override {
    return korvel::B_ERROR;
  }
  status_t RequestControlPointValues(const korvel::String&, const ControlPointAddressSetRef&,
                                     uint32, IControlPointValueSubscriber*) override {
    return korvel::B_ERROR;
  }
  status_t CancelControlPointValuesRequest(const korvel::String&,
                                           IControlPointValueSubscriber*) override {
    return korvel::B_ERROR;
  }
  status_t CopyControlPointValues(const ControlPointAddressSetRef&,
                                  const ControlPointAddressSetRef&) override {
    return korvel::B_ERROR;
  }
  void ControlPointsUpdated(const IControlPointAddressSet&, const IControlPointValueSet&) override {
  }
  bool IsUpdateFromLocal() const override { return false; }
  void ControlPointValuesRequestReturned(const korvel::String&, const IControlPointAddressSet*,
                                         const IControlPointValueSet*) override {}
  const ControlPointValue* GetSubscribedLocalValue(const ControlPointAddress&) const override {
    return nullptr;
  }
  void RegisterSubscriber(IControlPointValueSubscriber* subscriber, bool flag) override;
  void UnregisterSubscriber(IControlPointValueSubscriber* subscriber) override;
  void GatewayDisconnected() override {}
  void GatewayConnected() override {}

  // The block of a category key, or null (for tests and diagnostics).
  const MeterCategoryBlock* GetBlock(const ControlPointAddress& key) const;

 private:
  status_t SetMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber, bool add);
  void DecodeDatagram(const korvel::ByteBuffer& datagram);

  uint32 _source;
  korvel::Hashtable<IControlPointValueSubscriber*, bool> _subscribers;
  korvel::Hashtable<ControlPointAddress, MeterCategoryBlockRef> _blocks;
  BroadcastUDPSocketObjectRef _socketObject;
  korvel::Hashtable<uint8, korvel::ByteBufferRef> _pendingDatagrams;
};

using UDPBroadcastUpdateGatewayRef = korvel::Ref<UDPBroadcastUpdateGateway>;

// GetUDPBroadcastMeteringReceptionGateway: the registry's gateway for sourceAddress; a new one
// (with its socket object from provider) when there is none. Null when the provider (or memory)
// gives none. The registry keeps the gateway alive; callers hold the plain pointer.
UDPBroadcastUpdateGateway* GetUDPBroadcastMeteringReceptionGateway(
    uint32 sourceAddress, IBroadcastUDPSocketProvider* provider);

// FlushUnusedUDPBroadcastMeteringReceptionGateways: drops from the registry every gateway with
// no registered subscriber (destroying it, and closing its socket, unless held elsewhere).
void FlushUnusedUDPBroadcastMeteringReceptionGateways();

}  // namespace vexo

#endif
