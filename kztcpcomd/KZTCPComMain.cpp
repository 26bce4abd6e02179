// KZTCPComMain.cpp: the hub daemon's entry: its words, the upstream link, and the run loop that
// builds the server again after every pass.
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/message/Message.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/RS232DataIO.h"
#include "korvel/util/String.h"
#include "kztcpcomd/KZTCPComServer.h"

namespace kztcpcomd {

using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_ERROR;
using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using korvel::LogTime;

namespace {

constexpr uint16 kDefaultPort = 2980;
constexpr const char* kSerialPrefix = "serial.";

// volatile sig_atomic_t because a signal handler writes it while the main loop reads it. It is not
// reset, so once set, each later check ends the hub.
volatile sig_atomic_t _stopRequested = 0;

void HandleStopSignal(int signalNumber) {
  _stopRequested = 1;
  korvel::KorvelSignalHandlerCallbackFunc(signalNumber);
}

// InstallStopHandler: SIGTERM, SIGINT and SIGHUP end the hub at its next check, also between the
// server passes (when no server handles them).
void InstallStopHandler() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = HandleStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) (void)sigaction(sig, &action, nullptr);
}

// Two flags count: the one set here and the library's, which the server's own handling uses while
// a pass runs.
bool StopRequested() { return _stopRequested != 0 || korvel::WasSignalCaught(); }

struct HubOptions {
  korvel::String sharedMemoryKey;
  korvel::String programPath;
  korvel::Queue<HubHost> hosts;
  uint16 port = kDefaultPort;
  bool udp = true;
};

// Falls back to 2980 for null, empty text, trailing characters or a number outside 1 to 65535:
// "3000" gives 3000, while "3000x" and "70000" give 2980.
uint16 ParsePort(const char* text) {
  if (text == nullptr || *text == '\0') return kDefaultPort;
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  return (end == text || *end != '\0' || v < 1 || v > 65535) ? kDefaultPort
                                                             : static_cast<uint16>(v);
}

// BuildUpstream: the joined stream of every host that could be opened (null when none).
korvel::DataIORef BuildUpstream(const korvel::Queue<HubHost>& hosts) {
  korvel::DataIORef accumulated;
  for (uint32 i = 0; i < hosts.GetNumItems(); i++) {
    const HubHost& h = hosts[i];
    if (h.serial) {
      korvel::RS232DataIO* io = new (std::nothrow) korvel::RS232DataIO(h.name.Cstr(), 38400, false);
      // The reference owns the object at once, so a device that can't be opened is freed when the
      // loop goes on.
      korvel::DataIORef ref(io);
      if (io != nullptr && io->IsPortAvailable() && io->GetSelectSocket() >= 0) {
        if (!accumulated.IsValid()) SetUpstreamConnectionType(HUB_UPSTREAM_SERIAL);
        AddUpstreamDataIO(accumulated, ref);
        LogTime(LOG_LEVEL_INFO, "Opened serial device [%s]\n", h.name.Cstr());
      } else {
        LogTime(LOG_LEVEL_ERROR, "Couldn't open serial device [%s]\n", h.name.Cstr());
      }
      continue;
    }
    // Set as long as no stream has been opened, so the kind ends up as that of the first one that
    // opens: a failed TCP host followed by a working serial device gives HUB_UPSTREAM_SERIAL.
    if (!accumulated.IsValid()) SetUpstreamConnectionType(HUB_UPSTREAM_TCP);
    const int sock =
        korvel::Connect(h.name.Cstr(), h.port, "FakeHSB", false, GetHubTimings().connectTimeout);
    if (sock < 0) continue;
    korvel::DataIO* io = new (std::nothrow) korvel::TCPSocketDataIO(sock, false);
    if (io == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      korvel::CloseSocket(sock);
      continue;
    }
    AddUpstreamDataIO(accumulated, korvel::DataIORef(io));
  }
  return accumulated;
}

// PASS_DONE leads to another pass unless a stop was requested; PASS_PORT_TAKEN ends the process
// with status 1.
enum PassResult { PASS_DONE, PASS_PORT_TAKEN };

// RunPass: one server from start to end.
// StopSignalsBlocker: blocks the stop signals when it ends, before the server that it follows in
// a scope restores their default actions; the run loop takes them over again and unblocks them,
// so a signal in between stays pending instead of killing the process.
class StopSignalsBlocker {
 public:
  ~StopSignalsBlocker() {
    SetStopSignalsBlocked(true);
    // The server's end clears the library's signal flag: keep what it caught.
    if (korvel::WasSignalCaught()) _stopRequested = 1;
  }
  static void SetStopSignalsBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    (void)sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  }
};

