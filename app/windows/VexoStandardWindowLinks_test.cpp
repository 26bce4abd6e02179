// The console window's server links against the simulator's hub, mixerd and cued run as
// processes on a test instance, and against small loopback peers of the test's own that
// misbehave. Windows are made by the window factory with the built console as first argument.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"

namespace vexo {
namespace {

using testing::VirtualKZRun;

struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

std::unique_ptr<VexoStandardWindow> MakeWindow(bool show = true) {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String(VANTREL_EXECUTABLE));
  std::unique_ptr<VexoStandardWindow> w(
      CreateVexoWindow(args, WindowTypeCode('9'), kAllWindowTypesMask));
  if (w && show) w->show();
  return w;
}

std::string Text(korvel::uint32 instance) { return "127.0.0.1:" + std::to_string(instance); }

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
    _hub.reset(new VirtualKZRun(Words({"kztcpcomd", "port=" + std::to_string(_ports.hub), "noudp"})));
    return _hub->WaitForOutput("kztcpcomd: serving TCP port");
  }
  bool StartMixerd() {
    _mixerd.reset(new VirtualKZRun(Words({"mixerd", "port=" + std::to_string(_ports.mixerd),
                                          HubWord(), "disableosc"})));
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

// PeerServer: a loopback listener on a port whose connections a thread serves in one of three
// ways: closed at once; sent the given bytes and then kept open (silent when there are none);
// closed by the test through DropAll.
class PeerServer {
 public:
  PeerServer(korvel::uint16 port, bool closeAtOnce, std::string bytes = std::string())
      : _closeAtOnce(closeAtOnce), _bytes(std::move(bytes)) {
    _fd = korvel::CreateAcceptingSocket(port, 5, nullptr, korvel::Inet_AtoN("127.0.0.1"));
    if (_fd >= 0) _thread = std::thread([this] { Serve(); });
  }
  ~PeerServer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    DropAll();
    if (_fd >= 0) korvel::CloseSocket(_fd);
  }
  bool IsOk() const { return _fd >= 0; }
  int Accepted() const { return _accepted.load(); }
  // DropAll: closes every connection kept open.
  void DropAll() {
    std::vector<int> open;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      open.swap(_open);
    }
    for (int c : open) korvel::CloseSocket(c);
  }

 private:
  void Serve() {
    while (!_stop) {
      struct pollfd p = {_fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = korvel::Accept(_fd);
      if (c < 0) continue;
      _accepted++;
      if (_closeAtOnce) {
        korvel::CloseSocket(c);
        continue;
      }
      if (!_bytes.empty()) (void)!write(c, _bytes.data(), _bytes.size());
      std::lock_guard<std::mutex> lock(_mutex);
      _open.push_back(c);
    }
  }

  const bool _closeAtOnce;
  const std::string _bytes;
  int _fd = -1;
  std::atomic<bool> _stop{false};
  std::atomic<int> _accepted{0};
  std::mutex _mutex;
  std::vector<int> _open;
  std::thread _thread;
};

// The bytes of messages as a link's gateway writes them.
std::string Framed(const std::vector<korvel::MessageRef>& messages) {
  korvel::MessageIOGateway gw;
  korvel::testing::ScriptedDataIO* out = new korvel::testing::ScriptedDataIO;
  gw.SetDataIO(korvel::DataIORef(out));
  for (const korvel::MessageRef& m : messages) (void)gw.AddOutgoingMessage(m);
  while (gw.HasBytesToOutput() && gw.DoOutput() > 0) {
  }
  return out->GetWritten();
}

class VexoStandardWindowLinksTest : public testing::PrivateDaemonsTest {
 protected:
  // Waits in the event loop, keeping the daemons' pipes drained.
  bool WaitUntil(InstanceServers& servers, const std::function<bool()>& cond, int ms = 20000) {
    return testing::WaitFor(
        [&] {
          servers.Pump();
          return cond();
        },
        ms);
  }
  std::vector<std::string> DaemonWords() const { return Words({}); }
};

// The message boxes the window has shown, by title.
std::vector<VexoMessageBox*> Boxes(const QString& title) {
  std::vector<VexoMessageBox*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    VexoMessageBox* box = qobject_cast<VexoMessageBox*>(w);
    if (box != nullptr && box->isVisible() && box->windowTitle() == title) found.push_back(box);
  }
  return found;
}

// Counts the message batches that arrive on the mixer and project links.
struct BatchCounter {
  explicit BatchCounter(VexoStandardWindow& w) {
    QObject::connect(&w.GetMixerLink(), &VexoMessageTransceiverHandler::BeginMessageBatch,
                     [this] { mixer++; });
    QObject::connect(&w.GetProjectLink(), &VexoMessageTransceiverHandler::BeginMessageBatch,
                     [this] { project++; });
  }
  int mixer = 0;
  int project = 0;
};

bool BothConnected(const VexoStandardWindow& w) {
  return w.IsLinkConnected(kMixerLinkTag) && w.IsLinkConnected(kProjectServerLinkTag);
}

