// VexoDBObject.h: the common base of every project item (cue list, cue, subcue, set, key mapping,
// policy, log line ...). An item is a plain value: a name, a comment, a use count, a permission
// mask and, for the classes that keep them, creation and modification times, with the archive
// (a korvel::Message whose what code is the class's type code) that the project database server
// stores as the item's node data.
//
// Objects do no I/O, hold no locks and are not shared between threads: the console uses them on
// its GUI thread, the project database server on its one thread.
#ifndef VEXO_DB_VEXODBOBJECT_H
#define VEXO_DB_VEXODBOBJECT_H

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::int64;
using korvel::int8;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Type codes of the project item classes: the what code of their archives and of the drag message
// that carries them. The first character is the most significant byte ('dbob' is 0x64626F62).
constexpr uint32 VEXO_DB_TYPE_CUE_LIST = korvel::FourCC("dbob");             // VexoCueList
constexpr uint32 VEXO_DB_TYPE_CUE_ENTRY = korvel::FourCC("dboc");            // VexoCueEntry
constexpr uint32 VEXO_DB_TYPE_CUE = korvel::FourCC("dbod");                  // VexoCue
constexpr uint32 VEXO_DB_TYPE_SUBCUE_HEADER = korvel::FourCC("dboe");        // VexoSubcueHeader
constexpr uint32 VEXO_DB_TYPE_SUBCUE_ENTRY = korvel::FourCC("dbof");         // VexoSubcueEntry
constexpr uint32 VEXO_DB_TYPE_SONOPLOT = korvel::FourCC("dbog");             // VexoSonoplot
constexpr uint32 VEXO_DB_TYPE_SPACE_NODE = korvel::FourCC("dboh");           // VexoSpaceNode
constexpr uint32 VEXO_DB_TYPE_TRISET = korvel::FourCC("dboi");               // VexoTriset
constexpr uint32 VEXO_DB_TYPE_TRAJECTORY = korvel::FourCC("dboj");           // VexoTrajectory
constexpr uint32 VEXO_DB_TYPE_TRAJECTORY_NODE = korvel::FourCC("dbok");      // VexoTrajectoryNode
constexpr uint32 VEXO_DB_TYPE_PARAMETER_SET = korvel::FourCC("dbol");        // VexoParameterSet
constexpr uint32 VEXO_DB_TYPE_CHANNEL_SET = korvel::FourCC("dbom");          // VexoChannelSet
constexpr uint32 VEXO_DB_TYPE_MIXER_SETTINGS_DATA = korvel::FourCC("dbon");  // payload type 0
constexpr uint32 VEXO_DB_TYPE_SPACE_LINK = korvel::FourCC("dboo");           // VexoSpaceLink
constexpr uint32 VEXO_DB_TYPE_PLACEHOLDER = korvel::FourCC("dbop");          // chooser placeholder
constexpr uint32 VEXO_DB_TYPE_SUBCUE_TYPE_HEADER = korvel::FourCC("dboq");   // VexoSubcueTypeHeader
constexpr uint32 VEXO_DB_TYPE_SUBCUE_TYPE_DATA = korvel::FourCC("dbor");     // VexoSubcueTypeData
constexpr uint32 VEXO_DB_TYPE_LOG_ENTRY = korvel::FourCC("dbos");            // VexoLogEntry
constexpr uint32 VEXO_DB_TYPE_KEY_MAPPING = korvel::FourCC("dbot");          // VexoKeyMapping
constexpr uint32 VEXO_DB_TYPE_EXTERNALS_DATA = korvel::FourCC("dbou");       // payload type 1
constexpr uint32 VEXO_DB_TYPE_SYNC_MAP_DATA = korvel::FourCC("dbov");        // payload type 2
constexpr uint32 VEXO_DB_TYPE_TAPELOOM_DECK_DATA = korvel::FourCC("dbow");   // payload type 3
constexpr uint32 VEXO_DB_TYPE_SPACE_PIC = korvel::FourCC("dbox");            // VexoSpacePic
// VexoSupportFileHeader and VexoAccessPolicyHeader.
constexpr uint32 VEXO_DB_TYPE_SUPPORT_FILE_HEADER = korvel::FourCC("dboy");
constexpr uint32 VEXO_DB_TYPE_ACCESS_POLICY_HEADER = korvel::FourCC("dboz");
constexpr uint32 VEXO_DB_TYPE_ACCESS_POLICY_DATA = 0x64626F7B;  // 'dbo{' VexoAccessPolicyData
constexpr uint32 VEXO_DB_TYPE_CHAT_ENTRY = 0x64626F7C;          // 'dbo|' VexoChatEntry

// Permission bits (bit numbers for SetPermissionBit / ClearPermissionBit). A set bit allows; a new
// object has every bit of the mask set. "Lock" clears the changeable and deletable bits together,
// "Unlock" sets both; "Disable" clears the enabled bit, "Enable" sets it. The other bits carry no
// meaning and pass through archives unchanged.
constexpr uint32 VEXO_DB_PERMISSION_BIT_CHANGEABLE = 1;  // mask 0x2: cells accept edits
constexpr uint32 VEXO_DB_PERMISSION_BIT_ENABLED = 2;     // mask 0x4: the item is enabled
constexpr uint32 VEXO_DB_PERMISSION_BIT_DELETABLE = 3;   // mask 0x8: may be cut and deleted
constexpr uint32 VEXO_DB_PERMISSIONS_ALL = 0xFFFFFFFF;

