// SubcuePayloadTypes.h: the payload types that a subcue header stores ("sc_type") and what the
// console may do with each.
#ifndef VEXO_DB_SUBCUEPAYLOADTYPES_H
#define VEXO_DB_SUBCUEPAYLOADTYPES_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

// GetSubcuePayloadTypeName: "Mixer Settings" (0), "Externals" (1), "SyncMap" (2),
// "Tape Loom Deck" (3), "Unknown" for any other number.
const char* GetSubcuePayloadTypeName(korvel::uint32 payloadType);

// GetSubcuePayloadTypeCode: the what code of the payload archive of that type ('dbon', 'dbou',
// 'dbov', 'dbow'), 0 for any other number.
korvel::uint32 GetSubcuePayloadTypeCode(korvel::uint32 payloadType);

// IsCapturableSubcueType: true for the types whose values the capture window can take from the
// live mixer (0, mixer settings, and 3, multitrack deck), false for all others.
bool IsCapturableSubcueType(korvel::uint32 payloadType);

}  // namespace vexo

#endif
