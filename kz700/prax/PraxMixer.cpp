/*
 * Holds the mixer's state and turns it into DSP gains. PRAX_MixerConfig builds the vectors for a
 * given set of counts; PRAX_MixerFree and then PRAX_MixerClear take them down, in that order. On a
 * tick, DoPRAXTick has DoFades move levels, pans and trajectories and refresh the effective gains,
 * then CalcInputMatrix multiplies trims, gains, pans and bus assignments into the DSP matrix and
 * the aux gain lists. The bus terms of one input are cached in s_bustemp, which DoFades and
 * BusAssign_Set invalidate.
 */
#include "kz700/prax/PraxMixer.h"

#include <string.h>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxAlloc.h"
#include "kz700/prax/PraxEq.h"
#include "kz700/prax/PraxExtended.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxSpatial.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/Velmor.h"
#include "kz700/subsys/SysSub.h"

namespace prax {

int32 numinputs, numbuses, numassigns, nummetas, totaloutputs, numauxsends, totalauxsends;
bool PRAX_Alloced, PRAX_Run, _fadesEnabled;
uint32 PRAX_Time, PRAX_Prev_Tick, PRAX_Next_Host_Update;
float gPRAXTickPeriod;

// cpvMatrixLevel and cpvAuxLevel point to arrays of vectors, indexed by bus then output and by
// send then input; the other names here point to a single vector.
FadeLevelVector *cpvSystemLevel, *cpvManualSystemLevel, *cpvMetaLevel, *cpvMetaTrim, *cpvInputLevel,
    *cpvInputTrim, *cpvOutputLevel, *cpvOutputTrim, *cpvBusLevel, *cpvGroupTrim, *cpvAuxOutLevel,
    *cpvAuxOutTrim, *cpvMatrixLevel, *cpvAuxLevel;
MuteSoloInvertVector *cpvSystemMute, *cpvMetaMute, *cpvInputMute, *cpvOutputMute, *cpvBusMute,
    *cpvAuxOutMute;
FadePanVector* cpvInputPan;
MatrixPan* cpvAuxOutPan;
uint8* cpvInputChannelEnabled;
float* cpvInputMeterTrims;
// Indexed by send, then input: 1 takes the input's pre gain, 0 its effective gain, and values
// between blend the two.
float** cpvAuxPrePost;
// At 0.5 or more the mono, left and right aux gains become 0; the PFL feeds do not read it.
float cpAuxMute;
BusAssignMultiChannelList* cpvInputBusAssignList;
EQDelayVector *cpvInputEQ, *cpvOutputEQ, *cpvAuxOutEQ;
DynamicsVector *cpvInputDynamics, *cpvOutputDynamics, *cpvAuxOutDynamics;
int32 cpOutputAFLMono[2] = {-1, -1}, cpAuxOutAFLLeft[2] = {-1, -1}, cpAuxOutAFLRight[2] = {-1, -1};
BoolVector *cpvInputPFL, *cpvInputPFLForVGroups, *cpvMetaPFL;
int32 cpvInputPFLCount, cpvMetaPFLCount;
// Asks the next tick to rebuild cpvInputPFLForVGroups from the meta PFLs. It starts true so that
// the first tick does so.
bool _metaPFLsUpdatePending = true;
int32 cpPFLHold = 1, cpVGroupPFLHold = 1;

// The list owns each input's slot and pair arrays, so they go before the records that hold their
// pointers.
BusAssignMultiChannelList::~BusAssignMultiChannelList() {
  if (records != nullptr)
    for (int32 i = 0; i < inputs; i++) {
      PraxDeleteArray(records[i].slots);
      PraxDeleteArray(records[i].pairs);
    }
  PraxDeleteArray(records);
}

namespace {

int32 s_matrixRows;  // rows of cpvMatrixLevel (one per bus)
int32 s_auxRows;     // rows of cpvAuxLevel (one per aux send)

// The bus terms of one input, cached for the outputs of one tick.
float s_bustemp[PRAX_MAX_BUS_TERMS];
// The input whose terms s_bustemp holds, -1 for none. The cache is keyed by input alone, so a
// changed pan, trim, mute or assignment goes unnoticed until this is set back to -1.
int32 s_bustempInput = -1;

float* s_auxPrePostBlock;  // the aux sends × inputs floats behind cpvAuxPrePost
uint32 s_lastTimerCount;   // the timer count of the previous tick, 0 before the first
DSPPlugInManagerGainList s_gainList;

void ClearListenSelections() {
  for (int k = 0; k < 2; k++) cpOutputAFLMono[k] = cpAuxOutAFLLeft[k] = cpAuxOutAFLRight[k] = -1;
}

FadeLevelVector* NewFilled(int32 n, bool isLevel, float position) {
  FadeLevelVector* v = NewFadeLevelVector(n, isLevel);
  if (v != nullptr) PRAX_FillFadeLevelValue(v, position);
  return v;
}

// Builds one record per input with room for perInput pairs, or returns null after deleting the
// partial list. Pairs start at bus -1 and used at 0, so an input feeds no bus until BusAssign_Set
// gives it pairs.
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
    BusAssignSlot* s = PraxNewArray<BusAssignSlot>((uint32)perInput);
    BusAssignPair* p = PraxNewArray<BusAssignPair>((uint32)perInput);
    // Stored before the null check, so that deleting the list also frees whichever of the two
    // arrays was obtained.
    l->records[i] = BusAssignRecord{s, p, perInput, 0};
    if (s == nullptr || p == nullptr) {
      PraxDelete(l);
      return nullptr;
    }
    for (int32 j = 0; j < perInput; j++) {
      s[j] = BusAssignSlot{j, 0.0f, -1};
      p[j] = BusAssignPair{-1, -1};
    }
  }
  return l;
}

