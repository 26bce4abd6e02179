/*
 * Keeps the per-channel state behind the mixer's gains: fader and pan positions, mute, solo,
 * invert and isolate bits, and EQ and dynamics records. A setter lands a value at once or arms a
 * wait and fade, which the tick functions advance; each vector's active state lets an idle one be
 * skipped. Level positions are stored on the vector's own taper and converted at the edges.
 * PRAX_FixMuteSoloInvert then folds level gain, bits and meta links into effective gains, so it
 * belongs after the fades, with the metas resolved before the vectors linked to them.
 */
#include "kz700/prax/PraxMixerVectors.h"

#include <math.h>
#include <string.h>

#include "kz700/prax/PraxAlloc.h"
#include "kz700/prax/PraxEq.h"

namespace prax {

// Unit gain that unassigned meta links point at, so PRAX_FixMuteSoloInvert can multiply by both
// links without a null test.
const float null_meta_fader = 1.0f;
float* pan_table = nullptr;

// Builds a quarter cosine once: 1 at index 0, about 0.707 at 63 and 0 at 126, so left and right
// together keep constant power. pan_table points two entries into the block, which has padding at
// both ends, so the block's own address is pan_table - 2.
bool PRAX_FillPanTable() {
  if (pan_table != nullptr) return true;
  float* block = PraxNewArray<float>(131);
  if (block == nullptr) return false;
  block[0] = block[1] = 1.0f;
  float* t = block + 2;
  for (int i = 0; i < 126; i++) t[i] = (float)cos(i * 0.012466637);
  // Set outright because the computed cosine would only come close to 0, and a hard pan must
  // silence the far side.
  t[126] = 0.0f;
  t[127] = t[128] = 0.0f;
  pan_table = t;
  return true;
}

// One unit is 9.375 ticks and the fraction is dropped: 1 gives 9, 2 gives 18 and 10 gives 93.
int32 PRAX_TimeToTicks(uint32 tenths) { return (int32)((double)tenths * 9.375); }

namespace {

Taper* DefaultTaper() { return global_tapers[0]; }

int ClampPosition(float p) {
  int i = (int)p;
  return i < 0 ? 0 : (i > 2000 ? 2000 : i);
}

// The stored position of an incoming default-taper position on the vector's taper.
float ConvertIn(const FadeLevelVector* v, float x) {
  // The half turns the truncation in later lookups into rounding: 999.6 is kept as 1000.1 and
  // reads entry 1000.
  float p = x + 0.5f;
  Taper* def = DefaultTaper();
  if (v->taper == def || v->taper == nullptr || def == nullptr) {
    if (p < 0) p = 0;
    if (p >= 2001) p = 2000;
    return p;
  }
  // Another taper is reached by way of the level in dB. The reverse table has 20 entries per dB
  // starting at -100 dB, so -10 dB selects entry 1800 before the clamp.
  const float d = def->lut_mm_to_db[ClampPosition(p)];
  int k = (int)((d + 100) * 20);
  k = k < 0 ? 0 : (k > TAPER_NUM_DB_ENTRIES - 1 ? TAPER_NUM_DB_ENTRIES - 1 : k);
  return v->taper->lut_db_to_mm[k];
}

float GainOf(const FadeLevelVector* v, float position) {
  return v->taper != nullptr ? v->taper->lut_mm_to_lin[ClampPosition(position)] : 0.0f;
}

// The active counts rest on this test: code that changes wait or fade has to compare before and
// after and adjust the count.
bool Pending(const FadeLevelRecord& r) { return r.wait != 0 || r.fade != 0; }
bool Pending(const FadePanRecord& r) { return r.wait != 0 || r.fade != 0; }

// Both sides read one table from opposite ends: position 0 gives left 1 and right 0, position 63
// gives both about 0.707.
void PanGains(FadePanRecord* r) {
  if (pan_table == nullptr) return;
  int k = (int)r->current;
  k = k < 0 ? 0 : (k > 126 ? 126 : k);
  r->left = pan_table[k];
  r->right = pan_table[126 - k];
}

// Pans come in tenths of a table position, with a half added for rounding: 630 becomes 63.5, the
// centre that new records start with.
float PanPosition(float pan) { return pan / 10.0f + 0.5f; }

void MarkDirty(FadeLevelVector* v) { v->dirty = 1; }
// Does nothing, but lets the template below serve pan vectors too.
void MarkDirty(FadePanVector*) {}

// Arm: starts a wait and fade towards target on a record (a fade of 0 ticks lands when the wait
// ends).
template <typename V, typename R>
void Arm(V* v, R* r, int32 waitTicks, int32 fadeTicks, float target, int32 owner) {
  // Tested before wait and fade are overwritten, so re-arming a record that is already fading does
  // not count it twice.
  if (!Pending(*r)) v->active++;
  r->wait = waitTicks;
  r->fade = fadeTicks;
  r->target = target;
  r->owner = owner;
  // Measured from the current position, so a fade re-armed midway carries on without a jump. Going
  // from 200 to 800 in 93 ticks moves about 6.45 per tick.
  r->step = fadeTicks > 0 ? (r->target - r->current) / (float)fadeTicks : 0.0f;
  MarkDirty(v);
}

void SetLevelNow(FadeLevelVector* v, FadeLevelRecord* r, float stored) {
  // Has to precede the zeroing of wait and fade, or the dropped fade would stay in the active
  // count.
  if (Pending(*r)) v->active--;
  r->current = r->target = stored;
  r->gain = GainOf(v, stored);
  r->wait = r->fade = 0;
  r->step = 0;
  r->owner = -1;
  v->dirty = 1;
}

void SetPanNow(FadePanVector* v, FadePanRecord* r, float stored) {
  if (Pending(*r)) v->active--;
  r->current = r->target = stored;
  PanGains(r);
  r->wait = r->fade = 0;
  r->step = 0;
  r->owner = -1;
}

bool InRange(int32 count, int32 index) { return index >= 0 && index < count; }

// Bits are packed 32 to a word: bit 37 is bit 5 of word 1.
bool Bit(const uint32* bits, int b) { return (bits[b >> 5] >> (b & 31)) & 1; }
void SetBit(uint32* bits, int b, bool on) {
  if (on)
    bits[b >> 5] |= 1u << (b & 31);
  else
    bits[b >> 5] &= ~(1u << (b & 31));
}

// Checks the index against the vector and then the resulting bit against the array, because
// bitOffset can push a valid index past the end.
bool ChannelBit(const MuteSoloInvertVector* m, int32 index, int* b) {
  if (m == nullptr || !InRange(m->count, index)) return false;
  *b = m->bitOffset + index;
  return *b >= 0 && *b < MSI_WORDS * 32;
}

bool GetBitValue(const MuteSoloInvertVector* m, const uint32* bits, int32 index, float* out) {
  int b;
  if (!ChannelBit(m, index, &b)) return false;
  *out = Bit(bits, b) ? 1.0f : 0.0f;
  return true;
}

void SetBitValue(MuteSoloInvertVector* m, uint32* bits, int32* count, int32 index, bool on) {
  int b;
  // Leaving when the bit already has that value keeps the count equal to the changes made and
  // avoids a needless rebuild of the factors.
  if (!ChannelBit(m, index, &b) || Bit(bits, b) == on) return;
  SetBit(bits, b, on);
  *count += on ? 1 : -1;
  m->dirty = 1;
}

}  // namespace

// ---- Allocation -------------------------------------------------------------------------------

void InitFadeLevelVector(FadeLevelVector* v, int32 count, bool isLevel) {
  // Expects v->records to have room for count records already.
  v->count = count;
  v->active = 0;
  v->dirty = 1;
  v->isLevel = isLevel;
  v->taper = DefaultTaper();
  for (int32 i = 0; i < count; i++) v->records[i] = FadeLevelRecord{0, 0, 0, 0, 0, 0, -1};
}

FadeLevelVector* NewFadeLevelVector(int32 count, bool isLevel) {
  if (count <= 0) return nullptr;
  // Comes before InitFadeLevelVector, which hands the default taper to the new vector.
  PRAX_FillTapers();
  FadeLevelVector* v = PraxNew<FadeLevelVector>();
  if (v == nullptr) return nullptr;
  v->records = PraxNewArray<FadeLevelRecord>((uint32)count);
  if (v->records == nullptr) {
    PraxDelete(v);
    return nullptr;
  }
  InitFadeLevelVector(v, count, isLevel);
  return v;
}

void FreeFadeLevelVector(FadeLevelVector* v) {
  if (v == nullptr) return;
  PraxDeleteArray(v->records);
  PraxDelete(v);
}

FadeLevelVector* NewFadeLevelVectorArray(int32 n, int32 count, bool isLevel) {
  // The product is formed in 64 bits because n * count below is computed in int32 and must not
  // overflow.
  if (n <= 0 || count <= 0 || (uint64_t)n * (uint64_t)count > 0x7FFFFFFF) return nullptr;
  PRAX_FillTapers();
  FadeLevelVector* v = PraxNewArray<FadeLevelVector>((uint32)n);
  if (v == nullptr) return nullptr;
  FadeLevelRecord* records = PraxNewArray<FadeLevelRecord>((uint32)(n * count));
  if (records == nullptr) {
    PraxDeleteArray(v);
    return nullptr;
  }
  for (int32 i = 0; i < n; i++) {
    // All n vectors share one block of records: with a count of 8, vector 2 starts at record 16.
    v[i].records = records + (size_t)i * count;
    InitFadeLevelVector(&v[i], count, isLevel);
  }
  return v;
}

void FreeFadeLevelVectorArray(FadeLevelVector* v) {
  if (v == nullptr) return;
  // Only the first vector's pointer is the start of the shared block, and it must be read before
  // the vectors themselves are freed.
  PraxDeleteArray(v[0].records);
  PraxDeleteArray(v);
}

FadePanVector* NewFadePanVector(int32 count) {
  // The pan table has to exist first, since the new records take their centre gains from its entry
  // 63.
  if (count <= 0 || !PRAX_FillPanTable()) return nullptr;
  FadePanVector* v = PraxNew<FadePanVector>();
  if (v == nullptr) return nullptr;
  v->records = PraxNewArray<FadePanRecord>((uint32)count);
  if (v->records == nullptr) {
    PraxDelete(v);
    return nullptr;
  }
  v->count = count;
  v->active = 0;
  for (int32 i = 0; i < count; i++)
    v->records[i] = FadePanRecord{0, 0, 0, 63.5f, 63.5f, -1, pan_table[63], pan_table[63]};
  return v;
}

void FreeFadePanVector(FadePanVector* v) {
  if (v == nullptr) return;
  PraxDeleteArray(v->records);
  PraxDelete(v);
}

MuteSoloInvertVector* NewMuteSoloInvertVector(int32 count) {
  if (count <= 0 || count > MSI_MAX_CHANNELS) return nullptr;
  MuteSoloInvertVector* m = PraxNew<MuteSoloInvertVector>();
  if (m == nullptr) return nullptr;
  memset(m, 0, sizeof *m);
  m->records = PraxNewArray<MuteSoloInvertRecord>((uint32)count);
  if (m->records == nullptr) {
    PraxDelete(m);
    return nullptr;
  }
  m->count = count;
  m->dirty = 1;
  // With no isolates set, everything passes; this is the complement of the zeroed isolate bits, as
  // PRAX_FixIsolates would compute it.
  memset(m->isoPassBits, 0xFF, sizeof m->isoPassBits);
  for (int32 i = 0; i < count; i++)
    m->records[i] =
        MuteSoloInvertRecord{1.0f, 0.0f, 0.0f, {&null_meta_fader, &null_meta_fader}, {0.0f, 0.0f}};
  return m;
}

void FreeMuteSoloInvertVector(MuteSoloInvertVector* m) {
  if (m == nullptr) return;
  PraxDeleteArray(m->records);
  PraxDelete(m);
}

BoolVector::~BoolVector() { PraxDeleteArray(bits); }

BoolVector* NewBoolVector(int32 count) {
  if (count < 0) return nullptr;
  BoolVector* b = PraxNew<BoolVector>();
  if (b == nullptr) return nullptr;
  // The extra word gives a count of 0 a valid array and covers the remainder: 33 channels need two
  // words.
  b->bits = PraxNewArray<uint32>((uint32)(count / 32 + 1));
  if (b->bits == nullptr) {
    PraxDelete(b);
    return nullptr;
  }
  b->count = count;
  return b;
}

void FreeBoolVector(BoolVector* v) { PraxDelete(v); }

// ---- Levels and pans --------------------------------------------------------------------------

bool PRAX_GetFadeLevelValue(const FadeLevelVector* v, int32 index, float* out) {
  if (v == nullptr || !InRange(v->count, index) || out == nullptr) return false;
  // Undoes ConvertIn by going back through dB, so on another taper the result can differ by a
  // table step. On the default taper the rounding half stays in: 1000 reads back as 1000.5.
  float p = v->records[index].current;
  Taper* def = DefaultTaper();
  if (v->taper != def && v->taper != nullptr && def != nullptr) {
    const float d = v->taper->lut_mm_to_db[ClampPosition(p)];
    int k = (int)((d + 100) * 20);
    k = k < 0 ? 0 : (k > TAPER_NUM_DB_ENTRIES - 1 ? TAPER_NUM_DB_ENTRIES - 1 : k);
    p = def->lut_db_to_mm[k];
  }
  *out = p < 0 ? 0 : p;
  return true;
}

void PRAX_SetFadeLevelValue(FadeLevelVector* v, int32 index, float position) {
  if (v == nullptr || !InRange(v->count, index)) return;
  SetLevelNow(v, &v->records[index], ConvertIn(v, position));
}

void PRAX_SetFadeLevelValueWithFade(FadeLevelVector* v, int32 index, float position, uint32 wait,
                                    uint32 fade, int32 owner) {
  if (v == nullptr || !InRange(v->count, index)) return;
  FadeLevelRecord* r = &v->records[index];
  if (wait == 0 && fade == 0) {
    SetLevelNow(v, r, ConvertIn(v, position));
    return;
  }
  // A wait without a fade gets a fade of one time unit, 9 ticks, so the value is still reached
  // through a fade.
  Arm(v, r, PRAX_TimeToTicks(wait), PRAX_TimeToTicks(fade < 1 ? 1 : fade), ConvertIn(v, position),
      owner);
}

void PRAX_FillFadeLevelValue(FadeLevelVector* v, float position) {
  if (v == nullptr) return;
  const float stored = ConvertIn(v, position);
  for (int32 i = 0; i < v->count; i++) SetLevelNow(v, &v->records[i], stored);
  v->active = 0;
}

bool PRAX_GetFadePanValue(const FadePanVector* v, int32 index, float* out) {
  // Unlike the level getter this takes the rounding half out again, so a stored 63.5 reads as 630.
  if (v == nullptr || !InRange(v->count, index) || out == nullptr) return false;
  *out = (v->records[index].current - 0.5f) * 10.0f;
  return true;
}

void PRAX_SetFadePanValue(FadePanVector* v, int32 index, float pan) {
  if (v == nullptr || !InRange(v->count, index)) return;
  SetPanNow(v, &v->records[index], PanPosition(pan));
}

void PRAX_SetFadePanValueWithFade(FadePanVector* v, int32 index, float pan, uint32 wait,
                                  uint32 fade, int32 owner) {
  if (v == nullptr || !InRange(v->count, index)) return;
  FadePanRecord* r = &v->records[index];
  if (wait == 0 && fade == 0) {
    SetPanNow(v, r, PanPosition(pan));
    return;
  }
  Arm(v, r, PRAX_TimeToTicks(wait), PRAX_TimeToTicks(fade < 1 ? 1 : fade), PanPosition(pan), owner);
}

void PRAX_FillFadePanValue(FadePanVector* v, float pan) {
  if (v == nullptr) return;
  for (int32 i = 0; i < v->count; i++) SetPanNow(v, &v->records[i], PanPosition(pan));
  v->active = 0;
}

// ---- Tick, cancel, finish ---------------------------------------------------------------------

namespace {

// StepRecord: one tick of a record's wait and fade; false when it had nothing pending. *moved
// tells whether its position changed.
template <typename R>
bool StepRecord(R* r, int32 e, bool* moved) {
  *moved = false;
  // The share of this tick that the fade may use, reduced below when a wait ends inside the tick.
  int32 left = e;
  if (r->wait > 0) {
    if (r->wait >= e) {
      r->wait -= e;
      // A wait that ends exactly with no fade behind it lands now; it would never land later.
      if (r->wait == 0 && r->fade == 0) {
        r->current = r->target;
        r->owner = -1;
        *moved = true;
      }
      // A record that is only waiting still reports true, which keeps it in the vector's active
      // count.
      return true;
    }
    // A wait of 3 in a tick of 10 leaves 7 ticks for the fade, so timing does not depend on where
    // the tick boundaries fall.
    left = e - r->wait;
    r->wait = 0;
  } else if (r->fade == 0) {
    return false;
  }
  // Landing assigns the target instead of adding a last step, so rounding errors gathered in the
  // steps do not remain. A fade of 0 behind a finished wait lands here too.
  if (r->fade <= left) {
    r->fade = 0;
    r->current = r->target;
    r->owner = -1;
  } else {
    r->fade -= left;
    r->current += (float)left * r->step;
  }
  *moved = true;
  return true;
}

}  // namespace

void PRAX_FadeVector(FadeLevelVector* v, int32 elapsed) {
  if (v == nullptr || v->active == 0) return;
  v->dirty = 1;
  int32 n = 0;
  for (int32 i = 0; i < v->count; i++) {
    FadeLevelRecord* r = &v->records[i];
    bool moved;
    if (!StepRecord(r, elapsed, &moved)) continue;
    if (moved) r->gain = GainOf(v, r->current);
    n++;
  }
  // A record that landed in this pass is still counted, so the vector is walked once more before
  // it goes idle.
  v->active = n;
}

void PRAX_PanVector(FadePanVector* v, int32 elapsed) {
  if (v == nullptr || v->active == 0) return;
  int32 n = 0;
  for (int32 i = 0; i < v->count; i++) {
    FadePanRecord* r = &v->records[i];
    bool moved;
    if (!StepRecord(r, elapsed, &moved)) continue;
    if (moved) PanGains(r);
    n++;
  }
  v->active = n;
}

namespace {

template <typename V, typename Land>
void EndFades(V* v, int32 owner, Land land) {
  if (v == nullptr || v->active == 0) return;
  for (int32 i = 0; i < v->count; i++) {
    auto* r = &v->records[i];
    // Landed records have owner -1 and are therefore passed over when a particular owner is given.
    if (owner >= 0 && r->owner != owner) continue;
    // With a negative owner idle records get here as well, and they must not lower the count.
    if (Pending(*r)) v->active--;
    land(r);
    r->wait = r->fade = 0;
    r->step = 0;
    r->owner = -1;
  }
}

}  // namespace

void PRAX_CancelFadeVector(FadeLevelVector* v, int32 owner) {
  // The position stays where the last tick left it, so the gain needs no new lookup.
  EndFades(v, owner, [](FadeLevelRecord* r) { r->target = r->current; });
}

void PRAX_CancelPanVector(FadePanVector* v, int32 owner) {
  EndFades(v, owner, [](FadePanRecord* r) { r->target = r->current; });
}

void PRAX_FinishFadeVector(FadeLevelVector* v, int32 owner) {
  if (v == nullptr) return;
  EndFades(v, owner, [v](FadeLevelRecord* r) {
    r->current = r->target;
    // The jump to the target skips the tick's own lookup, so the gain is refreshed here.
    r->gain = GainOf(v, r->current);
  });
  v->dirty = 1;
}

void PRAX_FinishPanVector(FadePanVector* v, int32 owner) {
  EndFades(v, owner, [](FadePanRecord* r) {
    r->current = r->target;
    PanGains(r);
  });
}

// ---- EQ and dynamics vectors --------------------------------------------------------------------

EQDelayVector* NewEQDelayVector(int32 bands, int32 channels, int32 category) {
  if (bands <= 0 || channels <= 0) return nullptr;
  EQDelayVector* v = PraxNew<EQDelayVector>();
  if (v == nullptr) return nullptr;
  *v = EQDelayVector{};
  v->records = PraxNewArray<EQDelayRecord>((uint32)(bands * channels));
  v->channelWords = PraxNewArray<int32>((uint32)channels);
  v->channelGains = PraxNewArray<float>((uint32)channels);
  // The vector was cleared beforehand, so whichever allocation failed, FreeEQDelayVector finds
  // either an array or null in each pointer.
  if (v->records == nullptr || v->channelWords == nullptr || v->channelGains == nullptr) {
    FreeEQDelayVector(v);
    return nullptr;
  }
  for (int32 i = 0; i < bands * channels; i++)
    v->records[i] = EQDelayRecord{0, 200.0f, 0, 1.0f, 500.0f, 100.0f, 0};
  for (int32 c = 0; c < channels; c++) v->channelGains[c] = 1.0f;
  v->total = bands * channels;
  v->bands = bands;
  v->channels = channels;
  v->firstWord = category == 61 ? 0 : 10;
  v->category = category;
  return v;
}

void FreeEQDelayVector(EQDelayVector* v) {
  if (v == nullptr) return;
  PraxDeleteArray(v->records);
  PraxDeleteArray(v->channelWords);
  PraxDeleteArray(v->channelGains);
  PraxDelete(v);
}

DynamicsVector* NewDynamicsVector(int32 units, int32 channels, int32 category) {
  if (units <= 0 || channels <= 0) return nullptr;
  DynamicsVector* v = PraxNew<DynamicsVector>();
  if (v == nullptr) return nullptr;
  *v = DynamicsVector{};
  v->records = PraxNewArray<DynamicsRecord>((uint32)(units * channels));
  if (v->records == nullptr) {
    PraxDelete(v);
    return nullptr;
  }
  v->total = units * channels;
  v->units = units;
  v->channels = channels;
  v->category = category;
  return v;
}

void FreeDynamicsVector(DynamicsVector* v) {
  if (v == nullptr) return;
  PraxDeleteArray(v->records);
  PraxDelete(v);
}

void PRAX_FadeEQVector(EQDelayVector* v, int32 e) {
  if (v == nullptr || !v->active) return;
  // One wait and one fade time govern the whole vector, while each record moves by its own step.
  int32 used = e;
  if (v->wait > 0) {
    if (v->wait >= e) {
      v->wait -= e;
      return;
    }
    used = e - v->wait;
    v->wait = 0;
  }
  // Reached on the tick after the fade has run out, so active stays set through the tick that
  // applies the last steps.
  if (v->fade == 0) {
    v->active = false;
    return;
  }
  // Capped so the last tick does not overshoot: with 4 ticks of fade left, a tick of 10 applies
  // four steps.
  if (used > v->fade) used = v->fade;
  v->fade -= used;
  for (int32 i = 0; i < v->total; i++) {
    EQDelayRecord& r = v->records[i];
    r.current += (float)used * r.step;
    int k = (int)r.current;
    k = k < 0 ? 0 : (k > 400 ? 400 : k);
    // Without a gain table the band stays at unity.
    r.gain = eq_gain_table != nullptr ? eq_gain_table[k] : 1.0f;
  }
}

void PRAX_CancelFadeEQVector(EQDelayVector* v, int32) {
  if (v == nullptr) return;
  v->active = false;
  v->wait = v->fade = 0;
}

void PRAX_FinishFadeEQVector(EQDelayVector* v, int32) {
  if (v == nullptr) return;
  for (int32 i = 0; i < v->total; i++) {
    // Applies all remaining steps at once: 4 ticks left at a step of 2.5 add 10. It relies on
    // fade, which is therefore cleared only after the loop.
    v->records[i].current += (float)v->fade * v->records[i].step;
    v->records[i].step = 0;
  }
  v->active = false;
  v->wait = v->fade = 0;
}

// ---- Mutes, solos, inverts, isolates, metas ---------------------------------------------------

bool PRAX_GetMute(const MuteSoloInvertVector* m, int32 index, float* out) {
  return m != nullptr && out != nullptr && GetBitValue(m, m->muteBits, index, out);
}
bool PRAX_GetSolo(const MuteSoloInvertVector* m, int32 index, float* out) {
  return m != nullptr && out != nullptr && GetBitValue(m, m->soloBits, index, out);
}
bool PRAX_GetInvert(const MuteSoloInvertVector* m, int32 index, float* out) {
  return m != nullptr && out != nullptr && GetBitValue(m, m->invertBits, index, out);
}

void PRAX_SetMute(MuteSoloInvertVector* m, FadeLevelVector*, int32 index, bool on) {
  // The level vector takes no part; the new state reaches the gains through dirty at the next
  // PRAX_FixMuteSoloInvert.
  if (m != nullptr) SetBitValue(m, m->muteBits, &m->muteCount, index, on);
}
void PRAX_SetSolo(MuteSoloInvertVector* m, FadeLevelVector*, int32 index, bool on) {
  if (m != nullptr) SetBitValue(m, m->soloBits, &m->soloCount, index, on);
}
void PRAX_SetInvert(MuteSoloInvertVector* m, FadeLevelVector*, int32 index, bool on) {
  if (m != nullptr) SetBitValue(m, m->invertBits, &m->invertCount, index, on);
}

void FillBits(MuteSoloInvertVector* m, uint32* bits, int32* count, bool on) {
  if (m == nullptr) return;
  // Clears the whole array, including bits outside this vector's own channels, before setting its
  // range.
  memset(bits, 0, MSI_WORDS * sizeof(uint32));
  if (on) {
    for (int32 i = 0; i < m->count; i++) {
      const int b = m->bitOffset + i;
      if (b >= 0 && b < MSI_WORDS * 32) SetBit(bits, b, true);
    }
  }
  *count = on ? m->count : 0;
  m->dirty = 1;
}

void PRAX_FillMute(MuteSoloInvertVector* m, FadeLevelVector*, bool on) {
  if (m != nullptr) FillBits(m, m->muteBits, &m->muteCount, on);
}
void PRAX_FillSolo(MuteSoloInvertVector* m, FadeLevelVector*, bool on) {
  if (m != nullptr) FillBits(m, m->soloBits, &m->soloCount, on);
}
void PRAX_FillInvert(MuteSoloInvertVector* m, FadeLevelVector*, bool on) {
  if (m != nullptr) FillBits(m, m->invertBits, &m->invertCount, on);
}

// Derives the pass bits that recalls test from the isolate bits, so it has to follow every change
// to those.
void PRAX_FixIsolates(int group, MuteSoloInvertVector* m) {
  if (m == nullptr || group < 0 || group > 1) return;
  for (int w = 0; w < MSI_WORDS; w++) m->isoPassBits[group][w] = ~m->manIsoBits[group][w];
}

bool PRAX_GetManIso(int group, const MuteSoloInvertVector* m, int32 index, float* out) {
  if (m == nullptr || group < 0 || group > 1 || out == nullptr) return false;
  int b;
  if (!ChannelBit(m, index, &b)) return false;
  *out = (float)m->isolateValues[group][index];
  return true;
}

void PRAX_SetManIso(int group, MuteSoloInvertVector* m, FadeLevelVector*, int32 index,
                    int32 value) {
  int b;
  if (m == nullptr || group < 0 || group > 1 || !ChannelBit(m, index, &b)) return;
  // The value is kept as given for PRAX_GetManIso, while the bit records only whether it is zero;
  // going from 1 to 2 changes no bit.
  m->isolateValues[group][index] = value;
  const bool on = value != 0;
  if (Bit(m->manIsoBits[group], b) == on) return;
  SetBit(m->manIsoBits[group], b, on);
  m->manIsoCount[group] += on ? 1 : -1;
  PRAX_FixIsolates(group, m);
}

void FillIsoBits(int group, MuteSoloInvertVector* m, int32 value) {
  if (m == nullptr || group < 0 || group > 1) return;
  for (int32 i = 0; i < m->count; i++) m->isolateValues[group][i] = value;
  FillBits(m, m->manIsoBits[group], &m->manIsoCount[group], value != 0);
  PRAX_FixIsolates(group, m);
}

void PRAX_FillManIso(int group, MuteSoloInvertVector* m, FadeLevelVector*, int32 value) {
  FillIsoBits(group, m, value);
}

int32 RecountBits(const MuteSoloInvertVector* m, const uint32* bits) {
  if (m == nullptr) return 0;
  int32 n = 0;
  for (int32 i = 0; i < m->count; i++) {
    const int b = m->bitOffset + i;
    if (b >= 0 && b < MSI_WORDS * 32 && Bit(bits, b)) n++;
  }
  return n;
}

void PRAX_SetMetaNum(MuteSoloInvertVector* m, const MuteSoloInvertVector* metas, int32 index,
                     int32 meta, int slot) {
  if (m == nullptr || !InRange(m->count, index) || slot < 0 || slot > 1) return;
  MuteSoloInvertRecord* r = &m->records[index];
  // Metas are numbered from 1, so meta 3 links to record 2. Any other number, or no metas at all,
  // unlinks the slot and stores 0.
  if (metas != nullptr && meta >= 1 && meta <= metas->count) {
    // A pointer instead of a copied gain lets a meta's movement reach the channel at its next
    // resolution, but the metas' records must outlive the link.
    r->metaLink[slot] = &metas->records[meta - 1].effective;
    r->metaNumber[slot] = (float)meta;
  } else {
    r->metaLink[slot] = &null_meta_fader;
    r->metaNumber[slot] = 0.0f;
  }
}

bool PRAX_GetMetaNum(const MuteSoloInvertVector* m, int32 index, float* out, int slot) {
  if (m == nullptr || !InRange(m->count, index) || slot < 0 || slot > 1 || out == nullptr)
    return false;
  *out = m->records[index].metaNumber[slot];
  return true;
}

void PRAX_FillMetaNum(MuteSoloInvertVector* m, const MuteSoloInvertVector* metas, int32 meta,
                      int slot) {
  if (m == nullptr) return;
  for (int32 i = 0; i < m->count; i++) PRAX_SetMetaNum(m, metas, i, meta, slot);
}

void PRAX_FixMuteSoloInvert(MuteSoloInvertVector* m, FadeLevelVector* l,
                            const FadeLevelVector* metaTrim) {
  if (m == nullptr) return;
  // The factors depend only on the bits and the solo count, so they are rebuilt only after one of
  // these has changed.
  if (m->dirty) {
    m->dirty = 0;
    for (int32 i = 0; i < m->count; i++) {
      const int b = m->bitOffset + i;
      // Mute and solo outrank invert: a muted channel is silent even when soloed, any solo
      // silences the channels without one, and only a channel left open can get -1.
      float f = 1.0f;
      if (b < 0 || b >= MSI_WORDS * 32) {
        f = 1.0f;
      } else if (Bit(m->muteBits, b) || (m->soloCount > 0 && !Bit(m->soloBits, b))) {
        f = 0.0f;
      } else if (Bit(m->invertBits, b)) {
        f = -1.0f;
      }
      m->records[i].factor = f;
    }
  }
  if (l != nullptr) l->dirty = 0;
  // Runs on every call, because level gains and linked metas move without setting this vector's
  // dirty flag.
  for (int32 i = 0; i < m->count; i++) {
    MuteSoloInvertRecord* r = &m->records[i];
    // A channel with no level record counts as closed.
    const float level = (l != nullptr && i < l->count) ? l->records[i].gain : 0.0f;
    // With trims the vector holds metas, which use no links themselves: trim 0.5, factor -1 and
    // level 0.8 give pre -0.5 and effective -0.4.
    if (metaTrim != nullptr) {
      const float trim = i < metaTrim->count ? metaTrim->records[i].gain : 0.0f;
      r->pre = trim * r->factor;
      r->effective = r->pre * level;
    } else {
      r->pre = 1.0f;
      // Both linked metas multiply in: links of 0.5 and 1, factor -1 and level 0.8 give -0.4.
      r->effective = *r->metaLink[0] * r->factor * *r->metaLink[1] * level;
    }
  }
}

// ---- Recall fills -----------------------------------------------------------------------------

namespace {

// The range is inclusive and cut to the vector: 10 to 500 on 48 channels becomes 10 to 47, while
// 60 to 70 is empty and gives false.
bool PickRange(const FillProcInfo& info, int range, int32 count, int32* first, int32* last) {
  const IndexRange& r = range == 0 ? info.rangeA : info.rangeB;
  *first = r.first;
  *last = r.last < count ? (int32)r.last : count - 1;
  return *first <= *last;
}

// A channel whose bit lies outside the array counts as isolated.
bool PassBit(const MuteSoloInvertVector* m, int group, int32 channel) {
  const int b = m->bitOffset + channel;
  return b >= 0 && b < MSI_WORDS * 32 && Bit(m->isoPassBits[group], b);
}

}  // namespace

void PRAX_FillFadeLevelValueRange(FadeLevelVector* v, const MuteSoloInvertVector* m,
                                  const FillProcInfo& info, int range) {
  int32 first, last;
  if (v == nullptr || info.target == nullptr || !PickRange(info, range, v->count, &first, &last))
    return;
  const MixerParameterValueTarget& t = *info.target;
  const bool fading = !info.instant && (t.waitTime != 0 || t.fadeTime != 0);
  int32 fadeTicks = PRAX_TimeToTicks(t.fadeTime);
  // A wait without a fade gets the same 9 ticks that PRAX_SetFadeLevelValueWithFade would give it.
  if (fadeTicks < 1) fadeTicks = 9;
  const int32 waitTicks = PRAX_TimeToTicks(t.waitTime);
  const float stored = ConvertIn(v, (float)t.rawValue);
  for (int32 i = first; i <= last; i++) {
    // Isolate group 0 holds back every recall and group 1 only those of level vectors, so a level
    // must pass both. Without a mute vector no channel is held back.
    if (info.checkIsolates && m != nullptr &&
        !(PassBit(m, 0, i) && (!v->isLevel || PassBit(m, 1, i))))
      continue;
    FadeLevelRecord* r = &v->records[i];
    if (!fading) {
      SetLevelNow(v, r, stored);
      continue;
    }
    Arm(v, r, waitTicks, fadeTicks, stored, info.owner);
  }
}

void PRAX_FillFadePanValueRange(FadePanVector* v, const MuteSoloInvertVector* m,
                                const FillProcInfo& info, int range, int32 isolateChannel) {
  int32 first, last;
  if (v == nullptr || info.target == nullptr || !PickRange(info, range, v->count, &first, &last))
    return;
  // Unlike the level fill, a pan fill that should respect isolates does nothing when it has no
  // vector to read them from.
  if (info.checkIsolates && m == nullptr) return;
  const MixerParameterValueTarget& t = *info.target;
  const bool fading = !info.instant && (t.waitTime != 0 || t.fadeTime != 0);
  // No minimum applies here, so a wait without a fade jumps to the target on the tick in which the
  // wait ends.
  const int32 fadeTicks = PRAX_TimeToTicks(t.fadeTime);
  const int32 waitTicks = PRAX_TimeToTicks(t.waitTime);
  const float stored = PanPosition((float)t.rawValue);
  for (int32 i = first; i <= last; i++) {
    // With isolateChannel given, that one channel's isolate decides for the whole range; otherwise
    // each index answers for itself.
    if (info.checkIsolates && !PassBit(m, 0, isolateChannel >= 0 ? isolateChannel : i)) continue;
    FadePanRecord* r = &v->records[i];
    if (!fading) {
      SetPanNow(v, r, stored);
      continue;
    }
    Arm(v, r, waitTicks, fadeTicks, stored, info.owner);
  }
}

}  // namespace prax