PassResult RunPass(const HubOptions& opt, bool& acceptorTried) {
  KZTCPComServer server(opt.sharedMemoryKey, opt.programPath);
  // Must stay declared after server: locals end in reverse order, so the signals are blocked
  // before the server's destructor runs.
  StopSignalsBlocker blockAtEnd;
  (void)server.SetSignalHandlingEnabled(true);
  // Catches a stop signal that came before the server took over the handling, before any link is
  // opened.
  if (_stopRequested != 0) return PASS_DONE;

  korvel::ReflectSessionFactoryRef plain(new (std::nothrow) KZTCPComServerSessionFactory);
  if (!plain.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return PASS_DONE;
  }
  // With a shared-memory key the plain factory is wrapped in one that checks the allow-list;
  // without a key it is used as it is.
  korvel::ReflectSessionFactoryRef factory = plain;
  if (!opt.sharedMemoryKey.IsEmpty()) {
    factory.SetRef(new (std::nothrow) korvel::SharedFilterSessionFactory(
        plain, server.GetAllowListName(), true, true));
    if (!factory.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return PASS_DONE;
    }
  }

  korvel::AbstractReflectSessionRef upstreamRef;
  KZTCPComServerSession* upstream = nullptr;
  korvel::DataIORef upstreamIO;
  if (opt.hosts.HasItems()) {
    upstreamIO = BuildUpstream(opt.hosts);
    upstream = new (std::nothrow) KZTCPComServerSession(HUB_WHAT_TO_FRAMES, HUB_WHAT_FROM_FRAMES);
    upstreamRef.SetRef(upstream);
    if (upstream == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
    // With hosts given, the hub doesn't serve without an upstream link: the pass ends here and the
    // caller tries the hosts again later.
    if (!upstreamIO.IsValid() || upstream == nullptr) {
      server.Cleanup();
      return PASS_DONE;
    }
    upstream->SetClientFilterType(HUB_CLIENT_UPSTREAM, 0, 0);
    // The upstream mark and the stream are set before AddNewSession below, since AttachedToServer
    // looks at both.
    upstream->SetUpstream(true);
    upstream->SetPresetDataIO(upstreamIO);
    upstream->SetSerialKeepAlive(GetUpstreamConnectionType() == HUB_UPSTREAM_SERIAL);
  }

  bool udpUp = false;
  if (opt.udp) {
    korvel::AbstractReflectSessionRef udp(
        new (std::nothrow) KZUDPComServerSession(opt.port, server.GetAllowListName()));
    const int sock = korvel::CreateUDPSocket();
    // A missing UDP session is logged, and the hub goes on with TCP alone.
    if (udp.IsValid() && sock >= 0 && server.AddNewSession(udp, sock) == korvel::B_NO_ERROR) {
      udpUp = true;
    } else {
      LogTime(LOG_LEVEL_ERROR, "Couldn't set up UDP session on port %u (port already in use?)\n",
              static_cast<unsigned>(opt.port));
      korvel::CloseSocket(sock);
    }
  }

  if (upstream != nullptr) upstream->SetVersionAnnouncement(true);

  // Only the first attempt in the life of the process treats a refused port as a reason to exit. A
  // later pass returns PASS_DONE and is tried again. Passes that ended above, for want of an
  // upstream link, don't count as an attempt.
  const bool firstTry = !acceptorTried;
  acceptorTried = true;
  const bool accepting = server.PutAcceptFactory(opt.port, factory) == korvel::B_NO_ERROR;
  if (!accepting && firstTry) {
    LogTime(LOG_LEVEL_CRITICAL,
            "kztcpcomd: TCP port %u is already in use (is another hub of this instance running?); "
            "exiting.\n",
            static_cast<unsigned>(opt.port));
    server.Cleanup();
    return PASS_PORT_TAKEN;
  }
  // The short circuit matters: the upstream session is added only once the acceptor is in place,
  // and upstreamIO is used only when upstream is set, which the earlier test ties to a valid
  // stream.
  const bool upstreamAdded =
      accepting &&
      (upstream == nullptr ||
       server.AddNewSession(upstreamRef, upstreamIO()->GetSelectSocket()) == korvel::B_NO_ERROR);
  if (!accepting || !upstreamAdded) {
    LogTime(LOG_LEVEL_CRITICAL, "Couldn't create TCP acceptor on port %i!\n",
            static_cast<int>(opt.port));
    server.Cleanup();
    return PASS_DONE;
  }
  if (udpUp) {
    LogTime(LOG_LEVEL_INFO, "kztcpcomd: serving TCP port %u and UDP port %u.\n",
            static_cast<unsigned>(opt.port), static_cast<unsigned>(opt.port));
  } else {
    LogTime(LOG_LEVEL_INFO, "kztcpcomd: serving TCP port %u (no UDP).\n",
            static_cast<unsigned>(opt.port));
  }
  if (server.ServerProcessLoop() != korvel::B_NO_ERROR) {
    LogTime(LOG_LEVEL_CRITICAL, "KZTCPComServer exiting with an error condition.\n");
  } else {
    LogTime(LOG_LEVEL_INFO, "KZTCPComServer exiting.\n");
  }
  server.Cleanup();
  return PASS_DONE;
}

}  // namespace

