// The hub link's gateway: what the frames send to cued, row by row, and the raw sysexes of 'CPrd'.
#include "app/cued/SysexKZ700CueProjectIOGateway.h"

#include <cstring>

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/kz700/SysexCodecs.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::LogTime;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint16;

namespace {

// Where the rows read their fields.
constexpr uint32 kAliasAt = 5;
// The alias field of a console request fills the twelve bytes 5 to 16, so its action byte comes
// right after it.
constexpr uint32 kActionAt = 17;
// Both bytes at 7F give 127 + 127 * 128 = 16383, the top of the 14-bit range, so real numbers end
// at 16382.
constexpr uint32 kFourteenBitUnknown = 16383;

// Reads b[0] and b[1] without a length check, so the caller must have tested the count first.
// Example: 2C 02 gives 44 + 2 * 128 = 300. The masks drop bit 7 of both bytes.
uint32 Fourteen(const uint8* b) { return static_cast<uint32>(b[0] & 0x7F) | ((b[1] & 0x7Fu) << 7); }
// Needs five bytes at b. No end is passed along, so the length tests in HostCommandReceived are
// what keep this read inside the message.
uint32 Groups(const uint8* b) { return ParseValueFromSysex(b, 5); }
// A 14-bit number where 16383 stands for "unknown".
int32 FourteenOrUnknown(const uint8* b) {
  const uint32 v = Fourteen(b);
  // The result is signed so that -1 cannot collide with a real number, which lies between 0 and
  // 16382.
  return (v == kFourteenBitUnknown) ? -1 : static_cast<int32>(v);
}

// TextEnd: the index of the NUL that ends the text at pos, or count when the message ends first.
uint32 TextEnd(const uint8* bytes, uint32 count, uint32 pos) {
  // Must come before the search: with pos past the end, the unsigned count - pos would wrap to a
  // huge length.
  if (pos >= count) return count;
  const void* nul = memchr(bytes + pos, 0, count - pos);
  // The index counts from the start of the message, not from pos, so callers can add 1 to it to
  // reach the field after the NUL.
  return (nul != nullptr) ? static_cast<uint32>(static_cast<const uint8*>(nul) - bytes) : count;
}
String TextAt(const uint8* bytes, uint32 count, uint32 pos) {
  // TextEnd returns count for a start past the end, and count - pos would then wrap. With pos 20
  // and count 18 the text is simply empty.
  if (pos >= count) return String();
  // The length is passed explicitly because a text that runs to the message end has no NUL behind
  // it.
  return String(reinterpret_cast<const char*>(bytes + pos), TextEnd(bytes, count, pos) - pos);
}

// The level a log line's "&<letter>" prefix names, or -1 for another letter.
int LevelOfLetter(char c) {
  switch (c) {
    case 'C':
    case 'c':
      return korvel::LOG_LEVEL_CRITICAL;
    case 'E':
    case 'e':
      return korvel::LOG_LEVEL_ERROR;
    case 'W':
    case 'w':
      return korvel::LOG_LEVEL_WARNING;
    case 'I':
    case 'i':
      return korvel::LOG_LEVEL_INFO;
    case 'D':
    case 'd':
      return korvel::LOG_LEVEL_DEBUG;
    case 'T':
    case 't':
      return korvel::LOG_LEVEL_TRACE;
    default:
      // On -1 LogLineReceived keeps the level of the command and leaves the two prefix characters
      // in the text.
      return -1;
  }
}

// AddWindowDetails: a 'Crew' under "winmsg" holding the present items (flag not 0); nothing when
// none is present. False when an add fails.
struct WindowDetail {
  const char* name;
  bool present;
  // Filled in by the callers even when the item is absent; it is read only when present is true.
  int32 value;
};
// Works in two passes: the first finds out whether a sub-message is needed at all, the second
// fills it. The sub-message is attached last, so a failed add leaves msg without a half-filled
// "winmsg".
bool AddWindowDetails(Message& msg, const WindowDetail* details, uint32 n) {
  bool any = false;
  for (uint32 i = 0; i < n; i++) any = any || details[i].present;
  // No present item is not a failure: the caller still sends its message, just without "winmsg".
  if (!any) return true;
  MessageRef sub = korvel::GetMessageFromPool(CUE_CONSOLE_WINDOW_DETAILS);
  if (!sub.IsValid()) return false;
  for (uint32 i = 0; i < n; i++) {
    // The present test stands first, so absent items are skipped without touching the sub-message.
    if (details[i].present && sub->AddInt32(details[i].name, details[i].value) != B_NO_ERROR) {
      return false;
    }
  }
  return msg.AddMessage("winmsg", sub) == B_NO_ERROR;
}

}  // namespace

