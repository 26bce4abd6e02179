// MixerdMain.h: the entry of the mixer control server mixerd, the reading of its words, and the
// server it runs: the frame session on the hub link and the client port.
#ifndef VEXO_MIXERD_MIXERDMAIN_H
#define VEXO_MIXERD_MIXERDMAIN_H

#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "app/mixerd/MixerServer.h"
#include "korvel/message/Message.h"

namespace vexo {

using korvel::uint64;

constexpr uint32 MIXERD_DEFAULT_OPTIONS = 0xFFFFFFC7;
// The option word that serving control surfaces assigns as a whole.
constexpr uint32 MIXERD_CONTROL_SURFACE_OPTIONS = 0xFFFFFFCF;
constexpr uint16 MIXERD_DEFAULT_CLIENT_PORT = 14001;
constexpr uint16 MIXERD_DEFAULT_HUB_PORT = 2980;
constexpr uint16 MIXERD_DEFAULT_PROJECT_PORT = 14002;
constexpr uint16 MIXERD_DEFAULT_CONTROL_SURFACE_PORT = 12304;
constexpr uint16 MIXERD_DEFAULT_OSC_PORT = 14005;
// The frames' UDP meter broadcast arrives on this port plus the low ten bits of the source
// (the word meterport moves it; 0 lets the system choose).
constexpr uint16 MIXERD_DEFAULT_METER_BASE_PORT = kUDPBroadcastMeteringBasePort;

// MixerdOptions: what mixerd's words decide.
struct MixerdOptions {
  korvel::String shmem;  // the simulator instance's area key; empty: every address admitted
  korvel::String hubHost = "127.0.0.1";
  uint16 hubPort = MIXERD_DEFAULT_HUB_PORT;
  uint16 clientPort = MIXERD_DEFAULT_CLIENT_PORT;
  uint16 projectPort = MIXERD_DEFAULT_PROJECT_PORT;
  uint16 controlSurfacePort = MIXERD_DEFAULT_CONTROL_SURFACE_PORT;
  uint16 oscPort = MIXERD_DEFAULT_OSC_PORT;
  uint16 meterBasePort = MIXERD_DEFAULT_METER_BASE_PORT;
  float inputDrop = 0.0f;
  float outputDrop = 0.0f;
  int32 fakeModules = -1;
  uint32 optionWord = MIXERD_DEFAULT_OPTIONS;
  bool catchSignals = false;
};

// ParseMixerdOptions: reads the words in a fixed order (shmem, udpinputdrop, udpoutputdrop,
// host, port, cuedport, udpport, oscport, meterport, tqd, fakemodules, reducer,
// disableautoconfig, disableosc, disablebatchsend and only without it disablecompression,
// fakemeters, catchsignals, noudpbroadcast), logging the line of each flag as it is handled.
// A loss word is a percentage, clamped to 0 ... 1.
void ParseMixerdOptions(const korvel::Message& args, MixerdOptions& out);

// MixerdServer: the mixer server of one pass. ReadyToRun puts the frame session on the hub
// socket (none when there is no socket), logs what this build does not serve (control
// surfaces) and, with the OSC option, serves OSC on UDP and TCP on the OSC port.
class MixerdServer : public MixerServer {
 public:
  MixerdServer(const MixerdOptions& opts, const korvel::String& executablePath, int hubSocket);
  status_t ReadyToRun() override;

 protected:
  korvel::AbstractReflectSessionRef CreateMixerSession() override;

 private:
  // The OSC UDP session and the OSC TCP factory, each behind the allow-list with shmem.
  void StartOSC();

  MixerdOptions _opts;
};

// RunMixerdPass: one server pass on a connected hub socket, which it owns from the call on: the
// client acceptor on the client port (behind the allow-list when shmem is set), the loop until
// the hub link drops or a termination signal arrives, then everything torn down.
void RunMixerdPass(const MixerdOptions& opts, const korvel::String& executablePath,
                   uint64 serverID, int hubSocket);

}  // namespace vexo

// mixerdmain: runs mixerd until SIGINT or SIGTERM (or, with catchsignals, SIGHUP) ends it, then
// returns 0. Each pass connects to the hub, serves clients until the hub link drops, and is
// followed two seconds later by the next. A client port already taken at start (another mixerd
// of the same instance) is logged and returns 1.
int mixerdmain(int argc, char** argv);

#endif
