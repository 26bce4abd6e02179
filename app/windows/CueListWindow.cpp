/*
 * Shows one cue list's entries in a table, with the subcue entries of the selected cues and an
 * editor for them. Every choice of list goes through the list menu: the chooser, host messages and
 * archives call SelectCueList, the menu signals the entry table, and the table reports its list
 * back to menu and chooser. While the time code is shown, the window subscribes to it at the mixer
 * gateway; the last value received fills the label and is what a stab writes into the selected
 * entries. ReadyToRun builds the widgets all this needs, and DeleteContents takes them down before
 * the base window goes.
 */
#include "app/windows/CueListWindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/db/VexoCueEntry.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoSplitter.h"
#include "app/util/SMPTETimeCode.h"
#include "app/util/TimeDisplayNormalizers.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/CueListMenuWidget.h"
#include "app/widgets/SubcueEditorWidget.h"
#include "app/widgets/SubcueEntryTableWidget.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/windows/CueWindowParts.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

// These names are stored in saved window archives. Under a changed name, an archive saved earlier
// would be read as if it lacked the field.
const char* const kCueListEntryTableLayoutField = "cueentrytablelayout2";
const char* const kCueListShownListField = "listid";
const char* const kCueListShowTimeCodeField = "dtc";

namespace {

const ControlPointAddress kTimeCodeAddress(kz::TimeCode);
// The trigger a stabbed entry gets: it fires as the time code runs forward past its time.
constexpr int32 kStabTrigger = 2;

// The frame count at 30 a second of a time-code word: frames in bits 8 to 12, seconds in 13 to
// 18, minutes in 19 to 24, hours in 25 to 31.
int32 FramesOfTimeCodeWord(int32 word) {
  const uint32 w = static_cast<uint32>(word);
  return PackSMPTE(static_cast<uint8>((w >> 25) & 0x7F), static_cast<uint8>((w >> 19) & 0x3F),
                   static_cast<uint8>((w >> 13) & 0x3F), static_cast<uint8>((w >> 8) & 0x1F));
}

}  // namespace

// No widgets are made here; ReadyToRun builds them.
CueListWindow::CueListWindow(const korvel::Queue<korvel::String>& arguments,
                             uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags)
    : VexoStandardWindow(kCueListWindowType, arguments, availableTypesMask, parent, flags) {}

// The contents go while this object is still whole. Left to the base destructor, they would
// outlive the members and gateways they work with.
CueListWindow::~CueListWindow() {
  DeleteContents();
  _timeCode = ControlPointValue();
}

void CueListWindow::DeleteContents() {
  // The entries table stops following the entry selection, and the entries the menu's choice,
  // before anything goes.
  if ((_cueTable != nullptr) && (_panes.entryTable != nullptr)) {
    disconnect(_cueTable, &CueEntryTableWidget::SelectedCueIDsChanged, _panes.entryTable,
               &SubcueEntryTableWidget::CueIDsChanged);
  }
  if ((_listMenu != nullptr) && (_cueTable != nullptr)) {
    disconnect(_listMenu, &VexoMenuWidget::SelectedObjectChanged, _cueTable,
               &CueEntryTableWidget::SetCueListID);
  }
  // The table was handed to the panes and goes with them. Clearing the pointer first makes the
  // methods that test it return early if a signal reaches them during the deletion.
  _cueTable = nullptr;
  _panes.Delete();
  // The menu and the chooser mirror the cue lists through the project gateway too.
  delete _topBar;
  _topBar = nullptr;
  // These widgets were built inside the top bar and went with it, so only the pointers are left to
  // clear.
  _listButton = nullptr;
  _listMenu = nullptr;
  _chooser = nullptr;
  _timeCodeFrame = nullptr;
  _timeCodeLabel = nullptr;
  _showTimeCodeBox = nullptr;
}

