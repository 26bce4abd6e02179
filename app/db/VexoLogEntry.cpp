/*
 * Holds a log line's severity and source on top of the base object, whose name carries the text,
 * and turns source IDs into display names. Archiving leaves out a severity or source that has its
 * default value, and reading puts the same default back when the field is absent, so writer and
 * reader must agree on both defaults. The naming function depends on no entry: it sorts an ID into
 * daemons, clients, DSP boards and multitrack units by a fixed sequence of tests.
 */
#include "app/db/VexoLogEntry.h"

#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

const char* const VEXO_LOG_ENTRY_FIELD_SEVERITY = "le_sev";
const char* const VEXO_LOG_ENTRY_FIELD_SOURCE = "le_src";

// Frame IDs: 0 to 63 are the DSP boards, 64 to 127 the multitrack units; two IDs of those ranges
// are the simulated board and the virtual multitrack unit.
static constexpr uint32 kFirstClientSourceID = 128;
// Also the end of the DSP range: IDs below it are named as DSP boards.
static constexpr uint32 kFirstTapeloomSourceID = 64;
static constexpr uint32 kSimulatorSourceID = 56;
static constexpr uint32 kVirtualTapeloomSourceID = 120;

VexoLogEntry::VexoLogEntry()
    : _severity(VEXO_LOG_ENTRY_DEFAULT_SEVERITY), _sourceID(VEXO_LOG_SOURCE_NONE) {}

VexoLogEntry::VexoLogEntry(uint8 severity, const korvel::String& text, uint32 sourceID)
    : _severity(severity), _sourceID(sourceID) {
  (void)SetName(text);
}

VexoLogEntry::~VexoLogEntry() = default;

status_t VexoLogEntry::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // The cast to int8 keeps the bits, so a severity of 200 is stored as -56 and read back as 200.
  if (_severity != VEXO_LOG_ENTRY_DEFAULT_SEVERITY &&
      archive.AddInt8(VEXO_LOG_ENTRY_FIELD_SEVERITY, static_cast<int8>(_severity)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Source 0 is a real board and is written; only VEXO_LOG_SOURCE_NONE is left out.
  if (_sourceID != VEXO_LOG_SOURCE_NONE &&
      archive.AddInt32(VEXO_LOG_ENTRY_FIELD_SOURCE, static_cast<int32>(_sourceID)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoLogEntry::SetFromArchive(const korvel::Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  int8 severity;
  // An absent field has to overwrite the old severity, because absence is how the default is
  // archived; the source below follows the same rule.
  _severity = (archive.FindInt8(VEXO_LOG_ENTRY_FIELD_SEVERITY, severity) == B_NO_ERROR)
                  ? static_cast<uint8>(severity)
                  : VEXO_LOG_ENTRY_DEFAULT_SEVERITY;
  int32 source;
  _sourceID = (archive.FindInt32(VEXO_LOG_ENTRY_FIELD_SOURCE, source) == B_NO_ERROR)
                  ? static_cast<uint32>(source)
                  : VEXO_LOG_SOURCE_NONE;
  return B_NO_ERROR;
}

bool VexoLogEntry::IsEqualTo(const VexoDBObject& other) const {
  const VexoLogEntry* e = dynamic_cast<const VexoLogEntry*>(&other);
  return e != nullptr && VexoDBObject::IsEqualTo(other) && _severity == e->_severity &&
         _sourceID == e->_sourceID;
}

korvel::String VexoLogEntry::ToString() const {
  return VexoDBObject::ToString() +
         korvel::String(" severity=[%1] sourceID=[%2]").Arg(_severity, "%u").Arg(_sourceID, "%lu");
}

korvel::String VexoLogEntry::GetSourceIDString(uint32 sourceID) {
  // The daemons' IDs and the client range are tested before the frame ranges, in this order.
  switch (sourceID) {
    case VEXO_LOG_SOURCE_CUED:
      return "cued";
    case VEXO_LOG_SOURCE_TQD:
      return "tqd";
    case VEXO_LOG_SOURCE_MIXERD:
      return "mixerd";
    case VEXO_LOG_SOURCE_NONE:
      return "n/a";
    default:
      break;
  }
  if (sourceID >= kFirstClientSourceID) return korvel::Inet_NtoA(sourceID);
  // 56 lies inside the DSP range and would read "DSP 57" if the range were tested first; likewise
  // 120 would read "TPLM 57" below.
  if (sourceID == kSimulatorSourceID) return "praxemu";
  if (sourceID < kFirstTapeloomSourceID) return korvel::String("DSP %1").Arg(sourceID + 1, "%lu");
  if (sourceID == kVirtualTapeloomSourceID) return "VTPLM";
  return korvel::String("TPLM %1").Arg(sourceID - (kFirstTapeloomSourceID - 1), "%lu");
}

}  // namespace vexo
