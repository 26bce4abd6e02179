// The mixer monitor: cued's connection to mixerd, its gateway and its relays.
#include "app/cued/MixerMonitorSession.h"

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::MessageRef;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;

namespace {

// Keeps one long-lived session to mixerd and moves traffic between it, the control point gateway
// and cued's other sessions. Incoming messages are relayed to the sessions under an internal code,
// handed to the project session, or given to the gateway. Outgoing gateway data is produced only
// once the session's own queue has drained. When the link drops, the session stays attached and
// its pulse retries until a connection completes, after which the greeting is sent again. This
// constant is the largest time value, so it means that no attempt is planned.
constexpr uint64 kNoReconnect = ~static_cast<uint64>(0);

ControlPointAddress SystemConfigAddress() { return ControlPointAddress(kz::System, kz::Config); }

}  // namespace

// Compares the first two slots only; whatever the other slots hold does not matter.
bool IsSystemConfigAddress(const ControlPointAddress& address) {
  return address.GetSlot(0) == kz::System && address.GetSlot(1) == kz::Config;
}

// Subscribes to the configuration before any link exists; the gateway hears of the link later, in
// AsyncConnectCompleted. A failed subscription is only logged, and the session goes on without
// configuration updates.
MixerMonitorSession::MixerMonitorSession()
    : _gateway(nullptr, this, kMixerLinkTag, MIXER_MONITOR_SUBSCRIBE_LIMIT),
      _reconnectTime(kNoReconnect),
      _connectedOnce(false) {
  SetMixerGateway(&_gateway, false);
  const SingleAddressSet systemConfig(SystemConfigAddress());
  if (_gateway.AddMixerSubscription(systemConfig, this) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "cued's mixerd session couldn't subscribe to the mixer configuration!\n");
  }
}

MixerMonitorSession::~MixerMonitorSession() {
  _config.Reset();
  // Before the gateway member goes: the subscriber base would unregister from it afterwards.
  SetMixerGateway(nullptr, false);
}

// The base class must attach first, because the node is created in this session's own part of the
// tree. Any failure is returned to the caller.
status_t MixerMonitorSession::AttachedToServer() {
  if (CueSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  MessageRef blank = korvel::GetMessageFromPool();
  if (!blank.IsValid()) return B_ERROR;
  return SetDataNode(MIXER_MONITOR_NODE, blank, true, true, false);
}

void MixerMonitorSession::AboutToDetachFromServer() {
  // Shut down while the session is still attached, before the base class takes it out of the
  // server.
  _gateway.GatewayShutdown();
  CueSession::AboutToDetachFromServer();
}

void MixerMonitorSession::MessageReceivedFromSession(AbstractReflectSession&,
                                                     const MessageRef& msg, void*) {
  // Only this one command from other sessions goes on to mixerd; other codes and null messages are
  // dropped.
  if (msg.IsValid() && msg->what == MIXER_COMMAND_RESEND_OSC_STATE) (void)AddOutgoingMessage(msg);
}

bool MixerMonitorSession::ClientConnectionClosed() {
  _gateway.DisconnectedFromNetwork(kMixerLinkTag);
  PlanForReconnect();
  // False keeps the session on the server, so that Pulse can reconnect it.
  return false;
}

// Runs after each successful connect, first or repeated, because a restarted mixerd knows nothing
// of the earlier greeting. The gateway learns of the link before the greeting is queued. Each
// greeting message is independent: if one cannot be built, it is skipped and the others still go
// out.
void MixerMonitorSession::AsyncConnectCompleted() {
  _connectedOnce = true;
  CueSession::AsyncConnectCompleted();
  _gateway.ConnectedToNetwork(kMixerLinkTag);

  MessageRef reports = korvel::GetMessageFromPool(MIXER_COMMAND_CUE_REPORTS_ON);
  if (reports.IsValid()) (void)AddOutgoingMessage(reports);

  MessageRef logLevel = korvel::GetMessageFromPool(MIXER_COMMAND_SET_LOG_LEVEL);
  if (logLevel.IsValid() &&
      logLevel->AddInt32(MIXER_FIELD_LOG_LEVEL, korvel::LOG_LEVEL_INFO) == B_NO_ERROR) {
    (void)AddOutgoingMessage(logLevel);
  }

  MessageRef setNode = korvel::GetMessageFromPool(korvel::PR_COMMAND_SETDATA);
  MessageRef blank = korvel::GetMessageFromPool();
  if (setNode.IsValid() && blank.IsValid() &&
      setNode->AddMessage(MIXER_MONITOR_NODE, blank) == B_NO_ERROR) {
    (void)AddOutgoingMessage(setNode);
  }
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "cued's mixerd session is now connected to mixerd.\n");
}

// Counts data pending in the gateway as output too; otherwise DoOutput might not be called to
// generate it.
bool MixerMonitorSession::HasBytesToOutput() const {
  return CueSession::HasBytesToOutput() || _gateway.HasPendingData();
}

