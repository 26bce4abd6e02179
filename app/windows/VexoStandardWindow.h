// VexoStandardWindow.h: the base of every console window type. It keeps the process's argument
// list and available-types mask, counts itself as a task of the application while it exists,
// and builds what every type shares: three links (mixer control server, project database server,
// host daemon) with the four gateways on them, the standard menu bar (Network, Projects, Edit,
// Mixer, Layout, Windows), the content area with the hidden custom-button row below it, the
// status bar with its alert icons and the hidden network indicators, the ping timer, and the
// first subscriptions: the project gateway's four go out in one batch when ReadyToRun runs, the
// host project gateway follows "/*/*/vexo", and ReadyToRun subscribes the mixer gateway to the
// window's three own control points. The window is the transmitter of all four gateways, the
// access-policy provider of three, and closes itself for good when closed (it deletes itself).
// While it exists it is in the process's log distribution (LogCallbackMultiplexer) and has an
// application event watcher (AppEventWatcher). A type whose own window class has not been
// written yet is made as this bare window, titled by its type.
//
// Menu entries and link signals whose behaviour is not written yet are connected to their slots,
// which do nothing for now.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_VEXOSTANDARDWINDOW_H
#define VEXO_WINDOWS_VEXOSTANDARDWINDOW_H

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/automation/CompleteAutomationUpdateGateway.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/NetworkLink.h"
#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoMessageTransceiverThread.h"
#include "app/qtsupport/VexoWindow.h"
#include "app/db/SavedLoginKey.h"
#include "app/db/VexoKeyMapping.h"
#include "app/windows/ServerEntry.h"
#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

class QKeyEvent;

namespace vexo {

class AppEventWatcher;
class BlinkyStatusBarWidget;
class FilterProjectFileDialog;
class ProgressBarDialog;
class CustomUtilityButtonsWidget;
class IClipboardTarget;
class NetworkActivityIndicatorLabel;
class LayoutFileDialog;
class VexoFileDialog;
class VexoServerConfigDialog;

// The keys of the project gateway's first subscriptions and of the host project gateway's.
extern const char* const kStandardWindowProjectSubscriptions[4];
extern const char* const kStandardWindowHostSubscription;  // "/*/*/vexo"

// The field that orders the table of the console's other windows.
extern const char* const kWindowSessionIDField;  // "__sessionID"

// The commands that the console's windows send each other through the host daemon.
constexpr uint32 kWindowCommandShow = korvel::FourCC("vxh0");
constexpr uint32 kWindowCommandQuit = korvel::FourCC("vxh1");
constexpr uint32 kWindowCommandReloadPreferences = korvel::FourCC("vxh2");
constexpr uint32 kWindowCommandMigrate = korvel::FourCC("vxh3");  // "vxsw_onlyifhost", "vxsw_host"
constexpr uint32 kWindowCommandMinimize = korvel::FourCC("vxh4");
constexpr uint32 kWindowCommandRescanAccess = korvel::FourCC("vxh5");
// A page from another console, and its answer ("alertflag", "uname").
constexpr uint32 kPageMessage = korvel::FourCC("Cp2q");
// The capture window's type, and the request that F1 to F4 send it ("pane", "atcl",
// "cuelistid", "cueid", "daction", "playerid").
constexpr uint32 kCaptureWindowType = korvel::FourCC("vxwE");
constexpr uint32 kCapturePopupRequest = korvel::FourCC("Cp00");

class VexoStandardWindow : public VexoWindow,
                           public IControlPointValueSubscriber,
                           public IAutomationSubscriber,
                           public korvel::LogLineCallback,
                           public INetworkTransmitter,
                           public IBroadcastUDPSocketProvider,
                           public IAccessPolicyProvider {
  Q_OBJECT

 public:
  // The window's further project-tree subscribers (AuxAutomationWatcher.h) and the access-policy
  // record (AccessPolicyRecord.h).
  class AuxAutomationWatcher;
  class AccessPolicyRecord;

  VexoStandardWindow(uint32 typeCode, const korvel::Queue<korvel::String>& arguments,
                     uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags);
  // In this order: the application event watcher goes, the window leaves the log distribution,
  // gateways not yet shut down are shut down (which detaches every subscriber), then the
  // watchers, the gateways (project, mixer, host project, host control-point) and the links
  // (host, project, mixer) go.
  ~VexoStandardWindow() override;

  uint32 TypeCode() const override { return _typeCode; }

  // ReadyToRun: the base's, then the project gateway's open batch ends (its four subscriptions
  // leave together), the mixer gateway is subscribed to the window's three control points in one
  // batch, the network indicators are refreshed and the access policies announced. Overrides
  // call this one first.
  void ReadyToRun() override;
  // AboutToDelete: the base's, then the four gateways are shut down.
  void AboutToDelete() override;

  // ---- Forced deletion and item names (VexoStandardWindowForcedDeletion.cpp)
  // GetHumanReadableNodeName: a project node's path as the user reads it: "Subcue 17",
  // "Cue 4", "Cue List 3", "Index Set 1", "Control Point Set 2", "Subcue Type 5", else
  // "Item <n>" (the number after the last '/') or "Item" for a path without '/'.
  QString GetHumanReadableNodeName(const korvel::String& path) const;
  // GetHumanReadableNodeNameAux: with a pattern, the label and the number after the first '/'
  // that follows the pattern's first occurrence (-1 and result untouched when the pattern or
  // that '/' is missing); without one, the number after the last '/' (the label alone when the
  // path has none).
  korvel::status_t GetHumanReadableNodeNameAux(const korvel::String& path, const char* pattern,
                                               const QString& label, QString& result) const;

 public slots:
  // DeletesFailedResponse: the answer to the box that lists the items the project server did
  // not delete. Yes forces their deletion ('CueH' with each path after "vtproj/", and the
  // result's "checkrefs" text as "removerefs") in one batch "Force-Delete Items"; any other
  // button, or no result, sends nothing.
  void DeletesFailedResponse(int button, const MessageRef& result);

 public:
  // ---- Show-control commands (VexoStandardWindowShowControl.cpp)
  // The Mixer menu's entries ask for rights 5 (fades), 6 (cancel trajectories), 7 (stop all
  // players), 9 (Master Stop), 10 (track from top) and 0 for the address they write (Silence,
  // time code); each command checks its right again before it sends.
  // UpdateShowControlMenuItems: the Mixer entries that follow only the rights (the window status
  // update calls it).
  void UpdateShowControlMenuItems();

 public slots:
  // HandleTrackFromTopResult: the answer to the track-from-top question (carrier's what code:
  // the player). Yes sends 'Cuej' for the entry below the one shown inside a progress bar of
  // the track-from-top kind; other answers send nothing.
  void HandleTrackFromTopResult(int button, const MessageRef& carrier, int cueListID, int index);

 public:
  // ---- Undo and redo (VexoStandardWindowUndo.cpp)
  // HandleUndoUpdate: one undo or redo record from its server node (null: the node went away):
  // the token becomes -1, then "undotoken"; the title the menu-escaped "undotitle" when present;
  // the owner "undoowner", or empty without one. Schedules a status update.
  void HandleUndoUpdate(long& token, QString& title, korvel::String& owner,
                        const korvel::Message* node);
  long GetUndoToken() const { return _undoToken; }
  long GetRedoToken() const { return _redoToken; }

  // ---- Frame troubleshooting (VexoStandardWindowTroubleshooting.cpp)
  // SaveGRXTroubleshootingInfo(address): a detached "_blackbox_" collection from the card
  // controller at address (IPv4, host order) into a new file in "OKV_Logs"; failures are only
  // logged.
  virtual void SaveGRXTroubleshootingInfo(unsigned long address);

 private:
  bool SendMixerCommand(int32 right, uint32 what);
  bool WriteMixerValue(int32 right, const ControlPointAddress& address,
                       const ControlPointValue& value);
  long _undoToken = -1;
  long _redoToken = -1;

 public:

  // ---- What the window's parts see of it
  // eventFilterFromApp: the events of the window's child widgets, before delivery, while an
  // application event watcher runs for the window; true stops the event. Default: false.
  // The base: a left click within 0.1 s of the window's activation only activates it (a size
  // grip still resizes); key mappings, then F1 to F4 and F11 / F12, take key presses; the
  // shortcut override of a mapped key is taken, so that the key arrives as a key press; a
  // shortcut goes to the key mappings first (its first key); focus changes track the Edit menu's
  // target; layout requests schedule one WindowLayoutChanged.
  virtual bool eventFilterFromApp(QObject* object, QEvent* event);
  // The key stages' hooks: HandleKeyMapping answers whether one of the window's key mappings
  // takes key with modifiers (running them when execute is true; VexoStandardWindowKeyMappings). DoCapturePopup
  // (F1 to F4) and SkipToAdjacentWindow (F12 +1, F11 -1) are the window switching below.
  virtual bool HandleKeyMapping(int key, Qt::KeyboardModifiers modifiers, bool execute);
  // The window's three control points: (Automation, Enable) as the opposite of the paused state,
  // (System, TimeCode, Enable) as the time-code state, (System, LowLevel, Meter, Server) as the
  // metering broadcast address. Values of another type count as false or as empty text.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // A node update from one of the window's AuxAutomationWatchers; tag is the watcher's number
  // as a pointer (kProjectWatcherTag, kHostWatcherTag; others are ignored), node null for a
  // removal. Watcher 1: the title, default title, undo and redo nodes go to their handlers,
  // this console's "dirty/", "logi/" and "default/ppath/" nodes set the modified mark, the log
  // alert and the project file ("saveto"), key mappings and policies go to their handlers.
  // Watcher 2: a "/<client>/<session>/vexo" node puts its copy, "__sessionID" set to the order
  // tag, into the table of other windows (a removal takes it out); other paths are ignored.
  virtual void AuxAutomationWatcherEntryUpdated(const korvel::String& path,
                                                const korvel::MessageRef& node, void* tag);
  // HandleProjectServerParameters: the project server's '!Pr1': its session root gives the
  // client host text and session number, and watcher 1 then follows this console's own nodes.
  void HandleProjectServerParameters(const korvel::Message& parameters);
  // The watched nodes' handlers (node null: removed); the key mapping and access policy
  // handlers are below.
  // HandleNewProjectTitle: the node's non-empty "title" (UTF-8) becomes the project title (or the
  // default title with isDefault); none, an empty one or a removal unsets it.
  virtual void HandleNewProjectTitle(const korvel::MessageRef& node, bool isDefault);
  // HandleUndoUpdate(node, isRedo): the undo or redo record from its node.
  virtual void HandleUndoUpdate(const korvel::MessageRef& node, bool isRedo);
  // The tags of the window's two watchers: 1 on the project gateway, 2 on the host project
  // gateway.
  static void* const kProjectWatcherTag;
  static void* const kHostWatcherTag;
  // For the log distribution: whether the project link is connected, and the server text the
  // links were last asked to connect to (the project server's name; "" before).
  virtual bool IsConnectedToProjectServer() const { return _projectConnected; }
  bool IsConnectedToMixer() const { return _mixerConnected; }
  // The mixer gateway, or the dummy gateway while there is none.
  IControlPointValueUpdateGateway* GetMixerGatewayOrDummy() const;
  virtual const char* GetProjectServerName() const { return _currentServerText.Cstr(); }
  // The custom-button bar's drag and drop: a right click on the bar asks for a drag of its
  // buttons (-1: none started); button data dropped from another window is put into this one
  // (-1: not taken). Defaults: the bar's own drag and drop.
  virtual int StartCustomUtilityButtonsDrag(QWidget* source);
  virtual korvel::status_t PutCustomUtilityButtonsDragObject(const QMimeData& data);
  // ControlPointValuesRequestResultsReturned: the answers to the window's own value requests on
  // the mixer gateway, by tag: "trackfromtop" followed by a player index shows the track-from-top
  // dialog for that player's active cue list and next entry (both 32-bit integers, else
  // nothing); "grxtroubleshoot" saves the troubleshooting report with the mixer configuration,
  // or without it (logged) when the configuration is missing or empty. Other tags and failed
  // requests (no sets) do nothing.
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;
  // What those answers lead to. Defaults: nothing.
  // ShowTrackFromTopDialog: asks whether to track from the top to entry nextEntryIndex (as
  // shown, nothing when negative), prefix before the question; the answer goes to
  // HandleTrackFromTopResult. SaveGRXTroubleshootingInfo(config): one collection per card of
  // the configuration; SaveGRXTroubleshootingInfoAux: one from the server's address.
  virtual void ShowTrackFromTopDialog(int32 player, int32 cueListID, int32 nextEntryIndex,
                                      const QString& prefix);
  virtual void SaveGRXTroubleshootingInfo(const ConfigRef& config);
  virtual void SaveGRXTroubleshootingInfoAux();
  // CreateUDPSocketObject: a socket object on this thread receiving on the meter port of
  // sourceAddress; null when the port cannot be opened.
  BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway* gateway,
                                                    uint32 sourceAddress) override;
  // IsAccessAllowed: the decision of the access policies (VexoStandardWindowAccessPolicies.cpp).
  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override;
  // IsAccessPingAnswered: whether the project server has answered this connection's access
  // ping; the policies it holds have all arrived by then. Cleared on every (re)connection.
  bool IsAccessPingAnswered() const { return _accessPingAnswered; }
  // LogLine: while the project link is connected, files the line in the project server's log
  // (a log entry with the line's level, from this window's client address, uploaded in order
  // under "log/"). The log distribution calls it; a line logged on this thread while a line is
  // being filed is dropped there (LogCallbackMultiplexer::FileLine).
  void LogLine(long when, int level, const char* text) override;
  // event: a thread log event (a line logged on an I/O thread) goes to LogLine through the log
  // distribution's FileLine and counts as handled; other events go to the base.
  bool event(QEvent* e) override;

