#include "app/util/SMPTETimeCode.h"

#include <cstdio>

namespace vexo {

namespace {

struct SMPTEFormatInfo {
  uint32 nominalRate;
  const char* longName;
  const char* shortName;
  bool dropFrame;
  bool pullDown;
};

const SMPTEFormatInfo kFormats[NUM_SMPTE_FORMATS] = {
    {48000, "Samples", "Samples", false, false},
    {24, "24fps", "24fps", false, false},
    {25, "25fps", "25fps", false, false},
    {30, "29.97", "29.97", false, true},
    {30, "29.97 drop frame", "29.97DF", true, true},
    {30, "30fps", "30fps", false, false},
    {30, "30fps drop frame", "30DF", true, false},
};

bool IsDigit(char c) { return (c >= '0') && (c <= '9'); }

// floor(value * num / den) without the overflow of forming value * num first.
uint64 ScaleExactly(uint64 value, uint64 num, uint64 den) {
  return (value / den) * num + ((value % den) * num) / den;
}

}  // namespace

int32 PackSMPTE(uint8 hours, uint8 minutes, uint8 seconds, uint8 frames) {
  return static_cast<int32>(hours) * 108000 + static_cast<int32>(minutes) * 1800 +
         static_cast<int32>(seconds) * 30 + static_cast<int32>(frames);
}

void UnpackSMPTE(int32 value, uint8& hours, uint8& minutes, uint8& seconds, uint8& frames) {
  if (value < 0) {
    hours = minutes = seconds = frames = 0;
    return;
  }
  frames = static_cast<uint8>(value % 30);
  seconds = static_cast<uint8>((value / 30) % 60);
  minutes = static_cast<uint8>((value / 1800) % 60);
  hours = static_cast<uint8>((value / 108000) % 24);
}

int32 StringToSMPTE(const char* text) {
  if (text == nullptr) return -1;
  const char* p = text;
  while ((*p >= 1) && (*p <= 32)) p++;
  if (*p == '\0') return -1;
  uint8 fields[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    while ((*p != '\0') && (!IsDigit(*p))) p++;
    uint32 number = 0;
    // Only the low 8 bits count, so the number is kept modulo 256 as it is read: a long run of
    // digits cannot overflow.
    while (IsDigit(*p)) number = (number * 10 + static_cast<uint32>(*p++ - '0')) & 0xFF;
    fields[i] = static_cast<uint8>(number);
  }
  return PackSMPTE(fields[0], fields[1], fields[2], fields[3]);
}

korvel::String SMPTEToString(int32 value) {
  if (value < 0) return korvel::String();
  uint8 h, m, s, f;
  UnpackSMPTE(value, h, m, s, f);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%02u:%02u:%02u:%02u", static_cast<unsigned>(h),
                static_cast<unsigned>(m), static_cast<unsigned>(s), static_cast<unsigned>(f));
  return korvel::String(buf);
}

const char* GetSMPTEFormatDescription(uint32 format, bool shortForm) {
  if (format >= NUM_SMPTE_FORMATS) return "Unknown";
  return shortForm ? kFormats[format].shortName : kFormats[format].longName;
}

uint32 GetSMPTEFormatForOKVFormat(uint32 code) {
  switch (code) {
    case 1:
      return SMPTE_FORMAT_2997;
    case 2:
      return SMPTE_FORMAT_30_DROP;
    case 3:
      return SMPTE_FORMAT_2997_DROP;
    case 4:
      return SMPTE_FORMAT_24FPS;
    case 5:
      return SMPTE_FORMAT_25FPS;
    default:
      return SMPTE_FORMAT_30FPS;
  }
}

uint64 SMPTEToSamples(uint32 format, uint32 hours, uint32 minutes, uint32 seconds, uint32 frames,
                      uint32 subframes) {
  if (format >= NUM_SMPTE_FORMATS) return 0;
  const SMPTEFormatInfo& info = kFormats[format];
  const uint64 g = info.nominalRate;
  uint64 t = static_cast<uint64>(hours) * 3600 * g + static_cast<uint64>(minutes) * 60 * g +
             static_cast<uint64>(seconds) * g + frames;
  if (info.dropFrame) {
    // Never below zero: hours * 108000 and minutes * 1800 alone exceed what is subtracted.
    t -= 108 * static_cast<uint64>(hours) + 18 * static_cast<uint64>(minutes / 10) +
         2 * static_cast<uint64>(minutes % 10);
  }
  // (t * rate + subframe part) / g, split at t / g so that hours in the millions cannot overflow
  // 64 bits; the quotient is the same to the sample.
  const uint64 x = (static_cast<uint64>(kSMPTESampleRate) * subframes) / 100;
  uint64 s = (t / g) * kSMPTESampleRate + ((t % g) * kSMPTESampleRate + x) / g;
  if (info.pullDown) s = ScaleExactly(s, 1000, 999);
  return s;
}

void SamplesToSMPTE(uint64 samples, uint32 format, uint32& hours, uint32& minutes, uint32& seconds,
                    uint32& frames, uint32& subframes) {
  hours = minutes = seconds = frames = subframes = 0;
  if (format >= NUM_SMPTE_FORMATS) return;
  const SMPTEFormatInfo& info = kFormats[format];
  const uint64 g = info.nominalRate;
  const uint64 p = kSMPTESampleRate / g;
  uint64 s = samples;
  if (info.pullDown) s = ScaleExactly(s, 999, 1000);
  uint64 f = s / p;
  bool carried = false;
  if (format != SMPTE_FORMAT_SAMPLES) {
    const uint64 u = (100 * ((s % p) + (p / 200))) / p;
    if (u >= 100) {
      subframes = static_cast<uint32>(u - 100);
      frames = 1;
      carried = true;
    } else {
      subframes = static_cast<uint32>(u);
    }
  }
  if (info.dropFrame) {
    // Real frames to frame numbers: every ten minutes hold 17982 frames, of which the first
    // minute has 1800 and each of the nine others 1798, since those skip the numbers 0 and 1.
    // Exact at any count. The frame the subframes carried into is counted here and taken back
    // out, since it is added to the frame field below.
    const uint64 real = f + (carried ? 1 : 0);
    const uint64 tens = real / 17982;
    const uint64 within = real % 17982;
    const uint64 skipped = 18 * tens + ((within >= 2) ? 2 * ((within - 2) / 1798) : 0);
    f = real + skipped - (carried ? 1 : 0);
  }
  uint64 fr = frames + f % g;
  f /= g;
  uint64 sec = 0;
  if (fr >= g) {
    fr -= g;
    sec = 1;
  }
  sec += f % 60;
  f /= 60;
  uint64 min = 0;
  if (sec > 59) {
    sec -= 60;
    min = 1;
  }
  min += f % 60;
  f /= 60;
  if (min > 59) {
    min -= 60;
    f++;
  }
  frames = static_cast<uint32>(fr);
  seconds = static_cast<uint32>(sec);
  minutes = static_cast<uint32>(min);
  hours = static_cast<uint32>(f);
}

}  // namespace vexo
