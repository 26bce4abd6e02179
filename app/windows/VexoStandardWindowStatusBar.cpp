// The console window's status line, the menu states that follow its links, rights and undo
// steps, and its two alert icons: the log alert and the page alert with the window's flashing.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QStatusBar>
#include <QTextDocument>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

namespace {

// Tr is a free function, so the context that a QObject's own tr() would supply is named by hand;
// translations are found only under exactly this string.
constexpr const char* kContext = "vexo::VexoStandardWindow";

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

// For names and server text held as UTF-8. File names go through QFile::decodeName instead, which
// follows the platform's file name encoding.
QString FromUtf8(const String& s) { return QString::fromUtf8(s.Cstr()); }

// These numbers are handed to IsAccessAllowed. The control point right is asked together with an
// address, the other two with a null one.
constexpr int32 kRightSetControlPoints = 0;
constexpr int32 kRightSaveProject = 2;
constexpr int32 kRightAffectFades = 5;

// Page lines beyond this many characters push the oldest out.
constexpr int kMaxPageTextLength = 1024;
// Keep this even: the parity of the remaining count picks the colour, so a page starts cyan at 10
// and ends normal at 1. Ten steps of 250 ms make 2.5 seconds per page.
constexpr int kFlashStepsPerPage = 10;
constexpr int kFlashStepMillis = 250;

constexpr uint32 kChatWindowType = WindowTypeCode('A');


}  // namespace

// Meant to run through ScheduleUpdateWindowStatus(), so that a burst of changes costs one pass. A
// direct call logs a warning but still does the whole update.
void VexoStandardWindow::UpdateWindowStatus() {
  if (!_statusUpdateScheduled) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "UpdateWindowStatus() called unexpectedly... use ScheduleUpdateWindowStatus() "
                    "instead of calling UpdateWindowStatus() directly!\n");
  }
  _statusUpdateScheduled = false;
  // Qt shows the modified mark only where the window title holds the "[*]" placeholder.
  setWindowModified(_projectModified);
  statusBar()->showMessage(GetStatusString());

  // Between two reconnect attempts all four flags can be false, so the reconnect target is tested
  // as well; otherwise Disconnect would be grey while a target is still held.
  const bool serverLinked =
      _mixerConnecting || _mixerConnected || _projectConnecting || _projectConnected;
  GetMenuAction("Disconnect")->setEnabled(serverLinked || _reconnectTarget.HasChars());
  GetMenuAction("Disconnect All")->setEnabled(_hostConnected);

  QAction* saveProject = GetMenuAction("&Save Project");
  // Only the shown text changes here. GetMenuAction keeps finding the entry under its original
  // name, "&Save Project", and the same holds for Undo and Redo below.
  UpdateSaveItem(Tr("Project"), saveProject, _projectFileName);
  const bool maySave = IsAccessAllowed(kRightSaveProject, nullptr);
  saveProject->setEnabled(maySave);
  GetMenuAction("Save Project As &Default")->setEnabled(maySave);
  // A layout name that is a project file counts as no name, so the entry falls back to "Save
  // Layout...".
  UpdateSaveItem(Tr("Layout"), GetMenuAction("&Save Layout"),
                 _layoutFileName.EndsWith(".okvProject") ? String() : _layoutFileName);

  _windowsMenu->menuAction()->setEnabled(_hostConnected);
  _projectsMenu->menuAction()->setEnabled(_projectConnected);
  _mixerMenu->menuAction()->setEnabled(_mixerConnected);

  const bool mayAffectFades = IsAccessAllowed(kRightAffectFades, nullptr);
  // With the right, exactly one of Pause and Resume is enabled; without it, neither is.
  GetMenuAction("Pause Fades")->setEnabled(mayAffectFades && !_fadesPaused);
  GetMenuAction("Resume Fades")->setEnabled(mayAffectFades && _fadesPaused);

  static const ControlPointAddress timeCodeEnable(kz::System, kz::TimeCode, kz::Enable);
  QAction* timeCode = GetMenuAction("Time Code Processing Enabled");
  timeCode->setEnabled(IsAccessAllowed(kRightSetControlPoints, &timeCodeEnable));
  // A checkable action flips its own mark when clicked. Setting it from _timeCodeEnabled brings
  // the mark back to the state this window holds.
  timeCode->setChecked(_timeCodeEnabled);

  // Only the console that recorded a step may take it back or do it again.
  QAction* undo = GetMenuAction("Undo");
  QAction* redo = GetMenuAction("Redo");
  // A negative token means there is no step. A step from another console is still named in the
  // entry, which stays grey, while Clear Undo History looks at the tokens alone and is enabled for
  // it too.
  undo->setEnabled(_undoToken >= 0 && _undoHost == _clientHostText);
  redo->setEnabled(_redoToken >= 0 && _redoHost == _clientHostText);
  GetMenuAction("Clear Undo History")->setEnabled(_undoToken >= 0 || _redoToken >= 0);
  undo->setText(Tr("Undo %1").arg(_undoToken >= 0 ? _undoName : Tr("(Unavailable)")));
  redo->setText(Tr("Redo %1").arg(_redoToken >= 0 ? _redoName : Tr("(Unavailable)")));
  UpdateShowControlMenuItems();

  CheckHostConnection();
}