  // ---- INetworkTransmitter, for the four gateways
  // SendMessageToNetwork: to the link of the tag (0 mixer, 1 project, 2 host) while that link is
  // connected; -1, and the message dropped, for another tag or a link that is not (also while
  // only connecting).
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override;
  void BeginNetworkSendBatch(NetworkLinkTag) override {}
  void EndNetworkSendBatch(NetworkLinkTag) override {}
  // IsOutputQueueEmpty: always true, so the mixer gateway never holds value writes back.
  bool IsOutputQueueEmpty(NetworkLinkTag) const override { return true; }
  // CurrentBatchNameChanged: schedules a window status update.
  void CurrentBatchNameChanged(const korvel::String& name) override;

  // ---- Hooks of the window types
  virtual void GetCurrentCaptureIDs(int32& /*a*/, int32& /*b*/, int32& /*c*/) const {}
  virtual int32 GetCurrentCueListPlayerID() const { return 0; }
  virtual void WindowLayoutChanged() {}
  virtual void AboutToRequestProject() {}
  // AboutToSaveProject: 0 to go on with the save; the project may be changed.
  virtual status_t AboutToSaveProject(korvel::MessageRef /*project*/) { return korvel::B_NO_ERROR; }
  virtual void SetViewColumn(uint32) {}
  virtual void SetViewRow(uint32) {}
  virtual void SetFlipRow(int32) {}
  virtual void SetEditMode(int32) {}

  // ---- Links, gateways and their state
  VexoMessageTransceiverHandler& GetMixerLink() { return _mixerLink; }
  VexoMessageTransceiverHandler& GetProjectLink() { return _projectLink; }
  VexoMessageTransceiverHandler& GetHostLink() { return _hostLink; }
  CompleteControlPointValueUpdateGateway* GetHostControlPointGateway() const {
    return _hostCPGateway();
  }
  CompleteAutomationUpdateGateway* GetHostProjectGateway() const { return _hostProjectGateway(); }
  CompleteControlPointValueUpdateGateway* GetMixerControlPointGateway() const {
    return _mixerGateway();
  }
  CompleteAutomationUpdateGateway* GetProjectGateway() const { return _projectGateway(); }
  AuxAutomationWatcher* GetProjectWatcher() const { return _projectWatcher; }
  AuxAutomationWatcher* GetHostWatcher() const { return _hostWatcher; }
  bool IsLinkConnected(NetworkLinkTag tag) const;
  bool AreFadesPaused() const { return _fadesPaused; }
  bool IsTimeCodeEnabled() const { return _timeCodeEnabled; }
  const korvel::String& GetMeteringBroadcastAddress() const { return _meteringAddress; }
  uint32 GetSMPTEDisplayFormat() const { return _smpteFormat; }
  bool GetTimeCodeDisplayFormat(uint32& out) const override {
    out = _smpteFormat;
    return true;
  }
  uint32 GetLogAlertThreshold() const { return _logAlertThreshold; }
  uint32 GetUnseenLogSeverity() const { return _unseenLogSeverity; }
  int32 GetSessionNumber() const { return _sessionNumber; }
  int32 GetWindowID() const { return _windowID; }
  korvel::int64 GetServerID() const { return _serverID; }
  const korvel::String& GetClientHostText() const { return _clientHostText; }
  // The server text the mixer and project links were last asked to connect to ("" before).
  const korvel::String& GetCurrentServerText() const { return _currentServerText; }
  int GetVirtualDesktop() const { return _virtualDesktop; }
  QTimer* GetPingTimer() const { return _pingTimer; }
  // The window's application event watcher; null once deleted.
  AppEventWatcher* GetAppEventWatcher() const;
  // IsLoggingToServer: whether the window joined the log distribution (it cannot without the
  // library's global lock).
  bool IsLoggingToServer() const { return _inLogDistribution; }