// Kinds outside the three named ones, FLASH_KIND_UNMANAGED_PROJECT among them, fall through to the
// default, so log lines can be written for whatever kind byte arrives.
const char* GetFlashKindName(int32 kind) {
  switch (kind) {
    case FLASH_KIND_BOOT_SCRIPT:
      return "Boot Script";
    case FLASH_KIND_PROJECT:
      return "Project File";
    case FLASH_KIND_HTML_ARCHIVE:
      return "HTML ZIP File";
    default:
      return "Unknown File";
  }
}

uint32 GetFlashKindCode(int32 kind) {
  switch (kind) {
    case FLASH_KIND_BOOT_SCRIPT:
      return CUE_INTERNAL_BOOT_PARAMETERS;
    case FLASH_KIND_PROJECT:
      return CUE_COMMAND_LOAD_PROJECT;
    case FLASH_KIND_HTML_ARCHIVE:
      return CUE_INTERNAL_HTML_ARCHIVE;
    default:
      // DispatchFlashFile tests for this 0 on its own, so a message whose code happens to be 0
      // cannot match an unknown kind.
      return 0;
  }
}

SysexKZ700CueProjectIOGateway::SysexKZ700CueProjectIOGateway(SysexKZ700CueProjectSession* session)
    : _session(session), _pushPending(false), _flashKind(-1) {}

SysexKZ700CueProjectIOGateway::~SysexKZ700CueProjectIOGateway() { _flashBuffer.Clear(true); }

// Sorts a message by its subsystem byte. System messages are handled here or in LogLineReceived;
// host-protocol messages go to HostCommandReceived together with the whole message, because the
// handlers count their offsets from byte 0.
status_t SysexKZ700CueProjectIOGateway::SysexReceived(korvel::AbstractGatewayMessageReceiver&,
                                                      const uint8* b, uint32 n, int32 mode,
                                                      uint64*) {
  // The count test has to stand before the reads of b[0] and b[1]; it also covers the bytes 2 and
  // 3 read below. A null session ends the work here, so the handlers further down use _session
  // without testing it.
  if (_session == nullptr || mode != tqserverd::SYSEX_MODE_CHECKSUMMED || n < 4 ||
      b[0] != SYSEX_MANUFACTURER || b[1] != SYSEX_SECOND_HEADER) {
    return B_NO_ERROR;
  }
  if (b[2] == SYSSUB) {
    // Eight bytes are the least for a log line: the length in byte 6 and one text byte in byte 7.
    // LogLineReceived relies on this when it subtracts 7 from n.
    if (n < 8) return B_NO_ERROR;
    const uint8 command = b[5];
    if (command == CUE_FRAME_LOG_DEBUG || command == CUE_FRAME_LOG_INFO) {
      LogLineReceived(b, n);
    } else if (command == CUE_FRAME_HARDWARE_INFO && n >= 11 && b[4] <= 31) {
      (void)_session->HardwareInfoReceived(b[4], b + 11, n - 11);
    }
  } else if (b[2] == VT4SUB) {
    // Two layouts exist. With the host as target, byte 4 is the frame and byte 5 the command;
    // otherwise the command is already in byte 4 and its data starts at byte 5.
    const uint32 at = (b[3] == SYSEX_TARGET_HOST) ? 5 : 4;
    // Makes sure that the command byte itself exists; the length its data needs is tested per
    // command.
    if (n > at) HostCommandReceived(b[at], b, n);
  }
  return B_NO_ERROR;
}

