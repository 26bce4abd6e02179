// The console window's host link: connecting to the host daemon and retrying, what the window
// tells the daemon (parameters request, window state, start-logging request), the dispatch of
// what arrives, window migrations and the delayed state upload.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QStringList>

#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;
using korvel::uint16;
using korvel::uint64;

namespace {

// Shared by every window in the process. A null port function keeps CheckHostConnection() from
// connecting at all, and with a null starter DisconnectedFromHost() starts no daemon.
VexoStandardWindow::HostDaemonPortFunction gHostDaemonPort = nullptr;
VexoStandardWindow::HostDaemonStarter gHostDaemonStarter = nullptr;
VexoStandardWindow::RunTimeFunction gRunTime = nullptr;

// The host link is set up again at most this often.
constexpr uint64 kHostRetryMicros = 5000000;
// A delayed state upload runs this long after the last request.
constexpr uint64 kStateUploadDelayMicros = 1000000;

constexpr uint32 kStartLoggingCommand = korvel::FourCC("vxtM");
constexpr uint32 kCrewMessage = 0x43726577;
constexpr uint32 kCustomUtilityButtonCommand = 0x43726582;

}  // namespace

void VexoStandardWindow::SetHostDaemonAccess(HostDaemonPortFunction port,
                                             HostDaemonStarter starter) {
  gHostDaemonPort = port;
  gHostDaemonStarter = starter;
}

void VexoStandardWindow::SetRunTimeFunction(RunTimeFunction f) { gRunTime = f; }

uint64 VexoStandardWindow::Now() {
  return (gRunTime != nullptr) ? gRunTime() : korvel::GetRunTime64();
}

// A link that is still connecting counts as linked. An unlinked window gives the empty text, which
// the condition of a migration can match.
String VexoStandardWindow::GetMigrationServerText() const {
  const bool linked = _mixerConnecting || _mixerConnected || _projectConnecting || _projectConnected;
  return linked ? _currentServerText : String();
}

void VexoStandardWindow::CheckHostConnection() {
  if (_quitting || _hostConnecting || _hostConnected || gHostDaemonPort == nullptr) return;
  const uint64 now = Now();
  // 0 means no attempt yet. The limit itself is still too early: after an attempt at 1000000 the
  // next may run at 6000001, not at 6000000.
  if (_lastHostConnectAttempt != 0 && now <= _lastHostConnectAttempt + kHostRetryMicros) {
    // Nothing else may ask for a status update soon (a window without server links has no
    // traffic), so the window asks for one itself when the spacing has passed.
    if (!_hostRetryTimer->isActive()) {
      // Rounded up to whole milliseconds so that the timer does not ask inside the spacing: 2500
      // microseconds left give 3 ms, and 0 left gives 1 ms.
      const uint64 wait = _lastHostConnectAttempt + kHostRetryMicros - now;
      _hostRetryTimer->start(static_cast<int>(wait / 1000) + 1);
    }
    return;
  }
  // Noted before the setup, so that a failed attempt is spaced like any other. A clock at 0 is
  // stored as 1, since 0 stands for no attempt.
  _lastHostConnectAttempt = (now != 0) ? now : 1;
  _hostLink.Reset();
  _hostConnected = false;
  VexoApplication* app = VexoApplication::GetInstance();
  if (app == nullptr) return;
  _hostConnecting = (_hostLink.SetupAsNewConnectSession(app->GetThreadPool(),
                                                        korvel::KORVEL_LOOPBACK_IP,
                                                        gHostDaemonPort()) == korvel::B_NO_ERROR);
}

void VexoStandardWindow::ConnectedToHost() {
  _hostConnecting = false;
  // Set before the calls below: UploadState() and SendStartLoggingMessageToHostd() send the daemon
  // nothing while it is false.
  _hostConnected = true;
  _hostProjectGateway()->ConnectedToNetwork(kHostDaemonLinkTag);
  ScheduleUpdateWindowStatus();
  MessageRef request = korvel::GetMessageFromPool(korvel::PR_COMMAND_GETPARAMETERS);
  if (request.IsValid()) (void)_hostProjectGateway()->SendMessageToGateway(request, nullptr);
  if (!isHidden()) SetHostGatewayConnected(true);
  UploadState(false);
  SendStartLoggingMessageToHostd();
}