  // The table of the console's other windows: node path to window archive, kept in ascending
  // order of each archive's int32 "__sessionID" (0 when missing).
  korvel::Hashtable<korvel::String, korvel::MessageRef>& GetOtherWindows() { return _otherWindows; }
  const korvel::Hashtable<korvel::String, korvel::MessageRef>& GetOtherWindows() const {
    return _otherWindows;
  }

  // ---- Status bar
  BlinkyStatusBarWidget* GetLogAlert() const { return _logAlert; }
  BlinkyStatusBarWidget* GetPageAlert() const { return _pageAlert; }
  QWidget* GetNetworkIndicators() const { return _networkIndicators; }
  NetworkActivityIndicatorLabel* GetUploadIndicator() const { return _uploadIndicator; }
  NetworkActivityIndicatorLabel* GetDownloadIndicator() const { return _downloadIndicator; }
  // The states last shown: -1 before the first; 0 normal, 1 mixer, 2 project, 3 both in trouble,
  // 4 (content area only) not connected.
  int GetUploadIndicatorState() const;
  int GetDownloadIndicatorState() const;
  int GetContentAreaState() const { return _contentAreaState; }
  // ScheduleUpdateWindowStatus: one deferred UpdateWindowStatus however often it is asked for
  // before that runs.
  void ScheduleUpdateWindowStatus();
  // GetStatusString: the status line: "* " while the project is modified, the project server's
  // unfinished batch as "BUSY: [name] ", then the project's title while both server links are up,
  // "Connecting to <server>..." while one connects, else "Not connected." with the attempt number
  // while the window wants to reconnect, then the Edit selection. Types add their own part.
  virtual QString GetStatusString() const;
  // GetEditSelectStatusString: "<n> <type> selected" with ", <m> marked." or "."; with nothing
  // selected "<m> <type> marked.".
  virtual QString GetEditSelectStatusString() const;
  // UpdateSaveItem: item reads "Save <what>..." for an empty file name, else "Save <what> to
  // <name>" with the name's last part (local file-name encoding, '&' shown literally).
  static void UpdateSaveItem(const QString& what, QAction* item, const korvel::String& fileName);
  // AddStatusBarLabel: pixmap on label, and label appended to layout (stretch 0) when given.
  static void AddStatusBarLabel(QLabel* label, const QPixmap& pixmap, QBoxLayout* layout = nullptr);

  // What the status line and the menus show of the project server (its watchers and the Edit
  // menu set them; each change schedules a status update).
  void SetProjectModified(bool modified);
  bool IsProjectModified() const { return _projectModified; }
  void SetProjectTitles(const QString& customTitle, const QString& defaultTitle);
  // The project file name the window waits for (local file-name encoding; empty: none).
  void SetAwaitedProjectFile(const korvel::String& fileName);
  // An undo or redo step: its name and the client host text of the console that recorded it.
  // (A token of -1: no step.)
  void SetUndoSteps(long undoToken, const QString& undoName, const korvel::String& undoHost,
                    long redoToken, const QString& redoName, const korvel::String& redoHost);
  void SetEditSelection(uint32 selected, uint32 marked, const QString& itemTypeName);
  void SetProjectFileName(const korvel::String& name);
  void SetLayoutFileName(const korvel::String& name);
  const korvel::String& GetLayoutFileName() const { return _layoutFileName; }
  const korvel::String& GetProjectFileName() const { return _projectFileName; }

  // ---- Log alert: blinks while the threshold (0 never, 1 critical, 2 errors, 3 warnings) is at
  // least the severity of the newest unseen important log message (4: none).
  // SetLogAlertEntry: the project server's log-alert entry of this client changed (a log entry
  // archive or null): its "le_sev" becomes the unseen severity (4 when missing) and its "o_name"
  // the detail text.
  void SetLogAlertEntry(const korvel::MessageRef& entry);
  void UpdateLogNotifierState();
  void SetLogNotifierThreshold(uint32 threshold, bool save);

  // ---- Page alert
  // HandlePageMessage: a 'Cp2q' from the project server. "alertflag" false clears the page alert;
  // otherwise the page is noted in the icon's detail text ("<time>: <user> paged you", the oldest
  // lines dropped past 1024 characters), the icon blinks cyan and the window flashes five more
  // times.
  void HandlePageMessage(const korvel::Message& msg);
  void ClearPageNotifier();
  int GetPageFlashCounter() const { return _pageFlashCounter; }

  // ---- Host link
  // The host daemon's client port and the function that makes sure one runs (given the program's
  // path); the console installs both before its first window. Without a port function no host
  // link is set up; without a starter a lost daemon is only waited for.
  using HostDaemonPortFunction = korvel::uint16 (*)();
  using HostDaemonStarter = void (*)(const korvel::String& programPath);
  static void SetHostDaemonAccess(HostDaemonPortFunction port, HostDaemonStarter starter);
  // The run-time clock of every window (microseconds); null restores the system's.
  using RunTimeFunction = korvel::uint64 (*)();
  static void SetRunTimeFunction(RunTimeFunction f);
  static korvel::uint64 Now();
  // CheckHostConnection: unless the window quits, the host link is connecting or up, or the last
  // attempt is no more than 5 s old, sets the host link up to 127.0.0.1 at the host daemon port.
  void CheckHostConnection();
  // DisconnectFromHost: takes the host link down and forgets what the host daemon told.
  virtual void DisconnectFromHost();
  // UploadState: saves the window archive as registry key "wintype_<type>" and, while the host
  // link is up, as this window's "vexo" node at the host daemon (quiet: subscribers are not told).
  void UploadState(bool quiet);
  // SendStartLoggingMessageToHostd: with all three links up, asks the host daemon to keep the
  // automatic log of the project server ('vxtM' with "host" and "port").
  void SendStartLoggingMessageToHostd();
  // The run time of the last host link set-up (0: none yet).
  korvel::uint64 GetLastHostConnectAttempt() const { return _lastHostConnectAttempt; }
  // The window's state upload deadline (0: none pending).
  korvel::uint64 GetStateUploadDeadline() const { return _stateUploadDeadline; }
  // The server text a migration compares "vxsw_onlyifhost" with: the current one while a server
  // link connects or is up, else empty.
  korvel::String GetMigrationServerText() const;
  bool IsQuitting() const { return _quitting; }
  // Whether a quit waits for the project link's output to drain (the window is hidden then).
  bool IsWaitingForProjectDrain() const { return _quitAwaitsProjectDrain; }
  // The run time of the window's activation (0 while it is not active).
  korvel::uint64 GetActivationTime() const { return _activationTime; }

  // ---- Lifetime, title and modes
  // Quit: once only; uploads a pending state at once, writes "defaultwintype", leaves the host
  // and shuts the gateways down; then, while the project link is up and takes a drain request,
  // hides the window and goes on when the output has gone, else at once: QuitAux. Always 0.
  virtual korvel::status_t Quit();
  // GetWindowTitleToDisplay: the base's title, with " (<server>)" while the mixer and the project
  // links are both up.
  QString GetWindowTitleToDisplay() const override;
  // SetWindowMode: the base's, then UpdateWindowModeMenuItems.
  void SetWindowMode(uint32 windowModes) override;
  // UpdateWindowModeMenuItems: the mode entries' checks follow the mode bits; Full Screen Mode is
  // enabled while full screen or when the maximum size covers the default screen.
  void UpdateWindowModeMenuItems();


  // X11EventReceived: an X event of the window's own (its type without the sent-by-a-client bit):
  // a map reads the virtual desktop again; an unmap too, and a changed desktop is kept and asks
  // for a delayed state upload (the window moved to another desktop). Other types: nothing.
  void X11EventReceived(int type);

