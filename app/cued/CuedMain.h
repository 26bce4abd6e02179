// CuedMain.h: the entry of the project server cued and the reading of its words.
#ifndef VEXO_CUED_CUEDMAIN_H
#define VEXO_CUED_CUEDMAIN_H

#include "app/cued/CueProjectSession.h"
#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

// The ports cued uses when its words name none.
constexpr korvel::uint16 CUED_DEFAULT_CONSOLE_PORT = 14002;
constexpr korvel::uint16 CUED_DEFAULT_HUB_PORT = 2980;
constexpr korvel::uint16 CUED_DEFAULT_MIXERD_PORT = 14001;
constexpr korvel::uint16 CUED_DEFAULT_HTTP_PORT = 8000;

// CuedOptions: what cued's words decide.
struct CuedOptions {
  korvel::String shmem;  // the simulator instance's area key; empty: no allow-list
  korvel::String hubHost = "127.0.0.1";
  korvel::uint16 hubPort = CUED_DEFAULT_HUB_PORT;
  korvel::String mixerHost = "127.0.0.1";
  korvel::uint16 mixerPort = CUED_DEFAULT_MIXERD_PORT;
  korvel::uint16 consolePort = CUED_DEFAULT_CONSOLE_PORT;
  korvel::uint16 httpPort = CUED_DEFAULT_HTTP_PORT;
  korvel::uint32 optionWord = 0xFFFFFFF7;
  bool catchSignals = false;
  bool lemurDetect = true;
  // Discovery and the Lemur controllers' ports (words of CuedServices.h).
  korvel::uint16 discoveryPort = 14002;
  korvel::uint16 lemurPingPort = 8001;
  korvel::uint16 lemurUploadPort = 8002;
  korvel::uint32 lemurPingTarget = 0xFFFFFFFF;
  korvel::uint16 lemurPingTargetPort = 8001;
};

// ParseCuedOptions: reads shmem, host, mixerd, port and httpport over their defaults (an address
// word's text after its first colon is the port; a port that is 0 in its low 16 bits or no number
// keeps the default), then the option words in order (disableautoproject,
// enabledebugexternalsreprocessing, disablebatchsend and only without it disablecompression,
// disablemodtimes), catchsignals and disablelemurdetect, each present one logging its line at
// level 3.
void ParseCuedOptions(const korvel::Message& args, CuedOptions& out);

// CueProjectSessionMaker: builds the project session of one pass (a null reference when memory
// runs out). projectState and logState are cuedmain's Messages, which outlive the session.
using CueProjectSessionMaker = CueProjectSessionRef (*)(const CuedOptions& opts,
                                                        korvel::uint64 serverID,
                                                        korvel::Message& projectState,
                                                        korvel::Message& logState);

// MakeCueProjectSession: the project session cued runs, the frame-specific sysex session: named
// by the shmem word, on the dummy mixer gateway (the pass puts it on the mixer monitor's before
// it attaches), project "default", with the option word.
CueProjectSessionRef MakeCueProjectSession(const CuedOptions& opts, korvel::uint64 serverID,
                                           korvel::Message& projectState,
                                           korvel::Message& logState);

// RunCuedPass: one server pass on a connected hub socket, which it owns from the call on: the
// project session on that socket, the console acceptor on the console port (behind the
// allow-list when shmem is set), the loop until the hub link drops or a termination signal
// arrives, then everything torn down. A project session that cannot attach logs "Couldn't create
// project session!" and a console port that cannot be bound "Couldn't create TCP acceptor on
// port %i!"; either ends the pass at once.
void RunCuedPass(const CuedOptions& opts, korvel::uint64 serverID, korvel::Message& projectState,
                 korvel::Message& logState, int hubSocket,
                 CueProjectSessionMaker makeProjectSession = MakeCueProjectSession);

}  // namespace vexo

// cuedmain: runs the project server until SIGINT or SIGTERM (or, with catchsignals, SIGHUP) ends
// it, then returns 0. Each pass connects to the hub, serves consoles until the hub link drops,
// and is followed two seconds later by the next. A console port that is already taken at start
// (another cued of the same instance) is logged and returns 1.
int cuedmain(int argc, char** argv);

#endif
