// The console window's host link against a real host daemon (the built console executable in
// its daemon mode), offscreen: window state shared between windows, window commands, losing and
// restarting the daemon; and the dispatch, migrations and delayed upload on their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/build/VantrelTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/system/PortTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using testing::WaitFor;

constexpr uint32 kType = WindowTypeCode('9');

korvel::Queue<korvel::String> Arguments() {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String(VANTREL_EXECUTABLE));
  return args;
}

using testing::HostSetup;
using testing::StartHostd;
using testing::gNow;
using testing::gStarts;

// A window that records the window states it sees and what the host daemon asks of it.
class HostWindow : public VexoStandardWindow {
 public:
  HostWindow(const korvel::Queue<korvel::String>& args, uint32 mask)
      : VexoStandardWindow(kType, args, mask, nullptr, Qt::WindowFlags()) {}
  void AuxAutomationWatcherEntryUpdated(const korvel::String& path, const korvel::MessageRef& node,
                                        void* tag) override {
    if (tag == kHostWatcherTag) states[path.Cstr()].push_back(node);
    VexoStandardWindow::AuxAutomationWatcherEntryUpdated(path, node, tag);
  }
  void RescanAccessPoliciesFile() override { rescans++; }
  void LoadGlobalPreferencesFromRegistry() override { reloads++; }
  void QueueHostPong(korvel::MessageRef) override { pongs++; }
  void CustomUtilityButtonCommandReceived(korvel::MessageRef) override { buttonCommands++; }
  void MessageReceivedFromAutomation(korvel::MessageRef msg) override {
    fromProject.push_back(msg()->what);
  }
  using VexoStandardWindow::NoteServerText;
  using VexoStandardWindow::SetLinkState;

  static VexoStandardWindow* Create(const korvel::Queue<korvel::String>& args, uint32 mask) {
    return new HostWindow(args, mask);
  }
  // StatesOf: the states seen of the window with session id.
  const std::vector<korvel::MessageRef>& StatesOf(int32 id) {
    for (auto& s : states) {
      const std::string suffix = "/" + std::to_string(id) + "/vexo";
      if (s.first.size() > suffix.size() &&
          s.first.compare(s.first.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return s.second;
      }
    }
    return none;
  }

  std::map<std::string, std::vector<korvel::MessageRef>> states;
  std::vector<korvel::MessageRef> none;
  std::vector<uint32> fromProject;
  int rescans = 0, reloads = 0, pongs = 0, buttonCommands = 0;
};

struct ScopedHostWindowType {
  ScopedHostWindowType() { (void)SetVexoWindowCreator(kType, &HostWindow::Create); }
  ~ScopedHostWindowType() { (void)SetVexoWindowCreator(kType, nullptr); }
};

// StartedHostd: the test's host daemon is started and takes connections.
bool StartedHostd(HostSetup& setup) {
  StartHostd(korvel::String(VANTREL_EXECUTABLE));
  return WaitFor([&] { return testing::Accepts(setup.home.TestPort()); });
}

std::unique_ptr<HostWindow> MakeWindow() {
  return std::unique_ptr<HostWindow>(
      dynamic_cast<HostWindow*>(CreateVexoWindow(Arguments(), kType, kAllWindowTypesMask)));
}

using testing::ApplicationDeleter;

// RunStatusUpdate: asks for a status update of each window and returns once it ran.
void RunStatusUpdate(std::initializer_list<HostWindow*> windows) {
  for (HostWindow* w : windows) w->ScheduleUpdateWindowStatus();
  bool done = false;
  QTimer::singleShot(0, [&] { done = true; });
  ASSERT_TRUE(WaitFor([&] { return done; }));
}

// Connected: the window's host link is up and the daemon told the window its ID.
bool Connected(HostWindow& w) {
  return w.IsLinkConnected(kHostDaemonLinkTag) && w.GetWindowID() >= 0;
}

// SendToWindow: msg through from's host daemon to the window of session id (-1: every other).
void SendToWindow(HostWindow& from, uint32 what, int32 id,
                  const std::vector<std::pair<const char*, const char*>>& strings = {}) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(what);
  if (id >= 0) {
    ASSERT_EQ(0, msg()->AddString(korvel::PR_NAME_KEYS, ("/*/" + std::to_string(id)).c_str()));
  }
  for (const auto& s : strings) ASSERT_EQ(0, msg()->AddString(s.first, s.second));
  ASSERT_EQ(0, from.GetHostProjectGateway()->SendMessageToGateway(msg, nullptr));
}

