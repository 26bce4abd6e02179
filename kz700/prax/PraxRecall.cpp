/*
 * Plays cues on the cue list players: a list entry leads to its cue, the cue to its subcues, and a
 * subcue to stored mixer values, a sync map or external MIDI messages. Waits and delays go through
 * the player's scheduler, whose callbacks bring control back in here. A message sent on the way
 * can come back into this frame and delete the objects being walked, so IDs are kept and looked up
 * again after a send. The busy, depth and nesting counters are shared by the players and must be
 * balanced on every way out.
 */
#include "kz700/prax/PraxRecall.h"

#include <stdint.h>
#include <string.h>

#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/VT4MSC.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace prax {

// A send nested inside another one leaves this value alone, even when it is for a different
// player; the outermost send puts it back to -1.
int32 _externalCommandRecallCueListPlayerID = -1;
// Written by PRAX_sxVT4SoftSetCurrentCueEntry before its checks, so it changes even when that call
// answers an error.
int32 _trackFromTopCount = 0;

namespace {

// Created by the first subcue recall and kept from then on. An ID is taken out when its count
// falls back to zero, so a missing ID reads as zero.
JHashtable* s_recalling = nullptr;  // subcue ID -> nesting count, while its recall runs
int32 s_recallDepth = 0;            // subcue recalls in progress over every player
// Depth of ExternalCmd_Recall calls; it passes 1 when a message sent to this frame sets off
// another external command.
int32 s_externalNesting = 0;
int32 s_busy = 0;  // entry, cue, subcue and external recalls in progress

// Busy: counts a recall in progress for its scope.
struct Busy {
  // The destructor lowers the count on every way out of the scope, early returns included, so
  // PRAX_RecallBusy does not stay true after a recall that gave up.
  Busy() { s_busy++; }
  ~Busy() { s_busy--; }
};

// The report batches of the host protocol, opened for a scope.
struct CueReportBatch {
  // Batches open and close with the scope, so the early returns in CueEntry_Recall still close the
  // one they opened.
  CueReportBatch() { BeginVT4NotifyCueRecalledBatch(); }
  ~CueReportBatch() { EndVT4NotifyCueRecalledBatch(); }
};
struct SubcueReportBatch {
  SubcueReportBatch() { BeginVT4NotifySubcueRecalledBatch(); }
  ~SubcueReportBatch() { EndVT4NotifySubcueRecalledBatch(); }
};
struct ValueBatch {
  ValueBatch() { BeginVT4SetValuesBatch(true); }
  ~ValueBatch() { EndVT4SetValuesBatch(true); }
};

// SetNextCue: the cue expected next; the preload hints are sent when it names one.
void SetNextCue(PV44CueListPlayer* player, int32 cueID) {
  // A cueID of -1 means that no cue is expected: it is stored, which drops the earlier
  // expectation, but no hints are asked for.
  player->nextCueID = cueID;
  if (cueID >= 0) SetPreloadHintsFlag();
}

// The cast is unchecked: it relies on these callbacks being scheduled on a cue list player, as
// they are here.
PV44CueListPlayer* AsPlayer(PV44Scheduler* s) { return static_cast<PV44CueListPlayer*>(s); }

int32 RecallCount(int32 subcueID) {
  // The count is kept in the table's pointer value itself, so there is nothing to allocate or free
  // per subcue.
  void** v = s_recalling != nullptr ? s_recalling->GetValue((uint32)subcueID) : nullptr;
  return v != nullptr ? (int32)(intptr_t)*v : 0;
}

// False means that the count could not be stored. The callers then give up the recall, because
// running it uncounted would disable the recursion guard. Removing a count succeeds even without a
// table.
bool SetRecallCount(int32 subcueID, int32 n) {
  if (n <= 0) {
    if (s_recalling != nullptr) s_recalling->Remove((uint32)subcueID);
    return true;
  }
  if (s_recalling == nullptr && (s_recalling = PraxNew<JHashtable>(7)) == nullptr) return false;
  return s_recalling->Put((uint32)subcueID, (void*)(intptr_t)n) == 0;
}

// The entry itself is the event's data. That lets UnscheduleData cancel a pending follow by its
// entry, and it means that the entry must live until the event has run or been cancelled.
void CueEntryCallback(PV44Scheduler* s, void* data) {
  CueEntry_Recall(AsPlayer(s), static_cast<pv44cueentry*>(data));
}

void SubcueCallback(PV44Scheduler* s, void* data) {
  Subcue_Recall(AsPlayer(s), static_cast<pv44subcueentry*>(data));
}

void ExternalCallback(PV44Scheduler* s, void* data) {
  ExternalCmd_Recall(AsPlayer(s), static_cast<pv44externalcmd*>(data));
}

// UndelayedLoop: following zero-delay auto-follows from entry comes back to an entry seen. Two
// walkers, one twice as fast, meet exactly when it does; an entry with a delay ends the chain.
// No memory is needed, whatever the chain's length.
bool UndelayedLoop(pv44cueentry* entry) {
  pv44cueentry* slow = entry;
  pv44cueentry* fast = entry;
  for (;;) {
    for (int step = 0; step < 2; step++) {
      // One entry with a delay is enough to let a ring pass, since time then goes by on every
      // round. Example with A and B following each other at zero delay: after the first round fast
      // is at A and slow at B, after the second both are at A, so the ring is found.
      if (fast == nullptr || fast->autoDelay != 0) return false;
      fast = GetAutoFollowEntryFor(fast);
    }
    // slow walks only over entries that fast has already passed, so it cannot be null here.
    slow = GetAutoFollowEntryFor(slow);
    if (fast != nullptr && fast == slow) return true;
  }
}

// Which pass of a cue recall takes a subcue kind: 1 mixer values, 2 sync maps, 3 externals.
int PassOf(int32 kind) { return kind == kSubcueExternals ? 3 : kind == kSubcueSyncMap ? 2 : 1; }

void SendBytes(int port, const int32* values, int32 n) {
  // The values are copied first: a message sent to this frame may free the command. A new
  // message begins at every F0; values before the first form a message of their own.
  MIDISysEx all, s;
  // Both buffers get room for the whole command, because without a second F0 it goes out as one
  // message. If either cannot grow, nothing is sent.
  if (n + 1 > MIDISYSEX_INLINE_SIZE && (!all.ReallocBuffer(n + 1) || !s.ReallocBuffer(n + 1))) return;
  for (int32 k = 0; k < n; k++) all.data[k] = (uint8_t)values[k];
  int32 i = 0;
  while (i < n) {
    s.Empty();
    int32 j = i;
    // The first byte is taken without a test, so an F0 at the start does not end its own message
    // and the loop always moves on. F0 01 F7 F0 02 F7 stops at index 3 and gives two messages of
    // three bytes.
    do {
      s.data[s.length++] = all.data[j++];
    } while (j < n && all.data[j] != 0xF0);
    MIDITimedMsg m = {0xF0, 0, 0, 0, 0};
    PRAX_SendMsg(port, &m, &s);
    i = j;
  }
}

// The data values are cut to 7 bits so that they cannot be taken for a status byte: 200 goes out
// as 72.
void SendShort(int port, int status, int d1, int d2) {
  MIDITimedMsg m = {(uint8_t)status, (uint8_t)(d1 & 0x7F), (uint8_t)(d2 & 0x7F), 0, 0};
  PRAX_SendMsg(port, &m, nullptr);
}

}  // namespace

