/*
 * Archives, compares and prints the header that tells a subcue's kind. Loading does the one string
 * copy that can fail into a local first, then lets the base class accept or refuse the archive,
 * and only then changes its own members. That order is what keeps a failed load from leaving a
 * half-changed header.
 */
#include "app/db/VexoSubcueHeader.h"

namespace vexo {

const char* const VEXO_SUBCUE_HEADER_FIELD_TYPE = "sc_type";
const char* const VEXO_SUBCUE_HEADER_FIELD_TYPE_STRING = "sc_tstr";

VexoSubcueHeader::VexoSubcueHeader() : _type(VEXO_SUBCUE_TYPE_MIXER_SETTINGS) {}

VexoSubcueHeader::~VexoSubcueHeader() = default;

status_t VexoSubcueHeader::SetTypeString(const korvel::String& typeString) {
  return _typeString.SetFromString(typeString);
}

status_t VexoSubcueHeader::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (_typeString.HasChars() &&
      archive.AddString(VEXO_SUBCUE_HEADER_FIELD_TYPE_STRING, _typeString) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_type != VEXO_SUBCUE_TYPE_MIXER_SETTINGS &&
      archive.AddInt32(VEXO_SUBCUE_HEADER_FIELD_TYPE, static_cast<int32>(_type)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoSubcueHeader::SetFromArchive(const korvel::Message& archive) {
  // The type string is copied before anything is changed, so that a copy that fails for lack of
  // memory leaves the header as it was.
  korvel::String typeString;
  const char* text;
  // When the field is missing, text is never read and the local string stays empty, which clears
  // the old type string at the swap.
  if (archive.FindString(VEXO_SUBCUE_HEADER_FIELD_TYPE_STRING, text) == B_NO_ERROR &&
      typeString.SetCstr(text) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Swapping takes over the finished copy, so no second copy has to succeed after the base fields
  // have changed.
  _typeString.SwapContents(typeString);
  int32 type;
  // The number is not checked against the known kinds: a stored 7 is kept as 7, and -1 becomes
  // 4294967295.
  _type = (archive.FindInt32(VEXO_SUBCUE_HEADER_FIELD_TYPE, type) == B_NO_ERROR)
              ? static_cast<uint32>(type)
              : VEXO_SUBCUE_TYPE_MIXER_SETTINGS;
  return B_NO_ERROR;
}

bool VexoSubcueHeader::IsEqualTo(const VexoDBObject& other) const {
  const VexoSubcueHeader* h = dynamic_cast<const VexoSubcueHeader*>(&other);
  return h != nullptr && VexoDBObject::IsEqualTo(other) && _type == h->_type &&
         _typeString == h->_typeString;
}

korvel::String VexoSubcueHeader::ToString() const {
  return VexoDBObject::ToString() +
         korvel::String(" type=[%1] typeString=[%2]").Arg(_type, "%lu").Arg(_typeString);
}

}  // namespace vexo
