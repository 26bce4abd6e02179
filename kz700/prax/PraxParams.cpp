/*
 * Turns an address made of a space, a category and two indexes into reads, writes, timed fades,
 * row fills and recalls of the mixer's global vectors. PV44GetValue and PV44SetValue choose the
 * space; within space 0, small helpers map the category to a family such as levels, flags,
 * dynamics or EQ bands, and a switch handles the rest. Recalls enter at RecallVT4Entry and go
 * either to a range procedure from prax_fillproc_map or point by point through the fading write.
 * PRAX_Init has to fill that map and the isolate maps first, and until a mixer is configured
 * Reachable admits just the categories that OKAY_TO_CHECK_PARAM_AUX allows.
 */
#include "kz700/prax/PraxParams.h"

#include <math.h>
#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxEq.h"
#include "kz700/prax/PraxExtended.h"
#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"

namespace prax {

// For a category, the manual isolate category that guards it, or 255 when it has none. Input level
// 14, for example, holds 97, the number that ManIsoCategory maps to the input vectors.
uint8 IsolateMap_isoCat[256];
// Tells which index of an address names the channel for the isolate check: 0 for index0, 1 for
// index1. An aux send level (57) has the input in index1, so it holds 1.
uint8 IsolateMap_channelIndex[256];
// A null entry means that the category has no range procedure, so a range recall goes point by
// point.
PRAX_FillProc prax_fillproc_map[PRAX_FILLPROC_SPACES][PRAX_FILLPROC_CATEGORIES];
uint32 prax_poll_stats[4];
// When false, RecallVT4Entry takes the point loop even where a range procedure exists.
bool prax_fast_recall = true;
uint32 prax_fast_recall_count;

namespace {

// The position in the list is the category number, so entries cannot be reordered or inserted:
// cpInputLevel has to stay at 14 and cpAuxOutPan at 127.
const char* const kCategoryLabels[128] = {
    "cpNone", "cpShortLabel", "cpSystemLevel", "cpSysLvlWaitTime", "cpSysLvlFadeTime",
    "cpManualSysLevel", "cpMetaTrim", "cpMetaSolo", "cpInputMute", "cpInputSolo",
    "cpInputInvert", "cpPan", "cpPanWaitTime", "cpPanFadeTime", "cpInputLevel",
    "cpInputWaitTime", "cpInputFadeTime", "cpInputDelayTime", "cpInputDynamicsEnable",
    "cpInputDynamicsType", "cpInputDynamicsThreshold", "cpInputDynamicsAttackTime",
    "cpInputDynamicsReleaseTime", "cpInputDynamicsRatio", "cpInputDynamicsOutputGain",
    "cpOutputDynamicsEnable", "cpOutputDynamicsType", "cpBusMute", "cpBusSolo", "cpBusInvert",
    "cpBusLevel", "cpBusWaitTime", "cpBusFadeTime", "cpMatrixWaitTime", "cpMatrixFadeTime",
    "cpOutputMute", "cpOutputSolo", "cpOutputInvert", "cpOutputLevel", "cpOutputWaitTime",
    "cpOutputFadeTime", "cpOutputDelayTime", "cpAuxOutMute", "cpAuxOutSolo", "cpAuxOutInvert",
    "cpAuxOutLevel", "cpAuxOutWaitTime", "cpAuxOutFadeTime", "cpAuxOutDelayTime",
    "cpAuxWaitTime", "cpAuxFadeTime", "cpBusAssign", "cpBusAssignNum",
    "cpOutputDynamicsThreshold", "cpOutputDynamicsAttackTime", "cpMatrixLevel", "cpAuxPrePost",
    "cpAuxLevel", "cpOutputDynamicsReleaseTime", "cpOutputDynamicsRatio", "cpBusAuxLevel",
    "cpInputEQType", "cpInputEQGain", "cpInputEQFreq", "cpInputEQ_Q", "cpOutputEQType",
    "cpOutputEQGain", "cpOutputEQFreq", "cpOutputEQ_Q", "cpAuxOutEQType", "cpAuxOutEQGain",
    "cpAuxOutEQFreq", "cpAuxOutEQ_Q", "cpSonoplotNumA", "cpSonoplotPosX", "cpSonoplotPosY",
    "cpSonoplotPan", "cpSonoplotDivergence", "cpSonoplotLevel", "cpSonoplotXOff",
    "cpSonoplotYOff", "cpSonoplotXScale", "cpSonoplotYScale", "cpMetaFaderLevel",
    "cpMetaWaitTime", "cpMetaFadeTime", "cpMetaMute", "cpMetaInvert", "cpInputMetaNum",
    "cpOutputDynamicsOutputGain", "cpBusMetaNum", "cpOutputMetaNum", "cpAuxOutMetaNum",
    "cpSonoplotNumB", "cpSonoplotRate", "cpSonoplotRotate", "cpInputAutoIso", "cpInputManIso",
    "cpAuxOutDynamicsEnable", "cpAuxOutDynamicsType", "cpBusAutoIso", "cpBusManIso",
    "cpOutputAutoIso", "cpOutputManIso", "cpAuxOutAutoIso", "cpAuxOutManIso",
    "cpInputEQChanBypass", "cpOutputEQChanBypass", "cpAuxOutEQChanBypass",
    "cpInputEQBandBypass", "cpOutputEQBandBypass", "cpAuxOutEQBandBypass", "cpInputTrim",
    "cpAuxOutDynamicsThreshold", "cpGroupTrim", "cpOutputTrim", "cpAuxOutTrim", "cpMiscValues",
    "cpAuxOutDynamicsAttackTime", "cpAuxOutDynamicsReleaseTime", "cpAuxOutDynamicsRatio",
    "cpAuxOutDynamicsOutputGain", "cpMetaAutoIso", "cpMetaManIso", "cpInputPFL", "cpOutputAFL",
    "cpAuxOutAFL", "cpAuxOutPan"};

const char* const kSpaceLabels[3] = {"Param", "Meter", "Clip"};

// 106 is also what SetLowLevelFadeTime stores for its smallest setting: 64 blocks give 106.67, cut
// to 106.
int32 s_lowLevelFadeTime = 106;
uint32 s_projectCounter;

// ---- Category families ------------------------------------------------------------------------

// The fader categories of one level or trim vector (2 and 5 use element 0); 55 and 57 are rows.
bool IsLevelCategory(int32 c) {
  return c == 2 || c == 5 || c == 6 || c == 14 || c == 30 || c == 38 || c == 45 || c == 83 ||
         c == 112 || c == 114 || c == 115 || c == 116;
}
FadeLevelVector* LevelVector(int32 c) {
  return IsLevelCategory(c) ? GetFaderVectorForCategory(0, c) : nullptr;
}

// Mute, solo and invert: the vector, its level vector and which flag (0 mute, 1 solo, 2 invert).
struct MsiTarget {
  MuteSoloInvertVector* m;
  FadeLevelVector* l;
  int flag;
};
// In four families the mute, solo and invert numbers are consecutive, so a subtraction gives the
// flag: 36 - 35 = 1 is the outputs' solo. The meta numbers 7, 86 and 87 are scattered and need a
// case each.
bool MsiCategory(int32 c, MsiTarget* t) {
  switch (c) {
    case 8: case 9: case 10: *t = {cpvInputMute, cpvInputLevel, c - 8}; return true;
    case 27: case 28: case 29: *t = {cpvBusMute, cpvBusLevel, c - 27}; return true;
    case 35: case 36: case 37: *t = {cpvOutputMute, cpvOutputLevel, c - 35}; return true;
    case 42: case 43: case 44: *t = {cpvAuxOutMute, cpvAuxOutLevel, c - 42}; return true;
    case 7: *t = {cpvMetaMute, cpvMetaLevel, 1}; return true;
    case 86: *t = {cpvMetaMute, cpvMetaLevel, 0}; return true;
    case 87: *t = {cpvMetaMute, cpvMetaLevel, 2}; return true;
    default: return false;
  }
}

// Borrows MsiTarget to deliver the two vectors. The flag is set to 0 merely to fill the field; the
// callers do not read it for isolates.
bool ManIsoCategory(int32 c, MsiTarget* t) {
  switch (c) {
    case 97: *t = {cpvInputMute, cpvInputLevel, 0}; return true;
    case 101: *t = {cpvBusMute, cpvBusLevel, 0}; return true;
    case 103: *t = {cpvOutputMute, cpvOutputLevel, 0}; return true;
    case 105: *t = {cpvAuxOutMute, cpvAuxOutLevel, 0}; return true;
    case 123: *t = {cpvMetaMute, cpvMetaLevel, 0}; return true;
    default: return false;
  }
}

MuteSoloInvertVector* MetaNumVector(int32 c) {
  switch (c) {
    case 88: return cpvInputMute;
    case 90: return cpvBusMute;
    case 91: return cpvOutputMute;
    case 92: return cpvAuxOutMute;
    default: return nullptr;
  }
}

// Dynamics: the type (0..2) and member (0 enable .. 6 output gain) of a dynamics category.
bool DynamicsCategory(int32 c, int* type, int* member) {
  // The rows are inputs, outputs and aux outputs, and the columns follow the order of the function
  // tables below. The numbers have gaps, hence the search: 58 is found in row 1, column 4, the
  // release of an output.
  static const int32 kCats[3][7] = {{18, 19, 20, 21, 22, 23, 24},
                                    {25, 26, 53, 54, 58, 59, 89},
                                    {98, 99, 113, 118, 119, 120, 121}};
  for (int t = 0; t < 3; t++)
    for (int m = 0; m < 7; m++)
      if (kCats[t][m] == c) {
        *type = t;
        *member = m;
        return true;
      }
  return false;
}

using DynGet = bool (*)(int, int32, int32, float*);
using DynSet = void (*)(int, int32, int32, float);
using DynFill = void (*)(int, int32, int32, int32, float);
// The get, set and fill tables share the column order of kCats. An entry moved in one of them
// alone would make a read and a write of the same category reach different members.
const DynGet kDynGet[7] = {PRAX_GetDynamicsEnable,  PRAX_GetDynamicsType,
                           PRAX_GetDynamicsThreshold, PRAX_GetDynamicsAttack,
                           PRAX_GetDynamicsRelease, PRAX_GetDynamicsRatio,
                           PRAX_GetDynamicsGain};
const DynSet kDynSet[7] = {PRAX_SetDynamicsEnable,  PRAX_SetDynamicsType,
                           PRAX_SetDynamicsThreshold, PRAX_SetDynamicsAttack,
                           PRAX_SetDynamicsRelease, PRAX_SetDynamicsRatio,
                           PRAX_SetDynamicsGain};
const DynFill kDynFill[7] = {PRAX_FillDynamicsEnable,  PRAX_FillDynamicsType,
                             PRAX_FillDynamicsThreshold, PRAX_FillDynamicsAttack,
                             PRAX_FillDynamicsRelease, PRAX_FillDynamicsRatio,
                             PRAX_FillDynamicsGain};

// EQ bands: 61..72 are type, gain, frequency and Q of inputs, outputs, aux outputs; 109..111
// the band bypasses.
using BandGet = bool (*)(int, int32, int32, float*);
using BandSet = void (*)(int, int32, int32, float);
using BandFill = void (*)(int, int32, int32, int32, float);
// The three operations on one band property travel together, so a category is looked up once and
// the caller picks the operation it needs.
struct BandMember {
  BandGet get;
  BandSet set;
  BandFill fill;
};
bool BandCategory(int32 c, int* type, BandMember* m) {
  static const BandMember kMembers[5] = {{PRAX_GetEqType, PRAX_SetEqType, PRAX_FillEqType},
                                         {PRAX_GetEqGain, PRAX_SetEqGain, PRAX_FillEqGain},
                                         {PRAX_GetEqFreq, PRAX_SetEqFreq, PRAX_FillEqFreq},
                                         {PRAX_GetEqQ, PRAX_SetEqQ, PRAX_FillEqQ},
                                         {PRAX_GetEqBypass, PRAX_SetEqBypass, PRAX_FillEqBypass}};
  // Four properties per type follow each other: 67 gives 6 / 4 = 1, outputs, and 6 % 4 = 2, the
  // frequency.
  if (c >= 61 && c <= 72) {
    *type = (c - 61) / 4;
    *m = kMembers[(c - 61) % 4];
    return true;
  }
  // The bypass has one category per type, so the offset is the type itself and the member is fixed
  // at the fifth entry.
  if (c >= 109 && c <= 111) {
    *type = c - 109;
    *m = kMembers[4];
    return true;
  }
  return false;
}

// -1 stands for a category outside the family, and callers test for >= 0. The same holds for
// BypassType.
int DelayType(int32 c) { return c == 17 ? 0 : (c == 41 ? 1 : (c == 48 ? 2 : -1)); }
int BypassType(int32 c) { return c >= 106 && c <= 108 ? c - 106 : -1; }

bool Flag(const MsiTarget& t, int32 i, float* out) {
  return t.flag == 0 ? PRAX_GetMute(t.m, i, out)
                     : (t.flag == 1 ? PRAX_GetSolo(t.m, i, out) : PRAX_GetInvert(t.m, i, out));
}
void SetFlag(const MsiTarget& t, int32 i, bool on) {
  if (t.flag == 0)
    PRAX_SetMute(t.m, t.l, i, on);
  else if (t.flag == 1)
    PRAX_SetSolo(t.m, t.l, i, on);
  else
    PRAX_SetInvert(t.m, t.l, i, on);
}
void FillFlag(const MsiTarget& t, bool on) {
  if (t.flag == 0)
    PRAX_FillMute(t.m, t.l, on);
  else if (t.flag == 1)
    PRAX_FillSolo(t.m, t.l, on);
  else
    PRAX_FillInvert(t.m, t.l, on);
}

bool FaderPosition(const FadeLevelVector* v, int32 i, float* out) {
  return PRAX_GetFadeLevelValue(v, i, out);
}

// Null covers both a bus out of range and a matrix that does not exist yet, so no row pointer is
// formed outside the array.
FadeLevelVector* MatrixRow(int32 bus) {
  return (cpvMatrixLevel != nullptr && bus >= 0 && bus < numbuses) ? &cpvMatrixLevel[bus] : nullptr;
}
FadeLevelVector* AuxSendRow(int32 send) {
  return (cpvAuxLevel != nullptr && send >= 0 && send < numauxsends) ? &cpvAuxLevel[send] : nullptr;
}

const IOPointDescription* Point(int32 kind, int32 number) {
  IOPoints* p = DSPSUB_IOPoints();
  if (p == nullptr || kind < 0 || kind >= IOPOINT_KINDS || number < 0 || number >= IOPOINT_NUMBERS)
    return nullptr;
  return p->byKind[kind][number];
}

// The send and level rows of aux send a are read only for aux outputs that carry their own send
// (mono and right-hand sub-kinds).
bool CarriesSend(int32 a) {
  // Sub-kind 2 is refused here and is the one that category 127 requires, so an aux output can be
  // read for its own send or for a pan, not for both.
  const IOPointDescription* p = Point(IOPOINT_AUX_OUTPUT, a);
  return p != nullptr && (p->subKind == 1 || p->subKind == 3);
}

// The pan position (stereo pair index) of aux output a, -1 when it has none.
int32 PanPosition(int32 a) {
  IOPoints* p = DSPSUB_IOPoints();
  if (p == nullptr || a < 0 || a >= IOPOINT_NUMBERS) return -1;
  return p->stereoAuxIndex[a];
}

// The record depends on the input alone, but the slot is checked as well, so that callers can
// index slots[slot] without a test of their own.
BusAssignRecord* AssignRecord(int32 slot, int32 input) {
  BusAssignMultiChannelList* l = cpvInputBusAssignList;
  if (l == nullptr || slot < 0 || input < 0 || input >= l->inputs || slot >= l->perInput)
    return nullptr;
  return &l->records[input];
}

// ---- String parameters ------------------------------------------------------------------------

struct StringParam {
  // Goes up with each stored text and is the number that a read of a string parameter returns, so
  // a reader can notice a new text without comparing strings.
  int32 counter;
  char text[32];
};

// Created at the first store. It maps a packed address to a StringParam that was allocated here
// and has to be deleted when its key is removed.
JHashtable* s_strings;

// Packs the category into the top 8 bits, b into the next 12 and a into the low 12: category 1
// with a = 2 and b = 3 gives 0x01003002. Indexes are told apart up to 4095.
uint32 StringKey(int32 category, int32 a, int32 b) {
  return ((uint32)category << 24) | (((uint32)b & 0xFFF) << 12) | ((uint32)a & 0xFFF);
}

// ---- Misc values ------------------------------------------------------------------------------

bool MiscValue(int32 item, int32 index1, float* value) {
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index1);
  // 16383 is the answer for "none": it stands for a missing player as well as for a negative index
  // or id, while 5 comes back as 5.
  auto orNone = [&](int32 v) { return p == nullptr || v < 0 ? 16383.0f : (float)v; };
  const MTC* tc = gMIDIsubsys != nullptr ? gMIDIsubsys->curTime : nullptr;
  const bool thisFrame = gMIDIsubsys != nullptr && index1 == gMIDIsubsys->frameId;
  switch (item) {
    case 0: *value = orNone(p != nullptr ? p->currentIndex : -1); return true;
    case 17: *value = orNone(p != nullptr ? (int32)p->lastRecalledChord : -1); return true;
    case 19: *value = orNone(p != nullptr ? p->currentCueID : -1); return true;
    case 20: *value = orNone(p != nullptr ? p->currentSubcueID : -1); return true;
    // Items 3 to 10 select a time code field by item - 3, so item 5 reads the minutes. index1
    // plays no part here, and without a current time the read fails.
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: {
      if (tc == nullptr) return false;
      const uint8_t fields[8] = {tc->rate,   tc->hours,   tc->minutes, tc->seconds,
                                 tc->frames, tc->quarter, tc->valid,   tc->direction};
      *value = fields[item - 3];
      return true;
    }
    case 11: case 12: case 13: case 14:
      // For these items index1 is a frame number, not a player, and just this frame can answer for
      // its own counters.
      if (!thisFrame) return false;
      if (item == 11) *value = (float)prax_poll_stats[2] / 38000.0f;
      // The tiny addend keeps the division defined while entry 3 is still 0; entry 0 is divided by
      // entry 3 and then scaled like its neighbours.
      if (item == 12)
        *value = (float)((double)prax_poll_stats[0] / (prax_poll_stats[3] + 1e-8) / 38000.0);
      if (item == 13) *value = (float)prax_poll_stats[1] / 38000.0f;
      if (item == 14) *value = gPRAXTickPeriod;
      return true;
    default:
      break;
  }
  // A player that does not exist has no list (0) and no ids (16383); only its auto-follow
  // entry (22) cannot be read.
  switch (item) {
    case 1: *value = p != nullptr ? (float)p->nextIndex : 0.0f; return true;
    case 2: {
      const PV44CueList* list = p != nullptr ? Doc_FindCueListByID(p->cueListID) : nullptr;
      *value = list != nullptr ? (float)list->Count() : 0.0f;
      return true;
    }
    case 16: *value = orNone(p != nullptr ? p->cueListID : -1); return true;
    case 18: *value = orNone(p != nullptr ? (int32)PRAX_GetNextCueEntryIDChord(index1) : -1); return true;
    case 21: *value = orNone(p != nullptr ? p->nextCueID : -1); return true;
    case 22:
      if (p == nullptr) return false;
      *value = (float)p->pendingFollowChord;
      return true;
    default: return false;
  }
}

// MiscCommand: the transport operations that category 117 writes reach.
void MiscCommand(int32 command, int32 player, int32 value) {
  switch (command) {
    case 0:
      // The player is started only when the skip answered 0; after a failed skip it must not go
      // from wherever it happens to stand.
      if (PRAX_SkipToEntryByIndex(player, value) == 0) PRAX_GO(player, false);
      break;
    case 1: PRAX_SkipToEntryByIndex(player, value); break;
    // The reverse of the reading in item 16: 16383 means no list and is handed on as -1.
    case 16: PRAX_SetActiveCueList(player, value == 16383 ? -1 : value, false); break;
    case 17:
      if (PRAX_SkipToEntryByID(player, value & 0xffff) == 0) PRAX_GO(player, false);
      break;
    case 18: PRAX_SkipToEntryByID(player, value & 0xffff); break;
    case 19: RecallCue(value, player, false); break;
    case 20: RecallSubcue(value, player, false); break;
    default: break;
  }
}

// ---- Meters -----------------------------------------------------------------------------------

bool ReadMeterPeak(int type, int32 channel, int kind, float* value) {
  DSPPlugInManager* dsp = dspplugin_manager;
  // The bounds are tested before the manager is called: types 0 to 6 and channels 0 to 511. A
  // nonzero answer from GetPeak also fails the read.
  if (type > 6 || type < 0 || channel < 0 || channel > 511 || dsp == nullptr) return false;
  float peak = 0;
  if (dsp->GetPeak(type, channel, &peak, kind) != 0) return false;
  // Kind 0 peaks are scaled by the input's trim gain. A disabled input or one beyond the trim
  // vector keeps trim 0, so its peak becomes 0 and the meter rests at the bottom.
  if (kind == 0 && cpvInputTrim != nullptr) {
    const bool enabled = cpvInputChannelEnabled != nullptr && channel < numinputs &&
                         cpvInputChannelEnabled[channel];
    float trim = 0;
    if (enabled && channel < cpvInputTrim->count) trim = cpvInputTrim->records[channel].gain;
    peak *= trim;
  }
  // Adding 1000 keeps x above zero even for silence, so its bits are those of a normal positive
  // float. The exponent plus the mantissa as a fraction then serves as a quick base-2 logarithm,
  // exact at powers of two. An x of 0.5 gives -1, which is -6.02 dB and reads as 83.98; silence
  // falls below -90 dB and reads as 0.
  const float x = (fabsf(peak) + 1000.0f) * 4.65888772e-10f;
  uint32 bits;
  memcpy(&bits, &x, sizeof bits);
  const float log2x = (float)((int32)((bits >> 23) & 0xFF) - 127) +
                      (float)(bits & 0x7FFFFF) * 1.1920928e-7f;
  const float db = log2x * 6.0206f;
  *value = db < -90.0f ? 0.0f : db + 90.0f;
  return true;
}

bool ClipType(int32 c, int* type) {
  *type = c == 14 ? 0 : (c == 38 ? 1 : (c == 45 ? 2 : -1));
  return *type >= 0;
}

// ---- Bus assigns ------------------------------------------------------------------------------

void SetBusAssign(int32 slot, int32 input, bool on) {
  // The input's assignments are kept twice: slots by slot number, and a packed pairs list for the
  // mixing. Both are changed together here, linked by the slot's position and by the slot number
  // in the pair's flags.
  BusAssignRecord* r = AssignRecord(slot, input);
  if (r == nullptr) return;
  BusAssignSlot& s = r->slots[slot];
  // Setting the present state again stops here; otherwise a repeated "on" would add a second pair
  // for the same slot.
  if ((s.on != 0.0f) == on) return;
  if (on) {
    // A full list drops the request, and the slot stays off.
    if (r->used >= r->capacity) return;
    r->pairs[r->used] = BusAssignPair{s.bus, slot};
    s.on = 1.0f;
    s.position = r->used++;
  } else {
    // Removal keeps the list packed by moving the last pair into the gap, so the order is not
    // preserved. With three pairs and position 0 leaving, used becomes 2, pair 2 moves to position
    // 0, and its slot is told the new position. If the last pair itself leaves, nothing moves.
    const int32 p = s.position;
    s.position = -1;
    s.on = 0.0f;
    r->used--;
    if (p >= 0 && p < r->used) {
      r->pairs[p] = r->pairs[r->used];
      const int32 moved = r->pairs[p].flags;
      if (moved >= 0 && moved < r->capacity) r->slots[moved].position = p;
    }
  }
  BusAssign_Set(input, r->pairs, r->used);  // forgets the matrix's cached terms
}

void SetBusAssignNum(int32 slot, int32 input, int32 bus) {
  if (cpvInputBusAssignList == nullptr) return;
  // The bus is checked before it is stored, because the matrix work uses the stored number. A
  // refused bus raises an alert and leaves the old assignment in place.
  if (bus < 0 || bus >= cpvInputBusAssignList->buses) {
    SYSSUB_MsgAlertPrint("[ERROR] Attempt to set a bus assign to a nonexistant bus.\n");
    return;
  }
  BusAssignRecord* r = AssignRecord(slot, input);
  if (r == nullptr) return;
  BusAssignSlot& s = r->slots[slot];
  // The number is remembered even while the slot is off, so that switching it on later uses this
  // bus. If the slot is on, the packed pair has to change too.
  s.bus = bus;
  if (s.on != 0.0f && s.position >= 0 && s.position < r->used) r->pairs[s.position].bus = bus;
  BusAssign_Set(input, r->pairs, r->used);
}

void SetMetaNumber(int32 c, int32 channel, int32 meta, int32 slot) {
  PRAX_SetMetaNum(MetaNumVector(c), cpvMetaMute, channel, meta, slot);
  // Which inputs are on PFL through a meta depends on their meta numbers, so a change for inputs
  // asks for the set to be worked out again.
  if (c == 88) _metaPFLsUpdatePending = true;
}

// The configuration check every reader and writer of space 0 makes.
bool Reachable(int32 space, const PV44ControlPointSpec& spec) {
  // cpvSystemLevel stands for the whole mixer: while it is null, just the categories that do not
  // need a configuration get through.
  return cpvSystemLevel != nullptr || OKAY_TO_CHECK_PARAM_AUX(space, spec);
}

// The writer of the DSP subsystem's compressor pairs: 0 when the point exists and was written.
int DspParamWriter(int space, int category, int index0, int index1, int value) {
  const PV44ControlPointSpec spec{category, index0, index1, 0};
  float old;
  // PV44SetValue reports nothing, so the read is there to find out whether the point exists; the
  // old value itself is not used.
  if (!PV44GetValue(space, spec, &old)) return -1;
  PV44SetValue(space, spec, (float)value);
  return 0;
}

}  // namespace

