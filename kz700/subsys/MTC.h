// MTC.h: MIDI time code: the frame's time-code record, the parser that assembles quarter frames
// and full-frame messages into a time and notices when time code stops, and the small functions
// that step and format a time code for sending.
#ifndef KZ700_SUBSYS_MTC_H
#define KZ700_SUBSYS_MTC_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"

constexpr uint8_t MTC_RATE_UNKNOWN = 99;
constexpr int MTC_TIMEOUT_TICKS = 20;

// MTC: hours, minutes, seconds, frames, quarter-frame index (0–7), rate (24, 25, 30; 99 unknown),
// direction (1 forward, 0 backward), valid (the last quarter frames came in sequence).
struct MTC {
  uint8_t hours;
  uint8_t minutes;
  uint8_t seconds;
  uint8_t frames;
  uint8_t quarter;
  uint8_t rate;
  uint8_t direction;
  uint8_t valid;
};

struct MTCParser {
  uint8_t nibbles[8];
  int lastIndex;  // −1: none
  bool started;
  MTC time;
  int countdown;  // ticks until time code is declared stopped
  bool complete;
};

// MTC_Clear: all zero, rate 99. MTC_Copy: to = from.
void MTC_Clear(MTC* mtc);
void MTC_Copy(MTC* to, const MTC* from);

void MTCParser_Clear(MTCParser* parser);

// MTCParser_Parse: a message with status F1 is a quarter frame; status F0, or no message, has the
// sysex checked as a full frame; true when a new time is in *out.
bool MTCParser_Parse(MTCParser* parser, const MIDITimedMsg* message, const MIDISysEx* sysex,
                     MTC* out);
bool MTCParser_ParseQF(MTCParser* parser, uint8_t data, MTC* out);
bool MTCParser_ParseSysEx(MTCParser* parser, const MIDISysEx* sysex, MTC* out);

// MTCParser_Poll: once per tick; true once when time code has just stopped (*out is cleared).
bool MTCParser_Poll(MTCParser* parser, MTC* out);

// MTC_IncFrame: one frame later, counting 30 frames a second whatever the rate, wrapping after
// 23:59:59:29. MTC_IncQf: one quarter frame later; after quarter 7, quarter 0 and two frames on.
void MTC_IncFrame(MTC* mtc);
void MTC_IncQf(MTC* mtc);

// MTC_FormMsg: the quarter-frame message of mtc's current quarter (30 frames a second).
void MTC_FormMsg(const MTC* mtc, MIDIMsg* out);

// MTC_CalcSamples, MTCParser_ConvertMTC: the position in samples at 48 kHz, 30 frames a second.
uint32_t MTC_CalcSamples(const MTC* mtc);
uint32_t MTCParser_ConvertMTC(const MTC* mtc);

// MTC_Seconds: hours, minutes and seconds as a count of seconds.
int MTC_Seconds(const MTC* mtc);

#endif
