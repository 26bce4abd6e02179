// AllowedClients.h: the allowed-clients area of a simulator instance as the shell manages it
// (list it, replace it), and the nudge that makes the instance's running daemons drop the
// clients that are no longer allowed.
#ifndef KZGRXD_ALLOWEDCLIENTS_H
#define KZGRXD_ALLOWEDCLIENTS_H

#include "korvel/message/Message.h"
#include "kzgrxd/DaemonSlots.h"

namespace kzgrxd {

// The eight bytes that tell the hub to check its clients against the area.
constexpr korvel::uint8 HUB_EVICT_SYSEX[8] = {0xF0, 0x1F, 0x7E, 0x30, 0x7F, 0x14, 0x00, 0xF7};
// How long each daemon may take to accept the nudge, in microseconds.
constexpr korvel::uint64 EVICT_CONNECT_MICROS = 500000;

// SendMessageToLocalPort: connects to 127.0.0.1:port within timeLimit microseconds, writes msg
// as one flattened message in the default encoding, then shuts the connection down. No reply is
// awaited. -1 when nothing listens or the write fails.
status_t SendMessageToLocalPort(uint16 port, const korvel::MessageRef& msg,
                                korvel::uint64 timeLimit = EVICT_CONNECT_MICROS);

// TellLocalDaemonsToEvictIllegalClients: on 127.0.0.1 and the ports of instance (limited to
// 100): an empty 'Cueq' message to the project server, an empty 'vxtT' message to the mixer
// server and HUB_EVICT_SYSEX to the hub, in that order; a daemon that does not answer within half
// a second is passed over silently.
void TellLocalDaemonsToEvictIllegalClients(uint16 instance);

// ListAllowedClients: logs what the area named areaName says about who may connect.
void ListAllowedClients(const char* areaName);

// SetAllowedClients: replaces the area named areaName by the dotted IPv4 addresses among the
// words of args (in order, each once, 255.255.255.255 as 0, 127.0.0.1 added at the end), or
// deletes it when there are none; logs what it did. Then tells the daemons of instance to evict.
// An area that cannot be written is logged and the daemons are still told.
void SetAllowedClients(const char* areaName, const korvel::Message& args, uint16 instance);

}  // namespace kzgrxd

#endif