HubHost ParseHubHost(const char* word) {
  HubHost h;
  korvel::String text(word != nullptr ? word : "");
  // Tested before the prefix is cut off, so the dot of "serial." counts and a serial word is split
  // at its first colon.
  const bool hasDot = text.IndexOf('.') >= 0;
  if (text.StartsWith(kSerialPrefix)) {
    h.serial = true;
    text = korvel::String(text.Cstr() + strlen(kSerialPrefix));
  }
  int32 colon = -1;
  if (hasDot) {
    colon = text.IndexOf(':');
  } else {
    // A word without a dot may be an IPv6 address, so a port is split off only when nothing but
    // digits follows the last colon: "hub:3000" gives hub and 3000, "fe80::a" stays whole.
    const int32 last = text.LastIndexOf(':');
    bool digits = last >= 0 && text.Cstr()[last + 1] != '\0';
    for (const char* p = (last >= 0) ? text.Cstr() + last + 1 : ""; digits && *p != '\0'; p++) {
      digits = isdigit(static_cast<unsigned char>(*p)) != 0;
    }
    if (digits) colon = last;
  }
  if (colon >= 0) {
    const long port = strtol(text.Cstr() + colon + 1, nullptr, 10);
    // A port out of range leaves the default of HubHost, but the name is still cut: "hub:0" gives
    // the name hub.
    if (port >= 1 && port <= 65535) h.port = static_cast<uint16>(port);
    char* name = strndup(text.Cstr(), static_cast<size_t>(colon));
    if (name != nullptr) {
      h.name = korvel::String(name);
      free(name);
    }
  } else {
    h.name = text;
  }
  return h;
}

}  // namespace kztcpcomd

int kztcpcomdmain(int argc, char** argv) {
  using namespace kztcpcomd;
  korvel::Message args;
  (void)korvel::ParseArgs(argc, argv, args);
  korvel::HandleStandardDaemonArgs(args);

  HubOptions opt;
  opt.programPath = korvel::String((argc > 0 && argv[0] != nullptr) ? argv[0] : "");
  korvel::String value;
  if (args.FindString("master", value) == korvel::B_NO_ERROR) {
    LogTime(LOG_LEVEL_INFO, "Master Daemon mode activated.\n");
    SetIsMasterDaemon(true);
  }
  (void)args.FindString("shmem", opt.sharedMemoryKey);
  const char* host = nullptr;
  // The order of the words is kept and becomes the order in which the upstream streams are joined.
  for (uint32 i = 0; args.FindString("host", i, host) == korvel::B_NO_ERROR; i++) {
    if (opt.hosts.AddTail(ParseHubHost(host)) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  if (args.FindString("catchsignals", value) == korvel::B_NO_ERROR) {
    LogTime(korvel::LOG_LEVEL_WARNING, "Controlled shutdowns (via Control-C) enabled.\n");
  }
  const char* port = nullptr;
  if (args.FindString("port", port) == korvel::B_NO_ERROR) opt.port = ParsePort(port);
  opt.udp = args.FindString("noudp", value) != korvel::B_NO_ERROR;
  // Set before a server exists, because LogText drops lines while the id is still 127.
  SetFrameID(HUB_FRAME_ID_HOST_FRAME);

  InstallStopHandler();
  bool acceptorTried = false;
  for (;;) {
    if (StopRequested()) return 0;
    const PassResult result = RunPass(opt, acceptorTried);
    // The server's end restored the default signal actions: take them over again at once.
    InstallStopHandler();
    // Comes after InstallStopHandler, so that a signal left pending during the server's end
    // reaches HandleStopSignal and not the default action.
    StopSignalsBlocker::SetStopSignalsBlocked(false);
    if (result == PASS_PORT_TAKEN) return 1;
    if (StopRequested()) return 0;
    LogTime(LOG_LEVEL_CRITICAL, "kztcpcomd will restart in two seconds...\n");
    // Measured with the system clock and not with GetHubRunTime, so a replaced hub clock doesn't
    // change the wait.
    const uint64 until = korvel::GetRunTime64() + GetHubTimings().restart;
    // A sleep can end early, so each round looks at the stop flags first and then sleeps only for
    // the time that is left.
    while (!StopRequested()) {
      const uint64 now = korvel::GetRunTime64();
      if (now >= until) break;
      (void)korvel::Snooze64(until - now);
    }
  }
}
