/*
 * Assembles MIDI time code from quarter-frame messages or a full-frame sysex into a time, and
 * steps, formats and converts times for sending. MTCParser_Parse picks the path, and both paths
 * update the parser's shared nibbles and time before filling the caller's record. Completed
 * quarter frames arm a countdown that MTCParser_Poll runs down to notice a stop. MTCParser_Clear
 * has to run before the first message, since the parser has no constructor to set its starting
 * state.
 */
#include "kz700/subsys/MTC.h"

#include <string.h>

void MTC_Clear(MTC* mtc) {
  memset(mtc, 0, sizeof(*mtc));
  mtc->rate = MTC_RATE_UNKNOWN;
}

void MTC_Copy(MTC* to, const MTC* from) { *to = *from; }

int MTC_Seconds(const MTC* mtc) { return mtc->hours * 3600 + mtc->minutes * 60 + mtc->seconds; }

void MTCParser_Clear(MTCParser* parser) {
  memset(parser->nibbles, 0, sizeof(parser->nibbles));
  MTC_Clear(&parser->time);
  parser->started = false;
  parser->lastIndex = -1;
  parser->complete = false;
  parser->countdown = 0;
}

static uint8_t RateFromCode(int code) { return code == 0 ? 24 : code == 1 ? 25 : 30; }

// Each piece updates the time, but true comes only at the end of a sequence: at piece 7 going
// forward, at piece 0 going backward.
bool MTCParser_ParseQF(MTCParser* p, uint8_t data, MTC* out) {
  const int piece = (data >> 4) & 0x07;
  p->nibbles[piece] = data & 0x0F;
  if (piece == 0 && !p->started) {
    p->complete = false;
    p->started = true;
  }
  // Going backward, piece 7 comes first, so it completes a sequence only when an earlier piece 0
  // has set started.
  if (piece == 7 && p->started) p->complete = true;

  MTC& t = p->time;
  if (p->lastIndex >= 0) {
    const int last = p->lastIndex;
    if ((last == 7 && piece == 0) || piece == last + 1) {
      t.direction = 1;
      t.valid = 1;
    } else if ((piece == 7 && last == 0) || last == piece + 1) {
      t.direction = 0;
      t.valid = 1;
    } else {
      // A jump in the order discards the sequence; a piece 0 that caused the jump already starts
      // the next one.
      p->complete = false;
      t.rate = MTC_RATE_UNKNOWN;
      t.direction = 0;
      t.valid = 0;
      p->started = (piece == 0);
    }
  }
  const uint8_t* n = p->nibbles;
  t.quarter = (uint8_t)piece;
  t.frames = (uint8_t)((n[1] * 16 + n[0]) & 0x1F);
  t.seconds = (uint8_t)((n[3] * 16 + n[2]) & 0x3F);
  t.minutes = (uint8_t)((n[5] * 16 + n[4]) & 0x3F);
  // The mask drops the rate bits that share piece 7 with the top hour bit: nibbles 1 and 2 give
  // 0x21, which leaves hour 1, and (2 >> 1) & 3 is rate code 1, 25 frames.
  t.hours = (uint8_t)((n[7] * 16 + n[6]) & 0x1F);
  if ((n[7] & 0x08) == 0) t.rate = RateFromCode((n[7] >> 1) & 0x03);
  p->lastIndex = piece;

  if (p->complete) {
    *out = t;
    p->countdown = MTC_TIMEOUT_TICKS;
  } else {
    MTC_Clear(out);
    p->countdown = 0;
  }
  return t.valid && p->complete &&
         ((t.direction == 1 && piece == 7) || (t.direction == 0 && piece == 0));
}

