// The console window's two server links: the mixer link to the mixer control server and the
// project link to the project database server. Both always go to the same server text, come up
// one by one, and go down together: whichever is lost, the window drops both and reconnects both
// with a back-off (at once, then after 2, 3, 4 and 5 seconds, then every 5 seconds) until both
// have delivered traffic again. A first failed connect to this computer, picked from the server
// menu, offers once to start the simulator.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QProcess>
#include <QShowEvent>
#include <QStatusBar>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SetsCommand.h"
#include "app/util/ReleaseVersion.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::MessageRef;

namespace {

// The bits of _firstBatchMask, one for each link. A set bit means that the link has not delivered
// a batch since the mask was last armed.
constexpr korvel::uint32 kMixerBatchBit = 1;
constexpr korvel::uint32 kProjectBatchBit = 2;
// The highest instance a server text can name. With 100 ports for each instance, the port lies at
// most 10000 above the base port.
constexpr korvel::uint32 kMaxInstance = 100;
constexpr korvel::uint32 kMaxReconnectDelaySeconds = 5;
constexpr int kPingPeriodMs = 2000;
// Marks the one ping sent when the project link comes up, so that its pong can be told from the
// pongs of other pings.
constexpr const char* kAccessPingField = "accessping";
// The console's hello to the project server ("version": its release).
constexpr korvel::uint32 kConsoleHello = korvel::FourCC("CueV");

// The message-box button codes of the offer.
constexpr int kButtonYes = 0x4000;
constexpr int kButtonNoWithEscape = 0x10200;
constexpr Qt::WindowFlags kDialogFlags = Qt::WindowFlags(0x103);

const char* const kSimulatorName = "VirtualKZ";
// These fields carry the offer's data through the message box to AutoDaemonLaunchResult, which
// reads them back under the same names.
const char* const kServerPathField = "serverPath";
const char* const kServerNameField = "serverName";
const char* const kInstructionsField = "instructions";

// The tags of the window's own value requests, and how many answers it reads of one.
const char* const kTrackFromTopTag = "trackfromtop";
const char* const kTroubleshootTag = "grxtroubleshoot";
constexpr korvel::uint32 kMaxAnsweredValues = 64;

// A null reference counts as empty. One entry in any of the four tables is enough to make a config
// count as filled.
bool IsNonEmpty(const ConfigRef& config) {
  const Config* c = config();
  return c != nullptr && (c->GetSingleMappings().HasItems() || c->GetDoubleMappings().HasItems() ||
                          c->GetSingleValueRangeMappings().HasItems() ||
                          c->GetDoubleValueRangeMappings().HasItems());
}

// TellGateway: tells gateway that its link came up or went down, when that differs from what
// told holds, and keeps it there.
void TellGateway(INetworkReceiver& gateway, NetworkLinkTag tag, bool connected, bool& told) {
  if (connected == told) return;
  // Noted before the gateway is called, so that a call which comes back here from the gateway with
  // the same state does nothing.
  told = connected;
  if (connected) {
    gateway.ConnectedToNetwork(tag);
  } else {
    gateway.DisconnectedFromNetwork(tag);
  }
}

// One folder for the whole process, shared by all windows. Being a local static, it is built at
// first use and doesn't depend on the order in which globals are set up. While it is empty, the
// application's own folder is used.
QString& SimulatorFolder() {
  static QString folder;
  return folder;
}

}  // namespace

void VexoStandardWindow::GetHostAndPortFromString(const korvel::String& serverText,
                                                  korvel::uint16 basePort, korvel::String& host,
                                                  korvel::uint16& port) const {
  const int32 colon = serverText.IndexOf(':');
  korvel::uint32 instance = 0;
  if (colon < 0) {
    host = serverText;
  } else {
    host = korvel::String(serverText.Cstr(), static_cast<korvel::uint32>(colon));
    // strtoll saturates on overflow; the 16-bit cut then makes every huge number count as 100.
    const long long n = strtoll(serverText.Cstr() + colon + 1, nullptr, 10);
    // Text without a number after the colon gives 0, the same as no colon. A -1 becomes 65535 here
    // and so ends up as 100.
    instance = static_cast<korvel::uint16>(n);
  }
  if (instance > kMaxInstance) instance = kMaxInstance;
  port = static_cast<korvel::uint16>(basePort + 100 * instance);
}

