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
#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using testing::ApplicationDeleter;
using testing::InstanceServers;
using testing::Accepts;
using testing::BothConnected;
using testing::BatchCounter;
using testing::WindowLinksTest;
using testing::MakeWindow;
using testing::Text;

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

class VexoStandardWindowLinksTest : public WindowLinksTest {};

// The message boxes the window has shown, by title.
std::vector<VexoMessageBox*> Boxes(const QString& title) {
  std::vector<VexoMessageBox*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    VexoMessageBox* box = qobject_cast<VexoMessageBox*>(w);
    if (box != nullptr && box->isVisible() && box->windowTitle() == title) found.push_back(box);
  }
  return found;
}

// Waits for the n-th attempt to be pending.
bool WaitForPendingAttempt(const VexoStandardWindow& w, korvel::uint32 n, int ms = 20000) {
  return testing::WaitFor([&] { return w.IsReconnectPending() && w.GetReconnectAttempts() == n; },
                          ms);
}

TEST_F(VexoStandardWindowLinksTest, ServerTextsNameTheHostAndTheInstancePorts) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(StartWindow(false));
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
    _w->GetHostAndPortFromString(c.text, VexoStandardWindow::kMixerBasePort, host, port);
    EXPECT_STREQ(host.Cstr(), c.host) << c.text;
    EXPECT_EQ(port, c.mixer) << c.text;
    _w->GetHostAndPortFromString(c.text, VexoStandardWindow::kProjectBasePort, host, port);
    EXPECT_EQ(port, c.project) << c.text;
  }
}

TEST_F(VexoStandardWindowLinksTest, BothLinksConnectToTheInstanceAndTheServerBecomesTheDefault) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  const std::string text = Text(_servers->Instance());
  const korvel::MessageRef probe(new korvel::Message(1));

  _w->ConnectTo(text.c_str());
  EXPECT_TRUE(_w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_TRUE(_w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_STREQ(_w->GetCurrentServerText().Cstr(), text.c_str());
  EXPECT_STREQ(_w->GetReconnectTarget().Cstr(), text.c_str());
  // Connecting is not connected: messages for the links are dropped.
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kMixerLinkTag), korvel::B_ERROR);
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kProjectServerLinkTag), korvel::B_ERROR);

  ASSERT_TRUE(WaitUntil(*_servers, [&] { return BothConnected(*_w); })) << _servers->Outputs();
  EXPECT_FALSE(_w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_FALSE(_w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_TRUE(_w->IsConnectedOrConnecting());
  EXPECT_TRUE(_w->IsMixerGatewayConnected());
  EXPECT_TRUE(_w->IsAutomationGatewayConnected());
  // The access ping of this connection comes back from the project server.
  EXPECT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));
  korvel::Message saved;
  ASSERT_EQ(LoadMessageFromRegistry("defaultserver", saved), korvel::B_NO_ERROR);
  korvel::String server;
  ASSERT_EQ(saved.FindString("defaultserver", server), korvel::B_NO_ERROR);
  EXPECT_STREQ(server.Cstr(), text.c_str());
  EXPECT_EQ(_w->GetMenuAction("Disconnect All")->text().toStdString(), "Reconnect All");
  EXPECT_FALSE(_w->GetNetworkIndicators()->isHidden());
  EXPECT_TRUE(_w->GetPingTimer()->isActive());
  EXPECT_EQ(_w->GetPingTimer()->interval(), 2000);
  // Each tag goes to its own link; an unknown tag and the host link (not connected) refuse.
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kMixerLinkTag), korvel::B_NO_ERROR);
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kProjectServerLinkTag), korvel::B_NO_ERROR);
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kHostDaemonLinkTag), korvel::B_ERROR);
  EXPECT_EQ(_w->SendMessageToNetwork(probe, NetworkLinkTag(3)), korvel::B_ERROR);
  // Both servers answer on their own links.
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w, *_batches));
}

