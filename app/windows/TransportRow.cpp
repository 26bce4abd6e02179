/*
 * One cue list player's row in the transport window: select button, active and on-deck cue
 * displays, cue list table, time code panel, list chooser and transport buttons. Paging decides
 * which player the row stands for; that player's values come in through ControlPointValueUpdated,
 * are kept in _state, and from there drive the table and the two displays. Cues are found by entry
 * reference through the table, so the displays are also refreshed when its contents change. User
 * actions go to the mixer gateway as commands and do not touch _state. The display bits decide
 * what is visible and, with the player and the access rights, whether the buttons are enabled.
 */
#include "app/windows/TransportRow.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <cstdint>

#include "app/controlpoints/KZTokens.h"
#include "app/db/VexoCueEntry.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/util/TimeDisplayNormalizers.h"
#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/VexoCheckBoxWidget.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/windows/TransportView.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/system/Time.h"

namespace vexo {

namespace {

constexpr int kNormalDisplayFontSize = 20;
constexpr int kLargeDisplayFontSize = 40;

// The widget's base address and a page delta with 1 in slot, so the player lands there.
void BindToPlayer(SingleAddressSubscriber* item, const ControlPointAddress& address, uint32 slot) {
  // The delta leaves the base address as it is and names the slot that paging counts up, by one
  // per player.
  ControlPointAddress delta;
  delta.SetSlot(slot, 1);
  item->SetPageDelta(0, delta);
  item->SetBaseAddress(address);
}

}  // namespace

// Builds the widgets from top to bottom, connects them, and applies the display bits at the end. A
// null mixerGateway is replaced by the dummy gateway, so the code below can use GetMixerGateway()
// without a check.
TransportRow::TransportRow(TransportView* view, IControlPointValueUpdateGateway* selectGateway,
                           IControlPointValueUpdateGateway* mixerGateway,
                           IAutomationUpdateGateway* hostProjectGateway,
                           IAutomationUpdateGateway* projectGateway,
                           IPageController* pageController, QWidget* parent)
    : VexoPageStrip(ControlPointAddress(kz::Automation, kz::Select), 0, selectGateway,
                    (mixerGateway != nullptr) ? mixerGateway : GetDummyMixerGateway(),
                    pageController, parent),
      _view(view),
      _activeAndOnDeckColor(vexo::GetActiveAndOnDeckColor()) {
  SetPageController(pageController);
  IControlPointValueUpdateGateway* mixer = GetMixerGateway();

  QBoxLayout* own = NewHBoxLayout(this, -1, -1);
  auto* frame = new VexoWidgetFrame(tr("Cue List Player"), this);
  _select = CreateStripSelectButton(this, false, -1);
  _select->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
  // Drags and copies from the select button carry the values of the frame's controls.
  _select->SetWidgetGroup(frame);
  own->addWidget(_select);
  own->addWidget(frame, 10);

  QBoxLayout* inner = NewVBoxLayout(frame, 3, 0);
  _activeFrame = CreateCueDisplay(frame, &_activeLabel);
  _activeFrame->setObjectName(QStringLiteral("activecue"));
  _onDeckFrame = CreateCueDisplay(frame, &_onDeckLabel);
  _onDeckFrame->setObjectName(QStringLiteral("ondeckcue"));
  inner->addWidget(_activeFrame);
  inner->addWidget(_onDeckFrame);

  _table = new TransportTableWidget(this, projectGateway, mixer, hostProjectGateway, frame);
  _table->setFocusPolicy(Qt::NoFocus);
  _table->setSelectionMode(QAbstractItemView::NoSelection);
  QFont tableFont = _table->font();
  // Goes through QFontInfo because QFont::pixelSize() is -1 for a font set in points.
  // setPixelSize() needs a value above zero, hence the lower bound of 1.
  tableFont.setPixelSize(std::max(1, QFontInfo(QApplication::font()).pixelSize()));
  _table->setFont(tableFont);
  inner->addWidget(_table, 10);
  inner->addStretch();

  _controls = new QWidget(frame);
  QBoxLayout* controls = NewHBoxLayout(_controls, 3, 3);
  auto* column = new QWidget(_controls);
  column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  QBoxLayout* columnLayout = NewVBoxLayout(column, 3, -1);

  _timeCodePanel = new QWidget(column);
  _timeCodePanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QBoxLayout* panel = NewHBoxLayout(_timeCodePanel, 0, 3);
  _timeCodeFrame = new QFrame(_timeCodePanel);
  _timeCodeFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  QBoxLayout* boxLayout = NewHBoxLayout(_timeCodeFrame, -1, -1);
  _timeCodeBox = new VexoCheckBoxWidget(tr("Enable Time Code Triggers"), mixer, pageController,
                                        _timeCodeFrame);
  // Automation, TimeCode and Enable fill slots 0 to 2, so the player's index goes into slot 3. The
  // chooser's address below has four tokens and therefore uses slot 4.
  BindToPlayer(_timeCodeBox, ControlPointAddress(kz::Automation, kz::TimeCode, kz::Enable), 3);
  boxLayout->addWidget(_timeCodeBox);
  panel->addWidget(_timeCodeFrame);
  _stab = new QToolButton(_timeCodePanel);
  _stab->setText(tr("Stab >"));
  _stab->setFocusPolicy(Qt::NoFocus);
  panel->addWidget(_stab);
  // Has no gateways and so follows no point by itself. Its value comes from StabTimeCode() alone.
  _timeCodeDisplay = new VexoTextWidget(nullptr, nullptr, _timeCodePanel);
  _timeCodeDisplay->setFocusPolicy(Qt::NoFocus);
  _timeCodeDisplay->SetReadOnly(true);
  const ControlPointValueNormalizerRef smpte = GetSMPTEDisplayNormalizer(true, false);
  _timeCodeDisplay->SetNormalizer(smpte);
  _timeCodeDisplay->SetDisplayNormalizer(smpte);
  _timeCodeDisplay->SetMaxString(QStringLiteral("188:88:88.88"));
  _timeCodeDisplay->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  panel->addWidget(_timeCodeDisplay);
  columnLayout->addWidget(_timeCodePanel);

  _chooser = new VexoChooserWidget(korvel::String("default/cuelists/*"), projectGateway, mixer,
                                   pageController, tr("None"), column);
  _chooser->setFocusPolicy(Qt::NoFocus);
  _chooser->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  BindToPlayer(_chooser, ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID), 4);
  columnLayout->addWidget(_chooser);
  controls->addWidget(column);

