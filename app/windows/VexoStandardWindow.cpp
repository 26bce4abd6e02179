/*
 * Builds and runs the frame of a console window: menu bar, content area, status bar and the
 * gateways that talk to the mixer, the project server and the host daemon. The constructor creates
 * the gateway stacks first, then menus, widgets and the first project subscriptions, which wait in
 * an open batch until ReadyToRun ends it. Incoming traffic arrives as signals from three network
 * links; outgoing messages go through SendMessageToNetwork, which picks the link by tag and
 * refuses when that link is down. Control point and batch name changes are stored in fields and
 * then shown by a coalesced status update. Teardown goes through ShutdownGateways, which acts once
 * and has to run before the two watchers are deleted.
 */
#include "app/windows/VexoStandardWindow.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QKeySequence>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <cstdint>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/db/VexoLogEntry.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/ReleaseVersion.h"
#include "app/windows/AccessPolicyRecord.h"
#include "app/windows/AppEventWatcher.h"
#include "app/windows/AuxAutomationWatcher.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/NetworkActivityIndicatorLabel.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

// The constructor registers each of these paths with the project watcher. The array size is
// written out, so adding a path means changing the 4 here as well.
const char* const kStandardWindowProjectSubscriptions[4] = {
    "default/policies/*", "default/policies/*/apdata", "default/(title,deftitle,undo,redo)",
    "default/kmaps/*"};
// Registered on the host project gateway rather than the project gateway, and reported to the host
// watcher.
const char* const kStandardWindowHostSubscription = "/*/*/vexo";
// CompareBySessionID reads this field from the messages in _otherWindows, so it decides the order
// in which the other windows are iterated.
const char* const kWindowSessionIDField = "__sessionID";
// The two tags are plain numbers dressed as pointers, 1 and 2. They can be compared to tell the
// watchers apart but must not be dereferenced.
void* const VexoStandardWindow::kProjectWatcherTag = reinterpret_cast<void*>(uintptr_t(1));
void* const VexoStandardWindow::kHostWatcherTag = reinterpret_cast<void*>(uintptr_t(2));

namespace {

// Applies to the mixer gateway only; the host control point gateway is created with
// kNoSubscribeLimit.
constexpr uint32 kMixerSubscribeLimit = 100;

// The window's own control points.
const ControlPointAddress kAutomationEnableAddress(kz::Automation, kz::Enable);
// ReadyToRun subscribes to this address and its two neighbours, and ControlPointValueUpdated has
// one branch for each. A further address needs an entry in both places.
const ControlPointAddress kTimeCodeEnableAddress(kz::System, kz::TimeCode, kz::Enable);
const ControlPointAddress kMeterServerAddress(kz::System, kz::LowLevel, kz::Meter, kz::Server);

// Orders two window messages by session number. A null reference counts as session 0, so it sorts
// after negative numbers and before positive ones. The result comes from comparisons rather than a
// subtraction, which could overflow for values far apart.
int CompareBySessionID(const korvel::MessageRef& a, const korvel::MessageRef& b, void*) {
  int32 sa = 0;
  int32 sb = 0;
  if (a.IsValid()) (void)a()->FindInt32(kWindowSessionIDField, sa);
  if (b.IsValid()) (void)b()->FindInt32(kWindowSessionIDField, sb);
  return (sa < sb) ? -1 : ((sa > sb) ? 1 : 0);
}

// The status-bar icons, drawn: a speech bubble with "!" for the log alert (light or dark
// scheme), a bell-like dot for the page alert, and the two arrows of the network indicators.
QPixmap MakeStatusIcon(char kind, bool dark) {
  QPixmap pixmap(16, 16);
  // A new QPixmap holds undefined pixels, so it has to be cleared before the strokes are drawn on
  // it.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Light strokes for the dark scheme and dark strokes for the light one, so that the icon stands
  // out from the status bar.
  const QColor ink = dark ? QColor(230, 230, 230) : QColor(40, 40, 40);
  p.setPen(QPen(ink, 1.5));
  switch (kind) {
    case 'l':
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 10), 3, 3);
      p.drawLine(QPointF(8, 3.5), QPointF(8, 7.5));
      p.drawPoint(QPointF(8, 9.5));
      p.drawLine(QPointF(4, 11.5), QPointF(3, 14.5));
      break;
    case 'p':
      p.drawEllipse(QRectF(3, 2, 10, 10));
      p.drawLine(QPointF(8, 12), QPointF(8, 14.5));
      break;
    case 'u':
      p.drawLine(QPointF(8, 14), QPointF(8, 2));
      p.drawLine(QPointF(8, 2), QPointF(4, 6));
      p.drawLine(QPointF(8, 2), QPointF(12, 6));
      break;
    // The down arrow is the default, so 'd' and any unlisted letter end up here.
    default:
      p.drawLine(QPointF(8, 2), QPointF(8, 14));
      p.drawLine(QPointF(8, 14), QPointF(4, 10));
      p.drawLine(QPointF(8, 14), QPointF(12, 10));
      break;
  }
  return pixmap;
}

// Qt looks translations up by this context together with the source text. Changing the string
// would detach the existing translations from every text that goes through Tr.
constexpr const char* kContext = "vexo::VexoStandardWindow";

// The optional comment is Qt's disambiguation string. It is part of the lookup, so the same source
// text can be translated differently in two places.
QString Tr(const char* text, const char* comment = nullptr) {
  return QCoreApplication::translate(kContext, text, comment);
}

// Bits that BuildMenu tests one by one, so each value must stay a separate power of two. kKept
// files the action in _keptActions, kEllipsis adds three dots after translation, and kChecked
// matters only together with kCheckable.
enum : unsigned {
  kSeparator = 1,
  kCheckable = 2,
  kChecked = 4,
  kKept = 8,
  kEllipsis = 16,
  kCtrlComma = 32,  // the shortcut is Ctrl and comma, as a key code
  kSubmenu = 64,
};

}  // namespace

// One row of a menu table. The text serves both as the translation source and, for kept rows, as
// the key in _keptActions. The slot stays null for separators and submenus, which BuildMenu does
// not connect to a slot of the row.
struct VexoStandardWindow::MenuEntry {
  const char* text;
  const char* shortcut;
  const char* comment;
  const char* slot;  // a SLOT() signature
  unsigned flags;
};

// Only the flag is read for such a row: BuildMenu adds the separator and moves on before it
// touches the null strings.
#define VEXO_SEPARATOR {nullptr, nullptr, nullptr, nullptr, kSeparator}

