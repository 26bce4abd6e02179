// CueCaptureProtocol.h: the codes and fields of the project commands that bring captured mixer
// settings into cues, re-capture subcues and answer questions about the subcues of cues.
#ifndef VEXO_CUED_CUECAPTUREPROTOCOL_H
#define VEXO_CUED_CUECAPTUREPROTOCOL_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

constexpr korvel::uint32 CUE_COMMAND_OVERWRITE_CAPTURES = korvel::FourCC("CueT");
constexpr korvel::uint32 CUE_COMMAND_ADD_CAPTURES = korvel::FourCC("CueL");
constexpr korvel::uint32 CUE_COMMAND_QUERY_SUBCUE_TYPES = korvel::FourCC("CueQ");
constexpr korvel::uint32 CUE_COMMAND_QUERY_SUBCUES = 0x43756560;  // 'Cue' and a grave accent
constexpr korvel::uint32 CUE_COMMAND_REMOVE_KNOWN_MIXER_ENTRIES = korvel::FourCC("Cuea");
constexpr korvel::uint32 CUE_COMMAND_RECAPTURE_BY_TYPE = korvel::FourCC("CueX");
constexpr korvel::uint32 CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES = korvel::FourCC("CueY");
constexpr korvel::uint32 CUE_COMMAND_CANCEL_RECAPTURES = korvel::FourCC("CueZ");
constexpr korvel::uint32 CUE_COMMAND_UNIQUIFY_SUBCUES = korvel::FourCC("Cuen");
constexpr korvel::uint32 CUE_COMMAND_SHAREIFY_SUBCUES = korvel::FourCC("Cueo");
constexpr korvel::uint32 CUE_COMMAND_FILTER_CONTROL_POINTS = korvel::FourCC("Cuep");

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