  // ---- Window archive, cloning and renaming (VexoStandardWindowArchive.cpp)
  // SaveToArchive: the base's fields, then "server" (the current server text), "connected"
  // (connected or connecting) and one "cub" per custom utility button archive. -1 when the
  // base's fail.
  status_t SaveToArchive(korvel::Message& archive) const override;
  // SetFromArchive: the base's (-1 for an archive of another type); then any pending reconnection
  // is forgotten and the server links go down; "uploadproject" becomes the project file to
  // upload; "server" connects when "connected" is true and the text has a host, else is only
  // kept; "vxsw_initmsg" is kept and handled from the event loop (HandleInitMessage); the custom
  // utility buttons are replaced by the "cub" archives. Missing or mistyped fields: the defaults.
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  // CreateNewWindow: one more window from archive, shown, in this process or (with the
  // separate-processes preference) in a child process; 0 when one was launched, else -1.
  status_t CreateNewWindow(const korvel::Message& archive);
  // OpenProjectAux: opens a project file on the project server; mode is the project file dialog
  // whose boxes and filter decide what is sent (3 open, 4 open default; any other: no dialog,
  // the project and its configuration are sent, no layout opened, as for the file a restored
  // window uploads once its project link connects). -1 when not connected, the file is refused
  // (error box) or the progress operation cannot begin. VexoStandardWindowProjectFiles.cpp.
  virtual status_t OpenProjectAux(const korvel::String& path, int mode);
  const korvel::String& GetProjectFileToUpload() const { return _projectFileToUpload; }
  const korvel::MessageRef& GetInitialMessage() const { return _initialMessage; }
  // The preference that launches new windows in child processes of their own (off by default).
  static void SetLaunchWindowsInSeparateProcesses(bool separate);
  static bool IsLaunchingWindowsInSeparateProcesses();

  // ---- Keep-alive pings and the pong queue (VexoStandardWindowPings.cpp)
  // DrainPongQueue: every queued host pong in arrival order: its "layoutdata" (a layout, or a
  // flattened one in "filedata", inflated at most twice and never past the message size cap),
  // then each of its "files" (layout files and the "layout" of project files; an unreadable one
  // gets an error box, other kinds are passed over); with "dieafter" the window quits when the
  // last load opened a window (in multiprocess mode once the application's tasks are done).
  void DrainPongQueue();
  int GetPongQueueLength() const { return static_cast<int>(_pongQueue.GetNumItems()); }
  // DecodeLayoutData: the layout of a "layoutdata" message; null when it holds none.
  static korvel::MessageRef DecodeLayoutData(const korvel::Message& data);

  // ---- Layout files (VexoStandardWindowLayouts.cpp)
  // SaveWindowPositionsToArchive: what 'qgui', this window's archive as the first "_subs", then
  // the table of the other windows in order; -1 when any part fails.
  status_t SaveWindowPositionsToArchive(korvel::Message& layout) const;
  // DoActualLayoutLoading: the layout's windows launched (with this window's server and
  // connection state unless loadPorts); 0 when at least one was launched, else -1.
  status_t DoActualLayoutLoading(korvel::Message& layout, bool loadPorts);
  // ReplacePortSettings: "server" and "connected" set in every window archive within msg, at any
  // depth; nested archives shared with others are copied before they change.
  void ReplacePortSettings(korvel::Message& msg, const char* server, bool connected) const;
  bool GetDefaultLoadPorts(const LayoutFileDialog* dialog) const;
  // SetLayoutFileName: a changed name is kept, shown, and with savePreferences saved.
  void SetLayoutFileName(const korvel::String& name, bool savePreferences);
  // OpenLayoutAux: the load request, queued here at once, or (exclusive, with the host link up)
  // sent behind a quit of the console's other windows and carried out when its pong returns.
  void OpenLayoutAux(const QStringList& files, bool exclusive, bool loadPorts,
                     const korvel::MessageRef& layoutData);
  LayoutFileDialog* GetLayoutDialog(int which) const { return _layoutDialogs[which]; }
  static constexpr uint32 kLayoutFileCode = korvel::FourCC("qgui");
  static constexpr uint32 kProjectFileCode = korvel::FourCC("qprj");

  // ---- Project files, saves and backups (VexoStandardWindowProjectFiles.cpp)
  // A project file is a settings file at level 9 whose message 'qprj' holds "layout" (as
  // SaveWindowPositionsToArchive makes it) and "project" (the server's save answer relabelled
  // 'CueJ', without "allowfilter").
  static constexpr uint32 kProjectMessageCode = korvel::FourCC("CueJ");
  // ReadProjectFile: the project message of the project file at path; -1 (project null) when the
  // file does not read, is no 'qprj' message or holds no "project" message.
  static status_t ReadProjectFile(const char* path, korvel::MessageRef& file,
                                  korvel::MessageRef& project);
  // SaveProjectAux: asks the project server for the project to be written to path (local
  // file-name encoding), inside a progress operation and one batch, after uploading the file's
  // base name as the default title when setDefaultTitle; allowFilter lets the save dialog's
  // filter prune the answer. 0 once sent (path is then awaited); -1 with nothing sent.
  status_t SaveProjectAux(const korvel::String& path, bool setDefaultTitle, bool allowFilter);
  // UploadProjectFilePath: records path as this console's project file on the server
  // ("default/ppath/%clientip%", without marking the project modified).
  status_t UploadProjectFilePath(const korvel::String& path);
  // SetupAutoExitBackup: with a slot (a SLOT() signature of this window), starts a backup whose
  // written file runs that slot: 0. Without one, or when the backup did not start: the waiting
  // exit is cancelled, -1.
  status_t SetupAutoExitBackup(const char* slot);
  bool IsAutoExitBackupPending() const { return _autoExitBackup; }
  const korvel::String& GetAwaitedProjectFile() const { return _awaitedProjectFile; }
  // GetLastBackupPath: the file of the last backup request sent ("" before).
  const korvel::String& GetLastBackupPath() const { return _lastBackupPath; }
  // HandleProjectSaveAnswer: the server's 'Creq': written as the project file only to a path
  // this window asked for and has not had yet (through a temporary file and rename); a failed
  // write shows the error and leaves the project modified and a waiting exit not done.
  void HandleProjectSaveAnswer(const korvel::MessageRef& answer);
  // HandleProjectReport: the server's 'Cre}': the text written only to a report path this window
  // asked for and has not had yet.
  void HandleProjectReport(const korvel::Message& report);
  // SendSetSendConfigurationEnabled: 'CueN' {"enabled"} on the project gateway: whether the
  // project server passes a stored configuration that changes on to the mixer.
  status_t SendSetSendConfigurationEnabled(bool enabled);
  // The project file dialogs by purpose (3 open, 4 open default, 5 save, 6 report, 7 merge;
  // null until first used, others always null).
  VexoFileDialog* GetProjectFileDialog(unsigned long index) const {
    return (index < 8) ? _projectFileDialogs[index] : nullptr;
  }
  // OpenProjectRequesterAux: after the unsaved-changes question (null when the user keeps the
  // project), the open (3), open default (4) or merge (7) dialog, made on first use, shown.
  VexoFileDialog* OpenProjectRequesterAux(unsigned long index);

 public slots:
  void SaveProjectAs(const QStringList& names);
  void OpenProject(const QStringList& names);
  void OpenDefaultProject(const QStringList& names);
  int MergeProject(const QStringList& names);
  void GenerateProjectReportAs(const QStringList& names);

 public:
  // ---- Project-server requests to the window (VexoStandardWindowProjectReplies.cpp)
  // HandleProjectServerReply: the project server's window-level requests ('Creq' save answer,
  // 'Cre}' report, 'Cres' refused deletes, 'Cret' / 'Creu' window actions by type / title,
  // 'Crev' selection, 'Crew' view indices, 'Cre~' messages for the host daemon, 0x4372657f a
  // layout to open, 0x43726580 refused merge, 0x43726581 track-from-top counter, 0x43726582 a
  // message to titled windows, 'Cp2q' page), handled here: true. Any other code: false (it goes
  // on to the project gateway). A request without its fields does nothing.
  bool HandleProjectServerReply(const korvel::MessageRef& msg);
  // The first parameters reply of the process checks the template scripts' version (a problem
  // is logged as critical); SetTemplatesFolderCheckPending(false) counts it as done.
  static void HandleFirstParametersReply();
  static void SetTemplatesFolderCheckPending(bool pending);

  // ---- Project title, clearing and unsaved data (VexoStandardWindowProjectTitle.cpp)
  // AskUserAboutUnsavedProjectData: 0 to go on, -1 when the user keeps the unsaved changes.
  // Asks only while the project link is up, the project is modified and no exit backup waits;
  // for a non-global action not while another window of this console is connected to the same
  // server. confirmed (may be null) comes back true when the user said Yes.
  status_t AskUserAboutUnsavedProjectData(const QString& action, bool global, bool* confirmed);
  // AskUnsavedChangesQuestion: the modal Yes/No warning; true for Yes.
  virtual bool AskUnsavedChangesQuestion(const QString& title, const QString& text);

 public slots:
  void SetProjectTitleComplete(int result, const QString& newText);
  void ClearProjectItemChosen(int button);

