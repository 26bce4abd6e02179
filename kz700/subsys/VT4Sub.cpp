/*
 * Handles the host-protocol frames of subsystem 49, from parsing to answers. VT4SUB_Init registers
 * a record whose handlers the manager calls; VT4SUB_Sysex switches on byte 5 of a frame, and
 * commands that carry points pass them to ParseCP, which walks a tagged byte list and calls a
 * callback for each addressed point. Answers are built from the helpers that write the same tags
 * ParseCP reads. VT4SUB_Poll sends queued get replies, subscription reports and file downloads.
 * The nesting and subscribe depths are shared counters, so each raise must be matched by a
 * lowering on every path.
 */
#include "kz700/subsys/VT4Sub.h"

#include <new>
#include <string.h>

#include "app/util/ReleaseVersion.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "kz700/prax/PraxAlloc.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/SysexFieldReader.h"
#include "kz700/subsys/VT4MSC.h"
#include "kz700/subsys/Velmor.h"

// Null before VT4SUB_Init and after VT4SUB_Free.
VT4SubSystem* vt4sub_subsystem = nullptr;

// Wait and fade of the latest timed command 3. They are globals because the point callback has no
// parameter for them, and they must be written before the points are parsed.
int32_t vt4_timed_wait = 0;
int32_t vt4_timed_fade = 0;
// Written by command 38 and returned by command 37 as five 7-bit groups.
uint32_t vt4_config_stamp = 0;
// Above 0 while command 0 is being parsed; VT4FinishAndSend then leaves its bytes uncharged.
int32_t vt4_subscribe_depth = 0;
// When true, the next poll lets the subscription reports go ahead of the get replies.
bool vt4_last_flush_was_get = false;

namespace {

// Number of frames now being handled inside other frames, held at or below VT4_NESTING_LIMIT.
int s_nesting = 0;

uint64_t TimeOfDay() { return korvel::GetCurrentTime64(); }
// The time source for CheckClock, in microseconds; VT4SUB_SetClock replaces it.
uint64_t (*s_clock)() = TimeOfDay;

// The clock table of the time stamps in point lists: one entry per sender clock.
struct ClockEntry {
  // Low 16 bits of the sender's last stamp, in ticks of 64 microseconds.
  int16_t stamp;
  // This frame's own tick count when that stamp came in.
  int16_t local;
};
// The index is the top byte of a 32-bit stamp, so 256 entries cover every possible clock number.
ClockEntry s_clocks[256];

int OwnId() { return mdsubsys_mgr != nullptr ? mdsubsys_mgr->frameId & 0x7F : 0; }

// Compares how far the sender's clock and the local one moved since the previous stamp. If local
// time moved 3000 ticks and the stamp 1000, the skew is 2000 × 64 / 1000 = 128 ms and is logged;
// the limit is 100 ms either way. With bit 17 set the stamp becomes the new base without a
// comparison.
void CheckClock(uint32_t stamp) {
  const int clock = (int)(stamp >> 24);
  const int16_t local = (int16_t)((s_clock() / 64) & 0xFFFF);
  const int16_t ts = (int16_t)(stamp & 0xFFFF);
  ClockEntry& e = s_clocks[clock];
  if ((stamp & (1u << 17)) == 0) {
    // The differences are cut to 16 bits, so a wrap of either counter (about every 4.2 s) cancels
    // out. A skew is read correctly up to about 2.1 s.
    const int16_t localDiff = (int16_t)(local - e.local);
    const int16_t tsDiff = (int16_t)(ts - e.stamp);
    const long skew = (long)(int16_t)(localDiff - tsDiff) * 64 / 1000;
    if (skew >= 100 || skew <= -100) {
      char name[32];
      snprintf(name, sizeof name, "Skew Clock %u:", (unsigned)clock);
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "%s Detected %lims skew (local_diff=%ims (%i/%i) ts_diff=%ims (%i/%i))\n", name, skew,
                      localDiff * 64 / 1000, (int)local, (int)e.local, tsDiff * 64 / 1000, (int)ts,
                      (int)e.stamp);
    }
  }
  // Updated after a skew as well, so each warning covers the span between two stamps and not a
  // running total.
  e.stamp = ts;
  e.local = local;
}

// ---- Point lists ----------------------------------------------------------------------------

struct PointList {
  VT4SubSystem* sub;
  const uint8_t* d;
  // Index of the next unread byte.
  int pos;
  // Index of the checksum, one past the last list byte.
  int end;
  // The frame's command, used in the alert text.
  int code;
  VT4PointCallback callback;
  // Bit 0 makes Visit leave out isolated channels; the whole value is also handed to the callback.
  int flags;
  MIDISysEx* answer;
  // Set once a point has reached the callback; decides whether the closing call is made.
  bool called;
};