// The order of the steps matters. Gateways come before the watchers that take pointers to them,
// menus before the window type entries that are added to one of them, and the watchers before the
// subscriptions that report to them. No subscription batch is ended here; that is left to
// ReadyToRun.
VexoStandardWindow::VexoStandardWindow(uint32 typeCode,
                                       const korvel::Queue<korvel::String>& arguments,
                                       uint32 availableTypesMask, QWidget* parent,
                                       Qt::WindowFlags flags)
    : VexoWindow(parent, flags),
      _typeCode(typeCode),
      _arguments(arguments),
      _availableTypesMask(availableTypesMask),
      _serversMenu(nullptr),
      _windowsMenu(nullptr),
      _projectsMenu(nullptr),
      _mixerMenu(nullptr),
      _openMenus(0),
      _sessionNumber(-1),
      _windowID(-1),
      _serverID(-1),
      _hostCPGatewayConnected(false),
      _hostProjectGatewayConnected(false),
      _mixerGatewayConnected(false),
      _projectGatewayConnected(false),
      _gatewaysShutDown(false),
      _projectBatchOpen(false),
      _projectWatcher(nullptr),
      _hostWatcher(nullptr),
      _mixerConnecting(false),
      _mixerConnected(false),
      _projectConnecting(false),
      _projectConnected(false),
      _hostConnecting(false),
      _hostConnected(false),
      _reconnectPending(false),
      _reconnectAttempts(0),
      _serverPicked(false),
      _firstBatchMask(0),
      _reconnectTimer(nullptr),
      _smpteFormat(5),
      _logAlertThreshold(3),
      _unseenLogSeverity(4),
      _virtualDesktop(-1),
      _statusUpdateScheduled(false),
      _layoutChangeScheduled(false),
      _quitting(false),
      _quitAwaitsProjectDrain(false),
      _fadesPaused(false),
      _timeCodeEnabled(false),
      _inLogDistribution(false),
      _projectModified(false),
      _selectedCount(0),
      _markedCount(0),
      _pageFlashCounter(0),
      _pageFlashTimer(nullptr),
      _lastHostConnectAttempt(0),
      _stateUploadDeadline(0),
      _otherWindowsChanged(false),
      _hostRetryTimer(nullptr),
      _pingTimer(nullptr),
      _buttonContainer(nullptr),
      _contentArea(nullptr),
      _buttonRow(nullptr),
      _logAlert(nullptr),
      _pageAlert(nullptr),
      _networkIndicators(nullptr),
      _uploadIndicator(nullptr),
      _downloadIndicator(nullptr),
      _contentAreaState(0) {
  // Closing the window deletes it, so it must be created with new, and no pointer to it may be
  // used after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  // With automatic sorting by value the table stays in session order as entries change, so
  // iterating over it needs no separate sort.
  _otherWindows.SetValueCompareFunction(CompareBySessionID);
  _otherWindows.SetAutoSortMode(korvel::Hashtable<korvel::String, korvel::MessageRef>::AUTOSORT_BY_VALUE);

  // The four gateway stacks, in this order; the window transmits for all of them.
  _hostCPGateway.SetRef(new CompleteControlPointValueUpdateGateway(nullptr, this, kHostDaemonLinkTag,
                                                                   kNoSubscribeLimit));
  _hostProjectGateway.SetRef(
      new CompleteAutomationUpdateGateway(this, true, false, this, kHostDaemonLinkTag));
  _mixerGateway.SetRef(
      new CompleteControlPointValueUpdateGateway(this, this, kMixerLinkTag, kMixerSubscribeLimit));
  _projectGateway.SetRef(
      new CompleteAutomationUpdateGateway(this, false, true, this, kProjectServerLinkTag));
  // The watchers receive raw gateway pointers. ShutdownGateways takes those pointers back before
  // the gateways go away, and the destructor deletes the watchers only after that.
  _projectWatcher = new AuxAutomationWatcher(_projectGateway(), this, kProjectWatcherTag);
  _hostWatcher = new AuxAutomationWatcher(_hostProjectGateway(), this, kHostWatcherTag);
  // Makes the window use its own two gateways as its current ones. ReadyToRun and LogLine reach
  // them through the getters, and ShutdownGateways sets both back to null.
  SetMixerGateway(_mixerGateway(), false);
  SetAutomationGateway(_projectGateway());

  // The window is one of the application's tasks until it is destroyed.
  if (VexoApplication* app = VexoApplication::GetInstance()) {
    // Each TaskStarted needs its matching TaskCompleted. The destroyed signal is sent from the
    // QObject destructor, so the count is settled however the window comes to be deleted.
    app->TaskStarted();
    connect(this, &QObject::destroyed, app, &VexoApplication::TaskCompleted);
  }
  // The links are members, so they can be wired up before any widget exists. The slots they reach
  // do use widgets, which the rest of the constructor creates.
  ConnectLinkSignals();

  // The tables are static and therefore shared by all windows of the process; what belongs to one
  // window is created from them in BuildMenu. Row order is menu order.
  static const MenuEntry kNetwork[] = {
      {"&Select Server", nullptr, nullptr, nullptr, kSubmenu | kKept},
      {"Disconnect", nullptr, nullptr, SLOT(UserDisconnectFromServers()), kKept},
      {"Disconnect All", nullptr, nullptr, SLOT(ReconnectAll()), kKept},
      VEXO_SEPARATOR,
      {"Use UDP Metering", nullptr, nullptr, SLOT(ToggleUDPBroadcastEnabled()),
       kCheckable | kChecked | kKept},
      VEXO_SEPARATOR,
      {"&About", nullptr, nullptr, SLOT(About()), kEllipsis},
      VEXO_SEPARATOR,
      {"&Quit", "Ctrl+Q", "Network|Quit", SLOT(QuitAll()), 0},
  };
  // An ampersand marks the letter for keyboard access and is also part of the key in _keptActions,
  // so "&Save Project" is filed with it. Rows without kKept, such as the backup entry, cannot be
  // looked up there later.
  static const MenuEntry kProjects[] = {
      {"Clear Project", nullptr, nullptr, SLOT(ClearProject()), kKept},
      {"Open Default Project", nullptr, nullptr, SLOT(OpenDefaultProjectRequester()),
       kKept | kEllipsis},
      {"&Open Project", "Ctrl+O", "Projects|Open", SLOT(OpenProjectRequester()), kKept | kEllipsis},
      {"&Merge Project", nullptr, nullptr, SLOT(MergeProjectRequester()), kKept | kEllipsis},
      VEXO_SEPARATOR,
      {"&Backup Project", "Ctrl+B", "Projects|Backup", SLOT(BackupProject()), 0},
      {"&Save Project", "Ctrl+S", "Projects|Save", SLOT(SaveProject()), kKept},
      {"S&ave Project As", "Ctrl+Shift+S", "Projects|SaveAs", SLOT(SaveProjectAsRequester()),
       kEllipsis},
      {"Save Project As &Default", nullptr, nullptr, SLOT(SaveProjectAsDefault()), kKept},
      VEXO_SEPARATOR,
      {"Open Project From Flash", nullptr, nullptr, SLOT(OpenProjectFromFlash()), kKept},
      {"Save Project To Flash", nullptr, nullptr, SLOT(SaveProjectToFlash()), kKept},
      VEXO_SEPARATOR,
      {"Set Project Title", nullptr, nullptr, SLOT(SetProjectTitle()), kKept | kEllipsis},
      {"Generate Project Report", nullptr, nullptr, SLOT(GenerateProjectReportAsRequester()),
       kEllipsis},
      VEXO_SEPARATOR,
      {"Save GRX Troubleshooting Info", nullptr, nullptr, SLOT(SaveGRXTroubleshootingInfo()), 0},
  };
  // The Enable row has no shortcut text and carries kCtrlComma instead, which BuildMenu turns into
  // a key code. Lock and Unlock share one translation comment but differ in their shortcut text,
  // so they remain separate translations.
  static const MenuEntry kEdit[] = {
      {"Undo", "Ctrl+Z", "Projects|Undo", SLOT(Undo()), kKept},
      {"Redo", "Ctrl+Y", "Projects|Redo", SLOT(Redo()), kKept},
      VEXO_SEPARATOR,
      {"Clear Undo History", nullptr, nullptr, SLOT(ClearUndoStack()), kKept},
      VEXO_SEPARATOR,
      {"New", "Ctrl+N", "Edit|New", SLOT(NewRequested()), kKept},
      {"Duplicate", "Ctrl+D", "Edit|Duplicate", SLOT(DuplicateRequested()), kKept},
      VEXO_SEPARATOR,
      {"Delete", "Ctrl+Delete", "Edit|Delete", SLOT(DeleteRequestedAux()), kKept},
      VEXO_SEPARATOR,
      {"Cut", "Ctrl+X", "Edit|Cut", SLOT(CutRequested()), kKept},
      {"Copy", "Ctrl+C", "Edit|Copy", SLOT(CopyRequested()), kKept},
      {"Paste", "Ctrl+V", "Edit|Paste", SLOT(PasteRequested()), kKept},
      VEXO_SEPARATOR,
      {"Select All", "Ctrl+A", "Edit|SelectAll", SLOT(SelectAllRequested()), kKept},
      {"Select", "Ctrl+F", "Edit|Select", SLOT(SelectRequested()), kKept | kEllipsis},
      VEXO_SEPARATOR,
      {"Lock", "Ctrl+Shift+>", "Edit|Lock", SLOT(LockItemsRequested()), kKept},
      {"Unlock", "Ctrl+Shift+<", "Edit|Lock", SLOT(UnlockItemsRequested()), kKept},
      VEXO_SEPARATOR,
      {"Enable", nullptr, nullptr, SLOT(EnableItemsRequested()), kKept | kCtrlComma},
      {"Disable", "Ctrl+.", "Edit|Disable", SLOT(DisableItemsRequested()), kKept},
      VEXO_SEPARATOR,
      {"Individualize Subcues", "Ctrl+Shift+I", "Edit|Individualize",
       SLOT(UniquifyItemsRequested()), kKept},
      {"Share Subcues", "Ctrl+Shift+O", "Edit|Optimize", SLOT(ShareifyItemsRequested()), kKept},
      VEXO_SEPARATOR,
      {"Batch Modify Control Point Entries", "Ctrl+Shift+C", "Edit|FilterCPs",
       SLOT(FilterCPsItemsRequested()), kKept | kEllipsis},
  };
  // The two checkable rows start unchecked because they lack kChecked. Their actions are kept, so
  // the marks can be set later to match the real state.
  static const MenuEntry kMixer[] = {
      {"Pause Fades", "Ctrl+P", "Mixer|PauseFades", SLOT(PauseFades()), kKept},
      {"Resume Fades", "Ctrl+Shift+P", "Mixer|ResumeFades", SLOT(ResumeFades()), kKept},
      {"Finish Fades", "Ctrl+;", "Mixer|FinishFades", SLOT(FinishFades()), kKept},
      {"Cancel Fades", "Ctrl+/", "Mixer|CancelFades", SLOT(CancelFades()), kKept},
      VEXO_SEPARATOR,
      {"Cancel Trajectories", "Ctrl+\\", "Mixer|CancelTrajectories", SLOT(CancelTrajectories()),
       kKept},
      {"Stop All Cue List Players", "Ctrl+Shift+/", "Mixer|StopAllCueListPlayers",
       SLOT(StopAllCueListPlayers()), kKept},
      VEXO_SEPARATOR,
      {"Follow Channel Selects", nullptr, nullptr, SLOT(ToggleFollowChannelSelects()),
       kCheckable | kKept},
      VEXO_SEPARATOR,
      {"Time Code Processing Enabled", nullptr, nullptr, SLOT(ToggleEnableTimeCode()),
       kCheckable | kKept},
      VEXO_SEPARATOR,
      {"Track from Top", "Ctrl+Shift+Alt+T", "Mixer|TrackFromTop", SLOT(GetTrackFromTopInfo()),
       kKept},
      VEXO_SEPARATOR,
      {"Silence!", "Ctrl+Shift+Alt+S", "Mixer|Silence", SLOT(Silence()), kKept},
      {"Master Stop", "Ctrl+Shift+Alt+M", "Mixer|MasterStop", SLOT(MasterStop()), kKept},
  };
  // Only the tool tip row starts checked in this menu. The mark is set without running the slot,
  // so it is an initial display and not a call to the toggle.
  static const MenuEntry kLayout[] = {
      {"ToolTips Enabled", nullptr, nullptr, SLOT(ToggleToolTipsEnabled()),
       kCheckable | kChecked | kKept},
      VEXO_SEPARATOR,
      {"&Open Layout", "Ctrl+-", "Layout|OpenLayout", SLOT(ExclusiveOpenLayoutRequester()),
       kEllipsis},
      {"&Open More Layout", "Ctrl+_", "Layout|OpenMoreLayout", SLOT(OpenLayoutRequester()),
       kEllipsis},
      VEXO_SEPARATOR,
      {"&Save Layout", nullptr, nullptr, SLOT(SaveLayout()), kKept},
      {"S&ave Layout As", nullptr, nullptr, SLOT(SaveLayoutAsRequester()), kEllipsis},
      {"Save Layout As &Default", nullptr, nullptr, SLOT(SaveLayoutAsDefault()), 0},
      VEXO_SEPARATOR,
      {"Add Custom Utility Button", "Ctrl+'", nullptr, SLOT(AddCustomUtilityButton()), kEllipsis},
      VEXO_SEPARATOR,
      {"Launch Windows in Separate Processes", nullptr, nullptr, SLOT(ToggleMultiprocessEnabled()),
       kCheckable | kKept},
      VEXO_SEPARATOR,
      {"Use Dark Color Scheme", nullptr, nullptr, SLOT(ToggleDarkEnabled()), kCheckable | kKept},
  };
  // The table ends with a separator on purpose: AddWindowTypeEntries appends the window types
  // straight after it and assumes that a separator is already there.
  static const MenuEntry kWindows[] = {
      {"&Clone Window", nullptr, nullptr, SLOT(CloneThisWindow()), 0},
      {"&Rename Window", nullptr, nullptr, SLOT(RenameThisWindow()), kEllipsis},
      VEXO_SEPARATOR,
      {"Hide All Windows", "Ctrl+H", "Windows|Hide", SLOT(HideAllWindows()), 0},
      {"Close Window", "Ctrl+W", "Windows|Close", SLOT(close()), 0},
      {"Reset Window", "Ctrl+Shift+W", "Windows|Reset", SLOT(ResetThisWindow()), 0},
      VEXO_SEPARATOR,
      {"Minimize Window", "Ctrl+M", "Windows|Minimize", SLOT(MinimizeThisWindow()),
       kCheckable | kKept},
      {"Zoom Window", "Ctrl+Shift+M", "Windows|Zoom", SLOT(ZoomThisWindow()), kCheckable | kKept},
      {"Full Screen Mode", "Ctrl+Shift+F", "Windows|FullScreen", SLOT(ToggleFullScreenMode()),
       kCheckable | kKept},
      VEXO_SEPARATOR,
  };
// The row count comes from sizeof, which works only while the argument is a real array. With a
// pointer it would yield a wrong count.
#define VEXO_BUILD_MENU(title, table) BuildMenu(title, table, sizeof(table) / sizeof(table[0]))
  VEXO_BUILD_MENU("&Network", kNetwork);
  // The calls run in the order in which the menus appear in the menu bar. Three results are stored
  // because other code needs those menus; _windowsMenu also marks the place where InsertUserMenu
  // puts new ones.
  _projectsMenu = VEXO_BUILD_MENU("&Projects", kProjects);
  VEXO_BUILD_MENU("&Edit", kEdit);
  _mixerMenu = VEXO_BUILD_MENU("&Mixer", kMixer);
  VEXO_BUILD_MENU("&Layout", kLayout);
  _windowsMenu = VEXO_BUILD_MENU("&Windows", kWindows);
#undef VEXO_BUILD_MENU
  // Needs _windowsMenu, so it cannot move above the menu calls.
  AddWindowTypeEntries();

  // The content area: the content widget above the custom utility button row, which stays hidden
  // until it holds buttons.
  _buttonContainer = new CustomUtilityButtonsWidget(false, this, this);
  // Only a second name for _buttonContainer: the container is itself the central widget, and it
  // parents both the content area and the button row.
  QWidget* outer = _buttonContainer;
  QVBoxLayout* outerLayout = new QVBoxLayout(outer);
  outerLayout->setContentsMargins(1, 1, 1, 1);
  outerLayout->setSpacing(0);
  _contentArea = new QWidget(outer);
  // Stretch 10 here against 0 for the button row gives the spare height to the content, while the
  // row keeps the height it asks for.
  outerLayout->addWidget(_contentArea, 10);
  _buttonRow = new CustomUtilityButtonsWidget(true, this, outer);
  QHBoxLayout* rowLayout = new QHBoxLayout(_buttonRow);
  rowLayout->setContentsMargins(4, 4, 4, 4);
  rowLayout->setSpacing(0);
  // While the row is hidden, GetCustomUtilityButtonsHeight reports 0 for it.
  _buttonRow->hide();
  outerLayout->addWidget(_buttonRow, 0);
  setCentralWidget(outer);

  // Remembers whether the registration succeeded, so that the destructor removes the window only
  // if it was really added.
  _inLogDistribution =
      (LogCallbackMultiplexer::GetInstance().AddWindow(this) == korvel::B_NO_ERROR);
  _appEventWatcher = new AppEventWatcher(this);

  // The project gateway's first subscriptions wait in an open batch until ReadyToRun.
  _projectGateway()->BeginGatewayOperationBatch(korvel::String());
  // Tells ReadyToRun that a batch is open and has to be ended. Without the flag a second
  // ReadyToRun would end a batch that was never begun.
  _projectBatchOpen = true;
  for (const char* path : kStandardWindowProjectSubscriptions) {
    (void)_projectGateway()->AddAutomationSubscription(path, korvel::QueryFilterRef(),
                                                       _projectWatcher, false);
  }

  // Creates the two indicator labels that UpdateNetworkActivityIndicators dereferences without a
  // null check, so this has to happen before any link signal is handled.
  BuildStatusBar();

  // The three timers are created and connected here but not started. The retry and flash timers
  // are single shot: each start gives one timeout, and a further one needs a new start.
  _pingTimer = new QTimer(this);
  connect(_pingTimer, &QTimer::timeout, this, &VexoStandardWindow::PingServers);
  _hostRetryTimer = new QTimer(this);
  _hostRetryTimer->setSingleShot(true);
  _pageFlashTimer = new QTimer(this);
  _pageFlashTimer->setSingleShot(true);
  connect(_pageFlashTimer, &QTimer::timeout, this, &VexoStandardWindow::HandlePageNotifyFlash);
  // The retry timer does not connect to anything by itself. Its timeout only requests a status
  // update, which is merged with any update already waiting.
  connect(_hostRetryTimer, &QTimer::timeout, this, &VexoStandardWindow::ScheduleUpdateWindowStatus);

  (void)_hostProjectGateway()->AddAutomationSubscription(
      kStandardWindowHostSubscription, korvel::QueryFilterRef(), _hostWatcher, false);

  SetServerEntries(GetDefaultServerEntries());
  UpdateWindowTitle();  LoadGlobalPreferencesFromRegistry();
}

