// The Lemur reboot monitor: pings, restart replies, placeholder uploads and OSC-state resends.
#include "app/cued/LemurRebootDetectSession.h"

#include <cstring>
#include <new>

#include "app/cued/KZ700CueProjectSession.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SendSupportFileSession.h"
#include "app/cued/UDPBroadcastSession.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

// The raw pointer is valid as long as the caller holds keep, which owns the reference. The result
// is null if no session matches or if the match is of another class.
LemurRebootDetectSession* FindRebootMonitor(const korvel::StorageReflectSession& from,
                                            korvel::AbstractReflectSessionRef& keep) {
  keep = from.FindMatchingSession(LEMUR_REBOOT_NODE, korvel::QueryFilterRef(), false);
  return dynamic_cast<LemurRebootDetectSession*>(keep.GetItemPointer());
}

using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::KORVEL_TIME_NEVER;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

namespace {

// These times are in microseconds, the unit of the run-time clock: 5 seconds to the first ping,
// then 1 second between pings, and 1 second in which replies from a newly activated address are
// ignored.
constexpr uint64 kFirstPingDelay = 5000000;
constexpr uint64 kPingInterval = 1000000;
constexpr uint64 kActivationHoldOff = 1000000;
// OSC strings end in a zero and are padded to a multiple of four, so the six characters take eight
// bytes.
const uint8 kPing[LEMUR_PING_SIZE] = {'/', 'l', 'e', 'm', 'u', 'r', 0, 0};
const uint8 kRestartHead[12] = {'/', 'l', 'e', 'm', 'u', 'r', 0, 0, ',', 's', 'i', 'i'};

// Compares instead of subtracting, because a 64-bit difference does not fit the int result.
int CompareDueTimes(const uint64& a, const uint64& b, void*) {
  return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

uint32 GetBigEndian32(const uint8* at) {
  return (static_cast<uint32>(at[0]) << 24) | (static_cast<uint32>(at[1]) << 16) |
         (static_cast<uint32>(at[2]) << 8) | static_cast<uint32>(at[3]);
}

}  // namespace

// Accepts an OSC message to "/lemur" with a string and two integers, of which the second must be
// 0. The first integer is not examined, and bytes after the second are allowed. The shortest match
// has 28 bytes: 16 of head, 4 for an empty string and 8 for the integers.
bool IsLemurRestartReply(const uint8* bytes, uint32 size) {
  // Address and type tags: "/lemur\0\0" and ",sii" with its terminator and padding.
  if (size < 16 || std::memcmp(bytes, kRestartHead, sizeof(kRestartHead)) != 0) return false;
  if (bytes[12] != 0 || bytes[13] != 0 || bytes[14] != 0 || bytes[15] != 0) return false;
  // The string: terminated, then zero-padded to a multiple of four.
  uint32 at = 16;
  while (at < size && bytes[at] != 0) at++;
  // The scan ran off the end without finding a terminator.
  if (at >= size) return false;
  // Rounds up past the terminator: one at offset 16 or 19 gives 20, one at 20 gives 24.
  const uint32 stringEnd = ((at + 1) + 3) & ~3u;
  if (stringEnd > size) return false;
  for (uint32 i = at; i < stringEnd; i++) {
    if (bytes[i] != 0) return false;
  }
  // stringEnd is at most size here, so the unsigned subtraction cannot wrap.
  if (size - stringEnd < 8) return false;
  return GetBigEndian32(bytes + stringEnd + 4) == 0;
}

// Each constructor copies this pointer, so a change affects just the sessions made afterwards.
LemurRebootDetectSession::RunTimeClock LemurRebootDetectSession::_defaultClock =
    &korvel::GetRunTime64;

LemurRebootDetectSession::LemurRebootDetectSession(uint16 bindPort, uint32 pingIP, uint16 pingPort,
                                                   uint16 uploadPort)
    : _clock(_defaultClock),
      _bindPort(bindPort),
      _boundPort(0),
      _pingIP(pingIP),
      _pingPort(pingPort),
      _uploadPort(uploadPort),
      _nextPingTime(KORVEL_TIME_NEVER),
      _pingErrors(0) {
  // SortByValue needs this to put the earliest resend first.
  _resends.SetValueCompareFunction(&CompareDueTimes);
}

status_t LemurRebootDetectSession::AttachedToServer() {
  if (CueSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  // This node is what FindRebootMonitor searches for, so the monitor can be found once it is
  // attached.
  return SetDataNode(LEMUR_REBOOT_NODE, GetBlankMessage(), true, true, false);
}

// Binds the session's UDP socket and enables broadcast, without which the system refuses to send
// to a broadcast address. The port actually bound is recorded only once the data IO exists.
korvel::DataIORef LemurRebootDetectSession::CreateDataIO(int socket) {
  uint16 bound = 0;
  if (korvel::BindUDPSocket(socket, _bindPort, &bound, 0, true) != B_NO_ERROR ||
      korvel::SetUDPSocketBroadcastEnabled(socket, true) != B_NO_ERROR) {
    return korvel::DataIORef();
  }
  korvel::DataIORef io = NewUDPDataIO(socket);
  if (io.IsValid()) _boundPort = bound;
  return io;
}

// Keeps the table of active addresses, each with the time until which its replies are ignored.
// Pings run while the table has an entry. Activating an address again renews its hold-off and
// leaves the ping schedule alone.
void LemurRebootDetectSession::SetLemurAddressActive(uint32 ip, bool active,
                                                     const AbstractReflectSessionRef& sender) {
  const uint64 now = _clock();
  if (active) {
    const bool wasEmpty = _active.IsEmpty();
    // For a first address activated at 10 s, replies count after 11 s and the first ping goes out
    // at 15 s.
    if (_active.Put(ip, now + kActivationHoldOff) == B_NO_ERROR && wasEmpty) {
      if (sender.IsValid()) (void)_sending.Put(ip, sender);
      _nextPingTime = now + kFirstPingDelay;
      InvalidatePulseTime();
    }
  } else if (_active.Remove(ip) == B_NO_ERROR && _active.IsEmpty()) {
    _nextPingTime = KORVEL_TIME_NEVER;
    InvalidatePulseTime();
  }
}

void LemurRebootDetectSession::ScheduleOSCResend(uint32 ip, uint64 delayMicros) {
  const uint64 due = _clock() + delayMicros;
  // There is one resend per address, so a new request replaces the old time. The table is sorted
  // again because GetPulseTime and Pulse look at its first entry.
  if (_resends.Put(ip, due) == B_NO_ERROR) (void)_resends.SortByValue();
  uint64* holdOff = _active.GetValue(ip);
  // Replies from an active address are ignored until the resend is due.
  if (holdOff != nullptr) *holdOff = due;
  InvalidatePulseTime();
}

void LemurRebootDetectSession::LemurHasBecomeAvailable(uint32 ip) {
  // The frame project session of this server recalls what the controller showed.
  korvel::ReflectServer* server = GetOwner();
  if (server != nullptr) {
    auto it = server->GetSessions();
    for (korvel::AbstractReflectSessionRef* s; (s = it.GetNextValue()) != nullptr;) {
      auto* project = dynamic_cast<KZ700CueProjectSession*>(s->GetItemPointer());
      if (project != nullptr) {
        // Holds the session while it works, in case the call removes it from the server. The
        // return right after means the iterator is not used again.
        korvel::AbstractReflectSessionRef keep(*s);
        project->LemurHasBecomeAvailable(ip);
        return;
      }
    }
  }
  // Reached when there is no server or when none of its sessions is a cue project.
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "Lemur at %s is back online (no cue recalled).\n",
                  korvel::Inet_NtoA(ip).Cstr());
}

uint64 LemurRebootDetectSession::GetHoldOffTime(uint32 ip) const {
  const uint64* t = _active.GetValue(ip);
  // 0 stands for an address that is not active.
  return (t != nullptr) ? *t : 0;
}

AbstractReflectSessionRef LemurRebootDetectSession::GetSendingSession(uint32 ip) const {
  const AbstractReflectSessionRef* s = _sending.GetValue(ip);
  return (s != nullptr) ? *s : AbstractReflectSessionRef();
}

uint64 LemurRebootDetectSession::GetResendTime(uint32 ip) const {
  const uint64* t = _resends.GetValue(ip);
  return (t != nullptr) ? *t : 0;
}

// Takes the earliest of the base class's time, the next ping and the first resend. Methods that
// change these times call InvalidatePulseTime so that this is asked again.
uint64 LemurRebootDetectSession::GetPulseTime(uint64 now, uint64 prevResult) {
  uint64 next = CueSession::GetPulseTime(now, prevResult);
  if (_nextPingTime < next) next = _nextPingTime;
  const uint64* firstResend = _resends.GetFirstValue();
  if (firstResend != nullptr && *firstResend < next) next = *firstResend;
  return next;
}

void LemurRebootDetectSession::SendPing() {
  const int sock = GetSessionSelectSocket();
  const int32 sent =
      (sock >= 0) ? korvel::SendDataUDP(sock, kPing, sizeof(kPing), false, _pingIP, _pingPort) : -1;
  // A missing socket, a failed send and a short send all count as errors. The size is cast to a
  // signed type because -1 would otherwise compare as a huge number and pass for success.
  if (sent >= static_cast<int32>(sizeof(kPing))) return;
  _pingErrors++;
  // Logs the first LEMUR_PING_ERRORS_LOGGED errors, then one notice, then nothing more, since a
  // dead network would fail again every second.
  if (_pingErrors <= LEMUR_PING_ERRORS_LOGGED) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error sending Lemur ping packet\n");
  } else if (_pingErrors == LEMUR_PING_ERRORS_LOGGED + 1) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Too many Lemur ping packet errors, I'll be suppressing them from now on.\n");
  }
}

