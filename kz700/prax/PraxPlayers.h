// PraxPlayers.h: the mixer's array of cue list players and the part of a player the mixer tick
// works with: its index, its fade mode (0 fades run, 1 cancel requested, 2 finish requested,
// 3 not counted) and the time until which it is busy. The scheduling of a player's cue list
// lands with the show document; until then DoEvents has nothing to run.
#ifndef KZ700_PRAX_PRAXPLAYERS_H
#define KZ700_PRAX_PRAXPLAYERS_H

#include "kz700/prax/PraxAlloc.h"
#include "kz700/subsys/MIDISysEx.h"

namespace prax {

class PV44CueListPlayer {
 public:
  // A new player starts in fade mode 3 and cleared; every construction gets a new serial.
  PV44CueListPlayer();
  virtual ~PV44CueListPlayer();
  PV44CueListPlayer(const PV44CueListPlayer&) = delete;
  PV44CueListPlayer& operator=(const PV44CueListPlayer&) = delete;

  // ClearPlayer: every member back to its initial value, then the fade mode given.
  void ClearPlayer(int32 fadeMode);
  void SetFadeMode(int32 mode) { fadeMode = mode; }
  // DoEvents: runs what the player's scheduler has due at time (nothing yet).
  void DoEvents(uint32 time);

  int32 index = -1;
  int32 fadeMode = 3;
  uint32 busyUntil = 0;
  uint32 serial = 0;
  // Where the player stands in its cue list (none until the show document lands); 0x3fff none.
  int32 cueListID = -1;
  int32 lastIndex = -1;
  int32 nextIndex = 0;
  int32 listLength = 0;
  uint32 lastChord = 0x3fff;
  uint32 nextChord = 0x3fff;
  int32 lastCue = 0x3fff;
  int32 lastSubcue = 0x3fff;
  int32 nextCueID = 0x3fff;
  uint32 pendingFollowChord = 0x3fff;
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