void VexoStandardWindow::DisconnectFromHost() {
  SetHostGatewayConnected(false);
  // With the server ID forgotten, the next one received counts as new and the access policies are
  // rescanned, even if the same daemon answers.
  _serverID = -1;
  _windowID = -1;
  _clientHostText = korvel::String();
  _sessionNumber = -1;
  _hostConnecting = false;
  _hostConnected = false;
  _hostLink.Reset();
  _otherWindows.Clear();
  _otherWindowsChanged = false;
  _hostProjectGateway()->DisconnectedFromNetwork(kHostDaemonLinkTag);
  RefreshWindowMenu();
}

// Runs after a failed attempt as well as a lost link. The reset comes first because
// CheckHostConnection() returns at once while a link flag is set. Within the retry spacing that
// check only arms the timer, which leaves a newly started daemon time to come up.
void VexoStandardWindow::DisconnectedFromHost() {
  DisconnectFromHost();
  if (_quitting || _arguments.IsEmpty()) return;
  if (gHostDaemonStarter != nullptr) gHostDaemonStarter(_arguments.Head());
  CheckHostConnection();
}

void VexoStandardWindow::SendStartLoggingMessageToHostd() {
  if (!(_mixerConnected && _projectConnected && _hostConnected)) return;
  String host;
  uint16 port = 0;
  GetHostAndPortFromString(_currentServerText, kProjectBasePort, host, port);
  MessageRef msg = korvel::GetMessageFromPool(kStartLoggingCommand);
  if (!msg.IsValid() || msg()->AddString("host", host) != korvel::B_NO_ERROR ||
      msg()->AddInt16("port", static_cast<korvel::int16>(port)) != korvel::B_NO_ERROR) {
    return;
  }
  (void)_hostLink.SendMessageToSession(msg);
}

// The registry copy is written even without a host link. quiet affects only the copy sent to the
// daemon, which then does not announce it to the other windows.
void VexoStandardWindow::UploadState(bool quiet) {
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || SaveToArchive(*archive()) != korvel::B_NO_ERROR) return;
  char key[32];
  // The key holds the type code alone, so windows of one type share an entry and the last to save
  // wins. Even 8 characters, 20 digits and the terminator fit in the 32 bytes.
  snprintf(key, sizeof(key), "wintype_%lu", static_cast<unsigned long>(_typeCode));
  (void)SaveMessageToRegistry(key, *archive());
  if (_hostConnected) {
    MessageRef store = korvel::GetMessageFromPool(korvel::PR_COMMAND_SETDATA);
    if (store.IsValid() && store()->AddMessage("vexo", archive) == korvel::B_NO_ERROR &&
        (!quiet || store()->AddBool(korvel::PR_NAME_SET_QUIETLY, true) == korvel::B_NO_ERROR)) {
      (void)_hostProjectGateway()->SendMessageToGateway(store, nullptr);
    }
  }
  if (korvel::GetConsoleLogLevel() > korvel::LOG_LEVEL_DEBUG) {
    const QString title = windowTitle().isEmpty() ? GetDefaultWindowTitle() : windowTitle();
    printf("%s: Window [%s] saved its state to the registry.\n",
           korvel::GetHumanReadableTimeString(korvel::GetCurrentTime64(), 0).Cstr(),
           title.toUtf8().constData());
  }
}

// A nonzero deadline also means that a timer is pending, so a burst of requests starts one timer
// and otherwise just moves the deadline.
void VexoStandardWindow::RequestDelayedWindowStateUpload() {
  if (_stateUploadDeadline == 0) {
    QTimer::singleShot(1000, this, &VexoStandardWindow::StateUploadTimerTimedOut);
  }
  _stateUploadDeadline = Now() + kStateUploadDelayMicros;
  if (_stateUploadDeadline == 0) _stateUploadDeadline = 1;
}

void VexoStandardWindow::StateUploadTimerTimedOut() {
  if (_stateUploadDeadline == 0) return;
  const uint64 deadline = _stateUploadDeadline;
  // Cleared first, or the request below would take a timer as pending and start none. With
  // requests at 0 and 0.9 s, the timer at 1.0 s finds the deadline at 1.9 s and re-arms; the
  // upload runs at 2.0 s.
  _stateUploadDeadline = 0;
  if (Now() < deadline) {
    RequestDelayedWindowStateUpload();
  } else {
    UploadState(false);
  }
}

