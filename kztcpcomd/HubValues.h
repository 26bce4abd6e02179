// HubValues.h: the hub's process-wide values (its own frame id, the kind of its upstream link,
// the time-code preferences) and the two clocks its sessions read, which tests replace.
//
// The hub runs one server thread; the values are atomics only so that a test thread may change
// them while a hub loop runs on another thread.
#ifndef KZTCPCOMD_HUBVALUES_H
#define KZTCPCOMD_HUBVALUES_H

#include "korvel/util/KorvelSupport.h"

namespace kztcpcomd {

using korvel::int32;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Frame ids of the sysex target byte that the hub treats specially.
enum : uint8 {
  HUB_FRAME_ID_HOST_FRAME = 56,  // the hub's own id once started, and the simulated frame's
  HUB_FRAME_ID_FLASH = 59,       // the receiver of the configuration's flash image
  HUB_FRAME_ID_HOST = 0x3E,      // the servers
  HUB_FRAME_ID_ALL = 0x3F,       // every frame
  HUB_FRAME_ID_NONE = 127,
};

// Kinds of upstream link.
enum : uint8 {
  HUB_UPSTREAM_NONE = 0,
  HUB_UPSTREAM_TCP = 1,
  HUB_UPSTREAM_SERIAL = 3,
};

// GetFrameID, SetFrameID: the hub's own frame id; HUB_FRAME_ID_NONE until the daemon sets 56.
uint8 GetFrameID();
void SetFrameID(uint8 id);

// GetUpstreamConnectionType, SetUpstreamConnectionType: HUB_UPSTREAM_*; 0 at start.
uint8 GetUpstreamConnectionType();
void SetUpstreamConnectionType(uint8 type);

// The time-code preferences (hub command 16). Rate: 0 best guess, 1 29.97 fps preferred, 2 30 fps
// preferred. Drop frame: 0 detect from the stream, 1 force drop frame, 2 force non-drop. Other
// values are kept as given and act like 0. Both 0 at start.
uint8 GetTimeCodeRatePreference();
uint8 GetTimeCodeDropFramePreference();
void SetTimeCodePreferences(uint8 rate, uint8 dropFrame);

// The clocks: run time (monotonic) and wall-clock time, both in microseconds. A null source
// restores the system clock (korvel::GetRunTime64, korvel::GetCurrentTime64).
using HubClockFunc = uint64 (*)();
uint64 GetHubRunTime();
uint64 GetHubCurrentTime();
void SetHubRunTimeSource(HubClockFunc source);
void SetHubCurrentTimeSource(HubClockFunc source);

}  // namespace kztcpcomd

#endif