// Truncated: the element whose part `letter` would run past the end.
void Truncated(const PointList& p, char letter) {
  SYSSUB_MsgAlertPrint("&eParseCPSysex:  Error, Unexpected end of sysex code=%d tag=%c (%d/%d)",
                       p.code, letter, p.pos, p.end);
}

// Need: n more bytes are there, else the alert and false.
bool Need(const PointList& p, int n, char letter) {
  if (p.pos + n <= p.end) return true;
  Truncated(p, letter);
  return false;
}

// Counted: a 14-bit count (part countLetter) and that many bytes after it (part bytesLetter);
// the position ends on the first of those bytes.
bool Counted(PointList& p, char countLetter, char bytesLetter, int* n) {
  // The count has its low group first: 05 01 means 5 + 128 = 133 bytes.
  if (!Need(p, 2, countLetter)) return false;
  *n = (p.d[p.pos] & 0x7F) | ((p.d[p.pos + 1] & 0x7F) << 7);
  p.pos += 2;
  return Need(p, *n, bytesLetter);
}

// Joins 7-bit groups, lowest first: 7F 01 gives 127 + 128 = 255. No bytes give 0, and bytes after
// the fifth are ignored. Of the fifth group just the low four bits fit into the 32-bit result.
uint32_t Groups(const uint8_t* d, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n && i < 5; i++) v |= (uint32_t)(d[i] & 0x7F) << (7 * i);
  return v;
}

void Visit(PointList& p, int32_t space, const PV44ControlPointSpec& spec, uint32_t value,
           const char* text) {
  // A skipped point does not set called, so a list whose points are all isolated makes no closing
  // call either.
  if ((p.flags & 1) && VT4ChannelIsolated(space, spec, false)) return;
  p.called = true;
  p.callback(p.sub, space, &spec, value, text, p.answer, p.flags);
}

// One corner of a range, or a single point when it stands alone.
struct Address {
  int32_t space;
  PV44ControlPointSpec spec;
};

// Applies the current value to what was addressed since the last commit: one address is a point,
// two are the opposite corners of a box with both ends included, none does nothing. Corners with
// index0 4 and 6 and all else equal visit 4, 5 and 6.
void Commit(PointList& p, const Address* slots, int used, uint32_t value, const char* text) {
  if (used == 1) {
    Visit(p, slots[0].space, slots[0].spec, value, text);
    return;
  }
  if (used != 2) return;
  const Address& a = slots[0];
  const Address& b = slots[1];
  // The first corner must not exceed the second in any dimension. This also keeps the differences
  // below from going negative before they are cast to unsigned.
  if (a.space > b.space || a.spec.category > b.spec.category || a.spec.index0 > b.spec.index0 ||
      a.spec.index1 > b.spec.index1)
    return;
  // Multiplied in 64 bits, since two 14-bit indexes and two 7-bit numbers can span up to 2^42
  // points.
  const uint64_t points = (uint64_t)(b.space - a.space + 1) * (uint64_t)(b.spec.category - a.spec.category + 1) *
                          (uint64_t)(b.spec.index0 - a.spec.index0 + 1) *
                          (uint64_t)(b.spec.index1 - a.spec.index1 + 1);
  if (points > VT4_BOX_LIMIT) {
    SYSSUB_MsgAlertPrint("&eParseCP:  Error, address range of %llu points is larger than %llu, skipped",
                         (unsigned long long)points, (unsigned long long)VT4_BOX_LIMIT);
    return;
  }
  // index1 runs fastest, and the spec's last field stays 0.
  for (int32_t s = a.space; s <= b.space; s++)
    for (int32_t c = a.spec.category; c <= b.spec.category; c++)
      for (int32_t i0 = a.spec.index0; i0 <= b.spec.index0; i0++)
        for (int32_t i1 = a.spec.index1; i1 <= b.spec.index1; i1++)
          Visit(p, s, PV44ControlPointSpec{c, i0, i1, 0}, value, text);
}

}  // namespace

