// ConsoleServersTestSupport.h: for tests that connect console windows to the simulator: the
// simulator's hub, simulated frame, mixerd and cued run as processes on the ports of one free
// instance, and console windows made by the window factory with the built console as first
// argument (the including target defines VIRTUALKZ_EXECUTABLE and VANTREL_EXECUTABLE and links
// kzgrxd_lib).
#ifndef VEXO_WINDOWS_CONSOLESERVERSTESTSUPPORT_H
#define VEXO_WINDOWS_CONSOLESERVERSTESTSUPPORT_H

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "app/simulator/VirtualKZTestSupport.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {
namespace testing {

// Deletes the console's application object, which the first factory-made window creates.
struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// A window of the factory, shown unless show is false.
inline std::unique_ptr<VexoStandardWindow> MakeWindow(bool show = true) {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String(VANTREL_EXECUTABLE));
  std::unique_ptr<VexoStandardWindow> w(
      CreateVexoWindow(args, WindowTypeCode('9'), kAllWindowTypesMask));
  if (w && show) w->show();
  return w;
}

// The server text that names an instance on this computer.
inline std::string Text(korvel::uint32 instance) { return "127.0.0.1:" + std::to_string(instance); }

// The simulator's hub, mixerd and cued on the ports of one free instance, each a child process
// that can be stopped and started again.
class InstanceServers {
 public:
  explicit InstanceServers(const std::vector<std::string>& extraWords)
      : _extra(extraWords),
        _instance(testing::FreeInstance()),
        _ports(kzgrxd::GetInstancePorts(_instance)) {}

  bool IsOk() const { return _instance != 0; }
  korvel::uint32 Instance() const { return _instance; }
  const kzgrxd::InstancePorts& Ports() const { return _ports; }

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
    _cued.reset(new VirtualKZRun(
        Words({"cued", HubWord(), "mixerd=127.0.0.1:" + std::to_string(_ports.mixerd),
               "port=" + std::to_string(_ports.cued), "httpport=" + std::to_string(_ports.cuedHTTP),
               "discoveryport=" + std::to_string(testing::FreePort()),
               "lemurport=" + std::to_string(testing::FreePort())})));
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
  std::unique_ptr<VirtualKZRun> _hub, _frame, _mixerd, _cued;
};

}  // namespace testing
}  // namespace vexo

#endif