// A missing vector or an index outside it reads as gain 0, so the products below fall silent
// instead of each caller checking first.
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
  // The record was handed out above even on a cache hit, because callers still need its pairs to
  // find each term's bus.
  if (s_bustempInput == i) return n;
  for (int32 j = 0; j < n; j++) {
    const int32 b = r.pairs[j].bus;
    // Bit 0 of the flags picks the side: flags 2 takes the left gain, flags 3 the right. Without a
    // pan record the term stays 0.
    float pan = 0.0f;
    if (cpvInputPan != nullptr && i < cpvInputPan->count)
      pan = (r.pairs[j].flags & 1) ? cpvInputPan->records[i].right : cpvInputPan->records[i].left;
    // Example: an effective bus gain of 0.5, a pan of 0.7 and a group trim of 1.0 give 0.35. An
    // unassigned pair, with bus -1, gives 0.
    s_bustemp[j] =
        (b >= 0 && b < numbuses) ? Effective(cpvBusMute, b) * pan * Gain(cpvGroupTrim, b) : 0.0f;
  }
  s_bustempInput = i;
  return n;
}

// The row array carries no length of its own, so s_matrixRows bounds the bus; Gain then bounds the
// output.
float MatGain(int32 b, int32 o) {
  if (cpvMatrixLevel == nullptr || b < 0 || b >= s_matrixRows) return 0.0f;
  return Gain(&cpvMatrixLevel[b], o);
}

// The bus sum of input i towards output o: Σ bus(i, j) × mat(b_j, o).
float BusSum(int32 i, int32 o) {
  const BusAssignRecord* rec;
  const int32 n = BusTerms(i, &rec);
  float acc = 0.0f;
  for (int32 j = 0; j < n; j++) acc += s_bustemp[j] * MatGain(rec->pairs[j].bus, o);
  return acc;
}

const IOPointDescription* AuxPoint(int32 a) {
  IOPoints* points = DSPSUB_IOPoints();
  if (points == nullptr || a < 0 || a >= IOPOINT_NUMBERS) return nullptr;
  return points->byKind[IOPOINT_AUX_OUTPUT][a];
}

int AuxSubType(int32 a) {
  const IOPointDescription* p = AuxPoint(a);
  return p != nullptr ? p->subKind : IOPOINT_NONE;
}

float PrePost(int32 a, int32 i) {
  if (cpvAuxPrePost == nullptr || a < 0 || a >= s_auxRows || i < 0 || i >= numinputs) return 0.0f;
  return cpvAuxPrePost[a][i];
}

float SendGain(int32 a, int32 i) {
  if (cpvAuxLevel == nullptr || a < 0 || a >= s_auxRows) return 0.0f;
  return Gain(&cpvAuxLevel[a], i);
}

// The input side of aux send `send` for input i: the send level, pre/post mix and input trim.
float SendInput(int32 send, int32 i) {
  if (cpvInputMute == nullptr || i < 0 || i >= cpvInputMute->count) return 0.0f;
  const MuteSoloInvertRecord& r = cpvInputMute->records[i];
  const float pp = PrePost(send, i);
  const float tin = (cpvInputChannelEnabled != nullptr && i < numinputs && cpvInputChannelEnabled[i])
                        ? Gain(cpvInputTrim, i)
                        : 0.0f;
  // Example: with pp 0.25, pre 1.0 and effective 0.4, the blend is 0.25 + 0.75 × 0.4 = 0.55, then
  // scaled by send level and trim.
  return SendGain(send, i) * (pp * r.pre + (1 - pp) * r.effective) * tin;
}

float AuxOutGain(int32 a) { return Effective(cpvAuxOutMute, a) * Gain(cpvAuxOutTrim, a); }

// The aux pan record of stereo pair p for input i: left or right gain.
float AuxPan(int32 i, int32 p, bool right) {
  if (cpvAuxOutPan == nullptr || i < 0 || p < 0) return 0.0f;
  const FadePanVector* row = cpvAuxOutPan->Row((uint32)i);
  if (row == nullptr || p >= row->count) return 0.0f;
  return right ? row->records[p].right : row->records[p].left;
}

// The result serves both as index into stereoAux and as column of the aux pan table. An aux out of
// range gives -1, which AuxPan turns into gain 0.
int32 StereoPair(int32 a) {
  IOPoints* points = DSPSUB_IOPoints();
  if (points == nullptr || a < 0 || a >= IOPOINT_NUMBERS) return -1;
  return points->stereoAuxIndex[a];
}

// Whether input i is in the PFL set in use (an input beyond the set's size counts as in it).
bool InPFLSet(int32 i) {
  // While cpvMetaPFLCount is nonzero, the set derived by RebuildMetaPFLs replaces the inputs' own
  // PFLs; the two are not merged.
  const BoolVector* set = cpvMetaPFLCount != 0 ? cpvInputPFLForVGroups : cpvInputPFL;
  if (set == nullptr || i < 0) return false;
  if (i >= set->count) return true;
  return BoolVectorGet(set, i);
}

float InputPanGain(int32 i, bool right) {
  if (cpvInputPan == nullptr || i < 0 || i >= cpvInputPan->count) return 0.0f;
  return right ? cpvInputPan->records[i].right : cpvInputPan->records[i].left;
}

bool Allocated(FadeLevelVector* v) { return v != nullptr; }

// The AFL rows: from the bank's output (scaled for the stereo halves), else from its aux, else
// the fallback.
float ListenPoint(int32 i, int32 output, int32 aux, float outputScale, float fallback) {
  if (output >= 0) return outputScale * CalcSingleMatrixPointOutput(i, output, true);
  if (aux >= 0) return CalcSingleMatrixPointAuxOut(i, aux);
  return fallback;
}

}  // namespace

