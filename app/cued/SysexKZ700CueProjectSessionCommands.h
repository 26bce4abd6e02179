// SysexKZ700CueProjectSessionCommands.h: the codes, fields and frame messages of the commands that
// the sysex project session takes before the frame session
// (SysexKZ700CueProjectSession::MessageReceivedFromSession).
#ifndef VEXO_CUED_SYSEXKZ700CUEPROJECTSESSIONCOMMANDS_H
#define VEXO_CUED_SYSEXKZ700CUEPROJECTSESSIONCOMMANDS_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

constexpr korvel::uint32 CUE_COMMAND_LOAD_FROM_FLASH = 0x4375655C;  // 'Cue' and a backslash
constexpr korvel::uint32 CUE_COMMAND_SAVE_TO_FLASH = korvel::FourCC("Cue]");
constexpr korvel::uint32 CUE_COMMAND_SAVE_UNMANAGED_TO_FLASH = korvel::FourCC("Cueg");
constexpr korvel::uint32 CUE_COMMAND_CHECK_TAPELOOM_SUBCUES = korvel::FourCC("Cuel");
constexpr korvel::uint32 CUE_COMMAND_STORE_HTML_ARCHIVE = korvel::FourCC("Cued");
constexpr korvel::uint32 CUE_COMMAND_RECALL = korvel::FourCC("CueG");
// The request that makes a console open a layout.
constexpr korvel::uint32 CUE_REPLY_OPEN_LAYOUT = 0x4372657F;

constexpr const char* CUE_NAME_PLAYER = "clplayerid";
constexpr const char* CUE_NAME_NO_DELAY = "nodelay";
constexpr const char* CUE_NAME_MAP = "map";
constexpr const char* CUE_NAME_BUS = "bus";
constexpr const char* CUE_NAME_BOOT_PARAMETERS = "bootparams";
constexpr const char* CUE_NAME_MORE_LAYOUT = "morelayout";
constexpr const char* CUE_NAME_LOAD_PORTS = "loadports";

// The recalls of the show subsystem (without delays / with them) and the trajectory recall.
constexpr korvel::uint8 SX_SHOW_RECALL_CUE_LIST = 0x24;
constexpr korvel::uint8 SX_SHOW_RECALL_CUE_NOW = 0x21;
constexpr korvel::uint8 SX_SHOW_RECALL_CUE = 0x1C;
constexpr korvel::uint8 SX_SHOW_RECALL_SUBCUE_NOW = 0x1F;
constexpr korvel::uint8 SX_SHOW_RECALL_SUBCUE = 0x1A;
constexpr korvel::uint8 SX_SHOW_RECALL_CUE_ENTRY_NOW = 0x20;
constexpr korvel::uint8 SX_SHOW_RECALL_CUE_ENTRY = 0x1B;
constexpr korvel::uint8 SX_SHOW_RECALL_CUE_LIST_ENTRY_NOW = 0x22;
constexpr korvel::uint8 SX_SHOW_RECALL_CUE_LIST_ENTRY = 0x1D;
constexpr korvel::uint8 SX_SPATIAL_RECALL_TRAJECTORY = 0x19;
// The hardware query (system subsystem, to every frame) and the multitrack subcue check (host
// protocol).
constexpr korvel::uint8 SX_SYSTEM_HARDWARE_QUERY = 0x25;
constexpr korvel::uint8 SX_HOST_CHECK_TAPELOOM_SUBCUES = 0x37;
// The local frame, whose flash keeps the web-page archive, and the archive's flash kind.
constexpr korvel::uint8 SX_LOCAL_FRAME = 59;
constexpr korvel::uint8 SX_FLASH_KIND_HTML = 2;

}  // namespace vexo

#endif
