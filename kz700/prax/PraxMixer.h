// PraxMixer.h: the simulated frame's mixer: its configuration (counts, vectors, bus assignments),
// the tick that runs the fades, resolves mutes and computes every gain from inputs through buses
// to this frame's outputs into the stub DSP's matrix. The mixer is either whole (PRAX_Run) or
// empty: a failed configuration frees what it built.
#ifndef KZ700_PRAX_PRAXMIXER_H
#define KZ700_PRAX_PRAXMIXER_H

#include "kz700/prax/PraxMixerVectors.h"

namespace prax {

// BusAssignMultiChannelList: per input the (bus, flags) pairs in use; bit 0 of the flags picks
// the right pan gain.
struct BusAssignPair {
  int32 bus;
  int32 flags;
};
struct BusAssignRecord {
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

extern int32 numinputs, numbuses, numassigns, nummetas, totaloutputs, numauxsends;
extern bool PRAX_Alloced, PRAX_Run, _fadesEnabled;
extern uint32 PRAX_Time, PRAX_Prev_Tick;
extern int32 prax_num_players;

extern FadeLevelVector *cpvSystemLevel, *cpvManualSystemLevel, *cpvMetaLevel, *cpvMetaTrim,
    *cpvInputLevel, *cpvInputTrim, *cpvOutputLevel, *cpvOutputTrim, *cpvBusLevel, *cpvGroupTrim,
    *cpvAuxOutLevel, *cpvAuxOutTrim, *cpvMatrixLevel, *cpvAuxLevel;
extern MuteSoloInvertVector *cpvSystemMute, *cpvMetaMute, *cpvInputMute, *cpvOutputMute,
    *cpvBusMute, *cpvAuxOutMute;
extern FadePanVector* cpvInputPan;
extern uint8* cpvInputChannelEnabled;
extern BusAssignMultiChannelList* cpvInputBusAssignList;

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
void DoFades(int32 elapsed);
// CalcInputMatrix: every input's gain to this frame's outputs into the stub DSP's matrix.
void CalcInputMatrix();
// DoPRAXTick: the mixer tick at the frame's tick time KUDOR_PRAX_Tick.
void DoPRAXTick();

}  // namespace prax

#endif