int PRAX_MixerConfigFailed() {
  SYSSUB_MsgAlertPrint("&c[ERROR] PRAX_MixerConfig Allocation Failed\r\n");
  return 102;
}

// The pan result is kept aside so that the EQ table is filled even when the pan table fails.
bool PRAX_FillTables() {
  const bool pan = PRAX_FillPanTable();
  return PRAX_FillEqGainTable() && pan;
}

// Drops the pointers without freeing them, so on a built mixer PRAX_MixerFree has to run first or
// the vectors are lost.
void PRAX_MixerClear() {
  cpvSystemLevel = cpvManualSystemLevel = cpvMetaLevel = cpvMetaTrim = nullptr;
  cpvInputLevel = cpvInputTrim = cpvOutputLevel = cpvOutputTrim = nullptr;
  cpvBusLevel = cpvGroupTrim = cpvAuxOutLevel = cpvAuxOutTrim = nullptr;
  cpvMatrixLevel = cpvAuxLevel = nullptr;
  cpvSystemMute = cpvMetaMute = cpvInputMute = cpvOutputMute = cpvBusMute = cpvAuxOutMute = nullptr;
  cpvInputPan = nullptr;
  cpvAuxOutPan = nullptr;
  cpvInputChannelEnabled = nullptr;
  cpvInputMeterTrims = nullptr;
  cpvAuxPrePost = nullptr;
  s_auxPrePostBlock = nullptr;
  cpvInputBusAssignList = nullptr;
  cpvInputEQ = cpvOutputEQ = cpvAuxOutEQ = nullptr;
  cpvInputDynamics = cpvOutputDynamics = cpvAuxOutDynamics = nullptr;
  cpvInputPFL = cpvInputPFLForVGroups = cpvMetaPFL = nullptr;
  numinputs = numbuses = numassigns = numauxsends = totalauxsends = 0;
  nummetas = totaloutputs = 0;
  s_matrixRows = s_auxRows = 0;
  s_bustempInput = -1;
  PRAX_Run = PRAX_Alloced = false;
  PRAX_Time = 0;
  PRAX_Prev_Tick = KUDOR_PRAX_Tick;
  cpvInputPFLCount = cpvMetaPFLCount = 0;
  _metaPFLsUpdatePending = true;
  ClearListenSelections();
}

// The pointers and PRAX_Alloced keep their values here, so the callers follow with PRAX_MixerClear
// before anything reads or frees them again. After a failed configuration some of the pointers
// passed on are null.
void PRAX_MixerFree() {
  PRAX_TrajectoryFree();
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
  PraxDelete(cpvAuxOutPan);
  PraxDeleteArray(cpvInputChannelEnabled);
  PraxDeleteArray(cpvInputMeterTrims);
  PraxDeleteArray(cpvAuxPrePost);
  PraxDeleteArray(s_auxPrePostBlock);
  PraxDelete(cpvInputBusAssignList);
  for (EQDelayVector* v : {cpvInputEQ, cpvOutputEQ, cpvAuxOutEQ}) FreeEQDelayVector(v);
  for (DynamicsVector* v : {cpvInputDynamics, cpvOutputDynamics, cpvAuxOutDynamics})
    FreeDynamicsVector(v);
  for (BoolVector* v : {cpvInputPFL, cpvInputPFLForVGroups, cpvMetaPFL}) FreeBoolVector(v);
  cpvInputPFLCount = cpvMetaPFLCount = 0;
  _metaPFLsUpdatePending = true;
}

void PRAX_MixerInit() {
  PRAX_MixerFree();  // a reset frees the earlier configuration rather than losing it
  PRAX_MixerClear();
  PRAX_FillTables();
  PRAX_FillTapers();
  PRAX_MTC_Init();
}

// Replaces the input's pairs as a whole; n of 0 leaves it feeding no bus. Pairs beyond the
// capacity are dropped and the call still returns true: with capacity 1, three pairs store the
// first.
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

