// VexoLogEntry.h: one line of the system's log as a project item ('dbos'): the text (held as the
// item's name), its level and the ID of the process or device that wrote it. The mixer client
// session forwards log lines as these, the logging session stores them and the log windows name
// their source through GetSourceIDString.
#ifndef VEXO_DB_VEXOLOGENTRY_H
#define VEXO_DB_VEXOLOGENTRY_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_LOG_ENTRY_FIELD_SEVERITY;  // "le_sev" (int8)
extern const char* const VEXO_LOG_ENTRY_FIELD_SOURCE;    // "le_src" (int32)

// Source IDs of the daemons; the frames use 0 to 127 and clients their IPv4 address.
constexpr uint32 VEXO_LOG_SOURCE_NONE = 0xFFFFFFFF;    // "n/a"
constexpr uint32 VEXO_LOG_SOURCE_MIXERD = 0xFFFFFFFE;  // "mixerd"
constexpr uint32 VEXO_LOG_SOURCE_CUED = 0xFFFFFFFD;    // "cued"
constexpr uint32 VEXO_LOG_SOURCE_TQD = 0xFFFFFFFC;     // "tqd"

// The level a new entry has and that is never written: 4, "info".
constexpr uint8 VEXO_LOG_ENTRY_DEFAULT_SEVERITY = 4;

// VexoLogEntry: a value class with times (the line's date).
class VexoLogEntry : public VexoDBObject {
 public:
  // Severity 4, source VEXO_LOG_SOURCE_NONE, empty text.
  VexoLogEntry();
  // The text becomes the name; a text that cannot be copied leaves the name empty (logged).
  VexoLogEntry(uint8 severity, const korvel::String& text, uint32 sourceID);
  VexoLogEntry(const VexoLogEntry& other) = default;
  VexoLogEntry& operator=(const VexoLogEntry& other) = default;
  ~VexoLogEntry() override;

  // SaveToArchive: the base fields and what code, then "le_sev" unless the severity is 4 and
  // "le_src" unless the source is VEXO_LOG_SOURCE_NONE. B_ERROR at the first failed add (what was
  // added stays).
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, entry unchanged, when the base refuses the archive's what code;
  // otherwise the base fields, "le_sev" (missing or mistyped: 4) and "le_src" (missing or
  // mistyped: VEXO_LOG_SOURCE_NONE), and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_LOG_ENTRY; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoLogEntry"; }

  // IsEqualTo: another log entry (or a class derived from it) with equal base fields, severity and
  // source.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " severity=[<n>] sourceID=[<n>]" (decimal, unsigned).
  korvel::String ToString() const override;

  uint8 GetSeverity() const { return _severity; }
  void SetSeverity(uint8 severity) { _severity = severity; }
  uint32 GetSourceID() const { return _sourceID; }
  void SetSourceID(uint32 sourceID) { _sourceID = sourceID; }

  // GetSourceIDString: the name a log table shows for a source ID: "cued", "tqd", "mixerd", "n/a"
  // for the daemons' IDs, the dotted IPv4 text for 128 to 0xFFFFFFFB (a client), "praxemu" for
  // 56, "DSP <id + 1>" for the rest of 0 to 63, "VTPLM" for 120 and "TPLM <id - 63>" for the rest
  // of 64 to 127.
  static korvel::String GetSourceIDString(uint32 sourceID);

 private:
  uint8 _severity;
  uint32 _sourceID;
};

}  // namespace vexo

#endif