  _buttons = new QWidget(_controls);
  _buttons->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  QFont buttonFont = _buttons->font();
  buttonFont.setPixelSize(20);
  // Set on the container before the buttons are created, so that they inherit the font and the
  // size hints measured below fit it.
  buttonFont.setWeight(QFont::Black);
  _buttons->setFont(buttonFont);
  QBoxLayout* buttons = NewHBoxLayout(_buttons, 0, 1);
  const QColor yellow = ForColorSet(Qt::yellow);
  _stop = CreateTransportButton(_buttons, tr("STOP"), ForColorSet(Qt::red),
                                tr("Stop Auto Follows, Fades, and Trajectories"),
                                SLOT(StopPressed()), false);
  _top = CreateTransportButton(_buttons, QStringLiteral("|<-"), yellow,
                               tr("Return to Start of Cue List"), SLOT(TopPressed()), false);
  _prev = CreateTransportButton(_buttons, QStringLiteral("<<"), yellow,
                                tr("Skip to Previous Cue Entry"), SLOT(PrevPressed()), false);
  _next = CreateTransportButton(_buttons, QStringLiteral(">>"), yellow,
                                tr("Skip to Next Cue Entry"), SLOT(NextPressed()), false);
  // The cast is valid because isGo is true here, which makes CreateTransportButton build a
  // TimeLeftButton.
  _go = static_cast<TimeLeftButton*>(CreateTransportButton(
      _buttons, tr("GO"), ForColorSet(Qt::green), tr("Execute Cue Entry On Deck"), SLOT(GoPressed()),
      true));
  // Takes the widest size hint in a first pass and applies it in a second, since the final width
  // is not known until the last button has been measured.
  int width = 0;
  for (QToolButton* b : {_stop, _top, _prev, _next, static_cast<QToolButton*>(_go)}) {
    width = std::max(width, b->minimumSizeHint().width());
    buttons->addWidget(b);
  }
  for (QToolButton* b : {_stop, _top, _prev, _next, static_cast<QToolButton*>(_go)}) {
    b->setMinimumWidth(width);
  }
  controls->addWidget(_buttons);
  inner->addWidget(_controls);