int32 PRAX_RecallDepth() { return s_recallDepth; }
bool PRAX_RecallBusy() { return s_busy > 0; }

void UnscheduleDataAllPlayers(const void* data) {
  // Walks the whole capacity and not just the current number of players, which is why a slot may
  // be empty here.
  for (int32 p = 0; p < GetCueListPlayerCapacity(); p++) {
    PV44CueListPlayer* player = GetCueListPlayerByIndex(p);
    if (player != nullptr) player->UnscheduleData(data);
  }
}

// ---- Entries and cues -------------------------------------------------------------------------

pv44cueentry* GetAutoFollowEntryFor(pv44cueentry* entry) {
  PV44CueList* list = entry->cueList;
  if (list == nullptr) return nullptr;
  // An autoFollowID of -1 leaves the choice to autoCue: 0 is no follow, 1 the next entry, and from
  // 2 on a position plus two, so autoCue 5 names the entry at position 3.
  if (entry->autoFollowID == -1) {
    if (entry->autoCue == 0) return nullptr;
    if (entry->autoCue == 1) return list->EntryAt(entry->index + 1);
    return list->EntryAt(entry->autoCue - 2);
  }
  // The other form names the follow by ID, with two reserved values: kNoID for none and kDirectID
  // for the next entry in the list.
  if (entry->autoFollowID == kNoID) return nullptr;
  if (entry->autoFollowID == kDirectID) return list->EntryAt(entry->index + 1);
  return list->FindIndexedEntryByID(entry->autoFollowID);
}