// Teardown runs from the outside in. The event watcher and the log registration go first, so that
// neither reaches a window that is half gone. The gateways follow, and the watchers last, because
// ShutdownGateways still calls into them.
VexoStandardWindow::~VexoStandardWindow() {
  delete _appEventWatcher.data();
  // Must happen before the gateways shut down, since a log line filed by the window is uploaded
  // through the project gateway.
  if (_inLogDistribution) {
    LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
    _inLogDistribution = false;
  }
  // Returns at once if AboutToDelete has already done the work. In either case the watchers are
  // detached from their gateways when they are deleted below.
  ShutdownGateways();
  delete _hostWatcher;
  _hostWatcher = nullptr;
  delete _projectWatcher;
  _projectWatcher = nullptr;
}

// Wires the three links to their slots. Losing the mixer or the project link runs the same slot,
// so one failure is handled as the loss of both servers, while the host link has a disconnect slot
// of its own. The host link also does not feed the activity indicators, which cover the two server
// links only.
void VexoStandardWindow::ConnectLinkSignals() {
  using H = VexoMessageTransceiverHandler;
  using W = VexoStandardWindow;
  connect(&_mixerLink, &H::SessionConnected, this, &W::ConnectedToMixer);
  connect(&_mixerLink, &H::BeginMessageBatch, this, &W::BeginMessageReceivedFromMixerBatch);
  connect(&_mixerLink, &H::SessionDisconnected, this, &W::DisconnectFromServersAndReconnect);
  connect(&_mixerLink, &H::MessageReceived, this, &W::MessageReceivedFromMixer);
  connect(&_mixerLink, &H::EndMessageBatch, this, &W::EndMessageReceivedFromMixerBatch);
  connect(&_mixerLink, &H::UpdateNetworkActivityIndicators, this,
          &W::UpdateNetworkActivityIndicators);
  connect(&_projectLink, &H::SessionConnected, this, &W::ConnectedToAutomation);
  connect(&_projectLink, &H::SessionDisconnected, this, &W::DisconnectFromServersAndReconnect);
  connect(&_projectLink, &H::BeginMessageBatch, this, &W::BeginMessageReceivedFromAutomationBatch);
  connect(&_projectLink, &H::MessageReceived, this, &W::MessageReceivedFromAutomation);
  connect(&_projectLink, &H::EndMessageBatch, this, &W::EndMessageReceivedFromAutomationBatch);
  // The mixer link has no such connection. Only the project and host links report that their
  // output queue has run empty, and each goes to a different slot.
  connect(&_projectLink, &H::OutputQueueDrained, this, &W::AutomationOutputQueueDrained);
  connect(&_projectLink, &H::UpdateNetworkActivityIndicators, this,
          &W::UpdateNetworkActivityIndicators);
  connect(&_hostLink, &H::SessionConnected, this, &W::ConnectedToHost);
  connect(&_hostLink, &H::BeginMessageBatch, this, &W::BeginMessageReceivedFromHostBatch);
  connect(&_hostLink, &H::SessionDisconnected, this, &W::DisconnectedFromHost);
  connect(&_hostLink, &H::MessageReceived, this, &W::MessageReceivedFromHost);
  connect(&_hostLink, &H::EndMessageBatch, this, &W::EndMessageReceivedFromHostBatch);
  // An emptied host queue leads to the quit request, so messages queued for the host have left the
  // queue by the time that slot runs.
  connect(&_hostLink, &H::OutputQueueDrained, this, &W::RequestQuitAsync);
}