  _table->ReadyToRun();
  if ((_view != nullptr) && (_view->GetWindow() != nullptr)) {
    connect(_table, &VexoTableWidget::TableLayoutChanged, _view->GetWindow(),
            &VexoStandardWindow::RequestDelayedWindowStateUpload);
  }
  // The on-deck cue is looked up in the table, so its display has to be computed again once the
  // entry arrives, changes or goes.
  connect(_table, &VexoTableWidget::TableContentsChanged, this,
          &TransportRow::UpdateCueOnDeckDisplay);
  connect(_table, &QAbstractItemView::doubleClicked, this, &TransportRow::TableRowDoubleClicked);
  connect(_stab, &QToolButton::clicked, this, &TransportRow::StabTimeCode);

  // Has to come last: it touches nearly every widget created above, and it fills the displays and
  // the enabled states for the first time.
  SetVisibleBits(_bits);
}

TransportRow::~TransportRow() {
  // The table reports to this row while it goes; it must not find a half-destroyed owner.
  _table->SetOwner(nullptr);
  // Undoes the constructor's SetPageController() while the row's members and child widgets still
  // exist.
  SetPageController(nullptr);
}

// Returns the frame and hands the label out through label. The label's width is ignored by the
// layout, so a long cue name is clipped and does not force the window wider. The initial blank
// gives it the height of a text line.
QFrame* TransportRow::CreateCueDisplay(QWidget* parent, QLabel** label) {
  QFrame* frame = SetupFrame(new QFrame(parent));
  QBoxLayout* layout = NewHBoxLayout(frame, 0, -1);
  layout->addSpacing(3);
  *label = new QLabel(QStringLiteral(" "), frame);
  (*label)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(*label);
  return frame;
}

// TimeLeftButton takes its text in the constructor, while the plain buttons get it from setText().
QToolButton* TransportRow::CreateTransportButton(QWidget* parent, const QString& text,
                                                 const QColor& colour, const QString& tip,
                                                 const char* slot, bool isGo) {
  QToolButton* button =
      isGo ? new TimeLeftButton(GetMixerGateway(), GetStripPageController(), text, parent)
           : new QToolButton(parent);
  if (!isGo) button->setText(text);
  button->setToolTip(tip);
  button->setFocusPolicy(Qt::NoFocus);
  SetButtonColor(button, colour, nullptr);
  // Uses the string form of connect because the slot arrives as SLOT() text. A misspelled slot
  // name therefore compiles and shows up as a warning at run time.
  connect(button, SIGNAL(clicked()), this, slot);
  return button;
}

// ---- Paging and the player's points