// Moves the player on, recalls the cue, then records the entry as current and schedules its
// auto-follow. The order matters: Cue_Recall overwrites the current position, and the messages it
// sends may end this call early.
void CueEntry_Recall(PV44CueListPlayer* player, pv44cueentry* entry) {
  if (player == nullptr || entry == nullptr) return;
  Busy busy_;
  // Cancels a follow already waiting for this entry on this player. Without it, an entry fired by
  // hand during the delay would fire a second time when the delay ends.
  player->UnscheduleData(entry);
  player->pendingFollowChord = kNoID;
  CueReportBatch reports_;
  PV44CueList* list = entry->cueList;
  const bool active = list != nullptr && list->id == player->cueListID;
  // The next position moves only when the entry belongs to the player's own list. It stops at the
  // last entry: in a list of five, firing position 4 leaves 4 as the next one.
  if (active) {
    int32 next = entry->index + 1;
    if (next >= list->Count()) next = list->Count() - 1;
    if (next < 0) next = 0;
    player->nextIndex = next;
    pv44cueentry* n = list->EntryAt(next);
    player->nextEntryID = n != nullptr ? n->id : kNoID;
  }
  int32 busy = 0;
  // A disabled entry, or one whose cue is gone, skips just the cue; its auto-follow still runs.
  if (entry->enabled && entry->cueID >= 0 && Doc_FindCueByID(entry->cueID) != nullptr) {
    // Read before the recall, because afterwards the list may no longer exist to be asked.
    const int32 listID = list != nullptr ? list->id : -1;
    Cue_Recall(player, entry->cueID, &busy);
    // Frames the recall sent to this frame may have removed the list or the entry.
    if (list == nullptr || Doc_FindCueListByID(listID) != list || LList_Find(&list->entries, entry) < 0)
      return;
  }
  // Replaces the kDirectID marks left by Cue_Recall. An entry from a list other than the player's
  // own has no position there, hence kNoID.
  player->currentIndex = active ? entry->index : kNoID;
  player->currentEntryChord = player->lastRecalledChord = EntryChord(entry);
  pv44cueentry* follow = GetAutoFollowEntryFor(entry);
  if (follow != nullptr) {
    // The search starts at the follow, so this entry's own delay counts only when the chain leads
    // back to it.
    if (UndelayedLoop(follow)) {
      PRAX_MsgAlert("&eAutofollows form an infinite, undelayed loop.  Autofollow aborted!\n");
    } else {
      // Set before scheduling: a zero delay recalls the follow at once, and that nested call
      // clears the field again. Set afterwards, it would name a follow that has already run.
      player->pendingFollowChord = EntryChord(follow);
      SetNextCue(player, follow->cueID);
      if (entry->autoDelay > busy) busy = entry->autoDelay;
      player->Schedule(entry->autoDelay, CueEntryCallback, follow);
    }
  } else {
    pv44cueentry* n = list != nullptr ? list->EntryAt(entry->index + 1) : nullptr;
    SetNextCue(player, n != nullptr ? n->cueID : -1);
  }
  // An absolute tick, with 0 for not busy. It takes the longer of the cue's busy time and the
  // follow's delay: 60 and 90 give now plus 90.
  player->busyUntil = busy != 0 ? (uint32)busy + PRAX_Time : 0;
}

namespace {

// RecallCueAux: the cue's subcues in three passes (mixer values, sync maps, externals): each
// enabled one scheduled after its wait, or, instant, recalled at once (Subcue_InstantRecall makes
// the enabled checks then).
void RecallCueAux(PV44CueListPlayer* player, int32 cueID, int32* busyTicks, bool instant) {
  PV44Cue* cue = Doc_FindCueByID(cueID);
  if (player == nullptr || cue == nullptr || !cue->enabled) return;
  Busy busy_;
  VT4NotifyCueRecalled(player->index, cueID);
  player->currentCueID = cueID;
  // Done before any subcue is scheduled, so what is cleared belongs to earlier recalls and not to
  // this cue.
  if (!cue->allowOverlap) player->FlushNoteOffsAndClear(true);
  SubcueReportBatch reports_;
  // Has to be matched by EndRecall, which is why the loops below are left with break and not with
  // return.
  player->BeginRecall();
  // A zero wait recalls at once and may change the table or free the cue: it is walked by
  // position and looked up again after every recall.
  for (int pass = 1; pass <= 3 && Doc_FindCueByID(cueID) == cue; pass++) {
    for (uint32 i = 0; i < cue->subcueEntries.GetNumItems(); i++) {
      pv44subcueentry* e = static_cast<pv44subcueentry*>(cue->subcueEntries.GetEntryAt(i)->value);
      const pv44subcue* s = Doc_FindSubcueByID(e->subcueID);
      if (s == nullptr || PassOf(s->Kind()) != pass) continue;
      if (instant) {
        Subcue_InstantRecall(player, e);
      } else {
        if (!s->enabled || !e->enabled) continue;
        // Worked out before scheduling, since a zero wait may free the entry. A wait of 10 with a
        // duration of 50 and a wait of 30 with a duration of 20 give 60 busy ticks, the larger
        // sum.
        if (busyTicks != nullptr && e->waitTime + s->duration > *busyTicks)
          *busyTicks = e->waitTime + s->duration;
        player->Schedule(e->waitTime, SubcueCallback, e);
      }
      // This leaves the inner loop only; the same test in the outer loop's condition then stops
      // the remaining passes.
      if (Doc_FindCueByID(cueID) != cue) break;
    }
  }
  player->EndRecall();
}

}  // namespace

