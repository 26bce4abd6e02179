// DaemonSlots.h: the daemons the executive knows by fixed slot, the ports and area key of a
// simulator instance, and the execution area where every daemon of an instance registers its
// process id and keeps its trace ring.
#ifndef KZGRXD_DAEMONSLOTS_H
#define KZGRXD_DAEMONSLOTS_H

#include "korvel/system/SharedMemory.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {
class Message;
}

namespace kzgrxd {

using korvel::int32;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;

// The slots: 0 the hub, 1 the mixer server, 2 the project server, 3 the control-surface server,
// 4 the simulated frame, 5 the multitrack server (never built in).
constexpr uint32 SLOT_HUB = 0;
constexpr uint32 SLOT_MIXERD = 1;
constexpr uint32 SLOT_CUED = 2;
constexpr uint32 SLOT_TQD = 3;
constexpr uint32 SLOT_KZPRAXEMU = 4;
constexpr uint32 SLOT_TPLMD = 5;

// The area key of instance 0, and what follows the key in the other two areas' names.
constexpr const char* DEFAULT_AREA_KEY = "VirtualKZ-0";
constexpr const char* EXECUTION_AREA_SUFFIX = "_pids2";
constexpr const char* ALLOWED_CLIENTS_AREA_SUFFIX = "_allowedips";

// ParseDaemonName: the slot of the first of "kztcpcomd", "mixerd", "cued", "tqd", "kzpraxemu",
// "tplmd" that occurs anywhere in word (case-sensitive); -1 for none or a null word.
int32 ParseDaemonName(const char* word);

// GetDaemonName: the name of slots 0 to 5, null for any other.
const char* GetDaemonName(uint32 slot);

// InstancePorts: where the daemons of one instance serve: every base port plus 100 times the
// instance number cut to its low 16 bits and limited to 100.
struct InstancePorts {
  uint16 hub;         // 2980
  uint16 mixerd;      // 14001
  uint16 cued;        // 14002
  uint16 modulesUDP;  // 12304
  uint16 cuedHTTP;    // 8000
  uint16 web;         // 8080
  uint16 osc;         // 14005
};
InstancePorts GetInstancePorts(uint32 instance);

// GetInstanceAreaKey: "VirtualKZ-<instance>".
korvel::String GetInstanceAreaKey(uint32 instance);

// LeadingNumber: the decimal value of the leading digits of text (0 for none or null; saturates
// at the uint32 maximum).
uint32 LeadingNumber(const char* text);

// InstanceOf: the instance a command line is for: the word instance=<n>, else the digits of an
// area key of the form "VirtualKZ-<n>", else 0.
uint32 InstanceOf(const korvel::Message& args, const korvel::String& areaKey);

// SetupExecutionArea: attaches area to the execution area name, creating it with 264 bytes when
// it does not exist (under the exclusive lock) and filling it with zeros when this call created
// it; unlocks it unless keepLocked. 0, or -1 when it cannot be attached.
status_t SetupExecutionArea(const char* name, korvel::SharedMemory& area, bool keepLocked);

// ExecutionSlotWords: the eleven words of slot within the attached area, or null when the slot
// does not lie wholly inside it.
uint32* ExecutionSlotWords(const korvel::SharedMemory& area, uint32 slot);

}  // namespace kzgrxd

#endif
