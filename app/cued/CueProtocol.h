// CueProtocol.h: the codes and field names of the project database protocol on the console port
// that the sessions of cued share. Requests are 'Cue?' codes, internal notices between cued's own
// sessions 'CdI?' codes (never sent to a console), replies 'Cre?' codes.
#ifndef VEXO_CUED_CUEPROTOCOL_H
#define VEXO_CUED_CUEPROTOCOL_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

using korvel::FourCC;
using korvel::uint32;

// The project commands: 'CueA' up to and including 'CueA' + 67.
constexpr uint32 CUE_COMMAND_FIRST = FourCC("CueA");
constexpr uint32 CUE_COMMAND_LAST = CUE_COMMAND_FIRST + 67;

constexpr uint32 CUE_COMMAND_SET_ITEMS = FourCC("CueB");
constexpr uint32 CUE_COMMAND_INSERT_ITEMS = FourCC("CueC");
constexpr uint32 CUE_COMMAND_UPDATE_LAST_INSERTED = FourCC("CueE");
constexpr uint32 CUE_COMMAND_REORDER_ITEMS = FourCC("CueD");
constexpr uint32 CUE_COMMAND_RESTORE_NODE_TREES = FourCC("CueI");
constexpr uint32 CUE_COMMAND_UNDO = FourCC("CueR");
constexpr uint32 CUE_COMMAND_REDO = FourCC("CueS");
constexpr uint32 CUE_COMMAND_CLEAR_UNDO = FourCC("Cue[");
constexpr uint32 CUE_COMMAND_DUPLICATE = FourCC("CueF");
constexpr uint32 CUE_COMMAND_REMOVE = FourCC("CueH");
constexpr uint32 CUE_COMMAND_LOAD_PROJECT = FourCC("CueJ");
constexpr uint32 CUE_COMMAND_SAVE_PROJECT = FourCC("CueK");
constexpr uint32 CUE_COMMAND_ADD_CAPTURES = FourCC("CueL");
constexpr uint32 CUE_COMMAND_ADD_CUE_TO_LISTS = FourCC("CueM");
constexpr uint32 CUE_COMMAND_QUERY_SUBCUE_TYPES = FourCC("CueQ");
constexpr uint32 CUE_COMMAND_OVERWRITE_CAPTURES = FourCC("CueT");
constexpr uint32 CUE_COMMAND_UPDATE_ITEMS = FourCC("CueU");
constexpr uint32 CUE_COMMAND_RELAY_TO_CONSOLES = FourCC("CueW");
constexpr uint32 CUE_COMMAND_RECAPTURE_BY_TYPE = FourCC("CueX");
constexpr uint32 CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES = FourCC("CueY");
constexpr uint32 CUE_COMMAND_CANCEL_RECAPTURES = FourCC("CueZ");
constexpr uint32 CUE_COMMAND_QUERY_SUBCUES = 0x43756560;  // 'Cue' and a grave accent
constexpr uint32 CUE_COMMAND_REMOVE_KNOWN_MIXER_ENTRIES = FourCC("Cuea");
constexpr uint32 CUE_COMMAND_MERGE_PROJECT = FourCC("Cuee");
constexpr uint32 CUE_COMMAND_UNIQUIFY_SUBCUES = FourCC("Cuen");
constexpr uint32 CUE_COMMAND_SHAREIFY_SUBCUES = FourCC("Cueo");
constexpr uint32 CUE_COMMAND_FILTER_CONTROL_POINTS = FourCC("Cuep");
constexpr uint32 CUE_COMMAND_EVICT_SESSIONS = FourCC("Cueq");
constexpr uint32 CUE_COMMAND_HELLO = FourCC("CueV");
constexpr uint32 CUE_COMMAND_WANT_HW_CONFIG = FourCC("Cue^");
constexpr uint32 CUE_COMMAND_NO_HW_CONFIG = FourCC("Cue_");

// The internal notices a console session never passes to its console: the eleven codes from
// 'CdIn' up.
constexpr uint32 CUE_INTERNAL_FIRST = FourCC("CdIn");
constexpr uint32 CUE_INTERNAL_LAST = CUE_INTERNAL_FIRST + 10;

constexpr uint32 CUE_INTERNAL_BATCH_BEGINS = FourCC("CdIo");
constexpr uint32 CUE_INTERNAL_BATCH_ENDS = FourCC("CdIp");
constexpr uint32 CUE_INTERNAL_SESSION_LEAVING = FourCC("CdIs");
constexpr uint32 CUE_INTERNAL_RELAYED_LOG_ENTRIES = FourCC("CdIt");
// What the frames' flash holds besides the project ('CueJ'): the boot parameters and the web
// pages' archive.
constexpr uint32 CUE_INTERNAL_BOOT_PARAMETERS = FourCC("CdIu");
constexpr uint32 CUE_INTERNAL_HTML_ARCHIVE = FourCC("CdIw");

// The replies.
constexpr uint32 CUE_REPLY_PROJECT = FourCC("Creq");
constexpr uint32 CUE_REPLY_REFERENCES = FourCC("Cres");
constexpr uint32 CUE_REPLY_MERGE_REFUSED = 0x43726580;  // 'Cre' and the byte 0x80

inline bool IsCueCommand(uint32 what) {
  return what >= CUE_COMMAND_FIRST && what <= CUE_COMMAND_LAST;
}
inline bool IsCueInternalCode(uint32 what) {
  return what >= CUE_INTERNAL_FIRST && what <= CUE_INTERNAL_LAST;
}

// Field names.
constexpr const char* CUE_NAME_SUPPRESS_REPLY = "suppressreply";  // bool, first item
constexpr const char* CUE_NAME_UNDO_TITLE = "undotitle";          // string, on a storage batch
constexpr const char* CUE_NAME_VERSION = "version";               // int32, on the hello
// The in-process hand-over field that a console must never be able to fill: it is stripped from
// every request a console sends (the last-inserted table travels in the request context).
constexpr const char* CUE_NAME_LAST_INSERTED_POINTER = "vtirp";
constexpr const char* CUE_NAME_SERVER_ID = "serverid";  // int64, data of vtproj/default

// Nodes below a console session's own node.
constexpr const char* CUE_NODE_GUI_CLIENT = "guiclient";
constexpr const char* CUE_NODE_WANT_HW_CONFIG = "wantshwconfig";

// The project tree, relative to the project session's own node.
constexpr const char* CUE_PATH_PROJECT_PREFIX = "vtproj/";
constexpr const char* CUE_PATH_PROJECT = "vtproj/default";
constexpr const char* CUE_PATH_LOG = "vtproj/log";
constexpr const char* CUE_PATH_DIRTY = "vtproj/dirty";

}  // namespace vexo

#endif
