#include "app/windows/CueLibraryWindow.h"

#include <QBoxLayout>
#include <QMenu>
#include <new>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoSplitter.h"
#include "app/widgets/CueLibraryTableWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/windows/CueWindowParts.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

const char* const kShowCueIDField = "cueID";
const char* const kShowCueListIDField = "cueListID";
const char* const kShowCueListEntryIDField = "cueEntryID";
const char* const kCueLibraryPrimarySplitterField = "primarysplitter";
const char* const kCueLibrarySecondarySplitterField = "secondarysplitter";
const char* const kCueLibraryCueTableLayoutField = "cuetablelayout";
const char* const kCueLibraryEntryTableLayoutField = "subcueentrytablelayout";
const char* const kCueLibraryEditorField = "editor";

CueLibraryWindow::CueLibraryWindow(const korvel::Queue<korvel::String>& arguments,
                                   uint32 availableTypesMask, QWidget* parent,
                                   Qt::WindowFlags flags)
    : VexoStandardWindow(kCueLibraryWindowType, arguments, availableTypesMask, parent, flags) {}

CueLibraryWindow::~CueLibraryWindow() { DeleteContents(); }

void CueLibraryWindow::DeleteContents() {
  // The entries table stops following the cue selection before either table goes.
  if ((_cueTable != nullptr) && (_entryTable != nullptr)) {
    disconnect(_cueTable, &VexoTableWidget::SelectedIDsChanged, _entryTable,
               &SubcueEntryTableWidget::CueIDsChanged);
  }
  delete _editor;
  _editor = nullptr;
  delete _entryTable;
  _entryTable = nullptr;
  delete _cueTable;
  _cueTable = nullptr;
}

void CueLibraryWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  QWidget* content = GetContentArea();
  IAutomationUpdateGateway* project = GetProjectGateway();
  if (project == nullptr) project = GetDummyAutomationGateway();
  IAutomationUpdateGateway* host = GetHostProjectGateway();
  if (host == nullptr) host = GetDummyAutomationGateway();
  IControlPointValueUpdateGateway* mixer = GetMixerGatewayOrDummy();

  _primary = new (std::nothrow) VexoSplitter(Qt::Vertical, content);
  if (_primary == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  ConnectSplitterToWindowState(_primary, this);
  QBoxLayout* layout = NewVBoxLayout(content, 5, 5);
  layout->addWidget(_primary);
  _secondary = new VexoSplitter(Qt::Horizontal, _primary);
  ConnectSplitterToWindowState(_secondary, this);
  _primary->addWidget(_secondary);

  _cueTable = new CueLibraryTableWidget(project, mixer, host, false, nullptr);
  _cueTable->ReadyToRun();
  _secondary->addWidget(_cueTable);
  _cueMenu = _cueTable->CreateControlMenu();
  connect(_cueTable, &VexoTableWidget::TableLayoutChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  connect(_cueTable, &CueLibraryTableWidget::ShowCueList, this,
          &CueLibraryWindow::ShowCueListWindow);

  _entryTable = new SubcueEntryTableWidget(project, host, mixer, false, nullptr);
  _entryTable->ReadyToRun();
  _secondary->addWidget(_entryTable);
  _entryMenu = _entryTable->CreateControlMenu();
  connect(_entryTable, &SubcueEntryTableWidget::ShowCue, this, &CueLibraryWindow::SelectCue);

  InsertUserMenu(tr("&Cues"), _cueMenu);
  InsertUserMenu(tr("&Subcue Entries"), _entryMenu);

  connect(_cueTable, &VexoTableWidget::SelectedIDsChanged, _entryTable,
          &SubcueEntryTableWidget::CueIDsChanged);
  connect(_entryTable, &SubcueEntryTableWidget::CueIDChanged, this,
          &VexoStandardWindow::ScheduleUpdateWindowStatus);
  connect(_entryTable, &VexoTableWidget::SelectedIDsChanged, this,
          &CueLibraryWindow::UpdateEditor);
  connect(_entryTable, &VexoTableWidget::TableContentsChanged, this,
          &CueLibraryWindow::UpdateEditor);
  connect(_entryTable, &VexoTableWidget::TableLayoutChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);

  _editor = new SubcueEditorWidget(GetSMPTEDisplayFormat(), project, mixer, nullptr);
  connect(_editor, &SubcueEditorWidget::LayoutChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  connect(this, &VexoStandardWindow::SMPTEDisplayFormatChanged, _editor,
          &SubcueEditorWidget::SetSMPTEDisplayFormat);
  _primary->addWidget(_editor);
  // Until a layout is restored, the tables take the larger part and the editor host the rest.
  _primary->setSizes({300, 200});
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
  if ((msg()->AddInt32(kShowCueListIDField, cueListID) != korvel::B_NO_ERROR) ||
      (msg()->AddInt32(kShowCueListEntryIDField, cueEntryID) != korvel::B_NO_ERROR)) {
    return;
  }
  ShowHideWindowType(3, static_cast<int>(kCueListWindowType), msg, true, true);
}

void CueLibraryWindow::MessageReceivedFromHost(korvel::MessageRef msg) {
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
  const int32 selected = GetSingleSelectedID(*_cueTable);
  if (selected >= 0) cueID = selected;
}

bool CueLibraryWindow::eventFilterFromApp(QObject* object, QEvent* event) {
  if ((_cueTable != nullptr) && HandleTablePagingKeys(_cueTable, event)) return true;
  return VexoStandardWindow::eventFilterFromApp(object, event);
}

void CueLibraryWindow::UpdateWindowStatus() {
  VexoStandardWindow::UpdateWindowStatus();
  const bool connected = IsConnectedToProjectServer();
  if (_cueMenu != nullptr) _cueMenu->menuAction()->setEnabled(connected);
  if (_entryMenu != nullptr) {
    _entryMenu->menuAction()->setEnabled(connected && (_entryTable != nullptr) &&
                                         (_entryTable->GetCueID() >= 0));
  }
}

void CueLibraryWindow::UpdateEditor() {
  if ((_entryTable != nullptr) && (_editor != nullptr))
    ShowSubcueOfSelectedEntry(*_entryTable, *_editor);
}

status_t CueLibraryWindow::SaveToArchive(korvel::Message& archive) const {
  if (VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if ((_primary == nullptr) || (_cueTable == nullptr)) return korvel::B_NO_ERROR;
  if ((_primary->SaveToArchive(kCueLibraryPrimarySplitterField, archive) != korvel::B_NO_ERROR) ||
      (_secondary->SaveToArchive(kCueLibrarySecondarySplitterField, archive) !=
       korvel::B_NO_ERROR) ||
      (AddLayoutMessage(archive, kCueLibraryCueTableLayoutField,
                        [&](korvel::Message& m) { return _cueTable->SaveLayoutToArchive(m); }) !=
       korvel::B_NO_ERROR) ||
      (AddLayoutMessage(archive, kCueLibraryEntryTableLayoutField,
                        [&](korvel::Message& m) { return _entryTable->SaveLayoutToArchive(m); }) !=
       korvel::B_NO_ERROR) ||
      (AddLayoutMessage(archive, kCueLibraryEditorField,
                        [&](korvel::Message& m) { return _editor->SaveLayoutToArchive(m); }) !=
       korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t CueLibraryWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  if ((_primary == nullptr) || (_cueTable == nullptr)) return korvel::B_NO_ERROR;
  (void)_primary->SetFromArchive(kCueLibraryPrimarySplitterField, archive, false);
  (void)_secondary->SetFromArchive(kCueLibrarySecondarySplitterField, archive, false);
  RestoreLayoutMessage(archive, kCueLibraryCueTableLayoutField,
                       [&](const korvel::Message& m) { return _cueTable->SetLayoutFromArchive(m); });
  RestoreLayoutMessage(archive, kCueLibraryEntryTableLayoutField, [&](const korvel::Message& m) {
    return _entryTable->SetLayoutFromArchive(m);
  });
  RestoreLayoutMessage(archive, kCueLibraryEditorField,
                       [&](const korvel::Message& m) { return _editor->SetLayoutFromArchive(m); });
  return korvel::B_NO_ERROR;
}

static VexoStandardWindow* MakeCueLibraryWindow(const korvel::Queue<korvel::String>& arguments,
                                                uint32 mask) {
  VexoStandardWindow* w = new (std::nothrow) CueLibraryWindow(arguments, mask);
  if (w == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return w;
}

void InstallCueLibraryWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kCueLibraryWindowType, &MakeCueLibraryWindow);
}

}  // namespace vexo
