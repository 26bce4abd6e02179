/*
 * Moves one sound source position per bus along a list of nodes and turns it into output levels in
 * the bus's row of cpvMatrixLevel. On a mixer tick PRAX_RunTrajectoryStep scales the time by the
 * rate and goes through Run to DoUpdate, which walks the nodes and blends two neighbours; SpaceOut
 * then rebuilds the row and RenderMap adds each map's share. Host writes change fields directly or
 * leave pending values that ExpandPendingRepetitions resolves later, so code that tests the
 * remaining time has to expand them first. Players hold plain pointers to nodes, maps and trisets,
 * so edits to those structures have to correct the players in gTrajectoryPlayers as well.
 */
#include "kz700/prax/PraxTrajectory.h"

#include <math.h>

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/subsys/HostSupport.h"

namespace prax {

PV44TrajectoryPlayer* gTrajectoryPlayers = nullptr;
int32 gNumTrajectoryPlayers = 0;

namespace {

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

template <typename F>
void ForEachPlayer(F f) {
  // The null test covers the time before the array exists and while NewTrajectoryPlayerArray is
  // still building it.
  for (int32 b = 0; gTrajectoryPlayers != nullptr && b < gNumTrajectoryPlayers; b++) f(gTrajectoryPlayers[b]);
}

}  // namespace

// ---- Trajectories -----------------------------------------------------------------------------

void PV44Trajectory::MakeEmpty() {
  // No player may keep standing on a node that goes.
  ForEachPlayer([this](PV44TrajectoryPlayer& p) {
    if (p.trajectory != this) return;
    // The player keeps its trajectory pointer. With no current node, DoUpdate begins again at the
    // head once nodes have been added.
    p.currentNode = nullptr;
    p.segmentLeft = 0;
  });
  while (nodes.head != nullptr) PraxDelete(static_cast<trajectorynode*>(LList_RemoveAfter(&nodes, nullptr)));
  LList_Init(&nodes);
  totalDuration = 0;
}

namespace {

void SetValues(trajectorynode* n, float x, float y, float pan, float divergence, float level, float duration) {
  n->x = x;
  n->y = y;
  n->pan = pan;
  n->divergence = divergence;
  n->level = level;
  n->duration = duration;
}

}  // namespace

// Without memory the list and the total stay as they were. Players already on the trajectory are
// not moved by an insertion.
int PV44Trajectory::AddNode(float x, float y, float pan, float divergence, float level,
                            float duration, int32 index) {
  trajectorynode* n = PraxNew<trajectorynode>();
  if (n == nullptr) return -1;
  SetValues(n, x, y, pan, divergence, level, duration);
  // totalDuration is a running sum, corrected by each method that adds, changes or removes a node.
  // Repetition counts and start fractions are scaled by it.
  totalDuration += duration;
  if (index < 0)
    LList_Add(&nodes, n);
  else
    LList_Insert(&nodes, index, n);
  return 0;
}

int PV44Trajectory::SetNode(float x, float y, float pan, float divergence, float level,
                            float duration, int32 index) {
  trajectorynode* n = Nth(index);
  if (n == nullptr) return -1;
  // Taken before SetValues overwrites the old duration. A total of 500 with a node going from 200
  // to 350 becomes 650.
  totalDuration += duration - n->duration;
  SetValues(n, x, y, pan, divergence, level, duration);
  return 0;
}

void PV44Trajectory::SetNodeLocation(int32 index, float x, float y) {
  trajectorynode* n = Nth(index);
  if (n == nullptr) return;
  n->x = x;
  n->y = y;
}

void PV44Trajectory::SetNodeDuration(int32 index, float duration) {
  trajectorynode* n = Nth(index);
  if (n == nullptr) return;
  totalDuration += duration - n->duration;
  n->duration = duration;
}

void PV44Trajectory::DeleteNodes(int32 first, int32 count) {
  // prev is the node in front of the range and stays put while its successors are unlinked one by
  // one; null means deleting from the head. A first below 1 counts as the head.
  listelem* prev = first < 1 ? nullptr : LList_Nth(&nodes, first - 1);
  if (first >= 1 && prev == nullptr) return;
  for (int32 k = 0; k < count; k++) {
    listelem* victim = prev != nullptr ? prev->next : nodes.head;
    // A count that reaches past the end deletes up to the last node and stops.
    if (victim == nullptr) break;
    trajectorynode* n = static_cast<trajectorynode*>(victim);
    trajectorynode* following = static_cast<trajectorynode*>(n->next);
    // Players are moved while n is still linked and readable. When n was the last node they get a
    // null node and no segment time, and the next step starts from the head.
    ForEachPlayer([&](PV44TrajectoryPlayer& p) {
      if (p.currentNode != n) return;
      p.currentNode = following;
      p.segmentLeft = following != nullptr ? following->duration : 0;
    });
    totalDuration -= n->duration;
    LList_RemoveAfter(&nodes, prev);
    PraxDelete(n);
  }
}

// ---- Players ----------------------------------------------------------------------------------

void PV44TrajectoryPlayer::SetPlayerMatrix(float xs, float ys, float rotationDegrees) {
  xScale = xs;
  yScale = ys;
  rotation = rotationDegrees;
  // The factor is pi / 180, since cosf and sinf take radians.
  const float a = rotationDegrees * 0.017453292222222222f;
  const float c = cosf(a), s = sinf(a);
  m00 = xs * c;
  m01 = -(xs * s);
  m10 = ys * s;
  m11 = ys * c;
}

// Offsets are added after rotation and scale, so they are not rotated. This applies to node
// positions; a position given to SetPos is used as it is.
void PV44TrajectoryPlayer::Transform(const trajectorynode* n, float* px, float* py) const {
  *px = m00 * n->x + m01 * n->y + xOffset;
  *py = m10 * n->x + m11 * n->y + yOffset;
}

void PV44TrajectoryPlayer::SetPos(float px, float py, float pan, float divergence, float level) {
  x = px;
  y = py;
  panBase = pan;
  divergenceBase = divergence;
  levelBase = level;
  // The offsets left by the last node blend are neutralised, so the render below uses the bases
  // just given and nothing of the old trajectory.
  panOffset = divergenceOffset = 0;
  levelFactor = 1;
  remaining = 0;
  owner = -1;
  SpaceOut();
}

void PV44TrajectoryPlayer::Start(PV44Trajectory* t, int32 newOwner) {
  // A refused start leaves the player untouched, including its old trajectory and owner.
  if (t == nullptr || t->Count() < 2) return;
  trajectory = t;
  trajectorynode* head = t->Head();
  // Neither remaining nor elapsed is set here, so callers decide how long play lasts and where its
  // clock stands.
  segmentLeft = head->duration;
  owner = newOwner;
  currentNode = head;
  paused = false;
  Transform(head, &x, &y);
  SpaceOut();
}

void PV44TrajectoryPlayer::StartFromTop(PV44Sonoplot* map, PV44Trajectory* t, int32 newOwner) {
  SetPlayerMatrix(1, 1, 0);
  trajectory = t;
  mapA = mapB = map;
  // Remembered trisets belong to the previous maps and must not be tried against the new one.
  trisetA = trisetB = nullptr;
  // Set here as well because Start refuses a trajectory of one node; DoUpdate can then still hold
  // the player on that node.
  currentNode = t != nullptr ? t->Head() : nullptr;
  remaining = -1;
  elapsed = 0;
  segmentLeft = 0;
  Start(t, newOwner);
}

void PV44TrajectoryPlayer::StartAtOffset(PV44Trajectory* t, float offset, int32 newOwner) {
  Start(t, newOwner);
  // An offset of 200 at rate 50 plays 100. Run does nothing while remaining is 0, so the player
  // must already have play time for the offset to count.
  Run(offset * rate / 100.0f);
}

void PV44TrajectoryPlayer::Run(float step) {
  // Expanded before the test, because a pending repetition count can turn a stopped player into a
  // playing one.
  ExpandPendingRepetitions();
  if (remaining == 0 || paused || held) return;
  DoUpdate(step);
}

// Turns repetitions and start fraction into times, using the trajectory's length at this moment
// rather than at the write. Below 0 means nothing is pending. 2.5 repetitions of a trajectory of
// 400 give 1000 of play time.
void PV44TrajectoryPlayer::ExpandPendingRepetitions() {
  if (pendingRepetitions >= 0) {
    remaining = trajectory != nullptr ? pendingRepetitions * trajectory->totalDuration : 0;
    // No trajectory, or one without length, leaves nothing to play, so the owner is let go.
    if (remaining == 0) owner = -1;
    pendingRepetitions = -1;
  }
  if (pendingStart >= 0) {
    elapsed = trajectory != nullptr ? pendingStart * trajectory->totalDuration : 0;
    // Cleared before the rebuild, because RethinkPlayerState calls this method again and would
    // otherwise recurse without end.
    pendingStart = -1;
    RethinkPlayerState();
  }
}

// Finds the node for the elapsed time by replaying from the head. Pause, hold and remaining are
// set aside for the replay: Run would refuse a paused, held or stopped player, and a limited play
// would be used up by time it has already spent.
void PV44TrajectoryPlayer::RethinkPlayerState() {
  ExpandPendingRepetitions();
  const bool keptPaused = paused, keptHeld = held;
  const float keptRemaining = remaining;
  float t = elapsed;
  // Folds the time into one round, so 950 in a trajectory of 400 replays 150. The length test
  // keeps fmodf from dividing by zero.
  if (trajectory != nullptr && trajectory->totalDuration > 0) t = fmodf(t, trajectory->totalDuration);
  currentNode = trajectory != nullptr ? trajectory->Head() : nullptr;
  segmentLeft = 0;
  elapsed = 0;
  // Endless for the replay, so DoUpdate neither charges play time nor drops the owner.
  remaining = -1;
  paused = held = false;
  if (trajectory != nullptr) Start(trajectory, owner);
  Run(t);
  paused = keptPaused;
  held = keptHeld;
  remaining = keptRemaining;
}

// Advances by step, crossing as many nodes as it covers, then blends and renders. A step of 0
// still recomputes the position, which is how a changed matrix or offset reaches the output.
// Unlike Run it does not test for pause or hold.
void PV44TrajectoryPlayer::DoUpdate(float step) {
  ExpandPendingRepetitions();
  // A limited play cannot advance past its end; 0 and negative values of remaining are left out on
  // purpose.
  if (remaining > 0 && step > remaining) step = remaining;
  if (trajectory != nullptr && trajectory->Count() > 0 && step > segmentLeft) {
    const trajectorynode* firstNext = nullptr;
    // Tells whether a node entered in this call takes time. If one does, the step shrinks each
    // round and may circle the trajectory several times; if none does, the loop would never end.
    bool metDuration = false;
    // With 30 left on the current node, a step of 100 and a next node of 200, the crossing leaves
    // a step of 70, and then 130 of the 200 remain. A step exactly equal to the time left does not
    // cross; the blend then already stands on the next node.
    while (step > segmentLeft) {
      if (remaining > 0) {
        remaining -= segmentLeft;
        if (remaining < 0) {
          remaining = 0;
          owner = -1;
        }
      }
      elapsed += segmentLeft;
      trajectorynode* next =
          currentNode != nullptr ? static_cast<trajectorynode*>(currentNode->next) : trajectory->Head();
      if (next == nullptr) {
        if (remaining == 0) {
          // A limited play whose time has run out (or a stopped player driven directly) stays
          // on the last node.
          segmentLeft = 0;
          step = 0;
          break;
        }
        next = trajectory->Head();
        // Elapsed time counts within the current round, so it restarts with the head.
        elapsed = 0;
      }
      step -= segmentLeft;
      if (firstNext == nullptr) {
        firstNext = next;
      } else if (next == firstNext && !metDuration) {
        // Every node met has no duration: one round is enough.
        currentNode = next;
        segmentLeft = next->duration;
        step = 0;
        break;
      }
      if (next->duration > 0) metDuration = true;
      currentNode = next;
      segmentLeft = next->duration;
    }
  }
  segmentLeft -= step;
  elapsed += step;
  if (remaining > 0) {
    remaining -= step;
    if (remaining < 0) {
      remaining = 0;
      owner = -1;
    }
  }
  if (currentNode != nullptr) {
    const trajectorynode* n = currentNode;
    // The last node blends with itself, so its duration is a wait at that spot before the next
    // round.
    const trajectorynode* t = n->next != nullptr ? static_cast<const trajectorynode*>(n->next) : n;
    // Weight of the current node, falling from 1 to 0 over the segment: 130 left of 200 gives
    // 0.65. A node without duration yields 0, which avoids the division and places the player on
    // its successor.
    const float b = n->duration > 0 ? segmentLeft / n->duration : 0;
    float nx, ny, tx, ty;
    Transform(n, &nx, &ny);
    Transform(t, &tx, &ty);
    x = b * nx + (1 - b) * tx;
    y = b * ny + (1 - b) * ty;
    // Pan and divergence become offsets that SpaceOut adds to the bases, while the level becomes a
    // factor.
    panOffset = b * n->pan + (1 - b) * t->pan;
    divergenceOffset = b * n->divergence + (1 - b) * t->divergence;
    levelFactor = b * n->level + (1 - b) * t->level;
  }
  SpaceOut();
}

void PV44TrajectoryPlayer::SetTrajectory(PV44Trajectory* t) {
  // Setting the same trajectory again does not disturb its progress.
  if (t == trajectory) return;
  trajectory = t;
  // A depth above 0 makes SpaceOut return early, so the renders inside the rebuild write nothing.
  // The elapsed time carries over, folded into the new trajectory's length.
  rethinkDepth++;
  RethinkPlayerState();
  rethinkDepth--;
}

PV44Triset* PV44TrajectoryPlayer::FindTriset(int mapIndex, float px, float py, float weights[3]) {
  PV44Sonoplot* map = mapIndex == 0 ? mapA : mapB;
  if (map == nullptr) return nullptr;
  PV44Triset* last = mapIndex == 0 ? trisetA : trisetB;
  // The triset of the last render is tried first, since a moving point often stays inside it and
  // the search through the map is then spared.
  if (last != nullptr && last->IsWithin(map, px, py, weights)) return last;
  return map->FindTrisetAtPoint(px, py, weights);
}

// Must run before a triset is destroyed, because FindTriset dereferences the remembered pointer.
// Both slots are tested, as both may refer to the same map.
void PV44TrajectoryPlayer::ForgetTriset(const PV44Triset* t) {
  if (trisetA == t) trisetA = nullptr;
  if (trisetB == t) trisetB = nullptr;
}

void PV44TrajectoryPlayer::ForgetAllDatabaseStructures() {
  mapA = mapB = nullptr;
  trajectory = nullptr;
  currentNode = nullptr;
  trisetA = trisetB = nullptr;
}

// The position and current node stay, so the source remains where it stood. A pending start
// fraction also survives, which the category 5 host write depends on.
void PV44TrajectoryPlayer::Stop() {
  remaining = 0;
  paused = false;
  owner = -1;
}

void PV44TrajectoryPlayer::RenderMap(PV44Sonoplot* map, int mapIndex, float weight, float d, float g) {
  float w[3];
  PV44Triset* t = FindTriset(mapIndex, x, y, w);
  // A point outside the map's trisets adds nothing to the row.
  if (t == nullptr) return;
  // The level is split in two: the divergence part d goes to the map here, and the rest, 1 - d, is
  // shared among the triset's corners below.
  map->InitVols(d * weight * g);
  (mapIndex == 0 ? trisetA : trisetB) = t;
  PV44Speaker* corners[3];
  // Starts at 1000 and loses the weight of each silent corner, so one silent corner of weight 250
  // leaves 750. Missing corners lower n but not the total.
  float total = 1000;
  int n = 0;
  for (int k = 0; k < 3; k++) {
    corners[k] = map->FindSpeaker((uint32)t->corner[k]);
    if (corners[k] == nullptr) continue;
    if (corners[k]->type == kSpeakerSilent)
      total -= w[k];
    else
      n++;
  }
  if (n > 0) {
    float c = 1;
    // With fewer than three sounding corners the shares are scaled by a gain read from the default
    // taper, at a position proportional to the weight left.
    if (n != 3) {
      const Taper* def = global_tapers[0];
      const float p0 = def != nullptr && def->lut_db_to_mm != nullptr ? def->lut_db_to_mm[2000] : 0;
      int32 k = (int32)(total * p0 * 0.001f);
      // Keeps the position within the taper's steps, 0 to 2000. Without a taper p0 is 0 and so is
      // k.
      k = k < 0 ? 0 : (k > 2000 ? 2000 : k);
      c = DecibelsToPowerRatio(DefaultTaperDB(k));
    }
    for (int k = 0; k < 3; k++) {
      PV44Speaker* s = corners[k];
      if (s == nullptr) continue;
      const float share = (1 - d) * weight * g * w[k] * c;
      if (s->type == kSpeakerReal)
        s->level += share;
      else if (s->type == kSpeakerVirtual)
        s->DistributeToVirtuals(map, share);
    }
  }
  map->SpaceOut(bus);
}

// Rebuilds the bus's row from nothing for the current position, pan, divergence and level. It does
// nothing during a silent rebuild, before the matrix exists, or for a bus out of range.
void PV44TrajectoryPlayer::SpaceOut() {
  if (rethinkDepth > 0 || cpvMatrixLevel == nullptr || bus < 0 || bus >= numbuses) return;
  FadeLevelVector* row = &cpvMatrixLevel[bus];
  float weightA = 0, weightB = 0;
  if (mapB == nullptr) {
    // With a single map the pan is ignored and that map gets the full level.
    weightA = 1;
  } else if (mapA == nullptr) {
    weightB = 1;
  } else {
    // A base of 0.5 and an offset of 0.3 give map A 0.2 and map B 0.8. A sum of 1.3 is clamped to
    // 1, and map A is then skipped.
    const float p = Clamp01(panOffset + panBase);
    weightA = 1 - p;
    weightB = p;
  }
  const float d = Clamp01(divergenceOffset + divergenceBase);
  const float g = levelFactor * levelBase;
  // Cleared before rendering, so outputs the new position does not reach keep nothing of the old
  // one.
  PRAX_FillFadeLevelValue(row, 0);
  for (int32 i = 0; i < row->count; i++) row->records[i].gain = 0;
  if (mapA != nullptr && weightA != 0) RenderMap(mapA, 0, weightA, d, g);
  if (mapB != nullptr && weightB != 0) RenderMap(mapB, 1, weightB, d, g);
  // Done once, after both maps have put their shares in.
  PRAX_ConvertLinFadeLevelValue(row);
}

// ---- The array and the bus functions ----------------------------------------------------------

PV44TrajectoryPlayer* NewTrajectoryPlayerArray(int32 count) {
  if (count <= 0) return nullptr;
  PV44TrajectoryPlayer* players = PraxNewArray<PV44TrajectoryPlayer>((uint32)count);
  if (players == nullptr) return nullptr;
  PV44Sonoplot* firstMap = nullptr;
  PV44Trajectory* firstTrajectory = nullptr;
  if (gDoc != nullptr) {
    if (const JHashtable::Entry* e = gDoc->sonoplots.GetEntryAt(0)) firstMap = static_cast<PV44Sonoplot*>(e->value);
    if (const JHashtable::Entry* e = gDoc->trajectories.GetEntryAt(0))
      firstTrajectory = static_cast<PV44Trajectory*>(e->value);
  }
  for (int32 b = 0; b < count; b++) {
    PV44TrajectoryPlayer& p = players[b];
    p.bus = b;
    if (p.mapA != firstMap) {
      p.mapA = firstMap;
      p.trisetA = p.trisetB = nullptr;
    }
    // SetTrajectory rebuilds without output, and the new players stay stopped because remaining
    // starts at 0.
    p.SetTrajectory(firstTrajectory);
  }
  return players;
}

bool PRAX_TrajectoryConfig(int32 buses) {
  PRAX_TrajectoryFree();
  if (buses <= 0) return true;
  // The players render only once the array is in place, so they are built without output.
  gTrajectoryPlayers = NewTrajectoryPlayerArray(buses);
  if (gTrajectoryPlayers == nullptr) return false;
  // Set after the allocation has succeeded; a failure leaves null and 0, which TrajectoryPlayerFor
  // answers with no player.
  gNumTrajectoryPlayers = buses;
  return true;
}

void PRAX_TrajectoryFree() {
  PraxDeleteArray(gTrajectoryPlayers);
  gTrajectoryPlayers = nullptr;
  gNumTrajectoryPlayers = 0;
}

PV44TrajectoryPlayer* TrajectoryPlayerFor(int32 bus) {
  // Checked against both counts, as numbuses and the size of the array are held separately.
  if (gTrajectoryPlayers == nullptr || bus < 0 || bus >= numbuses || bus >= gNumTrajectoryPlayers)
    return nullptr;
  return &gTrajectoryPlayers[bus];
}

bool PRAX_GetSonoplotNum(int32 bus, float* value, int mapIndex) {
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus);
  if (p == nullptr) return false;
  const PV44Sonoplot* map = mapIndex == 0 ? p->mapA : p->mapB;
  *value = map != nullptr ? (float)map->id : 0.0f;
  return true;
}

