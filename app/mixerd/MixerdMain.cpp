// The entry of mixerd: its words, the server passes on the hub link, and the orderly end on a
// termination signal.
#include "app/mixerd/MixerdMain.h"

#include <stdlib.h>

#include <new>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/mixerd/MixerClientSession.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "app/mixerd/OSCTCPSession.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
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

namespace {

// A loss percentage as a fraction within 0 ... 1 (NaN and garbage read as 0).
float ParseLoss(const Message& args, const char* word, float current) {
  String text;
  // A missing word keeps the value passed in, so the caller's default stands.
  if (args.FindString(word, text) != B_NO_ERROR) return current;
  const double fraction = strtod(text.Cstr(), nullptr) / 100.0;
  // Written as a negated comparison because NaN fails every comparison: a test for "<= 0" would
  // let it through. Text without a leading number gives 0 from strtod and ends here too, as does
  // "-5".
  if (!(fraction > 0.0)) return 0.0f;
  // "12.5" becomes 0.125, while "250" becomes 2.5 and is cut to 1.
  return (fraction >= 1.0) ? 1.0f : static_cast<float>(fraction);
}

}  // namespace

// Fields whose words are absent keep what out already holds, so the caller passes in a
// MixerdOptions with its defaults. The order of the steps matters, not the order on the command
// line: tqd replaces the whole option word and must come before the steps that change single bits.
void ParseMixerdOptions(const Message& args, MixerdOptions& out) {
  (void)args.FindString("shmem", out.shmem);
  out.inputDrop = ParseLoss(args, "udpinputdrop", out.inputDrop);
  out.outputDrop = ParseLoss(args, "udpoutputdrop", out.outputDrop);
  (void)korvel::ParseConnectArg(args, "host", out.hubHost, out.hubPort);
  (void)korvel::ParsePortArg(args, "port", out.clientPort);
  (void)korvel::ParsePortArg(args, "cuedport", out.projectPort);
  (void)korvel::ParsePortArg(args, "udpport", out.controlSurfacePort);
  (void)korvel::ParsePortArg(args, "oscport", out.oscPort);
  (void)korvel::ParsePortArg(args, "meterport", out.meterBasePort);

  if (args.HasName("tqd")) {
    // An assignment, not an OR: any bit changed earlier would be lost here. Since disableosc is
    // applied further down, "disableosc tqd" and "tqd disableosc" both end as 0xFFFFFF8F.
    out.optionWord = MIXERD_CONTROL_SURFACE_OPTIONS;
    korvel::LogTime(LOG_LEVEL_INFO, "mixerd will be handling Tarvex traffic directly.\n");
  }
  String text;
  // HasName also accepts the word when it has no string value. The text then holds no number, atol
  // returns 0, and instance 0 is chosen.
  if (args.FindString("fakemodules", text) == B_NO_ERROR || args.HasName("fakemodules")) {
    // Tests the bit that tqd has just set (0x08, the difference between 0xFFFFFFC7 and
    // 0xFFFFFFCF). Without it fakeModules keeps its -1.
    if ((out.optionWord & MIXER_OPTION_CONTROL_SURFACES) == 0) {
      korvel::LogTime(LOG_LEVEL_INFO, "Can't enable fakemodules -- tqd isn't enabled!\n");
    } else {
      out.fakeModules = static_cast<int32>(atol(text.Cstr()));
      if (out.fakeModules >= 0) {
        korvel::LogTime(LOG_LEVEL_INFO,
                        "mixerd will use software-only virtual Tarvex modules (instance %i) "
                        "instead of actual Tarvex hardware.\n",
                        static_cast<int>(out.fakeModules));
      }
    }
  }
  // The third column tells whether the word sets its bit or clears it. From 0xFFFFFFC7, reducer
  // sets 0x20 and fakemeters 0x10, while disableautoconfig clears 0x01, disablebatchsend 0x02,
  // disablecompression 0x04 and disableosc 0x40.
  const kzgrxd::OptionWordFlag flags[] = {
      {"reducer", MIXER_OPTION_USE_REDUCER, true, "Enabling reducer gateway.\n"},
      {"disableautoconfig", MIXER_OPTION_AUTO_CONFIG, false,
       "Automatic sending of config is disabled.\n"},
      {"disableosc", MIXER_OPTION_OSC, false, "OSC server ports are disabled.\n"},
      {"disablebatchsend", MIXER_OPTION_BATCH_SEND, false, "Batch sending of config is disabled.\n"},
      {"disablecompression", MIXER_OPTION_COMPRESSION, false,
       "LZRW compression of config batch sysexes disabled.\n"},
      {"fakemeters", MIXER_OPTION_FAKE_METERS, true, "Artificial meter traffic enabled.\n"},
  };
  // When disablebatchsend is given, disablecompression is neither applied nor logged: both words
  // together give 0xFFFFFFC5, not 0xFFFFFFC1.
  out.optionWord =
      kzgrxd::ApplyOptionWords(args, flags, out.optionWord, MIXER_OPTION_COMPRESSION);
  out.catchSignals = args.HasName("catchsignals");
  if (out.catchSignals) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Controlled shutdowns (via Control-C) enabled.\n");
  }
  if (args.HasName("noudpbroadcast")) {
    // Clears bit 7, the one that makes the mixer session follow the meter source: 0xFFFFFFC7
    // becomes 0xFFFFFF47.
    out.optionWord &= ~MIXER_OPTION_UDP_METERS;
    korvel::LogTime(LOG_LEVEL_WARNING, "Disabling reception of broadcast UDP metering.\n");
  }
}

