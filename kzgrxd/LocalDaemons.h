// LocalDaemons.h: how the hub moves the local master daemons of its instance: it stops the ones
// registered in the instance's execution area, and asks the simulator window that started it to
// start them all again through a cookie on its standard output.
#ifndef KZGRXD_LOCALDAEMONS_H
#define KZGRXD_LOCALDAEMONS_H

#include <sys/types.h>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace kzgrxd {

// The text the window looks for in a daemon's output to start every daemon that is not running.
constexpr const char* LAUNCH_COOKIE = "^!VwnwyjOwlwso!^";

// The execution area: six slots of eleven 32-bit words (word 0 the process id, 0 for none).
constexpr korvel::uint32 EXECUTION_AREA_SLOTS = 6;
constexpr korvel::uint32 EXECUTION_AREA_SLOT_WORDS = 11;
constexpr korvel::uint32 EXECUTION_AREA_BYTES =
    EXECUTION_AREA_SLOTS * EXECUTION_AREA_SLOT_WORDS * sizeof(korvel::uint32);

// SetExecutionAreaName: the name of the execution area this process registered in (the area key
// followed by "_pids2"); empty (the start) for a process that did not run through the executive.
void SetExecutionAreaName(const char* name);
korvel::String GetExecutionAreaName();

// IsProcessOfThisProgram: whether process pid runs this same executable (also when the file was
// replaced since it started) under our own effective user id.
bool IsProcessOfThisProgram(pid_t pid);

}  // namespace kzgrxd

// KillLocalVT4Daemons: for slots 1 to 4 of the execution area, in order, a non-zero process id
// is cleared, and SIGTERM is sent to it only when that process runs this same executable under
// our own user id (so a pid the system has reused for another program is never hit). Returns the
// number of signals delivered; 0 without an execution-area name or area. Slots 0 (the hub) and 5
// are left alone.
int KillLocalVT4Daemons();

// LaunchLocalVT4Daemons: in a process without a window (every daemon) writes the launch cookie,
// without a line end, to standard output and flushes it. The program path is not used here.
void LaunchLocalVT4Daemons(const char* programPath);

#endif
