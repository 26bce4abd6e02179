// MixerSession.h: the one session of a mixer server that stands for the source of all
// control-point values: in the host daemon the in-memory store, in mixerd the frame session. It
// is a storage session of the server and, at the same time, the control-point gateway at the top
// of the chain that the client sessions use: it holds a basic gateway (and, with option bit 5, a
// reducer under it) as members. Client sessions register with the basic member and send their
// requests to it; the member keeps one record per subscribed address with the last value and
// forwards requests to this session's gateway operations, which the concrete session implements.
// Values travel back through ControlPointsUpdated to the update target (the basic member, or the
// reducer, which passes them on to it), which tells every subscribed client session.
//
// With option bit 7 the session follows the address of the frames' UDP meter broadcast (a
// BroadcastAddressNotifier on the client gateway) and the client gateway takes its meters from
// that broadcast, through the metering sockets CreateUDPSocketObject makes.
//
// Ownership: the session owns both member gateways and the notifier; the proxy references
// between them and to the session are uncounted. The members are destroyed (basic first) before the storage part.
// Never hold the session in a Ref of its own class (it has two counted bases): servers hold it
// as a session.
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_MIXERSESSION_H
#define VEXO_MIXERD_MIXERSESSION_H

#include "app/gateways/BasicControlPointValueUpdateGateway.h"
#include "app/gateways/ReducerControlPointValueUpdateGateway.h"
#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "korvel/reflector/StorageReflectSession.h"

namespace vexo {

class BroadcastAddressNotifier;

class MixerSession : public korvel::StorageReflectSession,
                     public IControlPointValueUpdateGateway,
                     public IBroadcastUDPSocketProvider {
 public:
  // name is copied; options is the option word (bits 5 and 7 are read here). Not connected,
  // depths 0.
  MixerSession(const korvel::String& name, uint32 options);
  ~MixerSession() override;

  // ---- Session
  // Sets connected, tells the update target GatewayConnected, then attaches as a storage session.
  status_t AttachedToServer() override;
  // Shuts the member gateways down (subscriptions dropped, subscribers told), switches UDP
  // metering off (its socket session ends), then detaches.
  void AboutToDetachFromServer() override;
  // A message another session passes on goes to this session's own connection, except the cue
  // reports 'vxr3'/'vxr4' and the notices 'mix0' to 'mix3'.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // Only a session with a frame connection gets it: logs the loss, disconnects the gateways and,
  // when the session is to be removed, ends the server loop.
  bool ClientConnectionClosed() override;
  // Nothing: a concrete session overrides it where its connection sends anything.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;
  const char* GetTypeName() const override { return "MixerSession"; }

  // ---- Gateway operations it implements itself
  void BeginGatewayOperationBatch(const korvel::String& name) override;
  status_t EndGatewayOperationBatch() override;
  void BeginGatewayMessageReceivedBatch() override;
  void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                            const IControlPointValueSet& values) override;
  bool IsUpdateFromLocal() const override { return _localUpdateDepth > 0; }
  void ControlPointValuesRequestReturned(const korvel::String& tag,
                                         const IControlPointAddressSet* addresses,
                                         const IControlPointValueSet* values) override;
  void EndGatewayMessageReceivedBatch() override;
  const ControlPointValue* GetSubscribedLocalValue(
      const ControlPointAddress& address) const override;
  bool IsConnected() const override { return _connected; }
  // Subscribers register with the client gateway, not here: these do nothing.
  void GatewayDisconnected() override {}
  void GatewayConnected() override {}
  void GatewayShutdown() override {}
  void RegisterSubscriber(IControlPointValueSubscriber*, bool) override {}
  void UnregisterSubscriber(IControlPointValueSubscriber*) override {}
  // An empty reference: the host build receives no meters (mixerd's session overrides it).
  BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway* gateway,
                                                    uint32 sourceAddress) override;

  // SetControlPointValuesAux: a write made on behalf of a local subscriber (may be null): raises
  // the local-update depth while the client gateway writes with flags 0; its result.
  status_t SetControlPointValuesAux(const IControlPointAddressSet& addresses,
                                    IControlPointValueSet& values,
                                    IControlPointValueSubscriber* subscriber);

  // The gateway the client sessions register with and send their requests to.
  BasicControlPointValueUpdateGateway& GetClientGateway() { return _clientGateway; }
  // Where received values, request results and connection news go.
  IControlPointValueUpdateGateway* GetUpdateTarget() const { return _updateTarget; }
  ReducerControlPointValueUpdateGateway& GetReducer() { return _reducer; }
  // The follower of the meter source; null without option bit 7.
  const BroadcastAddressNotifier* GetBroadcastAddressNotifier() const {
    return _broadcastAddressNotifier;
  }

  const korvel::String& GetName() const { return _name; }
  uint32 GetOptions() const { return _options; }

  // The recall depth: raised by a client session around a recall command.
  void BeginRecall() { _recallDepth++; }
  void EndRecall() { _recallDepth--; }
  int32 GetRecallDepth() const { return _recallDepth; }

 private:
  korvel::String _name;
  // Declared before the client gateway so that the client gateway is destroyed first.
  ReducerControlPointValueUpdateGateway _reducer;
  BasicControlPointValueUpdateGateway _clientGateway;
  IControlPointValueUpdateGateway* _updateTarget;
  // Owned; deleted before the client gateway it is registered with.
  BroadcastAddressNotifier* _broadcastAddressNotifier;
  bool _connected;
  uint32 _options;
  int32 _localUpdateDepth;
  int32 _recallDepth;
};

}  // namespace vexo

#endif
