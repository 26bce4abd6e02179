// VexoSubcueTypeHeader.cpp: a subcue type's category and display order.
#include "app/db/VexoSubcueTypeHeader.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::String;

// These strings are the stored keys. Renaming one would make existing archives read as if the
// field were missing.
const char* const VEXO_SUBCUE_TYPE_HEADER_FIELD_CATEGORY = "sth_cat";
const char* const VEXO_SUBCUE_TYPE_HEADER_FIELD_DISPLAY_ORDER = "sth_dow";

VexoSubcueTypeHeader::VexoSubcueTypeHeader() : _displayOrder(0.0f) {}

VexoSubcueTypeHeader::~VexoSubcueTypeHeader() = default;

status_t VexoSubcueTypeHeader::SetCategory(const String& category) {
  return _category.SetFromString(category);
}

status_t VexoSubcueTypeHeader::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // An empty category is left out because SetFromArchive turns a missing field back into an empty
  // string. The display order follows the same scheme with 0.0.
  if (_category.HasChars() &&
      archive.AddString(VEXO_SUBCUE_TYPE_HEADER_FIELD_CATEGORY, _category) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_displayOrder != 0.0f &&
      archive.AddFloat(VEXO_SUBCUE_TYPE_HEADER_FIELD_DISPLAY_ORDER, _displayOrder) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoSubcueTypeHeader::SetFromArchive(const Message& archive) {
  // The category is read into a local, so a failure here or in the base leaves _category as it
  // was.
  String category;
  if (FindStringOrEmpty(archive, VEXO_SUBCUE_TYPE_HEADER_FIELD_CATEGORY, category) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Both steps that can fail are behind us, so the members may change now. The swap hands over the
  // string already built and has no status to check.
  _category.SwapContents(category);
  _displayOrder = FindFloatOr(archive, VEXO_SUBCUE_TYPE_HEADER_FIELD_DISPLAY_ORDER, 0.0f);
  return B_NO_ERROR;
}

bool VexoSubcueTypeHeader::IsEqualTo(const VexoDBObject& other) const {
  // The cast gives null for an object of another class, and the null test must stay first because
  // the later terms read through h.
  const VexoSubcueTypeHeader* h = dynamic_cast<const VexoSubcueTypeHeader*>(&other);
  return h != nullptr && VexoDBObject::IsEqualTo(other) && _category == h->_category &&
         _displayOrder == h->_displayOrder;
}

String VexoSubcueTypeHeader::ToString() const {
  String s = VexoDBObject::ToString();
  s += " category=[";
  s += _category;
  s += String("] weight=[%1]").Arg(static_cast<double>(_displayOrder), "%f");
  return s;
}

}  // namespace vexo
