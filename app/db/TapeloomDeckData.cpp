#include "app/db/TapeloomDeckData.h"

#include "app/db/ArchiveFields.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;

const char* const TAPELOOM_DECK_FIELD_ENABLED = "tld_enb";
const char* const TAPELOOM_DECK_FIELD_ON_RECALL = "tld_ra";
const char* const TAPELOOM_DECK_FIELD_ON_COMPLETE = "tld_ca";
const char* const TAPELOOM_DECK_FIELD_PLAY_OFFSET = "tld_off";
const char* const TAPELOOM_DECK_FIELD_RECALL_POSITION = "tld_rof";
const char* const TAPELOOM_DECK_FIELD_LOCK_ENABLED = "tld_sen";
const char* const TAPELOOM_DECK_FIELD_LOCK_TIME = "tld_stm";
const char* const TAPELOOM_DECK_FIELD_DYNAMIC = "tld_cdd";
const char* const TAPELOOM_DECK_FIELD_KEY = "tld_key";
const char* const TAPELOOM_DECK_FIELD_UNITS = "tld_uni";
const char* const TAPELOOM_DECK_FIELD_DECKS = "tld_dek";
const char* const TAPELOOM_DECK_FIELD_ENTRIES = "tld_e";
const char* const TAPELOOM_DECK_FIELD_ENTRY_ID = "tld_id";

namespace {

// The value an archive without the key gives; only values that differ from it are written.
constexpr int32 kAbsentOnRecall = TAPELOOM_ON_RECALL_PLAY;

// Adds the set's flattened form (4 bytes per range) as one raw item; nothing for an empty set.
status_t AddRangeSet(korvel::Message& msg, const char* name, const IndexRangeSet& set) {
  if (set.IsEmpty()) return B_NO_ERROR;
  korvel::ByteBufferRef buf = korvel::GetByteBufferFromPool(set.FlattenedSize());
  if (!buf.IsValid()) return B_ERROR;
  set.Flatten(buf->GetData());
  return msg.AddFlat(name, korvel::FlatCountableRef(buf));
}

// The set from the field's raw item; B_ERROR (set untouched) when the item is missing or its
// size is not a whole number of ranges, or memory runs out.
status_t FindRangeSet(const korvel::Message& msg, const char* name, IndexRangeSet& set) {
  const void* data = nullptr;
  uint32 numBytes = 0;
  if (msg.FindData(name, korvel::TYPE_CODE_RAW, 0, &data, &numBytes) != B_NO_ERROR) return B_ERROR;
  return set.Unflatten(static_cast<const uint8*>(data), numBytes);
}

}  // namespace

TapeloomDeckData::TapeloomDeckData()
    : deckEnabled(true),
      onRecallAction(TAPELOOM_ON_RECALL_PLAY_FROM_TOP),
      onCompleteAction(TAPELOOM_ON_COMPLETE_STOP),
      deckPlayOffset(0),
      deckRecallPosition(0),
      lockToTimeCode(false),
      lockTime(0),
      dynamicDeck(false) {}

TapeloomDeckData::~TapeloomDeckData() {}

const char* TapeloomDeckData::GetOnRecallActionString(uint32 code) {
  switch (code) {
    case 0:
      return "Continue";
    case 1:
      return "Stop";
    case 2:
      return "Play";
    case 3:
      return "PlayNow";
    case 4:
      return "Record";
    case 5:
      return "RecordNow";
    case 6:
      return "PlayFromTop";
    case 7:
      return "RecordFromTop";
    default:
      return "???";
  }
}

const char* TapeloomDeckData::GetOnCompleteActionString(uint32 code) {
  switch (code) {
    case 0:
      return "Stop";
    case 1:
      return "Pause";
    case 2:
      return "Clear Deck";
    case 3:
      return "Disable Deck";
    case 5:
      return "Reset Deck";
    default:
      return "???";
  }
}

