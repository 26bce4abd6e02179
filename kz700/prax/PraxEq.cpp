/*
 * Holds the equalizer, delay, bypass and dynamics settings of input, output and aux output
 * channels in global arrays and passes changed ones to the DSP. The setters for these settings
 * check their indexes, mark a dirty bit for the channel and its type, and store the value; the DSP
 * sees it only when PRAX_TickEq runs. The tick first copies changed listen sources onto matching
 * aux outputs, then pushes dirty channels and rebuilds their status words. PRAX_InitEQs discards
 * settings and pending flags, so it belongs before the first setter, and band gains go out as 1.0
 * until PRAX_FillEqGainTable has built its table.
 */
#include "kz700/prax/PraxEq.h"

#include <math.h>

#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxTapers.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/SysSub.h"

namespace prax {

// First index is the type: 0 inputs, 1 outputs, 2 aux outputs. Values are kept in control units
// and converted only when pushed.
PraxEqChannel praxeq_storage[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
PraxDynamics praxdyn_storage[PRAXEQ_TYPES][PRAXEQ_UNITS][PRAXEQ_CHANNELS];
// Bit b stands for band b; delay, channel bypass and dynamics have flags of their own. The master
// word collects the bits of its type's channels, so an unchanged type costs one test per tick.
uint16 praxeq_dirty[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
uint16 master_praxeq_dirty[PRAXEQ_TYPES];
// Rebuilt by PushEqToDSP, and only for channels that were dirty, so between a setter and the next
// tick it still describes the old settings.
uint16 praxeq_status[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
int16_t channel_patch[PRAXEQ_TYPES][PRAXEQ_CHANNELS];
// Points two cells into its allocated block, so the pointer itself must not be handed to a delete.
float* eq_gain_table = nullptr;

namespace {

// Number of channels per type whose bypass is above 0.5. PRAX_SetEqChannelBypass keeps it in step,
// so a direct write to channelBypass would make it drift.
int32 s_bypassCount[PRAXEQ_TYPES];

// Stored frequencies are doubled on the way to the DSP: 31.5 goes out as 63 and 8000 as 16000.
const float kBandFrequencies[PRAXEQ_BANDS] = {31.5f, 62.5f, 125, 250, 500,
                                              1000,  2000,  4000, 6000, 8000};

bool Ok(int type, int32 channel) {
  return type >= 0 && type < PRAXEQ_TYPES && channel >= 0 && channel < PRAXEQ_CHANNELS;
}
bool BandOk(int type, int32 channel, int32 band) {
  return Ok(type, channel) && band >= 0 && band < PRAXEQ_BANDS;
}
bool UnitOk(int type, int32 unit, int32 channel) {
  return Ok(type, channel) && unit >= 0 && unit < PRAXEQ_UNITS;
}

// Does no range check; callers test the type and channel first.
void Mark(int type, int32 channel, uint16 bit) {
  praxeq_dirty[type][channel] |= bit;
  master_praxeq_dirty[type] |= bit;
}

// The last channel of a fill from first over count (a negative count runs to channel 399).
int32 FillEnd(int32 first, int32 count) {
  // The result is one past the last channel to fill. The sum is 64-bit so that a large count
  // cannot overflow. It starts from first as given, even if negative: first -3 with count 5 ends
  // at 2, and the callers, which start at 0, fill channels 0 and 1.
  if (count < 0) return PRAXEQ_CHANNELS;
  const int64_t end = (int64_t)first + count;
  return end > PRAXEQ_CHANNELS ? PRAXEQ_CHANNELS : (int32)end;
}

// Null when the point table is absent, an index is out of range or the slot is empty, so callers
// must test the result.
const IOPointDescription* Point(int type, int32 channel) {
  IOPoints* points = DSPSUB_IOPoints();
  if (points == nullptr || type < 0 || type >= IOPOINT_KINDS || channel < 0 ||
      channel >= IOPOINT_NUMBERS)
    return nullptr;
  return points->byKind[type][channel];
}

// Drops the fraction of the position and holds it to 0..2000, the range read from the table.
// Without a taper the gain is 0, which is silence.
float TaperGain(float position) {
  Taper* t = global_tapers[0];
  if (t == nullptr) return 0.0f;
  int i = (int)position;
  i = i < 0 ? 0 : (i > 2000 ? 2000 : i);
  return t->lut_mm_to_lin[i];
}

// Turns a stored band gain into a linear factor; index 200 gives 1.0. Without the table each band
// counts as flat.
float EqGain(float index) {
  if (eq_gain_table == nullptr) return 1.0f;
  int i = (int)index;
  i = i < 0 ? 0 : (i > 400 ? 400 : i);
  return eq_gain_table[i];
}

// The points of one type, looked up by number, and how many there are over all frames.
int PointCount(int type) {
  IOPoints* points = DSPSUB_IOPoints();
  if (points == nullptr) return 0;
  const int n = type == 0 ? points->numInputs : (type == 1 ? points->numOutputs : points->numAuxOutputs);
  // Held to the size of the point table, because PushEqToDSP uses the result as its loop bound.
  return n < 0 ? 0 : (n > IOPOINT_NUMBERS ? IOPOINT_NUMBERS : n);
}

void PushEqToDSP(int type) {
  if (master_praxeq_dirty[type] == 0) return;
  IOPoints* points = DSPSUB_IOPoints();
  DSPPlugInManager* dsp = dspplugin_manager;
  const int n = PointCount(type);
  for (int e = 0; points != nullptr && e < n; e++) {
    const IOPointDescription* p = points->byKind[type][e];
    if (p == nullptr) continue;
    // The entry's own number, not its place in the table, selects the settings, so it needs its
    // own range check.
    const int32 c = p->number;
    if (!Ok(type, c)) continue;
    // A reference: the clears below, and the one inside PRAX_PushDynamicsToDSP, act on the same
    // word.
    uint16& d = praxeq_dirty[type][c];
    if (d == 0) continue;
    const PraxEqChannel& s = praxeq_storage[type][c];
    if (d & PRAXEQ_DIRTY_BYPASS) {
      if (dsp != nullptr) dsp->SetEqChannelBypass(type, c, s.channelBypass != 0.0f);
      d &= (uint16)~PRAXEQ_DIRTY_BYPASS;
    }
    uint16 status = s.channelBypass > 0.5f ? PRAXEQ_STATUS_BYPASSED : 0;
    // A disabled delay is pushed as 0 while the stored value stays, so enabling it again restores
    // the old delay.
    const float v = s.delayEnabled ? s.delay : 0.0f;
    if (d & PRAXEQ_DIRTY_DELAY) {
      // The cast truncates: a stored 10 gives 10 * 4.8 + 1 = 49, and a delay of 0 sends 1.
      if (dsp != nullptr) dsp->SetDelay(type, c, (int)(v * 4.8f + 1));
      d &= (uint16)~PRAXEQ_DIRTY_DELAY;
    }
    if (v > 0) status |= PRAXEQ_STATUS_DELAY;
    status |= (uint16)(PRAX_PushDynamicsToDSP(type, 0, c) | PRAX_PushDynamicsToDSP(type, 1, c));
    // The loop visits clean bands too, since the status word needs the state of each band; only
    // bands with their bit set are sent.
    for (int b = 0; b < PRAXEQ_BANDS; b++) {
      DSPEqBandDescription band{};
      band.bypassed = s.bandBypass[b] > 0.5f;
      band.gain = EqGain(s.bandGain[b]);
      band.frequency = s.bandFreq[b] * 2;
      // Q is stored in hundredths: the initial 100 becomes 1.0.
      band.q = s.bandQ[b] * 0.01f;
      band.type = (int)s.bandType[b];
      if (d & (1u << b)) {
        if (dsp != nullptr) dsp->SetEq(type, c, b, &band);
        d &= (uint16)~(1u << b);
      }
      // These four types count as active equalization even at a gain of 1.0; other types count
      // only when their gain differs from 1.0. The exact comparison works because table entry 200
      // is 10 to the power 0.
      const bool shaping = band.type == 3 || band.type == 4 || band.type == 6 || band.type == 7;
      if (!band.bypassed && (band.gain != 1.0f || shaping)) status |= PRAXEQ_STATUS_EQ;
    }
    d = 0;
    praxeq_status[type][c] = status;
  }
  master_praxeq_dirty[type] = 0;
}

// Copies one listen source onto the aux outputs whose sub-kind is in [kinds].
void CopyToListeners(int srcType, int32 src, const int* kinds, int nKinds) {
  // The source's dirty word is the trigger, so this has to run before PushEqToDSP clears it. An
  // unchanged source costs no copying.
  if (!Ok(srcType, src) || praxeq_dirty[srcType][src] == 0) return;
  for (int32 a = 0; a < numauxsends && a < PRAXEQ_CHANNELS; a++) {
    const IOPointDescription* p = Point(2, a);
    if (p == nullptr) continue;
    for (int k = 0; k < nKinds; k++)
      if (p->subKind == kinds[k]) {
        // One match is enough; leaving the loop avoids a second copy to the same output.
        PRAX_CopyEq(srcType, src, 2, a);
        break;
      }
  }
}

}  // namespace

// Safe to call again: an existing table is kept and reported as success. On a failed allocation
// the pointer stays null and EqGain goes on returning 1.0.
bool PRAX_FillEqGainTable() {
  if (eq_gain_table != nullptr) return true;
  // 401 gains plus two spare cells at each end, which repeat the end values.
  float* block = PraxNewArray<float>(405);
  if (block == nullptr) return false;
  float* t = block + 2;
  // Steps of 0.1 dB around index 200: 0 is -20 dB or 0.1, 200 is 0 dB or 1.0, 400 is +20 dB or 10.
  for (int i = 0; i <= 400; i++) t[i] = (float)pow(10.0, ((i - 200) * 0.1) / 20.0);
  t[-2] = t[-1] = t[0];
  t[401] = t[402] = t[400];
  eq_gain_table = t;
  return true;
}

// The three counts only go into the debug message; the reset covers the full arrays whatever they
// say. Dirty flags end up clear, so the defaults themselves are not sent to the DSP.
void PRAX_InitEQs(int32 inputs, int32 outputs, int32 auxsends) {
  for (int t = 0; t < PRAXEQ_TYPES; t++) {
    master_praxeq_dirty[t] = 0;
    s_bypassCount[t] = 0;
    for (int c = 0; c < PRAXEQ_CHANNELS; c++) {
      praxeq_dirty[t][c] = 0;
      praxeq_status[t][c] = 0;
      channel_patch[t][c] = -1;
      PraxEqChannel& s = praxeq_storage[t][c];
      s.delay = 0;
      s.delayEnabled = true;
      s.channelBypass = 0;
      for (int b = 0; b < PRAXEQ_BANDS; b++) {
        // Type 8 with gain 200 is neutral: the factor is 1.0 and the type is not one of those that
        // count as active by themselves, so the status shows no equalization.
        s.bandType[b] = 8.0f;
        s.bandGain[b] = 200.0f;
        s.bandQ[b] = 100.0f;
        s.bandBypass[b] = 0.0f;
        s.bandFreq[b] = kBandFrequencies[b];
      }
      for (int u = 0; u < PRAXEQ_UNITS; u++)
        praxdyn_storage[t][u][c] = PraxDynamics{0, 1.0f, 760.0f, 60.0f, 1500.0f, 0, 10.0f, 760.0f,
                                                false, -1};
    }
  }
  SYSSUB_MsgDbgPrint(1, "PRAXEQ: Malloced %d inputs, %d outputs and %d auxsends. Total memory %d bytes",
                     inputs, outputs, auxsends, 254400);
}

int32 GetEQBypassCount(int type) {
  return type >= 0 && type < PRAXEQ_TYPES ? s_bypassCount[type] : 0;
}

// On a bad index out is left untouched, so callers must look at the result before using it.
bool PRAX_GetDelay(int type, int32 channel, float* out) {
  if (!Ok(type, channel)) return false;
  *out = praxeq_storage[type][channel].delay;
  return true;
}

void PRAX_SetDelay(int type, int32 channel, float value) {
  if (!Ok(type, channel)) return;
  Mark(type, channel, PRAXEQ_DIRTY_DELAY);
  // The limit comes from the channel's I/O point. Without a point the limit is 0 and any delay is
  // stored as 0, so the points must be in place before delays are set.
  const IOPointDescription* p = Point(type, channel);
  const float most = p != nullptr ? (float)p->maxDelay : 0.0f;
  if (value <= 0) value = 0;
  if (value > most) value = most;
  praxeq_storage[type][channel].delay = value;
}

void PRAX_FillDelay(int type, int32 first, int32 count, float value) {
  for (int32 c = first < 0 ? 0 : first; c < FillEnd(first, count); c++) PRAX_SetDelay(type, c, value);
}

bool PRAX_GetDelayEnabled(int type, int32 channel, bool* out) {
  if (!Ok(type, channel)) return false;
  *out = praxeq_storage[type][channel].delayEnabled;
  return true;
}

void PRAX_SetDelayEnabled(int type, int32 channel, bool value) {
  if (!Ok(type, channel)) return;
  // Shares the delay's dirty bit, because the push folds the switch and the value into one number.
  Mark(type, channel, PRAXEQ_DIRTY_DELAY);
  praxeq_storage[type][channel].delayEnabled = value;
}

bool PRAX_GetEqChannelBypass(int type, int32 channel, float* out) {
  if (!Ok(type, channel)) return false;
  *out = praxeq_storage[type][channel].channelBypass;
  return true;
}

void PRAX_SetEqChannelBypass(int type, int32 channel, float value) {
  if (!Ok(type, channel)) return;
  Mark(type, channel, PRAXEQ_DIRTY_BYPASS);
  float& b = praxeq_storage[type][channel].channelBypass;
  const bool was = b > 0.5f, now = value > 0.5f;
  // Only a crossing of 0.5 changes the count: 0 to 1 adds one, 1 to 0.8 changes nothing, 0.8 to 0
  // takes one off.
  if (was != now) s_bypassCount[type] += now ? 1 : -1;
  b = value;
}

void PRAX_FillEqChannelBypass(int type, int32 first, int32 count, float value) {
  for (int32 c = first < 0 ? 0 : first; c < FillEnd(first, count); c++)
    PRAX_SetEqChannelBypass(type, c, value);
}

namespace {
// Keeps a stored gain within the 0..400 index range of the gain table.
float Clamp400(float v) { return v < 0 ? 0 : (v > 400 ? 400 : v); }
float Same(float v) { return v; }
float Bypass(float v) { return v > 0.5f ? 1.0f : 0.0f; }
// The push divides by the ratio, so the floor keeps zero and negative values out of the divisor.
float Ratio(float v) { return v < 0.001f ? 0.001f : v; }
}  // namespace

// Generates a getter, setter and fill for one band field. The setter marks the bit numbered like
// the band, and since the five fields of a band share that bit, changing one resends the whole
// band. The rule is applied on storing, so getters return the adjusted value.
#define PRAXEQ_BAND_MEMBER(Name, field, rule)                                       \
  bool PRAX_Get##Name(int type, int32 channel, int32 band, float* out) {            \
    if (!BandOk(type, channel, band)) return false;                                 \
    *out = praxeq_storage[type][channel].field[band];                               \
    return true;                                                                    \
  }                                                                                 \
  void PRAX_Set##Name(int type, int32 channel, int32 band, float value) {           \
    if (!BandOk(type, channel, band)) return;                                       \
    Mark(type, channel, (uint16)(1u << band));                                      \
    praxeq_storage[type][channel].field[band] = rule(value);                        \
  }                                                                                 \
  void PRAX_Fill##Name(int type, int32 first, int32 band, int32 count, float value) { \
    for (int32 c = first < 0 ? 0 : first; c < FillEnd(first, count); c++)           \
      PRAX_Set##Name(type, c, band, value);                                         \
  }
// Only gain and bypass are adjusted: a gain of 450 is stored as 400, a bypass of 0.7 as 1.
PRAXEQ_BAND_MEMBER(EqType, bandType, Same)
PRAXEQ_BAND_MEMBER(EqGain, bandGain, Clamp400)
PRAXEQ_BAND_MEMBER(EqQ, bandQ, Same)
PRAXEQ_BAND_MEMBER(EqFreq, bandFreq, Same)
PRAXEQ_BAND_MEMBER(EqBypass, bandBypass, Bypass)
#undef PRAXEQ_BAND_MEMBER

#define PRAXEQ_DYN_MEMBER(Name, field, rule)                                          \
  bool PRAX_Get##Name(int type, int32 unit, int32 channel, float* out) {              \
    if (!UnitOk(type, unit, channel)) return false;                                   \
    *out = praxdyn_storage[type][unit][channel].field;                                \
    return true;                                                                      \
  }                                                                                   \
  void PRAX_Set##Name(int type, int32 unit, int32 channel, float value) {             \
    if (!UnitOk(type, unit, channel)) return;                                         \
    Mark(type, channel, PRAXEQ_DIRTY_DYNAMICS);                                       \
    praxdyn_storage[type][unit][channel].field = rule(value);                         \
  }                                                                                   \
  void PRAX_Fill##Name(int type, int32 unit, int32 first, int32 count, float value) { \
    for (int32 c = first < 0 ? 0 : first; c < FillEnd(first, count); c++)            \
      PRAX_Set##Name(type, unit, c, value);                                           \
  }