void Cue_Recall(PV44CueListPlayer* player, int32 cueID, int32* busyTicks) {
  // RecallCueAux makes these checks too but answers nothing. They are repeated so that a missing
  // or disabled cue does not mark the player's position as direct.
  if (player == nullptr || Doc_FindCueByID(cueID) == nullptr || !Doc_FindCueByID(cueID)->enabled) return;
  RecallCueAux(player, cueID, busyTicks, false);
  player->currentIndex = kDirectID;
  player->currentEntryChord = kDirectID;
}

// Leaves currentIndex and currentEntryChord as they were, unlike Cue_Recall; currentCueID is still
// set.
void Cue_InstantRecall(PV44CueListPlayer* player, int32 cueID) {
  RecallCueAux(player, cueID, nullptr, true);
}

// ---- Subcues ----------------------------------------------------------------------------------

namespace {

// StillThere: the subcue and the command survived a send (a frame sent to this frame may
// delete either).
bool StillThere(int32 id, PV44ExternalSubcue* s, listelem* e) {
  // The subcue is compared first, so its command list is not touched once the subcue is gone.
  // Comparing addresses also rejects a new subcue stored under the same ID.
  return Doc_FindSubcueByID(id) == s && LList_Find(&s->commands, e) >= 0;
}

void External_Recall(PV44CueListPlayer* player, PV44ExternalSubcue* s) {
  // Kept aside because s may not be read after a send until StillThere has found it again. The
  // same goes for the step to e->next.
  const int32 id = s->id;
  for (listelem* e = s->commands.head; e != nullptr; e = e->next) {
    pv44externalcmd* c = static_cast<pv44externalcmd*>(e);
    player->Schedule(c->waitTime, ExternalCallback, c);
    if (!StillThere(id, s, e)) break;
  }
}

void External_InstantRecall(PV44CueListPlayer* player, PV44ExternalSubcue* s) {
  const int32 id = s->id;
  for (listelem* e = s->commands.head; e != nullptr; e = e->next) {
    ExternalCmd_Recall(player, static_cast<pv44externalcmd*>(e));
    if (!StillThere(id, s, e)) break;
  }
}

void Dispatch(PV44CueListPlayer* player, pv44subcueentry* entry, pv44subcue* s, bool instant) {
  // Only mixer values and externals differ between the two forms; a sync map is recalled the same
  // way in both.
  switch (s->Kind()) {
    case kSubcueMixer: RecallMixerParameterSubcue(entry, instant, player->index); break;
    case kSubcueExternals:
      if (instant)
        External_InstantRecall(player, static_cast<PV44ExternalSubcue*>(s));
      else
        External_Recall(player, static_cast<PV44ExternalSubcue*>(s));
      break;
    case kSubcueSyncMap: SyncMap_Recall(player, entry); break;
    default: break;
  }
}

}  // namespace

// Applies the subcue at once; the entry's wait is over by the time this runs. The nesting count
// and the depth are raised around Dispatch, so a recall that comes back through a sent message
// sees them.
void Subcue_Recall(PV44CueListPlayer* player, pv44subcueentry* entry) {
  if (player == nullptr || entry == nullptr || !entry->enabled) return;
  pv44subcue* s = Doc_FindSubcueByID(entry->subcueID);
  if (s == nullptr || !s->enabled) return;
  SubcueReportBatch reports_;
  // Needed after Dispatch to restore the count, when the entry and the subcue may be gone.
  const int32 id = s->id;
  const int32 n = RecallCount(id);
  // Counts 0 to 15 pass, so sixteen recalls of one subcue can be open and the seventeenth is
  // refused.
  if (n >= kSubcueRecursionLimit) {
    PRAX_MsgAlert("&eSubcue_Recall:  Couldn't recall subcue #%d, recall recursion limit (%d) reached!",
                  id, kSubcueRecursionLimit);
    return;
  }
  // Catches chains through different subcues, which the count per subcue notices late: a ring of
  // ten could otherwise go 160 deep.
  if (s_recallDepth >= kRecallDepthLimit) {
    PRAX_MsgAlert("&eSubcue_Recall:  Couldn't recall subcue #%d, recall depth limit (%d) reached!", id,
                  kRecallDepthLimit);
    return;
  }
  // Fails before the depth and the busy count are raised, so there is nothing to undo.
  if (!SetRecallCount(id, n + 1)) return;
  Busy busy_;
  s_recallDepth++;
  player->currentSubcueID = id;
  VT4NotifySubcueRecalled(player->index, id);
  player->BeginRecall();
  Dispatch(player, entry, s, false);
  player->EndRecall();
  s_recallDepth--;
  // Writes back the count found on entry. With two nested recalls the inner one restores 1 and the
  // outer one 0, which removes the ID.
  SetRecallCount(id, n);
}

