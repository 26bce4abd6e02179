/*
 * Saves the basic filters to messages, restores them and runs their tests. Each class calls its
 * base class first in both directions: the root writes the type code on saving and refuses a
 * foreign one on restoring, then each level handles its own fields. Fields at their default are
 * left out of the archive, so restoring must put the default back when one is absent.
 */
#include "korvel/regex/QueryFilter.h"

namespace korvel {

status_t QueryFilter::SaveToArchive(Message& archive) const {
  // TypeCode is virtual, so the code written is that of the derived filter being saved.
  archive.what = TypeCode();
  return B_NO_ERROR;
}

status_t QueryFilter::SetFromArchive(const Message& archive) {
  return AcceptsTypeCode(archive.what) ? B_NO_ERROR : B_ERROR;
}

status_t WhatCodeQueryFilter::SaveToArchive(Message& archive) const {
  if (QueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddInt32("min", static_cast<int32>(_minWhatCode)) != B_NO_ERROR) return B_ERROR;
  if (_maxWhatCode != _minWhatCode &&
      archive.AddInt32("max", static_cast<int32>(_maxWhatCode)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t WhatCodeQueryFilter::SetFromArchive(const Message& archive) {
  if (QueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int32 minWhat;
  if (archive.FindInt32("min", minWhat) != B_NO_ERROR) return B_ERROR;
  int32 maxWhat;
  if (archive.FindInt32("max", maxWhat) != B_NO_ERROR) maxWhat = minWhat;
  // Set only once "min" is known to exist, so a failed restore keeps the old range. The cast
  // undoes the one made on saving, so codes above the int32 range come back unchanged.
  _minWhatCode = static_cast<uint32>(minWhat);
  _maxWhatCode = static_cast<uint32>(maxWhat);
  return B_NO_ERROR;
}

bool WhatCodeQueryFilter::Matches(const Message& msg, const DataNode*) const {
  // Both ends are included; a minimum above the maximum matches nothing.
  return _minWhatCode <= msg.what && msg.what <= _maxWhatCode;
}

status_t ValueQueryFilter::SaveToArchive(Message& archive) const {
  if (QueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddString("fn", _fieldName) != B_NO_ERROR) return B_ERROR;
  if (_index != 0 && archive.AddInt32("idx", static_cast<int32>(_index)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ValueQueryFilter::SetFromArchive(const Message& archive) {
  if (QueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int32 index;
  // Assigned before the field name is looked up, so the index has already changed when a missing
  // "fn" makes the restore fail.
  _index = (archive.FindInt32("idx", index) == B_NO_ERROR) ? static_cast<uint32>(index) : 0;
  return archive.FindString("fn", _fieldName);
}

status_t ValueExistsQueryFilter::SaveToArchive(Message& archive) const {
  if (ValueQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (_typeCode != TYPE_CODE_ANY &&
      archive.AddInt32("type", static_cast<int32>(_typeCode)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ValueExistsQueryFilter::SetFromArchive(const Message& archive) {
  if (ValueQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int32 typeCode;
  _typeCode = (archive.FindInt32("type", typeCode) == B_NO_ERROR) ? static_cast<uint32>(typeCode)
                                                                  : TYPE_CODE_ANY;
  return B_NO_ERROR;
}

bool ValueExistsQueryFilter::Matches(const Message& msg, const DataNode*) const {
  // Indexes start at 0, so index 2 needs at least three values of the type.
  return msg.GetNumValuesInName(GetFieldName(), _typeCode) > GetIndex();
}

}  // namespace korvel