void VexoStandardWindow::BuildStatusBar() {
  // Color set 1 selects the light strokes. The scheme is read once here, and the icons are drawn
  // for the scheme in force at that moment.
  const bool dark = (GetVTColorSet() == 1);
  _logAlert = new BlinkyStatusBarWidget(
      Tr("A new message has appeared in the system log.  Click to open the Log Window."),
      Tr("Log Alert indicator:  this icon will blink if an important new message has appeared in "
         "the system log."),
      this);
  _logAlert->setPixmap(MakeStatusIcon('l', dark));
  _pageAlert = new BlinkyStatusBarWidget(
      Tr("Another user is paging you.  Click to open the Chat Window."),
      Tr("Page Alert indicator:  this icon will blink if someone has paged you from their Chat "
         "Window."),
      this);
  _pageAlert->setPixmap(MakeStatusIcon('p', dark));
  connect(_logAlert, &BlinkyStatusBarWidget::BlinkyStatusBarWidgetClicked, this,
          &VexoStandardWindow::RespondToLogButtonPress);
  connect(_pageAlert, &BlinkyStatusBarWidget::BlinkyStatusBarWidgetClicked, this,
          &VexoStandardWindow::RespondToPage);
  // Both arrows sit in one container, so they can be shown or hidden together with a single call.
  // The container starts hidden.
  _networkIndicators = new QWidget(this);
  QHBoxLayout* layout = new QHBoxLayout(_networkIndicators);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  _uploadIndicator =
      new NetworkActivityIndicatorLabel(NetworkActivityIndicatorLabel::kUpload, _networkIndicators);
  _uploadIndicator->setPixmap(MakeStatusIcon('u', dark));
  layout->addWidget(_uploadIndicator, 0);
  _downloadIndicator = new NetworkActivityIndicatorLabel(NetworkActivityIndicatorLabel::kDownload,
                                                         _networkIndicators);
  // The 'd' has no case of its own in MakeStatusIcon and is drawn by its default branch.
  _downloadIndicator->setPixmap(MakeStatusIcon('d', dark));
  layout->addWidget(_downloadIndicator, 0);
  _networkIndicators->hide();
  QStatusBar* bar = statusBar();
  // Permanent widgets sit at the right end of the status bar and are not covered by temporary
  // messages, so an alert stays visible while a message is displayed.
  bar->addPermanentWidget(_logAlert);
  bar->addPermanentWidget(_pageAlert);
  bar->addPermanentWidget(_networkIndicators);
}

