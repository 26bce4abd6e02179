// PraxMixerVectors.h: the mixer's parameter vectors: one flat array of records per parameter
// kind (levels and trims, pans, mutes/solos/inverts with their metas and isolates). A value is
// set at once or with a wait and a fade that advance on the frame's tick; fades of one cue list
// player (the owner) can be cancelled or finished. Positions are fader positions 0..2000 stored
// with 0.5 added; pans arrive as 0..1260 (centre 630). Times arrive in tenths of a second and
// become ticks by × 9.375. Every operation ignores a null vector or an index outside the vector.
#ifndef KZ700_PRAX_PRAXMIXERVECTORS_H
#define KZ700_PRAX_PRAXMIXERVECTORS_H

#include "kz700/prax/PraxMixerParameterQueues.h"
#include "kz700/prax/PraxTapers.h"

namespace prax {

struct FadeLevelRecord {
  int32 wait;
  int32 fade;
  float step;
  float current;
  float gain;
  float target;
  int32 owner;
};

struct FadeLevelVector {
  FadeLevelRecord* records;
  int32 count;
  int32 active;  // records with a wait or fade pending (a hint, recounted by every tick step)
  uint32 dirty;
  Taper* taper;
  bool isLevel;  // fader levels: isolate group 1 applies to their recalls
};

struct FadePanRecord {
  int32 wait;
  int32 fade;
  float step;
  float current;
  float target;
  int32 owner;
  float left;
  float right;
};

struct FadePanVector {
  FadePanRecord* records;
  int32 count;
  int32 active;
};

constexpr int MSI_MAX_CHANNELS = 400;
constexpr int MSI_WORDS = 13;

struct MuteSoloInvertRecord {
  float factor;
  float effective;
  float pre;
  const float* metaLink[2];
  float metaNumber[2];
};

struct MuteSoloInvertVector {
  MuteSoloInvertRecord* records;
  int32 count;
  int32 bitOffset;
  uint32 dirty;
  int32 isolateValues[2][MSI_MAX_CHANNELS];
  uint32 muteBits[MSI_WORDS];
  uint32 soloBits[MSI_WORDS];
  uint32 invertBits[MSI_WORDS];
  uint32 manIsoBits[2][MSI_WORDS];
  uint32 isoPassBits[2][MSI_WORDS];
  int32 muteCount;
  int32 soloCount;
  int32 invertCount;
  int32 manIsoCount[2];
};

// BoolVector: one bit per channel.
class BoolVector {
 public:
  virtual ~BoolVector();
  int32 count = 0;
  uint32* bits = nullptr;  // count / 32 + 1 words
};

// EQDelayVector: per band and channel an EQ gain index that can fade (no setter arms a fade yet;
// the tick steps it only while active is set). DynamicsVector: the dynamics records of one kind.
struct EQDelayRecord {
  float step;
  float current;  // an index into eq_gain_table
  float gain;
  float q;
  float frequency;
  float width;
  int32 spare;
};
struct EQDelayVector {
  EQDelayRecord* records;
  int32* channelWords;
  float* channelGains;
  int32 total;
  int32 bands;
  int32 channels;
  int32 firstWord;
  int32 category;
  bool active;
  int32 wait;
  int32 fade;
};
struct DynamicsRecord {
  float values[8];
};
struct DynamicsVector {
  DynamicsRecord* records;
  int32 total;
  int32 units;
  int32 channels;
  int32 category;
  int32 spare;
};

// FillProcInfo: the argument of every recall fill.
struct FillProcInfo {
  const MixerParameterValueTarget* target;
  IndexRange rangeA;
  IndexRange rangeB;
  bool checkIsolates;
  bool instant;
  int32 owner;
};

// The constant 1.0 that an unassigned meta link points at.
extern const float null_meta_fader;
// The pan law: 127 gains (cos in π/252 steps, entry 126 exactly 0); null until built.
extern float* pan_table;
// PRAX_FillPanTable: builds pan_table (with two guard entries on each side) once; false without
// memory.
bool PRAX_FillPanTable();

// Wait and fade ticks of a time in tenths of a second.
int32 PRAX_TimeToTicks(uint32 tenths);

FadeLevelVector* NewFadeLevelVector(int32 count, bool isLevel);
void FreeFadeLevelVector(FadeLevelVector* v);
void InitFadeLevelVector(FadeLevelVector* v, int32 count, bool isLevel);
// NewFadeLevelVectorArray: n headers in one block, n × count records in another.
FadeLevelVector* NewFadeLevelVectorArray(int32 n, int32 count, bool isLevel);
void FreeFadeLevelVectorArray(FadeLevelVector* v);
FadePanVector* NewFadePanVector(int32 count);
void FreeFadePanVector(FadePanVector* v);
MuteSoloInvertVector* NewMuteSoloInvertVector(int32 count);
void FreeMuteSoloInvertVector(MuteSoloInvertVector* v);
BoolVector* NewBoolVector(int32 count);
void FreeBoolVector(BoolVector* v);

EQDelayVector* NewEQDelayVector(int32 bands, int32 channels, int32 category);
void FreeEQDelayVector(EQDelayVector* v);
DynamicsVector* NewDynamicsVector(int32 units, int32 channels, int32 category);
void FreeDynamicsVector(DynamicsVector* v);
// The EQ fade step, cancel (stop) and finish (jump by the remaining fade).
void PRAX_FadeEQVector(EQDelayVector* v, int32 elapsed);
void PRAX_CancelFadeEQVector(EQDelayVector* v, int32 owner);
void PRAX_FinishFadeEQVector(EQDelayVector* v, int32 owner);

bool PRAX_GetFadeLevelValue(const FadeLevelVector* v, int32 index, float* out);
void PRAX_SetFadeLevelValue(FadeLevelVector* v, int32 index, float position);
void PRAX_SetFadeLevelValueWithFade(FadeLevelVector* v, int32 index, float position, uint32 wait,
                                    uint32 fade, int32 owner);
void PRAX_FillFadeLevelValue(FadeLevelVector* v, float position);
bool PRAX_GetFadePanValue(const FadePanVector* v, int32 index, float* out);
void PRAX_SetFadePanValue(FadePanVector* v, int32 index, float pan);
void PRAX_SetFadePanValueWithFade(FadePanVector* v, int32 index, float pan, uint32 wait,
                                  uint32 fade, int32 owner);
void PRAX_FillFadePanValue(FadePanVector* v, float pan);

bool PRAX_GetMute(const MuteSoloInvertVector* m, int32 index, float* out);
bool PRAX_GetSolo(const MuteSoloInvertVector* m, int32 index, float* out);
bool PRAX_GetInvert(const MuteSoloInvertVector* m, int32 index, float* out);
void PRAX_SetMute(MuteSoloInvertVector* m, FadeLevelVector* l, int32 index, bool on);
void PRAX_SetSolo(MuteSoloInvertVector* m, FadeLevelVector* l, int32 index, bool on);
void PRAX_SetInvert(MuteSoloInvertVector* m, FadeLevelVector* l, int32 index, bool on);
void PRAX_FillMute(MuteSoloInvertVector* m, FadeLevelVector* l, bool on);
void PRAX_FillSolo(MuteSoloInvertVector* m, FadeLevelVector* l, bool on);
void PRAX_FillInvert(MuteSoloInvertVector* m, FadeLevelVector* l, bool on);
bool PRAX_GetManIso(int group, const MuteSoloInvertVector* m, int32 index, float* out);
void PRAX_SetManIso(int group, MuteSoloInvertVector* m, FadeLevelVector* l, int32 index,
                    int32 value);
void PRAX_FillManIso(int group, MuteSoloInvertVector* m, FadeLevelVector* l, int32 value);
// PRAX_SetMetaNum: meta number n (1..number of metas) links the slot to meta n − 1's effective
// gain; any other n links it to null_meta_fader and stores 0. metas is the meta mute vector.
void PRAX_SetMetaNum(MuteSoloInvertVector* m, const MuteSoloInvertVector* metas, int32 index,
                     int32 meta, int slot);
bool PRAX_GetMetaNum(const MuteSoloInvertVector* m, int32 index, float* out, int slot);
void PRAX_FillMetaNum(MuteSoloInvertVector* m, const MuteSoloInvertVector* metas, int32 meta,
                      int slot);
void FillBits(MuteSoloInvertVector* m, uint32* bits, int32* count, bool on);
void FillIsoBits(int group, MuteSoloInvertVector* m, int32 value);
void PRAX_FixIsolates(int group, MuteSoloInvertVector* m);
int32 RecountBits(const MuteSoloInvertVector* m, const uint32* bits);

// Tick steps, cancels (stop where they are) and finishes (jump to the targets); an owner below 0
// means every owner.
void PRAX_FadeVector(FadeLevelVector* v, int32 elapsed);
void PRAX_PanVector(FadePanVector* v, int32 elapsed);
void PRAX_CancelFadeVector(FadeLevelVector* v, int32 owner);
void PRAX_CancelPanVector(FadePanVector* v, int32 owner);
void PRAX_FinishFadeVector(FadeLevelVector* v, int32 owner);
void PRAX_FinishPanVector(FadePanVector* v, int32 owner);

// PRAX_FixMuteSoloInvert: resolves factors when m is dirty, then the effective gains; for the
// meta vector (levels and trims given) pre = trim gain × factor and effective = pre × level gain,
// for any other vector effective = both meta links × factor × the level's gain.
void PRAX_FixMuteSoloInvert(MuteSoloInvertVector* m, FadeLevelVector* l,
                            const FadeLevelVector* metaTrim = nullptr);

// Recall fills over the range number's channels; isolates skip channels when checked.
void PRAX_FillFadeLevelValueRange(FadeLevelVector* v, const MuteSoloInvertVector* m,
                                  const FillProcInfo& info, int range);
void PRAX_FillFadePanValueRange(FadePanVector* v, const MuteSoloInvertVector* m,
                                const FillProcInfo& info, int range, int32 isolateChannel);

}  // namespace prax

#endif