// Must run before the tables are connected, because ReadyToRun wires the entry table to the list
// menu and chooser made here.
void CueListWindow::BuildTopBar(QWidget* content, const CueWindowGateways& gateways) {
  _topBar = new QWidget(content);
  // With the width ignored, the bar's contents do not set a minimum width for the window.
  _topBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  QBoxLayout* bar = NewHBoxLayout(_topBar, 0, 5);

  _listButton = new QPushButton(tr("&Cue Lists"), _topBar);
  _listMenu = new CueListMenuWidget(gateways.mixer, gateways.project, _listButton);
  _listButton->setMenu(_listMenu);
  bar->addWidget(_listButton);

  QLabel* viewing = new QLabel(tr("&Viewing:"), _topBar);
  bar->addWidget(viewing);
  static const QString none = tr("(No Cue List Selected)");
  _chooser = new VexoChooserWidget(korvel::String("default/cuelists/*"), gateways.project, nullptr,
                                   nullptr, none, _topBar);
  // Only a choice by the user is followed. The chooser is also set from the menu and the table,
  // and those updates need not start another selection.
  connect(_chooser, &VexoChooserWidget::UserSelectedObject, this,
          [this](int32) { CueListChooserChanged(); });
  viewing->setBuddy(_chooser);
  bar->addWidget(_chooser);
  bar->addStretch();

  _timeCodeFrame = new QFrame(_topBar);
  QBoxLayout* frame = new QHBoxLayout(_timeCodeFrame);
  frame->addSpacing(5);
  _timeCodeLabel = new QLabel(_timeCodeFrame);
  // The width is fixed from a long sample text, so the bar does not shift as the digits change.
  _timeCodeLabel->setFixedWidth(
      _timeCodeLabel->fontMetrics().horizontalAdvance(QStringLiteral("88:88:88.88 (88fps drop)")));
  _timeCodeLabel->hide();
  frame->addWidget(_timeCodeLabel);
  _showTimeCodeBox = new QCheckBox(tr("S&how Time Code"), _timeCodeFrame);
  // Qt emits clicked for user action but not for setChecked, so SetShowTimeCode can set the box
  // without calling itself again through this slot.
  connect(_showTimeCodeBox, &QCheckBox::clicked, this, &CueListWindow::ToggleShowTimeCode);
  frame->addWidget(_showTimeCodeBox);
  bar->addWidget(_timeCodeFrame);
}

void CueListWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  QWidget* content = GetContentArea();
  const CueWindowGateways gateways(*this);

  auto* layout = new (std::nothrow) QVBoxLayout(content);
  if (layout == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  layout->setContentsMargins(5, 5, 5, 5);
  BuildTopBar(content, gateways);
  layout->addWidget(_topBar);

  // Returning here leaves the entry table unset, which is one reason the other methods test it
  // before use.
  if (!_panes.BuildSplitters(this, content, layout)) return;
  _cueTable =
      new CueEntryTableWidget(gateways.project, gateways.mixer, gateways.host, false, nullptr);
  _panes.AddTables(this, _cueTable, gateways);
  connect(_cueTable, &VexoTableWidget::SelectedIDsChanged, this,
          &CueListWindow::SelectedCueEntriesChanged);
  _cueMenu = _cueTable->CreateControlMenu();
  connect(_cueTable, &CueEntryTableWidget::ShowCueList, this, &CueListWindow::SelectCueList);
  // Menu and table are wired in a ring: the table's list ID goes to the menu here, and the menu's
  // choice goes to the table below. It comes to rest only if a setter given the value it already
  // holds emits nothing.
  connect(_cueTable, &CueEntryTableWidget::CueListIDChanged, _listMenu,
          &VexoMenuWidget::SetSelectedObject32);
  connect(_cueTable, &CueEntryTableWidget::CueListIDChanged, _chooser,
          &VexoChooserWidget::SetSelectedObject32);
  connect(_panes.entryTable, &SubcueEntryTableWidget::ShowCue, this,
          &CueListWindow::ShowCueLibraryWindow);

  InsertUserMenu(tr("C&ue Entries"), _cueMenu);
  _cueMenu->addSeparator();
  _stabAction = _cueMenu->addAction(tr("Stab Time Code"));
  _stabAction->setShortcut(QKeySequence(tr("Ctrl+G", "CueListWindow|StabTimeCode")));
  connect(_stabAction, &QAction::triggered, this, &CueListWindow::StabTimeCode);
  // Nothing is selected yet. SelectedCueEntriesChanged enables the action once an unlocked entry
  // is.
  _stabAction->setEnabled(false);
  InsertUserMenu(tr("&Subcue Entries"), _panes.entryMenu);

  connect(_cueTable, &CueEntryTableWidget::SelectedCueIDsChanged, _panes.entryTable,
          &SubcueEntryTableWidget::CueIDsChanged);
  // Whether the entries menu is enabled depends on the shown list, so a change of list needs a new
  // status update.
  connect(_cueTable, &CueEntryTableWidget::CueListIDChanged, this,
          &VexoStandardWindow::ScheduleUpdateWindowStatus);
  connect(_listMenu, &VexoMenuWidget::SelectedObjectChanged, _cueTable,
          &CueEntryTableWidget::SetCueListID);
  connect(_listMenu, &VexoMenuWidget::SelectedObjectChanged, _chooser,
          &VexoChooserWidget::SetSelectedObject32);
  _panes.AddEditor(this, gateways);
  ScheduleUpdateWindowStatus();
}

