/*
 * Saves and restores an entry that pairs a block of addresses with a target: the times, the value
 * and the enabled flag. The address block writes its own fields into the Message, and the target
 * follows as one raw item whose field name tells whether it is enabled. Reading takes the same
 * steps and keeps what it can, so damage to one part does not cost the other. The rest orders
 * targets, makes titles and printed text, and creates entries on the heap.
 */
#include "app/db/MixerParameterAddressesEntry.h"

#include <cstdio>

#include "app/controlpoints/AddressCategories.h"
#include "korvel/system/Log.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

// These names are part of the saved form and carry the enabled flag, which is stored nowhere else.
// Changing one would leave the targets in existing archives unread.
const char* const MIXER_ENTRY_FIELD_ENABLED_TARGET = "ae_t";
const char* const MIXER_ENTRY_FIELD_DISABLED_TARGET = "ae_d";

// The first difference decides, in the order enabled, fade time, wait time, value. With both
// enabled, a fade time of 10 sorts before 20 whatever the wait times are. hasValue takes no part.
int MixerParameterValueTarget::Compare(const MixerParameterValueTarget& o) const {
  if (enabled != o.enabled) return enabled ? 1 : -1;
  if (fadeTime != o.fadeTime) return (fadeTime < o.fadeTime) ? -1 : 1;
  if (waitTime != o.waitTime) return (waitTime < o.waitTime) ? -1 : 1;
  if (value < o.value) return -1;
  if (value > o.value) return 1;
  return 0;
}

MixerParameterAddressesEntry::~MixerParameterAddressesEntry() = default;

// The address fields are added first, so after B_ERROR msg may be partly filled and should not be
// used.
status_t MixerParameterAddressesEntry::SaveToArchive(korvel::Message& msg) const {
  if (addresses.SaveToArchive(msg) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const uint32 valueSize = target.value.FlattenedSize();
  korvel::ByteBufferRef buf = korvel::GetByteBufferFromPool(kMixerTargetTimesSize + valueSize);
  if (!buf.IsValid() || buf()->GetSize() != kMixerTargetTimesSize + valueSize) {
    return korvel::B_ERROR;
  }
  uint8* bytes = buf()->GetData();
  // The wait time takes bytes 0 to 3 and the fade time bytes 4 to 7; SetFromArchive relies on this
  // order.
  korvel::WriteLE32(bytes, target.waitTime);
  korvel::WriteLE32(bytes + 4, target.fadeTime);
  target.value.Flatten(bytes + kMixerTargetTimesSize);
  return msg.AddFlat(
      target.enabled ? MIXER_ENTRY_FIELD_ENABLED_TARGET : MIXER_ENTRY_FIELD_DISABLED_TARGET,
      korvel::FlatCountableRef(buf));
}

status_t MixerParameterAddressesEntry::SetFromArchive(const korvel::Message& msg) {
  // The entry is kept whatever its block says, so that its target is not lost with it; the log
  // line lets the operator find the subcue whose block did not read.
  if (addresses.SetFromArchive(msg) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "MixerParameterAddressesEntry:  the address block of an entry does not read; "
                    "keeping the %lu slots read\n",
                    static_cast<unsigned long>(addresses.GetNumSlots()));
  }
  // Resets the target, so nothing from an earlier read survives when the item is absent or too
  // short.
  target = MixerParameterValueTarget();
  const void* data = nullptr;
  uint32 numBytes = 0;
  const char* field = nullptr;
  // The enabled field wins if both are present. With neither, the target is disabled and has no
  // value.
  if (msg.HasName(MIXER_ENTRY_FIELD_ENABLED_TARGET)) {
    field = MIXER_ENTRY_FIELD_ENABLED_TARGET;
    target.enabled = true;
  } else {
    target.enabled = false;
    if (msg.HasName(MIXER_ENTRY_FIELD_DISABLED_TARGET)) field = MIXER_ENTRY_FIELD_DISABLED_TARGET;
  }
  if (field != nullptr &&
      msg.FindData(field, korvel::TYPE_CODE_RAW, 0, &data, &numBytes) == korvel::B_NO_ERROR &&
      data != nullptr && numBytes >= kMixerTargetTimesSize) {
    const uint8* bytes = static_cast<const uint8*>(data);
    target.waitTime = korvel::ReadLE32(bytes);
    target.fadeTime = korvel::ReadLE32(bytes + 4);
    // An item that holds just the times is accepted and leaves the value at its default. A value
    // that does not unflatten is ignored too, and the times are kept.
    if (numBytes > kMixerTargetTimesSize) {
      (void)target.value.Unflatten(bytes + kMixerTargetTimesSize, numBytes - kMixerTargetTimesSize);
    }
    target.hasValue = true;
  }
  return korvel::B_NO_ERROR;
}

korvel::String MixerParameterAddressesEntry::GetSuggestedTitle() const {
  if (addresses.GetNumSlots() == 0) return korvel::String();
  const int32 n = GetAddressInfo(addresses.GetFirstAddress());
  // The sign is tested before the cast, which would turn -1 into 4294967295. A negative n or a
  // matching slot count uses the block as it stands.
  if (n < 0 || static_cast<uint32>(n) == addresses.GetNumSlots()) {
    return addresses.ToUserFriendly().ToString(true, true);
  }
  // Works on a copy, cut or padded to n slots, so the entry itself stays unchanged. With n = 2,
  // three slots lose the last one, and a single slot gains one holding 0-0.
  IndexedBlockAddressSet sized(addresses);
  korvel::Queue<IndexRangeSet>& slots = sized.GetSlots();
  while (slots.GetNumItems() > static_cast<uint32>(n)) (void)slots.RemoveTail();
  IndexRangeSet zero;
  (void)zero.AddRange(IndexRange(0, 0));
  while (slots.GetNumItems() < static_cast<uint32>(n)) {
    // If adding fails the count no longer grows, so without the break the loop would not end.
    if (slots.AddTail(zero) != korvel::B_NO_ERROR) break;
  }
  return sized.ToUserFriendly().ToString(true, true);
}

korvel::String MixerParameterAddressesEntry::ToString(uint32 indent) const {
  korvel::String text = korvel::String().Pad(indent, ' ');
  const ControlPointAddress first = addresses.GetFirstAddress();
  text += addresses.ToString(true, true);
  text += " -> ";
  text += target.ToString(&first);
  return text;
}

void MixerParameterAddressesEntry::PrintToStream() const {
  const ControlPointAddress first = addresses.GetFirstAddress();
  printf(" this=%p [%s] -> [%s]\n", static_cast<const void*>(this),
         addresses.ToString(true, true).Cstr(), target.ToString(&first).Cstr());
}

MixerParameterAddressesEntryRef NewMixerParameterEntry(const IndexedBlockAddressSet& block,
                                                       const MixerParameterValueTarget& target) {
  MixerParameterAddressesEntry* entry = korvel::TryNew<MixerParameterAddressesEntry>(block, target);
  // Comparing the blocks catches a copy left incomplete when memory ran out. The caller then gets
  // an empty reference and must check for it; deleting a null entry does nothing.
  if (entry == nullptr || entry->addresses != block) {
    delete entry;
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n",
                    "MixerParameterSubcueData", __LINE__);
    return MixerParameterAddressesEntryRef();
  }
  return MixerParameterAddressesEntryRef(entry);
}

}  // namespace vexo
