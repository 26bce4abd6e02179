// SubcuePayloadTypes.cpp: the table of subcue payload types.
#include "app/db/SubcuePayloadTypes.h"

#include "app/db/VexoDBObject.h"

namespace vexo {

namespace {
struct PayloadTypeInfo {
  const char* name;
  uint32 typeCode;
  bool capturable;
};
// The stored payload type is the index into this table, so the order of the rows is part of the
// file format: a new type goes at the end, and moving a row would change what existing headers
// mean.
const PayloadTypeInfo kPayloadTypes[] = {
    {"Mixer Settings", VEXO_DB_TYPE_MIXER_SETTINGS_DATA, true},
    {"Externals", VEXO_DB_TYPE_EXTERNALS_DATA, false},
    {"SyncMap", VEXO_DB_TYPE_SYNC_MAP_DATA, false},
    {"Tape Loom Deck", VEXO_DB_TYPE_TAPELOOM_DECK_DATA, true},
};
constexpr uint32 kNumPayloadTypes = sizeof(kPayloadTypes) / sizeof(kPayloadTypes[0]);
}  // namespace

const char* GetSubcuePayloadTypeName(uint32 payloadType) {
  return (payloadType < kNumPayloadTypes) ? kPayloadTypes[payloadType].name : "Unknown";
}

uint32 GetSubcuePayloadTypeCode(uint32 payloadType) {
  return (payloadType < kNumPayloadTypes) ? kPayloadTypes[payloadType].typeCode : 0;
}

bool IsCapturableSubcueType(uint32 payloadType) {
  // The range check must come first, since it keeps a number of 4 or more from reading past the
  // table.
  return payloadType < kNumPayloadTypes && kPayloadTypes[payloadType].capturable;
}

}  // namespace vexo