namespace {

void SetMap(PV44TrajectoryPlayer* p, PV44Sonoplot* map, int mapIndex) {
  PV44Sonoplot*& slot = mapIndex == 0 ? p->mapA : p->mapB;
  if (slot == map) return;
  slot = map;
  // Both remembered trisets are dropped, even if one slot changed; the cost is a fresh search.
  // Nothing is rendered here, so the new map shows at the next render.
  p->trisetA = p->trisetB = nullptr;
}

PV44Sonoplot* FindMap(int32 id) {
  if (gDoc == nullptr) return nullptr;
  void** v = gDoc->sonoplots.GetValue((uint32)id);
  return v != nullptr ? static_cast<PV44Sonoplot*>(*v) : nullptr;
}

PV44Trajectory* FindTrajectory(int32 id) {
  if (gDoc == nullptr) return nullptr;
  void** v = gDoc->trajectories.GetValue((uint32)id);
  return v != nullptr ? static_cast<PV44Trajectory*>(*v) : nullptr;
}

// Range: the buses of a cancel or pause; false without players.
bool Range(int32 first, int32* count, int32* from, int32* to) {
  if (gTrajectoryPlayers == nullptr) {
    if (count != nullptr) *count = 0;
    return false;
  }
  const int32 n = numbuses < gNumTrajectoryPlayers ? numbuses : gNumTrajectoryPlayers;
  int32 a = first < 0 ? 0 : first;
  // The sum is compared in 64 bits, so a huge count cannot overflow and ends at n. The end is
  // counted from the unclamped first: first -2 with count 5 covers buses 0 to 2.
  int32 b = (count == nullptr || *count <= 0) ? n : (int32)((int64_t)first + *count < n ? first + *count : n);
  // A first beyond the last bus gives an empty range and a count of 0.
  if (a > b) a = b;
  if (count != nullptr) *count = b - a;
  *from = a;
  *to = b;
  return true;
}

}  // namespace