// Second half of the setup, for when construction is complete. It releases the project
// subscriptions collected by the constructor, subscribes to the window's own control points and
// brings the indicators to their first state.
void VexoStandardWindow::ReadyToRun() {
  VexoWindow::ReadyToRun();
  // The flag is cleared before the batch is ended, so a nested or repeated call cannot end it
  // twice.
  if (_projectBatchOpen) {
    _projectBatchOpen = false;
    (void)_projectGateway()->EndGatewayOperationBatch();
  }
  IControlPointValueUpdateGateway* mixer = GetMixerGateway();
  // The three subscriptions go out as one batch. Begin and end must stay paired around the loop.
  mixer->BeginGatewayOperationBatch(korvel::String());
  for (const ControlPointAddress* a :
       {&kAutomationEnableAddress, &kTimeCodeEnableAddress, &kMeterServerAddress}) {
    (void)mixer->AddMixerSubscription(SingleAddressSet(*a), this);
  }
  (void)mixer->EndGatewayOperationBatch();
  // Until both server links are up the content state is 4, while _contentAreaState starts at 0.
  // This call therefore paints the content area dark gray in a window that is not yet connected.
  UpdateNetworkActivityIndicators();
  NotifyAllThatAccessPoliciesChanged();
}

// Shuts the gateways down while the whole window object still exists. The call in the destructor
// then finds the work done.
void VexoStandardWindow::AboutToDelete() {
  VexoWindow::AboutToDelete();
  ShutdownGateways();
}

// Shuts the gateways down in the reverse of the order in which the constructor created them. It
// needs both watchers alive, so it has to run before the destructor deletes them.
void VexoStandardWindow::ShutdownGateways() {
  if (_gatewaysShutDown) return;
  // Set before the work starts, so a call that comes back here during a shutdown returns instead
  // of starting over.
  _gatewaysShutDown = true;
  _projectGateway()->GatewayShutdown();
  _mixerGateway()->GatewayShutdown();
  _hostProjectGateway()->GatewayShutdown();
  _hostCPGateway()->GatewayShutdown();
  // The shutdowns detached every subscriber; these make sure that none of the window's own is
  // left pointing at a gateway that its members are about to destroy.
  _projectWatcher->SetAutomationGateway(nullptr);
  // After this point neither watcher holds a gateway pointer, so deleting the watchers cannot
  // reach into a gateway.
  _hostWatcher->SetAutomationGateway(nullptr);
  SetMixerGateway(nullptr, false);
  SetAutomationGateway(nullptr);
}

// Receives the values for the three addresses subscribed in ReadyToRun; other addresses are
// ignored. The two switches only store a flag and request a status update, so several values
// arriving together cause one refresh.
void VexoStandardWindow::ControlPointValueUpdated(const ControlPointAddress& address,
                                                  const ControlPointValue& value) {
  if (address == kAutomationEnableAddress) {
    // The sense is inverted: the control point says that automation is enabled, the field says
    // that fades are paused. A value of false therefore sets _fadesPaused to true.
    _fadesPaused = !value.GetBool();
    ScheduleUpdateWindowStatus();
  } else if (address == kTimeCodeEnableAddress) {
    _timeCodeEnabled = value.GetBool();
    ScheduleUpdateWindowStatus();
  } else if (address == kMeterServerAddress) {
    const korvel::String& text = value.GetString();
    // The metering source is updated only when the address text really changes, so a repeated
    // value does not disturb it.
    if (text != _meteringAddress) {
      _meteringAddress = text;
      UpdateUDPMeteringSource();
    }
  }
}