TEST_F(VexoStandardWindowLinksTest, LosingOneServerTakesBothLinksDownAndTheAttemptsBackOff) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  const std::string text = Text(_servers->Instance());
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  const korvel::MessageRef probe(new korvel::Message(1));

  // mixerd goes: the project link, still up at cued, goes down with the mixer link; the window
  // tries again at once, fails, and waits 2 s before the next attempt.
  ASSERT_TRUE(_servers->StopMixerd());
  ASSERT_TRUE(WaitForPendingAttempt(*_w, 2)) << _w->GetReconnectAttempts();
  EXPECT_EQ(_w->GetReconnectTimer()->interval(), 2000);
  EXPECT_TRUE(_w->GetReconnectTimer()->isActive());
  EXPECT_FALSE(_w->IsLinkConnected(kMixerLinkTag));
  EXPECT_FALSE(_w->IsLinkConnected(kProjectServerLinkTag));
  EXPECT_FALSE(_w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_FALSE(_w->IsMixerGatewayConnected());
  EXPECT_FALSE(_w->IsAutomationGatewayConnected());
  EXPECT_TRUE(_w->IsConnectedOrConnecting());
  EXPECT_FALSE(_w->GetPingTimer()->isActive());
  EXPECT_TRUE(_w->GetNetworkIndicators()->isHidden());
  EXPECT_EQ(_w->GetMenuAction("Disconnect All")->text().toStdString(), "Disconnect All");
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kMixerLinkTag), korvel::B_ERROR);
  EXPECT_EQ(_w->SendMessageToNetwork(probe, kProjectServerLinkTag), korvel::B_ERROR);
  EXPECT_STREQ(_w->GetReconnectTarget().Cstr(), text.c_str());
  EXPECT_STREQ(_w->GetCurrentServerText().Cstr(), text.c_str());

  // Each further failure waits one second longer, up to 5 s. The test does not wait the delays
  // out: it runs the timer's slot itself, which the pending timer then finds already done.
  for (const auto& step : {std::make_pair(3u, 3000), std::make_pair(4u, 4000),
                           std::make_pair(5u, 5000), std::make_pair(6u, 5000)}) {
    _w->AutoReconnectTimeout();
    EXPECT_FALSE(_w->IsReconnectPending());
    ASSERT_TRUE(WaitForPendingAttempt(*_w, step.first)) << _w->GetReconnectAttempts();
    EXPECT_EQ(_w->GetReconnectTimer()->interval(), step.second) << step.first;
  }

  // mixerd is back: with both servers answering the counter starts afresh, and the next loss
  // retries at once.
  ASSERT_TRUE(_servers->StartMixerd()) << _servers->Outputs();
  _w->AutoReconnectTimeout();
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w, *_batches));
  EXPECT_EQ(_w->GetReconnectAttempts(), 0u);
  ASSERT_TRUE(_servers->StopCued());
  ASSERT_TRUE(WaitForPendingAttempt(*_w, 2)) << _w->GetReconnectAttempts();
  EXPECT_EQ(_w->GetReconnectTimer()->interval(), 2000);

  // In cued's place a peer that never sends: the mixer link delivers, the project link does not,
  // so when the project link is lost the counter goes on.
  PeerServer silent(_servers->Ports().cued, false);
  ASSERT_TRUE(silent.IsOk());
  const int mixerBatches = _batches->mixer;
  _w->AutoReconnectTimeout();
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return BothConnected(*_w) && _batches->mixer > mixerBatches;
  })) << _servers->Outputs();
  EXPECT_EQ(_w->GetReconnectAttempts(), 2u);
  silent.DropAll();
  ASSERT_TRUE(WaitForPendingAttempt(*_w, 3)) << _w->GetReconnectAttempts();
  EXPECT_EQ(_w->GetReconnectTimer()->interval(), 3000);
}