// ---- Labels and start-up ----------------------------------------------------------------------

const char* GetCategoryLabel(int32 category) {
  return category >= 0 && category < 128 ? kCategoryLabels[category] : "<unknown>";
}

const char* GetSpecSpaceLabel(int32 space) {
  // Just three spaces have a name, so spaces 4 and 6, which the readers and writers also serve,
  // give "<unknown>".
  return space >= 0 && space < 3 ? kSpaceLabels[space] : "<unknown>";
}

void PRAX_Init(int32) {
  s_lowLevelFadeTime = 106;
  dspsub_param_writer = DspParamWriter;
  // The map is cleared before it is filled, so that categories not listed below are null and fall
  // back to the point loop.
  memset(prax_fillproc_map, 0, sizeof prax_fillproc_map);
  PRAX_FillProc* m = prax_fillproc_map[0];
  m[6] = PRAX_FillProc_cpMetaTrim;
  m[11] = PRAX_FillProc_cpPan;
  m[14] = PRAX_FillProc_cpInputLevel;
  m[30] = PRAX_FillProc_cpBusLevel;
  m[38] = PRAX_FillProc_cpOutputLevel;
  m[45] = PRAX_FillProc_cpAuxOutLevel;
  m[55] = PRAX_FillProc_cpMatrixlevel;
  m[57] = PRAX_FillProc_cpAuxLevel;
  m[83] = PRAX_FillProc_cpMetaFaderLevel;
  m[112] = PRAX_FillProc_cpInputTrim;
  m[114] = PRAX_FillProc_cpGroupTrim;
  m[115] = PRAX_FillProc_cpOutputTrim;
  m[116] = PRAX_FillProc_cpAuxOutTrim;
  m[127] = PRAX_FillProc_cpAuxOutPan;
  // 255 marks a category without an isolate. The rows below overwrite it where one applies; the
  // solo categories 7, 9, 28, 36 and 43 are not listed and keep it.
  memset(IsolateMap_isoCat, 255, sizeof IsolateMap_isoCat);
  memset(IsolateMap_channelIndex, 0, sizeof IsolateMap_channelIndex);
  // One row gives the isolate category, the index that holds the channel, and the categories
  // sharing both. Inputs, outputs and aux outputs need two rows, because dynamics and EQ name the
  // channel in index1.
  struct Row {
    uint8 iso;
    uint8 channelIn;
    std::initializer_list<int> categories;
  };
  const Row rows[] = {
      {123, 0, {6, 83, 86, 87}},
      {97, 0, {8, 10, 11, 14, 17, 88, 112}},
      {97, 1, {18, 19, 20, 21, 22, 23, 24, 51, 52, 56, 57, 61, 62, 63, 64}},
      {101, 0, {27, 29, 30, 90, 114}},
      {103, 0, {35, 37, 38, 41, 91, 115}},
      {103, 1, {25, 26, 53, 54, 58, 59, 65, 66, 67, 68, 89}},
      {105, 0, {42, 44, 45, 48, 92, 116}},
      {105, 1, {69, 70, 71, 72, 98, 99, 113, 118, 119, 120, 121}},
  };
  for (const Row& r : rows)
    for (int c : r.categories) {
      IsolateMap_isoCat[c] = r.iso;
      IsolateMap_channelIndex[c] = r.channelIn;
    }
}