std::string RegistryKey() { return "wintype_" + std::to_string(kType); }

// A project server stand-in: a loopback listener on the project port of a free instance.
struct ProjectServerStandIn {
  ProjectServerStandIn() {
    for (int n = 1 + static_cast<int>(getpid() % 97); instance == 0 && n <= 100; n++) {
      if (korvel::testing::IsPortFreeEverywhere(14002 + 100 * n)) {
        socket = korvel::CreateAcceptingSocket(static_cast<korvel::uint16>(14002 + 100 * n), 5,
                                               nullptr, korvel::KORVEL_LOOPBACK_IP);
        if (socket >= 0) instance = n;
      }
    }
    if (socket >= 0) (void)korvel::SetSocketBlockingEnabled(socket, false);
  }
  ~ProjectServerStandIn() {
    if (peer >= 0) korvel::CloseSocket(peer);
    if (socket >= 0) korvel::CloseSocket(socket);
  }
  // Accepted: whether a client has connected (it is kept open).
  bool Accepted() {
    if (peer < 0) peer = korvel::Accept(socket);
    return peer >= 0;
  }
  std::string ServerText() const { return "127.0.0.1:" + std::to_string(instance); }
  int instance = 0;
  int socket = -1;
  int peer = -1;
};

TEST(VexoStandardWindowHostLinkTest, WindowsShareTheirStatesAndCommandsThroughTheHostDaemon) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(false);
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  ASSERT_TRUE(StartedHostd(setup));

  std::unique_ptr<HostWindow> a = MakeWindow();
  std::unique_ptr<HostWindow> b = MakeWindow();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The first status update sets the host link up.
  a->ScheduleUpdateWindowStatus();
  b->ScheduleUpdateWindowStatus();
  ASSERT_TRUE(WaitFor([&] { return Connected(*a) && Connected(*b); }));
  EXPECT_NE(a->GetWindowID(), b->GetWindowID());
  EXPECT_NE(a->GetServerID(), -1);
  EXPECT_EQ(a->GetServerID(), b->GetServerID());
  EXPECT_EQ(a->rescans, 1);  // the daemon's server ID was new to the window

  // Each sees the other's state; the state is also in the registry.
  ASSERT_TRUE(WaitFor([&] {
    return !a->StatesOf(b->GetWindowID()).empty() && !b->StatesOf(a->GetWindowID()).empty();
  }));
  const korvel::MessageRef& seen = b->StatesOf(a->GetWindowID()).back();
  ASSERT_TRUE(seen.IsValid());
  EXPECT_EQ(seen()->what, kType);
  korvel::Message saved;
  EXPECT_EQ(0, LoadMessageFromRegistry(RegistryKey().c_str(), saved));
  EXPECT_EQ(saved.what, kType);

  // A quiet upload reaches no other window: the loud one after it is the only new state.
  const size_t before = b->StatesOf(a->GetWindowID()).size();
  a->UploadState(true);
  a->UploadState(false);
  ASSERT_TRUE(WaitFor([&] { return b->StatesOf(a->GetWindowID()).size() > before; }));
  EXPECT_EQ(b->StatesOf(a->GetWindowID()).size(), before + 1);

  // Window commands: minimise and show the receiving window; rescan and reload reach its slots.
  b->ShowWindow();
  ASSERT_TRUE(WaitFor([&] { return b->isVisible(); }));
  SendToWindow(*a, kWindowCommandMinimize, b->GetWindowID());
  ASSERT_TRUE(WaitFor([&] { return (b->GetWindowMode() & kWindowModeMinimized) != 0; }));
  SendToWindow(*a, kWindowCommandShow, b->GetWindowID());
  ASSERT_TRUE(WaitFor([&] {
    return (b->GetWindowMode() & (kWindowModeMinimized | kWindowModeHidden)) == 0 &&
           b->isVisible();
  }));
  SendToWindow(*a, kWindowCommandRescanAccess, b->GetWindowID());
  SendToWindow(*a, kWindowCommandReloadPreferences, b->GetWindowID());
  ASSERT_TRUE(WaitFor([&] { return b->rescans == 2 && b->reloads == 1; }));
  EXPECT_EQ(a->rescans, 1);
  EXPECT_EQ(a->reloads, 0);

  // A migration without a destination reaches every other window, and not the sender.
  // The window that moves connects for real, so it goes to a loopback stand-in.
  ProjectServerStandIn destination;
  const std::string to = destination.ServerText();
  a->NoteServerText("10.1.1.1");
  SendToWindow(*a, kWindowCommandMigrate, -1, {{"vxsw_host", to.c_str()}});
  ASSERT_TRUE(WaitFor([&] { return b->GetCurrentServerText() == to.c_str(); }));
  EXPECT_STREQ(a->GetCurrentServerText().Cstr(), "10.1.1.1");

  // The window that goes down takes its state out of the others' view with it, and the other
  // window keeps its link.
  const int32 gone = a->GetWindowID();
  a->DisconnectFromHost();
  EXPECT_EQ(a->GetWindowID(), -1);
  EXPECT_EQ(a->GetServerID(), -1);
  EXPECT_FALSE(a->IsLinkConnected(kHostDaemonLinkTag));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<korvel::MessageRef>& s = b->StatesOf(gone);
    return !s.empty() && !s.back().IsValid();
  }));
  EXPECT_TRUE(b->IsLinkConnected(kHostDaemonLinkTag));
}