// Archive field names of the base part.
extern const char* const VEXO_DB_FIELD_NAME;         // "o_name"
extern const char* const VEXO_DB_FIELD_COMMENT;      // "o_cmt"
extern const char* const VEXO_DB_FIELD_USE_COUNT;    // "o_uc"
extern const char* const VEXO_DB_FIELD_PERMISSIONS;  // "o_per"
extern const char* const VEXO_DB_FIELD_DATES;        // "o_cdate"

// VexoDBObject: abstract base of the project items. Copyable (a copy copies every base field).
//
// Subclasses override SaveToArchive, SetFromArchive, IsEqualTo and ToString by calling the base
// operation first and then handling their own fields; TypeCode, SupportsCreationDate and
// GetClassName are constants of each class. A subclass's IsEqualTo is false unless the other
// object is of the same class or of a class derived from it (dynamic_cast), then requires the
// base equality.
class VexoDBObject {
 public:
  // A new object: empty name and comment, times 0, every permission bit set, use count 0.
  VexoDBObject();
  VexoDBObject(const VexoDBObject& other);
  VexoDBObject& operator=(const VexoDBObject& other);
  virtual ~VexoDBObject();

  // SaveToArchive: adds the base fields to archive, each only when it differs from its default
  // ("o_name", "o_cmt", "o_uc", "o_per", then "o_cdate" values 0 (created) and 1 (modified),
  // which a class with times always writes), then sets archive.what to TypeCode(). The archive is
  // not cleared first: callers pass an empty message. The first failing addition returns B_ERROR
  // with the what code left as it was (fields added before it remain).
  virtual status_t SaveToArchive(korvel::Message& archive) const;

  // SetFromArchive: reads the base fields from archive. B_ERROR, object unchanged, when
  // archive.what is neither 0 nor accepted by AcceptsTypeCode. Missing or mistyped fields take
  // their defaults; a class without times reads both times as 0 whatever the archive holds.
  // B_ERROR, object unchanged, also when the name or comment cannot be copied (out of memory).
  virtual status_t SetFromArchive(const korvel::Message& archive);

  // TypeCode: the class's four-character code (one of VEXO_DB_TYPE_*).
  virtual uint32 TypeCode() const = 0;

  // AcceptsTypeCode: whether an archive of that what code may be read; the base answers
  // code == TypeCode().
  virtual bool AcceptsTypeCode(uint32 code) const;

  // SupportsCreationDate: whether the class keeps creation and modification times.
  virtual bool SupportsCreationDate() const = 0;

  // IsEqualTo: the base part: same type code, equal names and comments, equal use counts and
  // permission masks, and for classes with times equal creation and modification times.
  virtual bool IsEqualTo(const VexoDBObject& other) const;

  // SetPermissionBit / ClearPermissionBit: sets or clears bit (bit mod 32) of the mask.
  virtual void SetPermissionBit(uint32 bit);
  virtual void ClearPermissionBit(uint32 bit);

  // ToString: a debug text, "<class name>: name=[<name>]" followed by " comment=[<comment>]"
  // when the comment is not empty; subclasses append their own part.
  virtual korvel::String ToString() const;

  // GetClassName: the class's name, e.g. "VexoCueList" (a static text, never null).
  virtual const char* GetClassName() const = 0;

  // Base fields. Times are microseconds since 1970-01-01 00:00 UTC, 0 = not set; a class without
  // times keeps whatever is set here but neither writes nor reads them.
  const korvel::String& GetName() const { return _name; }
  status_t SetName(const korvel::String& name);
  const korvel::String& GetComment() const { return _comment; }
  status_t SetComment(const korvel::String& comment);
  int64 GetCreationTime() const { return _created; }
  void SetCreationTime(int64 micros) { _created = micros; }
  int64 GetModificationTime() const { return _modified; }
  void SetModificationTime(int64 micros) { _modified = micros; }
  uint32 GetPermissions() const { return _permissions; }
  void SetPermissions(uint32 mask) { _permissions = mask; }
  bool IsPermissionBitSet(uint32 bit) const { return ((_permissions >> (bit % 32)) & 1) != 0; }
  int32 GetUseCount() const { return _useCount; }
  void SetUseCount(int32 count) { _useCount = count; }

  // Permission conveniences: "Lock"/"Unlock" (bits 1 and 3 together), "Enable"/"Disable" (bit 2).
  bool IsEnabled() const { return IsPermissionBitSet(VEXO_DB_PERMISSION_BIT_ENABLED); }
  bool IsChangeable() const { return IsPermissionBitSet(VEXO_DB_PERMISSION_BIT_CHANGEABLE); }
  bool IsDeletable() const { return IsPermissionBitSet(VEXO_DB_PERMISSION_BIT_DELETABLE); }
  void SetEnabled(bool enabled);
  void SetLocked(bool locked);

 private:
  korvel::String _name;
  korvel::String _comment;
  int64 _created;
  int64 _modified;
  uint32 _permissions;
  int32 _useCount;
};

}  // namespace vexo

#endif