// Files one log line as a node under "log/" on the project server. Lines are dropped, not queued,
// while the project link is down, and also when no message can be obtained or the entry cannot be
// saved into it. None of these cases is reported.
void VexoStandardWindow::LogLine(long, int level, const char* text) {
  if (!_projectConnected) return;
  // An empty host text gives source 0; otherwise the dotted address is converted to its 32-bit
  // number.
  const uint32 source = _clientHostText.HasChars() ? korvel::Inet_AtoN(_clientHostText.Cstr()) : 0;
  // A null text is stored as an empty string. The level is narrowed to eight bits, so it should
  // lie between 0 and 255.
  const VexoLogEntry entry(static_cast<uint8>(level), korvel::String(text ? text : ""), source);
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  if (archive.IsValid() && entry.SaveToArchive(*archive) == korvel::B_NO_ERROR) {
    (void)GetAutomationGateway()->UploadAutomationNodeValue("log/", archive,
                                                           kUploadFlagInsertIntoIndex, nullptr,
                                                           nullptr);
  }
}

// Handles the one custom event type that carries a log line and passes the others to the base
// class. An event with that type number is consumed even if the cast yields null, so the base
// class does not see it.
bool VexoStandardWindow::event(QEvent* e) {
  if (e->type() != static_cast<QEvent::Type>(kThreadLogEventType)) return VexoWindow::event(e);
  if (const ThreadLogEvent* line = dynamic_cast<const ThreadLogEvent*>(e)) {
    // Filing may log, and the log distribution would hand that line straight back here while
    // this one is still being filed; FileLine drops it.
    LogCallbackMultiplexer::FileLine(this, line->when, line->level, line->text.Cstr());
  }
  return true;
}

// Records the state of one link. An unknown tag changes no flag, though the title is still
// refreshed.
void VexoStandardWindow::SetLinkState(NetworkLinkTag tag, bool connecting, bool connected) {
  switch (tag) {
    case kMixerLinkTag:
      _mixerConnecting = connecting;
      _mixerConnected = connected;
      break;
    case kProjectServerLinkTag:
      _projectConnecting = connecting;
      _projectConnected = connected;
      break;
    case kHostDaemonLinkTag:
      _hostConnecting = connecting;
      _hostConnected = connected;
      break;
    default:
      break;
  }
  // The title names the server while both server links are up.
  UpdateWindowTitle();
}

// An unknown tag counts as not connected. SendMessageToNetwork depends on this to reject such
// tags.
bool VexoStandardWindow::IsLinkConnected(NetworkLinkTag tag) const {
  switch (tag) {
    case kMixerLinkTag:
      return _mixerConnected;
    case kProjectServerLinkTag:
      return _projectConnected;
    case kHostDaemonLinkTag:
      return _hostConnected;
    default:
      return false;
  }
}

status_t VexoStandardWindow::SendMessageToNetwork(const korvel::MessageRef& msg,
                                                  NetworkLinkTag tag) {
  // Messages for a link that is down are refused with an error and not stored, so a caller that
  // needs delivery must check the result.
  if (!IsLinkConnected(tag)) return korvel::B_ERROR;
  // The last choice needs no test of its own: unknown tags were turned away above, so only the
  // host tag is left.
  VexoMessageTransceiverHandler& link = (tag == kMixerLinkTag)           ? _mixerLink
                                        : (tag == kProjectServerLinkTag) ? _projectLink
                                                                         : _hostLink;
  return link.SendMessageToSession(msg);
}

void VexoStandardWindow::CurrentBatchNameChanged(const korvel::String& name) {
  _currentBatchName = name;
  ScheduleUpdateWindowStatus();
}

// Merges any number of requests into one update in a later pass of the event loop. The flag has to
// be cleared when the update runs, or later requests would be dropped. Because the timer call is
// bound to this object, a window destroyed in the meantime gets no call.
void VexoStandardWindow::ScheduleUpdateWindowStatus() {
  if (_statusUpdateScheduled) return;
  _statusUpdateScheduled = true;
  QTimer::singleShot(0, this, &VexoStandardWindow::UpdateWindowStatus);
}

// Expects a state from 0 to 4; the value is not checked. State 0 restores the normal palette, and
// the others pick color state - 1: 1 is red, 2 blue, 3 magenta and 4 dark gray. Only the content
// area uses 4.
void VexoStandardWindow::PaintIndicatorState(QWidget* w, int state) {
  static const Qt::GlobalColor kColors[] = {Qt::red, Qt::blue, Qt::magenta, Qt::darkGray};
  if (state == 0) {
    UnsetPalette(w);
  } else {
    SetPaletteBackgroundColor(w, QColor(kColors[state - 1]), false);
  }
}

// The stored pointer has a more general type, so the static cast is valid only as long as nothing
// but an AppEventWatcher is put there. A null pointer stays null.
AppEventWatcher* VexoStandardWindow::GetAppEventWatcher() const {
  return static_cast<AppEventWatcher*>(_appEventWatcher.data());
}

// The label holds the state last painted, and UpdateNetworkActivityIndicators compares against
// that same value.
int VexoStandardWindow::GetUploadIndicatorState() const {
  return _uploadIndicator->GetShownState();
}

int VexoStandardWindow::GetDownloadIndicatorState() const {
  return _downloadIndicator->GetShownState();
}