TEST(VexoStandardWindowHostLinkTest, ALostDaemonIsRestartedAndRetriedNoMoreOftenThanEveryFiveSeconds) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(true);
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  std::unique_ptr<HostWindow> a = MakeWindow();
  std::unique_ptr<HostWindow> b = MakeWindow();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  // No daemon yet: the first attempt fails, which starts one; the clock has not moved, so no
  // status update tries again.
  RunStatusUpdate({a.get(), b.get()});
  const korvel::uint64 firstAttempt = a->GetLastHostConnectAttempt();
  EXPECT_EQ(firstAttempt, gNow);
  ASSERT_TRUE(WaitFor([&] { return gStarts >= 2; }));
  ASSERT_TRUE(WaitFor([&] { return testing::Accepts(setup.home.TestPort()); }));
  for (int i = 0; i < 20; i++) RunStatusUpdate({a.get(), b.get()});
  EXPECT_EQ(a->GetLastHostConnectAttempt(), firstAttempt);
  EXPECT_FALSE(a->IsLinkConnected(kHostDaemonLinkTag));
  EXPECT_FALSE(b->IsLinkConnected(kHostDaemonLinkTag));
  EXPECT_EQ(gStarts, 2);
  // The windows keep working without it.
  EXPECT_EQ(a->GetStatusString().toStdString(), "Not connected.");

  // Exactly five seconds later is still too early; just after, the next update connects.
  gNow += 5000000;
  RunStatusUpdate({a.get(), b.get()});
  EXPECT_EQ(a->GetLastHostConnectAttempt(), firstAttempt);
  gNow += 1;
  RunStatusUpdate({a.get(), b.get()});
  EXPECT_EQ(a->GetLastHostConnectAttempt(), gNow);
  ASSERT_TRUE(WaitFor([&] { return Connected(*a) && Connected(*b); }));
  const korvel::int64 firstServer = a->GetServerID();

  // The daemon dies: both windows lose it, start another, and wait their five seconds again.
  setup.KillHostd();
  ASSERT_TRUE(WaitFor([&] {
    return !a->IsLinkConnected(kHostDaemonLinkTag) && !b->IsLinkConnected(kHostDaemonLinkTag);
  }));
  EXPECT_EQ(a->GetWindowID(), -1);
  ASSERT_TRUE(WaitFor([&] { return gStarts >= 4; }));
  ASSERT_TRUE(WaitFor([&] { return testing::Accepts(setup.home.TestPort()); }));
  const korvel::uint64 lastAttempt = a->GetLastHostConnectAttempt();
  RunStatusUpdate({a.get(), b.get()});
  EXPECT_EQ(a->GetLastHostConnectAttempt(), lastAttempt);
  EXPECT_FALSE(a->IsLinkConnected(kHostDaemonLinkTag));
  gNow += 5000001;
  RunStatusUpdate({a.get(), b.get()});
  ASSERT_TRUE(WaitFor([&] { return Connected(*a) && Connected(*b); }));
  // A new daemon: the access login is rescanned for it.
  EXPECT_NE(a->GetServerID(), firstServer);
  EXPECT_EQ(a->rescans, 2);
  setup.KillHostd();
}


