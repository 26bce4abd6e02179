#include "kz700/prax/PraxPlayers.h"

namespace prax {

namespace {
PV44CueListPlayer* s_players = nullptr;
int32 s_count = 0;
int32 s_capacity = 0;
uint32 s_serial = 0;
}  // namespace

PV44CueListPlayer::PV44CueListPlayer() : serial(++s_serial) { ClearPlayer(3); }

PV44CueListPlayer::~PV44CueListPlayer() { SetFadeMode(3); }

void PV44CueListPlayer::ClearPlayer(int32 mode) {
  busyUntil = 0;
  cueListID = lastIndex = -1;
  nextIndex = listLength = 0;
  lastChord = nextChord = pendingFollowChord = 0x3fff;
  lastCue = lastSubcue = nextCueID = 0x3fff;
  SetFadeMode(mode);
}

void PV44CueListPlayer::DoEvents(uint32) {}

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
    if (n > s_capacity) FreeCueListPlayers();
    if (s_players == nullptr && n >= 1) {
      void* block = korvel::korvelAlloc((uint32)(n * sizeof(PV44CueListPlayer)), false);
      if (block == nullptr) return false;
      s_players = static_cast<PV44CueListPlayer*>(block);
      for (int32 i = 0; i < n; i++) {
        new (&s_players[i]) PV44CueListPlayer();
        s_players[i].index = i;
      }
      s_capacity = n;
    }
    s_count = n;
  }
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
  if (sysex == nullptr || position < 0 || position + 2 >= (int)sysex->length) return fallback;
  return sysex->data[position];
}

void SetFadeMode(int32 mode, int32 index) {
  for (int32 i = 0; i < s_count; i++)
    if (index < 0 || i == index) s_players[i].SetFadeMode(mode);
}

}  // namespace prax