// ---- Choosing the list

void CueListWindow::SelectCueList(int32 cueListID) {
  // Setting the menu is enough: its signal carries the ID on to the entry table and the chooser.
  if (_listMenu != nullptr) _listMenu->SetSelectedObject32(cueListID);
  RequestDelayedWindowStateUpload();
}

void CueListWindow::CueListChooserChanged() {
  if (_chooser != nullptr) SelectCueList(_chooser->GetSelectedObject());
}

// Sends the cue ID along with the request for the cue library window, which selects the cue on
// receiving it. If the message cannot be built, no window is asked for.
void CueListWindow::ShowCueLibraryWindow(int32 cueID) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(kShowCueMessage);
  if (msg() == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  if (msg()->AddInt32(kShowCueIDField, cueID) != korvel::B_NO_ERROR) return;
  ShowHideWindowType(3, static_cast<int>(kCueLibraryWindowType), msg, true, true);
}

void CueListWindow::MessageReceivedFromHost(korvel::MessageRef msg) {
  if ((msg() != nullptr) && (msg()->what == kShowCueListEntryMessage)) {
    int32 id = -1;
    // The list is chosen before the entry, since the entry is to be selected among that list's
    // rows. Either field may be missing: an entry ID alone applies to the list already shown.
    if (msg()->FindInt32(kShowCueListIDField, id) == korvel::B_NO_ERROR) SelectCueList(id);
    if ((_cueTable != nullptr) &&
        (msg()->FindInt32(kShowCueListEntryIDField, id) == korvel::B_NO_ERROR)) {
      (void)_cueTable->SetSelectedID(id, true, false);
    }
    return;
  }
  VexoStandardWindow::MessageReceivedFromHost(msg);
}

// ---- Window status, capture and paging

void CueListWindow::GetCurrentCaptureIDs(int32& /*playerID*/, int32& cueListID,
                                         int32& cueID) const {
  if (_cueTable == nullptr) return;
  // The list ID is overwritten whenever the table exists, while the cue ID changes only if a
  // single selected entry is found. The player ID is left as the caller set it.
  cueListID = _cueTable->GetCueListID();
  const VexoCueEntry* entry = _cueTable->GetEntry(GetSingleSelectedID(*_cueTable));
  if (entry != nullptr) cueID = entry->GetCueID();
}

bool CueListWindow::eventFilterFromApp(QObject* object, QEvent* event) {
  // Paging keys are used up here; everything else gets the base window's handling.
  if ((_cueTable != nullptr) && HandleTablePagingKeys(_cueTable, event)) return true;
  return VexoStandardWindow::eventFilterFromApp(object, event);
}

void CueListWindow::SelectedCueEntriesChanged(
    const korvel::Hashtable<int32, VexoDBObject*>& selection) {
  if (_stabAction == nullptr) return;
  bool unlocked = false;
  int32 id = -1;
  VexoDBObject* entry = nullptr;
  // The search stops at the first unlocked entry. One is enough, because the stab skips locked
  // entries; an empty selection disables the action.
  for (auto it = selection.GetIterator();
       !unlocked && (it.GetNextKeyAndValue(id, entry) == korvel::B_NO_ERROR);) {
    unlocked = (entry != nullptr) && entry->IsChangeable();
  }
  _stabAction->setEnabled(unlocked);
}

void CueListWindow::UpdateWindowStatus() {
  VexoStandardWindow::UpdateWindowStatus();
  const bool connected = IsConnectedToProjectServer();
  if (_listButton != nullptr) _listButton->setEnabled(connected);
  if (_listMenu != nullptr) _listMenu->setEnabled(connected);
  if (_chooser != nullptr) _chooser->setEnabled(connected);
  if (_cueMenu != nullptr) {
    // The entries menu needs a shown list as well as the connection; a list ID below zero means
    // none is shown.
    _cueMenu->menuAction()->setEnabled(connected && (_cueTable != nullptr) &&
                                       (_cueTable->GetCueListID() >= 0));
  }
  if (_panes.entryMenu != nullptr)
    _panes.entryMenu->menuAction()->setEnabled(_panes.EntriesMenuAllowed(connected));
}

void CueListWindow::UpdateEditor() { _panes.UpdateEditor(); }

