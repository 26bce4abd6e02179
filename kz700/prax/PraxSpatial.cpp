/*
 * Spreads a sound over points on a flat map and adds the result to one bus's row of output levels.
 * A position is matched to a triangle, whose three corner weights total 1000, and point levels use
 * that same scale. InitVols clears the point levels, shares then add to them, and SpaceOut pulls
 * in the derived points and sums attenuated levels into the row. PRAX_ConvertLinFadeLevelValue
 * turns summed gains into fader positions. Maps own their points and triangles, while links hold
 * speaker IDs, so a link to a removed point is skipped.
 */
#include "kz700/prax/PraxSpatial.h"

#include <math.h>

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxTrajectory.h"

namespace prax {

namespace {

using Entry = JHashtable::Entry;

// First: the head of a table's iteration list (walks that change nothing follow iterNext).
const Entry* First(const JHashtable& t) { return t.GetEntryAt(0); }

template <typename T>
T* Find(JHashtable& t, uint32 key) {
  // GetValue answers the address of the stored pointer, so an absent key must be caught before the
  // dereference.
  void** v = t.GetValue(key);
  return v != nullptr ? static_cast<T*>(*v) : nullptr;
}

template <typename T>
void FreeAllOf(JHashtable& t) {
  // The values are deleted while the entries still stand, so iterNext stays readable; the clear
  // follows so that no entry keeps a dangling pointer. T must be the type that was stored, as the
  // table holds plain void pointers.
  for (const Entry* e = First(t); e != nullptr; e = e->iterNext) PraxDelete(static_cast<T*>(e->value));
  t.Clear(false);
}

// PutLink: a new link replacing one of the same ID; false without memory.
bool PutLink(JHashtable& t, uint32 linkID, uint32 speakerID, float weight) {
  SpeakerLink* link = PraxNew<SpeakerLink>(SpeakerLink{linkID, speakerID, weight});
  if (link == nullptr) return false;
  if (t.Put(linkID, link) != 0) {
    PraxDelete(link);
    return false;
  }
  return true;
}

// TakeLink: removes a link and answers it (null when absent); the caller frees it.
SpeakerLink* TakeLink(JHashtable& t, uint32 linkID) {
  void* v = nullptr;
  return t.Remove(linkID, v) == 0 ? static_cast<SpeakerLink*>(v) : nullptr;
}

int32 ClampPosition(int32 p) { return p < 0 ? 0 : (p > 2000 ? 2000 : p); }

}  // namespace

float min3(float a, float b, float c) {
  const float m = a < b ? a : b;
  return m < c ? m : c;
}

float max3(float a, float b, float c) {
  const float m = a > b ? a : b;
  return m > c ? m : c;
}

// Twice the signed area: corners (0,0), (1,0), (0,1) give 1, and swapping two corners gives -1. A
// missing corner gives 0, the same as three points in a line.
float Area(const PV44Speaker* a, const PV44Speaker* b, const PV44Speaker* c) {
  if (a == nullptr || b == nullptr || c == nullptr) return 0;
  const float t0 = a->x * (b->y - c->y);
  const float t1 = b->x * (c->y - a->y);
  const float t2 = c->x * (a->y - b->y);
  const float s = t0 + t1;
  return s + t2;
}

float DecibelsToPowerRatio(float dB) {
  if (dB <= -99.9f) return 0;
  return (float)pow(10.0, (double)dB / 10.0);
}

float DefaultTaperDB(int32 position) {
  const Taper* t = global_tapers[0];
  return t != nullptr && t->lut_mm_to_db != nullptr ? t->lut_mm_to_db[ClampPosition(position)] : -100.0f;
}

float DefaultTaperGain(int32 position) {
  const Taper* t = global_tapers[0];
  return t != nullptr && t->lut_mm_to_lin != nullptr ? t->lut_mm_to_lin[ClampPosition(position)] : 0.0f;
}

// Adds rather than sets, so several points feeding one output sum up. An index outside the row is
// ignored.
void PRAX_AddLinFadeLevelValue(FadeLevelVector* v, int32 index, float value) {
  if (v != nullptr && index >= 0 && index < v->count) v->records[index].gain += value;
}

void PRAX_ConvertLinFadeLevelValue(FadeLevelVector* v) {
  if (v == nullptr) return;
  const Taper* taper = v->taper != nullptr ? v->taper : global_tapers[0];
  for (int32 i = 0; i < v->count; i++) {
    FadeLevelRecord& r = v->records[i];
    float position = 0;
    if (r.gain <= 0) {
      r.gain = 0;
    } else {
      // The summed gain is overwritten with its converted value, so a second call without fresh
      // sums would convert it twice.
      r.gain = BARYtoLIN(r.gain);
      const float dB = r.gain == 0 ? -100.0f : 20.0f * logf(fabsf(r.gain)) / logf(10.0f);
      // The table has 20 steps per dB starting at -100 dB: 0 dB gives index 2000, and a gain of
      // 0.5 (about -6.02 dB) gives 1879. Values beyond either end use the end entry.
      int32 k = (int32)((dB + 100.0f) * 20.0f);
      k = k < 0 ? 0 : (k > TAPER_NUM_DB_ENTRIES - 1 ? TAPER_NUM_DB_ENTRIES - 1 : k);
      position = taper != nullptr && taper->lut_db_to_mm != nullptr ? taper->lut_db_to_mm[k] : 0.0f;
    }
    // Current and target are equal and the times and step are zero, so the record is left with no
    // fade in progress.
    r.current = r.target = position;
    r.wait = r.fade = 0;
    r.step = 0;
    r.owner = -1;
  }
  v->dirty = 1;
}

// ---- Points -----------------------------------------------------------------------------------

PV44Speaker::~PV44Speaker() {
  EmptyVirtual();
  EmptyDerived();
}

// Links survive only when the new type is the one that uses them; a change to any other type frees
// both sets.
void PV44Speaker::SetType(uint32 newType) {
  if (newType != kSpeakerVirtual) EmptyVirtual();
  if (newType != kSpeakerDerived) EmptyDerived();
  type = newType;
}

bool PV44Speaker::PutVirtual(uint32 linkID, uint32 speakerID, float weight) {
  // Removing first frees the old link and takes its weight out of the total. If the new link then
  // fails, the old one is gone too.
  RemoveVirtual(linkID);
  if (!PutLink(virtualLinks, linkID, speakerID, weight)) return false;
  virtualWeightTotal += weight;
  return true;
}

bool PV44Speaker::RemoveVirtual(uint32 linkID) {
  SpeakerLink* link = TakeLink(virtualLinks, linkID);
  if (link == nullptr) return false;
  virtualWeightTotal -= link->weight;
  PraxDelete(link);
  return true;
}

bool PV44Speaker::ChangeVirtualWeight(uint32 linkID, float weight) {
  SpeakerLink* link = Find<SpeakerLink>(virtualLinks, linkID);
  if (link == nullptr) return false;
  // Only the difference is added: with a total of 5, changing a weight from 2 to 3 makes it 6.
  virtualWeightTotal += weight - link->weight;
  link->weight = weight;
  return true;
}

bool PV44Speaker::PutDerived(uint32 linkID, uint32 speakerID, float weight) {
  RemoveDerived(linkID);
  return PutLink(derivedLinks, linkID, speakerID, weight);
}

bool PV44Speaker::RemoveDerived(uint32 linkID) {
  SpeakerLink* link = TakeLink(derivedLinks, linkID);
  if (link == nullptr) return false;
  PraxDelete(link);
  return true;
}

void PV44Speaker::EmptyVirtual() {
  FreeAllOf<SpeakerLink>(virtualLinks);
  virtualWeightTotal = 0;
}

void PV44Speaker::EmptyDerived() { FreeAllOf<SpeakerLink>(derivedLinks); }

// Splits share in proportion to the link weights: 600 over weights 1 and 2 adds 200 and 400. The
// part of a missing target is dropped, not given to the others.
void PV44Speaker::DistributeToVirtuals(PV44Sonoplot* map, float share) {
  if (virtualWeightTotal <= 0) return;
  const float f = share / virtualWeightTotal;
  for (const Entry* e = First(virtualLinks); e != nullptr; e = e->iterNext) {
    const SpeakerLink* link = static_cast<const SpeakerLink*>(e->value);
    PV44Speaker* target = map->FindSpeaker(link->speakerID);
    if (target != nullptr) target->level += f * link->weight;
  }
}

// Weights are used as they are, without dividing by their sum, and the result is added to the
// level already there.
void PV44Speaker::AddDerivedLevels(PV44Sonoplot* map) {
  for (const Entry* e = First(derivedLinks); e != nullptr; e = e->iterNext) {
    const SpeakerLink* link = static_cast<const SpeakerLink*>(e->value);
    const PV44Speaker* source = map->FindSpeaker(link->speakerID);
    if (source != nullptr) level += source->level * link->weight;
  }
}

// ---- Triangles --------------------------------------------------------------------------------

float PV44Triset::Area(PV44Sonoplot* map) const {
  return prax::Area(map->FindSpeaker((uint32)corner[0]), map->FindSpeaker((uint32)corner[1]),
                    map->FindSpeaker((uint32)corner[2]));
}

bool PV44Triset::IsWithin(PV44Sonoplot* map, float x, float y, float weights[3]) const {
  const PV44Speaker* a = map->FindSpeaker((uint32)corner[0]);
  const PV44Speaker* b = map->FindSpeaker((uint32)corner[1]);
  const PV44Speaker* c = map->FindSpeaker((uint32)corner[2]);
  const float area = prax::Area(a, b, c);
  // Also covers a missing corner, for which Area answers 0, so the corners can be dereferenced
  // below.
  if (area == 0) return false;
  const float margin = 0.0001f;
  // A cheap bounding box test comes first; the margin keeps points on an edge from being lost to
  // rounding. Weights are left untouched on this exit.
  if (x < min3(a->x, b->x, c->x) - margin || x > max3(a->x, b->x, c->x) + margin ||
      y < min3(a->y, b->y, c->y) - margin || y > max3(a->y, b->y, c->y) + margin)
    return false;
  const PV44Speaker p(0, 0, -1, x, y, 1.0f);
  const float s = 1000.0f / area;
  // Each weight is the area with that corner replaced by the point, in thousandths of the whole;
  // dividing by the signed area makes corner order irrelevant. For (0,0), (1,0), (0,1) and the
  // point (0.25,0.25) the weights are 500, 250 and 250.
  const float w0 = floorf(prax::Area(&p, b, c) * s + 0.5f);
  const float w1 = floorf(prax::Area(a, &p, c) * s + 0.5f);
  // Taken as the remainder so that rounding can't move the sum off 1000. A negative weight means
  // the point lies outside.
  const float w2 = 1000.0f - (w0 + w1);
  weights[0] = w0;
  weights[1] = w1;
  weights[2] = w2;
  return w0 >= 0 && w1 >= 0 && w2 >= 0;
}

// ---- Maps -------------------------------------------------------------------------------------

PV44Sonoplot::~PV44Sonoplot() {
  // This table holds the same pointers as speakers, so it is emptied without freeing anything.
  localSpeakers.Clear(false);
  FreeAllOf<PV44Speaker>(speakers);
  FreeAllOf<PV44Triset>(trisets);
}

// Takes ownership: the point is freed on failure, so the caller must not use it after false. An
// old point with the same ID is deleted first, so point must not be the one already stored.
bool PV44Sonoplot::PutSpeaker(PV44Speaker* point) {
  if (point == nullptr) return false;
  RemoveSpeaker(point->id);
  if (speakers.Put(point->id, point) != 0) {
    PraxDelete(point);
    return false;
  }
  if (PV44Speaker::IsLocalDSP(point->type, point->output) && localSpeakers.Put(point->id, point) != 0) {
    RemoveSpeaker(point->id);
    return false;
  }
  return true;
}

bool PV44Sonoplot::RemoveSpeaker(uint32 pointID) {
  void* v = nullptr;
  if (speakers.Remove(pointID, v) != 0) return false;
  localSpeakers.Remove(pointID);
  PraxDelete(static_cast<PV44Speaker*>(v));
  return true;
}

PV44Speaker* PV44Sonoplot::FindSpeaker(uint32 pointID) { return Find<PV44Speaker>(speakers, pointID); }

bool PV44Sonoplot::ChangeSpeaker(uint32 pointID, uint32 type, int32 output, float x, float y,
                                 float attenuation) {
  PV44Speaker* s = FindSpeaker(pointID);
  if (s == nullptr) return false;
  const bool wasLocal = PV44Speaker::IsLocalDSP(s->type, s->output);
  s->SetType(type);
  s->output = output;
  s->x = x;
  s->y = y;
  s->attenuation = attenuation;
  // The local table is touched only when the new type or output changes whether the point belongs
  // in it.
  const bool isLocal = PV44Speaker::IsLocalDSP(s->type, s->output);
  if (isLocal == wasLocal) return true;
  if (isLocal) return localSpeakers.Put(pointID, s) == 0;
  localSpeakers.Remove(pointID);
  return true;
}

bool PV44Sonoplot::PutTriset(PV44Triset* triangle) {
  if (triangle == nullptr) return false;
  RemoveTriset(triangle->id);
  if (trisets.Put(triangle->id, triangle) != 0) {
    PraxDelete(triangle);
    return false;
  }
  return true;
}

bool PV44Sonoplot::RemoveTriset(uint32 trisetID) {
  void* v = nullptr;
  if (trisets.Remove(trisetID, v) != 0) return false;
  PV44Triset* t = static_cast<PV44Triset*>(v);
  // The players are told while the triangle still exists, before it is deleted.
  for (int32 b = gNumTrajectoryPlayers - 1; b >= 0 && gTrajectoryPlayers != nullptr; b--)
    gTrajectoryPlayers[b].ForgetTriset(t);
  PraxDelete(t);
  return true;
}

PV44Triset* PV44Sonoplot::FindTriset(uint32 trisetID) { return Find<PV44Triset>(trisets, trisetID); }

// The first match in table order wins, which settles points on a shared edge. After a null answer,
// weights may hold values from a rejected triangle.
PV44Triset* PV44Sonoplot::FindTrisetAtPoint(float x, float y, float weights[3]) {
  for (const Entry* e = First(trisets); e != nullptr; e = e->iterNext) {
    PV44Triset* t = static_cast<PV44Triset*>(e->value);
    if (t->IsWithin(this, x, y, weights)) return t;
  }
  return nullptr;
}

void PV44Sonoplot::Optimize() {
  localSpeakers.Clear(false);
  for (const Entry* e = First(speakers); e != nullptr; e = e->iterNext) {
    PV44Speaker* s = static_cast<PV44Speaker*>(e->value);
    if (PV44Speaker::IsLocalDSP(s->type, s->output)) localSpeakers.Put(s->id, s);
  }
}

// Only real points get a level: a share of 0.5 over four of them gives 125 each. With no real
// points or no positive share, all levels stay at zero.
void PV44Sonoplot::InitVols(float share) {
  int32 count = 0;
  for (const Entry* e = First(speakers); e != nullptr; e = e->iterNext) {
    PV44Speaker* s = static_cast<PV44Speaker*>(e->value);
    s->level = 0;
    if (s->type == kSpeakerReal) count++;
  }
  if (count <= 0 || share <= 0) return;
  const float each = share * 1000.0f / (float)count;
  for (const Entry* e = First(speakers); e != nullptr; e = e->iterNext) {
    PV44Speaker* s = static_cast<PV44Speaker*>(e->value);
    if (s->type == kSpeakerReal) s->level = each;
  }
}

void PV44Sonoplot::SpaceOut(int32 bus) {
  if (cpvMatrixLevel == nullptr || bus < 0 || bus >= numbuses) return;
  FadeLevelVector* row = &cpvMatrixLevel[bus];
  // Every point belongs to this frame, so the full table and the local one hold the same
  // points; the full table keeps the order the derived points depend on.
  for (const Entry* e = First(speakers); e != nullptr; e = e->iterNext) {
    PV44Speaker* s = static_cast<PV44Speaker*>(e->value);
    // Derived points add to their level here, so a second call without resetting levels would
    // count their sources twice. One that draws on another derived point sees its full level only
    // if that point comes earlier in the table.
    if (s->type == kSpeakerDerived) s->AddDerivedLevels(this);
  }
  // A separate pass, so all derived levels are complete before anything reaches the row. Virtual
  // points have no output of their own and are left out.
  for (const Entry* e = First(speakers); e != nullptr; e = e->iterNext) {
    const PV44Speaker* s = static_cast<const PV44Speaker*>(e->value);
    if ((s->type == kSpeakerReal || s->type == kSpeakerDerived) && s->output >= 0 &&
        s->output < totaloutputs)
      PRAX_AddLinFadeLevelValue(row, s->output, s->attenuation * s->level);
  }
}

void PRAX_Optimize() {
  if (gDoc == nullptr) return;
  for (const Entry* e = First(gDoc->sonoplots); e != nullptr; e = e->iterNext)
    static_cast<PV44Sonoplot*>(e->value)->Optimize();
}

}  // namespace prax
