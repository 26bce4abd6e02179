// HubCommands.cpp: the commands addressed to the hub itself (subsystem 30 hex), executed on the
// session that received them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/util/ReleaseVersion.h"
#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kztcpcomd/KZTCPComServer.h"

namespace kztcpcomd {

using korvel::LOG_LEVEL_DEBUG;
using korvel::LOG_LEVEL_ERROR;
using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using korvel::LogTime;

namespace {

// The deepest nesting of hub commands 6 and 7 the hub follows.
constexpr uint32 kMaxNestingDepth = 64;

// The shortest body of each command 0 to 20 (0: never executed).
constexpr uint8 kMinimumLength[21] = {7, 24, 8, 8, 7, 7, 5, 5, 0,  5, 5,
                                      0, 5,  5, 5, 5, 6, 5, 5, 10, 5};

// Joins two seven-bit bytes, low one first: 5 and 1 give 5 + 128 = 133.
uint16 Read14(const uint8* b) { return static_cast<uint16>(b[0] | (b[1] << 7)); }

// The names of the time-code preferences of hub command 16; "Unknown" for any other value.
constexpr const char* kRatePreferenceNames[3] = {"Best Guess", "29.97fps preferred",
                                                 "30fps preferred"};
constexpr const char* kDropFramePreferenceNames[3] = {"Detect from Stream", "Force Drop Frame",
                                                      "Force Non-Drop"};
const char* PreferenceName(const char* const (&names)[3], uint8 v) {
  return (v < 3) ? names[v] : "Unknown";
}

// Frame ids count from zero but are shown from one, so id 0 reads "Frame #1".
korvel::String FrameIDToString(uint8 id) {
  if (id == HUB_FRAME_ID_HOST_FRAME) return korvel::String("kzpraxemu");
  char buf[32];
  snprintf(buf, sizeof(buf), "Frame #%u", static_cast<unsigned>(id) + 1);
  return korvel::String(buf);
}

// The signed comparison sends 0 and every value with the top bit set to "(Unspecified)". Otherwise
// the low three bytes are printed, so 0x00010203 gives "v1.2.3".
korvel::String VersionToString(uint32 v) {
  if (static_cast<int32>(v) < 1) return korvel::String("(Unspecified)");
  char buf[48];
  snprintf(buf, sizeof(buf), "v%li.%li.%li", static_cast<long>((v >> 16) & 0xFF),
           static_cast<long>((v >> 8) & 0xFF), static_cast<long>(v & 0xFF));
  return korvel::String(buf);
}

// KNetAddress: the twelve address characters in groups of three joined by '.'; a text that reads
// as a positive number is rewritten without leading zeros.
korvel::String KNetAddress(const uint8* chars) {
  // Twelve characters, three dots and the terminator fill the 16 bytes exactly.
  char text[16];
  uint32 at = 0;
  for (uint32 g = 0; g < 4; g++) {
    if (g > 0) text[at++] = '.';
    for (uint32 i = 0; i < 3; i++) text[at++] = static_cast<char>(chars[3 * g + i]);
  }
  text[at] = '\0';
  // atol stops at the first dot, so only the first group decides: a text that starts with "000" or
  // a letter is returned unchanged.
  if (atol(text) <= 0) return korvel::String(text);
  unsigned parts[4] = {0, 0, 0, 0};
  const char* p = text;
  for (uint32 g = 0; g < 4 && p != nullptr; g++) {
    parts[g] = static_cast<unsigned>(strtoul(p, nullptr, 10));
    p = strchr(p, '.');
    if (p != nullptr) p++;
  }
  char out[32];
  snprintf(out, sizeof(out), "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return korvel::String(out);
}

// Reads the address from bytes 5 to 16, the port from 17 to 19 and the two link numbers from 20
// and 22. That makes 24 bytes, the minimum length the table gives command 1, so the caller must
// have checked it.
void OpenKNetLink(KZTCPComServer& server, const uint8* b) {
  const korvel::String address = KNetAddress(b + 5);
  // Three seven-bit bytes, low first, cut to 16 bits: 64, 62, 0 give 64 + 62 * 128 = 8000.
  const uint16 port = static_cast<uint16>(b[17] | (b[18] << 7) | (b[19] << 14));
  const uint16 c = Read14(b + 20);
  const uint16 s = Read14(b + 22);
  LogTime(LOG_LEVEL_INFO, "Opening KNet connection (c%i:s%i) to [%s:%lu]\n", c, s, address.Cstr(),
          static_cast<unsigned long>(port));
  const int sock =
      korvel::Connect(address.Cstr(), port, "KNet", false, GetHubTimings().connectTimeout);
  if (sock < 0) {
    LogTime(LOG_LEVEL_ERROR, "KNet connection failed!\n");
    return;
  }
  KZTCPComServerSession* session =
      new (std::nothrow) KZTCPComServerSession(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES, c, s);
  if (session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    // No session has taken the socket yet, so it has to be closed by hand on this path.
    korvel::CloseSocket(sock);
    return;
  }
  korvel::AbstractReflectSessionRef ref(session);
  if (server.AddNewSession(ref, sock) != korvel::B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "Couldn't add KNet session!\n");
    korvel::CloseSocket(sock);
  }
}

// ForEachKNetLink: fn(link) for every KNet link of the server, in table order, until it returns
// false.
template <typename F>
void ForEachKNetLink(KZTCPComServer& server, F fn) {
  // The walk runs over its own list of references, so fn may end a session without disturbing the
  // loop or freeing the link under it.
  korvel::Queue<korvel::AbstractReflectSessionRef> sessions;
  server.GetHubSessions(sessions);
  for (uint32 i = 0; i < sessions.GetNumItems(); i++) {
    KZTCPComSession* s = static_cast<KZTCPComSession*>(sessions[i]());
    if (s->GetClientType() == HUB_CLIENT_KNET && !fn(*s)) return;
  }
}

void CheckVersion(const uint8* b) {
  // The version uses full eight-bit bytes, low first, unlike the seven-bit numbers elsewhere: 3,
  // 2, 1, 0 give 0x00010203.
  const uint32 v = static_cast<uint32>(b[6]) | (static_cast<uint32>(b[7]) << 8) |
                   (static_cast<uint32>(b[8]) << 16) | (static_cast<uint32>(b[9]) << 24);
  const uint32 own = vexo::GetKZReleaseVersion();
  if (v == own) return;
  LogTime(LOG_LEVEL_WARNING,
          "KZ-GRX firmware version mismatch detected:  %s has %s, but %s has %s\n",
          FrameIDToString(GetFrameID()).Cstr(), VersionToString(own).Cstr(),
          FrameIDToString(b[5]).Cstr(), VersionToString(v).Cstr());
}

}  // namespace

// Checks the addressee, command number and length once, then dispatches on byte 4. The cases rely
// on those checks and read their fixed arguments from byte 5 on without testing n again; only
// optional trailing bytes get their own test. Commands 1, 13, 14 and 18 act only when
// senderAllowed is set.
void ExecuteHubCommand(KZTCPComSession& session, TCPComIOGatewayInfo& record, bool senderAllowed) {
  KZTCPComServer* server = dynamic_cast<KZTCPComServer*>(session.GetOwner());
  const uint8* b = record.bytes;
  const uint32 n = record.numBytes;
  if (server == nullptr || b == nullptr || n < 5) return;
  // The low six bits of byte 3 name the addressee; the upper two are ignored.
  const uint8 target = b[3] & 0x3F;
  if (target != GetFrameID() && target != HUB_FRAME_ID_HOST && target != HUB_FRAME_ID_ALL) return;
  const uint8 command = b[4];
  // The range test must stay first, because it guards the index into the 21-entry table. A new
  // command needs a length there that covers every byte its case reads, as 10 does for
  // CheckVersion, which reads up to b[9].
  if (command > 20 || kMinimumLength[command] == 0 || n < kMinimumLength[command]) return;
  switch (command) {
    case 0: {
      if (session.IsUpstream()) return;
      // The minimum of 7 covers type and index only; the sub-index is an optional eighth byte and
      // defaults to 0.
      const uint8 sub = (n > 7) ? b[7] : 0;
      session.SetClientFilterType(b[5], b[6], sub);
      LogTime(LOG_LEVEL_DEBUG, "Connection [%s] is now a %s client, index %u:%u\n",
              session.GetSessionIDString(), KZTCPComSession::ClientTypeName(b[5]),
              static_cast<unsigned>(b[6]), static_cast<unsigned>(sub));
      // Only the first client of these three types gets in here; once the master flag is set,
      // later ones skip the step.
      if (!IsMasterDaemon() &&
          (b[5] == HUB_CLIENT_CUED || b[5] == HUB_CLIENT_MIXERD || b[5] == HUB_CLIENT_KZPRAXEMU)) {
        SetIsMasterDaemon(true);
        server->BroadcastDeath(&session);
      }
      break;
    }
    case 1:
      if (senderAllowed) OpenKNetLink(*server, b);
      break;
    case 2: {
      const uint16 s = Read14(b + 5);
      // Several links can share both numbers, and each index is served once: links c1:s5, c1:s5
      // and c2:s5 get two forwards in all, not three.
      korvel::Hashtable<uint16, bool> served;
      ForEachKNetLink(*server, [&](KZTCPComSession& link) {
        if (link.GetKNetSNumber() == s && !served.ContainsKey(link.GetIndex())) {
          (void)served.Put(link.GetIndex(), true);
          (void)session.ForwardMessage(link, b + 7, n - 7);
        }
        return true;
      });
      break;
    }
    case 3: {
      const uint16 c = Read14(b + 5);
      ForEachKNetLink(*server, [&](KZTCPComSession& link) {
        if (link.GetIndex() != c) return true;
        (void)session.ForwardMessage(link, b + 7, n - 7);
        // Returning false ends the walk, so only the first link with this index gets the message,
        // whereas command 2 goes on through the table.
        return false;
      });
      break;
    }
    case 4:
    case 5: {
      const uint16 number = Read14(b + 5);
      ForEachKNetLink(*server, [&](KZTCPComSession& link) {
        // Command 4 matches the s number and command 5 the index; the walk goes on after a hit, so
        // every matching link is closed.
        if (((command == 4) ? link.GetKNetSNumber() : link.GetIndex()) == number) {
          LogTime(LOG_LEVEL_INFO, "Closing KNet connection (c%i:s%i)\n", link.GetIndex(),
                  link.GetKNetSNumber());
          link.EndSession();
        }
        return true;
      });
      break;
    }
    case 6:
    case 7:
      // A nested body can itself hold command 6 or 7, so this limit bounds the recursion: depth 63
      // still runs, depth 64 is dropped.
      if (session.GetNestingDepth() >= kMaxNestingDepth) {
        LogTime(LOG_LEVEL_ERROR, "Dropped a hub command nested more than %lu deep.\n",
                static_cast<unsigned long>(kMaxNestingDepth));
        return;
      }
      // Only the five header bytes are stripped; the inner message keeps the outer one's
      // timestamp.
      session.HandleNestedSysex(b + 5, n - 5, record.timestamp);
      break;
    // The session is both sender and receiver here, so the whole message is echoed back unchanged.
    case 9:
      (void)session.ForwardMessage(session, b, n);
      break;
    case 10:
      if (session.IsUpstream()) return;
      // With a TCP upstream the request goes through the session's gateway handling; otherwise
      // this hub answers by logging its own version.
      if (GetUpstreamConnectionType() == HUB_UPSTREAM_TCP) {
        session.HandleSysexFromGateway(record);
      } else {
        LogTime(LOG_LEVEL_INFO, "Server is %s\n",
                vexo::GetKZReleaseVersionTitle("VirtualKZ", true));
      }
      break;
    case 12: {
      const uint8 reply[] = {
          0x1F, 0x7E, 0x30, HUB_FRAME_ID_HOST, 0x00, 0x00, GetUpstreamConnectionType()};
      (void)session.ForwardMessage(session, reply, sizeof(reply));
      break;
    }
    case 13:
    case 14:
      if (!senderAllowed) return;
      KZTCPComServer::KillDaemons();
      server->BroadcastDeath(&session);
      // Both commands kill the daemons and broadcast the death; 14 differs only in arming a launch
      // afterwards.
      if (command == 14) server->ArmLaunch();
      break;
    case 15:
      (void)session.RegisterCustomPrefix(b + 5, n - 5);
      break;
    case 16: {
      const uint8 rate = b[5];
      // The drop-frame byte is optional, and a six-byte message selects 0, "Detect from Stream".
      const uint8 drop = (n > 6) ? b[6] : 0;
      SetTimeCodePreferences(rate, drop);
      LogTime(LOG_LEVEL_INFO, "Time Code Logic set to Rate=(%s) DropFrame=(%s).\n",
              PreferenceName(kRatePreferenceNames, rate),
              PreferenceName(kDropFramePreferenceNames, drop));
      break;
    }
    case 17:
      session.HandleSysexFromGateway(record);
      break;
    case 18: {
      if (!senderAllowed) return;
      korvel::MessageRef notice = korvel::GetMessageFromPool(HUB_FORCE_FAILOVER_NOTICE);
      if (!notice.IsValid()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return;
      }
      session.BroadcastToAllSessions(notice, nullptr, true);
      break;
    }
    case 19:
      CheckVersion(b);
      break;
    case 20:
      server->EvictDisallowedClients();
      break;
    // Commands 8 and 11 have length 0 in the table and are turned away before the switch, so no
    // value reaches this label.
    default:
      break;
  }
}

}  // namespace kztcpcomd
