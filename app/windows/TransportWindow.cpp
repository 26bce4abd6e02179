/*
 * Builds the transport window's content and steers it from the menu, the keyboard and the archive.
 * ReadyToRun creates the header, the view, the page group row and the menu; until then their
 * pointers are null, which the other methods check for. The menu, a restored archive and
 * ReadyToRun all change the display through SetVisibleBits, which passes the bits to the view and
 * the other widgets. Key presses go from eventFilterFromApp through TakesTransportKeys to the
 * focus row, which also answers the questions about the current player and cue.
 */
#include "app/windows/TransportWindow.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <new>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/CueListPlayerCommands.h"
#include "app/widgets/TimeCodeLabelWidget.h"
#include "app/widgets/TransportPlayerState.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/TransportRow.h"
#include "app/windows/TransportView.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

namespace {

// The header's look: its font, the time code's font, and the text the label's width fits.
constexpr int kHeaderFontSize = 17;
constexpr int kTimeCodeFontSize = 25;
constexpr int kHeaderEdgeSpacing = 30;
constexpr int kTimeCodeWidthSlack = 10;
// In a fixed pitch font only the length counts: this text reserves room for 24 characters.
const char kTimeCodeWidthTemplate[] = "88:88:88.88 (88fps drop)";

}  // namespace

// No widgets are made here; until ReadyToRun the window has only its default bits.
TransportWindow::TransportWindow(const korvel::Queue<korvel::String>& arguments,
                                 uint32 availableTypesMask, QWidget* parent,
                                 Qt::WindowFlags flags)
    : VexoStandardWindow(kTransportWindowType, arguments, availableTypesMask, parent, flags) {}

// The page group row was built with a pointer to the view, so it is deleted before the view. The
// time code label and MASTER STOP are children of the header and die with it; their pointers only
// need clearing.
TransportWindow::~TransportWindow() {
  delete _pageGroups;
  _pageGroups = nullptr;
  delete _view;
  _view = nullptr;
  delete _header;
  _header = nullptr;
  _timeCode = nullptr;
  _masterStop = nullptr;
}

// Returns the header for the caller to keep, and sets _timeCode and _masterStop on the way. The
// stretch between the two pushes them to opposite ends.
QWidget* TransportWindow::CreateHeader(QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("header"));
  SetWidgetFontSize(header, kHeaderFontSize);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QBoxLayout* layout = NewHBoxLayout(header, 3, -1);
  layout->addSpacing(kHeaderEdgeSpacing);

  _timeCode = new TimeCodeLabelWidget(GetMixerGatewayOrDummy(), header);
  QFont f = _timeCode->font();
  MakeFontFixedPitch(f);
  f.setPixelSize(kTimeCodeFontSize);
  _timeCode->setFont(f);
  // Measured with f after its pitch and pixel size are set, since both change the result. The
  // fixed width keeps the label from resizing as the digits run.
  _timeCode->setFixedWidth(GetStringWidth(f, QString::fromLatin1(kTimeCodeWidthTemplate)) +
                           kTimeCodeWidthSlack);
  _timeCode->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(_timeCode);
  layout->addStretch(10);

  _masterStop = new QToolButton(header);
  _masterStop->setObjectName(QStringLiteral("masterstop"));
  _masterStop->setText(tr("MASTER STOP"));
  // A click on MASTER STOP must not take the focus out of a row, because the keyboard acts on the
  // row that has it.
  _masterStop->setFocusPolicy(Qt::NoFocus);
  _masterStop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  const QColor red(Qt::red);
  SetButtonColor(_masterStop, ForColorSet(red), nullptr);
  connect(_masterStop, &QToolButton::clicked, this, &VexoStandardWindow::MasterStop);
  layout->addWidget(_masterStop);
  layout->addSpacing(kHeaderEdgeSpacing);
  // Done last because the button's size hint depends on the text and font it was given above.
  _timeCode->setFixedHeight(_masterStop->sizeHint().height());
  return header;
}

void TransportWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  AssignTransportColors(GetVTColorSet());
  QWidget* content = GetContentArea();
  QBoxLayout* layout = NewVBoxLayout(content, -1, -1);
  _header = CreateHeader(content);
  layout->addWidget(_header, 0);

  _view = new (std::nothrow)
      TransportView(this, GetHostControlPointGateway(), GetMixerGatewayOrDummy(),
                    GetHostProjectGateway(), GetProjectGateway(), content);
  // Without a view the window keeps just its header: the page group row and the menu stay null,
  // and GetVisibleBits answers from _bits.
  if (_view == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  layout->addWidget(_view, 0);
  connect(_view, &VexoPageView::VisiblePagesChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  // The filter goes on the window, not on the view, so that paging keys reaching the window turn
  // the view's pages.
  _view->InstallKeyPressEventFilter(this);

  _pageGroups = new PageGroupView(GetMixerGatewayOrDummy(), _view, false, content);
  connect(_pageGroups, &PageGroupView::PageGroupSettingsChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  layout->addWidget(_pageGroups, 0);

  // SLOT names the method as a string that is looked up at run time: it has to stay a declared
  // slot, and renaming it would still compile but break the menu.
  _displayMenu = CreateTransportDisplayMenu(this, SLOT(UserSelectedDisplayMenuItem()), this);
  if (_displayMenu != nullptr) InsertUserMenu(tr("&Display"), _displayMenu);
  // The view already has these bits; the call brings the other widgets into line with them. With
  // the default 0xFFFFE6BF it hides the page group row (bit 8) and shows the time code (bit 2) and
  // MASTER STOP (bit 10).
  SetVisibleBits(_view->GetVisibleBits());
}

// Once the view exists it is the authority on the bits, and _bits serves only without one.
uint32 TransportWindow::GetVisibleBits() const {
  return (_view != nullptr) ? _view->GetVisibleBits() : _bits;
}

// Neither uploads the window's state nor touches the menu's check marks: callers that need either
// do it themselves.
void TransportWindow::SetVisibleBits(uint32 bits) {
  _bits = bits;
  if (_view != nullptr) _view->SetVisibleBits(bits);
  if (_pageGroups != nullptr) _pageGroups->setVisible(HasTransportBit(bits, kTransportShowPageGroups));
  if (_timeCode != nullptr) _timeCode->setVisible(HasTransportBit(bits, kTransportShowTimeCode));
  if (_masterStop != nullptr)
    _masterStop->setVisible(HasTransportBit(bits, kTransportShowMasterStop));
  // Has to follow the view's update, because the enable test reads the bits back through
  // GetVisibleBits.
  UpdateMasterStopEnabled();
}

void TransportWindow::UserSelectedDisplayMenuItem() {
  if (_displayMenu == nullptr) return;
  const uint32 bits = TransportDisplayBitsFromMenu(*_displayMenu);
  // A choice that leaves the bits as they were causes no upload.
  if (bits == GetVisibleBits()) return;
  SetVisibleBits(bits);
  RequestDelayedWindowStateUpload();
}

// The access right and the display bit change independently, so this runs after a change of bits,
// of access policies or of the mixer connection. A granted right with bit 13 clear still leaves
// the button disabled.
void TransportWindow::UpdateMasterStopEnabled() {
  if (_masterStop == nullptr) return;
  _masterStop->setEnabled(GetMixerGatewayOrDummy()->IsAccessAllowed(kRightMasterStopButton,
                                                                     nullptr) &&
                          HasTransportBit(GetVisibleBits(), kTransportEnableControls));
}

void TransportWindow::AccessPoliciesChanged() {
  VexoStandardWindow::AccessPoliciesChanged();
  UpdateMasterStopEnabled();
}

void TransportWindow::MixerGatewayConnectionStateChanged() {
  VexoStandardWindow::MixerGatewayConnectionStateChanged();
  UpdateMasterStopEnabled();
}

// Stops at the first failure, so the archive may then hold some of the fields already. The view's
// field is added even without a view, as an empty message.
status_t TransportWindow::SaveToArchive(korvel::Message& archive) const {
  if (VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  korvel::MessageRef view(new (std::nothrow) korvel::Message);
  if (!view.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  if ((_view != nullptr) && (_view->SaveToArchive(*view()) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  if (archive.AddMessage(kTransportViewField, view) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if ((_pageGroups != nullptr) &&
      (_pageGroups->SaveToArchiveField(archive, kTransportPageGroupsField) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  if (archive.AddBool(kTransportKnowsEnableField, true) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  // The cast keeps the bit pattern: the default 0xFFFFE6BF is stored as -6465.
  return archive.AddInt32(kTransportDisplayField, static_cast<int32>(GetVisibleBits()));
}

status_t TransportWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  if (_view != nullptr) {
    korvel::Message view;
    // A missing field still reaches the view, as an empty message, which leaves the tables'
    // layouts as they are.
    if (archive.FindMessage(kTransportViewField, view) != korvel::B_NO_ERROR) view.Clear();
    (void)_view->SetFromArchive(view);
  }
  if (_pageGroups != nullptr) _pageGroups->SetFromArchiveField(archive, kTransportPageGroupsField);
  const uint32 bits = TransportDisplayBitsFromArchive(archive);
  SetVisibleBits(bits);
  // The menu slot rebuilds all bits from the checked items. If the marks were not updated here,
  // the next choice would replace the restored bits with the old ones.
  if (_displayMenu != nullptr) CheckTransportDisplayMenu(*_displayMenu, bits);
  return korvel::B_NO_ERROR;
}

bool TransportWindow::TakesTransportKeys(QObject* target, const QEvent& event,
                                         TransportRow*& row) const {
  // Only key presses are looked at: every other event passes before the rows are (some come
  // while the view takes a row down).
  row = nullptr;
  if ((event.type() != QEvent::KeyPress) || (_view == nullptr) || !isActiveWindow() ||
      AreWindowMenusActive() || !HasTransportBit(GetVisibleBits(), kTransportEnableControls)) {
    return false;
  }
  row = _view->GetFocusRow();
  // This and the later refusals can leave row set, so callers must go by the return value and not
  // by the pointer.
  if ((row == nullptr) || !MayOperatePlayer(*GetMixerGatewayOrDummy(), row->GetPlayer()))
    return false;
  // A dialog or another top-level widget of the window keeps its keys.
  for (QObject* o = target; o != nullptr; o = o->parent()) {
    // Objects that are not widgets are stepped over. The first top-level widget on the way up
    // decides: for a button in a dialog owned by this window that is the dialog, so the key is
    // left to it.
    auto* w = qobject_cast<QWidget*>(o);
    if ((w != nullptr) && w->isWindow()) return w == this;
  }
  return true;
}

bool TransportWindow::eventFilterFromApp(QObject* object, QEvent* event) {
  // A press the standard window has used must not also operate a player.
  if (VexoStandardWindow::eventFilterFromApp(object, event)) return true;
  TransportRow* row = nullptr;
  if (!TakesTransportKeys(object, *event, row)) return false;
  // The cast is valid because TakesTransportKeys accepts nothing but key presses.
  const auto* key = static_cast<const QKeyEvent*>(event);
  int32 delta = 0;
  switch (GetTransportKeyAction(key->key(), key->modifiers(), delta)) {
    case TransportKeyAction::kStab:
      row->StabTimeCode();
      return true;
    case TransportKeyAction::kGo:
      row->GoPressed();
      return true;
    case TransportKeyAction::kMove:
      row->SendMoveCommand(delta);
      return true;
    case TransportKeyAction::kNone:
      break;
  }
  return false;
}

void TransportWindow::GetCurrentCaptureIDs(int32& playerID, int32& cueListID,
                                           int32& cueID) const {
  const TransportRow* row = (_view != nullptr) ? _view->GetFocusRow() : nullptr;
  if (row == nullptr) return;
  // The row works on long references, so the values go through copies. These start from the
  // caller's values because a row without an active cue leaves the cue alone, and cueID then comes
  // back unchanged.
  long player = playerID, list = cueListID, cue = cueID;
  row->GetCurrentCaptureIDs(player, list, cue);
  playerID = static_cast<int32>(player);
  cueListID = static_cast<int32>(list);
  cueID = static_cast<int32>(cue);
}

// 0 is also the number of a real player, so the result alone does not tell whether a row has the
// focus.
int32 TransportWindow::GetCurrentCueListPlayerID() const {
  const TransportRow* row = (_view != nullptr) ? _view->GetFocusRow() : nullptr;
  return (row != nullptr) ? row->GetPlayer() : 0;
}

// Has to run before the factory is asked for a window of this type.
void InstallTransportWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kTransportWindowType, &NewVexoWindowOf<TransportWindow>);
}

}  // namespace vexo
