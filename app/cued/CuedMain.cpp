// The entry of cued: its words, the server passes, and the orderly end on a termination signal.
#include "app/cued/CuedMain.h"


#include <new>

#include "app/automation/AutomationQueryFilterFactory.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/cued/CueClientSession.h"
#include "app/cued/CueDefaultProject.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueServer.h"
#include "app/cued/CuedServices.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/regex/QueryFilterFactory.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kzgrxd/OptionWords.h"
#include "kzgrxd/StopSignals.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using korvel::Message;
using korvel::String;
using korvel::uint16;
using korvel::uint32;
using korvel::uint64;

void ParseCuedOptions(const Message& args, CuedOptions& out) {
  (void)args.FindString("shmem", out.shmem);
  (void)korvel::ParseConnectArg(args, "host", out.hubHost, out.hubPort);
  (void)korvel::ParseConnectArg(args, "mixerd", out.mixerHost, out.mixerPort);
  (void)korvel::ParsePortArg(args, "port", out.consolePort);
  (void)korvel::ParsePortArg(args, "httpport", out.httpPort);

  const kzgrxd::OptionWordFlag words[] = {
      {"disableautoproject", CUE_OPTION_AUTO_PROJECT, false,
       "Automatic sending of project disabled.\n"},
      {"enabledebugexternalsreprocessing", CUE_OPTION_DEBUG_EXTERNALS, true,
       "Enabled externals reprocessing debug mode.\n"},
      {"disablebatchsend", CUE_OPTION_BATCH_SEND, false, "Batch-sending of project disabled.\n"},
      {"disablecompression", CUE_OPTION_COMPRESS_BATCHES, false,
       "LZRW compression of project batch sysexes disabled.\n"},
      {"disablemodtimes", CUE_OPTION_AUTO_MOD_TIMES, false,
       "Automatic update of database node modification times disabled.\n"},
  };
  out.optionWord =
      kzgrxd::ApplyOptionWords(args, words, out.optionWord, CUE_OPTION_COMPRESS_BATCHES);
  out.catchSignals = args.HasName("catchsignals");
  if (out.catchSignals) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Controlled shutdowns (via Control-C) enabled.\n");
  }
  out.lemurDetect = !args.HasName("disablelemurdetect");
  ParseCuedServiceWords(args, out);
}

using kzgrxd::StopRequested;

CueProjectSessionRef MakeCueProjectSession(const CuedOptions& opts, uint64 serverID,
                                           Message& projectState, Message& logState) {
  return CueProjectSessionRef(new (std::nothrow) SysexKZ700CueProjectSession(
      opts.shmem, GetDummyMixerGateway(), serverID, projectState, logState, "default",
      opts.optionWord));
}

void RunCuedPass(const CuedOptions& opts, uint64 serverID, Message& projectState, Message& logState,
                 int hubSocket, CueProjectSessionMaker makeProjectSession) {
  const String allowListName = opts.shmem + "_allowedips";
  korvel::ReflectSessionFactoryRef clientFactory(new (std::nothrow) CueClientSessionFactory);
  korvel::ReflectSessionFactoryRef clientWrapper(
      clientFactory.IsValid() ? new (std::nothrow) korvel::SharedFilterSessionFactory(
                                    clientFactory, allowListName, true, true)
                              : nullptr);
  // The mixer monitor comes first: the project session reads the mixer through its gateway.
  MixerMonitorSessionRef monitor(new (std::nothrow) MixerMonitorSession);
  CueProjectSessionRef project = makeProjectSession(opts, serverID, projectState, logState);
  CueServer* server = new (std::nothrow) CueServer(nullptr);
  if (!clientFactory.IsValid() || !clientWrapper.IsValid() || !project.IsValid() ||
      !monitor.IsValid() || server == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    korvel::CloseSocket(hubSocket);
    delete server;
    return;
  }
  kzgrxd::HoldStopSignals();
  (void)server->SetSignalHandlingEnabled(true);
  kzgrxd::CatchStopSignals(opts.catchSignals);

  bool ready = false;
  // On the mixer link before it attaches: the frames' online points are subscribed there.
  project->SetMixerGateway(&monitor->GetControlPointGateway(), false);
  if (server->AddNewSession(project, hubSocket) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't create project session!\n");
    // A session that got as far as its stream before its attach failed owns the socket already:
    // the stream closes it when the session goes. Otherwise it is still ours.
    const korvel::AbstractMessageIOGatewayRef& gateway = project->GetGateway();
    if (!gateway.IsValid() || !gateway->GetDataIO().IsValid()) korvel::CloseSocket(hubSocket);
  } else if (server->PutAcceptFactory(opts.consolePort,
                                      opts.shmem.HasChars() ? clientWrapper : clientFactory) !=
             B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't create TCP acceptor on port %i!\n",
                    static_cast<int>(opts.consolePort));
  } else {
    korvel::LogTime(LOG_LEVEL_INFO, "cued serving consoles on TCP port %u.\n",
                    static_cast<unsigned>(opts.consolePort));
    ready = true;
    const uint32 mixerIP = korvel::GetHostByName(opts.mixerHost.Cstr());
    if (mixerIP == 0 || server->AddNewConnectSession(monitor, mixerIP, opts.mixerPort) !=
                            B_NO_ERROR) {
      korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't create mixerd session to %s:%u!\n",
                      opts.mixerHost.Cstr(), static_cast<unsigned>(opts.mixerPort));
    }
    AddCuedServices(*server, opts);
  }
  // A stop asked for while the services were still being set up skips the loop, but a pass
  // that said it serves always says that it ends.
  if (ready) {
    if (!StopRequested() && server->ServerProcessLoop() != B_NO_ERROR) {
      korvel::LogTime(LOG_LEVEL_CRITICAL, "cued exiting with an error condition.\n");
    } else {
      korvel::LogTime(LOG_LEVEL_INFO, "cued exiting.\n");
    }
  }
  // The server's flag is cleared when its signal handling goes off: read it first.
  kzgrxd::NoteServerSignal();
  server->Cleanup();
  kzgrxd::HoldStopSignals();
  delete server;
  kzgrxd::CatchStopSignals(opts.catchSignals);
  // Let go of the monitor's gateway before the monitor goes (a detached monitor did already).
  project->SetMixerGateway(nullptr, false);
  monitor.Reset();
  project.Reset();
  clientWrapper.Reset();
  clientFactory.Reset();
}

