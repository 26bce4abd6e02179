// VexoChannelSet.cpp: an index set's ranges and category.
#include "app/db/VexoChannelSet.h"

#include "app/controlpoints/ListAddressSet.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

const char* const VEXO_CHANNEL_SET_FIELD_CATEGORY = "cs_cat";
const char* const VEXO_CHANNEL_SET_FIELD_ALLOWED_RANGES = "cs_allow";
const char* const VEXO_CHANNEL_SET_FIELD_DEFAULT_RANGES = "cs_ranges";

ControlPointAddress VexoChannelSet::GetDefaultCategory() { return ControlPointAddress(-1); }

VexoChannelSet::VexoChannelSet() : _category(GetDefaultCategory()) {}

VexoChannelSet::~VexoChannelSet() = default;

// The base part goes first, so its fields lead the archive. On failure the fields already added
// stay in it, so a caller should not use an archive after B_ERROR.
status_t VexoChannelSet::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  MessageRef categoryMsg = korvel::GetMessageFromPool();
  if (!categoryMsg.IsValid()) return B_ERROR;
  // The category travels as an address list with one entry; SetFromArchive takes the head of that
  // list back.
  ListAddressSet categorySet;
  if (categorySet.AddAddress(_category) != B_NO_ERROR ||
      categorySet.SaveToArchive(*categoryMsg) != B_NO_ERROR ||
      archive.AddMessage(VEXO_CHANNEL_SET_FIELD_CATEGORY, categoryMsg) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_allowedRanges.SaveToArchive(VEXO_CHANNEL_SET_FIELD_ALLOWED_RANGES, archive) != B_NO_ERROR ||
      _defaultRanges.SaveToArchive(VEXO_CHANNEL_SET_FIELD_DEFAULT_RANGES, archive) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoChannelSet::SetFromArchive(const Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Both range sets are read straight into the members, so a failure in the second leaves the
  // first already replaced.
  if (_defaultRanges.SetFromArchive(VEXO_CHANNEL_SET_FIELD_DEFAULT_RANGES, archive) != B_NO_ERROR ||
      _allowedRanges.SetFromArchive(VEXO_CHANNEL_SET_FIELD_ALLOWED_RANGES, archive) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Resetting before the lookup keeps a reused object from holding on to its old category when the
  // field gives none.
  _category = GetDefaultCategory();
  MessageRef categoryMsg;
  if (archive.FindMessage(VEXO_CHANNEL_SET_FIELD_CATEGORY, 0, categoryMsg) == B_NO_ERROR) {
    ListAddressSet categorySet;
    // An archived list may hold no address, so HasItems must pass before Head is used. A failure
    // here is no error: the default stays.
    if (categorySet.SetFromArchive(*categoryMsg) == B_NO_ERROR &&
        categorySet.GetAddresses().HasItems()) {
      _category = categorySet.GetAddresses().Head();
    }
  }
  return B_NO_ERROR;
}

bool VexoChannelSet::IsEqualTo(const VexoDBObject& other) const {
  // The pointer form of the cast yields null for another type, and the null test comes first in
  // the chain to protect the later uses of c.
  const VexoChannelSet* c = dynamic_cast<const VexoChannelSet*>(&other);
  return c != nullptr && _category == c->_category && VexoDBObject::IsEqualTo(other) &&
         _defaultRanges == c->_defaultRanges && _allowedRanges == c->_allowedRanges;
}

String VexoChannelSet::ToString() const {
  String s = VexoDBObject::ToString();
  s += " defaultRanges=[";
  // In this form indices count from 1: a stored range 0 to 7 shows as 1-8.
  s += _defaultRanges.ToString(true, true);
  s += "] allowedRanges=[";
  s += _allowedRanges.ToString(true, true);
  s += "] category=[";
  s += _category.ToString(false, nullptr);
  s += "]";
  return s;
}

}  // namespace vexo
