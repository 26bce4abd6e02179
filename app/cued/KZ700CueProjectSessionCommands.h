// KZ700CueProjectSessionCommands.h: the codes and fields of the project commands that the
// frame-specific project session takes itself (KZ700CueProjectSession::MessageReceivedFromSession).
#ifndef VEXO_CUED_KZ700CUEPROJECTSESSIONCOMMANDS_H
#define VEXO_CUED_KZ700CUEPROJECTSESSIONCOMMANDS_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

constexpr korvel::uint32 CUE_COMMAND_REPORT = korvel::FourCC("Cuec");
constexpr korvel::uint32 CUE_COMMAND_SEND_SUPPORT_FILE = korvel::FourCC("Cuek");
constexpr korvel::uint32 CUE_COMMAND_SET_SEND_CONFIGURATION = korvel::FourCC("CueN");
constexpr korvel::uint32 CUE_COMMAND_FACTORY_DEFAULT = korvel::FourCC("CueO");
constexpr korvel::uint32 CUE_COMMAND_FORWARD_TO_MIXER = korvel::FourCC("CueP");
constexpr korvel::uint32 CUE_REPLY_REPORT = korvel::FourCC("Cre}");
// Messages each console hands to its own control-point gateway, in "msgs".
constexpr korvel::uint32 CUE_REPLY_CONSOLE_MESSAGES = korvel::FourCC("Cre~");

constexpr const char* CUE_NAME_REPORT_TEXT = "reporttext";
constexpr const char* CUE_NAME_ENABLED = "enabled";
constexpr const char* CUE_NAME_MESSAGES = "msgs";
constexpr const char* CUE_NAME_SUBCUE_IDS = "subcueids";
constexpr const char* CUE_NAME_CUE_IDS = "cueids";
// The recall caches a subcue's stored payload keeps beside its compressed body.
constexpr const char* CUE_NAME_WAIT_FADE_CACHE = "__wf";
constexpr const char* CUE_NAME_AUTO_SELECT_CACHE = "__as";
// A support-file request.
constexpr const char* CUE_NAME_PROTO = "proto";
constexpr const char* CUE_NAME_IP = "ip";
constexpr const char* CUE_NAME_PORT = "port";
constexpr const char* CUE_NAME_TITLE = "title";
constexpr const char* CUE_NAME_LEMUR_ACTION = "lemura";
constexpr const char* CUE_NAME_LEMUR_ID = "lemurid";
constexpr const char* CUE_NAME_FILE_DATA = "filedata";
// A "lemura" that leaves the controller table as it is, and one that removes the controller.
constexpr korvel::int8 LEMUR_ACTION_KEEP = 127;
constexpr korvel::int8 LEMUR_ACTION_REMOVE = 0;

// The multitrack commands and their fields.
constexpr korvel::uint32 CUE_COMMAND_REPLACE_TAPELOOM_FILE_NAMES = korvel::FourCC("Cuef");
constexpr korvel::uint32 CUE_COMMAND_SWAP_TAPELOOM_CHANNELS = korvel::FourCC("Cueh");
constexpr korvel::uint32 CUE_COMMAND_UPDATE_TAPELOOM_SUBCUE_SENDS = korvel::FourCC("Cuei");
constexpr const char* CUE_NAME_OLD_TEXT = "oldstr";
constexpr const char* CUE_NAME_NEW_TEXT = "newstr";
constexpr const char* CUE_NAME_CUE_ID = "cueid";
// Two values, each unit x 256 + track.
constexpr const char* CUE_NAME_TAPELOOM_CHANNELS = "tplmchn";

}  // namespace vexo

#endif