// Turns the activity bits of the two server links into states and repaints what changed. In each
// state the mixer contributes 1 and the project server 2. If only the mixer is idle on writing,
// upload is 0 + 1 = 1, which gives red and the tip about the Mixer daemon; with both idle it is 3,
// magenta.
void VexoStandardWindow::UpdateNetworkActivityIndicators() {
  const uint32 m = _mixerLink.GetShownActivityBits();
  const uint32 a = _projectLink.GetShownActivityBits();
  const int upload = ((a & kActivityWriteIdle) ? 2 : 0) + ((m & kActivityWriteIdle) ? 1 : 0);
  const int download = ((a & kActivityReadIdle) ? 2 : 0) + ((m & kActivityReadIdle) ? 1 : 0);
  // For the content area silence in either direction is enough, whereas the two arrows judge
  // reading and writing separately.
  constexpr uint32 kSilent = kActivityReadSilent | kActivityWriteSilent;
  // State 4 overrides the sum while either server link is down. With both up and only the project
  // server silent, the result is 2 + 0 = 2, blue.
  const int content = (_mixerConnected && _projectConnected)
                          ? (((a & kSilent) ? 2 : 0) + ((m & kSilent) ? 1 : 0))
                          : 4;
  // Indexed by the state, 0 to 3, so the order of the texts must match the weights used above:
  // mixer at 1, project server at 2, both at 3.
  static const char* const kUploadTips[] = {
      "Upload: Data is being sent normally", "Upload: Trouble sending data to Mixer daemon!",
      "Upload: Trouble sending data to Automation daemon!",
      "Upload: Trouble sending data to both daemons!"};
  static const char* const kDownloadTips[] = {
      "Download: Server is responding normally", "Download: Mixer daemon is not responding!",
      "Download: Automation daemon is not responding!", "Download: Neither daemon is responding!"};
  // Each indicator is redrawn only when its state changed.
  const struct {
    NetworkActivityIndicatorLabel* label;
    int state;
    const char* tip;
  } indicators[] = {{_uploadIndicator, upload, kUploadTips[upload]},
                    {_downloadIndicator, download, kDownloadTips[download]}};
  for (const auto& i : indicators) {
    if (i.state == i.label->GetShownState()) continue;
    i.label->SetShownState(i.state);
    i.label->setToolTip(Tr(i.tip));
    PaintIndicatorState(i.label, i.state);
  }
  // The content area is a plain widget that cannot report a shown state, so the last painted one
  // is remembered in a field.
  if (content != _contentAreaState) {
    _contentAreaState = content;
    PaintIndicatorState(_contentArea, content);
  }
  // Set on every call, outside the change check, because current traffic varies independently of
  // the trouble states. One active link is enough to enable an arrow.
  _uploadIndicator->setEnabled(((m | a) & kActivityWriting) != 0);
  _downloadIndicator->setEnabled(((m | a) & kActivityReading) != 0);
}


#undef VEXO_SEPARATOR

// Creates one menu of the menu bar from a table and returns it. Kept actions are filed under their
// untranslated text, so the lookup does not depend on the user's language.
QMenu* VexoStandardWindow::BuildMenu(const char* title, const MenuEntry* entries, int count) {
  QMenu* menu = menuBar()->addMenu(Tr(title));
  WatchMenu(menu);
  for (int i = 0; i < count; i++) {
    const MenuEntry& e = entries[i];
    if (e.flags & kSeparator) {
      menu->addSeparator();
      continue;
    }
    QString text = Tr(e.text);
    // Added after translation, so the dots are part of neither the translation source nor the key
    // in _keptActions.
    if (e.flags & kEllipsis) text += QStringLiteral("...");
    QAction* action;
    if (e.flags & kSubmenu) {
      // There is a single field for the submenu, so only one row in all the tables may carry
      // kSubmenu; a second would replace the pointer.
      _serversMenu = menu->addMenu(text);
      WatchMenu(_serversMenu);
      connect(_serversMenu, SIGNAL(aboutToShow()), this, SLOT(UpdateServersMenuCheckboxes()));
      // A submenu is represented by its menu action. Using that one here lets the shortcut, check
      // and keep steps below treat both kinds of row alike.
      action = _serversMenu->menuAction();
    } else {
      action = menu->addAction(text);
      // The slot comes from the table as text, so Qt resolves it at run time. A misspelled or
      // removed slot still compiles and shows up only as a failed connection and an entry that
      // does nothing.
      connect(action, SIGNAL(triggered()), this, e.slot);
    }
    if (e.flags & kCtrlComma) {
      // In the text form of a key sequence a comma separates successive strokes, so this shortcut
      // is built from key codes. It does not pass through translation.
      action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    } else if (e.shortcut != nullptr) {
      // Shortcut texts are translated too, which lets a language use other keys. The comment from
      // the table tells apart equal texts.
      action->setShortcut(QKeySequence(Tr(e.shortcut, e.comment)));
    }
    if (e.flags & kCheckable) {
      action->setCheckable(true);
      // Setting the mark in code does not emit triggered, so the connected slot is not run while
      // the menu is being built.
      action->setChecked((e.flags & kChecked) != 0);
    }
    // The key is the exact table text, ampersand included and dots excluded, for example "&Open
    // Project". Code that looks an action up has to use the same spelling, and a repeated text
    // would replace the earlier action.
    if (e.flags & kKept) _keptActions.insert(QString::fromLatin1(e.text), action);
  }
  return menu;
}

// Adds one entry for each window type that this window may offer, in the order of the type list,
// where 0 stands for a separator. It also records each type's position for
// GetWindowSessionOrderTag.
void VexoStandardWindow::AddWindowTypeEntries() {
  korvel::Queue<uint32> types;
  GetNewWindowMenuTypes(types);
  int n = 0;
  int p = 0;
  // Starts as true because the table before it ends with a separator, so a leading 0 in the list
  // does not add a second one.
  bool lastIsSeparator = true;
  for (uint32 i = 0; i < types.GetNumItems(); i++) {
    const uint32 type = types[i];
    if (type == 0) {
      if (!lastIsSeparator) _windowsMenu->addSeparator();
      lastIsSeparator = true;
      continue;
    }
    // A type that is filtered out leaves lastIsSeparator alone. If a whole group is missing, the
    // separators on either side of it collapse into one.
    if ((_availableTypesMask & WindowTypeMaskBit(type)) == 0) continue;
    _windowTypeOrder.insert(type, p++);
    QKeySequence shortcut;
    // The first thirty entries get a digit with one of three modifiers. Entry 0 is Ctrl+1, entry 9
    // gives ((9 + 1) % 10) = 0 and so Ctrl+0, entry 10 is Alt+1 and entry 29 is Ctrl+Alt+0. Larger
    // numbers would index past the modifier array, which this test prevents.
    if (n <= 29) {
      static const Qt::KeyboardModifiers kModifiers[3] = {
          Qt::ControlModifier, Qt::AltModifier, Qt::ControlModifier | Qt::AltModifier};
      const int digit = ((n % 10) + 1) % 10;
      shortcut = QKeySequence(QKeyCombination(kModifiers[n / 10], Qt::Key(Qt::Key_0 + digit)));
    } else {
      shortcut = QKeySequence(Tr("Ctrl+Alt+-", "Windows|Misc"));
    }
    (void)CreateNumberedMenuAction(_windowsMenu, GetVexoWindowTypeName(type), this,
                                   SLOT(ShowOrCreateWindowTypeAux()), shortcut,
                                   static_cast<int>(type), -1, true);
    lastIsSeparator = false;
    n++;
  }
}

// BuildMenu and InsertUserMenu both pass their menus through here, so table menus, the servers
// submenu and user menus report opening and closing to the same two slots.
void VexoStandardWindow::WatchMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &VexoStandardWindow::AboutToShowMenu);
  connect(menu, &QMenu::aboutToHide, this, &VexoStandardWindow::AboutToHideMenu);
}