TEST_F(VexoStandardWindowLinksTest, DisconnectStopsReconnectingAndReconnectAllReconnectsAtOnce) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  const std::string text = Text(_servers->Instance());
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());

  // "Reconnect All" while connected: both links go down and this window connects again at once.
  QAction* all = _w->GetMenuAction("Disconnect All");
  ASSERT_EQ(all->text().toStdString(), "Reconnect All");
  // The entry is enabled only while the host link is up, which this window has not: its slot is
  // called directly.
  _w->ReconnectAll();
  EXPECT_TRUE(_w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_TRUE(_w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_FALSE(_w->IsReconnectPending());
  EXPECT_STREQ(_w->GetReconnectTarget().Cstr(), text.c_str());
  EXPECT_EQ(_w->GetReconnectAttempts(), 1u);
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w, *_batches));
  EXPECT_EQ(_w->GetReconnectAttempts(), 0u);

  // "Disconnect" while a delayed attempt is pending: the pending slot finds nothing to do.
  ASSERT_TRUE(_servers->StopMixerd());
  ASSERT_TRUE(WaitForPendingAttempt(*_w, 2));
  _w->GetMenuAction("Disconnect")->trigger();
  EXPECT_STREQ(_w->GetReconnectTarget().Cstr(), "");
  EXPECT_EQ(_w->GetReconnectAttempts(), 0u);
  EXPECT_STREQ(_w->GetCurrentServerText().Cstr(), text.c_str());
  ASSERT_TRUE(_servers->StartMixerd());
  _w->AutoReconnectTimeout();
  EXPECT_FALSE(_w->IsReconnectPending());
  EXPECT_FALSE(_w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_FALSE(_w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_FALSE(_w->IsConnectedOrConnecting());

  // "Disconnect All" while only connecting: the user's disconnect.
  _w->ConnectTo(text.c_str());
  ASSERT_EQ(all->text().toStdString(), "Disconnect All");
  _w->ReconnectAll();
  EXPECT_STREQ(_w->GetReconnectTarget().Cstr(), "");
  EXPECT_FALSE(_w->IsLinkConnecting(kMixerLinkTag));
  EXPECT_FALSE(_w->IsConnectedOrConnecting());
  // Nothing comes back of the dropped attempt.
  const int mixerBatches = _batches->mixer;
  for (int i = 0; i < 20; i++) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(_w->IsLinkConnected(kMixerLinkTag));
  EXPECT_EQ(_batches->mixer, mixerBatches);
}

TEST_F(VexoStandardWindowLinksTest, AHiddenWindowKeepsItsMixerGatewayDisconnectedUntilShown) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(false));
  _w->ConnectTo(Text(_servers->Instance()).c_str());
  // A ping's answer comes after the answers to anything sent before it.
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w, *_batches));
  EXPECT_TRUE(_w->IsAutomationGatewayConnected());
  EXPECT_FALSE(_w->IsMixerGatewayConnected());
  // The window's own subscriptions stayed with the disconnected gateway: only the pong came.
  EXPECT_EQ(_batches->mixerCodes, std::vector<uint32>{korvel::PR_RESULT_PONG});

  _w->show();
  EXPECT_TRUE(_w->IsMixerGatewayConnected());
  // Shown, the gateway sends the window's subscriptions, and mixerd answers with values.
  const auto hasValues = [&] {
    return std::count(_batches->mixerCodes.begin(), _batches->mixerCodes.end(),
                      MIXER_REPLY_VALUES_UPDATED) > 0;
  };
  ASSERT_TRUE(WaitUntil(*_servers, hasValues)) << _batches->mixerCodes.size();
  _w->hide();
  EXPECT_FALSE(_w->IsMixerGatewayConnected());
  EXPECT_TRUE(_w->IsLinkConnected(kMixerLinkTag));
  _w->show();
  EXPECT_TRUE(_w->IsMixerGatewayConnected());
}

TEST_F(VexoStandardWindowLinksTest, ServerTextsWithoutAHostSetNoLinkUp) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  for (const char* text : {"", ":3"}) {
    _w->ConnectTo(text);
    EXPECT_FALSE(_w->IsLinkConnecting(kMixerLinkTag)) << text;
    EXPECT_FALSE(_w->IsLinkConnecting(kProjectServerLinkTag)) << text;
    EXPECT_STREQ(_w->GetReconnectTarget().Cstr(), "") << text;
    EXPECT_STREQ(_w->GetCurrentServerText().Cstr(), text);
    EXPECT_FALSE(_w->IsConnectedOrConnecting()) << text;
  }
}

