// HostDaemon.h: the console computer's host daemon hostd: a mixer server without frames whose only
// mixer session is the in-memory host store, through which the console's windows share control
// points and window state. It listens on two loopback ports: the client port (the mixer control
// and storage protocols, local clients only) and, one above it, the liveness port, which accepts
// and closes every connection so that a console can tell whether a daemon runs.
//
// The ports come from the environment setting VANTREL_HOSTD_PORT (the client port; 14003 when it
// is unset), which the console and the daemon it starts read alike.
//
// Standard library and POSIX only: the daemon runs without a display and makes no toolkit object.
// One thread, the caller's.
#ifndef VEXO_BUILD_HOSTDAEMON_H
#define VEXO_BUILD_HOSTDAEMON_H

#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::status_t;
using korvel::uint16;

constexpr uint16 HOSTD_DEFAULT_PORT = 14003;
extern const char* const HOSTD_PORT_VARIABLE;  // "VANTREL_HOSTD_PORT"
// How long a probe of the liveness port may wait for the connection: 5 seconds.
constexpr korvel::uint64 HOSTD_PROBE_MICROS = 5000000;

// ReadPortSetting: the port in the environment variable, or defaultPort when it is unset or
// empty. A value that is not a decimal number from 1 to maxPort is logged (once per call) and
// read as defaultPort.
uint16 ReadPortSetting(const char* variable, uint16 defaultPort, uint16 maxPort = 65535);

// GetHostDaemonPort: the client port; GetHostDaemonTestPort: the liveness port, one above.
uint16 GetHostDaemonPort();
uint16 GetHostDaemonTestPort();

// IsHostDaemonRunning: whether a connection to 127.0.0.1 on the liveness port succeeds within
// HOSTD_PROBE_MICROS (failures are logged); the connection is closed at once.
bool IsHostDaemonRunning();

// HostNullSessionFactory: the liveness port's factory: it makes no session for anybody, so the
// server closes every connection it accepts.
class HostNullSessionFactory : public korvel::ReflectSessionFactory {
 public:
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String&) override {
    return korvel::AbstractReflectSessionRef();
  }
};

// hostdmain: runs the daemon until its loop ends: 15 seconds after the last console client left
// (never while none came), or on SIGINT, SIGTERM or SIGHUP. 0 after a normal end ("hostd process
// exiting." at the info level), 10 when the loop failed, -1 when either port cannot be opened
// (typically because another daemon holds it; logged with the port).
int hostdmain(const korvel::String& executablePath);

}  // namespace vexo

#endif