void CueListWindow::DisconnectFromServers() {
  VexoStandardWindow::DisconnectFromServers();
  // A stab still waiting for its time code is dropped, so that the first value after a later
  // connection does not stamp entries unasked.
  _stabPending = false;
}

// ---- Time code

void CueListWindow::SetShowTimeCode(bool show) {
  if ((_showTimeCodeBox == nullptr) || (_timeCodeLabel == nullptr)) return;
  _showTimeCodeBox->setChecked(show);
  _timeCodeLabel->setVisible(show);
  if (show != _timeCodeShown) {
    _timeCodeShown = show;
    // The old value is forgotten on both changes. Otherwise a stab soon after showing the time
    // code again could stamp a time from before it was hidden.
    _timeCode = ControlPointValue();
    IControlPointValueUpdateGateway* mixer = GetMixerGatewayOrDummy();
    if (show) {
      (void)mixer->AddMixerSubscription(SingleAddressSet(kTimeCodeAddress), this);
    } else {
      (void)mixer->RemoveMixerSubscription(SingleAddressSet(kTimeCodeAddress), this);
    }
    RequestDelayedWindowStateUpload();
  }
  UpdateTimeCodeDisplay();
}

void CueListWindow::ToggleShowTimeCode() {
  if (_showTimeCodeBox != nullptr) SetShowTimeCode(_showTimeCodeBox->isChecked());
}

void CueListWindow::ControlPointValueUpdated(const ControlPointAddress& address,
                                             const ControlPointValue& value) {
  VexoStandardWindow::ControlPointValueUpdated(address, value);
  if ((address[0] != kz::TimeCode) || (_showTimeCodeBox == nullptr) ||
      !_showTimeCodeBox->isChecked()) {
    return;
  }
  // The value is stored before the waiting stab runs, because StabTimeCode reads it from the
  // member. Without it the stab would find no number and start waiting again.
  _timeCode = value;
  if (_stabPending && (value.GetType() == CPV_TYPE_INT32)) {
    _stabPending = false;
    StabTimeCode();
  }
  UpdateTimeCodeDisplay();
}

void CueListWindow::UpdateTimeCodeDisplay() {
  if (_timeCodeLabel == nullptr) return;
  // Only a time-code number has a text; anything else empties the label.
  QString text;
  if (_timeCode.GetType() == CPV_TYPE_INT32) {
    const ControlPointValue shown =
        GetSMPTEDisplayNormalizer(true, true)->NormalizeValue(_timeCode);
    if (shown.GetType() == CPV_TYPE_STRING) text = QString::fromUtf8(shown.GetString().Cstr());
  }
  _timeCodeLabel->setText(text);
}

void CueListWindow::StabTimeCode() {
  if ((_showTimeCodeBox == nullptr) || (_cueTable == nullptr)) return;
  if (!_showTimeCodeBox->isChecked() || (_timeCode.GetType() != CPV_TYPE_INT32)) {
    // The stab runs when the first time-code number arrives.
    _stabPending = true;
    SetShowTimeCode(true);
    return;
  }
  StampSelectedEntries(_timeCode.GetInt32());
}

// Writes the time into a copy of each unlocked selected entry and uploads the copies as one batch,
// then moves the selection on. The caller has checked that the entry table exists.
void CueListWindow::StampSelectedEntries(int32 timeCodeWord) {
  korvel::Hashtable<int32, VexoDBObject*> selected;
  if ((_cueTable->GetSelectedIDs(selected) != korvel::B_NO_ERROR) ||
      (selected.GetNumItems() == 0)) {
    return;
  }
  IAutomationUpdateGateway* project = CueWindowGateways(*this).project;
  const uint32 frames = static_cast<uint32>(FramesOfTimeCodeWord(timeCodeWord));
  project->BeginGatewayOperationBatch(korvel::String(tr("Stab Time Code").toUtf8().constData()));
  int32 lastRow = -1;
  int32 id = -1;
  for (auto it = selected.GetIterator(); it.GetNextKey(id) == korvel::B_NO_ERROR;) {
    // Noted before the lock test, so a locked entry counts for where the selection moves next.
    lastRow = _cueTable->GetRowForID(id);
    const VexoCueEntry* entry = _cueTable->GetEntry(id);
    // A locked entry keeps its time.
    if ((entry == nullptr) || !entry->IsChangeable()) continue;
    // The table's entry is left alone; the change is made on a copy and goes to the project
    // gateway.
    VexoCueEntry stabbed(*entry);
    stabbed.SetTriggerMode(kStabTrigger);
    stabbed.SetTimeStampFrames(frames);
    korvel::MessageRef archive = korvel::GetMessageFromPool();
    if (archive() == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      // Skips this entry only, so the batch begun above is still ended.
      continue;
    }
    if (stabbed.SaveToArchive(*archive()) == korvel::B_NO_ERROR) {
      (void)project->UploadAutomationNodeValue(_cueTable->GetPathForID(id), archive, 0, nullptr,
                                               nullptr);
    }
  }
  (void)project->EndGatewayOperationBatch();
  // Moving to the following row lets repeated stabs step down the list. With 5 rows, a last row of
  // 3 selects row 4; a last row of 4 has no successor and gives -1, as does an entry without a
  // row.
  const int32 next =
      ((lastRow >= 0) && (static_cast<uint32>(lastRow) + 1 < _cueTable->GetModelRowCount()))
          ? _cueTable->GetRowID(static_cast<uint32>(lastRow) + 1)
          : -1;
  if (next >= 0) {
    (void)_cueTable->SetSelectedID(next, false, false);
  } else {
    // After the last row nothing stays selected.
    (void)_cueTable->SetSelectedIDs(korvel::Hashtable<int32, VexoDBObject*>(), false);
  }
}

