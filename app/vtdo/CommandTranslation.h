// CommandTranslation.h: how one vtdo command line becomes one relay request: a message for the
// mixer control server (player moves, control-point values) or the project database server
// (recall, update, delete, duplicate, share, unshare, create), wrapped with the server's address
// and port for the relay.
#ifndef VEXO_VTDO_COMMANDTRANSLATION_H
#define VEXO_VTDO_COMMANDTRANSLATION_H

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

// The wrapper a vtdo invocation hands to its relay: what code 0, then int32 "ip" (the server's
// IPv4 address in host order), int16 "port" and Message "payload" (the server's request).
extern const char* const RELAY_FIELD_IP;       // "ip"
extern const char* const RELAY_FIELD_PORT;     // "port"
extern const char* const RELAY_FIELD_PAYLOAD;  // "payload"

// The ports of one run: the relay's, and the two servers' (the base ports plus 100 times the
// simulator instance).
struct VtdoPorts {
  korvel::uint16 relay = 3550;
  korvel::uint16 mixer = 14001;
  korvel::uint16 project = 14002;
};

// GetVtdoPorts: the ports from the environment: VTDO_RELAY_PORT (1 to 65535, default 3550) and
// VTDO_INSTANCE (0 to 100, default 0; adds 100 per instance to 14001 and 14002). -1 with a line
// on standard error for a value that is not such a number.
korvel::status_t GetVtdoPorts(VtdoPorts& ports);

// The most object IDs one project command may name: a range text that expands to more is
// refused rather than turned into a request of that many paths.
constexpr korvel::uint32 VTDO_MAX_OBJECT_IDS = 16384;

// The results of BuildCommandRequest.
enum class CommandResult {
  kRequest,  // request holds a CommandRelayRequest
  kUsage,    // the command line is not one the tool knows: show the usage text
  kRefused,  // a set or copyset text that failed to parse (logged): nothing to send
};

// BuildCommandRequest: words[0] the program, [1] the server, [2] the command, [3...] its
// arguments. On kRequest, request holds the wrapper.
CommandResult BuildCommandRequest(int numWords, const char* const* words, const VtdoPorts& ports,
                                  korvel::MessageRef& request);

// BuildObjectPath: the project path of the object of a (lower-cased) kind with an ID:
// "default/cues/7", "log/I7", or the folder alone ("default/cues/", "log") for a negative ID;
// empty for a kind the tool does not know.
korvel::String BuildObjectPath(const korvel::String& kind, long id);

}  // namespace vexo

#endif