 public:
  // ---- Global preferences (GlobalPreferences.cpp)
  // The "prefs" registry key: written by SaveGlobalPreferencesToRegistry (with broadcastToo the
  // console's other windows are asked to reload it; a failed write keeps the old key, returns -1
  // and asks nothing), read by LoadGlobalPreferences (-1 and nothing changed when it does not
  // read). Missing fields take their defaults; "layout_file" and "servers" only when present.
  virtual status_t SaveGlobalPreferencesToArchive(korvel::Message& prefs) const;
  virtual status_t SetGlobalPreferencesFromArchive(const korvel::Message& prefs);
  status_t SaveGlobalPreferencesToRegistry(bool broadcastToo);
  status_t LoadGlobalPreferences();
  const korvel::Queue<ServerEntry>& GetServerEntries() const { return _serverEntries; }
  bool IsPreferenceChecked(const char* entry) const;

  // ---- Server list (VexoStandardWindowServerList.cpp)
  // The console's known servers, in display order; a window starts with "localhost" at
  // 127.0.0.1 and "Default Frame" at the default frame address, until the preferences replace
  // them. The Select Server submenu lists each entry with an address (its name and, in
  // parentheses, the whole address; or the address alone), then a This Window Only submenu of
  // the same entries, then Specify Servers. Names and addresses show as plain text.
  // SetServerEntries: replaces the list and rebuilds both submenus.
  void SetServerEntries(const korvel::Queue<ServerEntry>& entries);
  // PopulateServerMenu: one checkable action per entry with an address, its data the entry's
  // index, triggering slot of this window.
  void PopulateServerMenu(QMenu* menu, const char* slot);
  QMenu* GetServersMenu() const { return _serversMenu; }
  QMenu* GetThisWindowOnlyMenu() const { return _thisWindowOnlyMenu; }
  // ServerSelected: this window connects to entry index as picked by the user, and the console's
  // other windows follow; SingleServerSelected: this window only. Nothing for an index outside
  // the list.
  void ServerSelected(int index);
  void SingleServerSelected(int index);
  // The server configuration dialog, once Specify Servers has made it (null before).
  VexoServerConfigDialog* GetServerConfigDialog() const;
  // The frame controller's address of this installation (empty by default: no menu entry).
  static void SetDefaultFrameAddress(const korvel::String& address);
  static korvel::String GetDefaultFrameAddress();
  // GetDefaultServerEntries: the two entries a window starts with.
  static korvel::Queue<ServerEntry> GetDefaultServerEntries();

 public slots:
  void ServerSelectedAux();
  void SingleServerSelectedAux();
  // ConfigureServers: the dialog (made on first use) filled from the list, shown and raised.
  void ConfigureServers();
  // ServerConfigDialogAccepted: the dialog's list becomes the window's, the row index (when in
  // the list) is picked as from the menu, and the preferences are saved for every window.
  void ServerConfigDialogAccepted(const korvel::Queue<ServerEntry>& entries, int index);

 public:
  // ---- UDP metering (VexoStandardWindowUDPMetering.cpp)
  // While "Use UDP Metering" is checked and the mixer server has published its metering address,
  // the mixer gateway takes its meter values from the UDP meter broadcast of that address (on
  // the metering base port plus the address's low ten bits), received on this thread.
  // GetUDPMeteringSource: the source the window asks for now (0: off).
  korvel::uint32 GetUDPMeteringSource() const;
  // The base of the meter ports (24000 by default).
  static void SetUDPMeteringBasePort(korvel::uint16 port);
  static korvel::uint16 GetUDPMeteringBasePort();

  // ---- Window switching, show and hide (VexoStandardWindowSwitching.cpp)
  // SendMessageToWindow: message, with "!SnKy" naming the host session, through the host daemon
  // to that window; -1 without a message or when it cannot be sent.
  status_t SendMessageToWindow(long sessionID, const korvel::MessageRef& message);
  // ShowHideWindowType: action 0 show, 1 minimise, 2 create, 3 show or create, 4 close, other:
  // only the message; to every other window of the type (then the message), and to this one
  // when it has the type. A new window is made for action 2, for action 3 when none of the type
  // exists, or with allowAnother while Shift is held; it starts from the type's saved settings
  // when useSavedSettings, with this window's server and connection and the message (if any) as
  // its initial message.
  void ShowHideWindowType(korvel::uint8 action, int windowType, const korvel::MessageRef& message,
                          bool allowAnother, bool useSavedSettings);
  // SkipToAdjacentWindow: raises the window delta places on (wrapping) in the order of the
  // console's windows (type position, then session); nothing when this one is alone.
  virtual void SkipToAdjacentWindow(int delta);
  // DoCapturePopup: key F1 to F4: the capture request with this window's current player, cue
  // list and cue, handled here in a capture window, else sent to (or opening) the capture window.
  virtual void DoCapturePopup(int key);
  // HandleTablePagingKeys: in the active window without an open menu, F5 / F6 page view up and
  // down, F7 / F8 left and right; true for those keys.
  bool HandleTablePagingKeys(QAbstractScrollArea* view, QEvent* event);
  // The session of a table entry's path "/<client>/<session>/vexo" (-1 when it names none).
  static long SessionOfWindowPath(const korvel::String& path);

  // ---- Server links and reconnection (VexoStandardWindowLinks.cpp)
  // A server text is a host, optionally followed by a colon and an instance number n; the host
  // part is everything before the first colon, handed on unresolved. GetHostAndPortFromString:
  // that host, and basePort + 100 * min(n, 100) with n read as a decimal number (0 when missing
  // or not a number) and taken as an unsigned 16-bit value (so -1 counts as 100).
  void GetHostAndPortFromString(const korvel::String& serverText, korvel::uint16 basePort,
                                korvel::String& host, korvel::uint16& port) const;
  static constexpr korvel::uint16 kMixerBasePort = 14001;
  static constexpr korvel::uint16 kProjectBasePort = 14002;
  // IsConnectedOrConnecting: a reconnect is pending, or the mixer or project link is connected.
  bool IsConnectedOrConnecting() const;
  bool IsLinkConnecting(NetworkLinkTag tag) const;
  // The target the window reconnects to ("" when it does not want to be connected), the attempt
  // counter of the back-off, whether a delayed attempt is pending, and its timer.
  const korvel::String& GetReconnectTarget() const { return _reconnectTarget; }
  uint32 GetReconnectAttempts() const { return _reconnectAttempts; }
  bool IsReconnectPending() const { return _reconnectPending; }
  const QTimer* GetReconnectTimer() const { return _reconnectTimer; }
  // What the window last told its mixer, project and host control-point gateways.
  bool IsMixerGatewayConnected() const { return _mixerGatewayConnected; }
  bool IsAutomationGatewayConnected() const { return _projectGatewayConnected; }
  bool IsHostGatewayConnected() const { return _hostCPGatewayConnected; }
  // The folder where the offer to start the simulator looks for its executable; empty (the
  // default) is the application's folder.
  static void SetSimulatorFolder(const QString& folder);
  static QString GetSimulatorPath();

  // ---- Progress reporting (VexoStandardWindowProgress.cpp)
  // A long operation on a link is bracketed by two pings carrying its id ("vxsw_pbb_op" before,
  // "vxsw_pbe_op" after its own messages); the link's gateway measures the transfer between them
  // and the server's echo of the closing ping ends the operation. Each operation shows one bar in
  // the window's progress dialog (kind: its DSP mode, ProgressBarDialog.h).
  // BeginProgressBarOperation: the next id (spent even when the begin fails), its begin marker
  // sent on the link of linkTag, the bar added and the dialog shown; -1 when the marker cannot be
  // made or sent (no bar then).
  long BeginProgressBarOperation(const QString& title, unsigned long linkTag, bool incoming,
                                 long kind);
  // EndProgressBarOperation: the end marker on the operation's link; -1 when the id is not
  // pending or the marker cannot be made or sent. The operation stays pending until its echo.
  korvel::status_t EndProgressBarOperation(long operationID);
  // CheckForProgressReports: 0 when pong is an echoed marker (an end echo completes its
  // operation; one for an id no longer pending is ignored), -1 when it is no marker.
  korvel::status_t CheckForProgressReports(const korvel::Message& pong, bool success);
  // ProgressBarCompleted: the operation leaves the pending table, its bar is done and the hook
  // runs; -1 when it was not pending.
  korvel::status_t ProgressBarCompleted(long operationID, bool success);
  // FailPendingProgressOperations: every pending operation completed as failed (what dropping
  // the server links does).
  void FailPendingProgressOperations();
  // ProgressBarOperationComplete: once per completed operation. Default: nothing.
  virtual void ProgressBarOperationComplete(long /*operationID*/, bool /*success*/) {}
  // GetProgressFor: the operation's transfer fraction (0 to 1) in the direction on link 0, 1 or
  // 2; 0 for another link or an unknown id.
  virtual float GetProgressFor(long operationID, unsigned long linkTag, bool incoming) const;
  // The track-from-top counter that mode-2 bars expect from the DSPs (-666: none heard of);
  // setting it hands it to the bars.
  void SetExpectedTrackFromTopCounter(int32 counter);
  int32 GetExpectedTrackFromTopCounter() const { return _expectedTrackFromTopCounter; }
  ProgressBarDialog* GetProgressBarDialog() const;
  QTimer* GetProgressTimer() const { return _progressTimer; }
  int32 GetNextProgressOperationID() const { return _progressCounter; }
  const korvel::Hashtable<long, unsigned long>& GetPendingProgressOperations() const {
    return _pendingProgress;
  }
  // HandleTapeloomSubcuesVerification: after an open or merge through dialog (null: nothing):
  // remembers its verify box (true only while offered, enabled and checked) for the next project
  // dialog of any window, and while true asks the project server to verify the multitrack
  // subcues ('Cuel').
  void HandleTapeloomSubcuesVerification(const FilterProjectFileDialog* dialog);