TEST(VexoStandardWindowHostLinkTest, TheHostDaemonIsAskedToLogTheProjectServerOnceAllLinksAreUp) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(false);
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  ProjectServerStandIn server;
  ASSERT_NE(server.instance, 0);
  ASSERT_TRUE(StartedHostd(setup));
  std::unique_ptr<HostWindow> w = MakeWindow();
  ASSERT_NE(w, nullptr);

  // Both server links are up before the host link: its coming up sends the request, with the
  // host part and the project port of the server text.
  w->ConnectTo(server.ServerText().c_str());
  w->SetLinkState(kMixerLinkTag, false, true);
  w->SetLinkState(kProjectServerLinkTag, false, true);
  w->SendStartLoggingMessageToHostd();  // the host link is down: nothing goes
  RunStatusUpdate({w.get()});
  ASSERT_TRUE(WaitFor([&] { return Connected(*w); }));
  ASSERT_TRUE(WaitFor([&] { return server.Accepted(); }));
}

korvel::MessageRef Parameters(const char* root, korvel::int64 serverID) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(korvel::PR_RESULT_PARAMETERS);
  if (root != nullptr) {
    EXPECT_EQ(0, msg()->AddString(korvel::PR_NAME_SESSION_ROOT, root));
  }
  if (serverID != -2) {
    EXPECT_EQ(0, msg()->AddInt64("serverid", serverID));
  }
  return msg;
}

TEST(VexoStandardWindowHostLinkTest, HostMessagesGoToTheirHandlersAndBadOnesChangeNothing) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(false);
  VexoStandardWindow::SetHostDaemonAccess(nullptr, nullptr);  // no link at all
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  std::unique_ptr<HostWindow> w = MakeWindow();
  ASSERT_NE(w, nullptr);

  // Parameters: the window ID from the root's second part; a rescan for each new server ID.
  struct Case {
    const char* root;  // null: none
    korvel::int64 serverID;  // -2: none
    int32 windowID;
    int rescans;
  };
  const Case cases[] = {
      {"/127.0.0.1/17", 5, 17, 1},  {"/127.0.0.1/18", 5, 18, 1},
      {"/127.0.0.1", 5, 18, 1},     {"", 5, 18, 1},
      {nullptr, 6, 18, 2},          {"/127.0.0.1/4", -2, 4, 3},
      {"/127.0.0.1/4", -2, 4, 3},   {"//127.0.0.1//9/x", 7, 9, 4},
  };
  for (const Case& c : cases) {
    w->MessageReceivedFromHost(Parameters(c.root, c.serverID));
    const std::string label = std::string(c.root ? c.root : "(none)") + " " + std::to_string(c.serverID);
    EXPECT_EQ(w->GetWindowID(), c.windowID) << label;
    EXPECT_EQ(w->rescans, c.rescans) << label;
  }
  EXPECT_EQ(w->GetServerID(), 7);

  // A batch is handled message by message, in order, nested batches too.
  korvel::MessageRef inner = korvel::GetMessageFromPool(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, inner()->AddMessage(korvel::PR_NAME_KEYS,
                                   korvel::GetMessageFromPool(kWindowCommandReloadPreferences)));
  korvel::MessageRef batch = korvel::GetMessageFromPool(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, batch()->AddMessage(korvel::PR_NAME_KEYS,
                                   korvel::GetMessageFromPool(kWindowCommandRescanAccess)));
  ASSERT_EQ(0, batch()->AddMessage(korvel::PR_NAME_KEYS, inner));
  ASSERT_EQ(0, batch()->AddMessage(korvel::PR_NAME_KEYS, Parameters("/h/30", 7)));
  w->MessageReceivedFromHost(batch);
  EXPECT_EQ(w->rescans, 5);
  EXPECT_EQ(w->reloads, 1);
  EXPECT_EQ(w->GetWindowID(), 30);

  // Pongs without a tag go to the pong queue; 'Crew' goes to the project link's handler; the
  // custom-button command to its slot.
  korvel::MessageRef pong = korvel::GetMessageFromPool(korvel::PR_RESULT_PONG);
  w->MessageReceivedFromHost(pong);
  EXPECT_EQ(w->pongs, 1);
  korvel::MessageRef tagged = korvel::GetMessageFromPool(korvel::PR_RESULT_PONG);
  ASSERT_EQ(0, tagged()->AddInt32("pingtag", 3));
  w->MessageReceivedFromHost(tagged);
  EXPECT_EQ(w->pongs, 1);
  w->MessageReceivedFromHost(korvel::GetMessageFromPool(0x43726577));
  EXPECT_EQ(w->fromProject, (std::vector<uint32>{0x43726577}));
  w->MessageReceivedFromHost(korvel::GetMessageFromPool(0x43726582));
  EXPECT_EQ(w->buttonCommands, 1);

  // Null references, unknown codes, node data and batches of junk change nothing of the above.
  w->MessageReceivedFromHost(korvel::MessageRef());
  korvel::MessageRef junk = korvel::GetMessageFromPool(korvel::FourCC("zzzz"));
  ASSERT_EQ(0, junk()->AddString(korvel::PR_NAME_KEYS, "not a message"));
  w->MessageReceivedFromHost(junk);
  korvel::MessageRef odd = korvel::GetMessageFromPool(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, odd()->AddString(korvel::PR_NAME_KEYS, "not a message"));
  w->MessageReceivedFromHost(odd);
  korvel::MessageRef data = korvel::GetMessageFromPool(korvel::PR_RESULT_NODEDATA);
  ASSERT_EQ(0, data()->AddInt32("/127.0.0.1/2/vexo", 5));
  w->MessageReceivedFromHost(data);
  korvel::MessageRef badRoot = Parameters(nullptr, -2);
  ASSERT_EQ(0, badRoot()->AddInt32(korvel::PR_NAME_SESSION_ROOT, 12));
  w->MessageReceivedFromHost(badRoot);
  EXPECT_EQ(w->GetWindowID(), 30);
  EXPECT_EQ(w->rescans, 6);  // the server ID went from 7 to unknown
  EXPECT_EQ(w->reloads, 1);
  EXPECT_EQ(w->pongs, 1);
}