PRAXEQ_DYN_MEMBER(DynamicsEnable, enable, Same)
PRAXEQ_DYN_MEMBER(DynamicsType, type, Same)
PRAXEQ_DYN_MEMBER(DynamicsThreshold, threshold, Same)
PRAXEQ_DYN_MEMBER(DynamicsAttack, attack, Same)
PRAXEQ_DYN_MEMBER(DynamicsRelease, release, Same)
PRAXEQ_DYN_MEMBER(DynamicsHold, hold, Same)
PRAXEQ_DYN_MEMBER(DynamicsRatio, ratio, Ratio)
PRAXEQ_DYN_MEMBER(DynamicsGain, gain, Same)
#undef PRAXEQ_DYN_MEMBER

bool PRAX_GetDynamicsLinkEnable(int type, int32 unit, int32 channel, bool* out) {
  if (!UnitOk(type, unit, channel)) return false;
  *out = praxdyn_storage[type][unit][channel].linkEnable;
  return true;
}

void PRAX_SetDynamicsLinkEnable(int type, int32 unit, int32 channel, bool value) {
  if (!UnitOk(type, unit, channel)) return;
  Mark(type, channel, PRAXEQ_DIRTY_DYNAMICS);
  praxdyn_storage[type][unit][channel].linkEnable = value;
}