// Builds everything or nothing: 0 on success, 102 for a refused count or a failed allocation. The
// old mixer is torn down before the counts are checked, so a refusal leaves no mixer, and 0 inputs
// is a plain teardown that succeeds.
int PRAX_MixerConfig(const int32 values[15]) {
  const int32 inputs = values[1], buses = values[2], assigns = values[3], metas = values[6];
  const int32 outputs = values[11], auxsends = values[12], players = values[14];
  // Whatever an earlier configuration built goes first, so nothing of it can be lost.
  PRAX_MixerFree();
  PRAX_MixerClear();
  KZFreeAMBRValues();
  if (inputs == 0) return 0;
  // Without assigns or buses each input still gets room for one pair, so the list's arrays are not
  // of size zero.
  const int32 perInput = (assigns != 0 && buses != 0) ? assigns : 1;
  auto bad = [](int32 n) { return n < 0 || n > PRAX_MAX_CHANNELS; };
  // Later code relies on these limits: counts are cast to uint32, where a negative would become
  // huge, and auxsends * inputs is multiplied in int32.
  if (bad(inputs) || bad(buses) || bad(metas) || bad(outputs) || bad(auxsends) || assigns < 0 ||
      perInput > PRAX_MAX_BUS_TERMS || players < 0 || players > PRAX_MAX_PLAYERS)
    return 102;
  if (!SetNumCueListPlayers(players)) return 102;
  // With no players DoFades steps only the trajectories.
  _fadesEnabled = GetNumCueListPlayers() > 0;
  numinputs = inputs;
  numbuses = buses;
  numassigns = assigns;
  nummetas = metas;
  totaloutputs = outputs;
  numauxsends = totalauxsends = auxsends;
  // Set before the first allocation, since PRAX_MixerFree returns early without it and a failure
  // halfway would leave the vectors built so far behind.
  PRAX_Alloced = true;
  bool ok = true;
  // Once a pointer comes back null, ok stays false: the current group may still finish, but the
  // groups after it are skipped.
  auto need = [&ok](const void* p) { ok = ok && p != nullptr; };
  if (outputs != 0) {
    need(cpvSystemLevel = NewFadeLevelVector(1, true));
    need(cpvManualSystemLevel = NewFilled(1, false, (float)values[10]));
  }
  if (ok && metas != 0) {
    need(cpvMetaLevel = NewFilled(metas, true, 760));
    need(cpvMetaPFL = NewBoolVector(metas));
    need(cpvMetaMute = NewMuteSoloInvertVector(metas));
    need(cpvMetaTrim = NewFilled(metas, false, 760));
  }
  if (ok) {
    need(cpvInputLevel = NewFadeLevelVector(inputs, true));
    need(cpvInputTrim = NewFilled(inputs, false, 760));
    need(cpvInputChannelEnabled = PraxNewArray<uint8>((uint32)inputs));
    // Inputs start enabled; a 0 here silences the input in InGain and SendInput.
    if (cpvInputChannelEnabled != nullptr) memset(cpvInputChannelEnabled, 1, (size_t)inputs);
    need(cpvInputMeterTrims = PraxNewArray<float>((uint32)inputs));
    need(cpvInputMute = NewMuteSoloInvertVector(inputs));
    need(cpvInputPan = NewFadePanVector(inputs));
    need(cpvInputPFL = NewBoolVector(inputs));
    need(cpvInputPFLForVGroups = NewBoolVector(inputs));
    cpPFLHold = cpVGroupPFLHold = 0;
    cpvInputPFLCount = 0;
  }
  if (ok && outputs != 0) {
    need(cpvOutputLevel = NewFadeLevelVector(outputs, true));
    need(cpvOutputTrim = NewFilled(outputs, false, 760));
    need(cpvOutputMute = NewMuteSoloInvertVector(outputs));
    need(cpvSystemMute = NewMuteSoloInvertVector(1));
    ClearListenSelections();
  }
  if (ok && buses != 0) {
    need(cpvGroupTrim = NewFilled(buses, false, 760));
    need(cpvBusLevel = NewFadeLevelVector(buses, true));
    need(cpvBusMute = NewMuteSoloInvertVector(buses));
    if (!PRAX_TrajectoryConfig(buses)) ok = false;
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
    need(cpvAuxPrePost = PraxNewArray<float*>((uint32)auxsends));
    need(s_auxPrePostBlock = PraxNewArray<float>((uint32)(auxsends * inputs)));
    // Each send's row points into the one block: with 8 inputs, send 2 starts at float 16.
    if (cpvAuxPrePost != nullptr && s_auxPrePostBlock != nullptr)
      for (int32 a = 0; a < auxsends; a++) cpvAuxPrePost[a] = s_auxPrePostBlock + a * inputs;
    cpvAuxOutPan = PraxNew<MatrixPan>((uint32)inputs, (uint32)auxsends);
    need(cpvAuxOutPan);
    // A table that was obtained can still lack rows, so a non-null pointer is not enough.
    if (cpvAuxOutPan != nullptr && !cpvAuxOutPan->Complete()) ok = false;
  }
  if (ok) need(cpvInputBusAssignList = NewBusAssignList(inputs, perInput, buses));
  if (ok) {
    need(cpvInputEQ = NewEQDelayVector(PRAXEQ_BANDS, inputs, 61));
    if (outputs != 0) need(cpvOutputEQ = NewEQDelayVector(PRAXEQ_BANDS, outputs, 65));
    if (auxsends != 0) need(cpvAuxOutEQ = NewEQDelayVector(PRAXEQ_BANDS, auxsends, 69));
    need(cpvInputDynamics = NewDynamicsVector(1, inputs, 19));
    if (outputs != 0) need(cpvOutputDynamics = NewDynamicsVector(1, outputs, 26));
    if (auxsends != 0) need(cpvAuxOutDynamics = NewDynamicsVector(1, auxsends, 99));
  }
  if (!ok) {
    PRAX_MixerFree();
    PRAX_MixerClear();
    return 102;
  }
  PRAX_InitEQs(inputs, outputs, auxsends);
  PRAX_Time = PRAX_Prev_Tick = 0;
  s_bustempInput = -1;
  PRAX_Optimize();
  // Raised last, because DoPRAXTick and CalcInputMatrix take it to mean that the vectors exist.
  PRAX_Run = true;
  PRAX_Next_Host_Update = 32;
  return 0;
}

// ---- Fades ------------------------------------------------------------------------------------

void PRAX_RunFades(int32 e) {
  for (FadeLevelVector* v :
       {cpvMetaLevel, cpvInputLevel, cpvBusLevel, cpvAuxOutLevel, cpvOutputLevel, cpvSystemLevel})
    PRAX_FadeVector(v, e);
  PRAX_PanVector(cpvInputPan, e);
  for (int32 a = 0; cpvAuxLevel != nullptr && a < s_auxRows; a++)
    PRAX_FadeVector(&cpvAuxLevel[a], e);
  // A bus whose trajectory player plays does not fade its row on this tick.
  for (int32 b = 0; cpvMatrixLevel != nullptr && b < s_matrixRows; b++)
    if (!PRAX_RunTrajectoryStep(b, e)) PRAX_FadeVector(&cpvMatrixLevel[b], e);
  for (EQDelayVector* v : {cpvInputEQ, cpvOutputEQ, cpvAuxOutEQ}) PRAX_FadeEQVector(v, e);
  if (cpvAuxOutPan != nullptr) cpvAuxOutPan->FadeTick(e);
}

