/*
 * Turns MIDI Show Control packets into cue list player calls, and sends commands to the disk-track
 * processor. A packet is first matched against the enable flag, device and format that VT4SetMSC
 * keeps in the shared VT4SubSystem. Its cue number and list are then read as text and sorted into
 * an item type, numbers and a player, on which the command acts, with -1 marking a missing number
 * throughout. Messages to the processor go out through Velmor inside a routed frame, and a stop is
 * also reported to the host.
 */
#include "kz700/subsys/VT4MSC.h"

#include <stdio.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace {

constexpr int kHostSubsystem = 0x31;
// Decimal parts larger than this are kept at it: no id or index of the frame comes near.
constexpr int kNumberLimit = 1000000;

// A cue number as received: up to three parts (−1 missing), and whether it held a dot.
struct CueNumber {
  int part[3] = {-1, -1, -1};
  bool present = false;
  bool dotted = false;
};

// Text: the bytes from *pos up to the first 00 or F7 (or the end of the data); *pos ends on the
// byte that stopped it.
struct Text {
  int begin, end;
  bool Empty() const { return end <= begin; }
};

// Leaving *pos on the stopping byte lets the caller tell a 00, after which another field follows,
// from the closing F7.
Text ReadText(const MIDISysEx* s, int* pos) {
  const int limit = s->length;
  Text t{*pos, *pos};
  while (t.end < limit && s->data[t.end] != 0x00 && s->data[t.end] != 0xF7) t.end++;
  *pos = t.end;
  return t;
}

// ParseCueNumber: decimal parts separated by runs of dots; parsing stops at anything else.
CueNumber ParseCueNumber(const MIDISysEx* s, const Text& t) {
  CueNumber n;
  n.present = !t.Empty();
  int k = 0;
  int i = t.begin;
  // Leading dots are skipped but still count as dotted, so ".5" gives part 5 with dotted set.
  while (i < t.end && s->data[i] == '.') {
    n.dotted = true;
    i++;
  }
  while (i < t.end && k < 3) {
    const uint8_t c = s->data[i];
    if (c < '0' || c > '9') break;
    int v = 0;
    while (i < t.end && s->data[i] >= '0' && s->data[i] <= '9') {
      v = v * 10 + (s->data[i] - '0');
      // Clamping after each digit keeps the next multiplication within int, however long the digit
      // run is.
      if (v > kNumberLimit) v = kNumberLimit;
      i++;
    }
    n.part[k++] = v;
    bool dot = false;
    while (i < t.end && s->data[i] == '.') dot = true, i++;
    n.dotted = n.dotted || dot;
    // A part not followed by a dot is the last one: "12.3" gives 12 and 3, while "12a" stops at
    // 12.
    if (!dot) break;
  }
  return n;
}

// Returns -1 when the text does not start with a digit. Trailing characters are ignored, so "7x"
// reads as 7.
int ParseNumber(const MIDISysEx* s, const Text& t) {
  int v = -1;
  for (int i = t.begin; i < t.end && s->data[i] >= '0' && s->data[i] <= '9'; i++) {
    v = (v < 0 ? 0 : v) * 10 + (s->data[i] - '0');
    if (v > kNumberLimit) v = kNumberLimit;
  }
  return v;
}

// DefaultToCurrentCueList: one part after the item type names an entry of the player's current
// list.
void DefaultToCurrentCueList(int player, int* list, int* entry) {
  // A given entry means that the list was given too. Otherwise the lone number moves to the entry
  // before the list is overwritten: (7, -1) with current list 3 becomes list 3, entry 7. Without a
  // player both stay as they were.
  if (*entry >= 0) return;
  const prax::PV44CueListPlayer* p = prax::GetCueListPlayerByIndex(player);
  if (p == nullptr) return;
  *entry = *list;
  *list = p->cueListID;
}

int Go(int type, int n, int m, int player) {
  switch (type) {
    // A plain go ignores the numbers.
    case 0: return prax::PRAX_GO(player, true);
    case 1:
      if (n < 0) return -1;
      return m < 0 ? prax::RecallCue(n, player, false) : prax::RecallSubcueEntry(n, m, player, false);
    case 2: return n >= 0 ? prax::RecallSubcue(n, player, false) : -1;
    case 3:
    case 4:
      DefaultToCurrentCueList(player, &n, &m);
      // Covers a missing number as well as a failed player lookup, which leaves the entry at -1.
      if (n < 0 || m < 0) return -1;
      return prax::RecallCueListEntry(type == 4, n, m, player, false);
    default: SYSSUB_MsgAlertPrint("&eMIDI_MSC_GO:  Unknown item type %d\n", type); return -1;
  }
}

