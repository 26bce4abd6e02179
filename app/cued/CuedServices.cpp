// The log page, discovery and the Lemur reboot monitor of one cued pass.
#include "app/cued/CuedServices.h"

#include <new>

#include "app/cued/CuedMain.h"
#include "app/cued/LemurRebootDetectSession.h"
#include "app/cued/LogClientSession.h"
#include "app/cued/UDPBroadcastSession.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_ERROR;
using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using korvel::String;

// Turns command words into service options and sets up the Lemur monitor, the log page and
// discovery on a cued pass. The options are filled in first; AddCuedServices then hands them to
// one helper per service. Each helper makes its socket or factory, gives it to the server and logs
// the outcome. A failure ends that helper alone, so the services after it are still tried.
void ParseCuedServiceWords(const korvel::Message& args, CuedOptions& out) {
  (void)korvel::ParsePortArg(args, "discoveryport", out.discoveryPort);
  (void)korvel::ParsePortArg(args, "lemurport", out.lemurPingPort);
  (void)korvel::ParsePortArg(args, "lemuruploadport", out.lemurUploadPort);
  out.lemurPingTargetPort = out.lemurPingPort;
  String host;
  if (korvel::ParseConnectArg(args, "lemurpingto", host, out.lemurPingTargetPort) == B_NO_ERROR) {
    const korvel::uint32 ip = korvel::GetHostByName(host.Cstr());
    // An address of 0 means that the host name did not resolve, and the earlier target address is
    // kept.
    if (ip != 0) out.lemurPingTarget = ip;
  }
}

namespace {

// CloseUnlessTaken: sock closed unless session's stream took it (a session whose attach failed
// after its stream was made owns the socket through it).
void CloseUnlessTaken(const korvel::AbstractReflectSessionRef& session, int sock) {
  // Comparing sockets shows who owns this one: if the session reports the same socket, it closes
  // it itself, and closing it here as well would be a second close.
  if (!session.IsValid() || session->GetSessionSelectSocket() != sock) korvel::CloseSocket(sock);
}

void AddLogPage(CueServer& server, const CuedOptions& opts) {
  korvel::ReflectSessionFactoryRef plain(new (std::nothrow) LogClientSessionFactory);
  // With shmem set, the page's factory is wrapped in the allow-list filter. If the wrapper cannot
  // be allocated, factory is null and the page is left out instead of being served unfiltered.
  korvel::ReflectSessionFactoryRef factory =
      (plain.IsValid() && opts.shmem.HasChars())
          ? korvel::ReflectSessionFactoryRef(new (std::nothrow) korvel::SharedFilterSessionFactory(
                plain, opts.shmem + "_allowedips", true, true))
          : plain;
  if (!factory.IsValid()) KORVEL_WARN_OUT_OF_MEMORY;
  if (!factory.IsValid() || server.PutAcceptFactory(opts.httpPort, factory) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_ERROR, "Couldn't install HTTP log generator on port %u.\n",
                    static_cast<unsigned>(opts.httpPort));
    return;
  }
  korvel::LogTime(LOG_LEVEL_INFO, "cued serving its log page on TCP port %u.\n",
                  static_cast<unsigned>(opts.httpPort));
}

void AddDiscovery(CueServer& server, const CuedOptions& opts) {
  const int sock = korvel::CreateUDPSocket();
  // Binding comes before the session is made, so a port held by another process costs only
  // discovery and is logged as a warning.
  if (sock < 0 || korvel::BindUDPSocket(sock, opts.discoveryPort) != B_NO_ERROR) {
    korvel::CloseSocket(sock);
    korvel::LogTime(LOG_LEVEL_WARNING, "cued: UDP port %u is taken; no server discovery.\n",
                    static_cast<unsigned>(opts.discoveryPort));
    return;
  }
  UDPBroadcastSessionRef session(new (std::nothrow) UDPBroadcastSession(opts.shmem));
  if (!session.IsValid() || server.AddNewSession(session, sock) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_ERROR, "Error adding UDP session!\n");
    CloseUnlessTaken(session, sock);
    return;
  }
  korvel::LogTime(LOG_LEVEL_INFO, "cued answering discovery on UDP port %u.\n",
                  static_cast<unsigned>(opts.discoveryPort));
}

void AddLemurMonitor(CueServer& server, const CuedOptions& opts) {
  if (!opts.lemurDetect) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Lemur reboot detection disabled.\n");
    return;
  }
  const int sock = korvel::CreateUDPSocket();
  LemurRebootDetectSessionRef monitor(new (std::nothrow) LemurRebootDetectSession(
      opts.lemurPingPort, opts.lemurPingTarget, opts.lemurPingTargetPort, opts.lemurUploadPort));
  // The tests run left to right, so the server is handed the monitor only when both the socket and
  // the monitor exist.
  if (sock < 0 || !monitor.IsValid() || server.AddNewSession(monitor, sock) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_ERROR, "Couldn't set up Lemur Reboot Detect session!\n");
    CloseUnlessTaken(monitor, sock);
    return;
  }
  // The port is read back from the monitor, so the line shows the port it reports, not the one
  // asked for.
  korvel::LogTime(LOG_LEVEL_INFO, "cued watching Lemur controllers on UDP port %u.\n",
                  static_cast<unsigned>(monitor->GetBoundPort()));
}

}  // namespace

void AddCuedServices(CueServer& server, const CuedOptions& opts) {
  AddLemurMonitor(server, opts);
  AddLogPage(server, opts);
  AddDiscovery(server, opts);
}

}  // namespace vexo