bool PRAX_GetDynamicsLinkChannel(int type, int32 unit, int32 channel, int32* out) {
  if (!UnitOk(type, unit, channel)) return false;
  *out = praxdyn_storage[type][unit][channel].linkChannel;
  return true;
}

void PRAX_SetDynamicsLinkChannel(int type, int32 unit, int32 channel, int32 value) {
  if (!UnitOk(type, unit, channel)) return;
  Mark(type, channel, PRAXEQ_DIRTY_DYNAMICS);
  // Stored without a range check. The push reads a negative number as no link, and one without an
  // I/O point sends 0 as the linked channel.
  praxdyn_storage[type][unit][channel].linkChannel = value;
}

bool PRAX_GetDCA(int, int32, float*) { return false; }
void PRAX_SetDCA(int, int32, float) {}
void PRAX_FillDCA(int type, int32 first, int32 count, float value) {
  for (int32 c = first < 0 ? 0 : first; c < FillEnd(first, count); c++) PRAX_SetDCA(type, c, value);
}

// Goes through the getters and setters, so the target's own delay limit applies, its bypass count
// stays right and its settings are marked for the next push. The delay switch and the dynamics
// link settings are not copied; the target keeps its own.
void PRAX_CopyEq(int st, int32 sc, int dt, int32 dc) {
  float v;
  PRAX_SetDelay(dt, dc, PRAX_GetDelay(st, sc, &v) ? v : 0.0f);
  PRAX_SetEqChannelBypass(dt, dc, PRAX_GetEqChannelBypass(st, sc, &v) ? v : 1.0f);
  for (int32 b = 0; b < PRAXEQ_BANDS; b++) {
    float type;
    // The type lookup decides for the whole band: if it fails, the band gets unity gain and is
    // bypassed.
    if (PRAX_GetEqType(st, sc, b, &type)) {
      PRAX_SetEqType(dt, dc, b, type);
      PRAX_SetEqGain(dt, dc, b, PRAX_GetEqGain(st, sc, b, &v) ? v : 200.0f);
      PRAX_SetEqQ(dt, dc, b, PRAX_GetEqQ(st, sc, b, &v) ? v : 1.0f);
      PRAX_SetEqFreq(dt, dc, b, PRAX_GetEqFreq(st, sc, b, &v) ? v : 500.0f);
      PRAX_SetEqBypass(dt, dc, b, PRAX_GetEqBypass(st, sc, b, &v) ? v : 1.0f);
    } else {
      PRAX_SetEqType(dt, dc, b, 0);
      PRAX_SetEqGain(dt, dc, b, 200.0f);
      PRAX_SetEqQ(dt, dc, b, 1.0f);
      PRAX_SetEqFreq(dt, dc, b, 500.0f);
      PRAX_SetEqBypass(dt, dc, b, 1.0f);
    }
  }
  for (int32 u = 0; u < PRAXEQ_UNITS; u++) {
    PRAX_SetDynamicsEnable(dt, u, dc, PRAX_GetDynamicsEnable(st, u, sc, &v) ? v : 0.0f);
    PRAX_SetDynamicsType(dt, u, dc, PRAX_GetDynamicsType(st, u, sc, &v) ? v : 0.0f);
    PRAX_SetDynamicsThreshold(dt, u, dc, PRAX_GetDynamicsThreshold(st, u, sc, &v) ? v : 760.0f);
    PRAX_SetDynamicsAttack(dt, u, dc, PRAX_GetDynamicsAttack(st, u, sc, &v) ? v : 300.0f);
    PRAX_SetDynamicsHold(dt, u, dc, PRAX_GetDynamicsHold(st, u, sc, &v) ? v : 0.0f);
    PRAX_SetDynamicsRelease(dt, u, dc, PRAX_GetDynamicsRelease(st, u, sc, &v) ? v : 1200.0f);
    PRAX_SetDynamicsRatio(dt, u, dc, PRAX_GetDynamicsRatio(st, u, sc, &v) ? v : 10.0f);
    PRAX_SetDynamicsGain(dt, u, dc, PRAX_GetDynamicsGain(st, u, sc, &v) ? v : 760.0f);
  }
}