// Cuts the text to its length, takes a level prefix off and adds the entry to the request of the
// current read. Nothing reaches the project log until FlushLogLines runs at the end of the batch.
void SysexKZ700CueProjectIOGateway::LogLineReceived(const uint8* b, uint32 n) {
  const uint32 length = b[6];
  if (length == 0) return;
  // The length byte is the sender's claim and may exceed what arrived. A length of 100 with three
  // text bytes yields three characters.
  const uint32 max = (length < n - 7) ? length : n - 7;
  String text(reinterpret_cast<const char*>(b + 7), max);
  int level = (b[5] == CUE_FRAME_LOG_DEBUG) ? korvel::LOG_LEVEL_DEBUG : korvel::LOG_LEVEL_INFO;
  // A lone "&" has no letter after it, so it is logged as plain text.
  if (text.Length() > 1 && text[0] == '&') {
    const int named = LevelOfLetter(text[1]);
    if (named >= 0) {
      level = named;
      // Skips exactly the "&" and the letter. Spaces after them go with the Trim below, so "&w
      // Disk" becomes "Disk" at warning level.
      text = String(text.Cstr() + 2);
    }
  }
  const VexoLogEntry entry(static_cast<uint8>(level), text.Trim(), b[4]);
  // The same request collects the lines of the whole read, which lets the session insert them in
  // one go.
  if (CueProjectSession::AddLogEntryToRequest(entry, _logRequest) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

void SysexKZ700CueProjectIOGateway::FlushLogLines() {
  if (!_logRequest.IsValid()) return;
  // The gateway gives up its reference before the session works on the request, so a line arriving
  // later starts a new request instead of growing this one.
  const MessageRef request = _logRequest;
  _logRequest.Reset();
  (void)_session->AddLogEntries(request);
  // Set whenever there was a request, whatever AddLogEntries returned; EndSysexReceivedBatch picks
  // it up right after this call.
  _pushPending = true;
}

// Dispatches on the command. Each case compares n with the highest byte it must read and returns
// when the message is shorter; optional trailing bytes are tested one by one and get a default.
// The caller guarantees a non-null _session.
void SysexKZ700CueProjectIOGateway::HostCommandReceived(uint8 command, const uint8* b, uint32 n) {
  SysexKZ700CueProjectSession& s = *_session;
  switch (command) {
    case CUE_FRAME_UPDATE_CUE_SUBCUES: {
      // Bytes 5 and 6 are the cue and byte 7 a flag, so eight bytes are the minimum. Bytes 8 and 9
      // may be absent and then count as 0.
      if (n < 8) return;
      const uint32 cue = Fourteen(b + 5);
      const bool a = b[7] != 0;
      const bool c = (n >= 9) && b[8] != 0;
      const int player = (n >= 10) ? b[9] : 0;
      // 16383 selects the current cue. The player number in byte 9 is used only on this path; a
      // cue named by its number ignores it.
      if (cue == kFourteenBitUnknown) {
        (void)s.UpdateAllSubcuesInCurrentCue(a, true, c, player);
      } else {
        (void)s.UpdateAllSubcuesInCue(cue, a, true, c);
      }
      return;
    }
    case CUE_FRAME_UPDATE_SUBCUE:
      if (n >= 7) (void)s.UpdateSubcue(Fourteen(b + 5), -1, -2, -1, nullptr, false);
      return;
    case CUE_FRAME_WINDOW_BY_TYPE:
      // The last mandatory byte is 28, the second half of the row number. The flip and edit-mode
      // parts behind it are optional.
      if (n >= 29) WindowByTypeRequested(b, n);
      return;
    case CUE_FRAME_WINDOW_BY_NAME:
      // Fixed fields end at byte 23, so 25 bytes leave at least one byte from which the name or
      // the flip part can start.
      if (n >= 25) WindowByNameRequested(b, n);
      return;
    case CUE_FRAME_SELECTION:
      // Eight 14-bit address slots fill bytes 18 to 33. The selection text at byte 34 may be
      // empty.
      if (n >= 34) SelectionRequested(b, n);
      return;
    case CUE_FRAME_CAPTURE_WINDOW:
      if (n >= 18) CaptureWindowRequested(b, n);
      return;
    case CUE_FRAME_FLASH_BEGINS:
      if (n >= 12) FlashFileBegins(b[6], Groups(b + 7));
      return;
    case CUE_FRAME_FLASH_LOW_BITS:
      // Byte 6 is the kind, bytes 7 to 11 the file offset, and the piece starts at byte 12. With n
      // equal to 12 the piece is empty and changes nothing.
      if (n >= 12) FlashLowBits(b[6], Groups(b + 7), b + 12, n - 12);
      return;
    case CUE_FRAME_FLASH_HIGH_BITS:
      if (n >= 12) FlashHighBits(b[6], Groups(b + 7), b + 12, n - 12);
      return;
    case CUE_FRAME_FLASH_ENDS:
      if (n >= 12) FlashFileEnds(b[6], Groups(b + 7));
      return;
    case CUE_FRAME_BATCH_CHECKSUM_FAILED:
      if (n >= 7) BatchChecksumFailed(b[4], b[6]);
      return;
    case CUE_FRAME_VOICE_TRAINING: {
      if (n < 9) return;
      const uint16 subcue = static_cast<uint16>(Fourteen(b + 6));
      const String text = TextAt(b, n, 9);
      // Byte 8 is a bit mask over the three types: 5 has bits 0 and 2 set, so types 0 and 2 are
      // updated with the same text and type 1 is left alone.
      for (uint8 type = 0; type < 3; type++) {
        if (b[8] & (1u << type)) s.UpdateVoiceTrainingExternal(subcue, type, text);
      }
      return;
    }
    case CUE_FRAME_SAVE_TO_FLASH:
      // The four letters must match before the project is written. In the host layout byte 5 holds
      // the command itself, so the comparison fails there and only the other layout can start a
      // save.
      if (n >= 9 && memcmp(b + 5, "SAVE", 4) == 0) (void)s.SaveProjectToFlash(true);
      return;
    case CUE_FRAME_LOAD_FROM_FLASH:
      if (n >= 9 && memcmp(b + 5, "LOAD", 4) == 0) (void)s.LoadProjectFromFlash();
      return;
    case CUE_FRAME_PROJECT_PONG:
    case CUE_FRAME_TAPELOOM_PONG: {
      if (n < 5) return;
      // A short answer is still reported to the session, with ping 0 and not matched.
      const uint32 ping = (n >= 11) ? Groups(b + 6) : 0;
      const bool matched = (n >= 12) && b[11] != 0;
      const uint8 id =
          (command == CUE_FRAME_TAPELOOM_PONG) ? static_cast<uint8>(b[4] + SYSEX_FIRST_TPLM) : b[4];
      s.CheckProjectPongReceived(id, ping, matched);
      return;
    }
    case CUE_FRAME_TAPELOOM_MESSAGE: {
      // Byte 6 is the value's type and its content starts at byte 7. With n equal to 7 the cursor
      // already stands at the end, which the parser is told through b + n.
      if (n < 7) return;
      const uint8* cursor = b + 7;
      ControlPointValue value;
      if (ParseNextValueFromSysex(b[6], cursor, b + n, value) == B_NO_ERROR &&
          value.GetType() == CPV_TYPE_MESSAGE) {
        s.MessageReceivedFromTapeloomDaemon(b[4], value.GetMessage());
      }
      return;
    }
    case CUE_FRAME_TRACK_FROM_TOP:
      if (n >= 9) {
        (void)s.DoTrackFromTop((n >= 10) ? b[9] : 0, FourteenOrUnknown(b + 5),
                               FourteenOrUnknown(b + 7));
      }
      return;
    case CUE_FRAME_OPEN_LAYOUT:
      if (n >= 19) LayoutRequested(b, n);
      return;
    case CUE_FRAME_ALIASES:
      if (n >= 6) ParseAliasesSetupSysex(s.GetClientAliases(), b + 5, n - 5);
      return;
    case CUE_FRAME_CUSTOM_BUTTON:
      // Twenty bytes are the shortest possible request: an empty window name and an empty key,
      // each just a NUL in bytes 17 and 18, and the action in byte 19.
      if (n >= 20) CustomButtonRequested(b, n);
      return;
    default:
      return;
  }
}

void SysexKZ700CueProjectIOGateway::SendToAliasedConsoles(const uint8* alias,
                                                          const MessageRef& msg) {
  // An alias that resolves to nothing gives an empty queue, so the loop sends nothing.
  korvel::Queue<uint32> ips = _session->ResolveIPsFromSysex(alias);
  for (uint32 i = 0; i < ips.GetNumItems(); i++)
    (void)_session->SendMessageToGUIClients(ips[i], msg);
}

void SysexKZ700CueProjectIOGateway::WindowByTypeRequested(const uint8* b, uint32 n) {
  MessageRef msg = korvel::GetMessageFromPool(CUE_CONSOLE_OPEN_WINDOW);
  if (!msg.IsValid()) return;
  // The initialisers run even for absent items, so each optional value repeats the count test
  // before it reads its bytes. The flip number is sent one higher than its value, so 5 becomes 4.
  // The edit mode has no flag byte; 127 marks it absent.
  const WindowDetail details[] = {
      {"colidx", b[23] != 0, static_cast<int32>(Fourteen(b + 24))},
      {"rowidx", b[26] != 0, static_cast<int32>(Fourteen(b + 27))},
      {"flipidx", n >= 32 && b[29] != 0, (n >= 32) ? static_cast<int32>(Fourteen(b + 30)) - 1 : 0},
      {"emodeidx", n >= 33 && b[32] != 127, (n >= 33) ? static_cast<int32>(b[32]) : 0},
  };
  if (msg->AddInt32("wintype", static_cast<int32>(Groups(b + 18))) != B_NO_ERROR ||
      msg->AddInt8("winaction", static_cast<korvel::int8>(b[kActionAt])) != B_NO_ERROR ||
      !AddWindowDetails(*msg, details, 4)) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // A request is sent after its message is complete, so consoles don't get one with a field
  // missing.
  SendToAliasedConsoles(b + kAliasAt, msg);
}

void SysexKZ700CueProjectIOGateway::WindowByNameRequested(const uint8* b, uint32 n) {
  // The flip part can be left out, in which case the name starts at byte 24. A 0 or 1 there is
  // taken as the flip flag, provided the three bytes of the part have arrived; with fewer than 27
  // bytes even a 1 is read as the name's first character.
  const bool flip = n >= 27 && b[24] <= 1;
  const uint32 nameAt = flip ? 27 : 24;
  MessageRef msg = korvel::GetMessageFromPool(CUE_CONSOLE_OPEN_WINDOW_BY_NAME);
  if (!msg.IsValid()) return;
  const WindowDetail details[] = {
      {"colidx", b[18] != 0, static_cast<int32>(Fourteen(b + 19))},
      {"rowidx", b[21] != 0, static_cast<int32>(Fourteen(b + 22))},
      {"flipidx", flip && b[24] != 0, flip ? static_cast<int32>(Fourteen(b + 25)) - 1 : 0},
  };
  if (msg->AddString("wintype", TextAt(b, n, nameAt)) != B_NO_ERROR ||
      msg->AddInt8("winaction", static_cast<korvel::int8>(b[kActionAt])) != B_NO_ERROR ||
      !AddWindowDetails(*msg, details, 3)) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  SendToAliasedConsoles(b + kAliasAt, msg);
}

void SysexKZ700CueProjectIOGateway::SelectionRequested(const uint8* b, uint32 n) {
  MessageRef msg = korvel::GetMessageFromPool(CUE_CONSOLE_SELECT);
  korvel::Queue<ControlPointAddress> address;
  // The validity test has to come first, because the later conditions dereference msg. The single
  // address goes through a queue since that is what AddControlPointAddressesToMessage takes.
  if (!msg.IsValid() || address.AddTail(ParseControlPointAddressFromSysex(b + 18)) != B_NO_ERROR ||
      msg->AddString("selindices", TextAt(b, n, 34)) != B_NO_ERROR ||
      msg->AddInt8("selaction", static_cast<korvel::int8>(b[kActionAt])) != B_NO_ERROR ||
      AddControlPointAddressesToMessage(address, *msg) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  SendToAliasedConsoles(b + kAliasAt, msg);
}

// Builds two messages, the window request and its details, and joins them at the end. ok carries
// the first failed add through all the steps, so one test before sending covers them.
void SysexKZ700CueProjectIOGateway::CaptureWindowRequested(const uint8* b, uint32 n) {
  MessageRef msg = korvel::GetMessageFromPool(CUE_CONSOLE_OPEN_WINDOW);
  MessageRef details = korvel::GetMessageFromPool(CUE_CONSOLE_CAPTURE_DETAILS);
  if (!msg.IsValid() || !details.IsValid()) return;
  bool ok = msg->AddInt32("wintype", CUE_CAPTURE_WINDOW_TYPE) == B_NO_ERROR &&
            msg->AddInt8("winaction", CUE_CAPTURE_WINDOW_ACTION) == B_NO_ERROR;
  // Bounds the token loop and also tells where the capture states begin, one byte after the NUL.
  const uint32 textEnd = TextEnd(b, n, 18);
  // Each comma-separated token, trimmed; empty ones are skipped.
  for (uint32 at = 18; ok && at < textEnd;) {
    const void* comma = memchr(b + at, ',', textEnd - at);
    const uint32 end =
        (comma != nullptr) ? static_cast<uint32>(static_cast<const uint8*>(comma) - b) : textEnd;
    const String token = String(reinterpret_cast<const char*>(b + at), end - at).Trim();
    if (token.HasChars()) ok = details->AddString("seltypes", token) == B_NO_ERROR;
    // Steps over the comma. After the last token end equals textEnd, so at becomes textEnd + 1 and
    // the loop stops.
    at = end + 1;
  }
  ok = ok && details->AddInt8("selaction", static_cast<korvel::int8>(b[kActionAt])) == B_NO_ERROR;
  // Ten capture states follow the text's NUL when all eleven bytes are there.
  if (ok && textEnd + 12 <= n) {
    const uint8* st = b + textEnd + 1;
    // The second state takes two bytes, st[1] and st[2], which is why eleven bytes make ten
    // states. 127 in a one-byte state and 16383 in the two-byte one both become -1.
    ok = details->AddInt32("capstates", (st[0] == 127) ? -1 : st[0]) == B_NO_ERROR &&
         details->AddInt32("capstates", FourteenOrUnknown(st + 1)) == B_NO_ERROR;
    for (uint32 i = 3; ok && i < 11; i++) {
      ok = details->AddInt32("capstates", (st[i] == 127) ? -1 : st[i]) == B_NO_ERROR;
    }
  }
  if (!ok || msg->AddMessage("winmsg", details) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  SendToAliasedConsoles(b + kAliasAt, msg);
}

void SysexKZ700CueProjectIOGateway::CustomButtonRequested(const uint8* b, uint32 n) {
  // Adding 1 steps over the NUL. If the name has no NUL, TextEnd gives n, keyAt becomes n + 1 and
  // the next test drops the request.
  const uint32 keyAt = TextEnd(b, n, 17) + 1;
  if (keyAt >= n) return;
  const uint32 actionAt = TextEnd(b, n, keyAt) + 1;
  if (actionAt >= n) return;
  const uint8 action = b[actionAt];
  MessageRef msg = korvel::GetMessageFromPool(CUE_CONSOLE_CUSTOM_BUTTON);
  if (!msg.IsValid() || msg->AddString("wintype", TextAt(b, n, 17)) != B_NO_ERROR ||
      msg->AddString("btnkey", TextAt(b, n, keyAt)) != B_NO_ERROR ||
      msg->AddInt8("winaction", static_cast<korvel::int8>(action)) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Action 2 is sent without options, and bytes after it are not read. For the other actions the
  // bytes after the action byte, possibly none, are parsed into msg before it goes out.
  if (action != 2) {
    (void)_session->ParseModifyCustomButtonsOptionsFromSysex(
        b + actionAt + 1, static_cast<int>(n - actionAt - 1), msg());
  }
  SendToAliasedConsoles(b + kAliasAt, msg);
}

void SysexKZ700CueProjectIOGateway::LayoutRequested(const uint8* b, uint32 n) {
  const uint8 flags = b[17];
  const String name = TextAt(b, n, 18);
  korvel::Queue<uint32> ips = _session->ResolveIPsFromSysex(b + kAliasAt);
  // The two flag bits are passed in opposite senses: bit 0 is inverted, bit 1 is not. Flags 1 give
  // false and false, flags 2 give true and true.
  for (uint32 i = 0; i < ips.GetNumItems(); i++) {
    (void)_session->TellClientToOpenLayout(ips[i], (flags & 1) == 0, (flags & 2) != 0, name);
  }
}

void SysexKZ700CueProjectIOGateway::BatchChecksumFailed(uint8 frame, uint8 batch) {
  const String name = TargetDSPSet::GetDSPName(frame);
  LogTime(korvel::LOG_LEVEL_WARNING, "%s reported a checksum mismatch on batch-data-stream #%u\n",
          name.Cstr(), static_cast<unsigned>(batch));
  // A mismatch is logged for whatever batch it names, but only the two batches that carry a whole
  // project lead to a resend.
  if (batch == SX_PROJECT_BATCH_PLAIN || batch == SX_PROJECT_BATCH_COMPRESSED) {
    LogTime(korvel::LOG_LEVEL_WARNING,
            "Scheduling an automatic project-resend to %s, to recover from transmission errors\n",
            name.Cstr());
    (void)_session->ScheduleProjectResend(frame);
  }
}

// ---- Flash file reception.

void SysexKZ700CueProjectIOGateway::EndFlashTransfer() {
  // Gives the memory back as well, so a large file does not stay allocated after its transfer.
  _flashBuffer.Clear(true);
  // Kinds arrive as a byte from 0 to 255 and cannot equal -1, so later pieces and a later end are
  // ignored until the next begin.
  _flashKind = -1;
}

void SysexKZ700CueProjectIOGateway::FlashFileBegins(uint8 kind, uint32 size) {
  // The size comes from five 7-bit groups and can be far beyond memory, so it is tested before
  // SetNumBytes. A refused announcement also ends a transfer that was still running.
  if (size > FLASH_FILE_MAX_BYTES) {
    LogTime(korvel::LOG_LEVEL_ERROR,
            "Error, the local DSP announced a %s of %lu bytes; more than %lu bytes are not "
            "taken!\n",
            GetFlashKindName(kind), static_cast<unsigned long>(size),
            static_cast<unsigned long>(FLASH_FILE_MAX_BYTES));
    EndFlashTransfer();
    return;
  }
  if (_flashBuffer.SetNumBytes(size, false) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // FlashHighBits only sets bits, and a piece may never come, so the buffer starts from zero. The
  // test for size 0 avoids a memset on a buffer without data.
  if (size > 0) memset(_flashBuffer.GetData(), 0, size);
  _flashKind = kind;
}

void SysexKZ700CueProjectIOGateway::FlashLowBits(uint8 kind, uint32 offset, const uint8* data,
                                                 uint32 n) {
  const uint32 size = _flashBuffer.GetSize();
  // The offset test also keeps size - offset below from wrapping.
  if (kind != _flashKind || size == 0 || offset >= size) return;
  const uint32 take = (n < size - offset) ? n : size - offset;
  // This copy overwrites bit 7 too, so for a given stretch of the file the low bits must arrive
  // before the high bits.
  memcpy(_flashBuffer.GetData() + offset, data, take);
}

void SysexKZ700CueProjectIOGateway::FlashHighBits(uint8 kind, uint32 offset, const uint8* data,
                                                  uint32 n) {
  const uint32 size = _flashBuffer.GetSize();
  if (kind != _flashKind || size == 0) return;
  uint8* out = _flashBuffer.GetData();
  // The offset counts bytes of the file, not packed bytes: one data byte covers seven file bytes.
  uint32 pos = offset;
  for (uint32 i = 0; i < n && pos < size; i++) {
    for (uint32 bit = 0; bit < 7 && pos < size; bit++, pos++) {
      // Bit 0 belongs to the first of the seven bytes. With offset 0, the byte 05 sets bit 7 of
      // file bytes 0 and 2. Padding bits past the end of the file are cut by the test of pos.
      if (data[i] & (1u << bit)) out[pos] |= 0x80;
    }
  }
}

void SysexKZ700CueProjectIOGateway::FlashFileEnds(uint8 kind, uint32 checksum) {
  if (kind != _flashKind) return;
  const uint32 size = _flashBuffer.GetSize();
  // An empty file passes without a checksum test and without being dispatched; the transfer just
  // ends.
  if (size > 0) {
    const uint32 computed = CalculateFlashChecksum(_flashBuffer.GetData(), size);
    if (computed != checksum) {
      LogTime(korvel::LOG_LEVEL_ERROR, "Error, flash data checksum of %s failed!  %lu vs %lu\n",
              GetFlashKindName(kind), static_cast<unsigned long>(computed),
              static_cast<unsigned long>(checksum));
    } else {
      DispatchFlashFile(kind);
    }
  }
  // Comes after DispatchFlashFile, which still reads the buffer, and runs for a good file as well
  // as for a failed checksum.
  EndFlashTransfer();
}

void SysexKZ700CueProjectIOGateway::DispatchFlashFile(int32 kind) {
  const char* name = GetFlashKindName(kind);
  MessageRef flat = korvel::GetMessageFromPool();
  MessageRef msg;
  if (flat.IsValid() &&
      flat->Unflatten(_flashBuffer.GetData(), _flashBuffer.GetSize()) == B_NO_ERROR) {
    // A deflated file is unpacked here; a file stored as a plain message goes through the same
    // call, and the code test below looks at the result.
    msg = korvel::InflateMessage(flat);
  }
  if (!msg.IsValid()) {
    LogTime(korvel::LOG_LEVEL_ERROR, "Error unflattening flash data for %s!\n", name);
    return;
  }
  // Only what the kind stands for is taken: a damaged or forged file must not run an arbitrary
  // project command.
  const uint32 expected = GetFlashKindCode(kind);
  if (expected == 0 || msg->what != expected) {
    LogTime(korvel::LOG_LEVEL_ERROR,
            "Error, flash data for %s (kind %i) holds a message of code 0x%08lx, which is not "
            "what that kind holds; it is dropped!\n",
            name, static_cast<int>(kind), static_cast<unsigned long>(msg->what));
    return;
  }
  LogTime(korvel::LOG_LEVEL_INFO, "Retrieved %s from the local DSP's FLASH memory.\n", name);
  // The session stands both as receiver and as sender, so the file's message takes the same path
  // as a message handed over by a session.
  _session->MessageReceivedFromSession(*_session, msg, this);
}

// ---- Outgoing.

status_t SysexKZ700CueProjectIOGateway::ParseMessage(const MessageRef& msg) {
  if (!msg.IsValid() || msg->what != CUE_RAW_SYSEX_MESSAGE) return B_NO_ERROR;
  status_t result = B_NO_ERROR;
  // Counts the raw items only, so a field of another type in the same message is not framed.
  const uint32 items = msg->GetNumValuesInName(CUE_NAME_RAW_SYSEX, korvel::TYPE_CODE_RAW);
  for (uint32 i = 0; i < items; i++) {
    const void* data = nullptr;
    uint32 size = 0;
    if (msg->FindData(CUE_NAME_RAW_SYSEX, korvel::TYPE_CODE_RAW, i, &data, &size) != B_NO_ERROR) {
      continue;
    }
    tqserverd::SysexBufferRef buffer =
        tqserverd::GetSysexBufferFromPool(size, tqserverd::SYSEX_MODE_CHECKSUMMED);
    if (!buffer.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      result = B_ERROR;
      continue;
    }
    memcpy(buffer->GetPayload(), data, size);
    // Must follow the memcpy, because the checksum depends on the payload bytes.
    buffer->Finalize();
    if (AddOutgoingSysex(buffer, false) != B_NO_ERROR) return B_ERROR;
  }
  return result;
}

void SysexKZ700CueProjectIOGateway::EndSysexReceivedBatch(
    korvel::AbstractGatewayMessageReceiver& receiver) {
  TQSysexMessageIOGateway::EndSysexReceivedBatch(receiver);
  // Has to run before the test of _pushPending, which FlushLogLines sets when the read brought log
  // lines.
  if (_session != nullptr) FlushLogLines();
  if (_pushPending && _session != nullptr) {
    // Lowered before the push, so the flag is already down while the storage sessions do their
    // work.
    _pushPending = false;
    _session->PushSubscriptionMessages();
  }
}

}  // namespace vexo
