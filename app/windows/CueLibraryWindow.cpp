/*
 * Shows a table of cues beside a table of subcue entries, with an editor, and ties the two tables
 * together. A selection change in the cue table goes to the entries table, and a cue the entries
 * table asks to show is selected back in the cue table. ReadyToRun builds all of this, so the
 * other methods allow for a cue table that isn't there yet or is already gone. Requests to show a
 * cue arrive as host messages, and requests to show a cue list leave as one.
 */
#include "app/windows/CueLibraryWindow.h"

#include <QBoxLayout>
#include <QMenu>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/CueLibraryTableWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/windows/CueWindowParts.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

const char* const kShowCueIDField = "cueID";
const char* const kShowCueListIDField = "cueListID";
const char* const kShowCueListEntryIDField = "cueEntryID";
// Both SaveToArchive and SetFromArchive use this key; changing it orphans cue table layouts in
// existing archives.
const char* const kCueLibraryCueTableLayoutField = "cuetablelayout";

CueLibraryWindow::CueLibraryWindow(const korvel::Queue<korvel::String>& arguments,
                                   uint32 availableTypesMask, QWidget* parent,
                                   Qt::WindowFlags flags)
    : VexoStandardWindow(kCueLibraryWindowType, arguments, availableTypesMask, parent, flags) {}

CueLibraryWindow::~CueLibraryWindow() { DeleteContents(); }

void CueLibraryWindow::DeleteContents() {
  // The entries table stops following the cue selection before either table goes.
  if ((_cueTable != nullptr) && (_panes.entryTable != nullptr)) {
    disconnect(_cueTable, &VexoTableWidget::SelectedIDsChanged, _panes.entryTable,
               &SubcueEntryTableWidget::CueIDsChanged);
  }
  // Cleared before the panes are deleted, so a call arriving during the deletion finds null and
  // leaves the table alone.
  _cueTable = nullptr;
  _panes.Delete();
}

void CueLibraryWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  QWidget* content = GetContentArea();
  const CueWindowGateways gateways(*this);

  // On failure the window stays without tables or menus, which is why later methods test for null.
  if (!_panes.BuildSplitters(this, content, NewVBoxLayout(content, 5, 5))) return;
  _cueTable =
      new CueLibraryTableWidget(gateways.project, gateways.mixer, gateways.host, false, nullptr);
  _panes.AddTables(this, _cueTable, gateways);
  _cueMenu = _cueTable->CreateControlMenu();
  connect(_cueTable, &CueLibraryTableWidget::ShowCueList, this,
          &CueLibraryWindow::ShowCueListWindow);
  connect(_panes.entryTable, &SubcueEntryTableWidget::ShowCue, this,
          &CueLibraryWindow::SelectCue);

  InsertUserMenu(tr("&Cues"), _cueMenu);
  InsertUserMenu(tr("&Subcue Entries"), _panes.entryMenu);

  // DeleteContents disconnects exactly this signal and slot pair; change both together.
  connect(_cueTable, &VexoTableWidget::SelectedIDsChanged, _panes.entryTable,
          &SubcueEntryTableWidget::CueIDsChanged);
  _panes.AddEditor(this, gateways);
  ScheduleUpdateWindowStatus();
}

void CueLibraryWindow::SelectCue(int32 cueID) {
  if (_cueTable != nullptr) (void)_cueTable->SetSelectedID(cueID, true, false);
}

void CueLibraryWindow::ShowCueListWindow(int32 cueListID, int32 cueEntryID) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(kShowCueListEntryMessage);
  if (msg() == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // If either ID can't be added nothing is sent, so the receiver doesn't get half a request.
  if ((msg()->AddInt32(kShowCueListIDField, cueListID) != korvel::B_NO_ERROR) ||
      (msg()->AddInt32(kShowCueListEntryIDField, cueEntryID) != korvel::B_NO_ERROR)) {
    return;
  }
  ShowHideWindowType(3, static_cast<int>(kCueListWindowType), msg, true, true);
}

void CueLibraryWindow::MessageReceivedFromHost(korvel::MessageRef msg) {
  // A show-cue message is used up here even when it holds no cue ID; the selection then stays as
  // it was. Others, null included, go to the base class.
  if ((msg() != nullptr) && (msg()->what == kShowCueMessage)) {
    int32 cueID = -1;
    if (msg()->FindInt32(kShowCueIDField, cueID) == korvel::B_NO_ERROR) SelectCue(cueID);
    return;
  }
  VexoStandardWindow::MessageReceivedFromHost(msg);
}

void CueLibraryWindow::GetCurrentCaptureIDs(int32& /*playerID*/, int32& /*cueListID*/,
                                            int32& cueID) const {
  if (_cueTable == nullptr) return;
  // A negative result leaves the caller's cueID untouched, while ID 0 counts as a selection.
  const int32 selected = GetSingleSelectedID(*_cueTable);
  if (selected >= 0) cueID = selected;
}

bool CueLibraryWindow::eventFilterFromApp(QObject* object, QEvent* event) {
  // Paging keys are tried on the cue table first, whichever object the event was meant for;
  // returning true stops the event there.
  if ((_cueTable != nullptr) && HandleTablePagingKeys(_cueTable, event)) return true;
  return VexoStandardWindow::eventFilterFromApp(object, event);
}

void CueLibraryWindow::UpdateWindowStatus() {
  VexoStandardWindow::UpdateWindowStatus();
  const bool connected = IsConnectedToProjectServer();
  if (_cueMenu != nullptr) _cueMenu->menuAction()->setEnabled(connected);
  if (_panes.entryMenu != nullptr)
    _panes.entryMenu->menuAction()->setEnabled(_panes.EntriesMenuAllowed(connected));
}

void CueLibraryWindow::UpdateEditor() { _panes.UpdateEditor(); }

status_t CueLibraryWindow::SaveToArchive(korvel::Message& archive) const {
  if (VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return _panes.Save(archive, kCueLibraryCueTableLayoutField);
}

status_t CueLibraryWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  // Only the base class part can make the restore fail, and then the table layouts are not
  // touched.
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  _panes.Restore(archive, kCueLibraryCueTableLayoutField);
  return korvel::B_NO_ERROR;
}

void InstallCueLibraryWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kCueLibraryWindowType, &NewCueWindow<CueLibraryWindow>);
}

}  // namespace vexo