void LemurRebootDetectSession::Pulse(uint64 now, uint64 scheduledTime) {
  CueSession::Pulse(now, scheduledTime);
  if (now >= _nextPingTime) {
    // Counted from now and not from the scheduled time, so a late pulse sends one ping instead of
    // a burst to catch up.
    _nextPingTime = now + kPingInterval;
    SendPing();
  }
  const uint32* ip;
  // The entries are in order of time, so the loop can stop at the first one not yet due. Each
  // entry handled is removed even if its message could not be made, which lets the loop end.
  while ((ip = _resends.GetFirstKey()) != nullptr && *_resends.GetFirstValue() <= now) {
    // Copied because the pointer refers to the table entry that is removed below.
    const uint32 target = *ip;
    korvel::MessageRef msg = korvel::GetMessageFromPool(MIXER_COMMAND_RESEND_OSC_STATE);
    if (msg.IsValid() && msg->AddInt32("ip", static_cast<int32>(target)) == B_NO_ERROR) {
      (void)SendMessageToMatchingSessions(msg, MIXER_MONITOR_NODE, korvel::QueryFilterRef(),
                                          false);
    } else {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
    (void)_resends.Remove(target);
  }
  InvalidatePulseTime();
}

// Starts a placeholder upload when an active address sends a restart reply, unless a transfer to
// it is still running.
void LemurRebootDetectSession::HandleReply(uint32 ip, const uint8* bytes, uint32 size) {
  AbstractReflectSessionRef* sending = _sending.GetValue(ip);
  if (sending != nullptr) {
    const SendSupportFileSession* transfer =
        dynamic_cast<const SendSupportFileSession*>(sending->GetItemPointer());
    // A finished or detached transfer is forgotten first, so it no longer blocks this very reply.
    if (transfer == nullptr || transfer->IsClosed() || transfer->GetOwner() == nullptr) {
      (void)_sending.Remove(ip);
    }
  }
  const uint64* holdOff = _active.GetValue(ip);
  // The hold-off must have passed completely: a reply at exactly that time is still ignored.
  if (holdOff == nullptr || _sending.ContainsKey(ip) || *holdOff >= _clock() ||
      !IsLemurRestartReply(bytes, size)) {
    return;
  }
  // The nothrow form gives a null pointer when memory runs out, which the check below relies on.
  // The upload gets no file buffer, just the placeholder name.
  AbstractReflectSessionRef upload(new (std::nothrow) SendSupportFileSession(
      LEMUR_PLACEHOLDER_NAME, SUPPORT_FILE_PROTOCOL_LEMUR, ip, _uploadPort, korvel::ByteBufferRef(),
      0, 0, true));
  if (!upload.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Recorded only if the session was added; the record then keeps further replies from starting a
  // second upload.
  if (AddNewConnectSession(upload, ip, _uploadPort) == B_NO_ERROR) {
    (void)_sending.Put(ip, upload);
  }
}

// Reads datagrams straight from the socket and hands each to HandleReply, without using the
// receiver. Returns the bytes read, or -1 without a socket.
int32 LemurRebootDetectSession::DoInput(korvel::AbstractGatewayMessageReceiver&, uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return -1;
  uint32 total = 0;
  while (total < maxBytes) {
    // The test of total lets at least one datagram through per call, even when the time slice is
    // already used up.
    if (total > 0 && IsTimeSliceExpired()) break;
    uint32 ip = 0;
    uint16 port = 0;
    const int32 got =
        korvel::ReceiveDataUDP(sock, _buffer, sizeof(_buffer), false, &ip, &port);
    // Nothing waiting and a receive error both end the loop, and the bytes read so far are still
    // returned.
    if (got < 1) break;
    total += static_cast<uint32>(got);
    // Handled before the next receive, which overwrites the same buffer.
    HandleReply(ip, _buffer, static_cast<uint32>(got));
  }
  return static_cast<int32>(total);
}

}  // namespace vexo