namespace {

// EndAllFades: cancels or finishes every vector's fades of owner, EQ vectors included or not.
void EndAllFades(int32 owner, bool finish, bool withEq) {
  // Owner -1 stands for all owners, which ApplyFadeModes uses when its players agree.
  for (FadeLevelVector* v :
       {cpvMetaLevel, cpvInputLevel, cpvBusLevel, cpvAuxOutLevel, cpvOutputLevel, cpvSystemLevel})
    finish ? PRAX_FinishFadeVector(v, owner) : PRAX_CancelFadeVector(v, owner);
  finish ? PRAX_FinishPanVector(cpvInputPan, owner) : PRAX_CancelPanVector(cpvInputPan, owner);
  for (int32 a = 0; cpvAuxLevel != nullptr && a < s_auxRows; a++)
    finish ? PRAX_FinishFadeVector(&cpvAuxLevel[a], owner)
           : PRAX_CancelFadeVector(&cpvAuxLevel[a], owner);
  for (int32 b = 0; cpvMatrixLevel != nullptr && b < s_matrixRows; b++)
    finish ? PRAX_FinishFadeVector(&cpvMatrixLevel[b], owner)
           : PRAX_CancelFadeVector(&cpvMatrixLevel[b], owner);
  // FinishAllFades leaves EQ fades running; PRAX_CancelFades and PRAX_FinishFades end them too.
  if (withEq)
    for (EQDelayVector* v : {cpvInputEQ, cpvOutputEQ, cpvAuxOutEQ})
      finish ? PRAX_FinishFadeEQVector(v, owner) : PRAX_CancelFadeEQVector(v, owner);
  if (cpvAuxOutPan != nullptr) finish ? cpvAuxOutPan->FadeFinish(owner) : cpvAuxOutPan->FadeCancel(owner);
}

// ApplyFadeModes: the players' cancel and finish requests; true when some player runs fades.
bool ApplyFadeModes() {
  // Mode 0 runs, 1 asks for a cancel and 2 for a finish. With three players at modes 1, 0 and 2,
  // player 0's fades are cancelled, player 2's are finished, and player 1's go on.
  const int32 n = GetNumCueListPlayers();
  int32 cancels = 0, finishes = 0, running = 0;
  for (int32 p = 0; p < n; p++) {
    const int32 mode = GetCueListPlayerByIndex(p)->fadeMode;
    cancels += mode == 1;
    finishes += mode == 2;
    running += mode == 0;
  }
  if (cancels + finishes != 0) {
    if (cancels == n) {
      PRAX_CancelFades(0, -1);
    } else if (finishes == n) {
      PRAX_FinishFades(0, -1);
    } else {
      for (int32 p = 0; p < n; p++) {
        const int32 mode = GetCueListPlayerByIndex(p)->fadeMode;
        if (mode == 1) PRAX_CancelFades(0, p);
        if (mode == 2) PRAX_FinishFades(0, p);
      }
    }
    // Players just served count as running again: with two players both at mode 1, running goes
    // from 0 to 2, so DoFades still runs the fades on this tick.
    running += cancels + finishes;
  }
  return running > 0;
}

}  // namespace

void PRAX_CancelFades(int32, int32 owner) {
  EndAllFades(owner, false, true);
  SetFadeMode(0, owner);
}

void PRAX_FinishFades(int32, int32 owner) {
  EndAllFades(owner, true, true);
  SetFadeMode(0, owner);
}

void FinishAllFades(int32 owner) { EndAllFades(owner, true, false); }

// Advances everything that moves by e ticks. The players' cancel and finish requests are applied
// before the fades move, and the effective gains are refreshed last, so the matrix computed next
// is built from this tick's levels.
void DoFades(int32 e) {
  PRAX_TickEq();
  // Pans, trims and bus mutes may all change below, which would leave the cached terms stale.
  s_bustempInput = -1;
  const bool running = ApplyFadeModes();
  if (_fadesEnabled && running) {
    PRAX_RunFades(e);
  } else {
    // Trajectories play on even when no fade may run. In the other branch PRAX_RunFades steps
    // them, one per matrix row.
    for (int32 b = 0; b < numbuses; b++) PRAX_RunTrajectoryStep(b, e);
  }
  // Must follow the fades, since each call is given the level vector that they have just moved.
  PRAX_FixMuteSoloInvert(cpvMetaMute, cpvMetaLevel, cpvMetaTrim);
  PRAX_FixMuteSoloInvert(cpvInputMute, cpvInputLevel);
  PRAX_FixMuteSoloInvert(cpvOutputMute, cpvOutputLevel);
  PRAX_FixMuteSoloInvert(cpvAuxOutMute, cpvAuxOutLevel);
  PRAX_FixMuteSoloInvert(cpvBusMute, cpvBusLevel);
  PRAX_FixMuteSoloInvert(cpvSystemMute, cpvSystemLevel);
}

// ---- Listen selections ------------------------------------------------------------------------

bool BoolVectorGet(const BoolVector* v, int32 index) {
  if (v == nullptr || v->bits == nullptr || index < 0 || index >= v->count) return false;
  // Example: index 37 is bit 5 of word 1, as 37 >> 5 is 1 and 37 & 31 is 5.
  return (v->bits[index >> 5] >> (index & 31)) & 1;
}

void BoolVectorSet(BoolVector* v, int32 index, bool on) {
  if (v == nullptr || v->bits == nullptr || index < 0 || index >= v->count) return;
  if (on)
    v->bits[index >> 5] |= 1u << (index & 31);
  else
    v->bits[index >> 5] &= ~(1u << (index & 31));
}