void PRAX_SetSonoplotNum(int32 bus, int32 mapID, int mapIndex) {
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus);
  PV44Sonoplot* map = FindMap(mapID);
  if (p != nullptr && map != nullptr) SetMap(p, map, mapIndex);
}

PV44Sonoplot* PRAX_FillSonoplotNum(int32 mapID, int mapIndex) {
  PV44Sonoplot* map = FindMap(mapID);
  if (map == nullptr) return nullptr;
  for (int32 b = 0; b < numbuses; b++)
    if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(b)) SetMap(p, map, mapIndex);
  return map;
}

void PRAX_SetSonoplotRate(int32 bus, float rate) {
  if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus)) p->rate = rate;
}

bool PRAX_GetSonoplotRate(int32 bus, float* value) {
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus);
  if (p == nullptr) return false;
  *value = p->rate;
  return true;
}

void Trajectory_Cancel(int32 owner, int32 first, int32* count) {
  int32 from, to;
  if (!Range(first, count, &from, &to)) return;
  for (int32 b = from; b < to; b++) {
    PV44TrajectoryPlayer& p = gTrajectoryPlayers[b];
    if (owner < 0 || p.owner == owner) p.Stop();
  }
}

void Trajectory_SetPaused(bool paused, int32 first, int32* count) {
  int32 from, to;
  if (!Range(first, count, &from, &to)) return;
  // The play time is left alone, so play resumes where it stopped. The separate held flag is not
  // affected.
  for (int32 b = from; b < to; b++) gTrajectoryPlayers[b].paused = paused;
}

