/*
 * Serves reads and writes of control points named by a category and two indices:
 * PV44GetParamValueEx and PV44SetParamValueEx are one switch each, using the same category
 * numbers, over mixer, EQ, time-code and player state. Integer cases write the value and return at
 * once, while float cases leave the switch and pass through WordOf. Signal-path reads go to
 * SignalPathText, which has TraceSignalText walk the routing and caches the text with a change
 * counter. A trace works in file-wide static buffers, so one must finish before the next starts. A
 * separate hash table holds the acoustic-enhancement values, and two small functions keep a record
 * of notices for the disk-track processor.
 */
#include "kz700/prax/PraxExtended.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxEq.h"
#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/VT4MSC.h"

namespace prax {

// ---- Acoustic-enhancement store ---------------------------------------------------------------

namespace {

// The table keeps the 32-bit values themselves, cast to pointers, so a stored pointer must never
// be dereferenced or freed. It is built by the first store, which a first read also causes.
JHashtable* s_ambr = nullptr;

// Early-reflection delays of the 16 taps, in milliseconds.
const uint32 kInitialErDelays[16] = {3, 5, 7, 13, 17, 23, 29, 31, 37, 41, 43, 47, 53, 61, 67, 71};

// Category takes bits 22 to 28, index0 bits 11 to 21 and index1 bits 0 to 10, with bit 31 set.
// Category 13 with indices 0 and 2 gives 0x83400002. Higher index bits are cut off, so an index of
// 2048 shares the key of index 0.
uint32 AmbrKey(const PV44ControlPointSpec& spec) {
  return 0x80000000u | (((uint32)spec.category & 0x7F) << 22) |
         (((uint32)spec.index0 & 0x7FF) << 11) | ((uint32)spec.index1 & 0x7FF);
}

// Categories not listed start at 0. That includes category 1, the unit's mode, so during a capture
// a unit whose mode was never stored refuses the categories that need one.
uint32 AmbrDefault(const PV44ControlPointSpec& spec) {
  const bool first = spec.index1 == 0;
  switch (spec.category) {
    case 2:
    case 9: return 4;
    case 3: return 2000;
    case 4: return 10000;
    case 5: return first ? 900 : 930;
    case 6: return first ? 3500 : 1000;
    case 7: return first ? 1000 : 125;
    case 8: return first ? 8000 : 0;
    case 11: return 5000;
    case 12:
    case 19:
    case 21: return 760;
    // 48 per millisecond gives samples at 48 kHz: tap 0 is 3 * 48 = 144 and tap 15 is 71 * 48 =
    // 3408.
    case 13:
      // The table has 16 taps; a tap beyond it has no delay.
      return (spec.index1 >= 0 && spec.index1 < 16) ? 48 * kInitialErDelays[spec.index1] : 0;
    default: return 0;
  }
}

// LookupAMBRValue: the stored value; a point never stored gets its default, stored when memory
// allows.
uint32 LookupAMBRValue(const PV44ControlPointSpec& spec) {
  const uint32 key = AmbrKey(spec);
  void* stored = nullptr;
  // The bool answer decides, not the pointer, because a stored 0 looks the same as null.
  if (s_ambr != nullptr && s_ambr->GetValue(key, stored)) return (uint32)(uintptr_t)stored;
  const uint32 value = AmbrDefault(spec);
  // The result is ignored on purpose of the fallback: if the store fails, the caller still gets
  // the default and the next read works it out again.
  KZSetAMBRValue(spec, value);
  return value;
}

// The mode (category 1 of the unit) a category reads in during a capture, 0 for any mode.
int CaptureMode(int32 category) {
  if ((category >= 2 && category <= 8) || category == 15 || category == 20 || category == 25)
    return 1;
  if ((category >= 9 && category <= 13) || category == 21) return 2;
  return 0;
}

}  // namespace

bool KZSetAMBRValue(const PV44ControlPointSpec& spec, uint32 value) {
  if (s_ambr == nullptr && (s_ambr = PraxNew<JHashtable>(7)) == nullptr) return false;
  return s_ambr->Put(AmbrKey(spec), (void*)(uintptr_t)value) == 0;
}

bool KZGetAMBRValue(const PV44ControlPointSpec& spec, uint32* value) {
  if (value == nullptr) return false;
  // During a capture a category tied to one mode is refused, with the value left unwritten, unless
  // the unit named by index0 is in that mode. Outside a capture the mode does not matter.
  if (IsInCapture()) {
    const int mode = CaptureMode(spec.category);
    if (mode != 0) {
      const PV44ControlPointSpec unit{1, spec.index0, 0, 0};
      if (LookupAMBRValue(unit) != (uint32)mode) return false;
    }
  }
  *value = LookupAMBRValue(spec);
  return true;
}

void KZFreeAMBRValues() {
  PraxDelete(s_ambr);
  // With the pointer back at null, the next store or read builds a new table and points start from
  // their defaults again.
  s_ambr = nullptr;
}

// ---- Disk-track processor notices -------------------------------------------------------------

TapeloomNotices& PRAX_TapeloomNotices() {
  // One instance lives for the whole program, so the reference stays valid and the senders and
  // their readers share it.
  static TapeloomNotices notices;
  return notices;
}

// The record is updated before the message is sent, so the counter counts requests, not
// deliveries.
void SendTimeCodeEnabledToTapeloom(bool enabled) {
  TapeloomNotices& n = PRAX_TapeloomNotices();
  n.timeCodeEnables++;
  n.timeCodeEnabled = enabled;
  const uint8_t on = enabled ? 1 : 0;
  SendSysexToTapeloom(0x31, 0x28, &on, 1);
}

void SendUDPBroadcastAddressToTapeloom(uint32 first, uint32 second) {
  TapeloomNotices& n = PRAX_TapeloomNotices();
  // The counter rises even when the same pair comes again, so a reader can tell a repeated notice
  // from none.
  n.broadcastAddresses++;
  n.firstAddress = first;
  n.secondAddress = second;
}

// ---- Extended values --------------------------------------------------------------------------

uint32 ParseDottedAddress(const char* text) {
  // Bytes fill from the top down, and parsing stops at the first character that is neither a digit
  // nor a separating dot. The text "1.2" gives 0x01020000, the missing parts staying 0.
  uint32 address = 0;
  if (text == nullptr) return 0;
  const char* p = text;
  for (int n = 0; n < 4; n++) {
    uint32 number = 0;
    while (*p >= '0' && *p <= '9') number = number * 10 + (uint32)(*p++ - '0');
    // The mask keeps an oversized number out of the neighbouring bytes: 300 becomes 44.
    address |= (number & 0xFF) << (24 - 8 * n);
    if (*p != '.') break;
    p++;
  }
  return address;
}

namespace {

char s_broadcastText[64];
int32 s_broadcastCounter = 0;
char s_frameText[4] = {' ', ' ', ' ', ' '};
int32 s_frameTextCounter = 0;

void SetBroadcastText(const char* text) {
  // The stored copy is cut to 63 characters, while the addresses below are parsed from the full
  // argument. The counter is what a read of category 29 returns as its value.
  snprintf(s_broadcastText, sizeof s_broadcastText, "%s", text);
  s_broadcastCounter++;
  // The second address starts after the first colon. Parsing the first one stops at that colon by
  // itself, and without a colon the second is 0.
  const char* colon = strchr(text, ':');
  SendUDPBroadcastAddressToTapeloom(ParseDottedAddress(text),
                                    colon != nullptr ? ParseDottedAddress(colon + 1) : 0);
}

// Hours start at bit 25, minutes at 19, seconds at 13, frames at 8 and rate at 3, with valid as
// bit 1 and direction as bit 0. A valid 1:02:03 frame 4, with rate and direction 0, gives
// 0x02106402. Hours of 255 give a plain 0.
uint32 TimeCodeWord() {
  const MTC& t = PRAX_MTC;
  if (t.hours == 255) return 0;
  return ((uint32)t.hours << 25) | ((uint32)t.minutes << 19) | ((uint32)t.seconds << 13) |
         ((uint32)t.frames << 8) | ((uint32)t.rate << 3) | (t.valid ? 2u : 0u) |
         (t.direction != 0 ? 1u : 0u);
}

// A float value as the wire word: truncated toward zero, held to the 32-bit range.
uint32 WordOf(float f) {
  // NaN is the one value unequal to itself and becomes 0. The range tests must come before the
  // casts, since C++ leaves an out-of-range float conversion undefined. A value of -1.5 becomes -1
  // and reads as 0xFFFFFFFF.
  if (f != f) return 0;
  if (f >= 4294967296.0f) return 0xFFFFFFFFu;
  if (f >= 0) return (uint32)f;
  if (f <= -2147483648.0f) return 0x80000000u;
  return (uint32)(int32)f;
}

// The seconds, rounded up, until the player's running recall waits end.
bool SecondsLeft(int32 player, uint32* value) {
  PV44CueListPlayer* p = GetCueListPlayerByIndex(player);
  if (p == nullptr) return false;
  if (p->busyUntil == 0) {
    *value = 0;
    return true;
  }
  // The signed difference makes a deadline already passed negative, which then reads as 0 instead
  // of a huge number. One time step counts as 512 / 48000 of a second, so 93 steps left give 1 and
  // 94 give 2.
  const int64_t left = (int32)(p->busyUntil - PRAX_Time);
  *value = left > 0 ? (uint32)((left * 512 + 47999) / 48000) : 0;
  return true;
}

// The flags a summary (extended 4, index0 0) covers for one parameter category: the vector and
// which of its flags (0 mute, 1 solo, 2 invert, 3 manual isolate); false for a category that
// has no such flags.
enum SummaryFlag { kSummaryMute, kSummarySolo, kSummaryInvert, kSummaryIsolate };
bool SummaryFlags(int32 category, MuteSoloInvertVector** m, int* flag) {
  switch (category) {
    case 7: *m = cpvMetaMute, *flag = kSummarySolo; return true;
    case 86: *m = cpvMetaMute, *flag = kSummaryMute; return true;
    case 87: *m = cpvMetaMute, *flag = kSummaryInvert; return true;
    // Each run of three is ordered mute, solo, invert, so the distance from its first category is
    // the flag: 36 - 35 = 1 is solo. A true answer does not promise a vector; callers test it for
    // null.
    case 8: case 9: case 10: *m = cpvInputMute, *flag = category - 8; return true;
    case 27: case 28: case 29: *m = cpvBusMute, *flag = category - 27; return true;
    case 35: case 36: case 37: *m = cpvOutputMute, *flag = category - 35; return true;
    case 42: case 43: case 44: *m = cpvAuxOutMute, *flag = category - 42; return true;
    case 97: *m = cpvInputMute, *flag = kSummaryIsolate; return true;
    case 101: *m = cpvBusMute, *flag = kSummaryIsolate; return true;
    case 103: *m = cpvOutputMute, *flag = kSummaryIsolate; return true;
    case 105: *m = cpvAuxOutMute, *flag = kSummaryIsolate; return true;
    case 123: *m = cpvMetaMute, *flag = kSummaryIsolate; return true;
    default: return false;
  }
}

// The EQ vector of channel-bypass category 106, 107 or 108.
const EQDelayVector* BypassVector(int type) {
  return type == 0 ? cpvInputEQ : (type == 1 ? cpvOutputEQ : cpvAuxOutEQ);
}

// Whether anything of the parameter category's kind is set; false for a category without one.
bool AnythingSet(int32 category, uint32* value) {
  MuteSoloInvertVector* m = nullptr;
  int flag = 0;
  if (SummaryFlags(category, &m, &flag)) {
    int32 count = 0;
    if (m != nullptr) {
      // The order must match SummaryFlag, because flag is the index. A category whose vector is
      // null counts as nothing set.
      const int32 counts[4] = {m->muteCount, m->soloCount, m->invertCount, m->manIsoCount[0]};
      count = counts[flag];
    }
    *value = count > 0 ? 1 : 0;
    return true;
  }
  switch (category) {
    case 106: case 107: case 108:
      *value = GetEQBypassCount(category - 106) > 0 ? 1 : 0;
      return true;
    case 124: *value = cpvInputPFLCount != 0 ? 1 : 0; return true;
    case 125: *value = (cpOutputAFLMono[0] >= 0 || cpOutputAFLMono[1] >= 0) ? 1 : 0; return true;
    case 126:
      *value = (cpAuxOutAFLLeft[0] >= 0 || cpAuxOutAFLLeft[1] >= 0 || cpAuxOutAFLRight[0] >= 0 ||
                cpAuxOutAFLRight[1] >= 0)
                   ? 1
                   : 0;
      return true;
    default: return false;
  }
}

// Every flag of the parameter category's kind at once (extended 4, index0 0).
void SetEverything(int32 category, int32 value) {
  MuteSoloInvertVector* m = nullptr;
  int flag = 0;
  if (SummaryFlags(category, &m, &flag)) {
    if (m == nullptr) return;
    switch (flag) {
      case kSummaryMute: FillBits(m, m->muteBits, &m->muteCount, value != 0); return;
      case kSummarySolo: FillBits(m, m->soloBits, &m->soloCount, value != 0); return;
      case kSummaryInvert: FillBits(m, m->invertBits, &m->invertCount, value != 0); return;
      default: FillIsoBits(0, m, value); return;
    }
  }
  switch (category) {
    case 106: case 107: case 108: {
      // The fill covers the channels of the current vector, not the whole 400, and goes through
      // the EQ module so that the bypass count read by AnythingSet follows.
      const EQDelayVector* eq = BypassVector(category - 106);
      if (eq != nullptr) PRAX_FillEqChannelBypass(category - 106, 0, eq->channels, (float)value);
      return;
    }
    case 124:
      if (cpvInputPFL == nullptr) return;
      for (int32 i = 0; i < cpvInputPFL->count; i++) BoolVectorSet(cpvInputPFL, i, value != 0);
      // The count is written outright to match the loop: the full count when every bit was set, 0
      // when every bit was cleared.
      cpvInputPFLCount = value != 0 ? cpvInputPFL->count : 0;
      return;
    case 125:
      // AFL can be cleared for everything at once but not set for everything, so a nonzero value
      // does nothing.
      if (value != 0) return;
      SetOutputAFL(0, 0, 0);
      SetOutputAFL(0, 1, 0);
      return;
    case 126:
      if (value != 0) return;
      FillAuxOutAFL(0, 0);
      FillAuxOutAFL(1, 0);
      return;
    default: return;
  }
}

void AlertEnable(const char* what, bool on) {
  SYSSUB_MsgAlertPrint("%s%s", what, on ? "ENABLED" : "DISABLED");
}

// ---- Signal-path text -------------------------------------------------------------------------
//
// The text of a node lists every node its signal passes through: a node's key is its type in
// the high half and its channel in the low half, and the sorted keys read as runs of channels
// per type ("I1;B1-2;O3").

enum TraceNodeType : uint32 { kTraceAuxOut = 0, kTraceInput = 1, kTraceBus = 2, kTraceOutput = 3 };
// The count drops before it is tested, so a fresh text serves nine further subscription polls and
// the tenth traces again.
constexpr int32 kTraceTimeToLive = 10;
constexpr uint32 kTraceTextBytes = 4096;

// The record owns its text. Capacity is the length the text was allocated for and stays when a
// shorter text is copied in, so a later one up to that length still fits without a new allocation.
struct TraceText {
  int32 timeToLive;
  int32 counter;
  uint32 capacity;
  uint32 length;
  char* text;  // capacity + 1 bytes
};

// Used as a set: the keys are the nodes reached by the running trace and the values are null. It
// is emptied after each trace and reused.
JHashtable* s_traceVisited = nullptr;
// Maps a node key to the TraceText it owns, so a record must be freed whenever its entry is
// removed or its value replaced.
JHashtable* s_traceCache = nullptr;
bool s_traceIncomplete = false;  // a node could not be recorded: the text would be short
char s_traceText[kTraceTextBytes];

// Type 2, channel 4 gives 0x20004. With the type on top, sorting by key groups the nodes by type
// and orders the channels within each.
uint32 TraceKey(uint32 type, int32 channel) { return (type << 16) | ((uint32)channel & 0xFFFF); }

bool Visited(uint32 type, int32 channel) {
  return s_traceVisited->ContainsKey(TraceKey(type, channel));
}

// Visit: records the node; false when it was recorded already or cannot be.
bool Visit(uint32 type, int32 channel) {
  const uint32 key = TraceKey(type, channel);
  // A node met again ends that branch, so a bus fed by two slots of one input is walked and listed
  // once.
  if (s_traceVisited->ContainsKey(key)) return false;
  if (s_traceVisited->Put(key, nullptr) != 0) {
    s_traceIncomplete = true;
    return false;
  }
  return true;
}

// Whether the input's pan sends anything to its assign slot: even slots take the left side,
// odd slots the right.
bool PanAllows(int32 input, int32 slot) {
  // 630 lies between both limits, so if the getter leaves pan alone, either side passes. A pan of
  // 0 closes the odd slots and 1260 the even ones.
  float pan = 630;
  PRAX_GetFadePanValue(cpvInputPan, input, &pan);
  return (slot & 1) == 0 ? pan < 1260 : pan > 0;
}

// Whether a level of a matrix or aux send row passes signal.
bool Passes(const FadeLevelVector* rows, int32 nrows, int32 row, int32 index) {
  // Row and index are both checked here, so the walks may ask about channels beyond the level
  // vectors and get a plain no. A current level below 1 counts as silent.
  if (rows == nullptr || row < 0 || row >= nrows) return false;
  const FadeLevelVector& v = rows[row];
  return index >= 0 && index < v.count && v.records[index].current >= 1.0f;
}
// The matrix has a row per bus with a record per output, while the aux levels have a row per send
// with a record per input. The argument order must follow that, since both are plain integers.
bool MatrixPasses(int32 bus, int32 output) {
  return Passes(cpvMatrixLevel, numbuses, bus, output);
}
bool SendPasses(int32 send, int32 input) { return Passes(cpvAuxLevel, numauxsends, send, input); }

const BusAssignRecord* AssignsOf(int32 input) {
  const BusAssignMultiChannelList* l = cpvInputBusAssignList;
  return (l != nullptr && input >= 0 && input < l->inputs) ? &l->records[input] : nullptr;
}
int32 AssignSlots() {
  return cpvInputBusAssignList != nullptr ? cpvInputBusAssignList->perInput : 0;
}
// The bus number is checked before it becomes a node or a matrix row, so an unassigned slot ends
// here.
bool SlotFeeds(const BusAssignSlot& s, int32 input, int32 slot) {
  return s.on > 0 && s.bus >= 0 && s.bus < numbuses && PanAllows(input, slot);
}

// Follows the signal downstream: an input leads to its buses and aux sends, a bus to its outputs.
// Aux outputs and outputs end the walk, so it goes at most three levels deep.
void TraceSignalForward(uint32 type, int32 channel) {
  if (!Visit(type, channel)) return;
  if (type == kTraceInput) {
    const BusAssignRecord* r = AssignsOf(channel);
    for (int32 j = 0, n = r != nullptr ? AssignSlots() : 0; j < n; j++)
      if (SlotFeeds(r->slots[j], channel, j)) TraceSignalForward(kTraceBus, r->slots[j].bus);
    for (int32 a = 0; a < numauxsends; a++)
      if (SendPasses(a, channel)) TraceSignalForward(kTraceAuxOut, a);
  } else if (type == kTraceBus) {
    for (int32 o = 0; o < totaloutputs; o++)
      if (MatrixPasses(channel, o)) TraceSignalForward(kTraceOutput, o);
  }
}

// Follows the signal upstream: an output leads to its buses, and a bus or aux output to its
// inputs. The routing is stored by source, so each step has to ask every possible source whether
// it feeds this node.
void TraceSignalBackward(uint32 type, int32 channel) {
  if (!Visit(type, channel)) return;
  if (type == kTraceBus) {
    for (int32 i = 0; i < numinputs; i++) {
      const BusAssignRecord* r = AssignsOf(i);
      // Visit would refuse a recorded input anyway; the test here saves scanning its slots.
      if (r == nullptr || Visited(kTraceInput, i)) continue;
      for (int32 j = 0, n = AssignSlots(); j < n; j++)
        if (r->slots[j].bus == channel && SlotFeeds(r->slots[j], i, j)) {
          TraceSignalBackward(kTraceInput, i);
          // One feeding slot is enough to record the input.
          break;
        }
    }
  } else if (type == kTraceAuxOut) {
    for (int32 i = 0; i < numinputs; i++)
      if (SendPasses(channel, i)) TraceSignalBackward(kTraceInput, i);
  } else if (type == kTraceOutput) {
    for (int32 b = 0; b < numbuses; b++)
      if (MatrixPasses(b, channel)) TraceSignalBackward(kTraceBus, b);
  }
}

int CompareTraceKeys(const uint32& a, const uint32& b, void*) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

struct BoundedText {
  char* buffer;
  uint32 size;
  uint32 length;
};

// AppendTextBounded: appends what fits; the text stops quietly at the end of the buffer.
void AppendTextBounded(BoundedText* t, const char* format, unsigned long a, unsigned long b = 0) {
  // One byte must stay for the terminator, so nothing is added once only that byte is left.
  if (t->length + 1 >= t->size) return;
  const int n = snprintf(t->buffer + t->length, t->size - t->length, format, a, b);
  if (n < 0) return;
  // snprintf returns the length it wanted, not what it wrote. After a cut the length is set to the
  // terminator's position, which makes later calls return at the first test.
  t->length = t->length + (uint32)n < t->size ? t->length + (uint32)n : t->size - 1;
}

// FlushChannelRange: the pending run of channels, numbered from 1; nothing when none is pending.
void FlushChannelRange(BoundedText* t, int32 first, int32 last) {
  if (first < 0) return;
  if (first == last)
    AppendTextBounded(t, "%lu,", (unsigned long)first + 1);
  else
    AppendTextBounded(t, "%lu-%lu,", (unsigned long)first + 1, (unsigned long)last + 1);
}

// TraceSignalText: the text of the node into s_traceText (empty while the mixer has no
// configuration); its length, or -1 when the trace could not be recorded whole.
int32 TraceSignalText(uint32 type, int32 channel) {
  BoundedText t{s_traceText, kTraceTextBytes, 0};
  s_traceText[0] = '\0';
  if (!PRAX_Run) return 0;
  if (s_traceVisited == nullptr && (s_traceVisited = PraxNew<JHashtable>(7)) == nullptr) return -1;
  s_traceIncomplete = false;
  // An input has nothing upstream, and an output or aux output nothing downstream, so one walk
  // covers each. A bus sits in the middle and needs both.
  if (type == kTraceInput) {
    TraceSignalForward(type, channel);
  } else if (type == kTraceBus) {
    TraceSignalBackward(type, channel);
    // The backward walk has recorded the bus itself, and Visit would refuse it as the start of the
    // forward walk. That walk records it again, so it still appears in the text.
    s_traceVisited->Remove(TraceKey(type, channel));
    TraceSignalForward(type, channel);
  } else {
    TraceSignalBackward(type, channel);
  }
  // Runs are found by comparing each channel with the one before, so the entries must be read in
  // key order.
  s_traceVisited->SortByAux(CompareTraceKeys, nullptr, nullptr);
  static const char kLetters[4] = {'A', 'I', 'B', 'O'};
  // No node type has this value, so the first entry always opens a new group. The pending run is
  // still empty then, and the flush adds nothing.
  uint32 current = 0xFFFFFFFF;
  int32 first = -1, last = -1;
  for (const JHashtable::Entry* e = s_traceVisited->GetEntryAt(0); e != nullptr; e = e->iterNext) {
    const uint32 nodeType = (e->key >> 16) & 3;
    const int32 c = (int32)(e->key & 0xFFFF);
    if (nodeType != current) {
      FlushChannelRange(&t, first, last);
      // A flushed run ends in a comma, which becomes a semicolon when the type changes. Inputs 0,
      // 1, 2 and 4 followed by bus 1 read "I1-3,5;B2".
      if (t.length > 0 && s_traceText[t.length - 1] == ',') s_traceText[t.length - 1] = ';';
      AppendTextBounded(&t, "%c", (unsigned long)kLetters[nodeType]);
      current = nodeType;
      first = last = c;
    } else if (c == last + 1) {
      last = c;
    } else {
      FlushChannelRange(&t, first, last);
      first = last = c;
    }
  }
  FlushChannelRange(&t, first, last);
  // The clear comes before the result is decided, so a trace that could not be recorded whole
  // leaves no nodes behind for the next one.
  s_traceVisited->Clear(false);
  if (t.length > 0 && s_traceText[t.length - 1] == ',') t.length--;
  s_traceText[t.length] = '\0';
  return s_traceIncomplete ? -1 : (int32)t.length;
}

TraceText* NewTraceText(int32 counter, const char* text, uint32 length) {
  TraceText* r = PraxNew<TraceText>();
  if (r == nullptr) return nullptr;
  // If the text cannot be allocated, the record is given back too, so the caller gets a complete
  // record or null.
  if ((r->text = PraxNewArray<char>(length + 1)) == nullptr) {
    PraxDelete(r);
    return nullptr;
  }
  memcpy(r->text, text, length);
  r->text[length] = '\0';
  *r = TraceText{kTraceTimeToLive, counter, length, length, r->text};
  return r;
}

void FreeTraceText(TraceText* r) {
  if (r == nullptr) return;
  PraxDeleteArray(r->text);
  PraxDelete(r);
}

// DropTraceText: the read fails and the node's record goes.
bool DropTraceText(uint32 key) {
  void* old = nullptr;
  // A node without an entry is fine, as when its first text could not be stored: Remove reports
  // nonzero and nothing is freed twice.
  if (s_traceCache->Remove(key, old) == 0) FreeTraceText(static_cast<TraceText*>(old));
  return false;
}

bool AnswerTraceText(const TraceText* r, uint32* value, char* text) {
  *value = (uint32)r->counter;
  // The caller's buffer must hold PRAX_EXTENDED_TEXT_BYTES; a longer text is cut to fit with its
  // terminator, while the cache keeps it whole.
  const uint32 room = PRAX_EXTENDED_TEXT_BYTES - 1;
  const uint32 n = r->length < room ? r->length : room;
  memcpy(text, r->text, n);
  text[n] = '\0';
  return true;
}

// The signal-path text of the aux output (45), input (14), bus (30) or output (38) channel:
// inside a host subscription poll a cached text serves until its time to live runs out; any
// other read works it out again. The value is the text's change counter.
bool SignalPathText(int32 category, int32 channel, uint32* value, char* text) {
  uint32 type;
  switch (category) {
    case 45: type = kTraceAuxOut; break;
    case 14: type = kTraceInput; break;
    case 30: type = kTraceBus; break;
    case 38: type = kTraceOutput; break;
    default: return false;
  }
  if (text == nullptr) return false;
  if (s_traceCache == nullptr && (s_traceCache = PraxNew<JHashtable>(7)) == nullptr) return false;
  const uint32 key = TraceKey(type, channel);
  void** found = s_traceCache->GetValue(key);
  TraceText* r = found != nullptr ? static_cast<TraceText*>(*found) : nullptr;
  // The time to live is lowered last in the condition, so reads outside a poll do not use it up.
  if (r != nullptr && _isInVT4SubscriptionPollCount != 0 && --r->timeToLive > 0)
    return AnswerTraceText(r, value, text);
  const int32 length = TraceSignalText(type, channel);
  if (length < 0) return DropTraceText(key);
  const uint32 n = (uint32)length;
  if (r == nullptr) {
    r = NewTraceText(0, s_traceText, n);
    if (r == nullptr) return DropTraceText(key);
    if (s_traceCache->Put(key, r) != 0) {
      FreeTraceText(r);
      return DropTraceText(key);
    }
    return AnswerTraceText(r, value, text);
  }
  r->timeToLive = kTraceTimeToLive;
  // An unchanged text keeps its counter, so a reader can compare counters instead of texts.
  if (n == r->length && memcmp(r->text, s_traceText, n) == 0)
    return AnswerTraceText(r, value, text);
  if (n <= r->capacity) {
    // n + 1 bytes bring the terminator along; capacity does not count it, but the allocation does.
    memcpy(r->text, s_traceText, n + 1);
    r->length = n;
    r->counter++;
    return AnswerTraceText(r, value, text);
  }
  // The counter carries on from the old record, so the old one is freed only after the new one
  // exists. Nothing has been added to the cache since the lookup, so found still points at the
  // entry's value.
  TraceText* grown = NewTraceText(r->counter + 1, s_traceText, n);
  if (grown == nullptr) return DropTraceText(key);
  FreeTraceText(r);
  *found = grown;  // the entry stays: only its value changes
  return AnswerTraceText(grown, value, text);
}

// The input's enabled flag.
bool InputEnabled(int32 input, uint32* value) {
  if (cpvInputChannelEnabled == nullptr || input < 0 || input >= numinputs) return false;
  *value = cpvInputChannelEnabled[input] != 0 ? 1 : 0;
  return true;
}

bool InChannels(int32 channel) { return channel >= 0 && channel < PRAXEQ_CHANNELS; }

}  // namespace

// False means no answer: an unknown category, an index out of range, or text wanted but null. The
// text buffer must have the size AnswerTraceText expects, since signal-path reads fill it up to
// that limit.
bool PV44GetParamValueEx(const PV44ControlPointSpec& spec, uint32* value, char* text) {
  if (value == nullptr) return false;
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  // Categories that produce a float leave it here; it becomes the value, truncated.
  float f = 0;
  switch (c) {
    case 0:
      if (cpvMetaPFL == nullptr || i0 < 0 || i0 >= cpvMetaPFL->count) return false;
      f = BoolVectorGet(cpvMetaPFL, i0) ? 1.0f : 0.0f;
      break;
    case 1: *value = cpPFLHold != 0 ? 1 : 0; return true;
    case 2:
      if (!PRAX_GetManIso(i1, cpvSystemMute, 0, &f)) return false;
      break;
    case 3:
      *value = (cpvSystemMute != nullptr && cpvSystemMute->muteCount > 0) ? 1 : 0;
      return true;
    case 4:
      // Index0 selects the kind of summary: 6 with index1 0 asks about the group PFL, and 0 takes
      // index1 as the parameter category to summarise.
      if (i0 == 6 && i1 == 0) {
        *value = cpvMetaPFLCount != 0 ? 1 : 0;
        return true;
      }
      return i0 == 0 && AnythingSet(i1, value);
    case 5: *value = TimeCodeWord(); return true;
    case 6: f = cpAuxMute; break;
    case 7:
    case 8:
    case 9:
      if (!GetAnalogAttenuation(c - 7, i0, &f)) return false;
      break;
    // The wire value is inverted: 1 means fades are off. The setter turns it round the same way.
    case 10: *value = _fadesEnabled ? 0 : 1; return true;
    case 11:
      if (i0 != MISC_GetDeviceID() || text == nullptr) return false;
      if (strncmp(s_frameText, "", 4) != 0) {
        if (++s_frameTextCounter > 1000) s_frameTextCounter = 0;
        memset(s_frameText, 0, sizeof s_frameText);
      }
      *value = (uint32)s_frameTextCounter;
      memcpy(text, s_frameText, 4);
      text[4] = '\0';
      return true;
    case 12: return InputEnabled(i0, value);
    case 13:
      if (i0 != MISC_GetDeviceID()) return false;
      *value = 0;
      return true;
    case 15: *value = GetProjectChecksum(); return true;
    case 16: return SecondsLeft(i0, value);
    case 17:
      if (!GetAnalogInputPhantomPowerEnabled(i0, &f)) return false;
      break;
    case 18: f = (float)GetLowLevelFadeTime(); break;
    case 19: *value = (uint32)GetTaperForCategory(i0, i1); return true;
    case 20:
    case 21:
    case 22:
      // praxeq_status and channel_patch are plain arrays, so the channel is tested here before
      // they are indexed.
      if (!InChannels(i0)) return false;
      *value = praxeq_status[c - 20][i0];
      return true;
    case 23:
    case 24:
    case 25: {
      if (!InChannels(i0)) return false;
      // The wire form counts from 1 so that 0 can mean no patch: a stored -1 reads as 0 and a
      // stored 4 as 5.
      const int32 patch = channel_patch[c - 23][i0];
      *value = patch < 0 ? 0 : (uint32)patch + 1;
      return true;
    }
    case 26: *value = (uint32)PRAX_MTC_Master_Enable; return true;
    case 27: {
      PV44CueListPlayer* p = GetCueListPlayerByIndex(i0);
      if (p == nullptr) return false;
      *value = p->timeCodeEnabled ? 1 : 0;
      return true;
    }
    case 28: *value = (uint32)PRAX_MTC_SyncMap_Enable; return true;
    case 29:
      if (text == nullptr) return false;
      *value = (uint32)s_broadcastCounter;
      strcpy(text, s_broadcastText);
      return true;
    case 30:
    case 31:
    case 32:
      if (!InChannels(i0) || !PRAX_GetDynamicsHold(c - 30, i0, i1, &f)) return false;
      break;
    case 33: *value = (uint32)_trackFromTopCount; return true;
    case 34:
      if (i0 != MISC_GetDeviceID()) return false;
      *value = 10000;
      return true;
    case 35: return SignalPathText(i0, i1, value, text);
    case 36: *value = 0; return true;
    case 37: *value = cpVGroupPFLHold != 0 ? 1 : 0; return true;
    case 38:
    case 39:
    case 40: {
      bool on;
      if (!PRAX_GetDelayEnabled(c - 38, i0, &on)) return false;
      *value = on ? 1 : 0;
      return true;
    }
    case 41:
    case 42:
    case 43: {
      int32 link;
      // The unit travels in index1 and the channel in index0, while the call takes the unit first.
      // No link, stored as -1, reads as 0.
      if (!PRAX_GetDynamicsLinkChannel(c - 41, i1, i0, &link)) return false;
      *value = link < 0 ? 0 : (uint32)link + 1;
      return true;
    }
    case 44:
    case 45:
    case 46: {
      bool on;
      if (!PRAX_GetDynamicsLinkEnable(c - 44, i1, i0, &on)) return false;
      *value = on ? 1 : 0;
      return true;
    }
    case 47:
    case 48:
    case 49:
      // The band texts are keyed with the band first.
      GetStringParam(61 + 4 * (c - 47), i1, i0, &f, text);
      break;
    default: return false;
  }
  *value = WordOf(f);
  return true;
}

// Nothing is reported back: an unknown category, or one that can only be read such as 5 or 20, is
// ignored. Where the getter adds 1 or inverts, the setter undoes it, so a value read can be
// written back.
void PV44SetParamValueEx(const PV44ControlPointSpec& spec, int32 value, const char* text) {
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  switch (c) {
    case 0: SetPFLBit(i0, value, cpvMetaPFL, cpVGroupPFLHold, &cpvMetaPFLCount); return;
    case 1: cpPFLHold = value != 0; return;
    case 2: PRAX_SetManIso(i1, cpvSystemMute, cpvSystemLevel, 0, value); return;
    case 3: PRAX_SetMute(cpvSystemMute, cpvSystemLevel, 0, value != 0); return;
    case 4:
      if (i0 == 0) {
        SetEverything(i1, value);
      } else if (i0 == 2) {
        // Here index1 names the channel kind by its signal-path category: 14 for inputs, 38 for
        // outputs and 45 for aux outputs become types 0, 1 and 2. Others are ignored.
        const int type = i1 == 14 ? 0 : (i1 == 38 ? 1 : (i1 == 45 ? 2 : -1));
        if (type >= 0) KZSetAllClipValues(type, value);
      } else if (i0 == 6 && i1 == 0 && cpvMetaPFL != nullptr) {
        // Each group goes through the same call as a single write of category 0, with the same
        // hold flag and count.
        for (int32 g = 0; g < cpvMetaPFL->count; g++)
          SetPFLBit(g, value, cpvMetaPFL, cpVGroupPFLHold, &cpvMetaPFLCount);
      }
      return;
    case 6: cpAuxMute = (float)value; return;
    case 7:
    case 8:
    case 9: SetAnalogAttenuation(c - 7, i0, (float)value); return;
    case 10: _fadesEnabled = value <= 0.5; return;
    case 12:
      if (cpvInputChannelEnabled != nullptr && i0 >= 0 && i0 < numinputs)
        cpvInputChannelEnabled[i0] = value != 0 ? 1 : 0;
      return;
    case 17: SetAnalogInputPhantomPowerEnabled(i0, (float)value); return;
    case 18: SetLowLevelFadeTime(value); return;
    case 19: SetTaperForCategory(i0, i1, value); return;
    case 23:
    case 24:
    case 25:
      if (!InChannels(i0)) return;
      // Undoes the getter's offset: 5 stores 4, and 0 stores -1 for no patch.
      channel_patch[c - 23][i0] = (int16_t)(value - 1);
      // Input patches are also handed to the plug-in manager when there is one; for outputs and
      // aux outputs the array is all that changes.
      if (c == 23 && dspplugin_manager != nullptr)
        dspplugin_manager->PatchInputChannel(i0, value - 1);
      return;
    case 26:
      // Truth values are compared, so repeating the current state sends no message and prints no
      // alert.
      if ((value != 0) != (PRAX_MTC_Master_Enable != 0)) {
        PRAX_MTC_Master_Enable = value != 0 ? 1 : 0;
        SendTimeCodeEnabledToTapeloom(value != 0);
        AlertEnable("All parsing of incoming time code is now ", value != 0);
      }
      return;
    case 27: {
      PV44CueListPlayer* p = GetCueListPlayerByIndex(i0);
      if (p != nullptr) SetCueListPlayerTimeCodeEnabled(p, value != 0);
      return;
    }
    case 28:
      if ((value != 0) != (PRAX_MTC_SyncMap_Enable != 0)) {
        PRAX_MTC_SyncMap_Enable = value;
        AlertEnable("Playing SyncMaps in response to incoming time code is now ", value != 0);
      }
      return;
    case 29:
      if (text != nullptr) SetBroadcastText(text);
      return;
    case 30:
    case 31:
    case 32:
      if (InChannels(i0)) PRAX_SetDynamicsHold(c - 30, i0, i1, (float)value);
      return;
    case 33: _trackFromTopCount = value; return;
    case 37: cpVGroupPFLHold = value != 0; return;
    case 38:
    case 39:
    // Only a positive value switches the delay on; a negative one counts as off.
    case 40: PRAX_SetDelayEnabled(c - 38, i0, value > 0); return;
    case 41:
    case 42:
    // A value of 0 becomes -1, which clears the link, and 3 links to channel 2.
    case 43: PRAX_SetDynamicsLinkChannel(c - 41, i1, i0, value - 1); return;
    case 44:
    case 45:
    case 46: PRAX_SetDynamicsLinkEnable(c - 44, i1, i0, value > 0); return;
    case 47:
    case 48:
    case 49: SetStringParam(61 + 4 * (c - 47), i1, i0, text); return;
    default: return;
  }
}

}  // namespace prax