// Peers that misbehave on both ports of an instance.
TEST_F(VexoStandardWindowLinksTest, PeersThatCloseAtOnceOrSendWhatNoLinkExpectsAreSurvived) {
  if (testing::RunInOwnProcess()) return;
  const korvel::uint32 instance = testing::FreeInstance();
  ASSERT_NE(instance, 0u);
  const kzgrxd::InstancePorts ports = kzgrxd::GetInstancePorts(instance);
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  {
    // Servers that accept and close: every attempt fails, and the attempts back off.
    PeerServer mixer(ports.mixerd, true);
    PeerServer project(ports.cued, true);
    ASSERT_TRUE(mixer.IsOk() && project.IsOk());
    _w->ConnectTo(Text(instance).c_str());
    ASSERT_TRUE(WaitForPendingAttempt(*_w, 2));
    EXPECT_GE(mixer.Accepted() + project.Accepted(), 1);
    _w->AutoReconnectTimeout();
    ASSERT_TRUE(WaitForPendingAttempt(*_w, 3));
    EXPECT_EQ(_w->GetReconnectTimer()->interval(), 3000);
    _w->GetMenuAction("Disconnect")->trigger();
    _w->AutoReconnectTimeout();
  }
  {
    // Servers that answer with messages of types nobody asked for keep their links up.
    std::vector<korvel::MessageRef> odd;
    for (uint32 code : {0u, 0x7a7a7a7au, 1u}) {
      korvel::MessageRef m(new korvel::Message(code));
      (void)m()->AddString("x", "y");
      (void)m()->AddInt32("n", -5);
      odd.push_back(m);
    }
    const std::string bytes = Framed(odd);
    PeerServer mixer(ports.mixerd, false, bytes);
    PeerServer project(ports.cued, false, bytes);
    ASSERT_TRUE(mixer.IsOk() && project.IsOk());
    _w->ConnectTo(Text(instance).c_str());
    ASSERT_TRUE(testing::WaitFor(
        [&] { return BothConnected(*_w) && _batches->mixer > 0 && _batches->project > 0; }));
    EXPECT_TRUE(BothConnected(*_w));
    EXPECT_EQ(_w->GetReconnectAttempts(), 0u);
    _w->GetMenuAction("Disconnect")->trigger();
  }
  {
    // Bytes that are no message at all end the link; the window reconnects.
    const std::string junk(64, '\xff');
    PeerServer mixer(ports.mixerd, false, junk);
    PeerServer project(ports.cued, false, junk);
    ASSERT_TRUE(mixer.IsOk() && project.IsOk());
    _w->ConnectTo(Text(instance).c_str());
    ASSERT_TRUE(WaitForPendingAttempt(*_w, 2));
    EXPECT_FALSE(BothConnected(*_w));
    _w->GetMenuAction("Disconnect")->trigger();
    _w->AutoReconnectTimeout();
  }
}