bool PRAX_RunTrajectoryStep(int32 bus, int32 elapsedTicks) {
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus);
  if (p == nullptr) return false;
  p->ExpandPendingRepetitions();
  if (p->remaining == 0) return false;
  // Ticks times a percentage give hundredths of a tick: 2 ticks at rate 100 are a step of 200.
  p->Run((float)elapsedTicks * p->rate);
  // A paused or held player also answers true although Run did nothing, so its row is not handed
  // over to the usual fade.
  return true;
}

// ---- Host view --------------------------------------------------------------------------------

namespace {

// Negative values become 0, because converting a negative float to an unsigned integer is
// undefined in C++.
uint32 Trunc(float v) { return v <= 0 ? 0 : (uint32)v; }
// Host reals are unsigned with a bias of 10000 and four decimals: 100000000 is 0 and 100010000 is
// 1. HostBiased is the inverse.
float HostReal(uint32 value) { return (float)((double)value / 10000.0 - 10000.0); }
uint32 HostBiased(float v) { return Trunc((v + 10000.0f) * 10000.0f); }
float Total(const PV44TrajectoryPlayer* p) { return p->trajectory != nullptr ? p->trajectory->totalDuration : 0; }

// Null for a category without a default, which callers in space 7 use to reject the point.
int32* DefaultOf(PV44TrajectoryPlayer* p, int32 category) {
  switch (category) {
    case 3: return &p->defaultRepetitions;
    case 4: return &p->defaultPlayTime;
    case 5: return &p->defaultStartFraction;
    case 6: return &p->defaultStartPosition;
    default: return nullptr;
  }
}

// PlayerField: a space 3 write. *changes tells whether the output must be redone.
bool SetPlayerField(PV44TrajectoryPlayer* p, const PV44ControlPointSpec& spec, uint32 value,
                    int32 owner, bool inSubcueReport, bool* changes) {
  *changes = false;
  switch (spec.category) {
    case 1:
      // x is in the upper 16 bits and y in the lower, in steps of 1/32 from -1000, so 32000 is 0.
      // SetPos renders by itself, so *changes stays false.
      p->SetPos((float)(value >> 16) * 0.03125f - 1000.0f, (float)(value & 0xFFFF) * 0.03125f - 1000.0f,
                0.5f, 0, 1.0f);
      return true;
    // Ids are sent plus one to leave 0 for none. An unknown id also ends up as no trajectory.
    case 2: p->SetTrajectory(value == 0 ? nullptr : FindTrajectory((int32)value - 1)); return true;
    case 3:
    case 4: {
      // 2 stands for the stored default, put in place before decoding: 0 is endless, 1 is stopped,
      // and from 3 on the amount is value - 3. The initial repetition default of 10003 thus means
      // one round.
      if (value == 2) value = (uint32)*DefaultOf(p, spec.category);
      if (value == 0) {
        p->remaining = -1;
        p->owner = owner;
        *changes = true;
      } else if (value == 1) {
        *changes = p->remaining != 0;
        p->remaining = 0;
        p->owner = -1;
      } else if (spec.category == 3) {
        if (value == 3) {
          p->remaining = 0;
          p->owner = -1;
        } else {
          // Kept pending until the next tick or update, when the trajectory's length is looked up;
          // 25003 is 2.5 rounds.
          p->pendingRepetitions = (float)((double)(value - 3) / 10000.0);
          p->owner = owner;
        }
        *changes = p->remaining != 0;
      } else {
        // Drops a waiting repetition count, which would otherwise overwrite this play time at the
        // next expansion.
        p->pendingRepetitions = -1;
        p->owner = owner;
        p->remaining = (float)(value - 3) * p->rate / 100.0f;
        *changes = p->remaining != 0;
      }
      return true;
    }
    case 5: {
      const int32 d = p->defaultStartFraction;
      // The default may itself be 0 or 1, so the substituted value goes through the same branches
      // as a written one.
      if (value == 2) value = (uint32)d;
      if (value == 1) {
        p->elapsed = 0;
        p->RethinkPlayerState();
      } else if (value == 0) {
        p->pendingStart = d == 0 ? 0 : (float)((double)(d - 1) / 10000.0);
      } else {
        p->pendingStart = (float)((double)(value - 1) / 10000.0);
      }
      // Outside a subcue report the write moves the player without playing on; the pending
      // fraction set above is still applied later.
      if (!inSubcueReport) p->Stop();
      return true;
    }
    case 6:
      if (value == 0 || value == 2) value = (uint32)p->defaultStartPosition;
      p->elapsed = value == 0 ? 0 : (float)(value - 1);
      // Cleared first, because RethinkPlayerState expands pending values and would replace the
      // elapsed time just written.
      p->pendingStart = -1;
      p->RethinkPlayerState();
      return true;
    case 7:
      // Marking the change leads to a DoUpdate(0), which transforms the current node with the new
      // matrix.
      p->SetPlayerMatrix(p->xScale, p->yScale, HostReal(value));
      *changes = true;
      return true;
    case 8:
      if (spec.index1 == 0)
        p->SetPlayerMatrix(HostReal(value), p->yScale, p->rotation);
      else
        p->SetPlayerMatrix(p->xScale, HostReal(value), p->rotation);
      *changes = true;
      return true;
    case 9:
      (spec.index1 == 0 ? p->xOffset : p->yOffset) = HostReal(value);
      *changes = true;
      return true;
    case 10: p->rate = (float)((double)value / 10000.0); return true;
    case 11: p->panBase = (float)((double)value / 10000.0); return true;
    case 12: p->divergenceBase = (float)((double)value / 10000.0); return true;
    case 13: p->levelBase = (float)((double)value / 10000.0); return true;
    // Inverted on the host side: 1 is running and 0 is paused.
    case 14: p->paused = value == 0; return true;
    case 15: {
      PV44Sonoplot* map = value == 0 ? nullptr : FindMap((int32)value - 1);
      SetMap(p, map, spec.index1 == 0 ? 0 : 1);
      return true;
    }
    // A hold is independent of pause, and Stop does not release it.
    case 16: p->held = value != 0; return true;
    case 17: p->hostFlag = value != 0; return true;
    default: return false;
  }
}

}  // namespace

