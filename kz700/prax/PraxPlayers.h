// PraxPlayers.h: the mixer's array of cue list players. Each player is a scheduler (a time-ordered
// heap of callbacks, counted in DSP ticks, that never allocates) followed by where the player
// stands in its active cue list; the mixer tick drives every scheduler, and its fade mode (0 fades
// run, 1 cancel requested, 2 finish requested, 3 not counted) and busy time.
#ifndef KZ700_PRAX_PRAXPLAYERS_H
#define KZ700_PRAX_PRAXPLAYERS_H

#include "kz700/prax/PraxAlloc.h"
#include "kz700/subsys/MIDISysEx.h"

namespace prax {

class PV44Scheduler;
using PV44SchedulerCallback = void (*)(PV44Scheduler* scheduler, void* data);

// PV44Scheduler: up to 1024 pending events in a one-based min-heap over fixed records; slot 0
// holds the sentinel record. An event handle is its record number.
class PV44Scheduler {
 public:
  static constexpr uint32 kMaxEvents = 1024;
  struct Event {
    int32 time = (int32)0x80000000;
    PV44SchedulerCallback callback = nullptr;  // null: cancelled
    void* data = nullptr;
    uint32 generation = 0;
  };

  PV44Scheduler();
  // Schedule: delay <= 0 calls back at once (timeBase moved by delay meanwhile) and answers -1;
  // otherwise the handle, or -1 when disabled or full.
  int32 Schedule(int32 delay, PV44SchedulerCallback callback, void* data);
  // DoEvents: fires every event due at now, in heap order.
  void DoEvents(int32 now);
  void Unschedule(int32 handle);
  void UnscheduleData(const void* data);
  // Clear: drops every event without sending its note-off. Dropped events free what they own
  // (audition commands), here and in Unschedule and FlushNoteOffsAndClear.
  void Clear();
  // FlushNoteOffsAndClear: all sends every pending note-off and drops every event; otherwise
  // only the events of earlier generations go (their note-offs sent).
  void FlushNoteOffsAndClear(bool all);
  uint32 Count() const { return count; }
  const Event* EventAt(uint32 slot) const { return slot >= 1 && slot <= count ? heap[slot] : nullptr; }
  // BeginRecall, EndRecall: the per-player nesting of recalls and its generation.
  void BeginRecall() {
    if (recallDepth++ == 0) generation++;
  }
  void EndRecall() {
    if (--recallDepth == 0) generation++;
  }

  uint32 count = 0;
  int32 enabled = 1;
  int32 now = 0;
  int32 timeBase = 0;
  int32 playerIndex = -1;
  int32 recallDepth = 0;
  uint32 generation = 1;

 private:
  Event* Pop();
  void SiftDown(uint32 slot);
  void FlushNoteOffsAndClear(bool all, bool sendNoteOffs);
  Event* heap[kMaxEvents + 1];
  Event records[kMaxEvents + 1];
};

class PV44CueListPlayer : public PV44Scheduler {
 public:
  // A new player starts in fade mode 3 and cleared; every construction gets a new serial.
  PV44CueListPlayer();
  virtual ~PV44CueListPlayer();
  PV44CueListPlayer(const PV44CueListPlayer&) = delete;
  PV44CueListPlayer& operator=(const PV44CueListPlayer&) = delete;

  // ClearPlayer: every member back to its initial value, then the fade mode given.
  void ClearPlayer(int32 fadeMode);
  void SetFadeMode(int32 mode) { fadeMode = mode; }

  int32 index = -1;
  int32 fadeMode = 3;
  uint32 busyUntil = 0;
  uint32 serial = 0;
  // Where the player stands in its active cue list; 0x3fff none, 0x3ffe a direct cue recall.
  int32 cueListID = -1;
  int32 currentIndex = 0x3fff;
  uint32 currentEntryChord = 0x3fff;
  uint32 pendingFollowChord = 0x3fff;
  int32 currentCueID = 0x3fff;
  int32 currentSubcueID = 0x3fff;
  bool timeCodeEnabled = true;
  int32 nextIndex = 0;
  int32 nextEntryID = 0x3fff;
  uint32 lastRecalledChord = 0x3fff;
  int32 nextCueID = -1;
};

// SetNumCueListPlayers: resizes the array to n players. Growing beyond the capacity rebuilds
// every player; each player up to the capacity is then cleared, into mode 0 below the count and
// mode 3 above it. False (the array then empty) when memory runs out.
bool SetNumCueListPlayers(int32 n);
int32 GetNumCueListPlayers();
// GetCueListPlayerCapacity: the players that exist (the count and the cleared surplus).
int32 GetCueListPlayerCapacity();
PV44CueListPlayer* GetCueListPlayerByIndex(int32 index);
// GetCueListPlayerIndex: the player's index, -1 for null or without an array.
int32 GetCueListPlayerIndex(const PV44CueListPlayer* player);
// GetCueListPlayerByte: the data byte at position when position + 2 is below the length.
int GetCueListPlayerByte(const MIDISysEx* sysex, int position, int fallback);
// SetFadeMode: the fade mode of player index, or of every counted player for a negative index.
void SetFadeMode(int32 mode, int32 index);
// FreeCueListPlayers: destroys every player and the array (process end and tests).
void FreeCueListPlayers();

}  // namespace prax

#endif