// Waits for the n-th attempt to be pending.
bool WaitForPendingAttempt(const VexoStandardWindow& w, korvel::uint32 n, int ms = 20000) {
  return testing::WaitFor(
      [&] { return w.IsReconnectPending() && w.GetReconnectAttempts() == n; }, ms);
}

TEST_F(VexoStandardWindowLinksTest, ServerTextsNameTheHostAndTheInstancePorts) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w = MakeWindow(false);
  ASSERT_NE(w, nullptr);
  const struct {
    const char* text;
    const char* host;
    korvel::uint16 mixer;
    korvel::uint16 project;
  } kCases[] = {
      {"stage", "stage", 14001, 14002},
      {"10.0.0.5:3", "10.0.0.5", 14301, 14302},
      {"rack:100", "rack", 24001, 24002},
      {"rack:250", "rack", 24001, 24002},    // above 100 counts as 100
      {"rack:-1", "rack", 24001, 24002},     // wraps to a large 16-bit value
      {"rack:65539", "rack", 14301, 14302},  // taken as 16 bits: 3
      {"rack:99999999999999999999", "rack", 24001, 24002},
      {"rack:abc", "rack", 14001, 14002},
      {"rack:7abc", "rack", 14701, 14702},
      {"rack:", "rack", 14001, 14002},
      {"rack:2:5", "rack", 14201, 14202},
      {":4", "", 14401, 14402},
      {"", "", 14001, 14002},
  };
  for (const auto& c : kCases) {
    korvel::String host("unset");
    korvel::uint16 port = 0;
    w->GetHostAndPortFromString(c.text, VexoStandardWindow::kMixerBasePort, host, port);
    EXPECT_STREQ(host.Cstr(), c.host) << c.text;
    EXPECT_EQ(port, c.mixer) << c.text;
    w->GetHostAndPortFromString(c.text, VexoStandardWindow::kProjectBasePort, host, port);
    EXPECT_EQ(port, c.project) << c.text;
  }
}

TEST_F(VexoStandardWindowLinksTest, BothLinksConnectToTheInstanceAndTheServerBecomesTheDefault) {
  if (testing::RunInOwnProcess()) return;
  InstanceServers servers(DaemonWords());
  ASSERT_TRUE(servers.IsOk()) << "no simulator instance has free ports";
  ASSERT_TRUE(servers.StartAll()) << servers.Outputs();
  ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w = MakeWindow();
  ASSERT_NE(w, nullptr);
  const std::string text = Text(servers.Instance());
  const korvel::MessageRef probe(new korvel::Message(1));

  BatchCounter batches(*w);
  w->ConnectTo(text.c_str());
  EXPECT_TRUE(w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_TRUE(w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_STREQ(w->GetCurrentServerText().Cstr(), text.c_str());
  EXPECT_STREQ(w->GetReconnectTarget().Cstr(), text.c_str());
  // Connecting is not connected: messages for the links are dropped.
  EXPECT_EQ(w->SendMessageToNetwork(probe, kMixerLinkTag), korvel::B_ERROR);
  EXPECT_EQ(w->SendMessageToNetwork(probe, kProjectServerLinkTag), korvel::B_ERROR);

  ASSERT_TRUE(WaitUntil(servers, [&] { return BothConnected(*w); })) << servers.Outputs();
  EXPECT_FALSE(w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_FALSE(w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_TRUE(w->IsConnectedOrConnecting());
  EXPECT_TRUE(w->IsMixerGatewayConnected());
  EXPECT_TRUE(w->IsAutomationGatewayConnected());
  korvel::Message saved;
  ASSERT_EQ(LoadMessageFromRegistry("defaultserver", saved), korvel::B_NO_ERROR);
  korvel::String server;
  ASSERT_EQ(saved.FindString("defaultserver", server), korvel::B_NO_ERROR);
  EXPECT_STREQ(server.Cstr(), text.c_str());
  EXPECT_EQ(w->GetMenuAction("Disconnect All")->text().toStdString(), "Reconnect All");
  EXPECT_FALSE(w->GetNetworkIndicators()->isHidden());
  EXPECT_TRUE(w->GetPingTimer()->isActive());
  EXPECT_EQ(w->GetPingTimer()->interval(), 2000);
  // Each tag goes to its own link; an unknown tag and the host link (not connected) refuse.
  EXPECT_EQ(w->SendMessageToNetwork(probe, kMixerLinkTag), korvel::B_NO_ERROR);
  EXPECT_EQ(w->SendMessageToNetwork(probe, kProjectServerLinkTag), korvel::B_NO_ERROR);
  EXPECT_EQ(w->SendMessageToNetwork(probe, kHostDaemonLinkTag), korvel::B_ERROR);
  EXPECT_EQ(w->SendMessageToNetwork(probe, NetworkLinkTag(3)), korvel::B_ERROR);
  // Both servers answer what the window's gateways asked for on connecting.
  ASSERT_TRUE(WaitUntil(servers, [&] { return batches.mixer > 0 && batches.project > 0; }))
      << batches.mixer << " " << batches.project;
}

}  // namespace
}  // namespace vexo