int PRAX_PushDynamicsToDSP(int type, int32 unit, int32 c) {
  if (!UnitOk(type, unit, c)) return 0;
  const PraxDynamics& s = praxdyn_storage[type][unit][c];
  DSPPlugInManager* dsp = dspplugin_manager;
  // Parameters are sent only when the dynamics bit is set, but the return value below is worked
  // out on each call, so a push caused by another setting still gets the right status.
  if ((praxeq_dirty[type][c] & PRAXEQ_DIRTY_DYNAMICS) && dsp != nullptr) {
    dsp->SetDynamicsParameter(type, unit, c, 0, s.enable);
    dsp->SetDynamicsParameter(type, unit, c, 1, s.type);
    dsp->SetDynamicsParameter(type, unit, c, 2, TaperGain(s.threshold) * 8);
    dsp->SetDynamicsParameter(type, unit, c, 3, s.attack);
    dsp->SetDynamicsParameter(type, unit, c, 4, s.release);
    dsp->SetDynamicsParameter(type, unit, c, 5, s.hold);
    // The ratio is stored in tenths and sent as its inverse: 10 gives 1.0, 40 gives 0.25.
    dsp->SetDynamicsParameter(type, unit, c, 6, 1.0f / (0.1f * s.ratio));
    dsp->SetDynamicsParameter(type, unit, c, 7, TaperGain(s.gain));
    // A channel without a valid link names itself, so parameter 8 then carries the channel of its
    // own point.
    const int32 linked = s.linkEnable && s.linkChannel >= 0 ? s.linkChannel : c;
    const IOPointDescription* p = Point(type, linked);
    dsp->SetDynamicsParameter(type, unit, c, 8, p != nullptr ? (float)p->channel : 0.0f);
  }
  // Both units share one dirty bit, which is dropped with unit 1; a unit 0 push after that sends
  // nothing until the bit is set again.
  if (unit == 1) {
    praxeq_dirty[type][c] &= (uint16)~PRAXEQ_DIRTY_DYNAMICS;
    master_praxeq_dirty[type] &= (uint16)~PRAXEQ_DIRTY_DYNAMICS;
  }
  return s.enable != 0.0f ? PRAXEQ_STATUS_DYNAMICS : 0;
}