status_t TapeloomDeckData::SetFromArchive(const korvel::Message& archive) {
  // The entries are read aside first: one lost for lack of memory must fail the read with the
  // payload as it was, not vanish from a payload that a later save would write without it.
  TapeloomDeckEntryTable readEntries;
  korvel::MessageRef item;
  for (uint32 i = 0; archive.FindMessage(TAPELOOM_DECK_FIELD_ENTRIES, i, item) == B_NO_ERROR; i++) {
    int8 id;
    // An item without an ID is bad data, not a loss: it is skipped.
    if (!item.IsValid() || item->FindInt8(TAPELOOM_DECK_FIELD_ENTRY_ID, id) != B_NO_ERROR) continue;
    TapeloomDeckEntry* entry = korvel::TryNew<TapeloomDeckEntry>();
    if (entry == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    const TapeloomDeckEntryRef ref(entry);
    // An entry fails to read only when memory runs out (logged there).
    if (entry->SetFromArchive(*item) != B_NO_ERROR) return B_ERROR;
    if (readEntries.Put(static_cast<uint8>(id), ref) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  entries.SwapContents(readEntries);
  deckEnabled = FindBoolOr(archive, TAPELOOM_DECK_FIELD_ENABLED, true);
  onRecallAction = FindInt32Or(archive, TAPELOOM_DECK_FIELD_ON_RECALL, kAbsentOnRecall);
  onCompleteAction = FindInt32Or(archive, TAPELOOM_DECK_FIELD_ON_COMPLETE, 0);
  deckPlayOffset = FindInt64Or(archive, TAPELOOM_DECK_FIELD_PLAY_OFFSET, 0);
  deckRecallPosition = FindInt64Or(archive, TAPELOOM_DECK_FIELD_RECALL_POSITION, 0);
  lockToTimeCode = FindBoolOr(archive, TAPELOOM_DECK_FIELD_LOCK_ENABLED, false);
  lockTime = FindInt64Or(archive, TAPELOOM_DECK_FIELD_LOCK_TIME, 0);
  dynamicDeck = FindBoolOr(archive, TAPELOOM_DECK_FIELD_DYNAMIC, false);
  if (FindStringOrEmpty(archive, TAPELOOM_DECK_FIELD_KEY, deckKey) != B_NO_ERROR)
    deckKey.SetCstr("");

  if (FindRangeSet(archive, TAPELOOM_DECK_FIELD_UNITS, units) != B_NO_ERROR) {
    units.Clear();
    (void)units.AddRange(IndexRange(0, 0));
  }
  if (FindRangeSet(archive, TAPELOOM_DECK_FIELD_DECKS, decks) != B_NO_ERROR) decks.Clear();
  return AutoSelectState::SetFromArchive(archive);
}

status_t TapeloomDeckData::SaveToArchive(korvel::Message& archive) const {
  archive.what = TAPELOOM_DECK_DATA_TYPE_CODE;
  if (!deckEnabled && archive.AddBool(TAPELOOM_DECK_FIELD_ENABLED, false) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (onRecallAction != kAbsentOnRecall &&
      archive.AddInt32(TAPELOOM_DECK_FIELD_ON_RECALL, onRecallAction) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (onCompleteAction != 0 &&
      archive.AddInt32(TAPELOOM_DECK_FIELD_ON_COMPLETE, onCompleteAction) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (deckPlayOffset != 0 &&
      archive.AddInt64(TAPELOOM_DECK_FIELD_PLAY_OFFSET, deckPlayOffset) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (deckRecallPosition != 0 &&
      archive.AddInt64(TAPELOOM_DECK_FIELD_RECALL_POSITION, deckRecallPosition) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (lockToTimeCode && archive.AddBool(TAPELOOM_DECK_FIELD_LOCK_ENABLED, true) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (lockTime != 0 && archive.AddInt64(TAPELOOM_DECK_FIELD_LOCK_TIME, lockTime) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (dynamicDeck && archive.AddBool(TAPELOOM_DECK_FIELD_DYNAMIC, true) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (deckKey.HasChars() && archive.AddString(TAPELOOM_DECK_FIELD_KEY, deckKey) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (AddRangeSet(archive, TAPELOOM_DECK_FIELD_UNITS, units) != B_NO_ERROR ||
      AddRangeSet(archive, TAPELOOM_DECK_FIELD_DECKS, decks) != B_NO_ERROR) {
    return B_ERROR;
  }
  for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    const uint8 id = *it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    if (!entry->IsValid()) continue;  // a slot without an entry has nothing to keep
    korvel::MessageRef item = korvel::GetMessageFromPool();
    if (!item.IsValid() || (*entry)->SaveToArchive(*item) != B_NO_ERROR ||
        item->AddInt8(TAPELOOM_DECK_FIELD_ENTRY_ID, static_cast<int8>(id)) != B_NO_ERROR ||
        archive.AddMessage(TAPELOOM_DECK_FIELD_ENTRIES, item) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return AutoSelectState::SaveToArchive(archive);
}

}  // namespace vexo
