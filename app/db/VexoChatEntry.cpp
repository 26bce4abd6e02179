/*
 * Stores a chat message on top of the generic database item: the constructor puts sender and text
 * into the base's name and comment, and only the address is a member here. Saving and loading both
 * handle the address before calling the base, whose result is then returned.
 */
#include "app/db/VexoChatEntry.h"

#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

const char* const VEXO_CHAT_ENTRY_FIELD_SOURCE_IP = "ce_ip";

VexoChatEntry::VexoChatEntry() : _sourceAddress(0) {}

VexoChatEntry::VexoChatEntry(uint32 sourceAddress, const korvel::String& name,
                             const korvel::String& text)
    : _sourceAddress(sourceAddress) {
  (void)SetName(name);
  (void)SetComment(text);
}

VexoChatEntry::~VexoChatEntry() = default;

status_t VexoChatEntry::SaveToArchive(korvel::Message& archive) const {
  // The cast keeps all 32 bits: 0xC0A8010A is stored as -1062731510, and the cast back in
  // SetFromArchive restores it.
  if (_sourceAddress != 0 && archive.AddInt32(VEXO_CHAT_ENTRY_FIELD_SOURCE_IP,
                                              static_cast<int32>(_sourceAddress)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return VexoDBObject::SaveToArchive(archive);
}

status_t VexoChatEntry::SetFromArchive(const korvel::Message& archive) {
  int32 address;
  _sourceAddress = (archive.FindInt32(VEXO_CHAT_ENTRY_FIELD_SOURCE_IP, address) == B_NO_ERROR)
                       ? static_cast<uint32>(address)
                       : 0;
  return VexoDBObject::SetFromArchive(archive);
}

bool VexoChatEntry::IsEqualTo(const VexoDBObject& other) const {
  const VexoChatEntry* e = dynamic_cast<const VexoChatEntry*>(&other);
  return e != nullptr && VexoDBObject::IsEqualTo(other) && _sourceAddress == e->_sourceAddress;
}

korvel::String VexoChatEntry::ToString() const {
  return VexoDBObject::ToString() + " sourceip=" + korvel::Inet_NtoA(_sourceAddress);
}

}  // namespace vexo
