// MixerMonitorSession.h: cued's one client connection to the mixer server mixerd. The session
// connects out, reconnects two seconds after every loss, and owns the control-point gateway
// through which the project session reads the mixer (its value requests and subscriptions travel
// on this connection, the answers come back into the gateway). It is at the same time:
// - a subscriber of its own gateway, keeping the mixer's current configuration (the value of the
//   System Config point);
// - the relay of mixerd's reports into cued: cue and subcue recall reports, log lines and pongs
//   go to every session as the internal codes 'CdIq', 'CdIr', 'CdIt' and 'CdIv' (a console session
//   never passes those on), and the project commands mixerd sends on behalf of the frames go to
//   the project session;
// - the way out to mixerd for the other sessions of cued: a 'vxtU' is forwarded.
//
// On every connect it asks for cue and subcue recall reports ('vxt;') and for log lines up to
// level 4 ('vxt>'), and sets the node "mixermonitor" below its session on mixerd ('!Pc4'), by
// which mixerd knows cued's connection. Below its own node in cued's tree it keeps an empty node
// "mixermonitor", by which the other sessions of cued find it.
//
// One thread, the server loop's; the gateway is called only from it.
#ifndef VEXO_CUED_MIXERMONITORSESSION_H
#define VEXO_CUED_MIXERMONITORSESSION_H

#include "app/controlpoints/Config.h"
#include "app/cued/CueServer.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"

namespace vexo {

// The node name on both ends, the relayed codes and the forwarded request.
constexpr const char* MIXER_MONITOR_NODE = "mixermonitor";
constexpr korvel::uint32 CUE_INTERNAL_SUBCUES_RECALLED = korvel::FourCC("CdIq");
constexpr korvel::uint32 CUE_INTERNAL_CUES_RECALLED = korvel::FourCC("CdIr");
constexpr korvel::uint32 CUE_INTERNAL_MIXER_LOG_LINES = korvel::FourCC("CdIt");
constexpr korvel::uint32 CUE_INTERNAL_MIXER_PONG = korvel::FourCC("CdIv");
constexpr korvel::uint32 MIXER_COMMAND_RESEND_OSC_STATE = korvel::FourCC("vxtU");
// The mixer server's storage pong, relayed as 'CdIv'.
constexpr korvel::uint32 MIXER_STORAGE_PONG = korvel::FourCC("!Pr5");
// The project commands mixerd may send: 'CueA' up to and including this code.
constexpr korvel::uint32 MIXER_MONITOR_LAST_PROJECT_COMMAND = 0x43756584;

// The reconnect delay after a lost or refused connection, in microseconds.
constexpr korvel::uint64 MIXER_MONITOR_RECONNECT_DELAY = 2000000;
// At most this many addresses travel in one subscribe message.
constexpr korvel::uint32 MIXER_MONITOR_SUBSCRIBE_LIMIT = 100;

class MixerMonitorSession : public CueSession,
                            public IControlPointValueSubscriber,
                            private INetworkTransmitter {
 public:
  // The gateway is built on this session as its transmitter, the subscriber base is registered
  // with it, and System Config is subscribed. No reconnect planned, no configuration yet.
  MixerMonitorSession();
  // Drops the configuration and unregisters from the gateway before the gateway goes.
  ~MixerMonitorSession() override;

  // AttachedToServer: the storage attach, then the empty node "mixermonitor" (its status).
  korvel::status_t AttachedToServer() override;
  // AboutToDetachFromServer: the gateway shuts down (every subscriber, the project session's
  // too, is let go), then the storage detach.
  void AboutToDetachFromServer() override;
  // MessageReceivedFromSession: a 'vxtU' is queued for mixerd unchanged; the rest is dropped.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // ClientConnectionClosed: the gateway learns the link is down, the next attempt is planned;
  // false: the session stays.
  bool ClientConnectionClosed() override;
  // AsyncConnectCompleted: the gateway's connect (subscriptions re-sent), then 'vxt;', 'vxt>'
  // and '!Pc4', and the connected line.
  void AsyncConnectCompleted() override;
  // HasBytesToOutput: queued bytes, or coalesced data waiting in the gateway.
  bool HasBytesToOutput() const override;
  // DoOutput: with nothing queued, the gateway's coalesced data is generated first.
  korvel::int32 DoOutput(korvel::uint32 maxBytes) override;
  const char* GetTypeName() const override { return "Mixer Monitor"; }
  // MessageReceivedFromGateway: relays, project commands, and everything else to the gateway.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;
  void BeginMessageReceivedFromGatewayBatch() override;
  void EndMessageReceivedFromGatewayBatch() override;
  korvel::uint64 GetPulseTime(korvel::uint64 now, korvel::uint64 prevResult) override;
  // Pulse: when the reconnect time has come, a new connect (logged once the session has been
  // connected before).
  void Pulse(korvel::uint64 now, korvel::uint64 scheduledTime) override;

  // ControlPointValueUpdated: System Config sets the current configuration (the blank one for a
  // value that is no configuration); other addresses are ignored.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  // PlanForReconnect: the next attempt two seconds from now.
  void PlanForReconnect();

  CompleteControlPointValueUpdateGateway& GetControlPointGateway() { return _gateway; }
  // The configuration System Config last carried (empty before the first).
  const ConfigRef& GetCurrentConfig() const { return _config; }
  bool HasConnectedOnce() const { return _connectedOnce; }
  // The run time of the next attempt, or all bits set when none is planned.
  korvel::uint64 GetReconnectTime() const { return _reconnectTime; }

 private:
  // INetworkTransmitter, for the gateway.
  void BeginNetworkSendBatch(NetworkLinkTag) override {}
  void EndNetworkSendBatch(NetworkLinkTag) override {}
  korvel::status_t SendMessageToNetwork(const korvel::MessageRef& msg,
                                        NetworkLinkTag tag) override;
  bool IsOutputQueueEmpty(NetworkLinkTag tag) const override;

  // Hands msg to the project session of this server, as from this session.
  void PassToProjectSession(const korvel::MessageRef& msg);

  CompleteControlPointValueUpdateGateway _gateway;
  korvel::uint64 _reconnectTime;
  ConfigRef _config;
  bool _connectedOnce;
};

using MixerMonitorSessionRef = korvel::Ref<MixerMonitorSession>;

// IsSystemConfigAddress: whether the address's first two slots are System and Config.
bool IsSystemConfigAddress(const ControlPointAddress& address);

}  // namespace vexo

#endif
