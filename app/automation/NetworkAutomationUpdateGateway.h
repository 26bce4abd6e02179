// NetworkAutomationUpdateGateway.h: the bottom of every project-tree gateway chain. It turns each
// gateway operation into one command message of the project database command set for the server
// at the other end of one link, and the server's replies into callbacks of its one subscriber.
//
// Two kinds of server, fixed at construction: the project database server (paths go below the
// root clause "vtproj", and it knows the 'Cue?' commands) and a plain storage server (the host
// daemon: storage commands only, paths used as they are). Commands made inside an operation batch
// leave as one '!Pc=' batch command when the outermost batch ends; with batch tracking a named
// batch is followed by a marker ping, and the transmitter hears the name of the oldest batch the
// server has not finished (CurrentBatchNameChanged).
//
// Request and ping tags leave prefixed with the subscriber's handle (AutomationTagHandles.h);
// replies naming no current subscriber are dropped.
//
// The transmitter is not owned and must outlive the gateway. One thread (the one that owns the
// link), no lock; subscriber and transmitter are called synchronously from inside the operations.
#ifndef VEXO_AUTOMATION_NETWORKAUTOMATIONUPDATEGATEWAY_H
#define VEXO_AUTOMATION_NETWORKAUTOMATIONUPDATEGATEWAY_H

#include "app/automation/AutomationTagHandles.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "app/gateways/NetworkLink.h"

namespace vexo {

// Commands of the project database server.
constexpr uint32 CUE_COMMAND_SET_DATA = korvel::FourCC("CueB");
constexpr uint32 CUE_COMMAND_INSERT_DATA = korvel::FourCC("CueC");
constexpr uint32 CUE_COMMAND_REORDER_DATA = korvel::FourCC("CueD");
constexpr uint32 CUE_COMMAND_UPDATE_LAST_INSERTED = korvel::FourCC("CueE");
constexpr uint32 CUE_COMMAND_REMOVE_DATA = korvel::FourCC("CueH");
constexpr uint32 CUE_COMMAND_UPLOAD_VALUES = korvel::FourCC("CueI");

// The root clause of the project below the session on the project database server.
extern const char* const kProjectRootClause;  // "vtproj"

class NetworkAutomationUpdateGateway : public IAutomationUpdateGateway, public INetworkReceiver {
 public:
  // transmitter (not owned) sends every command with linkTag. Without a marker ping (memory) the
  // gateway works without batch tracking.
  NetworkAutomationUpdateGateway(bool plainStorage, bool trackBatches,
                                 INetworkTransmitter* transmitter, NetworkLinkTag linkTag);
  // Releases an open batch and the marker ping without sending them.
  ~NetworkAutomationUpdateGateway() override = default;

  // ---- IUpdateGateway
  void BeginGatewayOperationBatch(const korvel::String& name) override;
  // Sends the batch at the end of the outermost batch: 0, or -1 when it could not be sent. An end
  // without an open batch is logged and ignored.
  status_t EndGatewayOperationBatch() override;
  // Outside a batch: the transmitter's result (-1 without one); inside, appended to the batch.
  // msg is shared and not changed; the subscriber is not used.
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
  void GatewayShutdown() override;
  bool IsConnected() const override { return _connected; }

  // ---- IAutomationUpdateGateway (the commands of the command set)
  status_t AddAutomationSubscription(const korvel::String& path,
                                     const korvel::QueryFilterRef& filter,
                                     IAutomationSubscriber* subscriber, bool quiet) override;
  status_t RemoveAutomationSubscription(const korvel::String& path,
                                        const korvel::QueryFilterRef& filter,
                                        IAutomationSubscriber* subscriber) override;
  status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber* subscriber) override;
  status_t RequestAutomationNodeValues(const korvel::String& path,
                                       const korvel::QueryFilterRef& filter) override;
  status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>& paths,
                                         const korvel::Queue<korvel::QueryFilterRef>& filters,
                                         const korvel::String& tag, uint32 maxDepth,
                                         IAutomationSubscriber* subscriber) override;
  status_t CancelAutomationNodeSubtreesRequest(const korvel::String& tag,
                                               IAutomationSubscriber* subscriber) override;
  // 'CueI'; -1 on a plain storage link, which does not know the command.
  status_t UploadAutomationNodeValues(const korvel::String& path,
                                      const korvel::MessageRef& values) override;
  status_t UploadAutomationNodeValue(const korvel::String& path, const korvel::MessageRef& value,
                                     uint32 flags, const char* before, const char* cowKey) override;
  // 'CueE'; -1 on a plain storage link.
  status_t UpdateLastInsertedNodes(const korvel::MessageRef& data) override;
  status_t MoveIndexEntry(const korvel::String& path, const char* before) override;
  status_t PingServer(const korvel::String& tag, IAutomationSubscriber* subscriber) override;
  // Makes subscriber the one subscriber, replacing any other without callbacks.
  void RegisterSubscriber(IAutomationSubscriber* subscriber) override;
  void UnregisterSubscriber(IAutomationSubscriber* subscriber) override;

  // ---- INetworkReceiver
  // Decodes one reply: -1 without a subscriber or for a reply it does not decode, else 0 (or the
  // subscriber's result for a reply routed by "pingtag").
  status_t MessageReceivedFromNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override;
  void EndNetworkReceiveBatch(NetworkLinkTag tag) override;
  void ConnectedToNetwork(NetworkLinkTag tag) override;
  void DisconnectedFromNetwork(NetworkLinkTag tag) override;

  // ---- Path forms
  // DecoratePath: the server path of a user path ("vtproj/" in front on a project link).
  korvel::String DecoratePath(const korvel::String& path) const;
  // ConvertPathToUserSpace: turns a reported path ("/host/session/vtproj/default/cues/3") into a
  // user path ("default/cues/3"); unchanged on a plain link. -1 when the path is no project path.
  status_t ConvertPathToUserSpace(const korvel::String& path, korvel::String& userPath) const;

  bool IsPlainStorage() const { return _plainStorage; }
  bool IsTrackingBatches() const { return _batchMarkerPing.IsValid(); }
  // The names of sent batches whose marker has not come back, oldest first.
  const korvel::Queue<korvel::String>& GetPendingBatchNames() const { return _pendingBatchNames; }
  IAutomationSubscriber* GetSubscriber() const { return _subscriber; }

 private:
  bool IsRegistered(const IAutomationSubscriber* subscriber) const;
  void EnsureSubscriberInBatch();
  status_t SendCommand(const korvel::MessageRef& msg);
  void DecodeNodeData(const korvel::Message& msg);
  void DecodeIndexUpdates(const korvel::Message& msg);
  void DecodePong(const korvel::Message& msg);
  void DecodeSubtrees(const korvel::Message& msg);
  void NotifyBatchNameChanged(const korvel::String& name);

  bool _connected;
  bool _subscriberInBatch;
  const bool _plainStorage;
  INetworkTransmitter* _transmitter;
  const NetworkLinkTag _linkTag;
  korvel::int32 _batchDepth;
  korvel::MessageRef _batchMessage;
  korvel::String _batchName;
  IAutomationSubscriber* _subscriber;
  AutomationTagHandles _handles;
  korvel::MessageRef _batchMarkerPing;
  korvel::Queue<korvel::String> _pendingBatchNames;
};

}  // namespace vexo

#endif