void Subcue_InstantRecall(PV44CueListPlayer* player, pv44subcueentry* entry) {
  if (player == nullptr || entry == nullptr || !entry->enabled) return;
  pv44subcue* s = Doc_FindSubcueByID(entry->subcueID);
  if (s == nullptr || !s->enabled) return;
  const int32 id = s->id;
  // Stricter than Subcue_Recall: one open recall of the subcue, of either form, is enough to
  // refuse. The count is therefore 0 from here on, and the end can simply write 0.
  if (RecallCount(id) > 0) {
    PRAX_MsgAlert("&eSubcue_InstantRecall:  Couldn't recall subcue #%d, because doing so would cause "
                  "an infinite loop!",
                  id);
    return;
  }
  if (s_recallDepth >= kRecallDepthLimit) {
    PRAX_MsgAlert("&eSubcue_Recall:  Couldn't recall subcue #%d, recall depth limit (%d) reached!", id,
                  kRecallDepthLimit);
    return;
  }
  if (!SetRecallCount(id, 1)) return;
  Busy busy_;
  s_recallDepth++;
  player->currentSubcueID = id;
  VT4NotifySubcueRecalled(player->index, id);
  Dispatch(player, entry, s, true);
  s_recallDepth--;
  SetRecallCount(id, 0);
}

// Turns the three stored shapes into calls of RecallVT4Entry, one per pair of index ranges. A
// missing subcue and one of another kind are both reported as not found.
int RecallMixerParameterSubcue(pv44subcueentry* entry, bool instant, int32 playerIndex) {
  pv44subcue* base = entry != nullptr ? Doc_FindSubcueByID(entry->subcueID) : nullptr;
  if (base == nullptr || base->Kind() != kSubcueMixer)
    return _SubcueNotFound(entry != nullptr ? entry->subcueID : -1);
  MixerParameterSubcue* s = static_cast<MixerParameterSubcue*>(base);
  ValueBatch batch_;
  for (uint32 i = 0; i < s->singles.GetNumItems(); i++) {
    const SingleMixerParameterEntry& e = s->singles[i];
    RecallVT4Entry(&e.target, e.index0Range, e.index1Range, instant, playerIndex);
  }
  for (uint32 i = 0; i < s->linears.GetNumItems(); i++) {
    const LinearMixerParameterEntry& e = s->linears[i];
    for (uint32 r = 0; r < e.ranges.GetNumItems(); r++) {
      // orientation tells which index the list runs over: when set, the first index is fixed and
      // the list gives the second.
      if (e.orientation)
        RecallVT4Entry(&e.target, e.fixedRange, e.ranges[r], instant, playerIndex);
      else
        RecallVT4Entry(&e.target, e.ranges[r], e.fixedRange, instant, playerIndex);
    }
  }
  for (uint32 i = 0; i < s->planars.GetNumItems(); i++) {
    const PlanarMixerParameterEntry& e = s->planars[i];
    // Every first range is paired with every second one, so two and three ranges make six calls.
    for (uint32 a = 0; a < e.firstList.GetNumItems(); a++)
      for (uint32 b = 0; b < e.secondList.GetNumItems(); b++)
        RecallVT4Entry(&e.target, e.firstList[a], e.secondList[b], instant, playerIndex);
  }
  return 0;
}

// ---- External commands ------------------------------------------------------------------------

void ExternalCmd_Recall(PV44CueListPlayer* player, pv44externalcmd* c) {
  if (c == nullptr || c->type == 0 || c->port == 0) return;
  Busy busy_;
  // Only the outermost send names its player, so the ID stays the same through anything its
  // messages set off.
  if (s_externalNesting++ == 0 && player != nullptr) _externalCommandRecallCueListPlayerID = player->index;
  // Just the low six bits select the frame: 0x43 means frame 3. The value 63 is accepted by every
  // frame.
  const int32 box = c->boxID & 0x3f;
  if (gMIDIsubsys != nullptr && (box == 63 || box == gMIDIsubsys->frameId)) {
    // Stored data comes first, then a short message that starts with F0 and goes out with all six
    // values, and last an ordinary message of three bytes.
    if (c->data != nullptr && c->dataLength > 0) {
      SendBytes(c->port, c->data, c->dataLength);
    } else if (c->shortMessage[0] == 0xF0) {
      SendBytes(c->port, c->shortMessage, 6);
    } else {
      const int32 status = c->shortMessage[0] & 0xFF;
      if (c->type == 1 && player != nullptr) {
        // The event carries the note-off in its number and not a pointer to the command, which may
        // be freed before the note ends. Port 2, box 1, status 0x90 and note 60 give 0x0102903C.
        const uint32 key = ((uint32)(c->port & 0xFF) << 16) | ((uint32)(c->destBoxID & 0xFF) << 24) |
                           ((uint32)status << 8) | (uint32)(c->shortMessage[1] & 0xFF);
        // A duration of zero becomes 1: an event without a wait runs at once, and the note-off
        // would go out before the note-on below.
        player->Schedule(c->duration > 0 ? c->duration : 1, ExternalCmd_NoteOffCallback,
                         (void*)(uintptr_t)key);
      }
      SendShort(c->port, status, c->shortMessage[1], c->shortMessage[2]);
    }
  }
  if (--s_externalNesting == 0 && player != nullptr) _externalCommandRecallCueListPlayerID = -1;
}