// Joins the parts in a fixed order: modified star, running batch, link or project text, selection.
// A modified project titled Show during a batch named Saving gives "* BUSY: [Saving] Project is
// [Show]".
QString VexoStandardWindow::GetStatusString() const {
  QString s;
  if (_projectModified) s += QStringLiteral("* ");
  if (_currentBatchName.HasChars()) {
    s += Tr("BUSY") + QStringLiteral(": [") + FromUtf8(_currentBatchName) + QStringLiteral("] ");
  }
  // Project text needs both links; with the mixer alone up the line reads "Not connected." An
  // awaited file takes precedence over the titles, and a custom title, shown in brackets, over the
  // default one.
  if (_mixerConnected && _projectConnected) {
    if (_awaitedProjectFile.HasChars()) {
      s += Tr("Awaiting Project File: [%1]").arg(QFile::decodeName(_awaitedProjectFile.Cstr()));
    } else if (!_projectTitle.isEmpty()) {
      s += Tr("Project is [%1]").arg(_projectTitle);
    } else if (!_projectDefaultTitle.isEmpty()) {
      s += Tr("Project is %1").arg(_projectDefaultTitle);
    }
  } else if (_mixerConnecting || _projectConnecting) {
    // Both values go into one arg() call, which substitutes them in a single pass. With chained
    // calls, a "%2" inside the server text would itself be replaced.
    s += Tr("Connecting to %1%2").arg(FromUtf8(_currentServerText), QStringLiteral("..."));
  } else {
    s += Tr("Not connected.");
    // The attempt count is shown only while there is a target to reconnect to, so a leftover count
    // does not appear without one.
    if (_reconnectTarget.HasChars()) s += Tr(" (attempt #%1)").arg(_reconnectAttempts);
  }
  if (_selectedCount != 0 || _markedCount != 0) {
    const QString selection = GetEditSelectStatusString();
    if (!selection.isEmpty()) s += QLatin1Char(' ') + selection;
  }
  return s;
}

// GetStatusString calls this only when at least one count is nonzero. With 3 selected and 1 marked
// it gives "3 Cues selected, 1 marked."; with none selected it reports the marked items alone.
QString VexoStandardWindow::GetEditSelectStatusString() const {
  if (_selectedCount == 0) {
    return Tr("%1 %2 marked.").arg(QString::number(_markedCount), _itemTypeName);
  }
  QString s = Tr("%1 %2 selected").arg(QString::number(_selectedCount), _itemTypeName);
  s += (_markedCount != 0) ? Tr(", %1 marked.").arg(_markedCount) : QStringLiteral(".");
  return s;
}

void VexoStandardWindow::UpdateSaveItem(const QString& what, QAction* item,
                                        const String& fileName) {
  if (fileName.IsEmpty()) {
    item->setText(Tr("Save %1%2").arg(what, QStringLiteral("...")));
    return;
  }
  // Substring("/") keeps what follows the last slash, or the whole name if there is none. Escaping
  // then doubles each ampersand, which Qt would otherwise take as a shortcut mark: "/shows/Rock &
  // Roll.okvProject" becomes "Rock && Roll.okvProject".
  const QString name = QFile::decodeName(fileName.Substring("/").Cstr());
  item->setText(Tr("Save %1 to %2").arg(what, EscapeMenuChars(name)));
}

// The layout may be null; the label then only gets its pixmap.
void VexoStandardWindow::AddStatusBarLabel(QLabel* label, const QPixmap& pixmap,
                                           QBoxLayout* layout) {
  label->setPixmap(pixmap);
  if (layout != nullptr) layout->addWidget(label, 0);
}