void VexoStandardWindow::BeginMessageReceivedFromHostBatch() {
  _hostCPGateway()->BeginNetworkReceiveBatch(kHostDaemonLinkTag);
}

void VexoStandardWindow::EndMessageReceivedFromHostBatch() {
  _hostCPGateway()->EndNetworkReceiveBatch(kHostDaemonLinkTag);
  // However many changes a batch brought, the menu is refreshed once, at its end.
  if (_otherWindowsChanged) {
    _otherWindowsChanged = false;
    RefreshWindowMenu();
  }
}

void VexoStandardWindow::MessageReceivedFromHost(MessageRef msg) {
  if (!msg.IsValid()) return;
  const korvel::Message& m = *msg();
  switch (m.what) {
    case korvel::PR_COMMAND_BATCH: {
      MessageRef sub;
      // Nested batches recurse, and the loop ends at the first index that holds no message.
      for (uint32 i = 0; m.FindMessage(korvel::PR_NAME_KEYS, i, sub) == korvel::B_NO_ERROR; i++) {
        MessageReceivedFromHost(sub);
      }
      break;
    }
    case korvel::PR_RESULT_PARAMETERS: {
      // The second part of the session root is the window's ID.
      const QStringList parts = SessionRootParts(m);
      // "/host/17" gives 17. A shorter or missing root keeps the ID the window already has.
      if (parts.size() >= 2) _windowID = static_cast<int32>(parts[1].toLong());
      korvel::int64 serverID = -1;
      // A missing ID counts as -1, so going from 7 to none is a change too and causes a rescan.
      if (m.FindInt64("serverid", serverID) != korvel::B_NO_ERROR) serverID = -1;
      if (serverID != _serverID) {
        _serverID = serverID;
        RescanAccessPoliciesFile();
      }
      break;
    }
    case kWindowCommandRescanAccess:
      RescanAccessPoliciesFile();
      break;
    case korvel::PR_RESULT_PONG:
      // Progress reports are taken out first. Of the other pongs, those with a "pingtag" belong to
      // the gateway and the rest to the window's own queue.
      if (CheckForProgressReports(m, true) == korvel::B_NO_ERROR) break;
      if (m.HasName("pingtag")) {
        (void)_hostProjectGateway()->MessageReceivedFromNetwork(msg, kHostDaemonLinkTag);
      } else {
        QueueHostPong(msg);
      }
      break;
    case kCrewMessage:
      MessageReceivedFromAutomation(msg);
      break;
    case kCustomUtilityButtonCommand:
      CustomUtilityButtonCommandReceived(msg);
      break;
    case kWindowCommandShow:
      ShowWindow();
      break;
    case kWindowCommandQuit:
      RequestQuitAsync();
      break;
    case kWindowCommandReloadPreferences:
      LoadGlobalPreferencesFromRegistry();
      break;
    case kWindowCommandMigrate:
      HandleWindowMigration(m);
      break;
    case kWindowCommandMinimize:
      MinimizeWindow();
      break;
    case korvel::PR_RESULT_NODEDATA:
      (void)_hostProjectGateway()->MessageReceivedFromNetwork(msg, kHostDaemonLinkTag);
      break;
    // Other codes are offered to _hostCPGateway() first; the project gateway gets only what that
    // one does not accept.
    default:
      if (_hostCPGateway()->MessageReceivedFromNetwork(msg, kHostDaemonLinkTag) !=
          korvel::B_NO_ERROR) {
        (void)_hostProjectGateway()->MessageReceivedFromNetwork(msg, kHostDaemonLinkTag);
      }
      break;
  }
}

void VexoStandardWindow::HandleWindowMigration(const korvel::Message& msg) {
  String onlyIfHost;
  // Without the condition the message applies to any window that receives it. With "studio:3", a
  // window linked to "studio:2" stays where it is.
  if (msg.FindString("vxsw_onlyifhost", onlyIfHost) == korvel::B_NO_ERROR &&
      onlyIfHost != GetMigrationServerText()) {
    return;
  }
  String host;
  // The field's presence decides, not its content: an empty host still goes to ConnectTo(), and
  // only a missing one disconnects.
  if (msg.FindString("vxsw_host", host) == korvel::B_NO_ERROR) {
    ConnectTo(host);
  } else {
    UserDisconnectFromServers();
  }
}

}  // namespace vexo