bool PRAX_GetTrajectoryPlayerValue(int space, const PV44ControlPointSpec& spec, uint32* value,
                                   bool inCapture) {
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(spec.index0);
  if (p == nullptr || (space != 3 && space != 7)) return false;
  if (space == 7) {
    const int32* d = DefaultOf(p, spec.category);
    if (d == nullptr) return false;
    *value = (uint32)*d;
    return true;
  }
  const float total = Total(p);
  switch (spec.category) {
    case 1: *value = (Trunc((p->x + 1000) * 32) << 16) | (Trunc((p->y + 1000) * 32) & 0xFFFF); return true;
    case 2: *value = p->trajectory != nullptr ? p->trajectory->id + 1 : 0; return true;
    // The inverse of the write: a remaining time of 15000 in a trajectory of 10000 reads 15003,
    // that is 1.5 rounds. Without a length it reads as stopped.
    case 3:
      *value = p->remaining < 0 ? 0
               : p->remaining == 0 ? 1
               : total > 0 ? Trunc(p->remaining / (total / 10000.0f)) + 3
                           : 1;
      return true;
    case 4: *value = p->remaining < 0 ? 0 : p->remaining == 0 ? 1 : Trunc(p->remaining) + 3; return true;
    case 5: *value = total > 0 ? Trunc(p->elapsed * 10000.0f / total) + 1 : 1; return true;
    case 6: *value = Trunc(p->elapsed) + 1; return true;
    case 7: *value = HostBiased(p->rotation); return true;
    case 8: *value = HostBiased(spec.index1 == 0 ? p->xScale : p->yScale); return true;
    case 9: *value = HostBiased(spec.index1 == 0 ? p->xOffset : p->yOffset); return true;
    case 10: *value = Trunc(p->rate * 10000.0f); return true;
    case 11: *value = Trunc(p->panBase * 10000.0f); return true;
    case 12: *value = Trunc(p->divergenceBase * 10000.0f); return true;
    case 13: *value = Trunc(p->levelBase * 10000.0f); return true;
    // A capture reads the player as running even while it is paused.
    case 14: *value = (inCapture || !p->paused) ? 1 : 0; return true;
    case 15: {
      const PV44Sonoplot* map = spec.index1 == 0 ? p->mapA : p->mapB;
      *value = map != nullptr ? map->id + 1 : 0;
      return true;
    }
    case 16: *value = p->held ? 1 : 0; return true;
    case 17: *value = p->hostFlag ? 1 : 0; return true;
    default: return false;
  }
}