// Lets callers use the result without a null check of their own, by putting the dummy gateway in
// place of a missing one.
IControlPointValueUpdateGateway* VexoStandardWindow::GetMixerGatewayOrDummy() const {
  IControlPointValueUpdateGateway* g = GetMixerControlPointGateway();
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

// Places the menu directly before the Windows menu, so it works only once the constructor has
// created that menu. The menu bar does not take ownership; the caller remains responsible for the
// menu's lifetime.
void VexoStandardWindow::InsertUserMenu(const QString& title, QMenu* menu) {
  menu->setTitle(title);
  WatchMenu(menu);
  menuBar()->insertMenu(_windowsMenu->menuAction(), menu);
}

// Makes a number that sorts by window type first and by session within a type. A type at position
// 2 with session 37 gives 200037. This holds while sessions stay between 0 and 99999; a type
// without a recorded position is treated like position 0.
korvel::int32 VexoStandardWindow::GetWindowSessionOrderTag(uint32 type,
                                                          korvel::int32 session) const {
  return session + 100000 * _windowTypeOrder.value(type, 0);
}

// Derives a display name from the first argument. "/Applications/Foo.app/Contents/MacOS/Bar" is
// cut to "/Applications/Foo" and then to "Foo"; "C:\bin\Foo.exe" becomes "Foo".
QString VexoStandardWindow::GetProgramName() const {
  if (_arguments.IsEmpty()) return Tr("This Program");
  QByteArray name(_arguments[0].Cstr());
  // Cutting at the bundle suffix has to come before the directories are removed. The other way
  // round, the name of the binary inside the bundle would be left instead of the bundle's own.
  const qsizetype app = name.indexOf(".app");
  if (app >= 0) name.truncate(app);
  // If there is no slash, lastIndexOf returns -1 and the copy starts at 0, so the name stays
  // whole. The same holds for the backslash below.
  name = name.mid(name.lastIndexOf('/') + 1);
  name = name.mid(name.lastIndexOf('\\') + 1);
  const qsizetype exe = name.indexOf(".exe");
  if (exe >= 0) name.truncate(exe);
  // The argument is in the encoding of the file system, so it is decoded as a file name and not as
  // Latin-1 text.
  return QFile::decodeName(name);
}

void VexoStandardWindow::About() {
  const QString program = GetProgramName();
  // Limits the program name to 32 bytes for the title call. The array is a named variable, so the
  // pointer passed on stays valid during that call.
  const QByteArray prefix = program.toUtf8().left(32);
  const QString title = QString::fromUtf8(GetKZReleaseVersionTitle(prefix.constData(), false));
  const QString date = QString::fromLatin1(GetKZReleaseVersionDateString());
  // The build year: the last word of the date without its time.
  QString year = QStringLiteral("2007");
  const QStringList words = date.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Takes the last word of exactly four characters that reads as a positive number. A day has at
  // most two digits and a time such as 10:20:30 has eight characters, so neither qualifies. If no
  // word does, the preset year remains.
  for (const QString& w : words) {
    if ((w.size() == 4) && w.toInt() > 0) year = w;
  }
  QString text = QStringLiteral("%1\n\n").arg(title) +
                 Tr("Copyright %1 %2.  All rights reserved.\nThis software is provided under the "
                    "terms of its licence agreement; any other copying or distribution is "
                    "prohibited.")
                     .arg(QStringLiteral("\u00A9"), year);
  // Builds that are not fully qualified as releases get the extra notice added to the same text.
  if (!IsReleaseFullyQualified()) {
    text += Tr("\n\nThis is a pre-release build for beta testing, provided without warranty of "
               "any kind.  Project files saved with it may not open in the final release.");
  }
  VexoMessageBox* box = new VexoMessageBox(true, nullptr, nullptr, Tr("About %1").arg(program),
                                           text, QMessageBox::Information, kMessageBoxOk, 0, 0,
                                           this);
  box->Go(0, 0, korvel::MessageRef());
}

// Sets the check marks of the type entries to match the types that are open now, found by
// combining the mask bits of this window and the others.
void VexoStandardWindow::RefreshWindowMenu() {
  // The open types: this window's own and those of the console's other windows.
  uint32 open = WindowTypeMaskBit(_typeCode);
  auto it = _otherWindows.GetIterator();
  for (const korvel::MessageRef* m; (m = it.GetNextValue()) != nullptr;) {
    // The message code doubles as the window type. Null references and codes outside the type
    // range are passed over before a mask bit is computed from them.
    if (m->IsValid() && ((*m)()->what >= kFirstWindowType) &&
        ((*m)()->what <= kLastWindowType)) {
      open |= WindowTypeMaskBit((*m)()->what);
    }
  }
  const QList<QAction*> actions = _windowsMenu->actions();
  for (qsizetype i = actions.size() - 1; i >= 0; i--) {
    bool ok = false;
    const int type = actions[i]->data().toInt(&ok);
    // Separators and the fixed commands at the top of the menu carry no number, and a negative one
    // is not a type. Skipping them keeps marks such as the one for full screen untouched.
    if (!ok || (type < 0)) continue;
    // A click on a checkable entry has already flipped its mark, so the mark is written for closed
    // types as well as for open ones.
    actions[i]->setChecked((open & WindowTypeMaskBit(static_cast<uint32>(type))) != 0);
  }
}

// Tests isHidden and not visibility, so a row that is in use still counts while the window itself
// is not on the screen.
int VexoStandardWindow::GetCustomUtilityButtonsHeight() const {
  return _buttonRow->isHidden() ? 0 : _buttonRow->height();
}

void VexoStandardWindow::ShowWindow() {
  // Clears only the two bits that keep the window out of sight; the maximized and full screen bits
  // survive.
  SetWindowMode(GetWindowMode() & ~(kWindowModeHidden | kWindowModeMinimized));
}
// Sets the bit whatever its state, so repeated calls change nothing more. MinimizeThisWindow, used
// by the menu, toggles the bit instead.
void VexoStandardWindow::MinimizeWindow() { SetWindowMode(GetWindowMode() | kWindowModeMinimized); }
void VexoStandardWindow::HideWindow() { SetWindowMode(GetWindowMode() | kWindowModeHidden); }
// Flips the given bit and leaves the others as they are, so two calls in a row restore the earlier
// mode.
void VexoStandardWindow::ToggleModeBit(uint32 bit) { SetWindowMode(GetWindowMode() ^ bit); }
void VexoStandardWindow::MinimizeThisWindow() { ToggleModeBit(kWindowModeMinimized); }
void VexoStandardWindow::ZoomThisWindow() { ToggleModeBit(kWindowModeMaximized); }
void VexoStandardWindow::ToggleFullScreenMode() { ToggleModeBit(kWindowModeFullScreen); }

// One slot for every window type entry: the type is read from the data of the action that was
// triggered. Called directly and not through a signal, sender() is null and the type stays -1.
void VexoStandardWindow::ShowOrCreateWindowTypeAux() {
  int type = -1;
  if (QAction* action = qobject_cast<QAction*>(sender())) {
    bool ok = false;
    const int data = action->data().toInt(&ok);
    if (ok) type = data;
  }
  ShowOrCreateWindowType(type);
  // The click may have changed both the mark of the entry and the set of open windows, so the
  // marks are worked out again afterwards.
  RefreshWindowMenu();
}

}  // namespace vexo
