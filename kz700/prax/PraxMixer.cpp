#include "kz700/prax/PraxMixer.h"

#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxAlloc.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/SysSub.h"

namespace prax {

int32 numinputs, numbuses, numassigns, nummetas, totaloutputs, numauxsends;
bool PRAX_Alloced, PRAX_Run, _fadesEnabled;
uint32 PRAX_Time, PRAX_Prev_Tick;
int32 prax_num_players;

FadeLevelVector *cpvSystemLevel, *cpvManualSystemLevel, *cpvMetaLevel, *cpvMetaTrim, *cpvInputLevel,
    *cpvInputTrim, *cpvOutputLevel, *cpvOutputTrim, *cpvBusLevel, *cpvGroupTrim, *cpvAuxOutLevel,
    *cpvAuxOutTrim, *cpvMatrixLevel, *cpvAuxLevel;
MuteSoloInvertVector *cpvSystemMute, *cpvMetaMute, *cpvInputMute, *cpvOutputMute, *cpvBusMute,
    *cpvAuxOutMute;
FadePanVector* cpvInputPan;
uint8* cpvInputChannelEnabled;
BusAssignMultiChannelList* cpvInputBusAssignList;

BusAssignMultiChannelList::~BusAssignMultiChannelList() {
  if (records != nullptr)
    for (int32 i = 0; i < inputs; i++) PraxDeleteArray(records[i].pairs);
  PraxDeleteArray(records);
}

namespace {

int32 s_matrixRows;  // rows of cpvMatrixLevel (one per bus)
int32 s_auxRows;     // rows of cpvAuxLevel (one per aux send)

// The bus terms of one input, cached for the outputs of one tick.
float s_bustemp[PRAX_MAX_BUS_TERMS];
int32 s_bustempInput = -1;

FadeLevelVector* NewFilled(int32 n, bool isLevel, float position) {
  FadeLevelVector* v = NewFadeLevelVector(n, isLevel);
  if (v != nullptr) PRAX_FillFadeLevelValue(v, position);
  return v;
}

BusAssignMultiChannelList* NewBusAssignList(int32 inputs, int32 perInput, int32 buses) {
  BusAssignMultiChannelList* l = PraxNew<BusAssignMultiChannelList>();
  if (l == nullptr) return nullptr;
  l->records = PraxNewArray<BusAssignRecord>((uint32)inputs);
  if (l->records == nullptr) {
    PraxDelete(l);
    return nullptr;
  }
  l->inputs = inputs;
  l->perInput = perInput;
  l->buses = buses;
  for (int32 i = 0; i < inputs; i++) {
    BusAssignPair* p = PraxNewArray<BusAssignPair>((uint32)perInput);
    if (p == nullptr) {
      PraxDelete(l);
      return nullptr;
    }
    for (int32 j = 0; j < perInput; j++) p[j] = BusAssignPair{-1, -1};
    l->records[i] = BusAssignRecord{p, perInput, 0};
  }
  return l;
}

float Gain(const FadeLevelVector* v, int32 i) {
  return (v != nullptr && i >= 0 && i < v->count) ? v->records[i].gain : 0.0f;
}
float Effective(const MuteSoloInvertVector* m, int32 i) {
  return (m != nullptr && i >= 0 && i < m->count) ? m->records[i].effective : 0.0f;
}

// in(i): the input's trim (when enabled) times its effective gain.
float InGain(int32 i) {
  if (cpvInputChannelEnabled == nullptr || i < 0 || i >= numinputs || !cpvInputChannelEnabled[i])
    return 0.0f;
  return Gain(cpvInputTrim, i) * Effective(cpvInputMute, i);
}

float SysGain() { return Gain(cpvManualSystemLevel, 0) * Effective(cpvSystemMute, 0); }

float OutGain(int32 o) { return Effective(cpvOutputMute, o) * Gain(cpvOutputTrim, o); }

// BusTerms: fills s_bustemp for input i (bus gain × pan side × group trim per pair); the count.
int32 BusTerms(int32 i, const BusAssignRecord** rec) {
  *rec = nullptr;
  if (cpvInputBusAssignList == nullptr || i < 0 || i >= cpvInputBusAssignList->inputs) return 0;
  const BusAssignRecord& r = cpvInputBusAssignList->records[i];
  *rec = &r;
  const int32 n = r.used < PRAX_MAX_BUS_TERMS ? r.used : PRAX_MAX_BUS_TERMS;
  if (s_bustempInput == i) return n;
  for (int32 j = 0; j < n; j++) {
    const int32 b = r.pairs[j].bus;
    float pan = 0.0f;
    if (cpvInputPan != nullptr && i < cpvInputPan->count)
      pan = (r.pairs[j].flags & 1) ? cpvInputPan->records[i].right : cpvInputPan->records[i].left;
    s_bustemp[j] =
        (b >= 0 && b < numbuses) ? Effective(cpvBusMute, b) * pan * Gain(cpvGroupTrim, b) : 0.0f;
  }
  s_bustempInput = i;
  return n;
}

float MatGain(int32 b, int32 o) {
  if (cpvMatrixLevel == nullptr || b < 0 || b >= s_matrixRows) return 0.0f;
  return Gain(&cpvMatrixLevel[b], o);
}

}  // namespace

int PRAX_MixerConfigFailed() {
  SYSSUB_MsgAlertPrint("&c[ERROR] PRAX_MixerConfig Allocation Failed\r\n");
  return 102;
}

bool PRAX_FillTables() { return PRAX_FillPanTable(); }

void PRAX_MixerClear() {
  cpvSystemLevel = cpvManualSystemLevel = cpvMetaLevel = cpvMetaTrim = nullptr;
  cpvInputLevel = cpvInputTrim = cpvOutputLevel = cpvOutputTrim = nullptr;
  cpvBusLevel = cpvGroupTrim = cpvAuxOutLevel = cpvAuxOutTrim = nullptr;
  cpvMatrixLevel = cpvAuxLevel = nullptr;
  cpvSystemMute = cpvMetaMute = cpvInputMute = cpvOutputMute = cpvBusMute = cpvAuxOutMute = nullptr;
  cpvInputPan = nullptr;
  cpvInputChannelEnabled = nullptr;
  cpvInputBusAssignList = nullptr;
  numinputs = numbuses = numassigns = numauxsends = 0;
  nummetas = totaloutputs = 0;
  s_matrixRows = s_auxRows = 0;
  s_bustempInput = -1;
  PRAX_Run = PRAX_Alloced = false;
  PRAX_Time = 0;
  PRAX_Prev_Tick = KUDOR_PRAX_Tick;
}

void PRAX_MixerFree() {
  if (!PRAX_Alloced) return;
  for (FadeLevelVector* v : {cpvSystemLevel, cpvManualSystemLevel, cpvMetaLevel, cpvMetaTrim,
                             cpvInputLevel, cpvInputTrim, cpvOutputLevel, cpvOutputTrim,
                             cpvBusLevel, cpvGroupTrim, cpvAuxOutLevel, cpvAuxOutTrim})
    FreeFadeLevelVector(v);
  FreeFadeLevelVectorArray(cpvMatrixLevel);
  FreeFadeLevelVectorArray(cpvAuxLevel);
  for (MuteSoloInvertVector* m :
       {cpvSystemMute, cpvMetaMute, cpvInputMute, cpvOutputMute, cpvBusMute, cpvAuxOutMute})
    FreeMuteSoloInvertVector(m);
  FreeFadePanVector(cpvInputPan);
  PraxDeleteArray(cpvInputChannelEnabled);
  PraxDelete(cpvInputBusAssignList);
}

void PRAX_MixerInit() {
  PRAX_MixerFree();  // a reset frees the earlier configuration rather than losing it
  PRAX_MixerClear();
  PRAX_FillTables();
  PRAX_FillTapers();
}

bool BusAssign_Set(int32 input, const BusAssignPair* pairs, int32 n) {
  if (cpvInputBusAssignList == nullptr || input < 0 || input >= cpvInputBusAssignList->inputs ||
      n < 0)
    return false;
  BusAssignRecord& r = cpvInputBusAssignList->records[input];
  if (n > r.capacity) n = r.capacity;
  for (int32 j = 0; j < n; j++) r.pairs[j] = pairs[j];
  r.used = n;
  s_bustempInput = -1;
  return true;
}

int PRAX_MixerConfig(const int32 values[15]) {
  const int32 inputs = values[1], buses = values[2], assigns = values[3], metas = values[6];
  const int32 outputs = values[11], auxsends = values[12], players = values[14];
  // Whatever an earlier configuration built goes first, so nothing of it can be lost.
  PRAX_MixerFree();
  PRAX_MixerClear();
  if (inputs == 0) return 0;
  const int32 perInput = (assigns != 0 && buses != 0) ? assigns : 1;
  auto bad = [](int32 n) { return n < 0 || n > PRAX_MAX_CHANNELS; };
  if (bad(inputs) || bad(buses) || bad(metas) || bad(outputs) || bad(auxsends) || assigns < 0 ||
      perInput > PRAX_MAX_BUS_TERMS || players < 0 || players > PRAX_MAX_PLAYERS)
    return 102;
  prax_num_players = players;
  _fadesEnabled = players > 0;
  numinputs = inputs;
  numbuses = buses;
  numassigns = assigns;
  nummetas = metas;
  totaloutputs = outputs;
  numauxsends = auxsends;
  PRAX_Alloced = true;
  bool ok = true;
  auto need = [&ok](const void* p) { ok = ok && p != nullptr; };
  if (outputs != 0) {
    need(cpvSystemLevel = NewFadeLevelVector(1, true));
    need(cpvManualSystemLevel = NewFilled(1, false, (float)values[10]));
  }
  if (ok && metas != 0) {
    need(cpvMetaLevel = NewFilled(metas, true, 760));
    need(cpvMetaMute = NewMuteSoloInvertVector(metas));
    need(cpvMetaTrim = NewFilled(metas, false, 760));
  }
  if (ok) {
    need(cpvInputLevel = NewFadeLevelVector(inputs, true));
    need(cpvInputTrim = NewFilled(inputs, false, 760));
    need(cpvInputChannelEnabled = PraxNewArray<uint8>((uint32)inputs));
    if (cpvInputChannelEnabled != nullptr) memset(cpvInputChannelEnabled, 1, (size_t)inputs);
    need(cpvInputMute = NewMuteSoloInvertVector(inputs));
    need(cpvInputPan = NewFadePanVector(inputs));
  }
  if (ok && outputs != 0) {
    need(cpvOutputLevel = NewFadeLevelVector(outputs, true));
    need(cpvOutputTrim = NewFilled(outputs, false, 760));
    need(cpvOutputMute = NewMuteSoloInvertVector(outputs));
    need(cpvSystemMute = NewMuteSoloInvertVector(1));
  }
  if (ok && buses != 0) {
    need(cpvGroupTrim = NewFilled(buses, false, 760));
    need(cpvBusLevel = NewFadeLevelVector(buses, true));
    need(cpvBusMute = NewMuteSoloInvertVector(buses));
    if (outputs != 0) {
      need(cpvMatrixLevel = NewFadeLevelVectorArray(buses, outputs, false));
      if (cpvMatrixLevel != nullptr) s_matrixRows = buses;
    }
  }
  if (ok && auxsends != 0) {
    need(cpvAuxOutLevel = NewFadeLevelVector(auxsends, true));
    need(cpvAuxOutTrim = NewFilled(auxsends, false, 760));
    need(cpvAuxOutMute = NewMuteSoloInvertVector(auxsends));
    need(cpvAuxLevel = NewFadeLevelVectorArray(auxsends, inputs, false));
    if (cpvAuxLevel != nullptr) s_auxRows = auxsends;
  }
  if (ok) need(cpvInputBusAssignList = NewBusAssignList(inputs, perInput, buses));
  if (!ok) {
    PRAX_MixerFree();
    PRAX_MixerClear();
    return 102;
  }
  PRAX_Time = PRAX_Prev_Tick = 0;
  s_bustempInput = -1;
  PRAX_Run = true;
  return 0;
}

void PRAX_RunFades(int32 e) {
  for (FadeLevelVector* v :
       {cpvMetaLevel, cpvInputLevel, cpvBusLevel, cpvAuxOutLevel, cpvOutputLevel, cpvSystemLevel})
    PRAX_FadeVector(v, e);
  PRAX_PanVector(cpvInputPan, e);
  for (int32 a = 0; cpvAuxLevel != nullptr && a < s_auxRows; a++)
    PRAX_FadeVector(&cpvAuxLevel[a], e);
  for (int32 b = 0; cpvMatrixLevel != nullptr && b < s_matrixRows; b++)
    PRAX_FadeVector(&cpvMatrixLevel[b], e);
}

void DoFades(int32 e) {
  s_bustempInput = -1;
  if (_fadesEnabled) PRAX_RunFades(e);
  PRAX_FixMuteSoloInvert(cpvMetaMute, cpvMetaLevel, cpvMetaTrim);
  PRAX_FixMuteSoloInvert(cpvInputMute, cpvInputLevel);
  PRAX_FixMuteSoloInvert(cpvOutputMute, cpvOutputLevel);
  PRAX_FixMuteSoloInvert(cpvAuxOutMute, cpvAuxOutLevel);
  PRAX_FixMuteSoloInvert(cpvBusMute, cpvBusLevel);
  PRAX_FixMuteSoloInvert(cpvSystemMute, cpvSystemLevel);
}

void CalcInputMatrix() {
  DSPPlugInManager* dsp = dspplugin_manager;
  IOPoints* points = DSPSUB_IOPoints();
  if (dsp == nullptr || points == nullptr || !PRAX_Run) return;
  if (points->numLocalOutputs > PRAX_MAX_LOCAL_OUTPUTS) {
    SYSSUB_MsgAlertPrint("&cToo many local outputs (%d)", points->numLocalOutputs);
    return;
  }
  if (points->numLocalInputs > PRAX_MAX_LOCAL_INPUTS) {
    SYSSUB_MsgAlertPrint("&cToo many local inputs (%d)", points->numLocalInputs);
    return;
  }
  const int32 nOut = points->numLocalOutputs;
  int32 outIndex[PRAX_MAX_LOCAL_OUTPUTS];
  float outGain[PRAX_MAX_LOCAL_OUTPUTS];
  float* column[PRAX_MAX_LOCAL_OUTPUTS];
  const float sys = SysGain();
  for (int32 k = 0; k < nOut; k++) {
    const IOPointDescription* p = points->localOutputs[k];
    outIndex[k] = p->number;
    outGain[k] = OutGain(p->number);
    if (p->subKind != 13 && p->subKind != 14) outGain[k] *= sys;
    column[k] = dsp->GainrixerGetMatrixLocation(1, p->number);
  }
  const int32 rows = numinputs < DSP_MATRIX_COLUMNS ? numinputs : DSP_MATRIX_COLUMNS;
  for (int32 i = 0; i < rows; i++) {
    const BusAssignRecord* rec;
    const int32 n = BusTerms(i, &rec);
    const float in = InGain(i);
    for (int32 k = 0; k < nOut; k++) {
      if (column[k] == nullptr) continue;
      float acc = 0.0f;
      for (int32 j = 0; j < n; j++) acc += s_bustemp[j] * MatGain(rec->pairs[j].bus, outIndex[k]);
      const float t = in * acc * outGain[k];
      float& cur = column[k][i];
      if (cur > -0.0001f && cur < 0.0001f && t == cur) continue;
      cur = t;
    }
  }
}

void DoPRAXTick() {
  PRAX_Time = KUDOR_PRAX_Tick;
  const int32 elapsed = (int32)(PRAX_Time - PRAX_Prev_Tick);
  PRAX_Prev_Tick = PRAX_Time;
  if (PRAX_Run && elapsed > 0) {
    DoFades(elapsed);
    CalcInputMatrix();
  } else if (elapsed == 0) {
    CalcInputMatrix();
  }
}

}  // namespace prax