void TransportRow::PagesChanged(const PageIndexOffsets& offsets) {
  // Nothing more is done when SetPlayer reports no change. After a change from one valid player to
  // another, the table and the displays are left to the values that come in for the new one; just
  // the buttons are updated here.
  if (!_state.SetPlayer(*GetMixerGateway(), this, TransportPlayerState::PlayerFromOffsets(offsets)))
    return;
  if (GetPlayer() < 0) {
    // Without a player nothing is known: the last player's list and cues go.
    _state = TransportPlayerState();
    // Comes after _state has been reset, since both display updates read it and would otherwise
    // show the old player's cues again.
    _table->SetCueListID(-1);
    UpdateActiveCueDisplay();
    UpdateCueOnDeckDisplay();
  }
  UpdateTransportButtonsEnabled();
}

// TakeValue stores the value in _state, says which of the player's points it was, and leaves the
// replaced value in previous. The cases then redraw what depends on that point, using the getters
// for the new value and previous for rows that have to lose their marking.
void TransportRow::ControlPointValueUpdated(const ControlPointAddress& address,
                                            const ControlPointValue& value) {
  int32 previous = -1;
  const PlayerPoint point = _state.TakeValue(address, value, previous);
  switch (point) {
    case PlayerPoint::kActiveCueList:
      // The table gets its new list first, because the references below are resolved against the
      // list it holds. Both marked rows and both displays are then redrawn, even though the
      // references themselves did not change.
      _table->SetCueListID(_state.GetActiveCueListID());
      _table->InvalidateReferenceRows(_state.GetActiveEntry(), -1);
      _table->InvalidateReferenceRows(_state.GetOnDeckEntry(), -1);
      CheckEnsureEntryIsVisible();
      UpdateActiveCueDisplay();
      UpdateCueOnDeckDisplay();
      break;
    case PlayerPoint::kActiveCueEntry:
      // An unchanged reference needs no row redraw, but the display is updated in any case.
      if (previous != _state.GetActiveEntry())
        _table->InvalidateReferenceRows(previous, _state.GetActiveEntry());
      UpdateActiveCueDisplay();
      break;
    case PlayerPoint::kActiveCue:
      UpdateActiveCueDisplay();
      break;
    case PlayerPoint::kNextCueEntry:
      if (previous != _state.GetOnDeckEntry())
        _table->InvalidateReferenceRows(previous, _state.GetOnDeckEntry());
      UpdateCueOnDeckDisplay();
      // Runs after the reference has been stored, so the table scrolls to the new entry on deck
      // and not to the one before.
      CheckEnsureEntryIsVisible();
      break;
    case PlayerPoint::kStatusCueEntry:
      // The on-deck display depends only on whether a status entry exists. From -1 to 5 its
      // highlight comes on and it is redrawn; from 5 to 6 it stays as it is, and just the two
      // table rows are.
      if ((previous < 0) != (_state.GetStatusEntry() < 0)) UpdateCueOnDeckDisplay();
      _table->InvalidateReferenceRows(previous, _state.GetStatusEntry());
      break;
    case PlayerPoint::kNone:
      break;
  }
}

void TransportRow::AccessPoliciesChanged() { UpdateTransportButtonsEnabled(); }

void TransportRow::MixerConfigurationUpdated(const Config& config) {
  VexoPageStrip::MixerConfigurationUpdated(config);
  // The view supplies a width for the channel numbers, so its rows get select buttons of equal
  // width. Without a view the width of a single digit stands in.
  const int digits = (_view != nullptr) ? GetMaxChannelNumberWidth(*_view)
                                        : fontMetrics().horizontalAdvance(QLatin1Char('8'));
  _select->setFixedWidth(digits + 16);
}

// ---- Display bits