// ---- Reads ------------------------------------------------------------------------------------

bool PV44GetValue(int32 space, const PV44ControlPointSpec& spec, float* value, char* text) {
  if (value == nullptr || !Reachable(space, spec)) return false;
  switch (space) {
    case 0:
      return PV44GetParamValue(spec, value, text);
    case 1:
      return KZGetMeterValue(spec, value);
    case 2:
      return KZGetClipValue(spec, value);
    case 6: {
      // Extended and AMBR values are 32-bit integers but leave as a float, which is exact up to
      // 16777216; larger ones may lose their low bits.
      uint32 v;
      if (!PV44GetParamValueEx(spec, &v, text)) return false;
      *value = (float)v;
      return true;
    }
    case 4: {
      uint32 v;
      if (!KZGetAMBRValue(spec, &v)) return false;
      *value = (float)v;
      return true;
    }
    default:
      return false;
  }
}

bool PV44GetParamValue(const PV44ControlPointSpec& spec, float* value, char* text) {
  // Tested again because this function can also be called directly, without passing through
  // PV44GetValue.
  if (value == nullptr || !Reachable(0, spec)) return false;
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  // Categories 2 and 5 are single faders, so index0 is ignored and element 0 is read. Matrix and
  // aux send levels are rows and are handled in the switch.
  if (IsLevelCategory(c)) return FaderPosition(LevelVector(c), (c == 2 || c == 5) ? 0 : i0, value);
  MsiTarget t;
  if (MsiCategory(c, &t)) return Flag(t, i0, value);
  if (ManIsoCategory(c, &t)) return PRAX_GetManIso(i1, t.m, i0, value);
  if (MetaNumVector(c) != nullptr) return PRAX_GetMetaNum(MetaNumVector(c), i0, value, i1);
  int type, member;
  if (DynamicsCategory(c, &type, &member)) return kDynGet[member](type, i0, i1, value);
  BandMember band;
  // Bands take index1 before index0, the opposite of the dynamics call above. The isolate map
  // shows index1 as the channel, which leaves index0 for the band.
  if (BandCategory(c, &type, &band)) return band.get(type, i1, i0, value);
  if (DelayType(c) >= 0) return PRAX_GetDelay(DelayType(c), i0, value);
  if (BypassType(c) >= 0) return PRAX_GetEqChannelBypass(BypassType(c), i0, value);
  switch (c) {
    case 1:
      return GetStringParam(1, i0, i1, value, text);
    case 11:
      return PRAX_GetFadePanValue(cpvInputPan, i0, value);
    case 51:
    case 52: {
      BusAssignRecord* r = AssignRecord(i0, i1);
      if (r == nullptr) return false;
      *value = c == 51 ? r->slots[i0].on : (float)r->slots[i0].bus;
      return true;
    }
    case 55:
      return FaderPosition(MatrixRow(i0), i1, value);
    case 56:
      if (cpvAuxPrePost == nullptr || i0 < 0 || i0 >= numauxsends || i1 < 0 || i1 >= numinputs ||
          !CarriesSend(i0))
        return false;
      *value = cpvAuxPrePost[i0][i1];
      return true;
    case 57:
      return CarriesSend(i0) && FaderPosition(AuxSendRow(i0), i1, value);
    case 117:
      return MiscValue(i0, i1, value);
    case 124:
      if (cpvInputPFL == nullptr || i0 < 0 || i0 >= cpvInputPFL->count) return false;
      *value = BoolVectorGet(cpvInputPFL, i0) ? 1.0f : 0.0f;
      return true;
    case 125:
      return GetOutputAFL(i0, i1, value);
    case 126:
      return GetAuxOutAFL(i0, i1, value);
    case 127: {
      // Pans are stored per stereo pair, not per aux output, so the output number in index1 is
      // first translated to a pair position. An output of another sub-kind has no pan to read.
      const IOPointDescription* p = Point(IOPOINT_AUX_OUTPUT, i1);
      const int32 pos = PanPosition(i1);
      if (cpvAuxOutPan == nullptr || p == nullptr || p->subKind != 2 || pos < 0 || i0 < 0)
        return false;
      return cpvAuxOutPan->Get((uint32)i0, (uint32)pos, value);
    }
    case 73:
    case 93:
      return PRAX_GetSonoplotNum(i0, value, c == 73 ? 0 : 1);
    default:
      return false;
  }
}

