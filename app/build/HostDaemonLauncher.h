// HostDaemonLauncher.h: makes sure a host daemon runs on this computer: the console calls it at
// start-up and whenever a window loses its host link.
//
// GUI thread (or the main thread before the application object exists).
#ifndef VEXO_BUILD_HOSTDAEMONLAUNCHER_H
#define VEXO_BUILD_HOSTDAEMONLAUNCHER_H

#include "korvel/util/String.h"

namespace vexo {

// CheckForHostServer: returns at once when the liveness port answers (within 5 seconds).
// Otherwise logs "Spawning hostd" and starts a daemon: before the application object exists the
// process forks a detached daemon (new session, folder "/", output to /dev/null) that runs
// hostdmain(executablePath) and ends with its result; afterwards, or when the fork fails, it
// starts executablePath with the single word "hostd" as a detached process (a failed start is
// logged). Never waits for the daemon.
void CheckForHostServer(const korvel::String& executablePath);

}  // namespace vexo

#endif
