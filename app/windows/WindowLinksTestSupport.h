// WindowLinksTestSupport.h: for this folder's link tests, the simulator's daemons of one free
// instance run as processes, factory-made windows with the built console as first argument, a
// host daemon of the test's own, and a fixture that connects a window to the daemons.
#ifndef VEXO_WINDOWS_WINDOWLINKSTESTSUPPORT_H
#define VEXO_WINDOWS_WINDOWLINKSTESTSUPPORT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/build/VantrelTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace testing {

struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

inline std::unique_ptr<VexoStandardWindow> MakeWindow(bool show = true,
                                                      uint32 type = WindowTypeCode('9')) {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String(VANTREL_EXECUTABLE));
  std::unique_ptr<VexoStandardWindow> w(CreateVexoWindow(args, type, kAllWindowTypesMask));
  if (w && show) w->show();
  return w;
}

inline std::string Text(korvel::uint32 instance) { return "127.0.0.1:" + std::to_string(instance); }

// The simulator's hub, mixerd and cued on the ports of one free instance, each a child process
// that can be stopped and started again.
class InstanceServers {
 public:
  explicit InstanceServers(const std::vector<std::string>& extraWords)
      : _extra(extraWords),
        _instance(FreeInstance()),
        _ports(kzgrxd::GetInstancePorts(_instance)) {}

  bool IsOk() const { return _instance != 0; }
  korvel::uint32 Instance() const { return _instance; }
  const kzgrxd::InstancePorts& Ports() const { return _ports; }
  // The UDP port cued answers discovery on (0 before StartCued).
  korvel::uint16 DiscoveryPort() const { return _discoveryPort; }

  bool StartAll() { return StartHub() && StartFrame() && StartMixerd() && StartCued(); }
  // The simulated frame, so that mixerd has values to answer subscriptions with.
  bool StartFrame() {
    _frame.reset(new VirtualKZRun(Words({"kzpraxemu", HubWord()})));
    return _frame->WaitForOutput("kzpraxemu running as");
  }
  bool StartHub() {
    _hub.reset(
        new VirtualKZRun(Words({"kztcpcomd", "port=" + std::to_string(_ports.hub), "noudp"})));
    return _hub->WaitForOutput("kztcpcomd: serving TCP port");
  }
  bool StartMixerd() {
    _mixerd.reset(new VirtualKZRun(
        Words({"mixerd", "port=" + std::to_string(_ports.mixerd), HubWord(), "disableosc"})));
    return _mixerd->WaitForOutput("mixerd serving clients on TCP port");
  }
  bool StartCued() {
    _discoveryPort = FreePort();
    _cued.reset(new VirtualKZRun(
        Words({"cued", HubWord(), "mixerd=127.0.0.1:" + std::to_string(_ports.mixerd),
               "port=" + std::to_string(_ports.cued), "httpport=" + std::to_string(_ports.cuedHTTP),
               "discoveryport=" + std::to_string(_discoveryPort),
               "lemurport=" + std::to_string(FreePort())})));
    return _cued->WaitForOutput("cued serving consoles on TCP port");
  }
  static bool Stop(std::unique_ptr<VirtualKZRun>& run) {
    if (!run) return true;
    run->Signal(SIGTERM);
    const bool clean = (run->WaitExit(20000) == 0);
    run.reset();
    return clean;
  }
  bool StopMixerd() { return Stop(_mixerd); }
  bool StopCued() { return Stop(_cued); }
  ~InstanceServers() {
    (void)Stop(_cued);
    (void)Stop(_mixerd);
    (void)Stop(_frame);
    (void)Stop(_hub);
  }

  // Pump: reads what the daemons wrote, so that none blocks on a full pipe.
  void Pump() {
    for (auto* run : {&_hub, &_frame, &_mixerd, &_cued}) {
      if (*run) (void)(*run)->Output();
    }
  }
  std::string CuedOutput() { return _cued ? _cued->Output() : std::string(); }
  std::string Outputs() {
    std::string all;
    for (auto* run : {&_hub, &_frame, &_mixerd, &_cued}) {
      if (*run) all += (*run)->Output();
    }
    return all;
  }

 private:
  std::string HubWord() const { return "host=127.0.0.1:" + std::to_string(_ports.hub); }
  std::vector<std::string> Words(std::vector<std::string> words) const {
    words.insert(words.end(), _extra.begin(), _extra.end());
    return words;
  }