bool KZGetMeterValue(const PV44ControlPointSpec& spec, float* value) {
  // A category becomes a channel type and a kind of peak. Kind 0, used by input level alone, is
  // the one that ReadMeterPeak scales by the trim; the ratio categories 23, 59 and 120 ask for
  // kind 2.
  int type, kind;
  switch (spec.category) {
    case 14: type = 0, kind = 0; break;
    case 23: type = 0, kind = 2; break;
    case 38: type = 1, kind = 1; break;
    case 45: type = 2, kind = 1; break;
    case 59: type = 1, kind = 2; break;
    case 120: type = 2, kind = 2; break;
    default: return false;
  }
  if (!ReadMeterPeak(type, spec.index0, kind, value)) return false;
  if (*value > 2047) *value = 2047;
  return true;
}

bool KZGetClipValue(const PV44ControlPointSpec& spec, float* value) {
  const int32 c = spec.category;
  // These three are metered but have no clip type, so they answer 0 as a successful read instead
  // of failing.
  if (c == 23 || c == 59 || c == 120) {
    *value = 0.0f;
    return true;
  }
  int type;
  if (!ClipType(c, &type)) return false;
  int flag = 0;
  DSPPlugInManager* dsp = dspplugin_manager;
  // A missing manager, a channel outside 0 to 511 and a failed query all count as "not clipped",
  // and the read still succeeds.
  const bool clipped = dsp != nullptr && spec.index0 >= 0 && spec.index0 <= 511 &&
                       dsp->GetClipIndicatorValue(type, spec.index0, &flag) == 0 && flag != 0;
  *value = clipped ? 1.0f : 0.0f;
  return true;
}