bool MTCParser_ParseSysEx(MTCParser* p, const MIDISysEx* sysex, MTC* out) {
  if (sysex == nullptr || sysex->length < 10) return false;
  const uint8_t* d = sysex->data;
  if (d[0] != 0xF0 || d[1] != 0x7F || d[2] != 0x7F || d[3] != 0x01 || d[4] != 0x01) return false;
  const int rateCode = (d[5] >> 5) & 0x03;
  MTC& t = p->time;
  t.hours = d[5] & 0x1F;
  t.minutes = d[6] & 0x7F;
  t.seconds = d[7] & 0x7F;
  t.frames = d[8] & 0x7F;
  t.rate = RateFromCode(rateCode);
  t.quarter = 0;
  t.direction = 0;
  t.valid = 0;
  *out = t;
  p->complete = true;
  // The nibbles are seeded from the full frame because a quarter frame replaces just one of them
  // and the time is then rebuilt from all eight.
  p->nibbles[0] = t.frames & 0x0F;
  p->nibbles[1] = (t.frames >> 4) & 0x0F;
  p->nibbles[2] = t.seconds & 0x0F;
  p->nibbles[3] = (t.seconds >> 4) & 0x0F;
  p->nibbles[4] = t.minutes & 0x0F;
  p->nibbles[5] = (t.minutes >> 4) & 0x0F;
  p->nibbles[6] = t.hours & 0x0F;
  p->nibbles[7] = (uint8_t)(((t.hours >> 4) & 0x01) + rateCode * 2);
  // With no last piece, the next quarter frame is not checked against one from before the jump.
  p->lastIndex = -1;
  return true;
}

bool MTCParser_Parse(MTCParser* parser, const MIDITimedMsg* message, const MIDISysEx* sysex,
                     MTC* out) {
  if (message != nullptr && message->status == 0xF1)
    return MTCParser_ParseQF(parser, message->data1, out);
  if (message == nullptr || message->status == 0xF0)
    return MTCParser_ParseSysEx(parser, sysex, out);
  return false;
}

bool MTCParser_Poll(MTCParser* parser, MTC* out) {
  if (!parser->complete || parser->countdown <= 0) return false;
  // The countdown starts at 20 and each completed quarter frame reloads it, so the twentieth poll
  // in silence reports the stop.
  if (--parser->countdown > 0) return false;
  parser->complete = false;
  MTC_Clear(out);
  return true;
}

void MTC_IncFrame(MTC* m) {
  if (++m->frames < 30) return;
  m->frames = 0;
  if (++m->seconds < 60) return;
  m->seconds = 0;
  if (++m->minutes < 60) return;
  m->minutes = 0;
  if (++m->hours < 24) return;
  m->hours = 0;
}

void MTC_IncQf(MTC* m) {
  if (++m->quarter <= 7) return;
  // Eight quarter frames span two frames, hence the double step.
  m->quarter = 0;
  MTC_IncFrame(m);
  MTC_IncFrame(m);
}

void MTC_FormMsg(const MTC* m, MIDIMsg* out) {
  int nibble = 0;
  switch (m->quarter) {
    case 0: nibble = m->frames & 0x0F; break;
    case 1: nibble = (m->frames >> 4) & 0x0F; break;
    case 2: nibble = m->seconds & 0x0F; break;
    case 3: nibble = (m->seconds >> 4) & 0x0F; break;
    case 4: nibble = m->minutes & 0x0F; break;
    case 5: nibble = (m->minutes >> 4) & 0x0F; break;
    case 6: nibble = m->hours & 0x0F; break;
    // The 6 is rate code 3 shifted up one bit, above the top hour bit.
    case 7: nibble = ((m->hours >> 4) & 0x01) + 6; break;
    default: nibble = 0; break;
  }
  out->status = 0xF1;
  out->data1 = (uint8_t)(((m->quarter & 0x07) << 4) | nibble);
  out->data2 = 0;
  out->spare = 0;
}

// At 48 kHz a frame is 48000 / 30 = 1600 samples and a quarter 400. A full day is 4,147,200,000,
// which fits uint32_t but not a signed int.
uint32_t MTC_CalcSamples(const MTC* m) {
  return (uint32_t)m->hours * 172800000u + (uint32_t)m->minutes * 2880000u +
         (uint32_t)m->seconds * 48000u + (uint32_t)m->frames * 1600u + (uint32_t)m->quarter * 400u;
}

uint32_t MTCParser_ConvertMTC(const MTC* mtc) { return MTC_CalcSamples(mtc); }
