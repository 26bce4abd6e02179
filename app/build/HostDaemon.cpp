/*
 * Finds the daemon's two ports, probes for a running daemon and runs one. The client port is read
 * from the environment and the liveness port derived from it, so a probe and a daemon with the
 * same setting meet on the same number. hostdmain() builds the server and two factories, ties it
 * to the loopback interface, opens the client port before the liveness port, and stays in the
 * server loop until that ends.
 */
#include "app/build/HostDaemon.h"

#include <stdlib.h>

#include <new>

#include "app/mixerd/MixerClientSession.h"
#include "app/mixerd/MixerServer.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_INFO;

const char* const HOSTD_PORT_VARIABLE = "VANTREL_HOSTD_PORT";

uint16 ReadPortSetting(const char* variable, uint16 defaultPort, uint16 maxPort) {
  const char* text = getenv(variable);
  if (text == nullptr || *text == '\0') return defaultPort;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  // Text left after the digits, as in "140x", is refused. A number too large for long needs no
  // check of its own: strtol() returns the nearest limit of the type, which is outside the range
  // too.
  if (*end != '\0' || value < 1 || value > static_cast<long>(maxPort)) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "%s must be a port number from 1 to %u, not [%s]: using %u.\n", variable,
                    static_cast<unsigned>(maxPort), text, static_cast<unsigned>(defaultPort));
    return defaultPort;
  }
  return static_cast<uint16>(value);
}

// The liveness port sits one above the client port, so the client port stops one short of the top.
uint16 GetHostDaemonPort() {
  return ReadPortSetting(HOSTD_PORT_VARIABLE, HOSTD_DEFAULT_PORT, 65534);
}

// The client port is at most 65534, so the sum is at most 65535 and cannot wrap to 0.
uint16 GetHostDaemonTestPort() { return static_cast<uint16>(GetHostDaemonPort() + 1); }

bool IsHostDaemonRunning() {
  const int s = korvel::Connect(korvel::KORVEL_LOOPBACK_IP, GetHostDaemonTestPort(), nullptr,
                                "CheckForHostServer", true, HOSTD_PROBE_MICROS);
  // A completed connection is proof enough; no data is exchanged.
  if (s < 0) return false;
  korvel::CloseSocket(s);
  return true;
}

int hostdmain(const korvel::String& executablePath) {
  // The start time serves as the server ID, with 1 in place of 0 so that the ID is never 0.
  korvel::uint64 serverID = korvel::GetCurrentTime64(0);
  if (serverID == 0) serverID = 1;
  const uint16 port = GetHostDaemonPort();
  // Reads the environment a second time, so an invalid setting is logged twice at start-up.
  const uint16 testPort = GetHostDaemonTestPort();

  MixerServer* server = new (std::nothrow)
      MixerServer(korvel::String(), executablePath, -1, 0, 0, 0, 0, 0, nullptr, 0.0f, 0.0f, -1);
  MixerClientSessionFactory* clients = new (std::nothrow) MixerClientSessionFactory(true, serverID);
  HostNullSessionFactory* probes = new (std::nothrow) HostNullSessionFactory;
  // Both factories are held here as well, so that they live as long as this function.
  korvel::ReflectSessionFactoryRef clientsRef(clients);
  korvel::ReflectSessionFactoryRef probesRef(probes);
  if (server == nullptr || clients == nullptr || probes == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    // Deleting a null server is harmless, and the two references release whichever factories were
    // made.
    delete server;
    return -1;
  }
  // A client over the loopback interface keeps "127.0.0.1" as its address, which the client
  // factory's check relies on; both ports serve this computer only.
  korvel::SetLocalHostIPOverride(korvel::KORVEL_LOOPBACK_IP);
  // Has to come before the ports are opened below.
  server->SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
  (void)server->SetSignalHandlingEnabled(true);

  // Stays -1 when either port cannot be opened; the loop's outcome replaces it with 0 or 10.
  int result = -1;
  if (server->PutAcceptFactory(port, clientsRef) != korvel::B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Error adding hostd port %u, aborting\n",
                    static_cast<unsigned>(port));
  } else if (server->PutAcceptFactory(testPort, probesRef) != korvel::B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Error adding hostd test port %u, aborting\n",
                    static_cast<unsigned>(testPort));
  } else {
    korvel::LogTime(LOG_LEVEL_INFO,
                    "hostd serving console windows on 127.0.0.1 TCP port %u, liveness probes on "
                    "TCP port %u (server ID %llu).\n",
                    static_cast<unsigned>(port), static_cast<unsigned>(testPort),
                    static_cast<unsigned long long>(serverID));
    if (server->ServerProcessLoop() != korvel::B_NO_ERROR) {
      korvel::LogTime(LOG_LEVEL_CRITICAL, "hostd process aborted!\n");
      result = 10;
    } else {
      korvel::LogTime(LOG_LEVEL_INFO, "hostd process exiting.\n");
      result = 0;
    }
  }
  // Reached after a failed port as well as after the loop, and needed before the server is
  // deleted.
  server->Cleanup();
  (void)server->SetSignalHandlingEnabled(false);
  delete server;
  return result;
}

}  // namespace vexo
