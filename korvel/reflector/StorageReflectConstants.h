// StorageReflectConstants.h: the codes and keys of the storage protocol that clients of a
// StorageReflectSession speak: command what codes ('!Pc0' .. '!PcQ'), result what codes ('!Pr1' ..
// '!Pr7'), privilege indices, and the field names that commands, parameters and replies use.
// These values travel on the wire and in peers' code: never change them.
#ifndef KORVEL_REFLECTOR_STORAGEREFLECTCONSTANTS_H
#define KORVEL_REFLECTOR_STORAGEREFLECTCONSTANTS_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Command codes. Every what code from PR_COMMAND_FIRST to PR_COMMAND_LAST (inclusive) is a command;
// the codes without a name below are reserved and refused with PR_RESULT_UNKNOWNCOMMAND.
constexpr uint32 PR_COMMAND_FIRST = FourCC("!Pc0");
constexpr uint32 PR_COMMAND_SETPARAMETERS = FourCC("!Pc1");
constexpr uint32 PR_COMMAND_GETPARAMETERS = FourCC("!Pc2");
constexpr uint32 PR_COMMAND_REMOVEPARAMETERS = FourCC("!Pc3");
constexpr uint32 PR_COMMAND_SETDATA = FourCC("!Pc4");
constexpr uint32 PR_COMMAND_GETDATA = FourCC("!Pc5");
constexpr uint32 PR_COMMAND_REMOVEDATA = FourCC("!Pc6");
constexpr uint32 PR_COMMAND_JETTISONRESULTS = FourCC("!Pc7");
constexpr uint32 PR_COMMAND_INSERTORDEREDDATA = FourCC("!Pc8");
constexpr uint32 PR_COMMAND_PING = FourCC("!Pc9");
constexpr uint32 PR_COMMAND_KICK = FourCC("!Pc:");
constexpr uint32 PR_COMMAND_ADDBANS = FourCC("!Pc;");
constexpr uint32 PR_COMMAND_REMOVEBANS = FourCC("!Pc<");
constexpr uint32 PR_COMMAND_BATCH = FourCC("!Pc=");
constexpr uint32 PR_COMMAND_NOOP = FourCC("!Pc>");
constexpr uint32 PR_COMMAND_REORDERDATA = FourCC("!Pc?");
constexpr uint32 PR_COMMAND_ADDREQUIRES = FourCC("!Pc@");
constexpr uint32 PR_COMMAND_REMOVEREQUIRES = FourCC("!PcA");
constexpr uint32 PR_COMMAND_GETSUBTREES = FourCC("!PcC");
constexpr uint32 PR_COMMAND_JETTISONSUBTREES = FourCC("!PcD");
constexpr uint32 PR_COMMAND_LAST = FourCC("!PcQ");

// Result codes: what the session sends to its own client.
constexpr uint32 PR_RESULT_PARAMETERS = FourCC("!Pr1");
constexpr uint32 PR_RESULT_NODEDATA = FourCC("!Pr2");
constexpr uint32 PR_RESULT_UNKNOWNCOMMAND = FourCC("!Pr3");
constexpr uint32 PR_RESULT_INDEXCHANGED = FourCC("!Pr4");
constexpr uint32 PR_RESULT_PONG = FourCC("!Pr5");
constexpr uint32 PR_RESULT_ACCESSDENIED = FourCC("!Pr6");
constexpr uint32 PR_RESULT_SUBTREES = FourCC("!Pr7");

// Privilege indices: bit n of the "!Priv" parameter grants privilege n. PR_PRIVILEGE_ALL is no bit
// of its own: a host granted it gets all 32 bits.
enum {
  PR_PRIVILEGE_KICK = 0,
  PR_PRIVILEGE_ADDBANS,
  PR_PRIVILEGE_REMOVEBANS,
  PR_PRIVILEGE_ALL,
  PR_NUM_PRIVILEGES
};

// Index operation characters of '!Pr4' entries ("%c%lu:%s"); a clear is the text "c" alone.
constexpr char INDEX_OP_ENTRYINSERTED = 'i';
constexpr char INDEX_OP_ENTRYREMOVED = 'r';
constexpr char INDEX_OP_CLEARED = 'c';

// Command, parameter and reply keys (matched exactly, case-sensitive).
constexpr const char* PR_NAME_KEYS = "!SnKy";
constexpr const char* PR_NAME_FILTERS = "!SnFl";
constexpr const char* PR_NAME_SUBSCRIBE_QUIETLY = "!SnQs";
constexpr const char* PR_NAME_SET_QUIETLY = "!SnQ2";
constexpr const char* PR_NAME_REMOVE_QUIETLY = "!SnQ3";
constexpr const char* PR_NAME_REMOVED_DATAITEMS = "!SnRd";
constexpr const char* PR_NAME_REJECTED_MESSAGE = "!Rjct";
constexpr const char* PR_NAME_TREE_REQUEST_ID = "!TRid";
constexpr const char* PR_NAME_MAXDEPTH = "!MDep";
constexpr const char* PR_NAME_SUBSCRIBE_PREFIX = "SUBSCRIBE:";
constexpr const char* PR_NAME_REFLECT_TO_SELF = "!Self";
constexpr const char* PR_NAME_DISABLE_SUBSCRIPTIONS = "!Dsub";
constexpr const char* PR_NAME_MAX_UPDATE_MESSAGE_ITEMS = "!MxUp";
constexpr const char* PR_NAME_REPLY_ENCODING = "!Enc";
constexpr const char* PR_NAME_PRIVILEGE_BITS = "!Priv";
constexpr const char* PR_NAME_SESSION_ROOT = "!Root";
constexpr const char* PR_NAME_SERVER_VERSION = "!Msv";
constexpr const char* PR_NAME_SERVER_MEM_AVAILABLE = "!Mav";
constexpr const char* PR_NAME_SERVER_MEM_USED = "!Mus";
constexpr const char* PR_NAME_SERVER_MEM_MAX = "!Mmx";
constexpr const char* PR_NAME_SERVER_UPTIME = "!Mup";
constexpr const char* PR_NAME_MAX_NODES_PER_SESSION = "!Mns";
constexpr const char* PR_NAME_SESSION = "session";

// Index archive and node tree archive keys.
constexpr const char* PR_NAME_NODEDATA = "data";
constexpr const char* PR_NAME_NODEINDEX = "index";
constexpr const char* PR_NAME_NODECHILDREN = "kids";

// Central-state keys: the shared tree record, and the privilege host patterns ("priv%i").
constexpr const char* PR_NAME_SHARED_DATA = "srs_shared";
constexpr const char* PR_NAME_PRIVILEGE_PATTERN_FORMAT = "priv%i";

}  // namespace korvel

#endif