// The offer to start the simulator, when the first connect to this computer fails: a table of
// server texts, how they were chosen, and what the folder searched holds.
TEST_F(VexoStandardWindowLinksTest,
       AFailedFirstConnectToThisComputerOffersOnceToStartTheSimulator) {
  if (testing::RunInOwnProcess()) return;
  if (Accepts(14001) || Accepts(14002)) {
    GTEST_SKIP() << "a server listens on this computer's default ports";
  }
  ApplicationDeleter deleter;
  testing::PrivateFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string marker = folder.Path() + "/started";
  const std::string withScript = folder.Path() + "/script";
  const std::string withFile = folder.Path() + "/file";
  const std::string empty = folder.Path() + "/empty";
  for (const std::string& f : {withScript, withFile, empty}) ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
  {
    std::ofstream script(withScript + "/VirtualKZ");
    script << "#!/bin/sh\necho started > '" << marker << "'\n";
  }
  ASSERT_EQ(chmod((withScript + "/VirtualKZ").c_str(), 0700), 0);
  {
    std::ofstream file(withFile + "/VirtualKZ");
    file << "not a program\n";
  }
  ASSERT_EQ(chmod((withFile + "/VirtualKZ").c_str(), 0600), 0);

  enum Expect { kNone, kOffer, kNotPresent };
  enum Answer { kNo, kYes };
  const struct {
    const char* text;
    bool picked;
    std::string folder;
    Expect expect;
    Answer answer;
    bool started;      // the marker appears
    bool launchError;  // the launch error box
  } kCases[] = {
      {"127.0.0.1", true, withScript, kOffer, kYes, true, false},
      {"127.0.0.1", true, withScript, kOffer, kNo, false, false},
      {"127.0.0.1", true, withFile, kOffer, kYes, false, true},
      {"127.0.0.1", true, empty, kNotPresent, kNo, false, false},
      {"127.0.0.1", false, withScript, kNone, kNo, false, false},
      {"localhost", true, withScript, kNone, kNo, false, false},
      {"127.0.0.1:0", true, withScript, kNone, kNo, false, false},
  };
  const QString offerTitle = QStringLiteral("VirtualKZ Launch Offer");
  const QString absentTitle = QStringLiteral("VirtualKZ Not Present");
  const QString errorTitle = QStringLiteral("VirtualKZ Launch Error");
  for (const auto& c : kCases) {
    const std::string what = std::string(c.text) + (c.picked ? " picked" : "") + " in " + c.folder;
    (void)unlink(marker.c_str());
    VexoStandardWindow::SetSimulatorFolder(QString::fromStdString(c.folder));
    std::unique_ptr<VexoStandardWindow> w = MakeWindow();
    ASSERT_NE(w, nullptr);
    if (c.picked) {
      w->ConnectToPickedServer(c.text);
    } else {
      w->ConnectTo(c.text);
    }
    // The immediate retry fails without a second offer; the next attempt waits.
    ASSERT_TRUE(WaitForPendingAttempt(*w, 2)) << what;
    const std::vector<VexoMessageBox*> offers = Boxes(offerTitle);
    const std::vector<VexoMessageBox*> absent = Boxes(absentTitle);
    EXPECT_EQ(offers.size(), c.expect == kOffer ? 1u : 0u) << what;
    EXPECT_EQ(absent.size(), c.expect == kNotPresent ? 1u : 0u) << what;
    if (c.expect == kNotPresent && absent.size() == 1) {
      const std::string body = absent[0]->text().toStdString();
      EXPECT_NE(body.find("It appears that VirtualKZ isn't running."), std::string::npos) << body;
      EXPECT_NE(body.find("it's not in the directory where the Vantrel executable is."),
                std::string::npos)
          << body;
      absent[0]->button(QMessageBox::Ok)->click();
    }
    if (offers.size() == 1) {
      EXPECT_NE(offers[0]->text().toStdString().find("Would you like me to launch VirtualKZ now?"),
                std::string::npos);
      offers[0]->button(c.answer == kYes ? QMessageBox::Yes : QMessageBox::No)->click();
    }
    if (c.started) {
      EXPECT_TRUE(testing::WaitFor([&] { return access(marker.c_str(), F_OK) == 0; })) << what;
    }
    const std::vector<VexoMessageBox*> errors = Boxes(errorTitle);
    EXPECT_EQ(errors.size(), c.launchError ? 1u : 0u) << what;
    for (VexoMessageBox* box : errors) {
      EXPECT_NE(box->text().toStdString().find("There was an error launching VirtualKZ.\n\nSo, if"),
                std::string::npos);
      box->button(QMessageBox::Ok)->click();
    }
    if (!c.started) {
      EXPECT_NE(access(marker.c_str(), F_OK), 0) << what;
    }
    // The box went with its answer; the reconnection goes on without offering again.
    w->AutoReconnectTimeout();
    ASSERT_TRUE(WaitForPendingAttempt(*w, 3)) << what;
    EXPECT_TRUE(Boxes(offerTitle).empty()) << what;
    EXPECT_TRUE(Boxes(absentTitle).empty()) << what;
  }
  VexoStandardWindow::SetSimulatorFolder(QString());
}

// A window that notes what the answers to its value requests led to.
class AnswerRecordingWindow : public VexoStandardWindow {
 public:
  AnswerRecordingWindow(const korvel::Queue<korvel::String>& args, uint32 mask)
      : VexoStandardWindow(WindowTypeCode('9'), args, mask, nullptr, Qt::WindowFlags()) {}
  void ShowTrackFromTopDialog(int32 player, int32 cueListID, int32 nextEntryIndex,
                              const QString&) override {
    calls.push_back("trackfromtop " + std::to_string(player) + " " + std::to_string(cueListID) +
                    " " + std::to_string(nextEntryIndex));
  }
  void SaveGRXTroubleshootingInfo(const ConfigRef& config) override {
    calls.push_back(config() != nullptr ? "config" : "null config");
  }
  void SaveGRXTroubleshootingInfoAux() override { calls.push_back("without config"); }
  static VexoStandardWindow* Create(const korvel::Queue<korvel::String>& args, uint32 mask) {
    return new AnswerRecordingWindow(args, mask);
  }
  std::vector<std::string> calls;
};