void PRAX_TickEq() {
  // Sub-kinds of the listening aux outputs. In each bank the left and right sets split the full
  // set of six, and bank 1 repeats bank 0 with 8 added.
  static const int kOut0[] = {7, 8, 9, 10, 11, 12}, kLeft0[] = {7, 8, 10, 11}, kRight0[] = {9, 12};
  static const int kOut1[] = {15, 16, 17, 18, 19, 20}, kLeft1[] = {15, 16, 18, 19},
                   kRight1[] = {17, 20};
  const int* out[2] = {kOut0, kOut1};
  const int* left[2] = {kLeft0, kLeft1};
  const int* right[2] = {kRight0, kRight1};
  for (int bank = 0; bank < 2; bank++) {
    // A negative number means no source. The mono source is copied first, so where a changed left
    // or right source matches the same output, the later copy wins.
    if (cpOutputAFLMono[bank] >= 0) CopyToListeners(1, cpOutputAFLMono[bank], out[bank], 6);
    if (cpAuxOutAFLLeft[bank] >= 0) CopyToListeners(2, cpAuxOutAFLLeft[bank], left[bank], 4);
    if (cpAuxOutAFLRight[bank] >= 0) CopyToListeners(2, cpAuxOutAFLRight[bank], right[bank], 2);
  }
  // Pushing after the copies sends the listeners' new settings in the same tick. Earlier, it would
  // clear the dirty words that CopyToListeners depends on.
  for (int type = 0; type < PRAXEQ_TYPES; type++) PushEqToDSP(type);
}

}  // namespace prax
