// The rules by which a deck payload hands out entry IDs and play channels, reassigns channels from
// a table of send counts, swaps playback channels between units and proposes its subcue's title.
#include "app/db/ArchiveFields.h"
#include "app/db/TapeloomDeckData.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;

namespace {

// Both ends of a range belong to it, so a range 2-3 addresses units 2 and 3 but not 4. A set
// without ranges addresses no unit.
bool UnitIsAddressed(const IndexRangeSet& units, int16 unit) {
  for (uint32 i = 0; i < units.GetNumRanges(); i++) {
    const IndexRange& r = units.GetRangeAt(i);
    if (r.first <= unit && unit <= r.last) return true;
  }
  return false;
}

}  // namespace

// Tries the IDs upwards from 0, so gaps left by removed entries are filled first: with 0, 1 and 3
// taken the answer is 2. When every ID is taken it returns -1, which the caller must test before
// casting the result to the table's uint8 key.
int8 TapeloomDeckData::GetNextUnusedEntryID() const {
  for (uint32 id = 0; id < TAPELOOM_NUM_ENTRY_IDS; id++) {
    if (!entries.ContainsKey(static_cast<uint8>(id))) return static_cast<int8>(id);
  }
  return -1;
}

// Gives each added entry the lowest free ID here and ignores the ID it had in the other table, so
// nothing already present is replaced. On B_ERROR the entries put before the failure stay.
status_t TapeloomDeckData::AddMoreEntries(const TapeloomDeckEntryTable& more) {
  for (TapeloomDeckEntryTable::Iterator it = more.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    (void)it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    // Asked again in every round, because the Put of the round before has used up the last answer.
    const int8 id = GetNextUnusedEntryID();
    if (id < 0 || entries.Put(static_cast<uint8>(id), *entry) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

// Walks upwards from startAt, a negative one counting as 0, and collects channels that no entry
// lists; takeAll skips that test. The result can be shorter than count when the channel range ends
// first. With channels 0 and 2 in use, a count of 3 from 0 gives 1, 3 and 4.
korvel::Queue<int16> TapeloomDeckData::GetNextUnusedPlayChannels(uint32 count, int16 startAt,
                                                                 bool takeAll) const {
  korvel::Queue<int16> channels;
  for (int32 c = (startAt > 0) ? startAt : 0;
       c < TAPELOOM_NUM_PLAY_CHANNELS && channels.GetNumItems() < count; c++) {
    const int16 channel = static_cast<int16>(c);
    bool used = false;
    if (!takeAll) {
      for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
           it.HasData() && !used;) {
        const TapeloomDeckEntryRef* entry = it.GetNextValue();
        (void)it.GetNextKey();
        used = entry->IsValid() && (*entry)->playChannels.IndexOf(channel) >= 0;
      }
    }
    if (used) continue;
    if (channels.AddTail(channel) != B_NO_ERROR) break;
  }
  return channels;
}

// Takes every valid entry that is not fixed out of the payload, gives it channels and puts it back
// as fixed. While an entry is out, its old channels count as free for the others. Null and fixed
// entries stay where they are, and the channels of the fixed ones stay reserved.
void TapeloomDeckData::UpdateSends(const korvel::Hashtable<uint8, int32>& sends) {
  TapeloomDeckEntryTable work;
  for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    const uint8 id = *it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    // The table logs when it cannot grow; nothing has been moved yet then.
    if (entry->IsValid() && (*entry)->channelMode != TAPELOOM_CHANNEL_MODE_FIXED &&
        work.Put(id, *entry) != B_NO_ERROR) {
      return;
    }
  }
  // The walk is over work, so removing from entries cannot disturb it.
  for (TapeloomDeckEntryTable::Iterator it = work.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    (void)it.GetNextValue();
    (void)entries.Remove(*it.GetNextKey());
  }

  // Block entries with a count go first, since they cannot move elsewhere, then the other entries
  // with a count, and last whatever is left. Later entries pick around channels given out earlier.
  for (int pass = 1; pass <= 3; pass++) {
    // This walk removes the entry it stands on, so the iterator registers with the table.
    for (TapeloomDeckEntryTable::Iterator it = work.GetIterator(); it.HasData();) {
      const uint8 id = *it.GetNextKey();
      // A copy of the reference, because the removal below drops the one in the table while the
      // entry is still needed.
      const TapeloomDeckEntryRef entry = *it.GetNextValue();
      const int32* wanted = sends.GetValue(id);
      const bool sounds = DoesTapeloomActionGenerateSound(entry->action);
      int32 n;
      if (pass == 1) {
        if (entry->channelMode != TAPELOOM_CHANNEL_MODE_BLOCK || wanted == nullptr || !sounds) {
          continue;
        }
        n = *wanted;
      } else if (pass == 2) {
        if (wanted == nullptr || !sounds) continue;
        n = *wanted;
      } else {
        // Entries that make no sound lose all their channels; sounding ones without a count get a
        // single channel.
        n = sounds ? 1 : 0;
      }
      korvel::Queue<int16>& channels = entry->playChannels;
      while (channels.GetNumItems() > static_cast<uint32>(n)) (void)channels.RemoveTail();
      if (n > 0) {
        // A block keeps its first channel and runs on from there even over channels in use: 10,
        // 11, 12 with a count of 2 becomes 10, 11. A block entry with no channels has no anchor
        // and takes free ones like the rest.
        const bool block = entry->channelMode == TAPELOOM_CHANNEL_MODE_BLOCK && channels.HasItems();
        channels =
            GetNextUnusedPlayChannels(static_cast<uint32>(n), block ? channels[0] : 0, block);
      }
      // Fixed entries are passed over by the next call, so the channels given here last.
      entry->channelMode = TAPELOOM_CHANNEL_MODE_FIXED;
      (void)work.Remove(id);
      // The entry left this table above, so its slot is free: putting it back cannot fail.
      (void)entries.Put(id, entry);
    }
  }
}

status_t TapeloomDeckData::SwapPlaybackChannels(int16 unit1, int16 channel1, int16 unit2,
                                                int16 channel2) {
  const bool in1 = UnitIsAddressed(units, unit1);
  const bool in2 = UnitIsAddressed(units, unit2);
  if (!in1 && !in2) return B_ERROR;

  bool held = false;
  for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    (void)it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    if (!entry->IsValid()) continue;
    korvel::Queue<int16>& channels = (*entry)->playChannels;
    // The else matters: a channel just changed to channel2 must not be changed back in the same
    // step.
    for (uint32 i = 0; i < channels.GetNumItems(); i++) {
      if (channels[i] == channel1) {
        channels[i] = channel2;
        held = true;
      } else if (channels[i] == channel2) {
        channels[i] = channel1;
        held = true;
      }
    }
  }
  if (!held) return B_ERROR;
  // With both units addressed, the set already covers the pair and only the channels change.
  if (in1 && in2) return B_NO_ERROR;

  // With one unit addressed, it gives way to the other: units 0-3 with 2 moved to 6 become 0-1, 3
  // and 6.
  const int16 from = in1 ? unit1 : unit2;
  const int16 to = in1 ? unit2 : unit1;
  korvel::Queue<int16> values;
  if (units.UnpackValues(values) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < values.GetNumItems(); i++) {
    if (values[i] == from) values[i] = to;
  }
  IndexRangeSet rebuilt;
  if (rebuilt.SetFromUnpacked(values, 0, 0xFFFFFFFF) != B_NO_ERROR) return B_ERROR;
  units = rebuilt;
  return B_NO_ERROR;
}

// The first non-empty title in table order wins, not the one with the lowest ID. Null entries and
// entries without a title are passed over.
korvel::String TapeloomDeckData::GetSuggestedTitle() const {
  for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    (void)it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    if (!entry->IsValid()) continue;
    const korvel::String title = (*entry)->GetSuggestedTitle();
    if (title.HasChars()) return title;
  }
  return korvel::String();
}

}  // namespace vexo