void TransportRow::SetVisibleBits(uint32 bits) {
  // Stored before anything else, because the tests below and the updates called from here read the
  // bits back from the member.
  _bits = bits;
  _table->setVisible(Bit(kTransportShowTable));
  _timeCodePanel->setVisible(Bit(kTransportShowTimeCode));
  _activeFrame->setVisible(Bit(kTransportShowActiveDisplay));
  _onDeckFrame->setVisible(Bit(kTransportShowOnDeckDisplay));
  SetWidgetFontSize(_activeLabel, Bit(kTransportEnlargeActiveDisplay) ? kLargeDisplayFontSize
                                                                      : kNormalDisplayFontSize);
  SetWidgetFontSize(_onDeckLabel, Bit(kTransportEnlargeOnDeckDisplay) ? kLargeDisplayFontSize
                                                                      : kNormalDisplayFontSize);
  // A display without a cue keeps the height of a line of its font.
  for (QLabel* label : {_activeLabel, _onDeckLabel}) {
    label->setMinimumHeight(label->fontMetrics().height());
  }
  _buttons->setVisible(Bit(kTransportShowButtons));
  _chooser->setVisible(Bit(kTransportShowChooser));
  // The container goes when its three parts are hidden, so that its margins leave no empty strip
  // below the table.
  _controls->setVisible(Bit(kTransportShowTimeCode) || Bit(kTransportShowButtons) ||
                        Bit(kTransportShowChooser));
  UpdateActiveCueDisplay();
  UpdateCueOnDeckDisplay();
  // The read-only state has to be set before the colour update that follows, which reads it from
  // the check box.
  const bool readOnly = !Bit(kTransportEnableControls);
  _timeCodeBox->SetReadOnly(readOnly);
  _chooser->SetReadOnly(readOnly);
  UpdateTimeCodeTriggerButtonColor();
  UpdateTransportButtonsEnabled();
}

// The player is checked first, so that MayOperatePlayer is not asked about a negative index. Both
// the buttons' enabled state and double clicks in the table depend on this.
bool TransportRow::MayOperate() const {
  return (GetPlayer() >= 0) && Bit(kTransportEnableControls) &&
         MayOperatePlayer(*GetMixerGateway(), GetPlayer());
}

void TransportRow::UpdateTransportButtonsEnabled() {
  const bool enabled = MayOperate();
  for (QToolButton* b : {_stop, _top, _prev, _next}) b->setEnabled(enabled);
  _go->setEnabled(enabled);
}

// Gives the check box the normal text colour in the three colour groups, so that its caption stays
// readable when it is read-only. That state shows in the "on" colour instead, which is mixed with
// the disabled button colour.
void TransportRow::UpdateTimeCodeTriggerButtonColor() {
  const QPalette app = QApplication::palette();
  QPalette p = _timeCodeBox->palette();
  const QColor text = app.color(QPalette::WindowText);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(g, QPalette::WindowText, text);
    p.setColor(g, QPalette::Text, text);
  }
  _timeCodeBox->setPalette(p);
  QColor on = ForColorSet(Qt::green);
  if (_timeCodeBox->IsReadOnly()) {
    on = MixColors(on, app.color(QPalette::Disabled, QPalette::Button), 0.8f);
  }
  _timeCodeBox->SetColors(on, app.color(QPalette::Button), _timeCodeFrame);
  _timeCodeBox->SetBaseAddress(ControlPointAddress(kz::Automation, kz::TimeCode, kz::Enable));
}

// ---- Cue displays

void TransportRow::UpdateCueDisplay(QLabel* label, QFrame* frame, bool highlight, int32 entryRef,
                                    int32 cueID, const QColor* colour) {
  // Resolves the reference to an entry ID and that to an entry. A found entry supplies the cue and
  // its position in the list. Without one the cueID passed in is shown with position -1, so an
  // active cue can still be named while its entry is not in the table.
  const int32 key = _table->GetEntryIDOfReference(entryRef);
  const VexoCueEntry* entry = (key >= 0) ? _table->GetEntry(key) : nullptr;
  const int32 shown = (entry != nullptr) ? entry->GetCueID() : cueID;
  const int32 position = (entry != nullptr) ? _table->GetEntryPosition(key) : -1;
  label->setText(FormatCueDisplayText(shown, position, Bit(kTransportShowPrefixes),
                                      GetViewMirroredCue(shown)));
  SetPaletteBackgroundColor(frame, CueDisplayBackground(highlight, colour), false);
}