  std::vector<std::string> _extra;
  korvel::uint32 _instance;
  kzgrxd::InstancePorts _ports;
  korvel::uint16 _discoveryPort = 0;
  std::unique_ptr<VirtualKZRun> _hub, _frame, _mixerd, _cued;
};

// StartServersOnFreeInstance: the daemons started on a free instance; a port that another test
// took between the check and the start moves them to another instance, a few times at most.
inline std::unique_ptr<InstanceServers> StartServersOnFreeInstance(
    const std::vector<std::string>& words) {
  std::string outputs;
  for (int attempt = 0; attempt < 5; attempt++) {
    std::unique_ptr<InstanceServers> servers(new InstanceServers(words));
    if (!servers->IsOk()) break;
    if (servers->StartAll()) return servers;
    outputs += servers->Outputs();
  }
  ADD_FAILURE() << "no simulator instance could be started\n" << outputs;
  return nullptr;
}

// Counts the message batches that arrive on the mixer and project links.
struct BatchCounter {
  explicit BatchCounter(VexoStandardWindow& w) {
    QObject::connect(&w.GetMixerLink(), &VexoMessageTransceiverHandler::BeginMessageBatch,
                     [this] { mixer++; });
    QObject::connect(&w.GetProjectLink(), &VexoMessageTransceiverHandler::BeginMessageBatch,
                     [this] { project++; });
    QObject::connect(&w.GetMixerLink(), &VexoMessageTransceiverHandler::MessageReceived,
                     [this](const korvel::MessageRef& m) { mixerCodes.push_back(m->what); });
  }
  std::vector<uint32> mixerCodes;
  int mixer = 0;
  int project = 0;
};

inline bool BothConnected(const VexoStandardWindow& w) {
  return w.IsLinkConnected(kMixerLinkTag) && w.IsLinkConnected(kProjectServerLinkTag);
}

// PingWhenConnected: once both links are up, a ping on each (what the keep-alive sends), which
// both servers answer; true once both answered.
inline bool PingWhenConnected(VexoStandardWindow& w, const BatchCounter& batches, int& mixerBefore,
                       int& projectBefore, bool& pinged) {
  if (!BothConnected(w)) {
    pinged = false;
    return false;
  }
  if (!pinged) {
    mixerBefore = batches.mixer;
    projectBefore = batches.project;
    const korvel::MessageRef ping(new korvel::Message(korvel::PR_COMMAND_PING));
    pinged = w.SendMessageToNetwork(ping, kMixerLinkTag) == korvel::B_NO_ERROR &&
             w.SendMessageToNetwork(ping, kProjectServerLinkTag) == korvel::B_NO_ERROR;
  }
  return pinged && batches.mixer > mixerBefore && batches.project > projectBefore;
}

class WindowLinksTest : public PrivateDaemonsTest {
 protected:
  // Waits in the event loop, keeping the daemons' pipes drained.
  bool WaitUntil(InstanceServers& servers, const std::function<bool()>& cond, int ms = 20000) {
    return WaitFor(
        [&] {
          servers.Pump();
          return cond();
        },
        ms);
  }
  std::vector<std::string> DaemonWords() const { return Words({}); }
  // StartServers: the simulator's daemons on a free instance.
  void StartServers() {
    _servers = StartOnFreeInstance(DaemonWords());
    ASSERT_NE(_servers, nullptr);
  }
  // StartOnFreeInstance: StartServersOnFreeInstance, for this fixture's tests.
  static std::unique_ptr<InstanceServers> StartOnFreeInstance(
      const std::vector<std::string>& words) {
    return StartServersOnFreeInstance(words);
  }
  // StartWindow: the application and a factory-made window of the type, shown unless hidden,
  // whose links' batches are counted.
  void StartWindow(bool show, uint32 type = WindowTypeCode('9')) {
    _deleter.reset(new ApplicationDeleter);
    _w = MakeWindow(show, type);
    ASSERT_NE(_w, nullptr);
    _batches.reset(new BatchCounter(*_w));
  }
  // ConnectAndWait: connects the window to the servers' instance and waits until both links are
  // up and both servers have answered.
  void ConnectAndWait() {
    _w->ConnectTo(Text(_servers->Instance()).c_str());
    ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w, *_batches))
        << _batches->mixer << " " << _batches->project << "\n"
        << _servers->Outputs();
  }

  // Declared in the order they are made; they go in the reverse order.
  std::unique_ptr<InstanceServers> _servers;
  std::unique_ptr<ApplicationDeleter> _deleter;
  std::unique_ptr<VexoStandardWindow> _w;
  std::unique_ptr<BatchCounter> _batches;
  // WaitUntilBothDelivered: until both links of w are up and have answered a ping each.
  bool WaitUntilBothDelivered(InstanceServers& servers, VexoStandardWindow& w,
                              const BatchCounter& batches) {
    int mixerBefore = 0;
    int projectBefore = 0;
    bool pinged = false;
    return WaitUntil(
        servers, [&] { return PingWhenConnected(w, batches, mixerBefore, projectBefore, pinged); });
  }
};

