/*
 * Adds a size hint to the base object's archive, comparison and text. The base part runs first in
 * both directions, so a refused archive leaves the hint untouched.
 */
#include "app/db/VexoSupportFileHeader.h"

namespace vexo {

const char* const VEXO_SUPPORT_FILE_HEADER_FIELD_SIZE_HINT = "sf_h";

VexoSupportFileHeader::VexoSupportFileHeader() : _expandedSizeHint(0) {}

VexoSupportFileHeader::~VexoSupportFileHeader() = default;

status_t VexoSupportFileHeader::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Zero is left out because a missing field reads back as 0. The cast keeps all 32 bits:
  // 3000000000 is stored as -1294967296, and the cast back in SetFromArchive restores it.
  if (_expandedSizeHint != 0 &&
      archive.AddInt32(VEXO_SUPPORT_FILE_HEADER_FIELD_SIZE_HINT,
                       static_cast<int32>(_expandedSizeHint)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoSupportFileHeader::SetFromArchive(const korvel::Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // The variable may stay uninitialized, since it is read only when FindInt32 succeeds.
  int32 hint;
  _expandedSizeHint =
      (archive.FindInt32(VEXO_SUPPORT_FILE_HEADER_FIELD_SIZE_HINT, hint) == B_NO_ERROR)
          ? static_cast<uint32>(hint)
          : 0;
  return B_NO_ERROR;
}

bool VexoSupportFileHeader::IsEqualTo(const VexoDBObject& other) const {
  const VexoSupportFileHeader* h = dynamic_cast<const VexoSupportFileHeader*>(&other);
  return h != nullptr && VexoDBObject::IsEqualTo(other) &&
         _expandedSizeHint == h->_expandedSizeHint;
}

korvel::String VexoSupportFileHeader::ToString() const {
  return VexoDBObject::ToString() +
         korvel::String(" expandedSizeHint=[%1]").Arg(_expandedSizeHint, "%lu");
}

}  // namespace vexo