void KZSetClipValue(const PV44ControlPointSpec& spec, int32 value) {
  int type;
  // An indicator can be cleared from here but not set, so a value other than 0 is ignored.
  if (value != 0 || !ClipType(spec.category, &type) || dspplugin_manager == nullptr ||
      spec.index0 < 0 || spec.index0 > 511)
    return;
  dspplugin_manager->ClearClipIndicatorValue(type, spec.index0);
}

void KZSetAllClipValues(int32 type, int32 value) {
  if (value != 0 || dspplugin_manager == nullptr || type < 0 || type > 8) return;
  for (int c = 0; c <= 511; c++) dspplugin_manager->ClearClipIndicatorValue(type, c);
}

// ---- Writes -----------------------------------------------------------------------------------

void PV44SetValue(int32 space, const PV44ControlPointSpec& spec, float value, const char* text) {
  if (!Reachable(space, spec)) return;
  switch (space) {
    // The conversion cuts toward zero, so 99.9 is written as 99; space 0 writes work on whole
    // numbers.
    case 0: PV44SetParamValue(spec, (int32)value, text); break;
    case 2: KZSetClipValue(spec, (int32)value); break;
    case 6: PV44SetParamValueEx(spec, (int32)value, text); break;
    // Going through int32 first makes a negative value well defined: -1 becomes 4294967295,
    // whereas a direct conversion from a negative float to an unsigned type is undefined.
    case 4: KZSetAMBRValue(spec, (uint32)(int32)value); break;
    default: break;  // meters are read only
  }
}

void PV44SetValueWithFade(int32 space, const PV44ControlPointSpec& spec, float value,
                          const char* text, uint32 wait, uint32 fade, int32 owner) {
  // Outside space 0 there are no fades: the value is written at once, and the wait, the fade and
  // the owner are dropped.
  if (space != 0) {
    PV44SetValue(space, spec, value, text);
    return;
  }
  if (!Reachable(space, spec)) return;
  PV44SetParamValueWithFade(spec, (int32)value, (int32)wait, (int32)fade, text, owner);
}