bool PRAX_SetTrajectoryPlayerValue(int space, const PV44ControlPointSpec& spec, uint32 value,
                                   int32 owner, bool inRecall, bool inSubcueReport,
                                   bool* changesOutput) {
  // Lets callers pass null for changesOutput while the code below writes through one pointer.
  bool scratch = false;
  bool* changes = changesOutput != nullptr ? changesOutput : &scratch;
  *changes = false;
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(spec.index0);
  if (p == nullptr) return false;
  if (space == 7) {
    int32* d = DefaultOf(p, spec.category);
    if (d == nullptr) return false;
    *d = (int32)value;
    // A default recalled by a cue takes effect at once.
    if (inRecall) SetPlayerField(p, spec, value, owner, inSubcueReport, changes);
    return true;
  }
  if (space != 3) return false;
  return SetPlayerField(p, spec, value, owner, inSubcueReport, changes);
}

void PRAX_UpdateTrajectoryPlayer(int32 bus) {
  // Calls DoUpdate rather than Run, so paused, held and stopped players are brought up to date
  // too.
  if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus)) p->DoUpdate(0);
}

bool (*PRAX_SubcueReportBatchOpen)() = nullptr;

bool PRAX_TrajectoryHostGet3(const PV44ControlPointSpec& spec, uint32* value) {
  return PRAX_GetTrajectoryPlayerValue(3, spec, value, IsInCapture());
}

bool PRAX_TrajectoryHostSet3(const PV44ControlPointSpec& spec, uint32 value, int32 owner) {
  const bool inSubcueReport = PRAX_SubcueReportBatchOpen != nullptr && PRAX_SubcueReportBatchOpen();
  bool changes = false;
  // False covers both a refused write and an accepted one that needs no update afterwards.
  return PRAX_SetTrajectoryPlayerValue(3, spec, value, owner, false, inSubcueReport, &changes) && changes;
}

bool PRAX_TrajectoryHostGet7(const PV44ControlPointSpec& spec, uint32* value) {
  return PRAX_GetTrajectoryPlayerValue(7, spec, value, false);
}

bool PRAX_TrajectoryHostSet7(const PV44ControlPointSpec& spec, uint32 value, int32 owner) {
  bool changes = false;
  // With inRecall false the value is stored without being applied, so changes stays false and so
  // does the answer.
  return PRAX_SetTrajectoryPlayerValue(7, spec, value, owner, false, false, &changes) && changes;
}

}  // namespace prax