// Like the setters below, this only stores the value and schedules an update, so the title mark,
// status line and menus change when that update runs, not on return.
void VexoStandardWindow::SetProjectModified(bool modified) {
  _projectModified = modified;
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::SetProjectTitles(const QString& customTitle,
                                          const QString& defaultTitle) {
  _projectTitle = customTitle;
  _projectDefaultTitle = defaultTitle;
  ScheduleUpdateWindowStatus();
}

// While this name is not empty it replaces the project title in the status line; setting an empty
// one brings the title back.
void VexoStandardWindow::SetAwaitedProjectFile(const String& fileName) {
  _awaitedProjectFile = fileName;
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::SetUndoSteps(long undoToken, const QString& undoName,
                                      const String& undoHost, long redoToken,
                                      const QString& redoName, const String& redoHost) {
  _undoToken = undoToken;
  _undoName = undoName;
  _undoHost = undoHost;
  _redoToken = redoToken;
  _redoName = redoName;
  _redoHost = redoHost;
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::SetEditSelection(uint32 selected, uint32 marked,
                                          const QString& itemTypeName) {
  _selectedCount = selected;
  _markedCount = marked;
  _itemTypeName = itemTypeName;
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::SetProjectFileName(const String& name) {
  _projectFileName = name;
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::SetLayoutFileName(const String& name) {
  _layoutFileName = name;
  ScheduleUpdateWindowStatus();
}

// ---- Log alert

void VexoStandardWindow::SetLogAlertEntry(const MessageRef& entry) {
  // Severities run from 1, critical, to 3, warning; 4 stands for nothing unseen. Starting at 4
  // lets an invalid entry clear the alert.
  korvel::int8 severity = 4;
  String name;
  if (entry.IsValid()) {
    if (entry()->FindInt8("le_sev", severity) != korvel::B_NO_ERROR) severity = 4;
    (void)entry()->FindString("o_name", name);
  }
  // Only critical errors, errors and warnings count as unseen; anything else (the server's
  // "none" level 0 included) would otherwise blink even with "Never Blink".
  _unseenLogSeverity = (severity >= 1 && severity <= 3) ? static_cast<uint32>(severity) : 4;
  // The text comes from the server: shown as plain text, never as markup.
  _logAlert->SetDetailText(name.HasChars() ? Qt::convertFromPlainText(FromUtf8(name)) : QString());
  _logAlert->UpdateColors();
  _logAlert->UpdateToolTip();
  // Must follow the assignment of _unseenLogSeverity, from which it derives both blinking and
  // colour.
  UpdateLogNotifierState();
}

void VexoStandardWindow::UpdateLogNotifierState() {
  // A lower number is more serious. Threshold 2 blinks for severities 1 and 2 but not 3; threshold
  // 0 blinks for none, since the severity is at least 1.
  _logAlert->SetBlinking(_logAlertThreshold >= _unseenLogSeverity);
  _logAlert->SetAlertColor(GetLogColorForSeverity(_unseenLogSeverity, false));
  _logAlert->UpdateColors();
}

void VexoStandardWindow::ClearLogNotifier() {
  // With nothing unseen, nothing is sent to the server. An entry too mild to blink still counts as
  // unseen and is cleared below.
  if (_unseenLogSeverity > 3) return;
  _unseenLogSeverity = 4;
  _logAlert->SetDetailText(QString());
  _logAlert->UpdateColors();
  _logAlert->UpdateToolTip();
  UpdateLogNotifierState();
  // The project server drops this client's alert when its entry goes.
  (void)GetAutomationGateway()->UploadAutomationNodeValue("logi", MessageRef(), 0, nullptr,
                                                         nullptr);
}

void VexoStandardWindow::RespondToLogButtonPress(bool isContextMenu) {
  if (!isContextMenu) {
    ClearLogNotifier();
    ShowOrCreateWindowType(static_cast<int>(kLogWindowType));
    return;
  }
  // SLOT() matches the handler by its text at run time, so renaming it or changing its parameters
  // compiles but breaks the menu.
  VexoPopupMenu* menu =
      new VexoPopupMenu(true, this, SLOT(LogNotifierPopupMenuItemChosen(int, int, int)), this);
  // The index of each text is both its menu ID and the threshold it sets, so the order must not
  // change.
  static const char* const kItems[] = {"Never Blink", "Blink on Critical Error", "Blink on Error",
                                       "Blink on Warning"};
  for (int i = 0; i < 4; i++) {
    (void)menu->InsertItem(Tr(kItems[i]), i, true, static_cast<uint32>(i) == _logAlertThreshold);
  }
  menu->Go(0, 0);
}

void VexoStandardWindow::LogNotifierPopupMenuItemChosen(int, int, int menuID) {
  // A menu dismissed without a choice reports a negative ID. Cast to unsigned, it would become a
  // huge threshold.
  if (menuID < 0) return;
  SetLogNotifierThreshold(static_cast<uint32>(menuID), true);
}

// The new threshold is applied at once to an entry already waiting: going from 0 to 2 with an
// unseen error starts the blinking. An unchanged value returns early and saves nothing.
void VexoStandardWindow::SetLogNotifierThreshold(uint32 threshold, bool save) {
  if (threshold == _logAlertThreshold) return;
  _logAlertThreshold = threshold;
  UpdateLogNotifierState();
  if (save) SaveGlobalPreferences();
}


// ---- Page alert

void VexoStandardWindow::HandlePageMessage(const korvel::Message& msg) {
  // A message without the flag counts as a page. Only an explicit false, as RespondToPage sends,
  // clears the alert.
  bool alert = true;
  if (msg.FindBool("alertflag", alert) == korvel::B_NO_ERROR && !alert) {
    ClearPageNotifier();
    return;
  }
  String user;
  const QString who = (msg.FindString("uname", user) == korvel::B_NO_ERROR && user.HasChars())
                          ? FromUtf8(user)
                          : Tr("A user");
  const QString now =
      FromUtf8(korvel::GetHumanReadableTimeString(korvel::GetCurrentTime64(), 0));
  if (!_pageLines.isEmpty()) _pageLines += QLatin1Char('\n');
  _pageLines += Tr("%1: %2 paged you").arg(now, who);
  // Each pass drops the oldest whole line with its break: at 1030 characters with the first break
  // at index 30, 31 go and 999 remain. Truncating to exactly the limit also ends the loop.
  while (_pageLines.size() > kMaxPageTextLength) {
    const qsizetype firstBreak = _pageLines.indexOf(QLatin1Char('\n'));
    if (firstBreak < 0) {
      _pageLines.truncate(kMaxPageTextLength);  // one over-long line: keep its beginning
    } else {
      _pageLines.remove(0, firstBreak + 1);
    }
  }
  // The user name comes from another console: shown as plain text, never as markup.
  _pageAlert->SetDetailText(Qt::convertFromPlainText(_pageLines));
  _pageAlert->SetAlertColor(QColor(Qt::cyan));
  _pageAlert->SetBlinking(true);
  _pageAlert->UpdateToolTip();
  _pageAlert->UpdateColors();
  // Read before the steps are added. The first page runs a step at once, leaving 9; two more pages
  // in quick succession raise that to 19 and 29 and let the running timer go on.
  const bool wasIdle = (_pageFlashCounter == 0);
  _pageFlashCounter += kFlashStepsPerPage;
  // A step still pending (after the alert was answered) carries the new flashing on.
  if (wasIdle && !_pageFlashTimer->isActive()) HandlePageNotifyFlash();
}

void VexoStandardWindow::HandlePageNotifyFlash() {
  // Reached one call after the last step, or when RespondToPage has zeroed the counter midway.
  // Restoring the palette here removes a cyan background left by the step before.
  if (_pageFlashCounter <= 0) {
    _pageFlashCounter = 0;
    _pageFlashTimer->stop();
    UnsetPalette(this);
    return;
  }
  // The count before the decrement decides: 10 is cyan, 9 normal, and so on down to 1, which is
  // normal.
  const int old = _pageFlashCounter--;
  if (old & 1) {
    UnsetPalette(this);
  } else {
    SetPaletteBackgroundColor(this, QColor(Qt::cyan), false);
  }
  _pageFlashTimer->start(kFlashStepMillis);
}

// Dropping the collected lines makes the next page start a fresh list. The flash counter is left
// alone, so flashing under way runs out by itself unless the caller resets it.
void VexoStandardWindow::ClearPageNotifier() {
  _pageAlert->SetBlinking(false);
  _pageLines.clear();
  _pageAlert->SetAlertColor(BlinkyStatusBarWidget::GetNormalColor());
  _pageAlert->UpdateColors();
}

void VexoStandardWindow::RespondToPage() {
  ShowOrCreateWindowType(static_cast<int>(kChatWindowType));
  ClearPageNotifier();
  // The timer is not stopped here: its pending step finds zero and restores the normal look.
  _pageFlashCounter = 0;
  MessageRef answer = korvel::GetMessageFromPool(kPageMessage);
  // The wildcard addresses every session of this client host, so its other console windows receive
  // the false flag and clear their own alerts through HandlePageMessage.
  const String target = String("/") + _clientHostText + "/*/guiclient";
  // If the message cannot be built completely, nothing is sent; this window's own alert has
  // already been cleared by then.
  if (!answer.IsValid() || answer()->AddBool("alertflag", false) != korvel::B_NO_ERROR ||
      answer()->AddString(korvel::PR_NAME_KEYS, target) != korvel::B_NO_ERROR ||
      answer()->AddString("session", String()) != korvel::B_NO_ERROR) {
    return;
  }
  (void)GetAutomationGateway()->SendMessageToGateway(answer, nullptr);
}

}  // namespace vexo