int Load(int type, int n, int m, int player) {
  switch (type) {
    case 0: return n >= 0 ? prax::PRAX_SkipToEntryByIndex(player, n) : -1;
    case 1:
    case 2: SYSSUB_MsgAlertPrint("&eMIDI_MSC_LOAD:  Unsupported item type %d\n", type); return -1;
    case 3:
    case 4: {
      // Checked before the defaulting, which would otherwise select the current list and return
      // success for a request without a number.
      if (n < 0) return -1;
      DefaultToCurrentCueList(player, &n, &m);
      if (const int r = prax::PRAX_SetActiveCueList(player, n, true)) return r;
      // The entry is still missing here only when the player lookup failed, so there is nothing to
      // skip to.
      if (m < 0) return 0;
      return type == 3 ? prax::PRAX_SkipToEntryByIndex(player, m) : prax::PRAX_SkipToEntryByID(player, m);
    }
    default: SYSSUB_MsgAlertPrint("&eMIDI_MSC_LOAD:  Unknown item type %d\n", type); return -1;
  }
}

void SetExtended(int category, int index0, uint32_t value) {
  VT4SetValue(6, PV44ControlPointSpec{category, index0, 0, 0}, value, nullptr, -1, -1, -1);
}

// A negative list stands for all players.
void Chase(int list, bool on) {
  if (list >= 0) {
    SetExtended(27, list, on ? 1 : 0);
    return;
  }
  for (int32_t i = prax::GetNumCueListPlayers() - 1; i >= 0; i--) SetExtended(27, i, on ? 1 : 0);
}

// 127 is a wildcard on either side: a sender can address every device, and a frame set to 127
// accepts any.
bool Matches(uint8_t received, uint8_t set) { return received == set || set == 127 || received == 127; }

}  // namespace

int HandleIncomingMSCPacket(const MIDISysEx* s) {
  const VT4SubSystem* sub = vt4sub_subsystem;
  if (sub == nullptr) return -1;
  // Tested before the header, so while reception is off even a malformed packet returns 0 rather
  // than -1.
  if (!sub->mscEnabled) return 0;
  const uint8_t* d = s->data;
  if (s->length < 6 || d[0] != 0xF0 || d[1] != 0x7F || !Matches(d[2], sub->mscDevice) || d[3] != 0x02 ||
      !Matches(d[4], sub->mscFormat))
    return -1;
  const int command = d[5];
  int skipped = 0;
  if (command == MSC_TIMED_GO || command == MSC_SET_CLOCK) {
    // The five time bytes follow the command at index 5, so they end at index 10.
    if (s->length < 11) return -1;
    skipped = 5;  // hours, minutes, seconds, frames, subframes: not used
  }
  int pos = 6 + skipped;
  CueNumber cue;
  int list = -1;
  // A packet without data is seven bytes long, F7 included. Anything longer carries a cue number,
  // even if its text is empty.
  if (s->length - skipped > 7) {
    const Text number = ReadText(s, &pos);
    cue = ParseCueNumber(s, number);
    if (pos < s->length && d[pos] == 0x00) {
      pos++;
      const Text listText = ReadText(s, &pos);
      if (!listText.Empty()) list = ParseNumber(s, listText);
    }
  }
  int a = cue.part[0], b = cue.part[1], c = cue.part[2];
  // These commands carry a list where others have a cue, so the first number moves to list and the
  // cue parts are cleared. The range test relies on the command values from standby plus to chase
  // off being consecutive.
  if (command >= MSC_STANDBY_PLUS && command <= MSC_MTC_CHASE_OFF) {
    list = a;
    a = b = c = -1;
  }
  int type, n, m = -1;
  // A single number has no item type; with more parts the first is the type. "5" gives type 0, n
  // 5, and "3.2.7" gives type 3, n 2, m 7.
  if (b == -1) {
    type = 0;
    n = a;
  } else {
    type = a;
    n = b;
    m = c;
  }
  // Commands for one player fall back to player 0. Stop and chase take list itself, so that -1
  // reaches them.
  const int player = list >= 0 ? list : 0;
  switch (command) {
    case MSC_GO:
    case MSC_TIMED_GO:
    case MSC_GO_JAM_CLOCK:
      // An undotted number on a go means a cue: "5" recalls cue 5, while "5." stays type 0 and is
      // a plain go. Text without digits also becomes type 1, so Go rejects it instead of starting
      // the player.
      if (cue.present && !cue.dotted && type == 0) type = 1;
      return Go(type, n, m, player);
    case MSC_STOP: return prax::PRAX_STOP(list);
    case MSC_LOAD: return Load(type, n, m, player);
    case MSC_ALL_OFF:
    case MSC_RESTORE: {
      const uint32_t on = command == MSC_ALL_OFF ? 1 : 0;
      SetExtended(3, 0, on);  // system mute
      SetExtended(6, 0, on);  // aux mute
      return 0;
    }
    case MSC_RESET:
      // The players are stopped before they are moved back to their first entry.
      prax::PRAX_STOP(-1);
      for (int32_t i = 0; i < prax::GetNumCueListPlayers(); i++) prax::PRAX_SkipToEntryByIndex(i, 0);
      return 0;
    case MSC_STANDBY_PLUS: return prax::PRAX_SkipByN(player, 1);
    case MSC_STANDBY_MINUS: return prax::PRAX_SkipByN(player, -1);
    case MSC_MTC_CHASE_ON:
    case MSC_MTC_CHASE_OFF: Chase(list, command == MSC_MTC_CHASE_ON); return 0;
    default: return -1;
  }
}