void TransportRow::UpdateActiveCueDisplay() {
  const QColor colour = GetTransportColors().active;
  // The address of the local colour is passed on for the duration of the call; null stands for an
  // uncoloured display. The active cue is never highlighted, that is kept for the display on deck.
  UpdateCueDisplay(_activeLabel, _activeFrame, false, _state.GetActiveEntry(),
                   _state.GetActiveCueID(), Bit(kTransportColorActiveDisplay) ? &colour : nullptr);
}

void TransportRow::UpdateCueOnDeckDisplay() {
  // Unlike for the active cue, _state supplies no cue ID for the entry on deck, so it is taken
  // from the table and is -1 until the entry is there. It is kept in _onDeckCueID so that
  // CueUpdated can tell whether a changed cue is the one shown.
  const int32 key = _table->GetEntryIDOfReference(_state.GetOnDeckEntry());
  const VexoCueEntry* entry = (key >= 0) ? _table->GetEntry(key) : nullptr;
  _onDeckCueID = (entry != nullptr) ? entry->GetCueID() : -1;
  const QColor colour = GetTransportColors().onDeck;
  UpdateCueDisplay(_onDeckLabel, _onDeckFrame, _state.GetStatusEntry() >= 0,
                   _state.GetOnDeckEntry(), _onDeckCueID,
                   Bit(kTransportColorOnDeckDisplay) ? &colour : nullptr);
}

void TransportRow::CueUpdated(long cueID) {
  // -1 stands for "no cue" in the members compared below, so a negative ID would match an empty
  // display.
  if (cueID < 0) return;
  if (cueID == _state.GetActiveCueID()) UpdateActiveCueDisplay();
  if (cueID == _onDeckCueID) UpdateCueOnDeckDisplay();
}

const VexoCue* TransportRow::GetViewMirroredCue(int32 cueID) const {
  if (cueID < 0) return nullptr;
  return (_view != nullptr) ? _view->GetMirroredCue(cueID) : _table->GetMirroredCue(cueID);
}

void TransportRow::CueEntryAddedToTable(int32 entryID, const VexoCueEntry& entry) {
  // Only marks the displays, because a batch may add many entries;
  // CueEntryTableUpdateBatchEnding() then redraws once. The last condition catches an entry that
  // holds the active cue without being the referenced one.
  if ((entryID == EntryIDOfCueEntryReference(_state.GetOnDeckEntry())) ||
      (entryID == EntryIDOfCueEntryReference(_state.GetActiveEntry())) ||
      ((_state.GetActiveCueID() >= 0) && (entry.GetCueID() == _state.GetActiveCueID()))) {
    _displaysDirty = true;
  }
}

void TransportRow::CueEntryTableUpdateBatchEnding() {
  if (!_displaysDirty) return;
  // Cleared before the updates, so the next batch starts clean and redraws only if it brings a
  // relevant entry itself.
  _displaysDirty = false;
  UpdateActiveCueDisplay();
  UpdateCueOnDeckDisplay();
}

// ---- Keeping the on-deck entry in view

uint64 TransportRow::Now() const { return _clock ? _clock() : korvel::GetRunTime64(); }

void TransportRow::CheckEnsureEntryIsVisible() {
  // The reference may point to an entry the table does not hold, in which case there is nothing to
  // scroll to.
  const int32 key = _table->GetEntryIDOfReference(_state.GetOnDeckEntry());
  if (key < 0) return;
  // After a double click the entry put on deck is already under the pointer. Holding off for
  // kDoubleClickScrollPauseMicros keeps the table from moving away while the user is still working
  // in it.
  if (Now() - _lastDoubleClick < kDoubleClickScrollPauseMicros) return;
  _table->EnsureEntryIsVisible(key);
}

// ---- Commands

void TransportRow::GoPressed() {
  (void)SendButtonPlayersCommand(*_go, *GetMixerGateway(), kGoPlayersCommand);
}