// Takes over the command, which must already be out of any list. It is freed even when its type or
// port keeps it from being sent.
void ExternalCmd_Recall_And_Free(PV44CueListPlayer* player, pv44externalcmd* c) {
  ExternalCmd_Recall(player, c);
  FreeExternalCmd(c);
}

void ExternalCmd_RecallAndFreeCallback(PV44Scheduler* s, void* data) {
  ExternalCmd_Recall_And_Free(AsPlayer(s), static_cast<pv44externalcmd*>(data));
}

void ExternalCmd_NoteOffCallback(PV44Scheduler*, void* data) {
  const uint32 key = (uint32)(uintptr_t)data;
  // Repeats the note-on status with a velocity of 0, which MIDI defines as a note-off.
  SendShort((int)((key >> 16) & 0xFF), (int)((key >> 8) & 0xFF), (int)(key & 0xFF), 0);
}

// ---- Transport --------------------------------------------------------------------------------

namespace {

// Player: checks the document, the player and (with needList) its cue list.
int Player(int32 index, PV44CueListPlayer** player, PV44CueList** list, bool needList = true) {
  if (gDoc == nullptr) return _NoDoc();
  *player = GetCueListPlayerByIndex(index);
  if (*player == nullptr) return _CueListPlayerNotFound(index);
  // Without a list argument the player's active list is not looked at, so direct recalls also work
  // on a player that has none. With needList off, a missing list comes back as null and is no
  // error.
  if (list != nullptr) {
    *list = Doc_FindCueListByID((*player)->cueListID);
    if (*list == nullptr && needList) return _CueListNotFound((*player)->cueListID);
  }
  return 0;
}

// In a list of five, 7 becomes 4 and -2 becomes 0. An empty list turns 0 or more into -1, so
// callers must check the entry they look up next.
int32 Limit(int32 index, const PV44CueList* list) {
  if (index < 0) return 0;
  return index >= list->Count() ? list->Count() - 1 : index;
}

// Moves the next position without recalling anything. The host is told after the entry has been
// found, so a failed skip sends no report.
int SkipTo(int32 index, int32 next, int command, bool report, bool toFirst) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = nullptr;
  if (int r = Player(index, &p, &list)) return r;
  if (toFirst) p->lastRecalledChord = kNoID;
  p->nextIndex = toFirst ? 0 : Limit(next, list);
  // Cleared first, so that no old ID stays beside the new position if no entry is found there.
  p->nextEntryID = kNoID;
  pv44cueentry* e = list->EntryAt(p->nextIndex);
  if (e == nullptr) return _CueEntryNotFound(p->nextIndex);
  p->nextEntryID = e->id;
  if (report) PRAX_TransportCmdToHost(command, list->id, p->nextIndex);
  return 0;
}

}  // namespace

void PRAX_TransportCmdToHost(int32 command, int32 value1, int32 value2) {
  if (gMIDIsubsys == nullptr) return;
  MIDISysEx s;
  s.BeginFrame();
  // Each value is cut to 14 bits and sent low part first: 300 goes out as 2C 02, and -1 as 7F 7F.
  const uint8_t body[] = {0x1F, 0x7E, 0x11, 0x3E, (uint8_t)(gMIDIsubsys->frameId & 0x7F),
                          (uint8_t)(command & 0x7F), (uint8_t)(value1 & 0x7F),
                          (uint8_t)((value1 >> 7) & 0x7F), (uint8_t)(value2 & 0x7F),
                          (uint8_t)((value2 >> 7) & 0x7F)};
  s.PutBytes(body, (int)sizeof body);
  s.Finish();
  Velmor_Send_(gMIDIsubsys->velmor, MIDITARGET_HOST, nullptr, &s, -1, -1);
}

int PRAX_GO(int32 index, bool report) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = nullptr;
  if (int r = Player(index, &p, &list)) return r;
  // Kept because both this function and the recall move nextIndex; the report names the position
  // that was fired, not the new one.
  const int32 fired = p->nextIndex;
  p->nextIndex = Limit(fired + 1, list);
  p->nextEntryID = kNoID;
  pv44cueentry* e = list->EntryAt(fired);
  if (e == nullptr) return _CueEntryNotFound(fired);
  const int32 listID = list->id;  // the recall may free the list
  CueEntry_Recall(p, e);
  if (report) PRAX_TransportCmdToHost(80, listID, fired);
  return 0;
}