// The base class is constructed before _opts, so its arguments must come from the parameter and
// not from the member. _opts is a copy, which lets the server outlive the caller's options.
MixerdServer::MixerdServer(const MixerdOptions& opts, const String& executablePath, int hubSocket)
    : MixerServer(opts.shmem, executablePath, hubSocket, opts.optionWord, opts.projectPort,
                  opts.clientPort, opts.controlSurfacePort, opts.oscPort, nullptr, opts.inputDrop,
                  opts.outputDrop, opts.fakeModules),
      _opts(opts) {}

korvel::AbstractReflectSessionRef MixerdServer::CreateMixerSession() {
  SysexKZ700MixerSession* session = new (std::nothrow)
      SysexKZ700MixerSession(_opts.shmem, GetExecutablePath(), _opts.optionWord, _opts.projectPort,
                             _opts.clientPort, _opts.fakeModules, _opts.oscPort);
  if (session == nullptr) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", "MixerServer",
                    __LINE__);
  } else {
    // The base port is set before the session is handed out, so that no meter source can open a
    // port counted from another base.
    session->SetMeterBasePort(_opts.meterBasePort);
  }
  // When the allocation failed this is an empty reference, and the caller has to treat it as a
  // failure.
  return korvel::AbstractReflectSessionRef(session);
}

status_t MixerdServer::ReadyToRun() {
  if (GetFrameSocket() < 0) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "No kztcpcomd socket!\n");
    // Calls the grandparent's version and so passes over MixerServer::ReadyToRun: without a hub
    // socket the server gets neither a frame session nor OSC, but can still start.
    return korvel::ReflectServer::ReadyToRun();
  }
  if ((_opts.optionWord & MIXER_OPTION_CONTROL_SURFACES) != 0) {
    korvel::LogTime(LOG_LEVEL_WARNING,
                    "Control surfaces are not available in this build: mixerd runs without them.\n");
  }
  // The mixer server must be ready before OSC is added to it; if it fails, OSC is not started and
  // the error is returned. Trouble inside StartOSC, by contrast, does not change the result.
  if (MixerServer::ReadyToRun() != B_NO_ERROR) return korvel::B_ERROR;
  if ((_opts.optionWord & MIXER_OPTION_OSC) != 0) StartOSC();
  return B_NO_ERROR;
}

void MixerdServer::StartOSC() {
  // Failures are logged and the server runs on without what failed.
  const String area = _opts.shmem.HasChars() ? _opts.shmem + "_allowedips" : String();
  // The UDP side works on its own copy of the port, so the TCP factory below still gets the
  // configured number.
  uint16 port = _opts.oscPort;
  if (AddOSCUDPSession(*this, port, area) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't set up OSC UDP session!\n");
  } else {
    korvel::LogTime(LOG_LEVEL_INFO, "mixerd serving OSC on UDP port %u.\n",
                    static_cast<unsigned>(port));
  }
  // Tried even when the UDP session could not be set up, since either of the two can serve alone.
  if (PutOSCTCPSessionFactory(*this, _opts.oscPort, area) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't set up OSC TCP session factory!\n");
  } else {
    korvel::LogTime(LOG_LEVEL_INFO, "mixerd serving OSC on TCP port %u.\n",
                    static_cast<unsigned>(_opts.oscPort));
  }
}