void PV44SetParamValue(const PV44ControlPointSpec& spec, int32 value, const char* text) {
  if (!Reachable(0, spec)) return;
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  const float f = (float)value;
  if (IsLevelCategory(c)) {
    PRAX_SetFadeLevelValue(LevelVector(c), (c == 2 || c == 5) ? 0 : i0, f);
    // The input meters use their own copy of the trim gain, which has to follow each trim write.
    if (c == 112) UpdateInputMeterPlugInTrims(i0);
    return;
  }
  MsiTarget t;
  if (MsiCategory(c, &t)) return SetFlag(t, i0, value != 0);
  if (ManIsoCategory(c, &t)) return PRAX_SetManIso(i1, t.m, t.l, i0, value);
  if (MetaNumVector(c) != nullptr) return SetMetaNumber(c, i0, value, i1);
  int type, member;
  if (DynamicsCategory(c, &type, &member)) return kDynSet[member](type, i0, i1, f);
  BandMember band;
  if (BandCategory(c, &type, &band)) return band.set(type, i1, i0, f);
  if (DelayType(c) >= 0) return PRAX_SetDelay(DelayType(c), i0, f);
  if (BypassType(c) >= 0) return PRAX_SetEqChannelBypass(BypassType(c), i0, f);
  switch (c) {
    // Strings ignore the number; a null text removes the entry.
    case 1: SetStringParam(1, i0, i1, text); break;
    case 11: PRAX_SetFadePanValue(cpvInputPan, i0, f); break;
    case 51: SetBusAssign(i0, i1, value != 0); break;
    case 52: SetBusAssignNum(i0, i1, value); break;
    case 55: PRAX_SetFadeLevelValue(MatrixRow(i0), i1, f); break;
    // 0 takes the send after the fader and 1 before it. The value arrives as an integer here, so
    // fractions do not come this way.
    case 56:
      if (cpvAuxPrePost != nullptr && i0 >= 0 && i0 < numauxsends && i1 >= 0 && i1 < numinputs)
        cpvAuxPrePost[i0][i1] = f;
      break;
    case 57: PRAX_SetFadeLevelValue(AuxSendRow(i0), i1, f); break;
    case 124: SetPFLBit(i0, value, cpvInputPFL, cpPFLHold, &cpvInputPFLCount); break;
    case 125: SetOutputAFL(i0, i1, f); break;
    case 126: SetAuxOutAFL(i0, i1, f); break;
    case 127:
      if (cpvAuxOutPan != nullptr && i0 >= 0 && PanPosition(i1) >= 0)
        cpvAuxOutPan->Set((uint32)i0, (uint32)PanPosition(i1), f);
      break;
    case 117: MiscCommand(i0, i1, value); break;
    case 73:
    case 93: PRAX_SetSonoplotNum(i0, value, c == 73 ? 0 : 1); break;
    case 94: PRAX_SetSonoplotRate(i0, f); break;
    default:
      break;
  }
}

void PV44SetParamValueWithFade(const PV44ControlPointSpec& spec, int32 value, int32 wait,
                               int32 fade, const char* text, int32 owner) {
  if (!Reachable(0, spec)) return;
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  const float f = (float)value;
  const uint32 w = (uint32)wait, d = (uint32)fade;
  // Just the categories listed here can fade. The trims are level categories too but are absent,
  // so they fall to the default and jump to the value at once, like mutes, EQ or assignments.
  switch (c) {
    case 2:
    case 5:
      PRAX_SetFadeLevelValueWithFade(LevelVector(c), 0, f, w, d, owner);
      return;
    case 14:
    case 30:
    case 38:
    case 45:
    case 83:
      PRAX_SetFadeLevelValueWithFade(LevelVector(c), i0, f, w, d, owner);
      return;
    case 55:
      PRAX_SetFadeLevelValueWithFade(MatrixRow(i0), i1, f, w, d, owner);
      return;
    case 57:
      PRAX_SetFadeLevelValueWithFade(AuxSendRow(i0), i1, f, w, d, owner);
      return;
    case 11:
      PRAX_SetFadePanValueWithFade(cpvInputPan, i0, f, w, d, owner);
      return;
    case 127:
      if (cpvAuxOutPan != nullptr && i0 >= 0 && PanPosition(i1) >= 0)
        cpvAuxOutPan->Set((uint32)i0, (uint32)PanPosition(i1), f, w, d, owner);
      return;
    default:
      PV44SetParamValue(spec, value, text);
  }
}

void PV44FillParamRow(const PV44ControlPointSpec& spec, int32 value) {
  if (!Reachable(0, spec)) return;
  const int32 c = spec.category, i0 = spec.index0, i1 = spec.index1;
  const float f = (float)value;
  // A single fader has no row, so filling it is an ordinary write.
  if (c == 2 || c == 5) return PV44SetParamValue(spec, value);
  if (IsLevelCategory(c)) {
    PRAX_FillFadeLevelValue(LevelVector(c), f);
    // The category test sits in the loop condition, so the meter copies are refreshed for input
    // trims and the loop does nothing for other levels.
    for (int32 i = 0; c == 112 && i < numinputs; i++) UpdateInputMeterPlugInTrims(i);
    return;
  }
  MsiTarget t;
  if (MsiCategory(c, &t)) return FillFlag(t, value != 0);
  if (ManIsoCategory(c, &t)) return PRAX_FillManIso(i1, t.m, t.l, value);
  if (MetaNumVector(c) != nullptr) {
    PRAX_FillMetaNum(MetaNumVector(c), cpvMetaMute, value, i0);
    if (c == 88) _metaPFLsUpdatePending = true;
    return;
  }
  int type, member;
  if (DynamicsCategory(c, &type, &member)) return kDynFill[member](type, i0, i1, -1, f);
  BandMember band;
  if (BandCategory(c, &type, &band)) return band.fill(type, 0, i0, -1, f);
  if (DelayType(c) >= 0) return PRAX_FillDelay(DelayType(c), 0, -1, f);
  if (BypassType(c) >= 0) return PRAX_FillEqChannelBypass(BypassType(c), 0, -1, f);
  switch (c) {
    case 11:
      PRAX_FillFadePanValue(cpvInputPan, f);
      break;
    case 51:
    case 52:
      // Each input goes through the single write, because the slots and the packed pair list have
      // to be kept in step per input.
      for (int32 i = 0; cpvInputBusAssignList != nullptr && i < cpvInputBusAssignList->inputs; i++)
        c == 51 ? SetBusAssign(i0, i, value != 0) : SetBusAssignNum(i0, i, value);
      break;
    case 55:
      PRAX_FillFadeLevelValue(MatrixRow(i0), f);
      break;
    case 56:
      if (cpvAuxPrePost != nullptr && i0 >= 0 && i0 < numauxsends)
        for (int32 i = 0; i < numinputs; i++) cpvAuxPrePost[i0][i] = f;
      break;
    case 57:
      PRAX_FillFadeLevelValue(AuxSendRow(i0), f);
      break;
    case 124:
      if (cpvInputPFL != nullptr) {
        for (int32 i = 0; i < cpvInputPFL->count; i++) BoolVectorSet(cpvInputPFL, i, value != 0);
        // The count is kept beside the bits and is not updated by BoolVectorSet, so it is set to
        // the full length or to zero.
        cpvInputPFLCount = value != 0 ? cpvInputPFL->count : 0;
      }
      break;
    case 125:
      FillOutputAFL(i1, f);
      break;
    case 126:
      FillAuxOutAFL(i1, f);
      break;
    case 127:
      if (cpvAuxOutPan != nullptr && i0 >= 0) cpvAuxOutPan->Fill((uint32)i0, f);
      break;
    case 73:
    case 93:
      PRAX_FillSonoplotNum(value, c == 73 ? 0 : 1);
      break;
    default:
      break;
  }
}