// 127 stands for every player. The stop message to Tapeloom goes out even when the index names no
// player.
void FlushPlayerNotes(int32 index) {
  if (index == 127) {
    for (int32 i = 0; i < GetNumCueListPlayers(); i++) GetCueListPlayerByIndex(i)->FlushNoteOffsAndClear(true);
    SendStopToTapeloom(-1);
    return;
  }
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index);
  if (p != nullptr) p->FlushNoteOffsAndClear(true);
  SendStopToTapeloom(index);
}

int PRAX_STOP(int32 index) {
  FlushPlayerNotes(index < 0 ? 127 : index);
  // 127 and no player mean every player: their fades are cancelled too.
  Trajectory_Cancel(index, 0, nullptr);
  SetFadeMode(1, (index < 0 || index == 127) ? -1 : index);
  return 0;
}

int PRAX_SkipNext(int32 index, bool report) {
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index);
  // A missing player needs no check here: SkipTo looks it up again and answers the error.
  return SkipTo(index, p != nullptr ? p->nextIndex + 1 : 0, 77, report, false);
}

int PRAX_SkipPrev(int32 index, bool report) {
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index);
  return SkipTo(index, p != nullptr ? p->nextIndex - 1 : 0, 78, report, false);
}

int PRAX_SkipFirst(int32 index, bool report) { return SkipTo(index, 0, 79, report, true); }

// n may be negative. The result is kept inside the list, so -10 from position 4 lands on 0. With
// no report, the command number 0 is not used.
int PRAX_SkipByN(int32 index, int32 n) {
  PV44CueListPlayer* p = GetCueListPlayerByIndex(index);
  return SkipTo(index, p != nullptr ? p->nextIndex + n : 0, 0, false, false);
}

int PRAX_SkipToEntryByID(int32 index, int32 entryID) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = nullptr;
  if (int r = Player(index, &p, &list)) return r;
  int32 position = 0;
  pv44cueentry* e = list->FindIndexedEntryByID(entryID, &position);
  if (e == nullptr) return _CueEntryNotFound(entryID);
  // Reached only once the entry is found, so an unknown ID leaves the player's position as it was.
  p->nextIndex = position;
  p->nextEntryID = e->id;
  return 0;
}

int PRAX_SkipToEntryByIndex(int32 index, int32 position) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = nullptr;
  if (int r = Player(index, &p, &list, false)) return r;
  // A player without an active list is accepted and left unchanged; a list ID that no longer leads
  // to a list is an error.
  if (p->cueListID < 0) return 0;
  if (list == nullptr) return _CueListNotFound(p->cueListID);
  if (position >= list->Count()) position = list->Count() - 1;
  pv44cueentry* e = list->EntryAt(position);
  if (e == nullptr) return _CueEntryNotFound(position);
  p->nextIndex = position;
  p->nextEntryID = e->id;
  return 0;
}

int PRAX_SetActiveCueList(int32 index, int32 listID, bool report) {
  PV44CueListPlayer* p = nullptr;
  if (int r = Player(index, &p, nullptr)) return r;
  if (listID < 0 || listID == kNoID) listID = -1;
  if (report) PRAX_TransportCmdToHost(84, p->cueListID, 0);
  PV44CueList* list = listID >= 0 ? Doc_FindCueListByID(listID) : nullptr;
  if (listID >= 0 && list == nullptr) return _CueListNotFound(listID);
  // Choosing the list that is already active keeps the position and the pending events.
  if (listID == p->cueListID) return 0;
  p->cueListID = listID;
  p->lastRecalledChord = kNoID;
  p->nextIndex = 0;
  pv44cueentry* first = list != nullptr ? list->EntryAt(0) : nullptr;
  p->nextEntryID = first != nullptr ? first->id : kNoID;
  p->FlushNoteOffsAndClear(false);
  // Written directly and not through SetNextCue, so a change of list asks for no preload hints.
  if (first != nullptr) p->nextCueID = first->cueID;
  return 0;
}

// Recalls a subcue that need not belong to a cue. The entry lives on the stack, so it may not stay
// behind as an event's data once this returns.
int RecallSubcue(int32 subcueID, int32 index, bool instant, int32 wait, int32 fade, int32 position) {
  PV44CueListPlayer* p = nullptr;
  if (int r = Player(index, &p, nullptr)) return r;
  if (Doc_FindSubcueByID(subcueID) == nullptr) return _SubcueNotFound(subcueID);
  pv44subcueentry e;
  e.subcueID = subcueID;
  e.waitTime = wait;
  e.fadeTime = fade;
  e.index = position;
  if (instant)
    Subcue_InstantRecall(p, &e);
  else
    Subcue_Recall(p, &e);
  UnscheduleDataAllPlayers(&e);  // nothing may keep the temporary entry
  return 0;
}