// Walks the list as a small state machine: tag 0 collects addresses, tags 1 to 4 set the value or
// text, 7E and 7F commit. A commit clears the addresses but keeps value and text, so address A,
// value 5, 7F, address B, 7F sends 5 to both A and B. A malformed element ends the walk, and
// points committed before it stay applied. The result counts commits, including those that reached
// no point.
int ParseCP(VT4SubSystem* sub, const MIDISysEx* sysex, int start, VT4PointCallback callback, int flags,
            MIDISysEx* answer) {
  PointList p = {sub, sysex->data, start, sysex->length - 2, sysex->length > 5 ? sysex->data[5] : 0,
                 callback, flags, answer, false};
  Address slots[2];
  int used = 0;
  uint32_t value = 0;
  char* text = nullptr;  // korvelAlloc'd
  int commits = 0;
  bool ok = true;
  // The text is owned here and freed when a new value replaces it or the parse ends, so the
  // pointer a callback receives is valid no longer than that.
  auto dropText = [&]() {
    korvel::korvelFree(text);
    text = nullptr;
  };
  while (ok && p.pos < p.end) {
    const uint8_t tag = p.d[p.pos++];
    switch (tag) {
      case 0: {
        // The break leaves just the switch; it is ok being false that ends the loop.
        if (!(ok = Need(p, 6, 'A'))) break;
        const uint8_t* a = p.d + p.pos;
        // Category, index0 low and high, index1 low and high, and the space last. Index bytes 48
        // 01 give 72 + 128 = 200.
        Address addr = {a[5] & 0x7F,
                        {a[0] & 0x7F, (a[1] & 0x7F) | ((a[2] & 0x7F) << 7), (a[3] & 0x7F) | ((a[4] & 0x7F) << 7), 0}};
        // A third address overwrites the second, so a box runs from the first address to the
        // latest one.
        slots[used < 2 ? used++ : 1] = addr;
        p.pos += 6;
        break;
      }
      case 1: {
        int n = 0;
        if (!(ok = Counted(p, 'E', 'D', &n))) break;
        // The reader gets a copy of the position; p.pos moves by the declared count, however much
        // the reader consumed.
        int at = p.pos;
        char* t = sysex->ReadStringFromSysex(&at, n, p.end);
        if (t == nullptr) {
          SYSSUB_MsgAlertPrint("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
          ok = false;
          break;
        }
        dropText();
        text = t;
        p.pos += n;
        break;
      }
      case 2: {
        int n = 0;
        if (!(ok = Counted(p, 'C', 'B', &n))) break;
        value = Groups(p.d + p.pos, n);
        // The callback is given value and text together, so a text left from an earlier element
        // has to go when a number arrives.
        dropText();
        p.pos += n;
        break;
      }
      case 3: {
        // One length byte and one byte that is passed over. The content is skipped and the value
        // becomes 0.
        if (!(ok = Need(p, 2, 'G'))) break;
        const int n = p.d[p.pos] & 0x7F;
        p.pos += 2;
        if (!(ok = Need(p, n, 'F'))) break;
        value = 0;
        dropText();
        p.pos += n;
        break;
      }
      case 4: {
        if (!(ok = Need(p, 7, 'I'))) break;
        // The length follows two bytes that are passed over, and can fill 32 bits.
        const uint32_t n = Groups(p.d + p.pos + 2, 5);
        p.pos += 7;
        // Compared in 64 bits because pos + n could overflow an int; Need is meant for the small
        // counts.
        if ((uint64_t)p.pos + n > (uint64_t)p.end) {
          Truncated(p, 'H');
          ok = false;
          break;
        }
        value = 0;
        dropText();
        p.pos += (int)n;
        break;
      }
      case 0x7E:
        if (!(ok = Need(p, 5, 'J'))) break;
        CheckClock(Groups(p.d + p.pos, 5));
        p.pos += 5;
        [[fallthrough]];  // a stamp commits
      case 0x7F:
        commits++;
        Commit(p, slots, used, value, text);
        // Each commit needs fresh addresses; a second commit right after this one reaches no
        // point.
        used = 0;
        break;
      default:
        // An unknown tag has no known length, so there is no way to find the next element and the
        // parse stops.
        SYSSUB_MsgAlertPrint("&eParseCP:  Error, Unknown tag %d (bufptr=%d/%d)", tag, p.pos, p.end);
        ok = false;
        break;
    }
  }
  // Reached when the start already lies past the data, as with command 1 in a frame of 8 bytes:
  // end is 6 and start is 7, and the loop does not run.
  if (ok && p.pos > p.end) Truncated(p, 'K');
  dropText();
  // A null spec tells the callback that the list is over. It is also sent after a malformed
  // element, provided that a point was visited before.
  if (p.called) callback(sub, 0, nullptr, 0, nullptr, answer, flags);
  return commits;
}

// ---- Isolates ---------------------------------------------------------------------------------

namespace {

// A value that cannot be read counts as not set.
bool Flag(int32_t space, int32_t category, int32_t channel, int32_t sub) {
  uint32_t v = 0;
  return VT4GetValue(space, PV44ControlPointSpec{category, channel, sub, 0}, &v, nullptr) && v != 0;
}

}  // namespace

// Tells whether an isolate flag shields the point. The flag is itself a control point, so each
// case works out which category and channel hold it and reads that. recall widens the test for a
// few categories of space 0.
bool VT4ChannelIsolated(int32_t space, const PV44ControlPointSpec& spec, bool recall) {
  using namespace prax;
  const int32_t c = spec.category;
  switch (space) {
    case 0: {
      // These two follow the manual isolates of the system mute, and either one is enough. Without
      // a system mute object they fall through to the isolate map below.
      if ((c == 2 || c == 5) && cpvSystemMute != nullptr) {
        float a = 0, b = 0;
        PRAX_GetManIso(0, cpvSystemMute, 0, &a);
        PRAX_GetManIso(1, cpvSystemMute, 0, &b);
        return a != 0 || b != 0;
      }
      if (c == 1) {
        // Pairs of index0 and the flag category to read, with index1 as the channel: index0 7 and
        // index1 12 read category 103, channel 12. Other index0 values are not isolated.
        static const int32_t kGuards[][2] = {{3, 97}, {5, 101}, {7, 103}, {8, 105}, {12, 123}};
        for (const auto& g : kGuards)
          if (spec.index0 == g[0]) return Flag(0, g[1], spec.index1, 0);
        return false;
      }
      // The range check has to come first, as the category indexes the map; 255 in the map means
      // there is no isolate.
      if (c < 0 || c > 255 || IsolateMap_isoCat[c] == 255) return false;
      const int32_t iso = IsolateMap_isoCat[c];
      // The second map says which of the two indexes carries the channel for this category.
      const int32_t channel = IsolateMap_channelIndex[c] ? spec.index1 : spec.index0;
      // On a recall these categories are also shielded by a second flag, stored at index1 = 1 of
      // the same isolate category.
      if (recall && (c == 30 || c == 2 || c == 14 || c == 45 || c == 38 || c == 83) && Flag(0, iso, channel, 1))
        return true;
      return Flag(0, iso, channel, 0);
    }
    case 3:
    // Both spaces read their flag from space 3. Category 17 is left out because it is the flag:
    // otherwise, once set, it would shield itself from being cleared.
    case 7: return c != 17 && Flag(3, 17, spec.index0, 0);
    case 6:
      switch (c) {
        case 3: return Flag(6, 2, spec.index0, 0);
        case 7: case 12: case 17: return Flag(0, 97, spec.index0, 0);
        case 8: return Flag(0, 103, spec.index0, 0);
        case 9: return Flag(0, 105, spec.index0, 0);
        default: return false;
      }
    default: return false;
  }
}

// ---- Answers ----------------------------------------------------------------------------------

void VT4BeginHostReply(MIDISysEx* b, int code) {
  b->BeginFrame();
  // Puts the code at byte 5 and leaves the payload to start at byte 6, the same places as in
  // incoming frames.
  const uint8_t head[] = {0x1F, 0x7E, 0x31, 0x3E, (uint8_t)OwnId(), (uint8_t)(code & 0x7F)};
  b->PutBytes(head, (int)sizeof head);
}

// Sends what has been built and leaves the buffer empty, also when finishing fails, so the caller
// can begin the next answer in it. An empty buffer sends nothing.
void VT4FinishAndSend(MIDISysEx* b, int target, bool charge) {
  if (b->length == 0) return;
  if (b->Finish() != 0 && mdsubsys_mgr != nullptr) {
    // Read after Finish, so the charge includes the bytes it added.
    const int n = b->length;
    Velmor_Send_(mdsubsys_mgr->velmor, target, nullptr, b, -1, -1);
    if (charge && vt4_subscribe_depth == 0) MDSERIAL_MarkSentBytes(1, n);
  }
  b->Empty();
}

// The number of bytes AddValueToReply will write, for checking the room beforehand; the two must
// change together. 300 needs two groups and takes 5 bytes, 0 takes 3, and a text takes its length,
// at most 1024, plus 3.
int GetEncodedValueSize(uint32_t value, const char* text) {
  if (text != nullptr) {
    const size_t n = strlen(text);
    return (int)(n > 1024 ? 1024 : n) + 3;
  }
  int n = 0;
  while (n < 5 && (value >> (7 * n)) != 0) n++;
  return n + 3;
}

void AddValueToReply(MIDISysEx* b, uint32_t value, const char* text) {
  if (text != nullptr) {
    size_t n = strlen(text);
    if (n > 1024) n = 1024;
    // Tag 1 and a 14-bit count, low group first; the longest text, 1024 bytes, has the count 00
    // 08.
    const uint8_t head[] = {1, (uint8_t)(n & 0x7F), (uint8_t)((n >> 7) & 0x7F)};
    b->PutBytes(head, 3);
    b->PutBytesStripped(reinterpret_cast<const uint8_t*>(text), (int)n);
    return;
  }
  // Tag 2 carries no more groups than the number needs, so 0 is sent with a count of 0, which
  // ParseCP reads back as 0.
  const int n = GetEncodedValueSize(value, nullptr) - 3;
  const uint8_t head[] = {2, (uint8_t)n, 0};
  b->PutBytes(head, 3);
  b->PutN(value, n);
}

// Writes tag 0 and the six bytes in the order ParseCP reads them. Indexes are cut to 14 bits, and
// the spec's last field is not sent.
void AddAddressToReply(MIDISysEx* b, int32_t space, const PV44ControlPointSpec& s) {
  const uint8_t a[] = {0,
                       (uint8_t)(s.category & 0x7F),
                       (uint8_t)(s.index0 & 0x7F),
                       (uint8_t)((s.index0 >> 7) & 0x7F),
                       (uint8_t)(s.index1 & 0x7F),
                       (uint8_t)((s.index1 >> 7) & 0x7F),
                       (uint8_t)(space & 0x7F)};
  b->PutBytes(a, (int)sizeof a);
}

// ---- Dispatch ---------------------------------------------------------------------------------

bool VT4SUB_EnterNested() {
  // A targeted frame may contain another one, and each level re-enters the manager on the stack,
  // so the depth is bounded. Call VT4SUB_LeaveNested only after this returned true.
  if (s_nesting >= VT4_NESTING_LIMIT) {
    SYSSUB_MsgAlertPrint("&eVT4SUB:  Nested frame dropped, nesting limit (%d) reached!", VT4_NESTING_LIMIT);
    return false;
  }
  s_nesting++;
  return true;
}

void VT4SUB_LeaveNested() {
  if (s_nesting > 0) s_nesting--;
}

void VT4SUB_SetClock(uint64_t (*now)()) { s_clock = now != nullptr ? now : TimeOfDay; }

namespace {

// Echo: answer code, then the frame's bytes from 6 to the end of its data, through the manager.
void Echo(MIDISubSystemManager* mgr, const MIDISysEx* sysex, int code, int end) {
  MIDISysEx a;
  VT4BeginHostReply(&a, code);
  if (end > 6 && a.PutBytes(sysex->data + 6, end - 6) == 0) return;  // it could not grow
  if (a.Finish() != 0) MIDISubSystemManager_Send(mgr, &a);
}

// Targeted: command 8 for the frames whose bit is set in the mask.
void Targeted(MIDISubSystemManager* mgr, const MIDISysEx* sysex, int end) {
  // Byte 6 is the first group of seven ids, byte 7 the number of mask bytes from byte 8 on, and
  // the inner frame follows them. For frame 56 with byte 6 = 0, p is 56: mask byte 8, bit 0. With
  // byte 6 = 8, p is 0: the first mask byte, bit 0.
  const int f = sysex->data[6] & 0x7F;
  const int n = sysex->data[7] & 0x7F;
  if (end <= 8 + n) return;
  const int p = mgr->frameId - 7 * f;
  if (p < 0 || p >= 7 * n || (sysex->data[8 + p / 7] & (1 << (p % 7))) == 0) return;
  MIDISysEx inner;
  // Three more bytes for the F0, checksum and F7 that the inner frame travels without.
  if (!inner.ReallocBuffer(end - (8 + n) + 3)) return;
  inner.BeginFrame();
  inner.PutBytes(sysex->data + 8 + n, end - (8 + n));
  // Taken before Finish, then the checksum byte, second from the end, is added by hand.
  const uint8_t sum = inner.accum;
  if (inner.Finish() == 0) return;
  inner.accum = (uint8_t)(sum + inner.data[inner.length - 2]);  // as the parser would count it
  if (!VT4SUB_EnterNested()) return;
  MIDITimedMsg m = {0xF0, 0, 0, 0, 0};
  // The inner frame is handled as if it had come from the source and port of the outer one.
  MIDISubSystemManager_HandleMsg(mgr, &inner, &m, mgr->curSource, mgr->curPort);
  VT4SUB_LeaveNested();
}

void Accelerator(int number, int on) {
  if (number != 0) {
    SYSSUB_MsgAlertPrint("&eBad accelerator number");
    return;
  }
  prax::prax_fast_recall = on != 0;
  SYSSUB_MsgAlertPrint("Accelerator %d is now %d - %d accelerations,\n", 0, prax::prax_fast_recall ? 1 : 0,
                       (int)prax::prax_fast_recall_count);
  // Cleared after it is reported, so each alert counts the accelerations since the one before.
  prax::prax_fast_recall_count = 0;
}

// Silent when both sides match. The version holds one byte per part: 0x010203 prints as v1.2.3.
void CheckVersion(uint32_t servers) {
  if (servers == vexo::GetKZReleaseVersion()) return;
  char theirs[32];
  if (servers == 0)
    snprintf(theirs, sizeof theirs, "(Unspecified)");
  else
    snprintf(theirs, sizeof theirs, "v%u.%u.%u", (servers >> 16) & 0xFF, (servers >> 8) & 0xFF, servers & 0xFF);
  SYSSUB_MsgAlertPrint("&eFIRMWARE/SERVER VERSION MISMATCH:  Servers are running %s, Firmware is running %s\n",
                       theirs, vexo::GetKZReleaseVersionTitle("", false));
}

// TokenAnswer: code, the 5 token bytes from byte 6, then n more bytes.
void TokenAnswer(MIDISubSystemManager* mgr, const MIDISysEx* sysex, int code, const uint8_t* more, int n) {
  MIDISysEx a;
  VT4BeginHostReply(&a, code);
  // The caller must have checked that bytes 6 to 10 are there.
  a.PutBytes(sysex->data + 6, 5);
  a.PutBytes(more, n);
  if (a.Finish() != 0) MIDISubSystemManager_Send(mgr, &a);
}

// Grows the subscription table ahead of a large subscribe; only command 0 uses it. With 100 items
// held and 400 announced, 500 are wanted and, if the table is smaller, 1000 are requested, up to
// the limit. The sums are 64-bit because count can fill 32 bits.
void Presize(VT4SubSystem* sub, int command, uint32_t count) {
  if (command != 0) return;
  const uint64_t wanted = (uint64_t)sub->subscriptions.GetNumItems() + count;
  if (wanted <= sub->subscriptions.GetTableSize()) return;
  uint64_t size = 2 * wanted;
  if (size > VT4_PRESIZE_LIMIT) size = VT4_PRESIZE_LIMIT;
  sub->subscriptions.EnsureSize((uint32_t)size);
}

// SetBroadcastAddresses: the two addresses of command 38 as "a.b.c.d:e.f.g.h" in the extended
// broadcast-address text.
void SetBroadcastAddresses(uint32_t first, uint32_t second) {
  // Two addresses of up to 15 characters, the colon and the terminator need 32 bytes.
  char text[40];
  snprintf(text, sizeof text, "%u.%u.%u.%u:%u.%u.%u.%u", (unsigned)(first >> 24) & 0xFF, (unsigned)(first >> 16) & 0xFF,
           (unsigned)(first >> 8) & 0xFF, (unsigned)first & 0xFF, (unsigned)(second >> 24) & 0xFF,
           (unsigned)(second >> 16) & 0xFF, (unsigned)(second >> 8) & 0xFF, (unsigned)second & 0xFF);
  prax::PV44SetParamValueEx(PV44ControlPointSpec{29, 0, 0, 0}, 0, text);
}

// Encloses the whole list in one batch, so the end must follow the parse even when the list was
// malformed.
void PointCommand(VT4SubSystem* sub, const MIDISysEx* sysex, int start, VT4PointCallback cb, int flags) {
  BeginVT4SetValuesBatch(false);
  ParseCP(sub, sysex, start, cb, flags, nullptr);
  EndVT4SetValuesBatch(false);
}

}  // namespace

int VT4SUB_Sysex(MIDISubSystem* s, MIDISubSystemManager* mgr, MIDISysEx* sysex, int) {
  // The command is at byte 5, so anything shorter cannot be read further.
  if (sysex->length <= 5) return MIDISUB_DONE;
  // The manager knows the record by its header, so this cast holds only while header is at the
  // very start of VT4SubSystem.
  VT4SubSystem* sub = reinterpret_cast<VT4SubSystem*>(s);
  SysexFieldReader r(*sysex);
  const int len = sysex->length;
  const int end = r.Limit();
  const int cmd = sysex->data[5];
  // Frames that reach a command's minimum length but not its fixed fields are ignored: has(n)
  // asks for the bytes up to index n − 1.
  auto has = [&](int n) { return end >= n; };
  switch (cmd) {
    case 0: {
      // Subscribing answers at once, uncharged: the host asked for these values.
      MIDISysEx answer;
      answer.Empty();
      // Raised around the parse alone; leaving before the matching decrement would keep later
      // answers uncharged.
      vt4_subscribe_depth++;
      ParseCP(sub, sysex, 7, SubscribePointCallback, 0, &answer);
      vt4_subscribe_depth--;
      return MIDISUB_DONE;
    }
    case 1: ParseCP(sub, sysex, 7, UnsubscribePointCallback, 0, nullptr); return MIDISUB_DONE;
    // Accepted without action, so that they do not count as unknown commands.
    case 5:
    case 7:
    case 29:
      return MIDISUB_DONE;
    case 62: VT4SetMSC(sub, sysex); return MIDISUB_DONE;
    case 2: sub->subscriptions.Clear(); return MIDISUB_DONE;
    case 11: prax::PRAX_HostTimeCode(mgr, sysex); return MIDISUB_DONE;
    case 3:
      if (!has(7)) return MIDISUB_DONE;
      // Bit 2 of the flags announces wait and fade in bytes 7 to 10, and the points then start at
      // 11. A frame under 12 bytes takes the plain path, where they start at 7.
      if ((sysex->data[6] & 4) && len >= 12) {
        vt4_timed_wait = (int32_t)r.Value7(7, 2);
        vt4_timed_fade = (int32_t)r.Value7(9, 2);
        ParseCP(sub, sysex, 11, SetPointWithFadeCallback, sysex->data[6], nullptr);
      } else {
        PointCommand(sub, sysex, 7, SetPointCallback, sysex->data[6]);
      }
      return MIDISUB_DONE;
    case 4:
      if (!has(9)) return MIDISUB_DONE;
      // The request is queued and processing starts at once; the poll goes on with what is left.
      VT4QueueGetRequest(sub, sysex);
      ProcessGetRequests(sub, 0);
      return MIDISUB_DONE;
    case 6:
      if (len >= 7 && has(7)) sub->primaryFrame = sysex->data[6];
      return MIDISUB_DONE;
    case 8:
      if (len >= 9 && has(8)) Targeted(mgr, sysex, end);
      return MIDISUB_DONE;
    case 9:
      if (len >= 12 && has(12)) Presize(sub, sysex->data[6], r.Value7(7, 5));
      return MIDISUB_DONE;
    case 10:
      if (len >= 8 && has(8)) Accelerator(sysex->data[6], sysex->data[7]);
      return MIDISUB_DONE;
    case 12:
    case 13:
    case 14:
    case 15: {
      // The file id and a 5-byte number; frames cut inside the number are ignored.
      if (!has(12)) return MIDISUB_DONE;
      const int id = sysex->data[6];
      const uint32_t n = r.Value7(7, 5);
      // Both upload forms get their content from byte 12 on; has(12) above keeps that length from
      // being negative.
      if (cmd == 12) VT4BeginFileUpload(sub, id, n);
      if (cmd == 13) VT4FileUploadBytes(sub, id, n, sysex->data + 12, end - 12);
      if (cmd == 14) VT4FileUploadBits(sub, id, n, sysex->data + 12, end - 12);
      if (cmd == 15) VT4EndFileUpload(sub, mgr, id, n);
      return MIDISUB_DONE;
    }
    case 16:
      if (has(7)) VT4RequestFile(sub, sysex->data[6]);
      return MIDISUB_DONE;
    case 39:
      if (has(8)) VT4DeleteFile(mgr, sysex->data[6], sysex->data[7]);
      return MIDISUB_DONE;
    case 17:
      if (has(7)) PointCommand(sub, sysex, 7, IncrementPointCallback, sysex->data[6]);
      return MIDISUB_DONE;
    case 18:
      if (has(7)) PointCommand(sub, sysex, 7, DecrementPointCallback, sysex->data[6]);
      return MIDISUB_DONE;
    case 24:
      if (len >= 10 && has(11)) CheckVersion(r.Value7(6, 5));
      return MIDISUB_DONE;
    case 27:
      if (len >= 7 && has(7) && sysex->data[6] != 0) {
        // Byte 0 here: this frame receives it too and leaves it there.
        MIDISysEx a;
        a.BeginFrame();
        const uint8_t body[] = {0x1F, 0x7E, 0x31, MIDITARGET_ALL, 0x1B, 0};
        a.PutBytes(body, (int)sizeof body);
        if (a.Finish() != 0) Velmor_Send_(mgr->velmor, MIDITARGET_ALL, nullptr, &a, -1, -1);
      }
      return MIDISUB_DONE;
    case 30:
      if (len >= 8 && has(8)) Echo(mgr, sysex, 0x36, end);
      return MIDISUB_DONE;
    case 33: Echo(mgr, sysex, 0x37, end); return MIDISUB_DONE;
    case 34:
      // Bytes 6 to 10 are the token, 11 to 15 the checksum the host holds; the answer adds 1 for a
      // match and 0 otherwise.
      if (has(16)) {
        const uint8_t match = prax::GetProjectChecksum() == r.Value7(11, 5) ? 1 : 0;
        TokenAnswer(mgr, sysex, 0x5E, &match, 1);
      }
      return MIDISUB_DONE;
    case 37:
      if (has(11)) {
        uint8_t stamp[5];
        for (int i = 0; i < 5; i++) stamp[i] = (uint8_t)((vt4_config_stamp >> (7 * i)) & 0x7F);
        TokenAnswer(mgr, sysex, 0x38, stamp, 5);
      }
      return MIDISUB_DONE;
    case 38:
      // The stamp and the addresses are checked separately, so a 13-byte frame updates the stamp
      // alone. Byte 16, between the two addresses, is passed over.
      if (len >= 12 && has(11)) vt4_config_stamp = r.Value7(6, 5);
      if (len >= 24 && has(22)) SetBroadcastAddresses(r.Value7(11, 5), r.Value7(17, 5));
      return MIDISUB_DONE;
    case 45:
      // Byte 15 is the last one in the frame but the first argument.
      if (len >= 18 && has(16))
        prax::PRAX_sxVT4SoftSetCurrentCueEntry(sysex->data[15], (int32_t)r.Value7(6, 2), (int32_t)r.Value7(8, 2),
                                               (int32_t)r.Value7(10, 5));
      return MIDISUB_DONE;
    case 47: Echo(mgr, sysex, 0x3E, end); return MIDISUB_DONE;
    case 48: Echo(mgr, sysex, 0x3F, end); return MIDISUB_DONE;
    case 49: Echo(mgr, sysex, 0x40, end); return MIDISUB_DONE;
    case 52: Echo(mgr, sysex, 0x41, end); return MIDISUB_DONE;
    case 58:
      if (len >= 8) Echo(mgr, sysex, 0x42, end);
      return MIDISUB_DONE;
    case 60: Echo(mgr, sysex, 0x43, end); return MIDISUB_DONE;
    case 65: Echo(mgr, sysex, 0x44, end); return MIDISUB_DONE;
    default: return MIDISUB_UNKNOWN_COMMAND;
  }
}

void VT4SUB_Poll(MIDISubSystem* s, MIDISubSystemManager*) {
  VT4SubSystem* sub = reinterpret_cast<VT4SubSystem*>(s);
  // Get replies and subscription reports take turns in front; downloads use the room left.
  const bool getWasLast = vt4_last_flush_was_get;
  // Tests the copy taken at the start: exactly one of the two calls runs, even if the global
  // changes in between.
  if (!getWasLast) ProcessGetRequests(sub, 0);
  PollSubscriptions(sub);
  if (getWasLast) ProcessGetRequests(sub, 0);
  // Stops when the throttle has no room or no download step is left to do.
  while (MDSERIAL_ThrottleSpaceAvailable(1) && VT4DownloadStep(sub)) {
  }
}

bool VT4SUB_Init(MIDISubSystemManager* mgr) {
  if (vt4sub_subsystem == nullptr) {
    vt4sub_subsystem = prax::PraxNew<VT4SubSystem>();
    if (vt4sub_subsystem == nullptr) return false;
  } else {
    // A manager may still name the old record: it is rebuilt in place.
    vt4sub_subsystem->~VT4SubSystem();
    new (vt4sub_subsystem) VT4SubSystem();
  }
  // The two counters live outside the record, so rebuilding it does not reset them.
  vt4_subscribe_depth = 0;
  s_nesting = 0;
  MIDISubSystem* h = &vt4sub_subsystem->header;
  *h = MIDISubSystem();
  h->sysexHandler = VT4SUB_Sysex;
  h->pollHandler = VT4SUB_Poll;
  // First and last are equal, so the record answers for one subsystem number; 49 is the 0x31 in
  // the answer header.
  h->first = 49;
  h->last = 49;
  h->version = "1.0a";
  return MIDISubSystemManager_Add(mgr, h, "VT4SUB");
}

void VT4SUB_Free() {
  prax::PraxDelete(vt4sub_subsystem);
  // Set to null so that a later VT4SUB_Init allocates a new record instead of rebuilding a freed
  // one.
  vt4sub_subsystem = nullptr;
}

int GetVT4SubscriptionCount() {
  // Without a subsystem the count is 0.
  return vt4sub_subsystem != nullptr ? (int)vt4sub_subsystem->subscriptions.GetNumItems() : 0;
}
