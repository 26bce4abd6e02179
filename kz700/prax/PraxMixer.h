// PraxMixer.h: the simulated frame's mixer: its configuration (counts, vectors, bus assignments),
// the tick that runs the fades, resolves mutes and computes every gain from inputs through buses
// to this frame's outputs into the stub DSP's matrix. The mixer is either whole (PRAX_Run) or
// empty: a failed configuration frees what it built.
#ifndef KZ700_PRAX_PRAXMIXER_H
#define KZ700_PRAX_PRAXMIXER_H

#include "kz700/prax/PV44ControlPointSpec.h"
#include "kz700/prax/PraxMatrixPan.h"
#include "kz700/prax/PraxMixerVectors.h"
#include "kz700/subsys/MIDISysEx.h"

namespace prax {

// BusAssignMultiChannelList: per input its assign slots (bus number, on flag, position in the
// active list or -1) and its active list of (bus, slot) pairs, dense and unordered; the matrix
// reads the pairs in use, bit 0 of the slot number picking the right pan gain.
struct BusAssignSlot {
  int32 bus;
  float on;
  int32 position;
};
struct BusAssignPair {
  int32 bus;
  int32 flags;
};
struct BusAssignRecord {
  BusAssignSlot* slots;
  BusAssignPair* pairs;
  int32 capacity;
  int32 used;
};
class BusAssignMultiChannelList {
 public:
  virtual ~BusAssignMultiChannelList();
  BusAssignRecord* records = nullptr;
  int32 inputs = 0;
  int32 perInput = 0;
  int32 buses = 0;
};

// Limits the configuration checks before it allocates.
constexpr int32 PRAX_MAX_CHANNELS = 400;
constexpr int32 PRAX_MAX_BUS_TERMS = 12800;
constexpr int32 PRAX_MAX_PLAYERS = 127;
constexpr int32 PRAX_MAX_LOCAL_OUTPUTS = 32;
constexpr int32 PRAX_MAX_LOCAL_INPUTS = 96;

extern int32 numinputs, numbuses, numassigns, nummetas, totaloutputs, numauxsends, totalauxsends;
extern bool PRAX_Alloced, PRAX_Run, _fadesEnabled;
extern uint32 PRAX_Time, PRAX_Prev_Tick, PRAX_Next_Host_Update;
// gPRAXTickPeriod: milliseconds between the last two ticks.
extern float gPRAXTickPeriod;

extern FadeLevelVector *cpvSystemLevel, *cpvManualSystemLevel, *cpvMetaLevel, *cpvMetaTrim,
    *cpvInputLevel, *cpvInputTrim, *cpvOutputLevel, *cpvOutputTrim, *cpvBusLevel, *cpvGroupTrim,
    *cpvAuxOutLevel, *cpvAuxOutTrim, *cpvMatrixLevel, *cpvAuxLevel;
extern MuteSoloInvertVector *cpvSystemMute, *cpvMetaMute, *cpvInputMute, *cpvOutputMute,
    *cpvBusMute, *cpvAuxOutMute;
extern FadePanVector* cpvInputPan;
extern MatrixPan* cpvAuxOutPan;  // inputs rows × aux sends
extern uint8* cpvInputChannelEnabled;
extern float* cpvInputMeterTrims;
// cpvAuxPrePost[a][i]: 0 post-fader, 1 pre-fader, between the two mixes them.
extern float** cpvAuxPrePost;
// cpAuxMute: at 0.5 or more every mono, left and right aux send is silent.
extern float cpAuxMute;
extern BusAssignMultiChannelList* cpvInputBusAssignList;
extern EQDelayVector *cpvInputEQ, *cpvOutputEQ, *cpvAuxOutEQ;
extern DynamicsVector *cpvInputDynamics, *cpvOutputDynamics, *cpvAuxOutDynamics;

// Listen selections per bank (0, 1): the output for AFL and the aux outputs for left and right
// AFL; -1 none.
extern int32 cpOutputAFLMono[2], cpAuxOutAFLLeft[2], cpAuxOutAFLRight[2];
// PFL sets: inputs, inputs through their metas, metas. With meta PFLs on (cpvMetaPFLCount) the
// set in use is cpvInputPFLForVGroups, rebuilt by the tick when _metaPFLsUpdatePending.
extern BoolVector *cpvInputPFL, *cpvInputPFLForVGroups, *cpvMetaPFL;
extern int32 cpvInputPFLCount, cpvMetaPFLCount;
extern bool _metaPFLsUpdatePending;
extern int32 cpPFLHold, cpVGroupPFLHold;

// PRAX_MixerConfig: the 15 configuration values (2 inputs, 3 buses, 4 assignments per input,
// 7 metas, 11 manual system level, 12 outputs, 13 aux sends, 15 players; the others ignored).
// The earlier mixer is freed first. 0 with 0 inputs (nothing built) or when built; 102 when a
// count is out of range or memory runs out, the mixer then left empty.
int PRAX_MixerConfig(const int32 values[15]);
int PRAX_MixerConfigFailed();
void PRAX_MixerInit();
void PRAX_MixerFree();
void PRAX_MixerClear();
bool PRAX_FillTables();

// BusAssign_Set: replaces input i's pairs (at most its capacity); false outside the list.
bool BusAssign_Set(int32 input, const BusAssignPair* pairs, int32 n);

void PRAX_RunFades(int32 elapsed);
// DoFades: EQ tick, the players' fade modes, the fades (while fades are enabled and a player
// runs), then the mute resolution.
void DoFades(int32 elapsed);
// PRAX_CancelFades, PRAX_FinishFades: every vector's fades of owner (negative: all), then that
// owner's fade mode 0. FinishAllFades: levels, pans and aux pans only, modes kept.
void PRAX_CancelFades(int32 ignored, int32 owner);
void PRAX_FinishFades(int32 ignored, int32 owner);
void FinishAllFades(int32 owner);

// Listen selections.
bool GetOutputAFL(int32 output, int32 bank, float* out);
bool GetAuxOutAFL(int32 aux, int32 bank, float* out);
void SetOutputAFL(int32 output, int32 bank, float value);
void SetAuxOutAFL(int32 aux, int32 bank, float value);
void FillOutputAFL(int32 bank, float value);
void FillAuxOutAFL(int32 bank, float value);
// BoolVector bits (false outside the vector).
bool BoolVectorGet(const BoolVector* v, int32 index);
void BoolVectorSet(BoolVector* v, int32 index, bool on);

// The gains of one input to one output or aux output, as the matrix computes them.
float CalcSingleMatrixPoint(int32 input, int type, int subType, int32 aux);
float CalcSingleMatrixPointOutput(int32 input, int32 output, bool applySystem);
float CalcSingleMatrixPointAuxOut(int32 input, int32 aux);
float CalcSingleMatrixPointAuxOutMono(int32 input, int32 aux);
float CalcSingleMatrixPointAuxOutLeft(int32 input, int32 aux);
float CalcSingleMatrixPointAuxOutRight(int32 input, int32 aux);
float CalcSingleMatrixPointAuxOutPFLMono(int32 input, int32 aux);
float CalcSingleMatrixPointAuxOutPFLLeft(int32 input, int32 aux);
float CalcSingleMatrixPointAuxOutPFLRight(int32 input, int32 aux);
// CalcInputMatrix: every input's gain to this frame's outputs into the stub DSP's matrix, and
// one gain list per input for this frame's aux outputs.
void CalcInputMatrix();
// DoPRAXTick: the mixer tick at the frame's tick time KUDOR_PRAX_Tick.
void DoPRAXTick();
// PRAX_SendMsg: port 1 over the frame network to destination 60, ports 2 to 5 on their serial
// ports; false for any other port or a failed send.
bool PRAX_SendMsg(int port, const MIDITimedMsg* msg, MIDISysEx* sysex);
// DumpGains: alerts one gain and sends its 125/96 reply.
void DumpGains(int32 input, int type, int32 channel, float gain);

// OKAY_TO_CHECK_PARAM_AUX: whether a parameter may be reached while the mixer has no
// configuration (space 0: short labels and misc values; space 6: a few extended values).
bool OKAY_TO_CHECK_PARAM_AUX(int space, const PV44ControlPointSpec& spec);
// The taper of a fader category's vectors, as an index among global_tapers (0 when none).
FadeLevelVector* GetFaderVectorForCategory(int space, int32 category);
int GetTaperForCategory(int space, int32 category);
void SetTaperForCategory(int space, int32 category, int taper);

// Recall of one stored value over index ranges: single points through RecallVT4Address, ranges
// through the category's fill procedure when fast recall is on, else point by point.
// Point-by-point recalls stop at this index.
constexpr int32 PRAX_MAX_RECALL_INDEX = 511;
extern bool prax_fast_recall;
extern uint32 prax_fast_recall_count;
void RecallVT4Entry(const MixerParameterValueTarget* target, IndexRange range1, IndexRange range2,
                    bool instant, int32 owner);
// RecallVT4Address: one value unless its channel is isolated from recalls.
void RecallVT4Address(const MixerParameterValueTarget* target, const PV44ControlPointSpec& spec,
                      bool instant, int32 owner);

}  // namespace prax

#endif