int RecallSubcueEntry(int32 cueID, int32 entryID, int32 index, bool instant) {
  if (gDoc == nullptr) return 0;
  PV44CueListPlayer* p = nullptr;
  if (int r = Player(index, &p, nullptr)) return r;
  PV44Cue* cue = Doc_FindCueByID(cueID);
  if (cue == nullptr) return _CueNotFound(cueID);
  pv44subcueentry* e = cue->FindEntryByID(entryID);
  if (e == nullptr) return _SubcueEntryNotFound(entryID);
  if (instant) {
    Subcue_InstantRecall(p, e);
  } else {
    p->BeginRecall();
    // The cue's own entry is the event data here, so it may stay pending, unlike the temporary one
    // in RecallSubcue.
    p->Schedule(e->waitTime, SubcueCallback, e);
    p->EndRecall();
  }
  return 0;
}

// A disabled cue recalls nothing and still answers 0.
int RecallCue(int32 cueID, int32 index, bool instant) {
  PV44CueListPlayer* p = nullptr;
  if (int r = Player(index, &p, nullptr)) return r;
  if (Doc_FindCueByID(cueID) == nullptr) return _CueNotFound(cueID);
  if (instant)
    Cue_InstantRecall(p, cueID);
  else
    Cue_Recall(p, cueID, nullptr);
  return 0;
}

// The list need not be the player's active one; CueEntry_Recall then leaves the next position
// alone.
int RecallCueListEntry(bool byID, int32 listID, int32 entry, int32 index, bool instant) {
  PV44CueListPlayer* p = nullptr;
  if (int r = Player(index, &p, nullptr)) return r;
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return _CueListNotFound(listID);
  pv44cueentry* e = byID ? list->FindIndexedEntryByID(entry) : list->EntryAt(entry);
  if (e == nullptr) return _CueEntryNotFound(entry);
  if (!instant) {
    CueEntry_Recall(p, e);
    return 0;
  }
  if (e->cueID < 0 || Doc_FindCueByID(e->cueID) == nullptr) return _CueNotFound(e->cueID);
  // The instant form goes straight to the cue, so the current and next positions stay and no
  // auto-follow is scheduled.
  Cue_InstantRecall(p, e->cueID);
  return 0;
}

int PRAX_sxVT4SoftSetCurrentCueEntry(int32 index, int32 listID, int32 entryID, int32 trackCount) {
  _trackFromTopCount = trackCount;
  PV44CueListPlayer* p = nullptr;
  if (int r = Player(index, &p, nullptr)) return r;
  PV44CueList* list = Doc_FindCueListByID(listID);
  if (list == nullptr) return _CueListNotFound(listID);
  int32 position = 0;
  pv44cueentry* e = list->FindIndexedEntryByID(entryID, &position);
  if (e == nullptr) return _CueEntryNotFound(entryID);
  // Marks the entry as current without recalling it. The next position stays where it is.
  p->currentIndex = position;
  p->currentEntryChord = EntryChord(e);
  p->currentCueID = e->cueID < 0 ? kNoID : e->cueID;
  p->currentSubcueID = kNoID;
  return 0;
}

namespace {

PV44CueList* ListOf(int32 index, PV44CueListPlayer** player) {
  *player = GetCueListPlayerByIndex(index);
  // Callers may use the player only after the list has come back non-null, since a missing player
  // gives a null list too.
  return *player != nullptr ? Doc_FindCueListByID((*player)->cueListID) : nullptr;
}

}  // namespace

int32 PRAX_GetNextCueID(int32 index) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = ListOf(index, &p);
  // Looks for the ID and not the position, so an entry no longer indexed gives kNoID.
  pv44cueentry* e = list != nullptr ? list->FindIndexedEntryByID(p->nextEntryID) : nullptr;
  return e != nullptr ? e->cueID : kNoID;
}

uint32 PRAX_GetNextCueEntryIDChord(int32 index) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = ListOf(index, &p);
  // List 3 with next entry 7 gives 0x00030007. With no next entry the low half holds kNoID.
  return list != nullptr ? ((uint32)list->id << 16) | ((uint32)p->nextEntryID & 0xffff) : kNoID;
}

int32 PRAX_GetNextCueIndex(int32 index) {
  PV44CueListPlayer* p = nullptr;
  return ListOf(index, &p) != nullptr ? p->nextIndex : kNoID;
}

int32 PRAX_GetCurrentCueListID(int32 index) {
  PV44CueListPlayer* p = nullptr;
  // An ID whose list has been deleted answers kNoID as well, because the list is looked up and not
  // just the stored number.
  return ListOf(index, &p) != nullptr ? p->cueListID : kNoID;
}

int32 PRAX_GetCurrentCueListLength(int32 index) {
  PV44CueListPlayer* p = nullptr;
  PV44CueList* list = ListOf(index, &p);
  return list != nullptr ? list->Count() : kNoID;
}

}  // namespace prax