void TransportRow::StopPressed() {
  (void)SendButtonPlayersCommand(*_go, *GetMixerGateway(), kStopPlayersCommand);
}

// Top and bottom are the same relative move as previous and next, with the steps -1000000 and
// 1000000 in place of -1 and 1.
void TransportRow::TopPressed() { SendMoveCommand(kMoveToFirstEntry); }
void TransportRow::BottomPressed() { SendMoveCommand(kMoveToLastEntry); }
void TransportRow::PrevPressed() { SendMoveCommand(-1); }
void TransportRow::NextPressed() { SendMoveCommand(1); }

void TransportRow::SendMoveCommand(long delta) {
  // Limits the step before narrowing it. Where long has 64 bits, 3000000000 becomes 2147483647 and
  // does not wrap to a negative step, which would reverse the direction.
  const int32 d = static_cast<int32>(std::clamp<long>(delta, INT32_MIN, INT32_MAX));
  // A true result means the move has been dealt with. Otherwise the target is worked out here,
  // from the entry on deck and this row's table, and a negative target sends nothing.
  if (SendWidenedMove(*_go, *GetMixerGateway(), d)) return;
  const int32 target = _table->GetMoveTargetEntry(_state.GetOnDeckEntry(), d);
  if (target >= 0) SetUpcomingCueEntryID(target);
}

void TransportRow::SetUpcomingCueEntryID(long entryID) {
  // Negative is the "no entry" value, so it is dropped here. The list sent along with the entry
  // further down is the table's own, as the entry ID belongs to that list.
  if (entryID < 0) return;
  // An id that does not fit is refused (and logged) by the reference, not wrapped.
  const int32 id = static_cast<int32>(std::min<long>(entryID, kLargestReferencedEntryID + 1L));
  (void)PutCueEntryOnDeck(*GetMixerGateway(), GetPlayer(), _table->GetCueListID(), id);
}

void TransportRow::TableRowDoubleClicked(const QModelIndex& idx) {
  // With the transport buttons hidden a double click does nothing, even if the player may be
  // operated.
  if (!Bit(kTransportShowButtons) || !MayOperate()) return;
  // An invalid index has row -1, which is ruled out before the cast would turn it into a large
  // unsigned number.
  if ((idx.row() < 0) || (static_cast<uint32>(idx.row()) >= _table->GetModelRowCount())) return;
  SetUpcomingCueEntryID(_table->GetRowID(static_cast<uint32>(idx.row())));
  _lastDoubleClick = Now();
}

void TransportRow::UserSelectedCueList(int32 listID) {
  (void)SetPlayerActiveCueList(*GetMixerGateway(), GetPlayer(), listID);
}

void TransportRow::StabTimeCode() {
  // Copies the time code value the gateway holds at this moment. The display then stands still
  // until the next stab, and it keeps its old value if the gateway has none.
  const ControlPointValue* value =
      GetMixerGateway()->GetSubscribedLocalValue(ControlPointAddress(kz::TimeCode));
  if (value == nullptr) return;
  _timeCodeDisplay->SetValueRaw(*value, 0);
  _timeCodeDisplay->UpdateUserInterface();
}

// cueID is written only when a cue is active; otherwise the caller's value stands, so it has to be
// initialized. player is negative when the row has no player.
void TransportRow::GetCurrentCaptureIDs(long& player, long& cueListID, long& cueID) const {
  player = GetPlayer();
  cueListID = _table->GetCueListID();
  if (_state.GetActiveCueID() >= 0) cueID = _state.GetActiveCueID();
}

// ---- Archive

status_t TransportRow::SaveToArchive(korvel::Message& archive) const {
  return _table->SaveLayoutToArchive(archive);
}

status_t TransportRow::SetFromArchive(const korvel::Message& archive) {
  return _table->SetLayoutFromArchive(archive);
}

}  // namespace vexo
