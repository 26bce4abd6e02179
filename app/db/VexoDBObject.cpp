// VexoDBObject.cpp: the base part of every project item's archive, equality and debug text.
#include "app/db/VexoDBObject.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::String;

// Holds what the project items share: writing the base fields to a message, reading them back,
// comparing and printing them, and changing permission bits. Saving leaves out a name, comment,
// use count or mask that equals its default, and loading fills in the same default, so the two
// must change together. The derived class supplies the type code, the class name and whether times
// are kept, and these steer the shared code through virtual calls.
const char* const VEXO_DB_FIELD_NAME = "o_name";
const char* const VEXO_DB_FIELD_COMMENT = "o_cmt";
const char* const VEXO_DB_FIELD_USE_COUNT = "o_uc";
const char* const VEXO_DB_FIELD_PERMISSIONS = "o_per";
const char* const VEXO_DB_FIELD_DATES = "o_cdate";

VexoDBObject::VexoDBObject()
    : _created(0), _modified(0), _permissions(VEXO_DB_PERMISSIONS_ALL), _useCount(0) {}

// Members are listed by hand here and in operator=, so a new field missing from either would be
// lost in copies without an error.
VexoDBObject::VexoDBObject(const VexoDBObject& other)
    : _name(other._name),
      _comment(other._comment),
      _created(other._created),
      _modified(other._modified),
      _permissions(other._permissions),
      _useCount(other._useCount) {}

VexoDBObject& VexoDBObject::operator=(const VexoDBObject& other) {
  if (this != &other) {
    _name = other._name;
    _comment = other._comment;
    _created = other._created;
    _modified = other._modified;
    _permissions = other._permissions;
    _useCount = other._useCount;
  }
  return *this;
}

VexoDBObject::~VexoDBObject() = default;

status_t VexoDBObject::SetName(const String& name) { return _name.SetFromString(name); }

status_t VexoDBObject::SetComment(const String& comment) { return _comment.SetFromString(comment); }

status_t VexoDBObject::SaveToArchive(Message& archive) const {
  if (_name.HasChars() && archive.AddString(VEXO_DB_FIELD_NAME, _name) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (_comment.HasChars() &&
      archive.AddString(VEXO_DB_FIELD_COMMENT, _comment) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (_useCount != 0 &&
      archive.AddInt32(VEXO_DB_FIELD_USE_COUNT, _useCount) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The default is a full mask, not 0. With the enabled bit cleared the mask is 0xFFFFFFFB, which
  // is stored as the int32 value -5.
  if (_permissions != VEXO_DB_PERMISSIONS_ALL &&
      archive.AddInt32(VEXO_DB_FIELD_PERMISSIONS, static_cast<int32>(_permissions)) !=
          korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (SupportsCreationDate()) {
    // Both times go under one name and only their position tells them apart, so the creation time
    // must be added before the modification time.
    if (archive.AddInt64(VEXO_DB_FIELD_DATES, _created) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    if (archive.AddInt64(VEXO_DB_FIELD_DATES, _modified) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  archive.what = TypeCode();
  return korvel::B_NO_ERROR;
}

status_t VexoDBObject::SetFromArchive(const Message& archive) {
  // A code of 0 passes unchecked. Others go through the virtual AcceptsTypeCode, which a subclass
  // can override to read further codes.
  if (archive.what != 0 && !AcceptsTypeCode(archive.what)) return korvel::B_ERROR;

  // Read into locals first so that a failing string copy leaves the object as it was.
  String name, comment;
  if (FindStringOrEmpty(archive, VEXO_DB_FIELD_NAME, name) != B_NO_ERROR ||
      FindStringOrEmpty(archive, VEXO_DB_FIELD_COMMENT, comment) != B_NO_ERROR) {
    return B_ERROR;
  }
  // -1 has all 32 bits set, so the cast below turns it into VEXO_DB_PERMISSIONS_ALL.
  int32 permissions = -1;
  if (archive.FindInt32(VEXO_DB_FIELD_PERMISSIONS, permissions) != korvel::B_NO_ERROR) {
    // Assigned again so that the result does not depend on what a failed lookup left in the
    // variable.
    permissions = -1;
  }
  int32 useCount = 0;
  if (archive.FindInt32(VEXO_DB_FIELD_USE_COUNT, useCount) != korvel::B_NO_ERROR) useCount = 0;
  int64 created = 0, modified = 0;
  if (SupportsCreationDate()) {
    // Each index is looked up separately, so an archive with a single value still yields the
    // creation time.
    if (archive.FindInt64(VEXO_DB_FIELD_DATES, 0, created) != korvel::B_NO_ERROR) created = 0;
    if (archive.FindInt64(VEXO_DB_FIELD_DATES, 1, modified) != korvel::B_NO_ERROR) modified = 0;
  }

  // No step from here on returns an error, so the object changes either completely or not at all.
  _name.SwapContents(name);
  _comment.SwapContents(comment);
  _permissions = static_cast<uint32>(permissions);
  _useCount = useCount;
  _created = created;
  _modified = modified;
  return korvel::B_NO_ERROR;
}

bool VexoDBObject::AcceptsTypeCode(uint32 code) const { return code == TypeCode(); }

bool VexoDBObject::IsEqualTo(const VexoDBObject& other) const {
  if (TypeCode() != other.TypeCode()) return false;
  if (_name != other._name || _comment != other._comment) return false;
  if (_useCount != other._useCount || _permissions != other._permissions) return false;
  if (SupportsCreationDate() && (_created != other._created || _modified != other._modified)) {
    return false;
  }
  return true;
}

// The modulo keeps the shift below 32, since shifting a 32-bit value by 32 or more is undefined;
// bit 33 acts on bit 1.
void VexoDBObject::SetPermissionBit(uint32 bit) { _permissions |= (1u << (bit % 32)); }

void VexoDBObject::ClearPermissionBit(uint32 bit) { _permissions &= ~(1u << (bit % 32)); }

void VexoDBObject::SetEnabled(bool enabled) {
  if (enabled) {
    SetPermissionBit(VEXO_DB_PERMISSION_BIT_ENABLED);
  } else {
    ClearPermissionBit(VEXO_DB_PERMISSION_BIT_ENABLED);
  }
}

void VexoDBObject::SetLocked(bool locked) {
  if (locked) {
    // Clearing bits 1 and 3 removes 0xA, so a full mask becomes 0xFFFFFFF5.
    ClearPermissionBit(VEXO_DB_PERMISSION_BIT_CHANGEABLE);
    ClearPermissionBit(VEXO_DB_PERMISSION_BIT_DELETABLE);
  } else {
    // Both bits are set whatever they were before locking, so a mask that had only one of them
    // does not get its old state back.
    SetPermissionBit(VEXO_DB_PERMISSION_BIT_CHANGEABLE);
    SetPermissionBit(VEXO_DB_PERMISSION_BIT_DELETABLE);
  }
}

String VexoDBObject::ToString() const {
  // Concatenated rather than built with Arg: user text may itself hold "%1"-like placeholders.
  String s(GetClassName());
  s += ": name=[";
  s += _name;
  s += "]";
  if (_comment.HasChars()) {
    s += " comment=[";
    s += _comment;
    s += "]";
  }
  return s;
}

}  // namespace vexo