bool GetOutputAFL(int32 output, int32 bank, float* out) {
  *out = (bank == 0 || bank == 1) && output >= 0 && cpOutputAFLMono[bank] == output ? 1.0f : 0.0f;
  return true;
}

bool GetAuxOutAFL(int32 aux, int32 bank, float* out) {
  const bool on = (bank == 0 || bank == 1) && aux >= 0 &&
                  (cpAuxOutAFLLeft[bank] == aux || cpAuxOutAFLRight[bank] == aux);
  *out = on ? 1.0f : 0.0f;
  return true;
}

// A bank listens to one output or to auxes, not both, so choosing an output drops the bank's aux
// selection. Any value other than exactly 1.0 clears the bank's output, whichever output is named.
void SetOutputAFL(int32 o, int32 bank, float value) {
  if (bank < 0 || bank > 1) return;
  if (value != 1.0f) {
    cpOutputAFLMono[bank] = -1;
    return;
  }
  if (cpOutputAFLMono[bank] == o || o < 0) return;
  // The bound keeps o inside praxeq_dirty; an output past it is still selected, only without being
  // marked.
  if (o < PRAXEQ_CHANNELS) praxeq_dirty[1][o] = 2047;
  cpOutputAFLMono[bank] = o;
  cpAuxOutAFLLeft[bank] = cpAuxOutAFLRight[bank] = -1;
}

// Subtype 1 takes both sides, 2 the left and 3 the right. A stereo pair thus needs two calls: aux
// 4 of subtype 2 sets left to 4, then aux 5 of subtype 3 sets right to 5.
void SetAuxOutAFL(int32 a, int32 bank, float value) {
  if (bank < 0 || bank > 1 || a < 0) return;
  const int s = AuxSubType(a);
  const bool left = s == 1 || s == 2, right = s == 1 || s == 3;
  if (value == 1.0f) {
    cpOutputAFLMono[bank] = -1;
    if (left) cpAuxOutAFLLeft[bank] = a;
    if (right) cpAuxOutAFLRight[bank] = a;
    if ((left || right) && a < PRAXEQ_CHANNELS) praxeq_dirty[2][a] = 2047;
    return;
  }
  // Turning off either half of a pair clears both sides; an aux that is not selected leaves the
  // bank as it is.
  if ((left && cpAuxOutAFLLeft[bank] == a) || (right && cpAuxOutAFLRight[bank] == a))
    cpAuxOutAFLLeft[bank] = cpAuxOutAFLRight[bank] = -1;
}

void FillOutputAFL(int32 bank, float) {
  if (bank == 0 || bank == 1) cpOutputAFLMono[bank] = -1;
}

void FillAuxOutAFL(int32 bank, float) {
  if (bank == 0 || bank == 1) cpAuxOutAFLLeft[bank] = cpAuxOutAFLRight[bank] = -1;
}

// ---- Matrix -----------------------------------------------------------------------------------

float CalcSingleMatrixPointOutput(int32 i, int32 o, bool applySystem) {
  // A zero factor ends the work before the bus sum. Example: input 0.8, system 0.5, output 1.0 and
  // bus sum 0.6 give 0.24.
  float c = InGain(i);
  if (applySystem) c *= SysGain();
  if (c == 0.0f) return 0.0f;
  const float d = OutGain(o);
  if (d == 0.0f) return 0.0f;
  return d * c * BusSum(i, o);
}

// Unlike the outputs, the aux sends take no system gain; only the aux's own mute and trim scale
// them.
float CalcSingleMatrixPointAuxOutMono(int32 i, int32 a) {
  if (cpAuxMute >= 0.5f) return 0.0f;
  return AuxOutGain(a) * SendInput(a, i);
}

float CalcSingleMatrixPointAuxOutLeft(int32 i, int32 a) {
  if (cpAuxMute >= 0.5f) return 0.0f;
  IOPoints* points = DSPSUB_IOPoints();
  const int32 p = StereoPair(a);
  if (points == nullptr || p < 0 || p >= points->numStereoAux || points->stereoAux[p].left == nullptr)
    return 0.0f;
  // The send level and pre/post mix are read from the pair's left point, while the output gain is
  // that of the aux asked for.
  const int32 l = points->stereoAux[p].left->number;
  return AuxOutGain(a) * SendInput(l, i) * AuxPan(i, p, false);
}

float CalcSingleMatrixPointAuxOutRight(int32 i, int32 a) {
  if (cpAuxMute >= 0.5f) return 0.0f;
  return AuxOutGain(a) * SendInput(a, i) * AuxPan(i, StereoPair(a), true);
}

// The PFL feeds ignore the aux number and apply no trim, mute or output gain: an input in the set
// passes at 1.0, or at its pan gain in the stereo forms.
float CalcSingleMatrixPointAuxOutPFLMono(int32 i, int32) { return InPFLSet(i) ? 1.0f : 0.0f; }

float CalcSingleMatrixPointAuxOutPFLLeft(int32 i, int32) {
  return InPFLSet(i) ? InputPanGain(i, false) : 0.0f;
}

float CalcSingleMatrixPointAuxOutPFLRight(int32 i, int32) {
  return InPFLSet(i) ? InputPanGain(i, true) : 0.0f;
}

// Subkinds 7 and up fall to the mono default here, so a listen point that follows its selected aux
// cannot lead back into ListenPoint.
float CalcSingleMatrixPointAuxOut(int32 i, int32 a) {
  switch (AuxSubType(a)) {
    case 2:
      return CalcSingleMatrixPointAuxOutLeft(i, a);
    case 3:
      return CalcSingleMatrixPointAuxOutRight(i, a);
    case 4:
      return CalcSingleMatrixPointAuxOutPFLMono(i, a);
    case 5:
      return CalcSingleMatrixPointAuxOutPFLLeft(i, a);
    case 6:
      return CalcSingleMatrixPointAuxOutPFLRight(i, a);
    default:
      return CalcSingleMatrixPointAuxOutMono(i, a);
  }
}