 public slots:
  // UpdateProgressBarDialog: the progress timer's tick: the dialog's bars refreshed, the dialog
  // hidden once it holds none, and the timer stopped at the first tick that finds it hidden.
  void UpdateProgressBarDialog();

 public:
  // ---- Access policies (VexoStandardWindowAccessPolicies.cpp)
  // The window mirrors the project server's policies ("default/policies/<id>" headers and their
  // "apdata" rights) as AccessPolicyRecords, ordered by CompareAccessPolicyRecords after each
  // batch that changed one, and marks the ones active on this console: enabled, with header and
  // rights, and applied by default or by a saved login of the registry key "access" (parallel
  // arrays "pname" "<id>-<server text>-<policy name>", "pwd" the saved-login form of the policy's
  // protected password (empty for a policy without password), bool "apply", optional int64
  // "vtid" the console it is bound to, 0 or absent for any). Rights are denied until the
  // current connection's access ping is answered; a disconnect forgets every policy.
  // HandleAccessPolicyNode: one node update (node null: removed); a node that does not read
  // leaves its record as it was; a record without header and rights goes.
  virtual void HandleAccessPolicyNode(const korvel::String& path, const korvel::MessageRef& node);
  // EndAccessPolicyBatch: the end of a receive batch from the project server: when a record
  // changed, the table is sorted and RescanAccessPoliciesFile runs.
  void EndAccessPolicyBatch();
  // IsPolicyActive: whether the table holds that policy and it is active here.
  bool IsPolicyActive(long policyID) const;
  // CompareAccessPolicyRecords: by priority, then by creation time as unsigned (lower and older
  // first); the cookie is ignored.
  static int CompareAccessPolicyRecords(const korvel::Ref<AccessPolicyRecord>& a,
                                        const korvel::Ref<AccessPolicyRecord>& b, void* cookie);
  // The records in table order (lowest priority first).
  const korvel::Hashtable<int32, korvel::Ref<AccessPolicyRecord>>& GetAccessPolicies() const {
    return _accessPolicies;
  }
  // The console ID logins are bound to: the host daemon's "serverid" (-1 until known).
  korvel::int64 GetConsoleID() const { return _serverID; }
  // NotifyAllThatAccessPoliciesChanged: every subscriber of the project gateway, then of the
  // mixer gateway, is told (the window's own AccessPoliciesChanged among them).
  void NotifyAllThatAccessPoliciesChanged();
  // AccessPoliciesChanged: the menu entries that rights govern are enabled by them, and a window
  // status update is scheduled. Overrides call this one.
  void AccessPoliciesChanged() override;
  // ForgetAccessPolicies: what a disconnect does: the table emptied and the ping's answer
  // forgotten, so that every right is denied until the next connection's answer.
  void ForgetAccessPolicies();

  // ---- Key mappings (VexoStandardWindowKeyMappings.cpp)
  // The window mirrors "default/kmaps/<id>" in arrival order and runs the enabled mappings for
  // this console from its key stage: recall ('CueG') or update ('CueU') of a cue or subcue, each
  // under its right for the target's ID. The mappings arrive before the server has named this
  // console's address, so the table keeps every mapping that reads and each key press applies
  // the IP lists with the address known then.
  // HandleKeyMappingNode: one node update (node null: removed); a node that does not read drops
  // its mapping.
  virtual void HandleKeyMappingNode(const korvel::String& path, const korvel::MessageRef& node);
  // ExecuteKeyMappingEvent: HandleKeyMapping with the event's key and modifiers.
  bool ExecuteKeyMappingEvent(const QKeyEvent* event, bool execute);
  // ClearKeyMappings: every mapping goes.
  void ClearKeyMappings();
  // IsKeyMappingHeld: whether the table holds that mapping and it applies to this console.
  bool IsKeyMappingHeld(long mappingID) const;
  const korvel::Hashtable<int32, VexoKeyMapping>& GetKeyMappings() const { return _keyMappings; }
  // This console's IPv4 address as the project server named it (0 before).
  uint32 GetConsoleAddress() const;

 public slots:
  // RescanAccessPoliciesFile: every record's active flag from the registry key "access" (missing
  // or unreadable: the apply-by-default values), then NotifyAllThatAccessPoliciesChanged.
  // Overrides call this one.
  virtual void RescanAccessPoliciesFile();
  // ForceAllWindowsToRescanAccessPolicies: an empty 'vxh5' through the host daemon to the
  // console's other windows, and this window's own rescan from the event loop.
  void ForceAllWindowsToRescanAccessPolicies();

 public:

  const korvel::Queue<korvel::String>& GetArguments() const { return _arguments; }
  uint32 GetAvailableTypesMask() const { return _availableTypesMask; }
  // GetContentArea: the widget window types put their views into.
  QWidget* GetContentArea() const { return _contentArea; }
  // The button bar below the content area and the container around both.
  CustomUtilityButtonsWidget* GetCustomUtilityButtonsRow() const { return _buttonRow; }
  CustomUtilityButtonsWidget* GetCustomUtilityButtonsContainer() const { return _buttonContainer; }

  // GetMenuAction: the kept entry whose untranslated text (without "...") is text, or null.
  QAction* GetMenuAction(const char* text) const { return _keptActions.value(QString::fromLatin1(text)); }
  QMenu* GetWindowsMenu() const { return _windowsMenu; }

  // ---- Edit menu
  // GetClipboardTarget: the focused widget when it is a clipboard target, else the remembered
  // target while it exists, else null.
  IClipboardTarget* GetClipboardTarget() const;

  // WatchMenu: counts menu as open between its aboutToShow and its aboutToHide.
  void WatchMenu(QMenu* menu);
  // InsertUserMenu: a window type's own menu, titled and watched, just before the Windows menu.
  void InsertUserMenu(const QString& title, QMenu* menu);

  // GetWindowSessionOrderTag: session plus 100000 times the type's place among the Windows menu's
  // type entries (0 for a type without an entry).
  korvel::int32 GetWindowSessionOrderTag(uint32 type, korvel::int32 session) const;

  // GetProgramName: the first argument without its folders, a ".app" folder's name without
  // ".app", and without ".exe"; the translated "This Program" for an empty argument list.
  QString GetProgramName() const;

 signals:
  void SMPTEDisplayFormatChanged(uint32 format);
  void AutoBackupComplete();

 public slots:
  // ConnectTo: takes both server links down (DisconnectFromServers), then connects the mixer
  // link and the project link to the server text's host and instance ports, and makes the text
  // the current server text and the reconnect target. A text without a host sets no link up and
  // leaves the target empty. Nothing once the window is quitting.
  void ConnectTo(const korvel::String& serverText);
  // ConnectToPickedServer: what picking a server from the server menu does: the user's
  // disconnect, ConnectTo, and the mark that allows the offer to start the simulator once.
  void ConnectToPickedServer(const korvel::String& serverText);
  // DisconnectFromServers: both server links down, their gateways told, and what the window
  // learnt from the servers forgotten; the reconnect target stays. Overrides call this one.
  virtual void DisconnectFromServers();
  // AutoReconnectTimeout: the back-off timer's slot.
  void AutoReconnectTimeout();
  // AutoDaemonLaunchResult: the answer to the offer to start the simulator.
  void AutoDaemonLaunchResult(int button, const MessageRef& msg, int, int);
  // AllConnected: both server links are connected. Overrides call this one.
  virtual void AllConnected();