// ---- Track from top

void CueListWindow::ShowTrackFromTopDialog(int32 player, int32 cueListID, int32 nextEntryIndex,
                                           const QString& prefix) {
  (void)nextEntryIndex;
  // The target comes from the shown list and its selection, not from the entry index passed in.
  const int32 shown = (_cueTable != nullptr) ? _cueTable->GetCueListID() : -1;
  int32 first = -1;
  if (shown >= 0) {
    korvel::Hashtable<int32, VexoDBObject*> selected;
    if (_cueTable->GetSelectedIDs(selected) == korvel::B_NO_ERROR) {
      int32 id = -1;
      for (auto it = selected.GetIterator(); it.GetNextKey(id) == korvel::B_NO_ERROR;) {
        const int32 position = _cueTable->GetEntryPosition(id);
        // Keeps the lowest position, whatever order the selection is walked in: entries at
        // positions 4 and 2 give 2.
        if ((position >= 0) && ((first < 0) || (position < first))) first = position;
      }
    }
  }
  if (first < 0) {
    (void)VexoMessageBox::ShowMessage(
        tr("Track-From-Top"),
        tr("To do a Track-from-Top in the Cue List window, first select a Cue List Entry to track "
           "to."),
        QMessageBox::Information, this);
    return;
  }
  QString text = prefix;
  if (shown != cueListID) {
    text = tr("WARNING:  The displayed Cue List (#%1) is not the current active Cue List (#%2)!\n"
              "Doing a Track-from-Top now will change the active Cue List to #%3\n\n")
               .arg(shown)
               .arg(cueListID)
               .arg(shown);
  }
  // Tracking to a position brings the player to the state of the entries before it.
  VexoStandardWindow::ShowTrackFromTopDialog(player, shown, first, text);
}

// ---- Window archive

status_t CueListWindow::SaveToArchive(korvel::Message& archive) const {
  if ((VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) ||
      (_panes.Save(archive, kCueListEntryTableLayoutField) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  // Without the widgets there is no list or time-code state to add, and what the base window and
  // panes saved still counts as a success.
  if ((_cueTable == nullptr) || (_showTimeCodeBox == nullptr)) return korvel::B_NO_ERROR;
  if ((archive.AddInt32(kCueListShownListField, _cueTable->GetCueListID()) != korvel::B_NO_ERROR) ||
      (_showTimeCodeBox->isChecked() &&
       (archive.AddBool(kCueListShowTimeCodeField, true) != korvel::B_NO_ERROR))) {
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t CueListWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  // Before the widgets exist only the base window's part can be restored.
  if (_cueTable == nullptr) return korvel::B_NO_ERROR;
  _panes.Restore(archive, kCueListEntryTableLayoutField);
  bool showTimeCode = false;
  if (archive.FindBool(kCueListShowTimeCodeField, showTimeCode) != korvel::B_NO_ERROR)
    showTimeCode = false;
  SetShowTimeCode(showTimeCode);
  int32 listID = 0;
  // A missing field selects list 0, whereas a saved -1, meaning no list was shown, leaves the
  // current choice alone.
  if (archive.FindInt32(kCueListShownListField, listID) != korvel::B_NO_ERROR) listID = 0;
  if (listID >= 0) SelectCueList(listID);
  return korvel::B_NO_ERROR;
}

void InstallCueListWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kCueListWindowType, &NewCueWindow<CueListWindow>);
}

}  // namespace vexo
