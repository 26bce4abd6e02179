// MessageTransceiverConstants.h: the what codes and field names of the messages that cross between
// a MessageTransceiverThread's owner and its internal thread. Every such message is pooled and may
// carry 'MTAG' fields (in-process object references that are never flattened), so these messages
// never leave the process.
#ifndef KORVEL_SYSTEM_MESSAGETRANSCEIVERCONSTANTS_H
#define KORVEL_SYSTEM_MESSAGETRANSCEIVERCONSTANTS_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Commands, from the owner to the internal thread.
enum : uint32 {
  MTT_COMMAND_SEND_USER_MESSAGE = FourCC("mcc0"),  // "mssg", optional "path"
  MTT_COMMAND_ADD_NEW_SESSION =
      FourCC("mcc1"),  // "sess", optional "host" "addr" "port" "expl" "sock"
  MTT_COMMAND_PUT_ACCEPT_FACTORY = FourCC("mcc2"),      // "port", "fact"
  MTT_COMMAND_REMOVE_ACCEPT_FACTORY = FourCC("mcc3"),   // "port"
  MTT_COMMAND_SET_DEFAULT_PATH = FourCC("mcc4"),        // "path"
  MTT_COMMAND_NOTIFY_ON_OUTPUT_DRAIN = FourCC("mcc5"),  // "dtag", optional "path"
  MTT_COMMAND_SET_INPUT_POLICY = FourCC("mcc6"),        // optional "ptag" "path"
  MTT_COMMAND_SET_OUTPUT_POLICY = FourCC("mcc7"),       // optional "ptag" "path"
  MTT_COMMAND_REMOVE_SESSIONS = FourCC("mcc8"),         // optional "path"
  MTT_COMMAND_SET_OUTGOING_ENCODING = FourCC("mcc9"),   // "enco", optional "path"
  MTT_LAST_COMMAND = FourCC("mcc:")                     // reserved, never sent
};

// Events, from the internal thread to the owner. "sfrm" is the sending session's root path
// ("/<host>/<session ID>", empty for a session that never attached).
enum : uint32 {
  MTT_EVENT_INCOMING_MESSAGE = FourCC("mcr0"),       // "mssg", "sfrm"
  MTT_EVENT_SESSION_ACCEPTED = FourCC("mcr1"),       // "sfrm"
  MTT_EVENT_SESSION_ATTACHED = FourCC("mcr2"),       // "sfrm"
  MTT_EVENT_SESSION_CONNECTED = FourCC("mcr3"),      // "sfrm"
  MTT_EVENT_SESSION_DISCONNECTED = FourCC("mcr4"),   // "sfrm"
  MTT_EVENT_SESSION_DETACHED = FourCC("mcr5"),       // "sfrm"
  MTT_EVENT_FACTORY_ATTACHED = FourCC("mcr6"),       // "port"
  MTT_EVENT_FACTORY_DETACHED = FourCC("mcr7"),       // "port"
  MTT_EVENT_OUTPUT_QUEUES_DRAINED = FourCC("mcr8"),  // optional "mssg", "sfrm" per session
  MTT_EVENT_SERVER_EXITED = FourCC("mcr9"),          // no fields
  MTT_LAST_EVENT = FourCC("mcr:")                    // reserved, never sent
};

// Field names.
constexpr const char* MTT_NAME_PATH = "path";              // 'CSTR' distribution path
constexpr const char* MTT_NAME_MESSAGE = "mssg";           // 'MSGG'
constexpr const char* MTT_NAME_SESSION = "sess";           // 'MTAG' AbstractReflectSession
constexpr const char* MTT_NAME_HOSTNAME = "host";          // 'CSTR'
constexpr const char* MTT_NAME_IP_ADDRESS = "addr";        // 'LONG' IPv4, host byte order
constexpr const char* MTT_NAME_PORT = "port";              // 'SHRT'
constexpr const char* MTT_NAME_EXPAND_LOCALHOST = "expl";  // 'BOOL', only when true
constexpr const char* MTT_NAME_SOCKET = "sock";            // 'MTAG' SocketHolder
constexpr const char* MTT_NAME_FACTORY = "fact";           // 'MTAG' ReflectSessionFactory
constexpr const char* MTT_NAME_DRAIN_TAG = "dtag";         // 'MTAG' DrainTag
constexpr const char* MTT_NAME_POLICY_TAG = "ptag";        // 'MTAG' AbstractSessionIOPolicy
constexpr const char* MTT_NAME_ENCODING = "enco";          // 'LONG'
constexpr const char* MTT_NAME_FROM_SESSION = "sfrm";      // 'CSTR'

}  // namespace korvel

#endif