TEST(VexoStandardWindowHostLinkTest, MigrationsMoveTheWindowsTheyMatch) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(false);
  VexoStandardWindow::SetHostDaemonAccess(nullptr, nullptr);
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  struct Case {
    const char* label;
    bool linked;            // a server link connects
    const char* onlyIfHost;  // null: no condition
    const char* host;        // null: disconnect
    const char* target;      // the reconnect target afterwards
  };
  ProjectServerStandIn destination;
  const std::string to = destination.ServerText();
  const Case cases[] = {
      {"unlinked window counts as empty", false, "studio:2", "~", "studio:2"},
      {"unlinked matches the empty text", false, "", "~", "~"},
      {"linked and matching", true, "studio:2", "~", "~"},
      {"linked, another host", true, "studio:3", "~", "studio:2"},
      {"unconditional disconnect", true, nullptr, nullptr, ""},
      {"unconditional move", false, nullptr, "~", "~"},
      {"move to the empty host", true, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HostWindow> w = MakeWindow();
    ASSERT_NE(w, nullptr);
    w->NoteServerText("studio:2");
    // Only the project link's state counts here, whatever the connect set up.
    w->SetLinkState(kMixerLinkTag, false, false);
    w->SetLinkState(kProjectServerLinkTag, c.linked, false);
    korvel::MessageRef msg = korvel::GetMessageFromPool(kWindowCommandMigrate);
    if (c.onlyIfHost != nullptr) {
      ASSERT_EQ(0, msg()->AddString("vxsw_onlyifhost", c.onlyIfHost));
    }
    // "~" stands for a loopback stand-in: a window that moves connects for real.
    const std::string host = (c.host != nullptr && std::string(c.host) == "~") ? to : "";
    if (c.host != nullptr) {
      ASSERT_EQ(0, msg()->AddString("vxsw_host", host.empty() ? c.host : host.c_str()));
    }
    w->MessageReceivedFromHost(msg);
    const std::string target = std::string(c.target) == "~" ? to : c.target;
    EXPECT_STREQ(w->GetReconnectTarget().Cstr(), target.c_str()) << c.label;
  }
}

