// CueSubcueSupport.h: what the subcue capture, scan and command files of the project session
// share: the project folders, node IDs, reading the stored objects and payloads, and the parts of
// a subcue update key. For app/cued only.
#ifndef VEXO_CUED_CUESUBCUESUPPORT_H
#define VEXO_CUED_CUESUBCUESUPPORT_H

#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/util/String.h"

namespace vexo {

// The project folders, relative to the project session's node.
constexpr const char* CUE_PATH_SUBCUES = "vtproj/default/subcues";
constexpr const char* CUE_PATH_CUES = "vtproj/default/cues";
constexpr const char* CUE_PATH_SUBCUE_TYPES = "vtproj/default/stypes";
// The payload child of a subcue and every subcue's payload.
constexpr const char* CUE_NODE_SUBCUE_PAYLOAD = "scd";
constexpr const char* CUE_PATTERN_ALL_PAYLOADS = "vtproj/default/subcues/*/scd";

// FolderChildPath: "<folder>/<id>" in decimal, then "/<child>" when child is given.
korvel::String FolderChildPath(const char* folder, unsigned long id, const char* child = nullptr);

// NodeIDOf: the node's name read as a decimal number, 0 when it does not start with a digit.
korvel::uint32 NodeIDOf(const korvel::DataNode& node);

// ReadObject: whether node (may be null) carries a message that restores into object.
bool ReadObject(const korvel::DataNode* node, VexoDBObject& object);

// ArchiveObject: a new message holding object's archive, null on failure.
korvel::MessageRef ArchiveObject(const VexoDBObject& object);

// SubcueTypeOf: the header message's "sc_type", 0 when absent.
korvel::uint32 SubcueTypeOf(const korvel::Message& header);

// RestoreMixerPayload: data from a stored (compressed) payload; -1 when it does not inflate or
// restore.
korvel::status_t RestoreMixerPayload(const korvel::MessageRef& stored, MixerParameterSubcueData& data);

// HaveSameCompressedPayload: whether both messages carry "_zlib" raw bytes of the same length
// and contents. Two messages without the field never count as the same.
bool HaveSameCompressedPayload(const korvel::Message& a, const korvel::Message& b);

// SubcueUpdateKey: the fields of a "US..." request key.
struct SubcueUpdateKey {
  unsigned long subcueID = 0;
  long copyCue = -1;
  long countCue = -1;
  long requester = -1;
  korvel::String rest;  // the text after the fourth field, kept whole
};
// MakeSubcueUpdateKey: "US%lu:%li:%li:%li:" then "PROG_" and programmingKey when not null.
korvel::String MakeSubcueUpdateKey(const SubcueUpdateKey& key, const char* programmingKey);
// ParseSubcueUpdateKey: reads the text after "US" (runs of ':' separate like one); missing
// fields keep their defaults. false when text does not begin with "US".
bool ParseSubcueUpdateKey(const char* text, SubcueUpdateKey& out);

}  // namespace vexo

#endif