float CalcSingleMatrixPoint(int32 i, int type, int sub, int32 a) {
  if (type != IOPOINT_AUX_OUTPUT) return 0.0f;
  if (sub == 2) return CalcSingleMatrixPointAuxOutLeft(i, a);
  if (sub == 3) return CalcSingleMatrixPointAuxOutRight(i, a);
  if (sub == 4) return CalcSingleMatrixPointAuxOutPFLMono(i, a);
  if (sub == 5) return CalcSingleMatrixPointAuxOutPFLLeft(i, a);
  if (sub == 6) return CalcSingleMatrixPointAuxOutPFLRight(i, a);
  // Subkinds 7 to 12 serve bank 0 and 15 to 20 bank 1; in each bank the second three add the PFL
  // fallback. Example: 18 is bank 1, 18 - 15 = 3, so row 0 (mono) with PFL, while 8 is bank 0, row
  // 1 (left) without it.
  if ((sub >= 7 && sub <= 12) || (sub >= 15 && sub <= 20)) {
    const int bank = sub >= 15 ? 1 : 0;
    const int row = (sub - (bank ? 15 : 7)) % 3;  // 0 mono, 1 left, 2 right
    const bool withPfl = sub - (bank ? 15 : 7) >= 3;
    const int32 o = cpOutputAFLMono[bank];
    const int32 aux = row == 2 ? cpAuxOutAFLRight[bank] : cpAuxOutAFLLeft[bank];
    // A selected output is one signal sent to both stereo halves, so each gets 1/√2, about -3 dB:
    // the squares add up to 0.5 + 0.5 = 1, the power of the mono feed.
    const float scale = row == 0 ? 1.0f : 0.70710677f;
    float fallback = 0.0f;
    // PFL is heard only while the bank has no output and this row no aux selected.
    if (withPfl && o < 0 && aux < 0)
      fallback = row == 0 ? CalcSingleMatrixPointAuxOutPFLMono(i, a)
                          : (row == 1 ? CalcSingleMatrixPointAuxOutPFLLeft(i, a)
                                      : CalcSingleMatrixPointAuxOutPFLRight(i, a));
    return ListenPoint(i, o, aux, scale, fallback);
  }
  return CalcSingleMatrixPointAuxOutMono(i, a);
}

void CalcInputMatrix() {
  DSPPlugInManager* dsp = dspplugin_manager;
  IOPoints* points = DSPSUB_IOPoints();
  // The matrix needs a whole mixer: the vectors exist only after a configuration that built.
  if (dsp == nullptr || points == nullptr || !PRAX_Run || !Allocated(cpvInputTrim)) return;
  // The arrays below have a fixed size, so a larger count gives up before anything is written.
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
  // The per-output factors are gathered once here, so the loop over inputs has only the bus sum
  // left to compute for each output.
  for (int32 k = 0; k < nOut; k++) {
    const IOPointDescription* p = points->localOutputs[k];
    outIndex[k] = p->number;
    outGain[k] = OutGain(p->number);
    // Outputs of subkind 13 and 14 do not follow the system gain or mute.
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
      // A near-zero cell that already equals its target is not written again, so silent points
      // cost only a read. A cell at 0.5 is rewritten even when the target is 0.5.
      if (cur > -0.0001f && cur < 0.0001f && t == cur) continue;
      cur = t;
    }
  }
  const int nAux = points->numLocalAuxOutputs < 64 ? points->numLocalAuxOutputs : 64;
  if (nAux <= 0) return;
  for (int32 i = 0; i < numinputs && i < IOPOINT_NUMBERS; i++) {
    if (points->byKind[IOPOINT_INPUT][i] == nullptr) continue;
    s_gainList.count = nAux;
    s_gainList.channelType = IOPOINT_AUX_OUTPUT;
    s_gainList.inputIndex = i;
    // One list per input carries its gains to at most 64 local auxes, and s_gainList is refilled
    // for the next input.
    for (int k = 0; k < nAux; k++) {
      const IOPointDescription* p = points->localAuxOutputs[k];
      s_gainList.outputIndex[k] = p->number;
      s_gainList.gain[k] = CalcSingleMatrixPoint(i, IOPOINT_AUX_OUTPUT, p->subKind, p->number);
    }
    dsp->GainrixerSetGainList(&s_gainList);
  }
}

void DumpGains(int32 input, int type, int32 channel, float gain) {
  DSPSUB_SendGain(input, type, channel, gain);
}

// ---- Tick -------------------------------------------------------------------------------------

namespace {

// The inputs whose metas have PFL on.
void RebuildMetaPFLs() {
  if (cpvInputMute != nullptr && cpvInputPFLForVGroups != nullptr && cpvMetaPFL != nullptr) {
    for (int32 i = 0; i < cpvInputMute->count; i++) {
      bool on = false;
      for (int slot = 0; slot < 2; slot++) {
        // Meta numbers count from 1 and 0 means none: slots holding 3 and 0 test only bit 2. One
        // meta with PFL on is enough.
        const int32 n = (int32)cpvInputMute->records[i].metaNumber[slot];
        if (n != 0 && BoolVectorGet(cpvMetaPFL, n - 1)) on = true;
      }
      BoolVectorSet(cpvInputPFLForVGroups, i, on);
    }
  }
  // Cleared even when the vectors are missing; PRAX_MixerClear raises it again before a new set is
  // built.
  _metaPFLsUpdatePending = false;
}

}  // namespace