void RunMixerdPass(const MixerdOptions& opts, const String& executablePath, uint64 serverID,
                   int hubSocket) {
  MixerClientSessionFactory* plain = new (std::nothrow) MixerClientSessionFactory(false, serverID);
  korvel::ReflectSessionFactoryRef clientFactory(plain);
  // The filter wraps the plain factory and shares it through clientFactory. It is built in any
  // case but used only when shmem is set; otherwise the plain factory goes to the acceptor.
  korvel::ReflectSessionFactoryRef filtered(
      plain != nullptr ? new (std::nothrow) korvel::SharedFilterSessionFactory(
                             clientFactory, opts.shmem + "_allowedips", true, true)
                       : nullptr);
  MixerdServer* server = new (std::nothrow) MixerdServer(opts, executablePath, hubSocket);
  if (plain == nullptr || !filtered.IsValid() || server == nullptr) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    // Once built, the server has been handed the socket. Only when there is no server is it still
    // this function's to close.
    if (server == nullptr) korvel::CloseSocket(hubSocket);
    delete server;
    return;
  }
  // Switching on the server's signal handling, and deleting the server later, both change who
  // handles the stop signals. Each therefore sits between HoldStopSignals and CatchStopSignals;
  // keep the pairs together.
  kzgrxd::HoldStopSignals();
  (void)server->SetSignalHandlingEnabled(true);
  kzgrxd::CatchStopSignals(opts.catchSignals);
  if (server->PutAcceptFactory(opts.clientPort, opts.shmem.HasChars() ? filtered : clientFactory) !=
      B_NO_ERROR) {
    // A failed acceptor does not return early: control falls through to the teardown below, which
    // the server and its socket need on this path too. The same holds when a stop was requested
    // before the loop began.
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't create TCP acceptor on port %i!\n",
                    static_cast<int>(opts.clientPort));
  } else if (!kzgrxd::StopRequested()) {
    korvel::LogTime(LOG_LEVEL_INFO, "mixerd serving clients on TCP port %u.\n",
                    static_cast<unsigned>(opts.clientPort));
    if (server->ServerProcessLoop() == B_NO_ERROR) {
      korvel::LogTime(LOG_LEVEL_INFO, "mixerd exiting.\n");
    } else {
      korvel::LogTime(LOG_LEVEL_CRITICAL, "mixerd loop exited with an error condition.\n");
    }
  }
  // The server's flag is cleared when its signal handling goes off: read it first.
  kzgrxd::NoteServerSignal();
  server->Cleanup();
  kzgrxd::HoldStopSignals();
  delete server;
  // Caught again after the server is gone, because mixerdmain goes on polling StopRequested
  // between passes.
  kzgrxd::CatchStopSignals(opts.catchSignals);
}

}  // namespace vexo

int mixerdmain(int argc, char** argv) {
  using namespace vexo;
  // Declared first so that it is destroyed last, after every other korvel object in this function.
  korvel::CompleteSetupSystem setup(true);
  Message args;
  if (korvel::ParseArgs(argc, argv, args) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "mixerd: couldn't read the command line!\n");
    return 1;
  }
  korvel::HandleStandardDaemonArgs(args);
  // Installed once for the life of the process; ControlPointAddress keeps the pointer.
  static const KZ700AddressProtocolTranslator translator;
  ControlPointAddress::_defaultTranslator = &translator;

  MixerdOptions opts;
  ParseMixerdOptions(args, opts);
  const String executablePath((argc > 0 && argv[0] != nullptr) ? argv[0] : "");
  // Taken once, outside the loop, so clients see the same ID from each pass after a lost hub link.
  // A clock reading of 0 is replaced by 1, which keeps the ID nonzero.
  uint64 serverID = korvel::GetCurrentTime64(0);
  if (serverID == 0) serverID = 1;
  korvel::LogTime(LOG_LEVEL_INFO, "Server ID is %llu\n", static_cast<unsigned long long>(serverID));

  kzgrxd::CatchStopSignals(opts.catchSignals);
  // Only a probe: it is closed again at once, and each pass opens its own acceptor. It lets a
  // second mixerd end here with 1 before it connects to the hub. A port taken later is only logged
  // by the pass, and the loop tries again.
  const int probe = korvel::CreateAcceptingSocket(opts.clientPort, 1);
  if (probe < 0) {
    korvel::LogTime(LOG_LEVEL_CRITICAL,
                    "mixerd: TCP port %u is already in use (is another mixerd running?); "
                    "exiting.\n",
                    static_cast<unsigned>(opts.clientPort));
    return 1;
  }
  korvel::CloseSocket(probe);
  korvel::LogTime(LOG_LEVEL_INFO, "mixerd: clients on TCP port %u, hub at %s:%u, option word 0x%08X.\n",
                  static_cast<unsigned>(opts.clientPort), opts.hubHost.Cstr(),
                  static_cast<unsigned>(opts.hubPort), static_cast<unsigned>(opts.optionWord));

  while (!kzgrxd::StopRequested()) {
    const int hub =
        korvel::Connect(opts.hubHost.Cstr(), opts.hubPort, "TCPComConnect", false, 5000000);
    // The stop is checked again because it may have come while Connect was waiting. In that case
    // no pass takes over the socket, and the branch below closes it.
    if (hub >= 0 && !kzgrxd::StopRequested()) {
      RunMixerdPass(opts, executablePath, serverID, hub);
    } else if (hub >= 0) {
      korvel::CloseSocket(hub);
    }
    // Leaves before the restart message, which would be untrue when the process is about to end.
    if (kzgrxd::StopRequested()) break;
    korvel::LogTime(LOG_LEVEL_CRITICAL,
                    "mixerd server exited!   Will try to restart in two seconds.\n");
    const uint64 until = korvel::GetRunTime64() + 2000000;
    // The two seconds are slept in slices of at most 100000 microseconds, so a stop is noticed
    // after about a tenth of a second. The condition now < until also keeps the unsigned
    // difference in the body from wrapping.
    for (uint64 now = korvel::GetRunTime64(); now < until && !kzgrxd::StopRequested();
         now = korvel::GetRunTime64()) {
      (void)korvel::Snooze64((until - now < 100000) ? until - now : 100000);
    }
  }
  return 0;
}
