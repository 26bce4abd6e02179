// TapeloomDeckData.h: the payload of a multitrack deck subcue (type 3, "Tape Loom Deck"; the data
// of the subcue's child node "scd", archived under the what code 'dbow'): deck-wide settings
// (enabled, what to do on recall and on completion, offsets, time-code lock, the units and decks
// addressed), the auto-select table it inherits, and its entries keyed by an 8-bit entry ID, with
// the rules by which it hands out entry IDs and play channels. The deck subcue editor, the
// multitrack window, the capture window and the project server's publishing code read and write
// it.
//
// Held through korvel::Ref; copies share the entries (and their envelope lists). Fields are
// public: editors change them directly. Not locked: one thread uses a payload at a time.
#ifndef VEXO_DB_TAPELOOMDECKDATA_H
#define VEXO_DB_TAPELOOMDECKDATA_H

#include "app/controlpoints/IndexRange.h"
#include "app/db/AutoSelectState.h"
#include "app/db/TapeloomDeckEntry.h"

namespace vexo {

// What code of the payload archive.
constexpr uint32 TAPELOOM_DECK_DATA_TYPE_CODE = korvel::FourCC("dbow");

// Archive field names of the payload.
extern const char* const TAPELOOM_DECK_FIELD_ENABLED;          // "tld_enb" (bool)
extern const char* const TAPELOOM_DECK_FIELD_ON_RECALL;        // "tld_ra" (int32)
extern const char* const TAPELOOM_DECK_FIELD_ON_COMPLETE;      // "tld_ca" (int32)
extern const char* const TAPELOOM_DECK_FIELD_PLAY_OFFSET;      // "tld_off" (int64)
extern const char* const TAPELOOM_DECK_FIELD_RECALL_POSITION;  // "tld_rof" (int64)
extern const char* const TAPELOOM_DECK_FIELD_LOCK_ENABLED;     // "tld_sen" (bool)
extern const char* const TAPELOOM_DECK_FIELD_LOCK_TIME;        // "tld_stm" (int64)
extern const char* const TAPELOOM_DECK_FIELD_DYNAMIC;          // "tld_cdd" (bool)
extern const char* const TAPELOOM_DECK_FIELD_KEY;              // "tld_key" (string)
extern const char* const TAPELOOM_DECK_FIELD_UNITS;            // "tld_uni" (raw index ranges)
extern const char* const TAPELOOM_DECK_FIELD_DECKS;            // "tld_dek" (raw index ranges)
extern const char* const TAPELOOM_DECK_FIELD_ENTRIES;          // "tld_e" (Message, repeated)
extern const char* const TAPELOOM_DECK_FIELD_ENTRY_ID;         // "tld_id" (int8, in an entry)

// On-recall actions.
enum : int32 {
  TAPELOOM_ON_RECALL_CONTINUE = 0,
  TAPELOOM_ON_RECALL_STOP,
  TAPELOOM_ON_RECALL_PLAY,
  TAPELOOM_ON_RECALL_PLAY_NOW,
  TAPELOOM_ON_RECALL_RECORD,
  TAPELOOM_ON_RECALL_RECORD_NOW,
  TAPELOOM_ON_RECALL_PLAY_FROM_TOP,
  TAPELOOM_ON_RECALL_RECORD_FROM_TOP,
};

// On-complete actions (4 has no meaning).
enum : int32 {
  TAPELOOM_ON_COMPLETE_STOP = 0,
  TAPELOOM_ON_COMPLETE_PAUSE = 1,
  TAPELOOM_ON_COMPLETE_CLEAR_DECK = 2,
  TAPELOOM_ON_COMPLETE_DISABLE_DECK = 3,
  TAPELOOM_ON_COMPLETE_RESET_DECK = 5,
};

// Entry IDs run from 0 to this value minus one.
constexpr uint32 TAPELOOM_NUM_ENTRY_IDS = 127;

// Entry ID -> entry, in insertion order.
using TapeloomDeckEntryTable = korvel::Hashtable<uint8, TapeloomDeckEntryRef>;

class TapeloomDeckData : public korvel::RefCountable, public AutoSelectState {
 public:
  // Enabled, on recall 6 (play from top), on complete 0, offsets 0, no lock, not dynamic, empty
  // key, no units, decks or entries.
  TapeloomDeckData();
  // Copies the settings and the tables; the entries are shared.
  TapeloomDeckData(const TapeloomDeckData& other) = default;
  TapeloomDeckData& operator=(const TapeloomDeckData& other) = default;
  ~TapeloomDeckData() override;