void VT4SetMSC(VT4SubSystem* sub, const MIDISysEx* s) {
  if (sub == nullptr || s->length < 11) return;
  const bool enabled = s->data[6] != 0;
  const uint8_t device = s->data[7], format = s->data[8];
  // Repeating the current settings returns here, so the alerts below appear on a change alone.
  if (enabled == sub->mscEnabled && device == sub->mscDevice && format == sub->mscFormat) return;
  sub->mscEnabled = enabled;
  sub->mscDevice = device;
  sub->mscFormat = format;
  if (!enabled) {
    SYSSUB_MsgAlertPrint("MSC sysex reception disabled.\n");
    return;
  }
  char deviceText[8], formatText[8];
  // The unused number after "Any" is ignored by snprintf, and eight bytes hold the longest case,
  // "255".
  snprintf(deviceText, sizeof deviceText, device == 127 ? "Any" : "%d", device);
  snprintf(formatText, sizeof formatText, format == 127 ? "Any" : "%d", format);
  SYSSUB_MsgAlertPrint("MSC sysex reception enabled:  deviceID=%s formatID=%s\n", deviceText, formatText);
}

// ---- The disk-track processor ------------------------------------------------------------------

int TapeloomId() { return MISC_GetDeviceID() + 64; }

void SendSysexToTapeloom(int subsystem, int command, const uint8_t* data, int length) {
  if (mdsubsys_mgr == nullptr) return;
  if (length < 0 || data == nullptr) length = 0;
  // The target is one bit in a 7-bit-wide map: t / 7 picks the byte, t % 7 the bit. Device 0 gives
  // 64, so byte 9 and bit value 0x02.
  const int t = TapeloomId();
  MIDISysEx s;
  // The header below takes 13 bytes, which leaves three for framing.
  if (!s.ReallocBuffer(length + 16)) return;
  s.BeginFrame();
  const uint8_t head[] = {0x1F,
                          0x7E,
                          kHostSubsystem,
                          MIDITARGET_ALL,
                          0x08,
                          (uint8_t)((t / 7) & 0x7F),
                          0x01,
                          (uint8_t)(1 << (t % 7)),
                          0x1F,
                          0x7E,
                          (uint8_t)(subsystem & 0x7F),
                          MIDITARGET_ALL,
                          (uint8_t)(command & 0x7F)};
  s.PutBytes(head, (int)sizeof head);
  s.PutBytesStripped(data, length);
  if (s.Finish() == 0) return;
  Velmor_Send_(mdsubsys_mgr->velmor, 58, nullptr, &s, -1, -1);
}

void SendStopToTapeloom(int player) {
  // A negative player is sent as 127.
  const uint8_t byte = (uint8_t)(player < 0 ? 127 : player & 0x7F);
  SendSysexToTapeloom(kHostSubsystem, 0x15, &byte, 1);
  // The send above returns quietly without a manager, so it has to be tested again before the host
  // notice.
  if (mdsubsys_mgr == nullptr) return;
  MIDISysEx notice;
  VT4BeginHostReply(&notice, 0x3D);
  notice.PutByte(byte);
  if (notice.Finish() != 0) MIDISubSystemManager_Send(mdsubsys_mgr, &notice);
}