void SetPFLBit(int32 index, int32 on, BoolVector* v, int32 hold, int32* count) {
  if (v == nullptr || index < 0 || index >= v->count) return;
  const bool want = on != 0;
  // An unchanged bit returns before the count is touched, so the count stays equal to the number
  // of set bits.
  if (BoolVectorGet(v, index) == want) return;
  // Without hold, a write of exactly 1 acts like a radio button. If bit 0 is on and bit 2 is
  // switched on, the bits are cleared, the count goes to 0 and then to 1, and bit 2 is left alone
  // on. Another nonzero value adds its bit without clearing the rest.
  if (!hold && on == 1) {
    for (int32 i = 0; i < v->count; i++) BoolVectorSet(v, i, false);
    if (count != nullptr) *count = 0;
  }
  if (count != nullptr) *count += want ? 1 : -1;
  BoolVectorSet(v, index, want);
  if (v == cpvMetaPFL) _metaPFLsUpdatePending = true;
}

// ---- Fills ------------------------------------------------------------------------------------

bool FillRangeFix(const FillProcInfo& in, FillProcInfo* out, uint32 countA, uint32 countB) {
  // A count of 0 has no last index, and countA - 1 would wrap to a huge number, so the fill is
  // refused and out is left untouched.
  if (countA == 0 || countB == 0) return false;
  *out = in;
  // The end of a range is inclusive and is cut to the last existing element: with 3 inputs, a
  // range ending at 511 ends at 2. The other branch keeps the result within 16 bits.
  if (out->rangeA.last > countA - 1) out->rangeA.last = (uint16)(countA > 65536 ? 65535 : countA - 1);
  if (out->rangeB.last > countB - 1) out->rangeB.last = (uint16)(countB > 65536 ? 65535 : countB - 1);
  return in.rangeA.last >= in.rangeA.first || in.rangeB.last >= in.rangeB.first;
}

namespace {

// A negative count becomes 0, which FillRangeFix refuses, instead of a huge unsigned number that
// would let the range through.
uint32 Count(int32 n) { return n > 0 ? (uint32)n : 0; }

void FillLevels(const FillProcInfo& info, int32 countA, FadeLevelVector* v,
                const MuteSoloInvertVector* m) {
  FillProcInfo fixed;
  // A plain vector has one dimension, so range B is held to a single element. The closing 0
  // selects range A; the procedures for rows pass 1 to use range B inside a row.
  if (FillRangeFix(info, &fixed, Count(countA), 1)) PRAX_FillFadeLevelValueRange(v, m, fixed, 0);
}

}  // namespace

void PRAX_FillProc_cpMetaTrim(const FillProcInfo& i) { FillLevels(i, nummetas, cpvMetaTrim, cpvMetaMute); }
void PRAX_FillProc_cpInputLevel(const FillProcInfo& i) {
  FillLevels(i, numinputs, cpvInputLevel, cpvInputMute);
}
void PRAX_FillProc_cpBusLevel(const FillProcInfo& i) { FillLevels(i, numbuses, cpvBusLevel, cpvBusMute); }
void PRAX_FillProc_cpOutputLevel(const FillProcInfo& i) {
  FillLevels(i, totaloutputs, cpvOutputLevel, cpvOutputMute);
}
void PRAX_FillProc_cpAuxOutLevel(const FillProcInfo& i) {
  FillLevels(i, numauxsends, cpvAuxOutLevel, cpvAuxOutMute);
}
void PRAX_FillProc_cpMetaFaderLevel(const FillProcInfo& i) {
  FillLevels(i, nummetas, cpvMetaLevel, cpvMetaMute);
}
void PRAX_FillProc_cpGroupTrim(const FillProcInfo& i) { FillLevels(i, numbuses, cpvGroupTrim, cpvBusMute); }
void PRAX_FillProc_cpOutputTrim(const FillProcInfo& i) {
  FillLevels(i, totaloutputs, cpvOutputTrim, cpvOutputMute);
}
void PRAX_FillProc_cpAuxOutTrim(const FillProcInfo& i) {
  FillLevels(i, numauxsends, cpvAuxOutTrim, cpvAuxOutMute);
}

void PRAX_FillProc_cpInputTrim(const FillProcInfo& info) {
  FillLevels(info, numinputs, cpvInputTrim, cpvInputMute);
  // Walks the range as given, not the corrected copy, so it needs its own bound at numinputs.
  for (int32 i = info.rangeA.first; i <= info.rangeA.last && i < numinputs; i++)
    UpdateInputMeterPlugInTrims(i);
}

void PRAX_FillProc_cpPan(const FillProcInfo& info) {
  FillProcInfo fixed;
  if (FillRangeFix(info, &fixed, Count(numinputs), 1))
    PRAX_FillFadePanValueRange(cpvInputPan, cpvInputMute, fixed, 0, -1);
}

void PRAX_FillProc_cpMatrixlevel(const FillProcInfo& info) {
  FillProcInfo fixed;
  if (!FillRangeFix(info, &fixed, Count(numbuses), Count(totaloutputs))) return;
  // The bus's trajectory player stops first, so it does not overwrite the recalled row.
  for (int32 b = fixed.rangeA.first; b <= fixed.rangeA.last; b++) {
    // Not each bus need have a player, so the pointer is tested before the stop.
    if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(b)) p->Stop();
    PRAX_FillFadeLevelValueRange(MatrixRow(b), nullptr, fixed, 1);
  }
}

void PRAX_FillProc_cpAuxLevel(const FillProcInfo& info) {
  FillProcInfo fixed;
  if (!FillRangeFix(info, &fixed, Count(numauxsends), Count(numinputs))) return;
  for (int32 a = fixed.rangeA.first; a <= fixed.rangeA.last; a++)
    PRAX_FillFadeLevelValueRange(AuxSendRow(a), cpvInputMute, fixed, 1);
}

void PRAX_FillProc_cpAuxOutPan(const FillProcInfo& info) {
  FillProcInfo fixed;
  if (cpvAuxOutPan == nullptr || !FillRangeFix(info, &fixed, Count(numinputs), Count(numauxsends)))
    return;
  // Range B comes as aux output numbers but the pan rows are indexed by stereo pair, so it is
  // translated. If outputs 2 to 5 have positions -1, 0, -1 and 1, the range becomes 0 to 1. A
  // range without a stereo output leaves both at -1, and nothing is filled.
  int32 first = -1, last = -1;
  for (int32 a = fixed.rangeB.first; a <= fixed.rangeB.last; a++)
    if (PanPosition(a) >= 0) {
      if (first < 0) first = PanPosition(a);
      last = PanPosition(a);
    }
  if (first < 0 || last < 0) return;
  fixed.rangeB.first = (uint16)first;
  fixed.rangeB.last = (uint16)last;
  for (int32 i = fixed.rangeA.first; i <= fixed.rangeA.last; i++)
    PRAX_FillFadePanValueRange(cpvAuxOutPan->Row((uint32)i), cpvInputMute, fixed, 1, i);
}

// ---- Recalls ----------------------------------------------------------------------------------

namespace {

}  // namespace

void RecallVT4Address(const MixerParameterValueTarget* target, const PV44ControlPointSpec& spec,
                      bool instant, int32 owner) {
  if (target == nullptr) return;
  // Kinds 0, 3, 6 and 7 have isolates; kinds 3 and 7 (the trajectory players and their defaults)
  // share the guard of space 3.
  const int32 kind = target->kind;
  if ((kind == 0 || kind == 3 || kind == 6 || kind == 7) && VT4ChannelIsolated(kind, spec, true)) return;
  // Other kinds have no timed fade here: the raw value goes to VT4SetValue together with its
  // owner.
  if (kind != 0) {
    VT4SetValue(kind, spec, target->rawValue, target->GetText(), owner, -1, -1);
    return;
  }
  // An instant recall uses the same path with a wait and fade of 0, so the target's own times are
  // ignored.
  PV44SetParamValueWithFade(spec, (int32)target->rawValue, instant ? 0 : (int32)target->waitTime,
                            instant ? 0 : (int32)target->fadeTime, target->GetText(), owner);
}