  // SetFromArchive: replaces the entries (one without "tld_id" is skipped; a later one with the
  // same ID replaces the earlier), then reads every setting (a missing or mistyped one takes its
  // "absent" value: enabled, on recall 2, units the one range 0-0, the others 0, false or empty)
  // and the auto-select table. The what code is not examined. B_ERROR (logged), payload
  // unchanged, when memory for an entry runs out; otherwise the auto-select table's result.
  status_t SetFromArchive(const korvel::Message& archive);

  // SaveToArchive: what code 'dbow', each setting that differs from its "absent" value (so a
  // new payload writes "tld_ra" 6), the units and decks when not empty, one "tld_e" per entry in
  // table order, then the auto-select table. B_ERROR at the first failure (what was added stays).
  status_t SaveToArchive(korvel::Message& archive) const;

  // Texts of the codes; "???" for codes without one. Constants of the program.
  static const char* GetOnRecallActionString(uint32 action);
  static const char* GetOnCompleteActionString(uint32 action);

  // ToString: indent spaces, "DeckEnabled=1 OnRecall=... OnComplete=... DeckPlayOffset=...
  // Units=[...] Decks=[...]" and a newline, then per entry the indent, "<ID>. ", the entry's text
  // and a newline. PrintToStream: a debug print of the same on standard output.
  korvel::String ToString(uint32 indent) const;
  void PrintToStream() const;

  // GetNextUnusedEntryID: the lowest ID from 0 to 126 that no entry has; -1 when all are used.
  int8 GetNextUnusedEntryID() const;
  // AddMoreEntries: puts every entry of more (sharing it; the keys of more are ignored) under a
  // new ID, in more's order. B_ERROR as soon as the IDs run out or memory does (entries added
  // before stay).
  status_t AddMoreEntries(const TapeloomDeckEntryTable& more);

  // GetNextUnusedPlayChannels: up to count channels from max(startAt, 0) on, below 512: with
  // takeAll every one, otherwise only channels that no entry plays. May hold fewer than count.
  korvel::Queue<int16> GetNextUnusedPlayChannels(uint32 count, int16 startAt, bool takeAll) const;

  // UpdateSends: gives every entry whose channel mode is not 1 new play channels, sends naming
  // (entry ID -> number of channels) for sounding entries, one channel for other sounding entries
  // and none for silent ones, and switches them to mode 1. Mode-2 entries that have a send take a
  // block from their first channel; entries handled are put back after the untouched ones. When
  // memory runs out (logged) nothing changes.
  void UpdateSends(const korvel::Hashtable<uint8, int32>& sends);

  // SwapPlaybackChannels: when at least one of the units is addressed, exchanges channel1 and
  // channel2 in every entry and, when only one unit is addressed, moves the units from it to the
  // other. B_ERROR when neither unit is addressed, when no entry held either channel, or when the
  // units cannot be rebuilt (they then stay; the channels stay swapped).
  status_t SwapPlaybackChannels(int16 unit1, int16 channel1, int16 unit2, int16 channel2);

  // GetSuggestedTitle: the first non-empty title that an entry suggests, in table order; "".
  korvel::String GetSuggestedTitle() const;

  bool deckEnabled;
  int32 onRecallAction;
  int32 onCompleteAction;
  int64 deckPlayOffset;
  int64 deckRecallPosition;  // TAPELOOM_ENDLESS: leave the position as it is
  bool lockToTimeCode;
  int64 lockTime;  // the time-code position entered with the lock
  bool dynamicDeck;
  korvel::String deckKey;
  IndexRangeSet units;  // multitrack units, counted from 0
  IndexRangeSet decks;  // decks, counted from 0
  TapeloomDeckEntryTable entries;
};

using TapeloomDeckDataRef = korvel::Ref<TapeloomDeckData>;

}  // namespace vexo

#endif
