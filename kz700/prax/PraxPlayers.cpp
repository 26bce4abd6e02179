/*
 * Fires callbacks at their due times and owns the array of players that schedule them. Schedule
 * places a fixed record in the heap and DoEvents pops the due ones; the heap only reorders
 * pointers, so a record number serves as a handle. Cancelling merely clears an event's callback,
 * and the event keeps its place until its time comes or a full flush empties the heap. Of the
 * s_capacity players constructed, the first s_count are in use.
 */
#include "kz700/prax/PraxPlayers.h"

#include "kz700/prax/PraxRecall.h"

namespace prax {

namespace {
PV44CueListPlayer* s_players = nullptr;
int32 s_count = 0;
int32 s_capacity = 0;
// Goes on counting when the array is rebuilt, so a new player at an old address can be told from
// its predecessor.
uint32 s_serial = 0;
}  // namespace

PV44Scheduler::PV44Scheduler() {
  for (uint32 i = 0; i <= kMaxEvents; i++) heap[i] = &records[i];
}

int32 PV44Scheduler::Schedule(int32 delay, PV44SchedulerCallback callback, void* data) {
  if (delay <= 0) {
    if (callback == nullptr) return -1;
    // What the callback schedules counts from the shifted base: at base 100 with delay -3, a
    // further delay of 10 falls at 107. This path also runs when the scheduler is disabled or
    // full.
    const int32 saved = timeBase;
    timeBase += delay;
    callback(this, data);
    timeBase = saved;
    return -1;
  }
  if (enabled == 0 || count >= kMaxEvents) return -1;
  uint32 slot = ++count;
  Event* e = heap[slot];
  // Counts from timeBase, which during DoEvents is the due time of the firing event: one due at
  // 100 but run at 103 puts a delay of 10 at 110, so lateness does not add up.
  e->time = timeBase + delay;
  e->callback = callback;
  e->data = data;
  e->generation = generation;
  // Sift up below the sentinel, whose time no event precedes.
  while (slot > 1 && heap[slot / 2]->time > e->time) {
    heap[slot] = heap[slot / 2];
    slot /= 2;
  }
  heap[slot] = e;
  // At least 1, as record 0 stays in slot 0. The record is reused after its event is popped, so a
  // handle holds only until then.
  return (int32)(e - records);
}

void PV44Scheduler::SiftDown(uint32 slot) {
  Event* e = heap[slot];
  for (;;) {
    uint32 child = slot * 2;
    if (child > count) break;
    if (child + 1 <= count && heap[child + 1]->time < heap[child]->time) child++;
    // On equal times the moved event sinks further, so ties need not fire in order of scheduling:
    // A, B, C, D for one time fire as A, B, D, C.
    if (e->time < heap[child]->time) break;
    heap[slot] = heap[child];
    slot = child;
  }
  heap[slot] = e;
}

PV44Scheduler::Event* PV44Scheduler::Pop() {
  Event* root = heap[1];
  heap[1] = heap[count];
  heap[count] = root;  // the popped record becomes the first free one
  count--;
  if (count > 0) SiftDown(1);
  return root;
}

void PV44Scheduler::DoEvents(int32 time) {
  now = time;
  while (count > 0 && heap[1]->time <= now) {
    Event* e = Pop();
    PV44SchedulerCallback callback = e->callback;
    void* data = e->data;
    // Cleared before the call, because the record is already free and the callback may schedule
    // into it; clearing afterwards would wipe that new event.
    e->callback = nullptr;
    e->data = nullptr;
    timeBase = e->time;
    if (callback != nullptr) callback(this, data);
  }
  timeBase = now;
}

namespace {

// An event that owns its data (an audition command) frees it when it is dropped unfired.
void ReleaseOwned(PV44SchedulerCallback callback, void* data) {
  if (callback == ExternalCmd_RecallAndFreeCallback) FreeExternalCmd(static_cast<pv44externalcmd*>(data));
}

}  // namespace

void PV44Scheduler::Unschedule(int32 handle) {
  if (handle < 1 || handle > (int32)kMaxEvents) return;
  Event* e = &records[handle];
  PV44SchedulerCallback callback = e->callback;
  void* data = e->data;
  // Disarmed before the release, so a second call with the same handle finds nothing left to free.
  e->callback = nullptr;
  e->data = nullptr;
  ReleaseOwned(callback, data);
}

// Frees nothing, unlike Unschedule; the data stays with the caller.
void PV44Scheduler::UnscheduleData(const void* data) {
  for (uint32 i = 1; i <= count; i++)
    if (heap[i]->data == data) heap[i]->callback = nullptr, heap[i]->data = nullptr;
}

void PV44Scheduler::Clear() { FlushNoteOffsAndClear(true, false); }

void PV44Scheduler::FlushNoteOffsAndClear(bool all) { FlushNoteOffsAndClear(all, true); }

void PV44Scheduler::FlushNoteOffsAndClear(bool all, bool sendNoteOffs) {
  // In rounds of a few events, each disarmed before it is acted on: a note-off sent into this
  // frame, or a freed command cancelling its events, meets a consistent heap, and the small
  // batch keeps the stack flat through nested recalls. Sends stop after enough rounds for a full
  // heap, so sends that schedule anew cannot keep the flush going.
  constexpr uint32 kBatch = 16;
  constexpr int kSendingRounds = 4 * (int)(kMaxEvents / kBatch);
  struct Dropped {
    PV44SchedulerCallback callback;
    void* data;
  } batch[kBatch];
  for (int round = 0;; round++) {
    uint32 n = 0;
    for (uint32 i = 1; i <= count && n < kBatch; i++) {
      Event* e = heap[i];
      // Skips events already disarmed, which lets the rounds end, and without all also those of
      // the current generation.
      if (e->callback == nullptr || (!all && e->generation == generation)) continue;
      batch[n++] = {e->callback, e->data};
      e->callback = nullptr;
      e->data = nullptr;
    }
    if (n == 0) break;
    for (uint32 i = 0; i < n; i++) {
      if (batch[i].callback == ExternalCmd_NoteOffCallback && sendNoteOffs && round < kSendingRounds)
        ExternalCmd_NoteOffCallback(this, batch[i].data);
      ReleaseOwned(batch[i].callback, batch[i].data);
    }
  }
  if (all) count = 0;
}

PV44CueListPlayer::PV44CueListPlayer() : serial(++s_serial) { ClearPlayer(3); }

PV44CueListPlayer::~PV44CueListPlayer() {
  Clear();
  SetFadeMode(3);
}

void PV44CueListPlayer::ClearPlayer(int32 mode) {
  Clear();
  busyUntil = 0;
  cueListID = -1;
  currentIndex = currentCueID = currentSubcueID = nextEntryID = 0x3fff;
  currentEntryChord = pendingFollowChord = lastRecalledChord = 0x3fff;
  timeCodeEnabled = true;
  nextIndex = 0;
  nextCueID = -1;
  SetFadeMode(mode);
}

void FreeCueListPlayers() {
  if (s_players != nullptr) {
    // Last first, as the array is torn down.
    for (int32 i = s_capacity - 1; i >= 0; i--) s_players[i].~PV44CueListPlayer();
    korvel::korvelFree(s_players);
  }
  s_players = nullptr;
  s_count = s_capacity = 0;
}

bool SetNumCueListPlayers(int32 n) {
  if (n < 0) n = 0;
  if (n != s_count) {
    // Only growth beyond the capacity rebuilds, and it makes earlier player pointers stale. Going
    // from 4 to 2 and then 3 keeps the same block.
    if (n > s_capacity) FreeCueListPlayers();
    if (s_players == nullptr && n >= 1) {
      void* block = korvel::korvelAlloc((uint32)(n * sizeof(PV44CueListPlayer)), false);
      if (block == nullptr) return false;
      s_players = static_cast<PV44CueListPlayer*>(block);
      for (int32 i = 0; i < n; i++) {
        new (&s_players[i]) PV44CueListPlayer();
        s_players[i].index = s_players[i].playerIndex = i;
      }
      s_capacity = n;
    }
    s_count = n;
  }
  // Runs even when the count is unchanged, so every call drops all pending events.
  for (int32 i = 0; i < s_capacity; i++) s_players[i].ClearPlayer(i < s_count ? 0 : 3);
  return true;
}

int32 GetNumCueListPlayers() { return s_count; }
int32 GetCueListPlayerCapacity() { return s_capacity; }

PV44CueListPlayer* GetCueListPlayerByIndex(int32 index) {
  return (s_players != nullptr && index >= 0 && index < s_count) ? &s_players[index] : nullptr;
}

int32 GetCueListPlayerIndex(const PV44CueListPlayer* player) {
  return (player == nullptr || s_players == nullptr) ? -1 : player->index;
}

int GetCueListPlayerByte(const MIDISysEx* sysex, int position, int fallback) {
  // Leaves out the last two bytes: with length 10, positions 0 to 7 are readable.
  if (sysex == nullptr || position < 0 || position + 2 >= (int)sysex->length) return fallback;
  return sysex->data[position];
}

void SetFadeMode(int32 mode, int32 index) {
  for (int32 i = 0; i < s_count; i++)
    if (index < 0 || i == index) s_players[i].SetFadeMode(mode);
}

}  // namespace prax
