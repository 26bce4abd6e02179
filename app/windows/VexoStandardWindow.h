// VexoStandardWindow.h: the base of every console window type. It keeps the process's argument
// list and available-types mask, counts itself as a task of the application while it exists,
// builds the standard menu bar (Network, Projects, Edit, Mixer, Layout, Windows), the content area
// with the hidden custom-button row below it, and closes itself for good when closed (the window
// deletes itself). A type whose own window class has not been written yet is made as this bare
// window, titled by its type.
//
// Menu entries whose behaviour is not written yet are connected to their slots, which do nothing
// for now.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_VEXOSTANDARDWINDOW_H
#define VEXO_WINDOWS_VEXOSTANDARDWINDOW_H

#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QString>
#include <QWidget>

#include "app/qtsupport/VexoWindow.h"
#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

class VexoStandardWindow : public VexoWindow {
  Q_OBJECT

 public:
  VexoStandardWindow(uint32 typeCode, const korvel::Queue<korvel::String>& arguments,
                     uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags);
  ~VexoStandardWindow() override = default;

  uint32 TypeCode() const override { return _typeCode; }

  const korvel::Queue<korvel::String>& GetArguments() const { return _arguments; }
  uint32 GetAvailableTypesMask() const { return _availableTypesMask; }
  // GetContentArea: the widget window types put their views into.
  QWidget* GetContentArea() const { return _contentArea; }
  QWidget* GetCustomUtilityButtonsRow() const { return _buttonRow; }

  // GetMenuAction: the kept entry whose untranslated text (without "...") is text, or null.
  QAction* GetMenuAction(const char* text) const { return _keptActions.value(QString::fromLatin1(text)); }
  QMenu* GetWindowsMenu() const { return _windowsMenu; }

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

  class AuxAutomationWatcher;
  class AccessPolicyRecord;
  // Hooks of the process-wide services (LogCallbackMultiplexer, AppEventWatcher, the auxiliary
  // watchers and the custom-button bar); the base is never connected and takes nothing.
  virtual bool IsConnectedToProjectServer() const { return false; }
  virtual const char* GetProjectServerName() const { return ""; }
  virtual void LogLine(long /*when*/, int /*level*/, const char* /*text*/) {}
  virtual bool eventFilterFromApp(QObject* /*object*/, QEvent* /*event*/) { return false; }
  virtual void AuxAutomationWatcherEntryUpdated(const korvel::String& /*path*/,
                                                const korvel::MessageRef& /*node*/,
                                                void* /*tag*/) {}
  virtual int StartCustomUtilityButtonsDrag(QWidget* /*source*/) { return -1; }
  virtual korvel::status_t PutCustomUtilityButtonsDragObject(const QMimeData& /*data*/) {
    return -1;
  }

 public slots:
  // QuitAll: closes every console window of the process (the application's close asks for it).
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

  virtual void DeleteRequested(bool);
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
  void BackupProject();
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
  void AddCustomUtilityButton();
  void ToggleMultiprocessEnabled();
  void ToggleDarkEnabled();
  void CloneThisWindow();
  void RenameThisWindow();
  void HideAllWindows();
  void ResetThisWindow();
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

 private:
  struct MenuEntry;
  QMenu* BuildMenu(const char* title, const MenuEntry* entries, int count);
  void AddWindowTypeEntries();
  void ToggleModeBit(uint32 bit);

  const uint32 _typeCode;
  const korvel::Queue<korvel::String> _arguments;
  const uint32 _availableTypesMask;
  QHash<QString, QAction*> _keptActions;
  QHash<uint32, int> _windowTypeOrder;
  QMenu* _serversMenu;
  QMenu* _windowsMenu;
  int _openMenus;
  QWidget* _contentArea;
  QWidget* _buttonRow;
};

}  // namespace vexo

#endif