bool VexoStandardWindow::IsConnectedOrConnecting() const {
  // A reconnect that is waiting for its timer counts too, though no link exists at that time.
  return _reconnectPending || _projectConnected || _mixerConnected;
}

bool VexoStandardWindow::IsLinkConnecting(NetworkLinkTag tag) const {
  // The array is indexed by the tag's value, so its order must match the numbers of the link tags:
  // mixer, project, host. A tag beyond the end gives false.
  const bool connecting[] = {_mixerConnecting, _projectConnecting, _hostConnecting};
  return tag < sizeof(connecting) / sizeof(connecting[0]) && connecting[tag];
}

void VexoStandardWindow::SetSimulatorFolder(const QString& folder) { SimulatorFolder() = folder; }

QString VexoStandardWindow::GetSimulatorPath() {
  const QString folder =
      SimulatorFolder().isEmpty() ? QCoreApplication::applicationDirPath() : SimulatorFolder();
  return folder + QLatin1Char('/') + QFile::decodeName(kSimulatorName);
}

void VexoStandardWindow::ConnectTo(const korvel::String& serverText) {
  if (_quitting) return;
  const korvel::String text = serverText;  // serverText may be the reconnect target itself
  // Drops what is left of an earlier connection before new sessions are set up. This also clears
  // _serverPicked, which is why ConnectToPickedServer sets that flag only after this method has
  // returned.
  DisconnectFromServers();
  korvel::String host;
  korvel::uint16 mixerPort = 0;
  korvel::uint16 projectPort = 0;
  GetHostAndPortFromString(text, kMixerBasePort, host, mixerPort);
  GetHostAndPortFromString(text, kProjectBasePort, host, projectPort);
  VexoApplication* app = VexoApplication::GetInstance();
  if (host.HasChars() && app != nullptr) {
    // A link counts as connecting only if its session could be set up. Without a host neither is
    // tried, and both flags keep the false that the disconnect gave them.
    _mixerConnecting = (_mixerLink.SetupAsNewConnectSession(app->GetThreadPool(), host, mixerPort,
                                                            korvel::AbstractReflectSessionRef(),
                                                            false) == korvel::B_NO_ERROR);
    _projectConnecting = (_projectLink.SetupAsNewConnectSession(
                              app->GetThreadPool(), host, projectPort,
                              korvel::AbstractReflectSessionRef(), false) == korvel::B_NO_ERROR);
  }
  NoteServerText(text);
  // The back-off starts afresh only once both new links have delivered traffic.
  _firstBatchMask = kMixerBatchBit | kProjectBatchBit;
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::NoteServerText(const korvel::String& serverText) {
  const korvel::String text = serverText;  // serverText may be one of the two kept here
  korvel::String host;
  // Filled by the call below but not used; only the host matters here.
  korvel::uint16 port = 0;
  GetHostAndPortFromString(text, kMixerBasePort, host, port);
  _currentServerText = text;
  // Without a host there is nothing to come back to.
  _reconnectTarget = host.HasChars() ? text : korvel::String();
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::ConnectToPickedServer(const korvel::String& serverText) {
  // Sets the attempt counter to 0, so that the first failed connect to the picked server is the
  // one that can bring the simulator offer. It also empties _reconnectTarget, so serverText must
  // not refer to that member.
  UserDisconnectFromServers();
  ConnectTo(serverText);
  // Must come last, since ConnectTo clears the flag on its way.
  _serverPicked = true;
}

// Brings both links and all that depends on them back to the unconnected state. It leaves
// _reconnectTarget, _reconnectAttempts and _reconnectPending alone: its callers decide whether the
// window comes back, and a running reconnect timer still fires.
void VexoStandardWindow::DisconnectFromServers() {
  // Read before the flags are cleared, because the state is uploaded below only when a complete
  // connection is lost, not after each failed attempt.
  const bool wasConnected = _mixerConnected && _projectConnected;
  if (_meteringAddress.HasChars()) {
    _meteringAddress = korvel::String();
    UpdateUDPMeteringSource();
  }
  ClearLogNotifier();
  _pingTimer->stop();
  SetMixerGatewayConnected(false);
  SetAutomationGatewayConnected(false);
  _mixerConnecting = _mixerConnected = false;
  _projectConnecting = _projectConnected = false;
  _serverPicked = false;
  _projectLink.Reset();
  _mixerLink.Reset();
  // The reports these operations wait for would have come over the links just reset, so they are
  // ended here instead of waiting on.
  FailPendingProgressOperations();
  // Answers to requests of the lost connection never come; a waiting exit backup is cancelled.
  _requestedSavePaths.Clear();
  _requestedReportPaths.Clear();
  _awaitedProjectFile = korvel::String();
  (void)SetupAutoExitBackup(nullptr);
  _projectFileName = korvel::String();
  _projectTitle.clear();
  _projectDefaultTitle.clear();
  _undoToken = _redoToken = -1;
  _undoName.clear();
  _redoName.clear();
  _networkIndicators->hide();
  // The entry is looked up as "Disconnect All" even while it reads "Reconnect All"; the lookup
  // name stays the same when AllConnected changes the text.
  if (QAction* all = GetMenuAction("Disconnect All")) all->setText(tr("Disconnect All"));
  ScheduleUpdateWindowStatus();
  if (wasConnected) UploadState(false);
  AutomationOutputQueueDrained();
  ClearKeyMappings();
  // The policies are dropped before the listeners are told, so a listener that asks at once
  // doesn't get those of the lost server.
  ForgetAccessPolicies();
  NotifyAllThatAccessPoliciesChanged();
  UpdateWindowTitle();
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::UserDisconnectFromServers() {
  // With the target empty, a reconnect timer that is still running finds nothing to connect to and
  // the window stays disconnected.
  _reconnectTarget = korvel::String();
  _reconnectAttempts = 0;
  DisconnectFromServers();
}

// Serves one menu entry with two meanings, in step with its text: with both links up it reads
// "Reconnect All" and comes back to the same server; otherwise it reads "Disconnect All" and gives
// the server up.
void VexoStandardWindow::ReconnectAll() {
  if (_mixerConnected && _projectConnected) {
    DisconnectFromServersAndReconnect();
  } else {
    UserDisconnectFromServers();
  }
}

void VexoStandardWindow::DisconnectFromServersAndReconnect() {
  // Saved first, because DisconnectFromServers clears the flag.
  const bool picked = _serverPicked;
  DisconnectFromServers();
  if (_reconnectTarget.IsEmpty()) return;
  if (_reconnectAttempts == 0 && picked && _reconnectTarget == "127.0.0.1") OfferToStartSimulator();
  // A loss while the timer is already running neither counts as an attempt nor starts the wait
  // again.
  if (_reconnectPending) return;
  // The old value decides and the raised one gives the delay. The first loss finds 0 and connects
  // at once; the second finds 1, raises the counter to 2 and waits 2 seconds.
  const korvel::uint32 attempt = _reconnectAttempts++;
  if (attempt == 0) {
    ConnectTo(_reconnectTarget);
    return;
  }
  // Made at the first wait and then kept. The window is its parent and deletes it.
  if (_reconnectTimer == nullptr) {
    _reconnectTimer = new QTimer(this);
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this, &VexoStandardWindow::AutoReconnectTimeout);
  }
  _reconnectPending = true;
  // Counter values 2, 3 and 4 give as many seconds; from 5 on the wait stays at 5.
  const korvel::uint32 seconds = (_reconnectAttempts < kMaxReconnectDelaySeconds)
                                     ? _reconnectAttempts
                                     : kMaxReconnectDelaySeconds;
  _reconnectTimer->start(static_cast<int>(seconds * 1000));
}

// Ends in one of two boxes: a plain notice if there is no executable at the expected path, or else
// a question whose answer arrives later in AutoDaemonLaunchResult.
void VexoStandardWindow::OfferToStartSimulator() {
  const QString path = GetSimulatorPath();
  const QString name = QFile::decodeName(kSimulatorName);
  const QString instructions =
      tr("So, if you'd like to program off-line, you'll need to\nfind the %1 application and "
         "launch it\nmanually, and then tell Vantrel to connect to localhost again.")
          .arg(name);
  const QString note = tr("(%1 is a software-only KZ-700\nsimulator which is useful for off-line "
                          "programming\nwhen actual hardware is not available)")
                           .arg(name);
  if (!QFileInfo::exists(path)) {
    (void)VexoMessageBox::ShowMessage(
        tr("%1 Not Present").arg(name),
        tr("It appears that %1 isn't running.\n\nI'd offer to launch it for you, but I can't find "
           "the %2\nexecutable -- it's not in the directory where the %3 executable "
           "is.\n\n%4\n\n%5")
            .arg(name, name, GetProgramName(), instructions, note),
        QMessageBox::Warning, this);
    return;
  }
  // Path, name and instructions travel with the question, so the answer can be handled without
  // working them out again. If one of them can't be added, no question is asked.
  korvel::MessageRef offer = korvel::GetMessageFromPool(0);
  if (!offer.IsValid() ||
      offer()->AddString(kServerPathField, korvel::String(path.toUtf8().constData())) != 0 ||
      offer()->AddString(kServerNameField, korvel::String(name.toUtf8().constData())) != 0 ||
      offer()->AddString(kInstructionsField, korvel::String(instructions.toUtf8().constData())) !=
          0) {
    return;
  }
  // SLOT turns the method into text that Qt matches at run time, so a change to the name or
  // parameters of AutoDaemonLaunchResult must be made here too; the compiler won't notice a
  // mismatch.
  VexoMessageBox* box = new VexoMessageBox(
      true, this, SLOT(AutoDaemonLaunchResult(int, const MessageRef&, int, int)),
      tr("%1 Launch Offer").arg(name),
      tr("It appears that %1 isn't running.\nWould you like me to launch %2 now?\n\n%3")
          .arg(name, name, note),
      QMessageBox::Question, kButtonYes, kButtonNoWithEscape, 0, this, kDialogFlags);
  box->Go(0, 0, offer);
}

void VexoStandardWindow::AutoReconnectTimeout() {
  if (!_reconnectPending) return;
  _reconnectPending = false;
  // The user may have connected or disconnected during the wait. A link that is up or coming up is
  // left alone, and an empty target means that the server was given up.
  if (!_mixerConnecting && !_mixerConnected && !_projectConnecting && !_projectConnected &&
      _reconnectTarget.HasChars()) {
    ConnectTo(_reconnectTarget);
  }
}

void VexoStandardWindow::AutoDaemonLaunchResult(int button, const MessageRef& msg, int, int) {
  // Any answer but Yes leaves things as they are.
  if (button != kButtonYes || !msg.IsValid()) return;
  korvel::String path, name, instructions;
  if (msg()->FindString(kServerPathField, path) != 0 ||
      msg()->FindString(kServerNameField, name) != 0 ||
      msg()->FindString(kInstructionsField, instructions) != 0) {
    return;
  }
  // The simulator runs on its own and outlives the console. Nothing connects from here; that is
  // left to the attempts that DisconnectFromServersAndReconnect makes.
  if (QProcess::startDetached(QString::fromUtf8(path.Cstr()), QStringList())) return;
  const QString serverName = QString::fromUtf8(name.Cstr());
  (void)VexoMessageBox::ShowMessage(tr("%1 Launch Error").arg(serverName),
                                    tr("There was an error launching %1.\n\n%2")
                                        .arg(serverName, QString::fromUtf8(instructions.Cstr())),
                                    QMessageBox::Warning, this);
}

void VexoStandardWindow::AllConnected() {
  // Called by whichever link comes up second. Arming both bits again means that batches which came
  // on the first link before now don't count: a mask already down to 2 goes back to 3, and both
  // links must deliver once more before the back-off starts afresh.
  _firstBatchMask = kMixerBatchBit | kProjectBatchBit;
  // The picked server has answered, so a later loss brings no simulator offer.
  _serverPicked = false;
  korvel::Message saved(0);
  // Saved only now that both links are up, so a server that could not be reached doesn't become
  // the default.
  if (saved.AddString("defaultserver", _currentServerText) == korvel::B_NO_ERROR) {
    (void)SaveMessageToRegistry("defaultserver", saved);
  }
  if (QAction* all = GetMenuAction("Disconnect All")) all->setText(tr("Reconnect All"));
  _pingTimer->start(kPingPeriodMs);
  // Set together with the timer's start, so the time since the last ping is counted from this
  // connection and not from an earlier one.
  _lastPingTime = Now();
  UpdateNetworkActivityIndicators();
  _networkIndicators->show();
  SendStartLoggingMessageToHostd();
  UpdateWindowTitle();
}

void VexoStandardWindow::ConnectedToMixer() {
  _mixerConnecting = false;
  _mixerConnected = true;
  if (_projectConnected) AllConnected();
  // The mixer gateway of a hidden window isn't told of the link here. The project gateway has no
  // such condition.
  if (!isHidden()) SetMixerGatewayConnected(true);
  ScheduleUpdateWindowStatus();
  UploadState(false);
}

void VexoStandardWindow::ConnectedToAutomation() {
  _projectConnecting = false;
  _projectConnected = true;
  // Straight on the link: the parameters (whose session root names this console as the server
  // sees it), the project root's data, and the console's hello with its release.
  const MessageRef parameters = korvel::GetMessageFromPool(korvel::PR_COMMAND_GETPARAMETERS);
  // These requests go out before the gateway hears of the link, and so ahead of what its listeners
  // send in answer to that.
  if (parameters.IsValid()) (void)_projectLink.SendMessageToSession(parameters);
  const MessageRef root = korvel::GetMessageFromPool(korvel::PR_COMMAND_GETDATA);
  if (root.IsValid() &&
      root()->AddString(korvel::PR_NAME_KEYS, "vtproj/default") == korvel::B_NO_ERROR) {
    (void)_projectLink.SendMessageToSession(root);
  }
  const MessageRef hello = korvel::GetMessageFromPool(kConsoleHello);
  if (hello.IsValid() &&
      hello()->AddInt32("version", static_cast<int32>(GetKZReleaseVersion())) == korvel::B_NO_ERROR) {
    (void)_projectLink.SendMessageToSession(hello);
  }
  SetAutomationGatewayConnected(true);
  if (_mixerConnected) AllConnected();
  if (_projectFileToUpload.HasChars()) {
    // Copied and cleared before the open, so that the file is opened once and not again at the
    // next reconnect.
    const korvel::String path = _projectFileToUpload;
    _projectFileToUpload = korvel::String();
    (void)OpenProjectAux(path, 8);
  }
  ScheduleUpdateWindowStatus();
  UploadState(false);
  // The access ping's pong comes back behind every policy the server held at this moment.
  _accessPingAnswered = false;
  // Unlike the requests above, this one goes through the gateway. MessageReceivedFromAutomation
  // recognizes the pong by the field and then tells the listeners once for this connection.
  korvel::MessageRef accessPing = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (accessPing.IsValid() && accessPing()->AddBool(kAccessPingField, true) == korvel::B_NO_ERROR) {
    (void)_projectGateway()->SendMessageToGateway(accessPing, nullptr);
  }
}

// This and the next two methods each pass their own flag as the gateway's last known state.
// Repeated calls, as from DisconnectFromServers with nothing connected, therefore don't reach the
// gateway.
void VexoStandardWindow::SetMixerGatewayConnected(bool connected) {
  TellGateway(*_mixerGateway(), kMixerLinkTag, connected, _mixerGatewayConnected);
}

void VexoStandardWindow::SetAutomationGatewayConnected(bool connected) {
  TellGateway(*_projectGateway(), kProjectServerLinkTag, connected, _projectGatewayConnected);
}

void VexoStandardWindow::SetHostGatewayConnected(bool connected) {
  TellGateway(*_hostCPGateway(), kHostDaemonLinkTag, connected, _hostCPGatewayConnected);
}

// The first batch on each link after the links came up clears that link's bit; the back-off
// counter starts afresh once both bits are clear (and stays at 0 with every batch after that).
void VexoStandardWindow::BeginMessageReceivedFromMixerBatch() {
  // After AllConnected the mask is 3. A mixer batch makes it 2 and a project batch then makes it
  // 0, in either order; only at 0 is the counter reset.
  _firstBatchMask &= ~kMixerBatchBit;
  if (_firstBatchMask == 0) _reconnectAttempts = 0;
  _mixerGateway()->BeginNetworkReceiveBatch(kMixerLinkTag);
}

void VexoStandardWindow::MessageReceivedFromMixer(korvel::MessageRef msg) {
  // Progress reports are used up by the window itself; the gateway gets just the rest.
  if (!msg.IsValid() || CheckForProgressReports(*msg(), true) == korvel::B_NO_ERROR) return;
  (void)_mixerGateway()->MessageReceivedFromNetwork(msg, kMixerLinkTag);
}

void VexoStandardWindow::EndMessageReceivedFromMixerBatch() {
  _mixerGateway()->EndNetworkReceiveBatch(kMixerLinkTag);
}

void VexoStandardWindow::BeginMessageReceivedFromAutomationBatch() {
  _firstBatchMask &= ~kProjectBatchBit;
  if (_firstBatchMask == 0) _reconnectAttempts = 0;
  _projectGateway()->BeginNetworkReceiveBatch(kProjectServerLinkTag);
}

void VexoStandardWindow::MessageReceivedFromAutomation(korvel::MessageRef msg) {
  if (!msg.IsValid()) return;
  if (msg()->what == korvel::PR_RESULT_PONG) {
    // This branch doesn't return: the first marked pong is announced and then still goes on to the
    // handlers below. Other pongs, among them later marked ones, are first offered to the progress
    // operations and end here if one takes them.
    if (!_accessPingAnswered && msg()->HasName(kAccessPingField)) {
      _accessPingAnswered = true;
      NotifyAllThatAccessPoliciesChanged();
    } else if (CheckForProgressReports(*msg(), true) == korvel::B_NO_ERROR) {
      return;
    }
  }
  // The reply to the request sent in ConnectedToAutomation. The window keeps it, and the gateway
  // doesn't see it.
  if (msg()->what == korvel::PR_RESULT_PARAMETERS) {
    HandleProjectServerParameters(*msg());
    HandleFirstParametersReply();
    return;
  }
  // The window's own requests are served first; what none of them claims goes to the gateway.
  if (HandleProjectServerReply(msg)) return;
  (void)_projectGateway()->MessageReceivedFromNetwork(msg, kProjectServerLinkTag);
}

// Splits the session root at its slashes and drops empty parts, so "/host/12" gives "host" and
// "12". Parameters without a session root give an empty list.
QStringList VexoStandardWindow::SessionRootParts(const korvel::Message& parameters) {
  korvel::String root;
  if (parameters.FindString(korvel::PR_NAME_SESSION_ROOT, root) != korvel::B_NO_ERROR) {
    return QStringList();
  }
  return QString::fromUtf8(root.Cstr()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void VexoStandardWindow::EndMessageReceivedFromAutomationBatch() {
  // The gateway closes its batch first, so the access policies are finished after all messages of
  // the batch have been handed on.
  _projectGateway()->EndNetworkReceiveBatch(kProjectServerLinkTag);
  EndAccessPolicyBatch();
}

// Takes the answers to the window's own value requests and tells by the tag which request they
// belong to. An unknown tag is ignored.
void VexoStandardWindow::ControlPointValuesRequestResultsReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (addresses == nullptr || values == nullptr) return;
  // Pairs addresses with values, at most 64 of them, so that the answers can be looked up by
  // address whatever order they came in.
  AddressValueTable answers;
  (void)UnpackAddressValuePairs(*addresses, *values, answers, kMaxAnsweredValues);
  if (tag.StartsWith(kTrackFromTopTag)) {
    // The rest of the tag is the player's number: "trackfromtop3" leads to player 3.
    const char* digits = tag.Cstr() + strlen(kTrackFromTopTag);
    char* end = nullptr;
    const long player = strtol(digits, &end, 10);
    // Turns away a tag without digits, one with something behind them such as "3x", and numbers
    // below 0 or above 32767. That makes the cast to 16 bits below lossless.
    if (end == digits || *end != '\0' || player < 0 || player > INT16_MAX) return;
    const int16 p = static_cast<int16>(player);
    // Both the active list and the next entry are needed, each as a 32-bit integer. If either is
    // missing or of another type, no dialog opens.
    const ControlPointValue* list =
        answers.GetValue(ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID, p));
    const ControlPointValue* next =
        answers.GetValue(ControlPointAddress(kz::Automation, kz::Next, kz::CueEntry, kz::Index, p));
    if (list == nullptr || next == nullptr || list->GetType() != CPV_TYPE_INT32 ||
        next->GetType() != CPV_TYPE_INT32) {
      return;
    }
    ShowTrackFromTopDialog(p, list->GetInt32(), next->GetInt32(), QString());
  } else if (tag == kTroubleshootTag) {
    const ControlPointValue* config = answers.GetValue(ControlPointAddress(kz::System, kz::Config));
    // A config that arrived but has no entries is handled like a missing one: the failure is
    // logged and the troubleshooting info is saved without it.
    if (config != nullptr && config->GetType() == CPV_TYPE_CONFIG &&
        IsNonEmpty(config->GetConfig())) {
      SaveGRXTroubleshootingInfo(config->GetConfig());
    } else {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "GRX Troubleshooter:  Couldn't get Config from server\n");
      SaveGRXTroubleshootingInfoAux();
    }
  }
}

}  // namespace vexo