void RecallVT4Entry(const MixerParameterValueTarget* target, IndexRange r1, IndexRange r2,
                    bool instant, int32 owner) {
  if (target == nullptr) return;
  // A single point skips the range machinery and goes straight to the address recall, isolate
  // check included.
  if (r1.first == r1.last && r2.first == r2.last) {
    RecallVT4Address(target, PV44ControlPointSpec{target->category, r1.first, r2.first, 0}, instant,
                     owner);
    return;
  }
  // Kind and category come from the recalled entry, so both are tested before they index the map.
  PRAX_FillProc proc = (target->kind < PRAX_FILLPROC_SPACES && target->category < PRAX_FILLPROC_CATEGORIES)
                           ? prax_fillproc_map[target->kind][target->category]
                           : nullptr;
  if (prax_fast_recall && proc != nullptr) {
    // The ranges are passed on uncut; the procedures cut them to the mixer's present sizes.
    proc(FillProcInfo{target, r1, r2, true, instant, owner});
    prax_fast_recall_count++;
    return;
  }
  // No mixer control point has an index above 511, so a range that reaches further (a lying
  // show file) is cut there rather than stalling the tick over 2^32 points.
  const int32 last1 = r1.last < PRAX_MAX_RECALL_INDEX ? r1.last : PRAX_MAX_RECALL_INDEX;
  const int32 last2 = r2.last < PRAX_MAX_RECALL_INDEX ? r2.last : PRAX_MAX_RECALL_INDEX;
  // The slow path treats each pair of indexes as a recall of its own, so isolates are checked and
  // fades are started point by point. Both ends are inclusive.
  for (int32 a = r1.first; a <= last1; a++)
    for (int32 b = r2.first; b <= last2; b++)
      RecallVT4Address(target, PV44ControlPointSpec{target->category, a, b, 0}, instant, owner);
}

// ---- Small stores -----------------------------------------------------------------------------

void SetStringParam(int32 category, int32 a, int32 b, const char* text) {
  const uint32 key = StringKey(category, a, b);
  if (text == nullptr) {
    // The table holds plain void pointers, so the removed record is handed back through old and
    // deleted here.
    void* old = nullptr;
    if (s_strings != nullptr && s_strings->Remove(key, old) == 0)
      PraxDelete(static_cast<StringParam*>(old));
    return;
  }
  if (s_strings == nullptr && (s_strings = PraxNew<JHashtable>(7)) == nullptr) return;
  void** found = s_strings->GetValue(key);
  StringParam* rec = found != nullptr ? static_cast<StringParam*>(*found) : nullptr;
  if (rec == nullptr) {
    rec = PraxNew<StringParam>();
    if (rec == nullptr) return;
    rec->counter = 0;
    // If the table does not take the record, nothing else refers to it, so it is deleted before
    // returning.
    if (s_strings->Put(key, rec) != 0) {
      PraxDelete(rec);
      return;
    }
  } else if (rec->counter >= 1000) {
    rec->counter = -1;  // the counter wraps from 1000 to 0
  }
  // strncpy writes no terminator when the text has 32 characters or more. The next line puts one
  // in the last byte, so at most 31 characters are kept.
  strncpy(rec->text, text, sizeof rec->text);
  rec->text[sizeof rec->text - 1] = '\0';
  // A new record goes from 0 to 1 at its first store. After 1000 the reset to -1 above makes this
  // step give 0.
  rec->counter++;
}

bool GetStringParam(int32 category, int32 a, int32 b, float* value, char* text) {
  const StringParam* rec = nullptr;
  if (s_strings != nullptr) {
    void** found = s_strings->GetValue(StringKey(category, a, b));
    if (found != nullptr) rec = static_cast<const StringParam*>(*found);
  }
  *value = rec != nullptr ? (float)rec->counter : 0.0f;
  // The caller's buffer needs room for 32 bytes, the size of a stored text. An address that was
  // never written is not a failure: it reads as 0 with an empty text.
  if (text != nullptr) strcpy(text, rec != nullptr ? rec->text : "");
  return true;
}

void SetLowLevelFadeTime(int32 t) {
  if (t <= 50 || dspplugin_manager == nullptr) return;
  // The time is turned into blocks, 0.6 per unit, rounded and held between 64 and 2000. A time of
  // 1000 gives 600 blocks.
  int32 blocks = (int32)((double)t * 0.0001 * 6000 + 0.5);
  blocks = blocks < 64 ? 64 : (blocks > 2000 ? 2000 : blocks);
  dspplugin_manager->lowLevelFadeBlocks = blocks;
  // Keeps the time that the held block count stands for, not the one requested. 600 blocks read
  // back as 999, because the factor is slightly below 1/6000 and the result is cut; a request of
  // 60 is raised to 64 blocks and reads 106.
  s_lowLevelFadeTime = (int32)((double)blocks * 0.00016666666 * 10000.0);
}

int32 GetLowLevelFadeTime() { return s_lowLevelFadeTime; }

void UpdateInputMeterPlugInTrims(int32 input) {
  // The input is checked against both the mixer's count and the trim vector's own length before
  // either array is touched.
  if (cpvInputMeterTrims == nullptr || cpvInputTrim == nullptr || input < 0 || input >= numinputs ||
      input >= cpvInputTrim->count)
    return;
  cpvInputMeterTrims[input] = cpvInputTrim->records[input].gain;
}

bool GetAnalogAttenuation(int32 type, int32 index, float* value) {
  const IOPointDescription* p = Point(type, index);
  if (p == nullptr) return false;
  *value = (float)(((double)p->attenuationWord + 2048) * 2048);
  return true;
}

void SetAnalogAttenuation(int32 type, int32 index, float value) {
  IOPointDescription* p = const_cast<IOPointDescription*>(Point(type, index));
  // Undoes the reading formula (word + 2048) * 2048: a value of 2048 gives the word -2047, which
  // reads as 2048 again. Values between multiples of 2048 lose their remainder.
  if (p != nullptr) p->attenuationWord = (int32)(value / 2048 - 2048);
}

bool GetAnalogInputPhantomPowerEnabled(int32 index, float* value) {
  const IOPointDescription* p = Point(IOPOINT_INPUT, index);
  if (p == nullptr) return false;
  *value = p->phantomPower ? 1.0f : 0.0f;
  return true;
}

void SetAnalogInputPhantomPowerEnabled(int32 index, float value) {
  // Point returns a const view for the readers; the cast lets this setter change the shared
  // description in place.
  IOPointDescription* p = const_cast<IOPointDescription*>(Point(IOPOINT_INPUT, index));
  if (p != nullptr) p->phantomPower = value > 0.5f;
}

void SetProjectCounter(uint32 counter) { s_projectCounter = counter; }

uint32 GetProjectChecksum() {
  if (gDoc == nullptr) return 0;
  uint32 c[9];
  Doc_GetCounts(c);
  // Gives each count its own decimal weight: counts of 12 and 3 with a project counter of 2 make
  // 200003012. It is a plain sum that wraps at 32 bits, so different projects can share a number:
  // 1000 of the first count weigh as much as 1 of the second.
  return c[0] + 1000u * c[1] + 100000u * c[2] + 1000000u * c[3] + 10000000u * c[4] +
         100000000u * s_projectCounter;
}

}  // namespace prax