  // UpdateWindowStatus: the status line, the modified mark and the menu states that follow the
  // links, rights and undo steps; then the host link is checked. Called without a scheduled
  // request it logs a warning first.
  virtual void UpdateWindowStatus();
  // Log alert: ClearLogNotifier forgets an unseen message (and tells the project server);
  // a plain click clears and opens the Log window, a context click offers the thresholds.
  void ClearLogNotifier();
  void RespondToLogButtonPress(bool isContextMenu);
  void LogNotifierPopupMenuItemChosen(int a, int b, int menuID);
  // Page alert: a click opens the Chat window, clears the alert and tells this host's console
  // windows; HandlePageNotifyFlash is one step of the window's flashing.
  void RespondToPage();
  void HandlePageNotifyFlash();
  // Delayed upload: one upload a second after the last of any number of requests.
  void RequestDelayedWindowStateUpload();
  void StateUploadTimerTimedOut();
  // What the host daemon asks of the window beyond its own links: rescan the saved access
  // logins (RescanAccessPoliciesFile, below with the access policies), reload the global
  // preferences, change the custom utility buttons (the command 0x43726582), and a pong without
  // "pingtag" for the pong queue. Nothing here yet but the rescan.
  virtual void LoadGlobalPreferencesFromRegistry();
  virtual void CustomUtilityButtonCommandReceived(korvel::MessageRef msg);
  virtual void QueueHostPong(korvel::MessageRef msg);
  // SaveGlobalPreferences: SaveGlobalPreferencesToRegistry(true).
  virtual void SaveGlobalPreferences();
  // UpdateNetworkActivityIndicators: the upload and download indicators and the content area
  // from the mixer and project links' activity bits.
  void UpdateNetworkActivityIndicators();
  void PingServers();

  // Link signals.
  virtual void ConnectedToMixer();
  virtual void ConnectedToAutomation();
  virtual void ConnectedToHost();
  virtual void DisconnectedFromHost();
  void DisconnectFromServersAndReconnect();
  virtual void BeginMessageReceivedFromMixerBatch();
  virtual void MessageReceivedFromMixer(korvel::MessageRef msg);
  virtual void EndMessageReceivedFromMixerBatch();
  virtual void BeginMessageReceivedFromAutomationBatch();
  virtual void MessageReceivedFromAutomation(korvel::MessageRef msg);
  virtual void EndMessageReceivedFromAutomationBatch();
  // SessionRootParts: the parts of a parameters reply's session root ("/<client address>/
  // <session number>"), none without one.
  static QStringList SessionRootParts(const korvel::Message& parameters);
  virtual void BeginMessageReceivedFromHostBatch();
  virtual void MessageReceivedFromHost(korvel::MessageRef msg);
  virtual void EndMessageReceivedFromHostBatch();
  // The project link's drain report: a quit that waited for it goes on.
  void AutomationOutputQueueDrained();
  // RequestQuitAsync and CloseAsync: Quit() and CloseAndDelete() from the event loop.
  void RequestQuitAsync();
  void CloseAsync();
  // QuitAux: leaves the host and the server links, then CloseAsync().
  void QuitAux();
  // CloseAndDelete: AboutToDelete(), then the window is deleted from the event loop.
  void CloseAndDelete();
  // TriggerWindowLayoutChangedAsync: one LayoutChangedAsync (WindowLayoutChanged) however many
  // requests come before it runs.
  void TriggerWindowLayoutChangedAsync();
  void LayoutChangedAsync();

  // QuitAll: after the unsaved-changes question (No: nothing; Yes: a backup first, and QuitAll
  // again once its file is written), with the host link up, sends 'vxh1' through the host daemon to the console's other
  // windows and quits once it has gone; else (or when the send or the drain request fails) only
  // this window quits.
  void QuitAll();
  // About: the message box with the release title and the legal notice.
  virtual void About();

  // RefreshWindowMenu: checks the type entries of the Windows menu of the open window types.
  void RefreshWindowMenu();
  bool AreWindowMenusActive() const { return _openMenus > 0; }
  int GetCustomUtilityButtonsHeight() const;

  void ShowWindow();
  void MinimizeWindow();
  void HideWindow();
  void MinimizeThisWindow();
  void ZoomThisWindow();
  void ToggleFullScreenMode();

  // UpdateEditMenuFor: a deferred UpdateEditMenuAsync when the window has no current target or
  // target is the current one; a target that lost that place does not disturb the menu.
  void UpdateEditMenuFor(IClipboardTarget* target);
  // UpdateEditMenuAsync: the Edit entries' texts and states from the current target (none: they
  // stay), and its counts and item name for the status line.
  void UpdateEditMenuAsync();
  // The Edit requests: to the current target (none: dropped), then a menu update for it.
  virtual void DeleteRequested(bool isByDeleteKey);
  void DeleteRequestedAux();
  // ShowOrCreateWindowTypeAux: the type of the sending action's data (-1 without one) to
  // ShowOrCreateWindowType, then RefreshWindowMenu().
  void ShowOrCreateWindowTypeAux();
  virtual void ShowOrCreateWindowType(int type);

  void UpdateServersMenuCheckboxes();
  void UserDisconnectFromServers();
  void ReconnectAll();
  void ToggleUDPBroadcastEnabled();
  void ClearProject();
  void OpenDefaultProjectRequester();
  void OpenProjectRequester();
  void MergeProjectRequester();
  status_t BackupProject();
  void SaveProject();
  void SaveProjectAsRequester();
  void SaveProjectAsDefault();
  void OpenProjectFromFlash();
  void SaveProjectToFlash();
  void SetProjectTitle();
  void GenerateProjectReportAsRequester();
  void SaveGRXTroubleshootingInfo();
  void Undo();
  void Redo();
  void ClearUndoStack();
  void PauseFades();
  void ResumeFades();
  void FinishFades();
  void CancelFades();
  void CancelTrajectories();
  void StopAllCueListPlayers();
  void ToggleFollowChannelSelects();
  void ToggleEnableTimeCode();
  void GetTrackFromTopInfo();
  void Silence();
  void MasterStop();
  void ToggleToolTipsEnabled();
  void ExclusiveOpenLayoutRequester();
  void OpenLayoutRequester();
  void SaveLayout();
  void SaveLayoutAsRequester();
  void SaveLayoutAsDefault();
  void SaveLayoutAs(const QStringList& names);
  void OpenLayout(const QStringList& files, bool loadPorts);
  void OpenLayout(const QStringList& files);
  void ExclusiveOpenLayout(const QStringList& files, bool loadPorts);
  void ExclusiveOpenLayout(const QStringList& files);
  // MigrateWindows: 'vxh3' to the console's other windows: those on matchServer (any, when null)
  // connect to newServer, or disconnect when it is null. -1 without the host link.
  status_t MigrateWindows(const char* matchServer, const char* newServer);
  void SetSMPTEDisplayFormat(uint32 format);
  void AddCustomUtilityButton();
  void ToggleMultiprocessEnabled();
  void ToggleDarkEnabled();
  // Clone: a visible copy titled with the next " #n"; Reset: with the host link up, a fresh
  // window of this type, and this one hidden until its host output has gone, then it quits;
  // Rename: asks for a name, which RenameThisWindowComplete sets (empty: the default title) and
  // uploads when it changed.
  void CloneThisWindow();
  void RenameThisWindow();
  void RenameThisWindowComplete(int result, const QString& newText);
  void ResetThisWindow();
  // HandleInitMessage: the pending initial message, once, as a message from the host link.
  void HandleInitMessage();
  // HideAllWindows: minimises this window and, through the host daemon, every other one.
  void HideAllWindows();
  // ClientWindowSelected: shows the window of that session (nothing below 0); the Aux form takes
  // the session from the sending action's data.
  void ClientWindowSelected(long sessionID);
  void ClientWindowSelectedAux();
  virtual void NewRequested();
  virtual void DuplicateRequested();
  virtual void CutRequested();
  virtual void CopyRequested();
  virtual void PasteRequested();
  virtual void SelectAllRequested();
  virtual void SelectRequested();
  virtual void LockItemsRequested();
  virtual void UnlockItemsRequested();
  virtual void EnableItemsRequested();
  virtual void DisableItemsRequested();
  virtual void UniquifyItemsRequested();
  virtual void ShareifyItemsRequested();
  virtual void FilterCPsItemsRequested();

 private slots:
  void AboutToShowMenu() { _openMenus++; }
  void AboutToHideMenu() { _openMenus--; }

