// CueCaptureProtocol.h: the codes and fields of the project commands that bring captured mixer
// settings into cues, re-capture subcues and answer questions about the subcues of cues.
#ifndef VEXO_CUED_CUECAPTUREPROTOCOL_H
#define VEXO_CUED_CUECAPTUREPROTOCOL_H

#include "app/cued/CueProtocol.h"
#include "korvel/util/KorvelSupport.h"

namespace vexo {

// The command codes are in CueProtocol.h.
constexpr korvel::uint32 CUE_REPLY_SUBCUE_TYPES = korvel::FourCC("Crer");
constexpr korvel::uint32 CUE_REPLY_SUBCUES = korvel::FourCC("Cre|");
constexpr korvel::uint32 CUE_REPLY_RECAPTURES_STARTED = korvel::FourCC("Crey");
constexpr korvel::uint32 CUE_REPLY_RECAPTURE_DONE = korvel::FourCC("Crez");

// Fields.
constexpr const char* CUE_NAME_CAPTURE_DATA = "capdata";       // Message, one per capture
constexpr const char* CUE_NAME_CAPTURE_TYPE = "ststr";         // string, paired with "capdata"
constexpr const char* CUE_NAME_CAPTURE_ENTRIES = "entries";    // Message, entry templates
constexpr const char* CUE_NAME_UNIFY_MERGE = "unifymerge";     // bool
constexpr const char* CUE_NAME_REPLACE_BY_TYPE = "replacesubbytype";  // bool
constexpr const char* CUE_NAME_SUBCUE_MATCH = "subcuematchstr";       // string
constexpr const char* CUE_NAME_PROGRESS_KEY = "progkey";      // string
constexpr const char* CUE_NAME_PROGRESS_COUNT = "prognum";    // int32

}  // namespace vexo

#endif