namespace {

// WaitBeforeNextPass: two seconds, cut short by a termination signal.
void WaitBeforeNextPass() {
  const uint64 until = korvel::GetRunTime64() + 2000000;
  while (!StopRequested()) {
    const uint64 now = korvel::GetRunTime64();
    if (now >= until) break;
    const uint64 left = until - now;
    (void)korvel::Snooze64(left < 100000 ? left : 100000);
  }
}

// ConsolePortIsFree: whether the console port can be bound now (tried and released again).
bool ConsolePortIsFree(uint16 port) {
  const int probe = korvel::CreateAcceptingSocket(port, 1);
  if (probe < 0) return false;
  korvel::CloseSocket(probe);
  return true;
}

}  // namespace
}  // namespace vexo

int cuedmain(int argc, char** argv) {
  using namespace vexo;
  korvel::CompleteSetupSystem setup(true);

  Message args;
  if (korvel::ParseArgs(argc, argv, args) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "cued: couldn't read the command line!\n");
    return 1;
  }
  korvel::HandleStandardDaemonArgs(args);

  uint64 serverID = korvel::GetCurrentTime64(0);
  if (serverID == 0) serverID = 1;
  korvel::LogTime(LOG_LEVEL_INFO, "Server ID is %llu\n", static_cast<unsigned long long>(serverID));

  CuedOptions opts;
  ParseCuedOptions(args, opts);

  // Installed once for the life of the process; ControlPointAddress keeps the pointer.
  static const KZ700AddressProtocolTranslator translator;
  ControlPointAddress::_defaultTranslator = &translator;
  AutomationQueryFilterFactory* filterFactory = new (std::nothrow) AutomationQueryFilterFactory;
  if (filterFactory == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
  } else {
    korvel::SetGlobalQueryFilterFactory(korvel::QueryFilterFactoryRef(filterFactory));
  }

  kzgrxd::CatchStopSignals(opts.catchSignals);
  if (!ConsolePortIsFree(opts.consolePort)) {
    korvel::LogTime(LOG_LEVEL_CRITICAL,
                    "cued: TCP port %u is already in use (is another cued running?); exiting.\n",
                    static_cast<unsigned>(opts.consolePort));
    return 1;
  }
  korvel::LogTime(LOG_LEVEL_INFO, "cued: consoles on TCP port %u, hub at %s:%u.\n",
                  static_cast<unsigned>(opts.consolePort), opts.hubHost.Cstr(),
                  static_cast<unsigned>(opts.hubPort));

  // Both outlive every pass: the project and its log come back after a hub reconnect.
  Message projectState;
  Message logState;
  // Every run starts with the factory-default project.
  if (GenerateDefaultProjectState(serverID, projectState) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "cued: couldn't build the default project!\n");
  }
  while (!StopRequested()) {
    const int hub = korvel::Connect(opts.hubHost.Cstr(), opts.hubPort, "CueServer", true, 5000000);
    if (hub >= 0 && !StopRequested()) {
      RunCuedPass(opts, serverID, projectState, logState, hub);
    } else if (hub >= 0) {
      korvel::CloseSocket(hub);
    }
    if (StopRequested()) break;
    korvel::LogTime(LOG_LEVEL_CRITICAL,
                    "No connection to kztcpcomd!  Will try to reconnect in two seconds.\n");
    WaitBeforeNextPass();
  }
  korvel::SetGlobalQueryFilterFactory(korvel::QueryFilterFactoryRef());
  return 0;
}