 protected:
  // NoteServerText: what ConnectTo keeps of a server text, without setting a link up: the current
  // server text, and the reconnect target (empty when the text has no host).
  void NoteServerText(const korvel::String& serverText);
  // closeEvent: a pending state upload goes out; unless quitting, the unsaved-changes question
  // (No keeps the window; Yes closes it once a backup is written), then Quit(); a quitting
  // window closes at once, one that waits for its output stays hidden until it has gone.
  void closeEvent(QCloseEvent* event) override;
  // showEvent is ignored while quitting; show and hide keep the menus, the status and the mixer
  // and host control-point gateways in step (a shown window connects those whose links are up, a
  // hidden one disconnects both, so that its widgets hold no subscriptions), and ask for a
  // delayed state upload.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // resizeEvent, moveEvent: the base's, then a delayed state upload.
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // nativeEvent: the window's xcb events go to X11EventReceived; they go on to the toolkit.
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
  // UpdateUDPMeteringSource: hands GetUDPMeteringSource() to the mixer gateway (which moves the
  // meter subscriptions when it changed).
  virtual void UpdateUDPMeteringSource();
  // SetLinkState: the connecting and connected flags of the link of tag (others are ignored);
  // the title follows.
  void SetLinkState(NetworkLinkTag tag, bool connecting, bool connected);
  void SetReconnectAttempts(uint32 attempts) { _reconnectAttempts = attempts; }
  // HandleWindowMigration: a 'vxh3' for this window.
  void HandleWindowMigration(const korvel::Message& msg);
  // Set...GatewayConnected: tell one gateway that its link came up or went down, only when that
  // differs from what it was told last.
  void SetMixerGatewayConnected(bool connected);
  void SetAutomationGatewayConnected(bool connected);
  void SetHostGatewayConnected(bool connected);
  // TrackClipboardTargetFocus: a clipboard target that loses the focus is remembered; one that
  // gains it clears the memory, as the focused target is current then.
  void TrackClipboardTargetFocus(QObject* object, QEvent* event);

 private:
  struct MenuEntry;
  QMenu* BuildMenu(const char* title, const MenuEntry* entries, int count);
  void AddWindowTypeEntries();
  void ConnectLinkSignals();
  // OfferToStartSimulator: asks whether to start the simulator found beside the program, or says
  // that it is not there; the window goes on at once.
  void OfferToStartSimulator();
  void BuildStatusBar();
  void ToggleModeBit(uint32 bit);
  void ProjectNodeUpdated(const korvel::String& path, const korvel::MessageRef& node);
  void HostWindowNodeUpdated(const korvel::String& path, const korvel::MessageRef& node);
  void ShutdownGateways();
  // The project server's requests that take more than a few lines.
  void ShowDeletesRefused(const korvel::MessageRef& msg);
  void HandleTitledWindowAction(const korvel::Message& m);
  void HandleTitledWindowMessage(const korvel::MessageRef& msg);
  void HandleChannelSelection(const korvel::Message& m);
  static void PaintIndicatorState(QWidget* w, int state);

  const uint32 _typeCode;
  const korvel::Queue<korvel::String> _arguments;
  const uint32 _availableTypesMask;
  QHash<QString, QAction*> _keptActions;
  QHash<uint32, int> _windowTypeOrder;
  QMenu* _serversMenu;
  QMenu* _windowsMenu;
  QMenu* _projectsMenu;
  QMenu* _mixerMenu;
  int _openMenus;
  QPointer<QObject> _clipboardTarget;
  korvel::String _layoutFileName;
  korvel::String _projectFileName;
  korvel::Hashtable<korvel::String, korvel::MessageRef> _otherWindows;

  // Declared in construction order; members go in the reverse order.
  VexoMessageTransceiverHandler _mixerLink;
  VexoMessageTransceiverHandler _projectLink;
  bool _accessPingAnswered = false;
  VexoMessageTransceiverHandler _hostLink;
  korvel::String _currentServerText;
  korvel::String _clientHostText;
  int32 _sessionNumber;
  int32 _windowID;
  korvel::int64 _serverID;
  korvel::Ref<CompleteControlPointValueUpdateGateway> _hostCPGateway;
  korvel::Ref<CompleteAutomationUpdateGateway> _hostProjectGateway;
  korvel::Ref<CompleteControlPointValueUpdateGateway> _mixerGateway;
  korvel::Ref<CompleteAutomationUpdateGateway> _projectGateway;
  bool _hostCPGatewayConnected;
  bool _hostProjectGatewayConnected;
  bool _mixerGatewayConnected;
  bool _projectGatewayConnected;
  bool _gatewaysShutDown;
  bool _projectBatchOpen;
  AuxAutomationWatcher* _projectWatcher;
  AuxAutomationWatcher* _hostWatcher;

  bool _mixerConnecting, _mixerConnected;
  bool _projectConnecting, _projectConnected;
  bool _hostConnecting, _hostConnected;
  korvel::String _reconnectTarget;
  bool _reconnectPending;
  uint32 _reconnectAttempts;
  bool _serverPicked;
  uint32 _firstBatchMask;  // bit 0 mixer, bit 1 project: no batch yet since the links came up
  QTimer* _reconnectTimer;
  uint32 _smpteFormat;
  uint32 _logAlertThreshold;
  uint32 _unseenLogSeverity;
  int _virtualDesktop;
  bool _statusUpdateScheduled;
  bool _layoutChangeScheduled;
  bool _quitting;
  bool _quitAwaitsProjectDrain;
  bool _fadesPaused;
  bool _timeCodeEnabled;
  korvel::String _meteringAddress;
  bool _inLogDistribution;

  // Status line and menu state.
  bool _projectModified;
  QString _projectTitle;
  QString _projectDefaultTitle;
  korvel::String _awaitedProjectFile;
  korvel::String _currentBatchName;
  QString _undoName, _redoName;
  korvel::String _undoHost, _redoHost;
  uint32 _selectedCount;
  uint32 _markedCount;
  QString _itemTypeName;
  int _pageFlashCounter;
  QString _pageLines;  // the pages noted since the alert was last cleared, as plain text
  QTimer* _pageFlashTimer;

  // Host link.
  korvel::uint64 _lastHostConnectAttempt;
  korvel::uint64 _stateUploadDeadline;
  bool _otherWindowsChanged;
  QTimer* _hostRetryTimer;  // asks for a status update once the host link may be retried

  QTimer* _pingTimer;
  QPointer<QObject> _appEventWatcher;  // an AppEventWatcher
  CustomUtilityButtonsWidget* _buttonContainer;
  QWidget* _contentArea;
  CustomUtilityButtonsWidget* _buttonRow;
  BlinkyStatusBarWidget* _logAlert;
  BlinkyStatusBarWidget* _pageAlert;
  QWidget* _networkIndicators;
  NetworkActivityIndicatorLabel* _uploadIndicator;
  NetworkActivityIndicatorLabel* _downloadIndicator;
  int _contentAreaState;

  // Window lifetime.
  korvel::uint64 _activationTime = 0;

  // Progress reporting.
  int32 _progressCounter = 0;
  korvel::Hashtable<long, unsigned long> _pendingProgress;  // operation id to link tag
  QPointer<ProgressBarDialog> _progressDialog;
  QTimer* _progressTimer = nullptr;
  int32 _expectedTrackFromTopCounter = -666;

  // Project files, saves and backups.
  VexoFileDialog* _projectFileDialogs[8] = {};
  korvel::Queue<korvel::String> _requestedSavePaths;    // save requests not yet answered
  korvel::Queue<korvel::String> _requestedReportPaths;  // report requests not yet answered
  bool _autoExitBackup = false;
  korvel::String _autoExitBackupPath;
  korvel::String _lastBackupPath;
  QString _autoExitSlot;

  // Window archive.
  korvel::String _projectFileToUpload;
  korvel::MessageRef _initialMessage;
  // Pings, layouts and preferences.
  korvel::uint64 _lastPingTime = 0;
  korvel::Queue<korvel::MessageRef> _pongQueue;
  LayoutFileDialog* _layoutDialogs[3] = {nullptr, nullptr, nullptr};  // save, open more, open
  korvel::Queue<ServerEntry> _serverEntries;

  // Access policies and key mappings.
  korvel::Hashtable<int32, korvel::Ref<AccessPolicyRecord>> _accessPolicies;
  // The active records, highest priority (and newest) first, as IsAccessAllowed visits them.
  korvel::Queue<korvel::Ref<AccessPolicyRecord>> _activeAccessPolicies;
  bool _accessPoliciesChanged = false;
  mutable ControlPointAddress _accessScratchAddress;  // the last checked address, user-friendly
  SavedLoginKey _savedLoginKey;
  korvel::Hashtable<int32, VexoKeyMapping> _keyMappings;
  // Server list.
  QMenu* _thisWindowOnlyMenu = nullptr;
  QPointer<VexoServerConfigDialog> _serverConfigDialog;
};

}  // namespace vexo

#endif