// The host daemon of the running test, and the clock the windows read.
inline ConsoleHome* gHome = nullptr;
inline int gStarts = 0;
inline korvel::uint64 gNow = 0;

inline korvel::uint16 TestHostPort() { return gHome->Port(); }

// As the console does: nothing when a daemon answers, else the executable in its daemon mode.
inline void StartHostd(const korvel::String& program) {
  gStarts++;
  if (Accepts(gHome->TestPort())) return;
  QProcess daemon;
  daemon.setProgram(QString::fromUtf8(program.Cstr()));
  daemon.setArguments(QStringList() << QStringLiteral("hostd"));
  daemon.setStandardOutputFile(QProcess::nullDevice());
  daemon.setStandardErrorFile(QProcess::nullDevice());
  (void)daemon.startDetached();
}

inline korvel::uint64 FakeNow() { return gNow; }

// The test's home, host daemon ports, daemon starter and (when asked) clock, for one test.
struct HostSetup {
  explicit HostSetup(bool fakeClock) {
    gHome = &home;
    gStarts = 0;
    gNow = 1000000000;
    setenv("VANTREL_HOSTD_PORT", std::to_string(home.Port()).c_str(), 1);
    VexoStandardWindow::SetHostDaemonAccess(&TestHostPort, &StartHostd);
    if (fakeClock) VexoStandardWindow::SetRunTimeFunction(&FakeNow);
  }
  ~HostSetup() {
    VexoStandardWindow::SetHostDaemonAccess(nullptr, nullptr);
    VexoStandardWindow::SetRunTimeFunction(nullptr);
    gHome = nullptr;
  }
  // KillHostd: ends every process started with this home (the daemons) and waits for it.
  void KillHostd() {
    for (pid_t pid : ProcessesWithHome(home.Path())) kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return ProcessesWithHome(home.Path()).empty(); }));
  }
  // StartAndWait: a host daemon of this home, serving.
  bool StartAndWait() {
    StartHostd(korvel::String(VANTREL_EXECUTABLE));
    return WaitFor([&] { return Accepts(home.TestPort()); });
  }
  ConsoleHome home;
};

// The hub, the simulated frame, mixerd with artificial meter traffic (a process of its own) and
// cued on one free instance; waits keep the daemons' pipes drained.
class FakeMetersMixerdTest : public PrivateDaemonsTest {
 protected:
  bool WaitUntil(const std::function<bool()>& cond, int ms = 20000) {
    return WaitFor(
        [&] {
          _servers->Pump();
          if (_mixerd) (void)_mixerd->Output();
          return cond();
        },
        ms);
  }
  std::string Outputs() {
    return _servers->Outputs() + (_mixerd ? _mixerd->Output() : std::string());
  }
  void StartDaemons() {
    _servers.reset(new InstanceServers(Words({})));
    ASSERT_TRUE(_servers->IsOk()) << "no simulator instance has free ports";
    ASSERT_TRUE(_servers->StartHub() && _servers->StartFrame()) << _servers->Outputs();
    const kzgrxd::InstancePorts& ports = _servers->Ports();
    _mixerd.reset(new VirtualKZRun(Words({"mixerd", "port=" + std::to_string(ports.mixerd),
                                          "host=127.0.0.1:" + std::to_string(ports.hub),
                                          "disableosc", "fakemeters"})));
    ASSERT_TRUE(_mixerd->WaitForOutput("mixerd serving clients on TCP port")) << Outputs();
    ASSERT_TRUE(_servers->StartCued()) << Outputs();
  }

  std::unique_ptr<InstanceServers> _servers;
  std::unique_ptr<VirtualKZRun> _mixerd;
};

}  // namespace testing
}  // namespace vexo

#endif