void DoPRAXTick() {
  const uint32 now = TIMER_GET_COUNT(0);
  // The timer runs at 38000 counts per millisecond: 76000 counts give 2.0.
  gPRAXTickPeriod = (float)(now - s_lastTimerCount) / 38000.0f;
  // The first tick has no earlier count to measure from, and after a wrap now is below the last
  // count; neither is reported.
  if (s_lastTimerCount != 0 && now > s_lastTimerCount)
    MDSERIAL_NoteMillisecondsElapsed((int)gPRAXTickPeriod);
  TimeoutSyncMaps((uint32)gPRAXTickPeriod);
  s_lastTimerCount = now;
  PRAX_Time = KUDOR_PRAX_Tick;
  for (int32 p = 0; p < GetNumCueListPlayers(); p++) {
    PV44CueListPlayer* player = GetCueListPlayerByIndex(p);
    // The signed difference stays right when the tick counter wraps: busyUntil 5 at time
    // 0xFFFFFFFE leaves 7 ticks. Disabled fades or a pending cancel or finish end the wait at
    // once.
    if (player->busyUntil != 0 &&
        (!_fadesEnabled || player->fadeMode != 0 || (int32)(player->busyUntil - PRAX_Time) <= 0))
      player->busyUntil = 0;
  }
  const int32 elapsed = (int32)(PRAX_Time - PRAX_Prev_Tick);
  PRAX_Prev_Tick = PRAX_Time;
  // Comes before the matrix, whose PFL feeds read the rebuilt set.
  if (_metaPFLsUpdatePending) RebuildMetaPFLs();
  // When the tick has not moved, only the matrix is computed; a negative difference does nothing.
  if (PRAX_Run && elapsed > 0) {
    // The host time update (PRAX_Next_Host_Update) goes out with the transport commands.
    DoFades(elapsed);
    CalcInputMatrix();
    // Events run after the matrix is written, so the gains computed above do not yet include what
    // they change.
    for (int32 p = 0; p < GetNumCueListPlayers(); p++)
      GetCueListPlayerByIndex(p)->DoEvents(PRAX_Time);
  } else if (elapsed == 0) {
    CalcInputMatrix();
  }
}

// Port 1 reports true whatever becomes of the message, ports 2 to 5 pass on the serial result, and
// other ports are refused.
bool PRAX_SendMsg(int port, const MIDITimedMsg* msg, MIDISysEx* sysex) {
  if (port == 1) {
    Velmor_Send_(gMIDIsubsys != nullptr ? gMIDIsubsys->velmor : nullptr, 60, msg, sysex, -1, -1);
    return true;
  }
  if (port >= 2 && port <= 5) return MDSERIAL_Send(PRAXPortToHiSerialPort(port), msg, sysex) != 0;
  return false;
}

// ---- Parameter helpers ------------------------------------------------------------------------

bool OKAY_TO_CHECK_PARAM_AUX(int space, const PV44ControlPointSpec& spec) {
  const int32 c = spec.category;
  if (space == 0) return c == 1 || c == 117;
  if (space == 6)
    return c == 5 || c == 10 || c == 11 || c == 13 || c == 15 || c == 34 || (c >= 47 && c <= 51);
  return false;
}

// For categories 55 and 57 the result is the first row of an array, so a caller that means the
// whole matrix has to walk the rows itself.
FadeLevelVector* GetFaderVectorForCategory(int space, int32 category) {
  if (space != 0) return nullptr;
  switch (category) {
    case 2: return cpvSystemLevel;
    case 5: return cpvManualSystemLevel;
    case 6: return cpvMetaTrim;
    case 14: return cpvInputLevel;
    case 30: return cpvBusLevel;
    case 38: return cpvOutputLevel;
    case 45: return cpvAuxOutLevel;
    case 55: return cpvMatrixLevel;
    case 57: return cpvAuxLevel;
    case 83: return cpvMetaLevel;
    case 112: return cpvInputTrim;
    case 114: return cpvGroupTrim;
    case 115: return cpvOutputTrim;
    case 116: return cpvAuxOutTrim;
    default: return nullptr;
  }
}

// Finds the taper by comparing pointers with the global tapers. A missing vector or an unknown
// taper gives 0, the same answer as taper 0, and for the matrix categories the first row speaks
// for all.
int GetTaperForCategory(int space, int32 category) {
  const FadeLevelVector* v = GetFaderVectorForCategory(space, category);
  if (v == nullptr) return 0;
  for (int t = 0; t < 3; t++)
    if (global_tapers[t] != nullptr && v->taper == global_tapers[t]) return t;
  return 0;
}

void SetTaperForCategory(int space, int32 category, int taper) {
  // Out-of-range tapers are pulled to the nearest end: -1 becomes 0 and 7 becomes 2.
  taper = taper < 0 ? 0 : (taper > 2 ? 2 : taper);
  Taper* t = global_tapers[taper];
  if (space == 0 && (category == 55 || category == 57)) {
    FadeLevelVector* rows = category == 55 ? cpvMatrixLevel : cpvAuxLevel;
    const int32 n = category == 55 ? s_matrixRows : s_auxRows;
    for (int32 r = 0; rows != nullptr && r < n; r++) rows[r].taper = t;
    // Without rows the code goes on to the lookup, which finds null as well and so prints the
    // alert.
    if (rows != nullptr) return;
  }
  FadeLevelVector* v = GetFaderVectorForCategory(space, category);
  if (v == nullptr) {
    SYSSUB_MsgAlertPrint("SetTaperForCategory:  No faders present in category 0x%x\n",
                         (unsigned)category);
    return;
  }
  v->taper = t;
}

}  // namespace prax
