/*
 * Keeps the show document in six id-keyed tables and holds the players' references to it in step.
 * Functions such as NewCue build an object, hand it to a Doc_Put function and return what a lookup
 * then finds, so a store that failed comes back as null. A put gives the table ownership and frees
 * what the id held before; without a document it raises an alert and leaves the object with its
 * caller. Edits to a cue list also correct the positions held by the players on that list.
 */
#include "kz700/prax/PraxDocument.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/SysSub.h"

namespace prax {

PV44Document* gDoc = nullptr;
// Lives outside the document's tables, so freeing a document does not touch it; PRAX_InitCues
// makes it and PRAX_FreeCues frees it.
PV44ExternalSubcue* gAuditionExternal = nullptr;

namespace {

// The cast is unchecked: T must be the type that the put function for this table stores.
template <typename T>
T* Lookup(JHashtable* table, int32 id) {
  if (gDoc == nullptr) return nullptr;
  void** v = table->GetValue((uint32)id);
  return v != nullptr ? static_cast<T*>(*v) : nullptr;
}

// Put: frees what the key holds, then stores the value (or removes the key for null).
template <typename T>
void Put(JHashtable* table, int32 id, T* value, void (*release)(T*)) {
  // The value must not be the object already stored under this id, because the old one is freed
  // before the new one goes in.
  void* old = nullptr;
  if (table->Remove((uint32)id, old) == 0) release(static_cast<T*>(old));
  // A failed store frees the new value as well. Either way the caller has given it up and must
  // look it up again before using it.
  if (value != nullptr && table->Put((uint32)id, value) != 0) {
    _FailedToCreate("document entry");
    release(value);
  }
}

// Takes entry 0 until the table is empty, so no position has to survive a removal. Each key is
// removed before its value is released, so a lookup made during the release cannot find the dying
// object.
template <typename T>
void FreeAll(JHashtable* table, void (*release)(T*)) {
  while (!table->IsEmpty()) {
    uint32 key = 0;
    table->GetKeyAt(0, key);
    void* v = nullptr;
    table->Remove(key, v);
    release(static_cast<T*>(v));
  }
}

// Gives Put and FreeAll a plain function pointer for the types that need no more than their
// destructor.
template <typename T>
void Release(T* object) {
  PraxDelete(object);
}

// A null player array means no calls, so documents can be made and freed while there are no
// trajectory players.
template <typename F>
void ForEachTrajectoryPlayer(F f) {
  for (int32 b = 0; gTrajectoryPlayers != nullptr && b < gNumTrajectoryPlayers; b++) f(gTrajectoryPlayers[b]);
}

}  // namespace

// ---- Document ---------------------------------------------------------------------------------

PV44Document* NewDocument() {
  PV44Document* doc = PraxNew<PV44Document>();
  if (doc == nullptr) {
    _FailedToCreate("document");
    return nullptr;
  }
  gDoc = doc;
  return doc;
}

// The result is null on every path, so a caller can assign it back to its own pointer. Freeing a
// document other than the current one leaves the current one in place.
PV44Document* FreeDocument(PV44Document* doc) {
  if (doc == nullptr) return nullptr;
  PV44Document* saved = gDoc;
  gDoc = doc;  // the release paths look players' lists up in the document being freed
  // Must come before the tables are emptied, while the maps and trajectories the players point to
  // still exist.
  if (saved == doc) ForEachTrajectoryPlayer([](PV44TrajectoryPlayer& p) { p.ForgetAllDatabaseStructures(); });
  FreeAll<PV44Trajectory>(&doc->trajectories, Release<PV44Trajectory>);
  FreeAll<PV44Sonoplot>(&doc->sonoplots, Release<PV44Sonoplot>);
  FreeAll<PV44CueList>(&doc->cueLists, FreeCueList);
  FreeAll<PV44Cue>(&doc->cues, FreeCue);
  FreeAll<pv44subcue>(&doc->subcues, FreeSubcue);
  FreeAll<SyncMap>(&doc->syncMaps, Release<SyncMap>);
  gDoc = saved == doc ? nullptr : saved;
  PraxDelete(doc);
  return nullptr;
}

void PRAX_InitCues() {
  // NewDocument leaves gDoc as it was when allocation fails, so clearing it here makes a failure
  // show as no document.
  gDoc = nullptr;
  NewDocument();
  if (gAuditionExternal == nullptr && (gAuditionExternal = PraxNew<PV44ExternalSubcue>()) != nullptr) {
    // FreeSubcue chooses the class to destroy by type, so this must be set before PRAX_FreeCues
    // runs.
    gAuditionExternal->type = kSubcueExternals;
    gAuditionExternal->id = -1;
  }
}

void PRAX_FreeCues() {
  FreeDocument(gDoc);
  gDoc = nullptr;
  FreeSubcue(gAuditionExternal);
  // Lets a later PRAX_InitCues make a new one, since that allocates only when this is null.
  gAuditionExternal = nullptr;
}

pv44subcue* Doc_FindSubcueByID(int32 id) {
  return gDoc != nullptr ? Lookup<pv44subcue>(&gDoc->subcues, id) : nullptr;
}
PV44Cue* Doc_FindCueByID(int32 id) {
  return gDoc != nullptr ? Lookup<PV44Cue>(&gDoc->cues, id) : nullptr;
}
PV44CueList* Doc_FindCueListByID(int32 id) {
  return gDoc != nullptr ? Lookup<PV44CueList>(&gDoc->cueLists, id) : nullptr;
}

void Doc_PutSubcueByID(int32 id, pv44subcue* subcue) {
  if (gDoc == nullptr) {
    SYSSUB_MsgAlert("&eDoc_PutSubcueByID:  no doc!!!");
    return;
  }
  Put(&gDoc->subcues, id, subcue, FreeSubcue);
}

void Doc_PutCueByID(int32 id, PV44Cue* cue) {
  if (gDoc == nullptr) {
    SYSSUB_MsgAlert("&eDoc_PutCueByID:  no doc!!!");
    return;
  }
  Put(&gDoc->cues, id, cue, FreeCue);
}

void Doc_PutCueListByID(int32 id, PV44CueList* list) {
  if (gDoc == nullptr) {
    SYSSUB_MsgAlert("&eDoc_PutCueListByID:  no doc!!!");
    return;
  }
  Put(&gDoc->cueLists, id, list, FreeCueList);
}

PV44Sonoplot* Doc_FindSonoplotByID(int32 id) {
  return gDoc != nullptr ? Lookup<PV44Sonoplot>(&gDoc->sonoplots, id) : nullptr;
}
PV44Trajectory* Doc_FindTrajectoryByID(int32 id) {
  return gDoc != nullptr ? Lookup<PV44Trajectory>(&gDoc->trajectories, id) : nullptr;
}
SyncMap* Doc_FindSyncMapByID(int32 groupID) {
  return gDoc != nullptr ? Lookup<SyncMap>(&gDoc->syncMaps, groupID) : nullptr;
}

// Detaches players from the map being replaced before Put frees it, clearing each triset together
// with its map. Afterwards every player without a mapA gets the new map, including those just
// detached; a cleared mapB stays null.
void Doc_PutMapByID(int32 id, PV44Sonoplot* map) {
  if (gDoc == nullptr) {
    SYSSUB_MsgAlert("&eDoc_PutMapByID:  no doc!!!");
    return;
  }
  if (PV44Sonoplot* old = Lookup<PV44Sonoplot>(&gDoc->sonoplots, id)) {
    ForEachTrajectoryPlayer([old](PV44TrajectoryPlayer& p) {
      if (p.mapA == old) {
        p.mapA = nullptr;
        p.trisetA = nullptr;
      }
      if (p.mapB == old) {
        p.mapB = nullptr;
        p.trisetB = nullptr;
      }
    });
  }
  Put(&gDoc->sonoplots, id, map, Release<PV44Sonoplot>);
  // If the store failed, Put has already freed the map, so the players must not be given it.
  if (map == nullptr || Lookup<PV44Sonoplot>(&gDoc->sonoplots, id) != map) return;
  ForEachTrajectoryPlayer([map](PV44TrajectoryPlayer& p) {
    if (p.mapA != nullptr) return;
    p.mapA = map;
    p.trisetA = nullptr;
  });
}

// Does the work of Put by hand, because players on the old trajectory have to be moved to the new
// one between the old one's removal and its deletion.
void Doc_PutTrajectoryByID(int32 id, PV44Trajectory* trajectory) {
  if (gDoc == nullptr) {
    SYSSUB_MsgAlert("&eDoc_PutTrajectoryByID:  no doc!!!");
    return;
  }
  if (PV44Trajectory* old = Lookup<PV44Trajectory>(&gDoc->trajectories, id)) {
    // The new trajectory, unless storing it fails: players must never keep the old one.
    void* v = nullptr;
    gDoc->trajectories.Remove((uint32)id, v);
    ForEachTrajectoryPlayer([old, trajectory](PV44TrajectoryPlayer& p) {
      if (p.trajectory == old) p.SetTrajectory(trajectory);
    });
    PraxDelete(old);
  }
  if (trajectory == nullptr) return;
  if (gDoc->trajectories.Put((uint32)id, trajectory) != 0) {
    // These players may have received the trajectory a few steps earlier; they are set back to
    // null before it is deleted.
    ForEachTrajectoryPlayer([trajectory](PV44TrajectoryPlayer& p) {
      if (p.trajectory == trajectory) p.SetTrajectory(nullptr);
    });
    _FailedToCreate("document entry");
    PraxDelete(trajectory);
    return;
  }
  // Players that have no trajectory adopt the new one; those busy with a trajectory of another id
  // keep theirs.
  ForEachTrajectoryPlayer([trajectory](PV44TrajectoryPlayer& p) {
    if (p.trajectory == nullptr) p.SetTrajectory(trajectory);
  });
}

void Doc_PutSyncMapByID(int32 groupID, SyncMap* map) {
  if (gDoc == nullptr) {
    SYSSUB_MsgAlert("&eDoc_PutSyncMapByID:  no doc!!!");
    return;
  }
  Put(&gDoc->syncMaps, groupID, map, Release<SyncMap>);
}

// Packs the list id into the high half and the entry id into the low half: list 3, entry 5 gives
// 0x00030005. Only 16 bits of each id survive, so both must lie in 0 to 65535 to be found again.
uint32 EntryChord(const pv44cueentry* entry) {
  if (entry == nullptr || entry->cueList == nullptr) return kNoID;
  return ((uint32)entry->cueList->id << 16) | ((uint32)entry->id & 0xffff);
}

// Searches only the indexed entries of the list; an entry moved to the extras table is not found
// this way.
pv44cueentry* Doc_FindCueEntryByIDChord(uint32 chord) {
  if (chord == (uint32)kNoID) return nullptr;
  PV44CueList* list = Doc_FindCueListByID((int32)(chord >> 16));
  return list != nullptr ? list->FindIndexedEntryByID((int32)(chord & 0xffff)) : nullptr;
}

// Slots 0 to 5 are the table sizes, slot 6 the cue list entries, slot 7 the subcue entries of the
// cues and slot 8 the external commands.
void Doc_GetCounts(uint32 counts[9]) {
  // Cleared before the document test, so the caller reads zeros when there is none. The size is
  // spelled out because an array parameter is really a pointer.
  memset(counts, 0, 9 * sizeof(uint32));
  if (gDoc == nullptr) return;
  counts[0] = gDoc->subcues.GetNumItems();
  counts[1] = gDoc->cues.GetNumItems();
  counts[2] = gDoc->cueLists.GetNumItems();
  counts[3] = gDoc->sonoplots.GetNumItems();
  counts[4] = gDoc->trajectories.GetNumItems();
  counts[5] = gDoc->syncMaps.GetNumItems();
  for (uint32 i = 0; i < counts[2]; i++)
    counts[6] += (uint32)static_cast<PV44CueList*>(gDoc->cueLists.GetEntryAt(i)->value)->Count();
  for (uint32 i = 0; i < counts[1]; i++)
    counts[7] += static_cast<PV44Cue*>(gDoc->cues.GetEntryAt(i)->value)->subcueEntries.GetNumItems();
  for (uint32 i = 0; i < counts[0]; i++) {
    const pv44subcue* s = static_cast<pv44subcue*>(gDoc->subcues.GetEntryAt(i)->value);
    // The commands list belongs to the externals class, so the cast is valid only after this test.
    if (s->Kind() == kSubcueExternals)
      counts[8] += (uint32)static_cast<const PV44ExternalSubcue*>(s)->commands.count;
  }
}

// ---- Cues -------------------------------------------------------------------------------------

PV44Cue::~PV44Cue() { MakeEmpty(); }

// Replaces an entry with the same id. The new entry is allocated before the old one is removed, so
// running out of memory at that point leaves the cue unchanged; if the table refuses the entry,
// the old one is already gone.
bool PV44Cue::PutSubcueEntry(int32 entryID, int32 subcueID, int32 waitTime, int32 fadeTime,
                             int32 index, bool on) {
  pv44subcueentry* e = PraxNew<pv44subcueentry>();
  if (e == nullptr) return false;
  e->subcueID = subcueID;
  e->waitTime = waitTime;
  e->fadeTime = fadeTime;
  e->index = index;
  e->enabled = on;
  RemoveSubcueEntry(entryID);
  if (subcueEntries.Put((uint32)entryID, e) != 0) {
    PraxDelete(e);
    return false;
  }
  return true;
}

pv44subcueentry* PV44Cue::FindEntryByID(int32 entryID) {
  void** v = subcueEntries.GetValue((uint32)entryID);
  return v != nullptr ? static_cast<pv44subcueentry*>(*v) : nullptr;
}

void PV44Cue::RemoveSubcueEntry(int32 entryID) {
  void* old = nullptr;
  if (subcueEntries.Remove((uint32)entryID, old) == 0) FreeSubcueEntry(static_cast<pv44subcueentry*>(old));
}

void PV44Cue::MakeEmpty() { FreeAll<pv44subcueentry>(&subcueEntries, FreeSubcueEntry); }

// Copies every subcue entry under its own id, while the copy itself starts without overlap and
// enabled, whatever the source has. The copy enters the document only once complete, replacing any
// cue under newID.
PV44Cue* PV44Cue::DuplicateCue(int32 newID) const {
  PV44Cue* copy = PraxNew<PV44Cue>(newID, false, true);
  if (copy == nullptr) {
    _FailedToCreate("dup cue");
    return nullptr;
  }
  for (uint32 i = 0; i < subcueEntries.GetNumItems(); i++) {
    const JHashtable::Entry* e = subcueEntries.GetEntryAt(i);
    const pv44subcueentry* s = static_cast<const pv44subcueentry*>(e->value);
    if (!copy->PutSubcueEntry((int32)e->key, s->subcueID, s->waitTime, s->fadeTime, s->index,
                              s->enabled)) {
      // The copy is not in the document yet, so deleting it is enough; its destructor frees the
      // entries copied so far.
      PraxDelete(copy);
      _FailedToCreate("dup cue");
      return nullptr;
    }
  }
  Doc_PutCueByID(newID, copy);
  return Doc_FindCueByID(newID);
}

PV44Cue* NewCue(int32 id, bool allowOverlap, bool enabled) {
  if (gDoc == nullptr) {
    _NoDoc();
    return nullptr;
  }
  PV44Cue* cue = PraxNew<PV44Cue>(id, allowOverlap, enabled);
  if (cue == nullptr) {
    _FailedToCreate("cue");
    return nullptr;
  }
  Doc_PutCueByID(id, cue);
  return Doc_FindCueByID(id);
}

void FreeCue(PV44Cue* cue) { PraxDelete(cue); }

// The players are told to drop the entry while the pointer is still valid; deleting first would
// leave them a dangling one.
void FreeSubcueEntry(pv44subcueentry* entry) {
  if (entry == nullptr) return;
  UnscheduleDataAllPlayers(entry);
  PraxDelete(entry);
}

// ---- Cue lists --------------------------------------------------------------------------------

namespace {

// ForPlayersOn: f(player) for every player whose active list is this one.
template <typename F>
void ForPlayersOn(const PV44CueList* list, F f) {
  // Matches by list id, not by pointer, so a player stays with its id when the list stored under
  // it is replaced.
  for (int32 p = 0; p < GetNumCueListPlayers(); p++) {
    PV44CueListPlayer* player = GetCueListPlayerByIndex(p);
    if (player->cueListID == list->id) f(player);
  }
}

// Entries with these two trigger modes are the ones that get a node in timeNodes.
bool TimeCoded(const pv44cueentry* e) { return e->triggerMode == 2 || e->triggerMode == 3; }

}  // namespace

PV44CueList::~PV44CueList() {
  // Clear empties only the indexed entries and their time nodes; the extras table holds other
  // entries and is freed separately.
  Clear();
  if (extraEntries != nullptr) {
    FreeAll<pv44cueentry>(extraEntries, FreeCueEntry);
    PraxDelete(extraEntries);
  }
}

// Walks the list from its head. The position is written only on a hit, so callers must not read it
// after a null result.
pv44cueentry* PV44CueList::FindIndexedEntryByID(int32 entryID, int32* position) {
  int32 n = 0;
  for (listelem* e = entries.head; e != nullptr; e = e->next, n++) {
    pv44cueentry* c = static_cast<pv44cueentry*>(e);
    if (c->id == entryID) {
      if (position != nullptr) *position = n;
      return c;
    }
  }
  return nullptr;
}

pv44cueentry* PV44CueList::FindExtraEntry(int32 entryID) {
  if (extraEntries == nullptr) return nullptr;
  void** v = extraEntries->GetValue((uint32)entryID);
  return v != nullptr ? static_cast<pv44cueentry*>(*v) : nullptr;
}

// The table is made on first use. On success it owns the entry; on false the entry still belongs
// to the caller. An entry already there under the same id is reported and freed.
bool PV44CueList::PutExtraEntry(pv44cueentry* entry) {
  if (extraEntries == nullptr && (extraEntries = PraxNew<JHashtable>(7)) == nullptr) return false;
  void* old = nullptr;
  if (extraEntries->Remove((uint32)entry->id, old) == 0) {
    PRAX_MsgAlert("&eCueList %d:  entry %d was already in extras table!?", id, entry->id);
    FreeCueEntry(static_cast<pv44cueentry*>(old));
  }
  return extraEntries->Put((uint32)entry->id, entry) == 0;
}

// Restores the rule that index equals position in the list; it has to follow every insertion and
// removal, since RemoveEntry reads the index to correct players and targets.
void PV44CueList::RenumberEntries() {
  int32 n = 0;
  for (listelem* e = entries.head; e != nullptr; e = e->next) static_cast<pv44cueentry*>(e)->index = n++;
}

// An autoCue of 2 or more names a target position plus 2; smaller values name none and are
// skipped. Kind 0 is an insertion at a, kind 1 a removal at a, and other kinds a move from a to b.
// With a = 3, an autoCue of 5 (position 3) becomes 6 on insertion and 0 on removal, while 7
// becomes 6 on removal.
void PV44CueList::RenumberAutoCues(int kind, int32 a, int32 b) {
  for (listelem* e = entries.head; e != nullptr; e = e->next) {
    pv44cueentry* c = static_cast<pv44cueentry*>(e);
    if (c->autoCue < 2) continue;
    const int32 t = c->autoCue - 2;
    int32 nt = t;
    if (kind == 0) {
      if (t >= a) nt = t + 1;
    } else if (kind == 1) {
      if (t == a) {
        c->autoCue = 0;
        continue;
      }
      if (t > a) nt = t - 1;
    } else if (t == a) {
      // For a move from 1 to 4, target 1 becomes 4, targets 2 to 4 drop by one and the others
      // stay. A move from 4 to 1 raises targets 1 to 3 instead.
      nt = b;
    } else if (a < b && t > a && t <= b) {
      nt = t - 1;
    } else if (a > b && t >= b && t < a) {
      nt = t + 1;
    }
    c->autoCue = nt + 2;
  }
}

void PV44CueList::AddTimeNode(pv44cueentry* entry) {
  pv44entrysortnode* node = PraxNew<pv44entrysortnode>();
  if (node == nullptr) {
    _FailedToCreate("SortNode");
    return;
  }
  node->entry = entry;
  int32 position = 0;
  // Stops at the first strictly later time, so equal times keep their order of arrival: 20 added
  // to 10, 20, 30 goes to position 2. Without a later time the node goes to the end.
  for (listelem* e = timeNodes.head; e != nullptr; e = e->next, position++)
    if (static_cast<pv44entrysortnode*>(e)->entry->time > entry->time) break;
  LList_Insert(&timeNodes, position, node);
  ClearLastRecalledEntryFromPlayers();
}

// Frees the node only; the entry stays with its owner. An entry without a node is no error.
void PV44CueList::RmvTimeNode(pv44cueentry* entry) {
  for (listelem* e = timeNodes.head; e != nullptr; e = e->next) {
    if (static_cast<pv44entrysortnode*>(e)->entry == entry) {
      PraxDelete(static_cast<pv44entrysortnode*>(LList_Remove(&timeNodes, e)));
      break;
    }
  }
  ClearLastRecalledEntryFromPlayers();
}

void PV44CueList::EmptyTimeNodes() {
  while (timeNodes.count > 0) PraxDelete(static_cast<pv44entrysortnode*>(LList_RemoveNth(&timeNodes, 0)));
}

// Adds nodes in list order, so entries with equal times end up in cue list order.
void PV44CueList::RebuildTimeNodes() {
  EmptyTimeNodes();
  for (listelem* e = entries.head; e != nullptr; e = e->next)
    if (TimeCoded(static_cast<pv44cueentry*>(e))) AddTimeNode(static_cast<pv44cueentry*>(e));
  // Needed for a list with no time coded entries, where AddTimeNode never gets to clear the
  // players.
  ClearLastRecalledEntryFromPlayers();
}

// Call it after the insertion, as the count must include the new entry. With nextIndex 4, an
// insertion at 2 makes it 5, so the player keeps its next entry; an insertion at 4 leaves it, and
// the new entry comes next. A list's first entry resets it to 0.
void PV44CueList::CorrectPlayersAfterInsert(int32 position) {
  const int32 n = Count();
  ForPlayersOn(this, [&](PV44CueListPlayer* p) {
    if (n == 1)
      p->nextIndex = 0;
    else if (position < p->nextIndex)
      p->nextIndex++;
  });
}

void PV44CueList::InsertCue(pv44cueentry* entry, int32 position) {
  entry->cueList = this;
  // Runs before the entry is linked, so the new entry's own autoCue is not shifted and must
  // already count in the new numbering.
  RenumberAutoCues(0, position, 0);
  LList_Insert(&entries, position, entry);
  ForPlayersOn(this, [&](PV44CueListPlayer* p) {
    if (p->nextEntryID == kNoID) p->nextEntryID = entry->id;
  });
  RenumberEntries();
  if (TimeCoded(entry)) AddTimeNode(entry);
  CorrectPlayersAfterInsert(position);
}

int PV44CueList::InsertCue(int32 position, int32 expectedCount, int32 cueID, uint32 time,
                           uint8 triggerMode, int32 autoCue, int32 autoDelay) {
  // A repeated request finds the list already at the expected size and adds nothing.
  if (Count() >= expectedCount) return _AlreadyPresent("Cue list entry");
  pv44cueentry* e = NewCueEntry(-1);
  if (e == nullptr) return PRAX_FAILED_TO_CREATE;
  e->enabled = true;
  e->cueID = cueID;
  e->time = time;
  e->triggerMode = triggerMode;
  e->autoCue = autoCue;
  e->autoDelay = autoDelay;
  InsertCue(e, position);
  return 0;
}

// Differs from InsertCue in that it has no count check, leaves the players' nextEntryID alone and
// shifts existing autoCue targets only on request. A caller whose targets are already in final
// numbering passes false.
int PV44CueList::AddCue(int32 position, int32 cueID, uint32 time, uint8 triggerMode, int32 autoCue,
                        int32 autoDelay, bool renumberAutoCues) {
  pv44cueentry* e = NewCueEntry(-1);
  if (e == nullptr) return PRAX_FAILED_TO_CREATE;
  e->enabled = true;
  e->cueList = this;
  e->cueID = cueID;
  e->time = time;
  e->triggerMode = triggerMode;
  e->autoCue = autoCue;
  e->autoDelay = autoDelay;
  if (renumberAutoCues) RenumberAutoCues(0, position, 0);
  LList_Insert(&entries, position, e);
  RenumberEntries();
  if (TimeCoded(e)) AddTimeNode(e);
  CorrectPlayersAfterInsert(position);
  return 0;
}

// Unlinks the entry without freeing it; the caller owns it afterwards.
void PV44CueList::RemoveEntry(pv44cueentry* entry) {
  const int32 old = entry->index;
  const uint32 chord = EntryChord(entry);
  ForPlayersOn(this, [&](PV44CueListPlayer* p) {
    if (p->lastRecalledChord == chord) p->lastRecalledChord = kNoID;
    // Removing entry 2 turns a nextIndex of 5 into 4, so it still means the same entry. Removing
    // the next entry itself leaves the index, and its successor moves into that place.
    if (old < p->nextIndex) p->nextIndex--;
  });
  if (LList_Remove(&entries, entry) == nullptr) return;
  RmvTimeNode(entry);
  RenumberEntries();
  // Entries that targeted the removed position lose their target, and later targets move down by
  // one.
  RenumberAutoCues(1, old, 0);
  RebuildTimeNodes();
}

// An entry not marked deleted is kept in the extras table, where FindExtraEntry can reach it by
// id. A deleted one, or one the table cannot take, is freed, so the pointer may be dead on return.
void PV44CueList::RemoveFromIndex(pv44cueentry* entry) {
  RemoveEntry(entry);
  if (entry->deleted || !PutExtraEntry(entry)) FreeCueEntry(entry);
}

void PV44CueList::ClearLastRecalledEntryFromPlayers() {
  ForPlayersOn(this, [](PV44CueListPlayer* p) { p->lastRecalledChord = kNoID; });
}

void PV44CueList::Clear() {
  // The nodes point at entries, so they go before the entries are freed.
  EmptyTimeNodes();
  while (entries.count > 0) FreeCueEntry(static_cast<pv44cueentry*>(LList_RemoveNth(&entries, 0)));
  ClearLastRecalledEntryFromPlayers();
}

PV44CueList* NewCueList(int32 id) {
  if (gDoc == nullptr) {
    _NoDoc();
    return nullptr;
  }
  PV44CueList* list = PraxNew<PV44CueList>(id);
  if (list == nullptr) {
    _FailedToCreate("cue list");
    return nullptr;
  }
  Doc_PutCueListByID(id, list);
  return Doc_FindCueListByID(id);
}

void FreeCueList(PV44CueList* list) { PraxDelete(list); }

pv44cueentry* NewCueEntry(int32 id) {
  pv44cueentry* e = PraxNew<pv44cueentry>();
  if (e == nullptr) {
    _FailedToCreate("cue list entry");
    return nullptr;
  }
  e->id = id;
  return e;
}

void FreeCueEntry(pv44cueentry* entry) {
  if (entry == nullptr) return;
  UnscheduleDataAllPlayers(entry);
  PraxDelete(entry);
}

// ---- Subcues ----------------------------------------------------------------------------------

PV44ExternalSubcue::~PV44ExternalSubcue() {
  while (commands.count > 0) FreeExternalCmd(static_cast<pv44externalcmd*>(LList_RemoveNth(&commands, 0)));
}

// Raises no alert on failure; the caller has to test for null.
pv44externalcmd* NewExternalCmd() { return PraxNew<pv44externalcmd>(); }

void FreeExternalCmd(pv44externalcmd* command) {
  if (command == nullptr) return;
  UnscheduleDataAllPlayers(command);
  // The data array comes straight from korvelAlloc in ExtCmd_SetData, so it goes back through
  // korvelFree.
  korvel::korvelFree(command->data);
  PraxDelete(command);
}

// The top bit of type is ignored when choosing the class but stored with the rest. The three sizes
// matter only to mixer subcues, and a kind other than these two gives null and an alert.
pv44subcue* NewSubcue(int32 type, int32 id, uint32 singles, uint32 linears, uint32 planars) {
  pv44subcue* s = nullptr;
  if ((type & 0x7fffffff) == kSubcueExternals)
    s = NewExternalSubcue(type, id);
  else if ((type & 0x7fffffff) == kSubcueMixer)
    s = NewMixerSubcue(type, id, singles, linears, planars);
  if (s == nullptr) _FailedToCreate("subcue");
  return s;
}

PV44ExternalSubcue* NewExternalSubcue(int32 type, int32 id) {
  if (gDoc == nullptr) {
    _NoDoc();
    return nullptr;
  }
  PV44ExternalSubcue* s = PraxNew<PV44ExternalSubcue>();
  if (s == nullptr) {
    _FailedToCreate("external subcue");
    return nullptr;
  }
  s->type = type;
  s->id = id;
  Doc_PutSubcueByID(id, s);
  return static_cast<PV44ExternalSubcue*>(Doc_FindSubcueByID(id));
}

MixerParameterSubcue* NewMixerSubcue(int32 type, int32 id, uint32 singles, uint32 linears,
                                     uint32 planars) {
  if (gDoc == nullptr) {
    _NoDoc();
    return nullptr;
  }
  MixerParameterSubcue* s = PraxNew<MixerParameterSubcue>();
  // The tests stop at a null s, and PraxDelete accepts null, so one branch serves both a failed
  // object and a failed array. The subcue is not in the document yet, so nothing else refers to
  // it.
  if (s == nullptr || !s->singles.EnsureSize(singles) || !s->linears.EnsureSize(linears) ||
      !s->planars.EnsureSize(planars)) {
    PraxDelete(s);
    _FailedToCreate("MixerParameterSubcue");
    return nullptr;
  }
  s->type = type;
  s->id = id;
  Doc_PutSubcueByID(id, s);
  return static_cast<MixerParameterSubcue*>(Doc_FindSubcueByID(id));
}

// Each cast lets PraxDelete run the destructor of the class that matches the stored kind, so type
// must agree with the class the subcue was built as.
void FreeSubcue(pv44subcue* subcue) {
  if (subcue == nullptr) return;
  if (subcue->Kind() == kSubcueExternals)
    PraxDelete(static_cast<PV44ExternalSubcue*>(subcue));
  else if (subcue->Kind() == kSubcueMixer)
    PraxDelete(static_cast<MixerParameterSubcue*>(subcue));
  else if (subcue->Kind() == kSubcueSyncMap)
    PraxDelete(static_cast<PV44SyncMapSubcue*>(subcue));
  else
    PraxDelete(subcue);
}

// Replaces the data with n int32 values; n of 0 or less just clears it and succeeds. With null
// values the block is left for the caller to fill. The values must not point into the command's
// own data, which is freed first.
bool ExtCmd_SetData(pv44externalcmd* command, const int32* values, int32 n) {
  korvel::korvelFree(command->data);
  command->data = nullptr;
  command->dataLength = 0;
  if (n <= 0) return true;
  command->data = static_cast<int32*>(korvel::korvelAlloc((uint32)n * sizeof(int32), false));
  if (command->data == nullptr) return false;
  if (values != nullptr) memcpy(command->data, values, (size_t)n * sizeof(int32));
  // Set last, so after a failed allocation the data is null and the length 0.
  command->dataLength = n;
  return true;
}

// Drops the old data, then prepares the message bytes for the new type; types outside 1 to 19
// leave shortMessage as it was.
void ExtCmd_SetType(pv44externalcmd* c, int32 type) {
  ExtCmd_SetData(c, nullptr, 0);
  c->type = type;
  if (type == 1) {
    c->shortMessage[0] = 0x90;
  } else if (type >= 2 && type <= 8) {
    // Type 2 gives 2 * 16 + 96 = 0x80 and type 8 gives 0xE0, the MIDI channel status bytes, with
    // the channel bits zero.
    c->shortMessage[0] = (type * 16 + 96) & 0xF0;
  } else if (type >= 9 && type <= 18) {
    // The fifth value runs from 1 for type 9 to 10 for type 18. The copy is of six int32 elements,
    // one message byte in each.
    const int32 m[6] = {0xF0, 0x7F, 0x00, 0x06, type - 8, 0xF7};
    memcpy(c->shortMessage, m, sizeof m);
  } else if (type == 19) {
    static const int32 locate[13] = {0xF0, 0x7F, 0, 6, 0x44, 6, 1, 0, 0, 0, 0, 0, 0xF7};
    ExtCmd_SetData(c, locate, 13);
  }
}

// ---- Alerts and reporters ---------------------------------------------------------------------

void PRAX_MsgAlert(const char* format, ...) {
  char text[260];
  va_list ap;
  va_start(ap, format);
  // Longer texts are cut to 259 characters and still end in a null.
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  SYSSUB_MsgAlert(text);
}

namespace {

// Turns "a/b/c.cpp" into "c.cpp". The result points into the argument, so nothing has to be freed.
const char* BaseName(const char* file) {
  const char* slash = strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

}  // namespace

int PRAX_ReportNoDoc(const char* file, int line) {
  PRAX_MsgAlert("&eThere is no document. (%s:%d)\n", BaseName(file), line);
  return PRAX_NO_DOC;
}

int PRAX_ReportNotFound(int code, int32 id, const char* file, int line) {
  // Indexed by the code's distance from PRAX_SUBCUE_NOT_FOUND, so the order must follow the codes.
  // A code whose slot is null must not reach the final alert.
  static const char* const kNames[] = {"Subcue",   "Subcue Entry", "Cue",    "Cue List",
                                       "Cue Entry", "External Cmd", nullptr,  "Sonoplot",
                                       "Trajectory", nullptr,       "Triset", "Speaker",
                                       "SpeakerWeight"};
  // Players are numbered from 1 in the text, so id 0 is reported as player 1.
  if (code == PRAX_PLAYER_NOT_FOUND) {
    // Before the mixer exists the code is returned silently.
    if (PRAX_Alloced)
      PRAX_MsgAlert("&eCue List Player %d not found. (%s:%d)\n", id + 1, BaseName(file), line);
    return code;
  }
  PRAX_MsgAlert("&e%s %d not found. (%s:%d)\n", kNames[code - PRAX_SUBCUE_NOT_FOUND], id,
                BaseName(file), line);
  return code;
}

int PRAX_ReportFailedToCreate(const char* what, const char* file, int line) {
  PRAX_MsgAlert("&cFailed to create %s. (%s:%d)\n", what, BaseName(file), line);
  return PRAX_FAILED_TO_CREATE;
}

// Returns 0, the same as a successful InsertCue, so a duplicate request is reported without
// counting as a failure.
int PRAX_ReportAlreadyPresent(const char* what, const char* file, int line) {
  PRAX_MsgAlert("&e%s already present. (%s:%d)\n", what, BaseName(file), line);
  return 0;
}

int PRAX_ReportIndexOOR(const char* file, int line) {
  PRAX_MsgAlert("&eIndex out of range. (%s:%d)\n", BaseName(file), line);
  return PRAX_INDEX_OOR;
}

int PRAX_ReportEndMarker(const char* file, int line) {
  PRAX_MsgAlert("&ePRAX sysex end marker not found. (%s:%d)\n", BaseName(file), line);
  return PRAX_END_MARKER_NOT_FOUND;
}

}  // namespace prax
