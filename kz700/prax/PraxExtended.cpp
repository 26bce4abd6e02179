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
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4MSC.h"

namespace prax {

// ---- Acoustic-enhancement store ---------------------------------------------------------------

namespace {

JHashtable* s_ambr = nullptr;

// Early-reflection delays of the 16 taps, in milliseconds.
const uint32 kInitialErDelays[16] = {3, 5, 7, 13, 17, 23, 29, 31, 37, 41, 43, 47, 53, 61, 67, 71};

uint32 AmbrKey(const PV44ControlPointSpec& spec) {
  return 0x80000000u | (((uint32)spec.category & 0x7F) << 22) |
         (((uint32)spec.index0 & 0x7FF) << 11) | ((uint32)spec.index1 & 0x7FF);
}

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
  if (s_ambr != nullptr && s_ambr->GetValue(key, stored)) return (uint32)(uintptr_t)stored;
  const uint32 value = AmbrDefault(spec);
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
  s_ambr = nullptr;
}

// ---- Disk-track processor notices -------------------------------------------------------------

TapeloomNotices& PRAX_TapeloomNotices() {
  static TapeloomNotices notices;
  return notices;
}

void SendTimeCodeEnabledToTapeloom(bool enabled) {
  TapeloomNotices& n = PRAX_TapeloomNotices();
  n.timeCodeEnables++;
  n.timeCodeEnabled = enabled;
  const uint8_t on = enabled ? 1 : 0;
  SendSysexToTapeloom(0x31, 0x28, &on, 1);
}

void SendUDPBroadcastAddressToTapeloom(uint32 first, uint32 second) {
  TapeloomNotices& n = PRAX_TapeloomNotices();
  n.broadcastAddresses++;
  n.firstAddress = first;
  n.secondAddress = second;
}

// ---- Extended values --------------------------------------------------------------------------

uint32 ParseDottedAddress(const char* text) {
  uint32 address = 0;
  if (text == nullptr) return 0;
  const char* p = text;
  for (int n = 0; n < 4; n++) {
    uint32 number = 0;
    while (*p >= '0' && *p <= '9') number = number * 10 + (uint32)(*p++ - '0');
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
  snprintf(s_broadcastText, sizeof s_broadcastText, "%s", text);
  s_broadcastCounter++;
  const char* colon = strchr(text, ':');
  SendUDPBroadcastAddressToTapeloom(ParseDottedAddress(text),
                                    colon != nullptr ? ParseDottedAddress(colon + 1) : 0);
}

uint32 TimeCodeWord() {
  const MTC& t = PRAX_MTC;
  if (t.hours == 255) return 0;
  return ((uint32)t.hours << 25) | ((uint32)t.minutes << 19) | ((uint32)t.seconds << 13) |
         ((uint32)t.frames << 8) | ((uint32)t.rate << 3) | (t.valid ? 2u : 0u) |
         (t.direction != 0 ? 1u : 0u);
}

// The seconds, rounded up, until the player's running recall waits end.
bool SecondsLeft(int32 player, uint32* value) {
  PV44CueListPlayer* p = GetCueListPlayerByIndex(player);
  if (p == nullptr) return false;
  if (p->busyUntil == 0) {
    *value = 0;
    return true;
  }
  const int64_t left = (int32)(p->busyUntil - PRAX_Time);
  *value = left > 0 ? (uint32)((left * 512 + 47999) / 48000) : 0;
  return true;
}

// Whether anything of the parameter category's kind is set; false for a category without one.
bool AnythingSet(int32 category, uint32* value) {
  const MuteSoloInvertVector* m = nullptr;
  int flag = 0;  // 0 mute, 1 solo, 2 invert, 3 manual isolate
  switch (category) {
    case 7: m = cpvMetaMute, flag = 1; break;
    case 86: m = cpvMetaMute, flag = 0; break;
    case 87: m = cpvMetaMute, flag = 2; break;
    case 8: case 9: case 10: m = cpvInputMute, flag = category - 8; break;
    case 27: case 28: case 29: m = cpvBusMute, flag = category - 27; break;
    case 35: case 36: case 37: m = cpvOutputMute, flag = category - 35; break;
    case 42: case 43: case 44: m = cpvAuxOutMute, flag = category - 42; break;
    case 97: m = cpvInputMute, flag = 3; break;
    case 101: m = cpvBusMute, flag = 3; break;
    case 103: m = cpvOutputMute, flag = 3; break;
    case 105: m = cpvAuxOutMute, flag = 3; break;
    case 123: m = cpvMetaMute, flag = 3; break;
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
  int32 count = 0;
  if (m != nullptr) {
    const int32 counts[4] = {m->muteCount, m->soloCount, m->invertCount, m->manIsoCount[0]};
    count = counts[flag];
  }
  *value = count > 0 ? 1 : 0;
  return true;
}

void AlertEnable(const char* what, bool on) {
  SYSSUB_MsgAlertPrint("%s%s", what, on ? "ENABLED" : "DISABLED");
}

}  // namespace

bool PV44GetParamValueEx(const PV44ControlPointSpec& spec, uint32* value, char* text) {
  if (value == nullptr) return false;
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  switch (c) {
    case 1: *value = cpPFLHold != 0 ? 1 : 0; return true;
    case 3: *value = (cpvSystemMute != nullptr && cpvSystemMute->muteCount > 0) ? 1 : 0; return true;
    case 4:
      if (i0 == 6 && i1 == 0) {
        *value = cpvMetaPFLCount != 0 ? 1 : 0;
        return true;
      }
      return i0 == 0 && AnythingSet(i1, value);
    case 5: *value = TimeCodeWord(); return true;
    case 6: *value = (uint32)(int32)cpAuxMute; return true;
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
    case 13:
      if (i0 != MISC_GetDeviceID()) return false;
      *value = 0;
      return true;
    case 15: *value = GetProjectChecksum(); return true;
    case 16: return SecondsLeft(i0, value);
    case 18: *value = (uint32)GetLowLevelFadeTime(); return true;
    case 19: *value = (uint32)GetTaperForCategory(i0, i1); return true;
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
    case 33: *value = (uint32)_trackFromTopCount; return true;
    case 34:
      if (i0 != MISC_GetDeviceID()) return false;
      *value = 10000;
      return true;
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
    default: return false;
  }
}

void PV44SetParamValueEx(const PV44ControlPointSpec& spec, int32 value, const char* text) {
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  switch (c) {
    case 1: cpPFLHold = value != 0; return;
    case 6: cpAuxMute = (float)value; return;
    case 10: _fadesEnabled = value <= 0.5; return;
    case 18: SetLowLevelFadeTime(value); return;
    case 19: SetTaperForCategory(i0, i1, value); return;
    case 26:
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
    case 33: _trackFromTopCount = value; return;
    case 37: cpVGroupPFLHold = value != 0; return;
    case 38:
    case 39:
    case 40: PRAX_SetDelayEnabled(c - 38, i0, value > 0); return;
    case 41:
    case 42:
    case 43: PRAX_SetDynamicsLinkChannel(c - 41, i1, i0, value - 1); return;
    case 44:
    case 45:
    case 46: PRAX_SetDynamicsLinkEnable(c - 44, i1, i0, value > 0); return;
    default: return;
  }
}

}  // namespace prax