TEST(VexoStandardWindowHostLinkTest, ABurstOfUploadRequestsGivesOneUploadASecondAfterTheLast) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(true);
  VexoStandardWindow::SetHostDaemonAccess(nullptr, nullptr);
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  std::unique_ptr<HostWindow> w = MakeWindow();
  ASSERT_NE(w, nullptr);
  const std::string key = RegistryKey();
  const std::string file =
      GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false).Cstr() + std::string("/key_") + key;
  auto uploaded = [&] {
    korvel::Message m;
    return LoadMessageFromRegistry(key.c_str(), m) == korvel::B_NO_ERROR;
  };
  ASSERT_FALSE(uploaded());

  // Twenty requests 100 ms apart; the window's one-second timer fires (here: is called) a
  // second after the first request, then a second after each re-arming.
  const korvel::uint64 start = gNow;
  korvel::uint64 uploadedAt = 0;
  korvel::uint64 nextTimer = start + 1000000;
  w->RequestDelayedWindowStateUpload();
  for (int i = 1; i < 20; i++) {
    gNow = start + static_cast<korvel::uint64>(i) * 100000;
    if (gNow == nextTimer) {
      w->StateUploadTimerTimedOut();
      nextTimer += 1000000;
    }
    w->RequestDelayedWindowStateUpload();
    ASSERT_FALSE(uploaded()) << i;
  }
  const korvel::uint64 last = gNow;
  while (uploadedAt == 0 && nextTimer < last + 5000000) {
    gNow = nextTimer;
    w->StateUploadTimerTimedOut();
    if (uploaded()) uploadedAt = gNow;
    nextTimer += 1000000;
  }
  ASSERT_NE(uploadedAt, 0u);
  EXPECT_GE(uploadedAt, last + 1000000);
  EXPECT_LE(uploadedAt, last + 2000000);
  EXPECT_EQ(w->GetStateUploadDeadline(), 0u);
  // Nothing is left pending: a further timer finds no deadline and uploads nothing.
  ASSERT_EQ(0, unlink(file.c_str()));
  gNow += 1000000;
  w->StateUploadTimerTimedOut();
  EXPECT_FALSE(uploaded());
}

TEST(VexoStandardWindowHostLinkTest, ThreeWindowsKeepEachOtherAndQuitAllEndsThemAll) {
  if (testing::RunInOwnProcess()) return;
  HostSetup setup(false);
  ApplicationDeleter deleter;
  ScopedHostWindowType type;
  ASSERT_TRUE(StartedHostd(setup));
  // The windows delete themselves when they quit.
  std::vector<QPointer<HostWindow>> windows;
  for (int i = 0; i < 3; i++) {
    HostWindow* w = MakeWindow().release();
    ASSERT_NE(w, nullptr);
    windows.emplace_back(w);
  }
  RunStatusUpdate({windows[0].data(), windows[1].data(), windows[2].data()});
  ASSERT_TRUE(WaitFor([&] {
    for (QPointer<HostWindow>& w : windows) {
      if (!Connected(*w) || w->GetOtherWindows().GetNumItems() != 2) return false;
    }
    return true;
  }));
  for (QPointer<HostWindow>& w : windows) {
    const std::string own = "/" + std::to_string(w->GetWindowID()) + "/vexo";
    auto it = w->GetOtherWindows().GetIterator();
    int32 lastTag = -1;
    for (const korvel::String* key; (key = it.GetNextKey()) != nullptr;) {
      EXPECT_EQ(std::string(key->Cstr()).find(own), std::string::npos);
      const korvel::MessageRef* state = w->GetOtherWindows().GetValue(*key);
      int32 tag = -1;
      ASSERT_EQ(0, (*state)()->FindInt32(kWindowSessionIDField, tag));
      EXPECT_GT(tag, lastTag);
      lastTag = tag;
    }
  }

  windows[1]->QuitAll();
  ASSERT_TRUE(WaitFor([&] {
    return windows[0].isNull() && windows[1].isNull() && windows[2].isNull();
  }));
}

}  // namespace
}  // namespace vexo
