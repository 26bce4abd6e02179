// PraxEq.h: the EQ, dynamics and delay settings of every input, output and aux output channel
// (types 0, 1, 2; 400 channels each, whatever the mixer's counts), their change marks, and the
// push of what changed to the DSP plug-in manager on the mixer tick. Band gains are indices into
// eq_gain_table (0..400 in 0.1 dB steps, 200 = 0 dB). Getters answer false for an index out of
// range (type 0..2, channel 0..399, band 0..9, unit 0..1); setters then do nothing. A fill sets
// count channels from first, a negative count meaning up to channel 399.
#ifndef KZ700_PRAX_PRAXEQ_H
#define KZ700_PRAX_PRAXEQ_H

#include "kz700/prax/PraxAlloc.h"

namespace prax {

constexpr int PRAXEQ_TYPES = 3;
constexpr int PRAXEQ_CHANNELS = 400;
constexpr int PRAXEQ_BANDS = 10;
constexpr int PRAXEQ_UNITS = 2;

// Change-word bits besides bit n for band n.
constexpr uint16 PRAXEQ_DIRTY_DELAY = 0x400;
constexpr uint16 PRAXEQ_DIRTY_DYNAMICS = 0x800;
constexpr uint16 PRAXEQ_DIRTY_BYPASS = 0x1000;

// Status-word bits.
constexpr uint16 PRAXEQ_STATUS_BYPASSED = 1;
constexpr uint16 PRAXEQ_STATUS_EQ = 2;
constexpr uint16 PRAXEQ_STATUS_DYNAMICS = 4;
constexpr uint16 PRAXEQ_STATUS_DELAY = 8;

struct PraxEqChannel {
  float delay;
  bool delayEnabled;
  float bandType[PRAXEQ_BANDS];
  float bandGain[PRAXEQ_BANDS];
  float bandQ[PRAXEQ_BANDS];
  float bandFreq[PRAXEQ_BANDS];
  float bandBypass[PRAXEQ_BANDS];
  float channelBypass;
};

struct PraxDynamics {
  float enable;
  float type;
  float threshold;
  float attack;
  float release;
  float hold;
  float ratio;
  float gain;
  bool linkEnable;
  int32 linkChannel;
};

extern PraxEqChannel praxeq_storage[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
extern PraxDynamics praxdyn_storage[PRAXEQ_TYPES][PRAXEQ_UNITS][PRAXEQ_CHANNELS];
extern uint16 praxeq_dirty[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
extern uint16 master_praxeq_dirty[PRAXEQ_TYPES];
extern uint16 praxeq_status[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
extern int16_t channel_patch[PRAXEQ_TYPES][PRAXEQ_CHANNELS];

// The EQ gain table, entries 0..400 (-20 dB .. +20 dB), with two guard entries on each side;
// null until PRAX_FillEqGainTable has built it.
extern float* eq_gain_table;
bool PRAX_FillEqGainTable();

// PRAX_InitEQs: every channel of every type back to its defaults (the counts are only reported).
void PRAX_InitEQs(int32 inputs, int32 outputs, int32 auxsends);
int32 GetEQBypassCount(int type);

bool PRAX_GetDelay(int type, int32 channel, float* out);
void PRAX_SetDelay(int type, int32 channel, float value);
void PRAX_FillDelay(int type, int32 first, int32 count, float value);
bool PRAX_GetDelayEnabled(int type, int32 channel, bool* out);
void PRAX_SetDelayEnabled(int type, int32 channel, bool value);
bool PRAX_GetEqChannelBypass(int type, int32 channel, float* out);
void PRAX_SetEqChannelBypass(int type, int32 channel, float value);
void PRAX_FillEqChannelBypass(int type, int32 first, int32 count, float value);

// The band members: (type, channel, band); fills (type, first, band, count, value).
#define PRAXEQ_BAND_MEMBER(Name)                                          \
  bool PRAX_Get##Name(int type, int32 channel, int32 band, float* out);   \
  void PRAX_Set##Name(int type, int32 channel, int32 band, float value); \
  void PRAX_Fill##Name(int type, int32 first, int32 band, int32 count, float value);
PRAXEQ_BAND_MEMBER(EqType)
PRAXEQ_BAND_MEMBER(EqGain)
PRAXEQ_BAND_MEMBER(EqQ)
PRAXEQ_BAND_MEMBER(EqFreq)
PRAXEQ_BAND_MEMBER(EqBypass)
#undef PRAXEQ_BAND_MEMBER

// The dynamics members: (type, unit, channel); fills (type, unit, first, count, value).
#define PRAXEQ_DYN_MEMBER(Name)                                           \
  bool PRAX_Get##Name(int type, int32 unit, int32 channel, float* out);   \
  void PRAX_Set##Name(int type, int32 unit, int32 channel, float value); \
  void PRAX_Fill##Name(int type, int32 unit, int32 first, int32 count, float value);
PRAXEQ_DYN_MEMBER(DynamicsEnable)
PRAXEQ_DYN_MEMBER(DynamicsType)
PRAXEQ_DYN_MEMBER(DynamicsThreshold)
PRAXEQ_DYN_MEMBER(DynamicsAttack)
PRAXEQ_DYN_MEMBER(DynamicsRelease)
PRAXEQ_DYN_MEMBER(DynamicsHold)
PRAXEQ_DYN_MEMBER(DynamicsRatio)
PRAXEQ_DYN_MEMBER(DynamicsGain)
#undef PRAXEQ_DYN_MEMBER
bool PRAX_GetDynamicsLinkEnable(int type, int32 unit, int32 channel, bool* out);
void PRAX_SetDynamicsLinkEnable(int type, int32 unit, int32 channel, bool value);
bool PRAX_GetDynamicsLinkChannel(int type, int32 unit, int32 channel, int32* out);
void PRAX_SetDynamicsLinkChannel(int type, int32 unit, int32 channel, int32 value);

// The DCA members have no storage: the getter answers false, the setter does nothing.
bool PRAX_GetDCA(int type, int32 channel, float* out);
void PRAX_SetDCA(int type, int32 channel, float value);
void PRAX_FillDCA(int type, int32 first, int32 count, float value);

// PRAX_CopyEq: delay, channel bypass, every band and both dynamics units of the source onto the
// destination, through the setters (delay enable and the links stay).
void PRAX_CopyEq(int srcType, int32 srcChannel, int dstType, int32 dstChannel);
// PRAX_TickEq: copies the EQ of the channels chosen for AFL onto the aux outputs that carry the
// listen signal, then pushes every changed channel of inputs, outputs and aux outputs.
void PRAX_TickEq();
// PRAX_PushDynamicsToDSP: one unit of a changed channel; PRAXEQ_STATUS_DYNAMICS when enabled.
int PRAX_PushDynamicsToDSP(int type, int32 unit, int32 channel);

}  // namespace prax

#endif
