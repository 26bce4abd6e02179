// LemurRebootDetectSession.h: cued's watch over the Lemur controllers that have been given a
// project. While at least one is watched it sends the OSC ping "/lemur" once a second (the first
// five seconds after the first activation) to the ping target (the broadcast address by default)
// from its UDP socket, and reads the replies there. A watched controller that answers as if it had
// just restarted (",sii" with a second integer of 0), past its hold-off and with no transfer to it
// under way, gets an empty placeholder project uploaded to its upload port, after which it is
// reported as back online. It also keeps the OSC-state resends that finished uploads ask for and
// passes each, when due, to the mixer monitor as 'vxtU' {"ip"}.
//
// Other sessions find it by its node "lemurreboot". One thread, the server loop's.
#ifndef VEXO_CUED_LEMURREBOOTDETECTSESSION_H
#define VEXO_CUED_LEMURREBOOTDETECTSESSION_H

#include "app/cued/CueServer.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

constexpr const char* LEMUR_REBOOT_NODE = "lemurreboot";
// The controllers' ports: pings and replies, and placeholder uploads (words may move both).
constexpr korvel::uint16 LEMUR_DEFAULT_PING_PORT = 8001;
constexpr korvel::uint16 LEMUR_DEFAULT_UPLOAD_PORT = 8002;
constexpr korvel::uint32 LEMUR_DEFAULT_PING_TARGET = 0xFFFFFFFF;  // 255.255.255.255
// The largest reply read.
constexpr korvel::uint32 LEMUR_REPLY_DATAGRAM_SIZE = 2048;
// The ping datagram: "/lemur" and two zero bytes.
constexpr korvel::uint32 LEMUR_PING_SIZE = 8;
// The name of the placeholder project uploaded to a restarted controller.
constexpr const char* LEMUR_PLACEHOLDER_NAME = "(no project sent)";
// Failed pings logged one by one before the suppression line.
constexpr korvel::uint32 LEMUR_PING_ERRORS_LOGGED = 9;

// IsLemurRestartReply: whether the datagram is an OSC message "/lemur" with the type tags ",sii",
// well padded, whose second integer is 0. Short or badly padded replies are not.
bool IsLemurRestartReply(const korvel::uint8* bytes, korvel::uint32 size);

class LemurRebootDetectSession : public CueSession {
 public:
  using RunTimeClock = korvel::uint64 (*)();

  // bindPort: the socket's own port (0: any); pingIP, pingPort: where pings go; uploadPort: the
  // controllers' port for placeholder uploads.
  explicit LemurRebootDetectSession(korvel::uint16 bindPort = LEMUR_DEFAULT_PING_PORT,
                                    korvel::uint32 pingIP = LEMUR_DEFAULT_PING_TARGET,
                                    korvel::uint16 pingPort = LEMUR_DEFAULT_PING_PORT,
                                    korvel::uint16 uploadPort = LEMUR_DEFAULT_UPLOAD_PORT);
  ~LemurRebootDetectSession() override = default;

  // AttachedToServer: the storage attach (-1 on failure), then the node "lemurreboot".
  korvel::status_t AttachedToServer() override;
  bool HasBytesToOutput() const override { return false; }
  // DoInput: reads replies (see above); bytes read, or -1 without a socket.
  korvel::int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver,
                        korvel::uint32 maxBytes) override;
  korvel::int32 DoOutput(korvel::uint32) override { return 0; }
  // CreateDataIO: binds the socket to the bind port (shared), enables broadcast and wraps it in
  // a non-blocking UDP stream; a null reference (the caller keeps the socket) on any failure.
  korvel::DataIORef CreateDataIO(int socket) override;
  const char* GetTypeName() const override { return "Lemur Reboot Monitor"; }
  // AddOutgoingMessage: accepted and dropped: nothing goes out as messages.
  korvel::status_t AddOutgoingMessage(const korvel::MessageRef&) override {
    return korvel::B_NO_ERROR;
  }
  korvel::uint64 GetPulseTime(korvel::uint64 now, korvel::uint64 prevResult) override;
  // Pulse: the ping when due, then every due OSC-state resend.
  void Pulse(korvel::uint64 now, korvel::uint64 scheduledTime) override;

  // SetLemurAddressActive: starts (active) or stops watching the controller at ip. The first
  // active controller records sender as its transfer and plans the first ping five seconds out;
  // later ones only get their hold-off renewed.
  void SetLemurAddressActive(korvel::uint32 ip, bool active,
                             const korvel::AbstractReflectSessionRef& sender);
  // ScheduleOSCResend: the resend for ip due delayMicros from now; a watched controller's
  // hold-off moves to the same time.
  void ScheduleOSCResend(korvel::uint32 ip, korvel::uint64 delayMicros);
  // LemurHasBecomeAvailable: a placeholder upload to ip is out: handed to the frame project session
  // of the server, which recalls its cue; without one, only logged.
  void LemurHasBecomeAvailable(korvel::uint32 ip);

  void SetRunTimeClock(RunTimeClock clock) { _clock = (clock != nullptr) ? clock : _defaultClock; }

  korvel::uint16 GetBoundPort() const { return _boundPort; }
  korvel::uint64 GetNextPingTime() const { return _nextPingTime; }
  korvel::uint32 GetPingErrorCount() const { return _pingErrors; }
  bool IsLemurActive(korvel::uint32 ip) const { return _active.ContainsKey(ip); }
  // GetHoldOffTime: the stored time of a watched controller (0 when not watched).
  korvel::uint64 GetHoldOffTime(korvel::uint32 ip) const;
  // GetSendingSession: the transfer listed for ip, or a null reference.
  korvel::AbstractReflectSessionRef GetSendingSession(korvel::uint32 ip) const;
  // GetResendTime: the due time of ip's pending resend, or 0 when none is pending.
  korvel::uint64 GetResendTime(korvel::uint32 ip) const;

 private:
  void SendPing();
  void HandleReply(korvel::uint32 ip, const korvel::uint8* bytes, korvel::uint32 size);

  static RunTimeClock _defaultClock;
  RunTimeClock _clock;
  korvel::uint16 _bindPort;
  korvel::uint16 _boundPort;
  korvel::uint32 _pingIP;
  korvel::uint16 _pingPort;
  korvel::uint16 _uploadPort;
  korvel::Hashtable<korvel::uint32, korvel::uint64> _active;
  korvel::Hashtable<korvel::uint32, korvel::AbstractReflectSessionRef> _sending;
  korvel::Hashtable<korvel::uint32, korvel::uint64> _resends;  // sorted by due time
  korvel::uint64 _nextPingTime;
  korvel::uint32 _pingErrors;
  korvel::uint8 _buffer[LEMUR_REPLY_DATAGRAM_SIZE];
};

using LemurRebootDetectSessionRef = korvel::Ref<LemurRebootDetectSession>;

// FindRebootMonitor: the session that owns the node "lemurreboot" as seen from from, kept alive
// by keep; null when there is none or it is of another kind.
LemurRebootDetectSession* FindRebootMonitor(const korvel::StorageReflectSession& from,
                                            korvel::AbstractReflectSessionRef& keep);

}  // namespace vexo

#endif