korvel::int32 MixerMonitorSession::DoOutput(uint32 maxBytes) {
  // Asks the base class, not the override, whether the queue is empty. New data is generated only
  // then, so it does not pile up behind bytes still waiting on a slow link.
  if (!CueSession::HasBytesToOutput() && _gateway.HasPendingData()) {
    _gateway.GeneratePendingData();
  }
  return CueSession::DoOutput(maxBytes);
}

void MixerMonitorSession::MessageReceivedFromGateway(const MessageRef& msg, void*) {
  if (!msg.IsValid()) return;
  // Zero means no relay code was found, so the message falls through to the range check and then
  // to the gateway.
  uint32 relayed = 0;
  switch (msg->what) {
    case MIXER_STORAGE_PONG:
      relayed = CUE_INTERNAL_MIXER_PONG;
      break;
    case MIXER_REPLY_CUE_REPORT:
      relayed = CUE_INTERNAL_SUBCUES_RECALLED;
      break;
    case MIXER_REPLY_CUE_REPORT_2:
      relayed = CUE_INTERNAL_CUES_RECALLED;
      break;
    case MIXER_REPLY_LOG_LINES:
      relayed = CUE_INTERNAL_MIXER_LOG_LINES;
      break;
    default:
      break;
  }
  if (relayed != 0) {
    // The code is rewritten in the received message itself, so the sessions see the internal code
    // and not mixerd's.
    msg->what = relayed;
    BroadcastToAllSessions(msg, nullptr, true);
  } else if (msg->what >= CUE_COMMAND_FIRST && msg->what <= MIXER_MONITOR_LAST_PROJECT_COMMAND) {
    PassToProjectSession(msg);
  } else {
    (void)_gateway.MessageReceivedFromNetwork(msg, kMixerLinkTag);
  }
}

// Finds the project session by type and calls it directly. If there is none, the message is
// dropped.
void MixerMonitorSession::PassToProjectSession(const MessageRef& msg) {
  auto it = GetSessions();
  AbstractReflectSessionRef session;
  const char* id;
  while (it.GetNextKeyAndValue(id, session) == B_NO_ERROR) {
    CueProjectSession* project = dynamic_cast<CueProjectSession*>(session.GetItemPointer());
    if (project == nullptr) continue;
    // These references keep both sessions alive through the call, even if handling the message
    // removes one of them from the server.
    AbstractReflectSessionRef keepTarget(session);
    AbstractReflectSessionRef keepSelf(this);
    project->MessageReceivedFromSession(*this, msg, nullptr);
    return;  // one project session per server
  }
}

void MixerMonitorSession::BeginMessageReceivedFromGatewayBatch() {
  _gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
}

void MixerMonitorSession::EndMessageReceivedFromGatewayBatch() {
  _gateway.EndNetworkReceiveBatch(kMixerLinkTag);
}

// Returns the earlier of the base class's time and the planned attempt. With kNoReconnect the base
// time always stands.
uint64 MixerMonitorSession::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 base = CueSession::GetPulseTime(now, prevResult);
  return (_reconnectTime < base) ? _reconnectTime : base;
}

void MixerMonitorSession::Pulse(uint64 now, uint64 scheduledTime) {
  CueSession::Pulse(now, scheduledTime);
  // The pulse may have come for the base class, so an attempt that is not due yet is left for
  // later.
  if (now < _reconnectTime) return;
  if (_connectedOnce) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "cued's mixerd session is attempting reconnect to mixerd...\n");
  }
  // Cleared before the attempt, or each following pulse would start another one. An immediate
  // failure plans the next attempt below; a link lost later does so through
  // ClientConnectionClosed.
  _reconnectTime = kNoReconnect;
  InvalidatePulseTime();
  if (Reconnect() != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s: Couldn't reconnect!\n",
                    GetSessionDescriptionString().Cstr());
    PlanForReconnect();
  }
}

void MixerMonitorSession::PlanForReconnect() {
  // Uses the run-time clock, which Pulse's now is compared with. The pulse time must then be
  // invalidated so that the server asks GetPulseTime again.
  _reconnectTime = korvel::GetRunTime64() + MIXER_MONITOR_RECONNECT_DELAY;
  InvalidatePulseTime();
}

void MixerMonitorSession::ControlPointValueUpdated(const ControlPointAddress& address,
                                                   const ControlPointValue& value) {
  if (!IsSystemConfigAddress(address)) return;
  // A value of another type puts the blank configuration in place, so an outdated one does not
  // linger.
  _config = (value.GetType() == CPV_TYPE_CONFIG) ? value.GetConfig()
                                                 : ControlPointValue::_blankConfig;
}

status_t MixerMonitorSession::SendMessageToNetwork(const MessageRef& msg, NetworkLinkTag) {
  // Refuses the message when the session has no I/O gateway to carry it, so the caller learns that
  // it was not queued.
  if (!GetGateway().IsValid()) return B_ERROR;
  return AddOutgoingMessage(msg);
}

bool MixerMonitorSession::IsOutputQueueEmpty(NetworkLinkTag) const {
  // Calls the base version on purpose: this class's own HasBytesToOutput includes the gateway's
  // pending data, and the queue would then look busy because of data that has yet to be generated.
  return !CueSession::HasBytesToOutput();
}

}  // namespace vexo