// Collects the lines logged while it exists.
class LineCatcher : public korvel::LogLineCallback {
 public:
  void LogLine(long, int level, const char* text) override {
    lines.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> lines;
};

TEST_F(VexoStandardWindowLinksTest, TheAnswersToTheWindowsValueRequestsGoByTag) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('9'), AnswerRecordingWindow::Create), 0);
  ASSERT_NO_FATAL_FAILURE(StartWindow(false));
  AnswerRecordingWindow* w = dynamic_cast<AnswerRecordingWindow*>(_w.get());
  ASSERT_NE(w, nullptr);
  korvel::LogCallbackRef catcherRef(new LineCatcher);
  LineCatcher* catcher = static_cast<LineCatcher*>(catcherRef());
  ASSERT_EQ(korvel::PutLogCallback(catcherRef), 0);

  ConfigRef filled(new Config);
  (void)filled()->GetSingleMappings().Put(ControlPointAddress(kz::Input), IndexRangeSet());
  const ControlPointAddress list3(kz::Automation, kz::Active, kz::CueList, kz::ID, 3);
  const ControlPointAddress next3(kz::Automation, kz::Next, kz::CueEntry, kz::Index, 3);
  const ControlPointAddress config(kz::System, kz::Config);
  ControlPointValue filledConfig;
  filledConfig.SetConfig(filled);
  ControlPointValue emptyConfig;
  emptyConfig.SetConfig(ConfigRef(new Config));
  const struct {
    const char* tag;
    std::vector<std::pair<ControlPointAddress, ControlPointValue>> answers;
    bool noSets;
    std::vector<std::string> calls;
    bool logged;
  } kCases[] = {
      {"trackfromtop3",
       {{list3, MakeInt32Value(17)}, {next3, MakeInt32Value(4)}},
       false,
       {"trackfromtop 3 17 4"},
       false},
      {"trackfromtop3", {{next3, MakeInt32Value(4)}}, false, {}, false},
      {"trackfromtop3",
       {{list3, MakeFloatValue(17)}, {next3, MakeInt32Value(4)}},
       false,
       {},
       false},
      {"trackfromtop4",
       {{list3, MakeInt32Value(17)}, {next3, MakeInt32Value(4)}},
       false,
       {},
       false},
      {"trackfromtop", {{list3, MakeInt32Value(17)}, {next3, MakeInt32Value(4)}}, false, {}, false},
      {"trackfromtop3x",
       {{list3, MakeInt32Value(17)}, {next3, MakeInt32Value(4)}},
       false,
       {},
       false},
      {"trackfromtop3", {{list3, MakeInt32Value(17)}, {next3, MakeInt32Value(4)}}, true, {}, false},
      {"grxtroubleshoot", {{config, filledConfig}}, false, {"config"}, false},
      {"grxtroubleshoot", {{config, emptyConfig}}, false, {"without config"}, true},
      {"grxtroubleshoot", {{config, MakeInt32Value(1)}}, false, {"without config"}, true},
      {"grxtroubleshoot", {}, false, {"without config"}, true},
      {"grxtroubleshoot", {}, true, {}, false},
      {"somethingelse", {{config, filledConfig}}, false, {}, false},
  };
  const std::string kLine = "2 GRX Troubleshooter:  Couldn't get Config from server";
  for (const auto& c : kCases) {
    w->calls.clear();
    catcher->lines.clear();
    ListAddressSet addresses;
    ListValueSet values;
    for (const auto& a : c.answers) {
      ASSERT_EQ(addresses.AddAddress(a.first), 0);
      ASSERT_EQ(values.AddValue(a.second), 0);
    }
    w->ControlPointValuesRequestResultsReturned(c.tag, c.noSets ? nullptr : &addresses,
                                                c.noSets ? nullptr : &values);
    EXPECT_EQ(w->calls, c.calls) << c.tag << " " << c.answers.size();
    catcherRef()->Flush();
    const bool logged =
        std::find(catcher->lines.begin(), catcher->lines.end(), kLine) != catcher->lines.end();
    EXPECT_EQ(logged, c.logged) << c.tag;
  }
  (void)korvel::RemoveLogCallback(catcherRef);

  // A real request on the mixer link: mixerd's answer reaches the window under its tag.
  ASSERT_NO_FATAL_FAILURE(StartServers());
  w->show();
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  w->calls.clear();
  ControlPointAddressSetRef asked(new SingleAddressSet(config));
  ASSERT_EQ(
      w->GetMixerControlPointGateway()->RequestControlPointValues("grxtroubleshoot", asked, 0, w),
      0);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !w->calls.empty(); }));
  EXPECT_EQ(w->calls.size(), 1u);
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('9'), nullptr), 0);
}

}  // namespace
}  // namespace vexo
