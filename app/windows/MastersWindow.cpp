/*
 * Builds a window around one masters view and keeps the window's size and saved state in step with
 * it. ReadyToRun makes the view, the display menu and, if the options ask for it, the page group
 * row; until then both pointers are null, so the methods test them before use. Changes in the view
 * or the row request a delayed upload of the window state. Sizes travel from the view outwards:
 * its maximum plus the heights of the bars and shown rows becomes the window's maximum. The aux
 * and virtual group classes vary the header and the category key through overrides, and the last
 * function registers the window classes with the factory.
 */
#include "app/windows/MastersWindow.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/VexoToggleButtonWidget.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/system/Time.h"

namespace vexo {

const char* const kEQWindowIndexField = "eqIdx";

// Qt's "no maximum" extent.
static constexpr int kNoMaximum = 16777215;
// How long after the initial resize the window snaps to its computed size.
static constexpr uint64 kInitialResizeSnapMicros = 1000000;

// Zero means that the category has no such window. LaunchEQWindow tests for it, so a request from
// a bus or virtual group window does nothing.
uint32 GetEQWindowTypeFor(short category) {
  switch (category) {
    case kz::Input:
      return WindowTypeCode('5');
    case kz::Output:
      return WindowTypeCode('6');
    case kz::Aux:
      return WindowTypeCode('7');
    default:
      return 0;
  }
}

// The view is not made here. CreateMastersView is virtual, and a call from this constructor would
// reach this class's version instead of the one in MastersWindowOf, so creation waits for
// ReadyToRun.
MastersWindow::MastersWindow(uint32 typeCode, short category,
                             const korvel::Queue<korvel::String>& arguments,
                             uint32 availableTypesMask, uint32 regionOptions, QWidget* parent,
                             Qt::WindowFlags flags)
    : VexoStandardWindow(typeCode, arguments, availableTypesMask, parent, flags),
      _category(category),
      _options(regionOptions) {}

MastersWindow::~MastersWindow() {
  // The row was built with a pointer to the view, so it goes first. Deleting a child also takes it
  // out of its Qt parent, so the parent does not delete it a second time.
  delete _pageGroups;
  _pageGroups = nullptr;
  delete _view;
  _view = nullptr;
}

// An empty std::function tests false, so the real run-time clock answers until SetClock supplies
// another.
uint64 MastersWindow::Now() const { return _clock ? _clock() : korvel::GetRunTime64(); }

void MastersWindow::SetClock(std::function<uint64()> clock) { _clock = std::move(clock); }

MastersView* MastersWindow::CreateMastersView(QWidget* parent) {
  return new MastersView(ControlPointAddress(_category), GetHostControlPointGateway(),
                         GetMixerGatewayOrDummy(), _options, kMastersDefaultVisibleRegions, parent);
}

// Creation is left to the virtual CreateMastersView, so a derived window can change the view class
// and still get all of these connections.
MastersView* MastersWindow::SetupMastersView(QWidget* parent) {
  MastersView* view = CreateMastersView(parent);
  if (view == nullptr) return nullptr;
  connect(view, &MastersView::LaunchEQWindow, this, &MastersWindow::LaunchEQWindow);
  // The braces deduce one pointer type, so only signals with the same class and parameters can
  // share a loop. A signal with another signature needs its own connect call.
  for (auto signal : {&VexoPageView::VisiblePagesChanged, &VexoPageView::ScrollBarsChanged})
    connect(view, signal, this, &VexoStandardWindow::RequestDelayedWindowStateUpload);
  for (auto signal : {&MastersView::FlipModeChanged, &MastersView::MasterLockStateChanged,
                      &MastersView::UserChangedRegionDisplaySet})
    connect(view, signal, this, &VexoStandardWindow::RequestDelayedWindowStateUpload);
  connect(view, &MastersView::PhantomPowerLockToggled, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  // RecalculateMaximumWindowSize works from the view's maximum, so a change to it is the cue to
  // try the initial resize.
  connect(view, &VexoPageView::MaximumSizeChanged, this, &VexoWindow::DoInitialResizeIfNecessary);
  return view;
}

MastersView* MastersWindow::SetupMastersViews(QWidget* parent, QBoxLayout* layout) {
  MastersView* view = SetupMastersView(parent);
  if (view != nullptr) layout->addWidget(view, 0);
  return view;
}

QSize MastersWindow::GetMastersMaximumSize() const {
  return (_view != nullptr) ? _view->maximumSize() : QSize(kNoMaximum, kNoMaximum);
}

// The order matters: the view must exist before the menu and the row that are made from it, and it
// enters the vertical layout first, so the row sits below it.
void MastersWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  QWidget* content = GetContentArea();
  QBoxLayout* layout = NewVBoxLayout(content, -1, -1);
  _view = SetupMastersViews(content, layout);
  if (_view == nullptr) return;
  _view->InstallKeyPressEventFilter(this);
  if (QMenu* menu = _view->CreateRegionDisplayMenu()) InsertUserMenu(tr("&Display"), menu);
  if (_options & kMastersPageGroups) {
    // This slot returns at once while _pageGroups is null, so it can be connected before the row
    // is made.
    connect(_view, &MastersView::UserChangedRegionDisplaySet, this,
            &MastersWindow::UpdatePageGroupsVisible);
    _pageGroups = new PageGroupView(GetMixerGatewayOrDummy(), _view, false, content);
    connect(_pageGroups, &PageGroupView::PageGroupSettingsChanged, this,
            &VexoStandardWindow::RequestDelayedWindowStateUpload);
    layout->addWidget(_pageGroups, 0);
    // A window never restored shows the row as its display set says from the start.
    UpdatePageGroupsVisible();
  }
}

// The row follows one bit of the view's visible regions. It has no visibility flag of its own, so
// whatever changes that bit must lead here.
void MastersWindow::UpdatePageGroupsVisible() {
  if (_pageGroups == nullptr) return;
  _pageGroups->setVisible((_view != nullptr) &&
                          ((_view->GetVisibleRegions() & (1u << kShowPageGroups)) != 0));
}

// Opens the processing window for one channel. For example, index 4 in an Input window sends a
// message with eqIdx 4 to the type for '5'. A negative index, a missing view or a category without
// such a window is ignored.
void MastersWindow::LaunchEQWindow(int16 index) {
  if ((index < 0) || (_view == nullptr)) return;
  const uint32 type = GetEQWindowTypeFor(_category);
  if (type == 0) return;
  // With nothrow a failed allocation gives a null pointer instead of an exception. The next line
  // tests the reference before it adds the field.
  korvel::MessageRef msg(new (std::nothrow) korvel::Message(kEQWindowMessageCode));
  if (!msg() || (msg()->AddInt32(kEQWindowIndexField, index) != korvel::B_NO_ERROR)) return;
  ShowHideWindowType(3, static_cast<int>(type), msg, true, true);
}

// Adds up the window's maximum from its parts. With a view of 900 by 600, a menu bar of 25 and a
// status bar of 20, the bound is 900 by 645; a shown row that is 40 high and needs a width of 1000
// makes it 1000 by 685. The side bars must be set up and a configuration held before the view's
// maximum is used.
int MastersWindow::RecalculateMaximumWindowSize() {
  int result = -1;
  if (!_sizing && (_view != nullptr) && _view->AreSideBarsFullySetUp() && _view->GetConfig()()) {
    _sizing = true;
    QSize max = GetMastersMaximumSize();
    int w = max.width(), h = max.height();
    // The width alone decides whether the view is bounded. Zero or less and Qt's no-maximum value
    // both leave the result at -1.
    if ((w > 0) && (w < kNoMaximum)) {
      h += menuBar()->height();
      // isHidden is true only for a widget that was explicitly hidden or not yet shown on its own,
      // while isVisible would also be false whenever the window itself is not on screen.
      if ((_pageGroups != nullptr) && !_pageGroups->isHidden()) {
        // The row can need more room than a view with few columns, so the wider of the two sets
        // the width.
        w = std::max(w, _pageGroups->minimumSizeHint().width());
        h += _pageGroups->height();
      }
      h += statusBar()->height();
      if ((GetCustomUtilityButtonsRow() != nullptr) && !GetCustomUtilityButtonsRow()->isHidden())
        h += GetCustomUtilityButtonsRow()->height();
      // A full screen window cannot keep to a bound, so that mode bit is cleared before the
      // maximum is set. The other mode bits stay as they are.
      if (GetWindowMode() & kWindowModeFullScreen)
        SetWindowMode(GetWindowMode() & ~kWindowModeFullScreen);
      // Qt holds a resize within the maximum in force, so the new bound has to be set before the
      // snap below.
      setMaximumSize(w, h);
      // The sign is tested before the cast, because -1 as an unsigned value would wrap and pass
      // for a start time near zero. With an initial resize at 5000000, a call at 5999999 still
      // snaps, and one at 6000000 only sets the bound.
      if ((_initialResizeTime >= 0) &&
          (Now() < static_cast<uint64>(_initialResizeTime) + kInitialResizeSnapMicros))
        Resize(w, h);
      result = 0;
    }
    _sizing = false;
  }
  // Without a usable view size an earlier bound is lifted, so the user can size the window freely.
  if (result != 0) setMaximumSize(kNoMaximum, kNoMaximum);
  return result;
}

void MastersWindow::DoInitialResize() {
  // The time must be stored before the recalculation, which reads it to decide whether to snap.
  _initialResizeTime = static_cast<int64>(Now());
  (void)RecalculateMaximumWindowSize();
}

void MastersWindow::WindowLayoutChanged() { (void)RecalculateMaximumWindowSize(); }

// Ctrl+F clicks the view's master flip button, and the true result stops the key from going
// further. Other events go on to the base class. The active window test matters because an
// application-wide filter also sees keys meant for other windows.
bool MastersWindow::eventFilterFromApp(QObject* object, QEvent* event) {
  if ((event->type() == QEvent::KeyPress) && isActiveWindow() && !AreWindowMenusActive() &&
      (_view != nullptr)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifier is tested as a bit, not for equality, so Ctrl+Shift+F works too.
    if ((key->key() == Qt::Key_F) && (key->modifiers() & Qt::ControlModifier)) {
      _view->ClickMasterFlipButton();
      return true;
    }
  }
  return VexoStandardWindow::eventFilterFromApp(object, event);
}

// The dialogs are destroyed only after the base class has agreed to quit, so a refused quit leaves
// them open.
status_t MastersWindow::Quit() {
  const status_t r = VexoStandardWindow::Quit();
  if ((r == korvel::B_NO_ERROR) && (_view != nullptr)) _view->DestroyAllDialogs();
  return r;
}

void MastersWindow::SetViewColumn(uint32 column) {
  if (_view != nullptr)
    _view->SetPagerFirstVisibleIndex(_view->GetPrimaryPager(), static_cast<int32>(column));
}

void MastersWindow::SetFlipRow(int32 row) {
  // The row number itself is not used, only its sign: 0 and 3 both flip every channel, and -1
  // turns flipping off.
  if (_view != nullptr) _view->SetAllFlipModes((row >= 0) ? 1 : 0);
}

// Saving and restoring share this key. If it changes, the row settings in archives already saved
// are no longer found.
static const char kPageGroupsField[] = "mw_pg";

// Stops at the first part that fails, so after an error the archive may hold only some of the
// state.
status_t MastersWindow::SaveToArchive(korvel::Message& archive) const {
  if (VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if ((_view != nullptr) && (_view->SaveToArchive(archive) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  if ((_pageGroups != nullptr) &&
      (_pageGroups->SaveToArchiveField(archive, kPageGroupsField) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

status_t MastersWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  // The base class goes first, and if it refuses the archive neither the row nor the view is
  // touched.
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  // The result for the row is ignored, so an archive without row settings can still restore the
  // view. Only the view's result is passed on.
  if (_pageGroups != nullptr) _pageGroups->SetFromArchiveField(archive, kPageGroupsField);
  status_t r = korvel::B_NO_ERROR;
  if (_view != nullptr) r = _view->SetFromArchive(archive);
  // Must follow the view's restore, since the row's visibility is read from the regions just
  // restored.
  UpdatePageGroupsVisible();
  return r;
}

// ---- Aux masters

AuxMastersView::AuxMastersView(const ControlPointAddress& category,
                               IControlPointValueUpdateGateway* stripGateway,
                               IControlPointValueUpdateGateway* ownGateway, uint32 regionOptions,
                               uint32 visibleRegions, QWidget* parent)
    : MastersView(category, stripGateway, ownGateway, regionOptions, visibleRegions, parent),
      _categoryAddress(kz::Aux) {}

// Index 0 gets this view's own category address, and category is then left unwritten. Any other
// index goes to the base class.
ControlPointAddress AuxMastersView::GetIndexKey(unsigned long which, long& category) const {
  if (which == 0) return _categoryAddress;
  return MastersView::GetIndexKey(which, category);
}

// Columns are keyed by the category address, so a new one needs a new channel list. The held
// configuration is played back as if it had just arrived, which takes the normal update path. With
// no configuration yet, only the flip mode is refreshed, and an unchanged address does nothing.
void AuxMastersView::SetCategory(const ControlPointAddress& category) {
  if (category == _categoryAddress) return;
  _categoryAddress = category;
  if (GetConfig()()) {
    ControlPointValue value;
    value.SetConfig(GetConfig());
    ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), value);
  }
  FlipModeUpdated();
}

void AuxMastersView::UpdateVisibleRegions() {
  MastersView::UpdateVisibleRegions();
  // Puts the key back to {Aux} after every region update. When it already has that value
  // SetCategory returns early, so the channels are not rebuilt.
  SetCategory(ControlPointAddress(kz::Aux));
}

MastersColumn* AuxMastersView::CreateMastersColumn(QWidget* parent) {
  // AuxMastersColumn adds no behaviour, but its Q_OBJECT gives it a class name that casts and
  // style sheets can tell apart.
  return new AuxMastersColumn(this, true, GetVGroupNormalizer(), GetRegionOptions(), parent);
}

MastersHeaderStrip* AuxMastersView::CreateMastersHeaderStrip(QWidget* parent) {
  return new AuxMastersHeaderStrip(this, 0x100, parent);
}

VexoToggleButtonWidget* NewHeaderToggle(const QString& text, MastersHeaderStrip* header,
                                        const ControlPointAddress& address, const QColor& on,
                                        QWidget* parent) {
  IControlPointValueUpdateGateway* gw = header->GetOwnGateway();
  // A header without a gateway of its own gets the dummy one, so the button is never built with a
  // null gateway.
  auto* b = new VexoToggleButtonWidget(text, (gw != nullptr) ? gw : GetDummyMixerGateway(),
                                       nullptr, parent);
  // darker(140) divides the brightness by 1.4, so a full red of 255 becomes about 182.
  b->SetColors((GetVTColorSet() == 1) ? on.darker(140) : on, GetSelectButtonBackgroundColor());
  b->SetBaseAddress(address);
  return b;
}

void AuxMastersHeaderStrip::DoLabelUpdates() {
  // The name must match the one tested in CreateLabelWidget, which turns this label into a toggle.
  DoLabelUpdate(tr("Aux Mute"), "eq");
  MastersHeaderStrip::DoLabelUpdates();
}

QWidget* AuxMastersHeaderStrip::CreateLabelWidget(const QString& text, const char* name,
                                                  QWidget* parent) {
  // qstrcmp accepts a null name and reports it as different, so unnamed labels also go to the base
  // class.
  if (qstrcmp(name, "eq") != 0) return MastersHeaderStrip::CreateLabelWidget(text, name, parent);
  VexoToggleButtonWidget* b = NewHeaderToggle(
      text, this, ControlPointAddress(kz::System, kz::Aux, kz::Mute), QColor(Qt::red), parent);
  b->setObjectName(QStringLiteral("eq"));
  b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  return b;
}

// ---- Virtual groups

MastersHeaderStrip* VGroupsMastersView::CreateMastersHeaderStrip(QWidget* parent) {
  return new VGroupHeaderStrip(this, 0x100, parent);
}

void VGroupHeaderStrip::DoLabelUpdates() {
  // The text given here ends up on the hold toggle. The clear button in the same box gets its text
  // in CreateLabelWidget.
  DoLabelUpdate(tr("HOLD"), "pfl1");
  MastersHeaderStrip::DoLabelUpdates();
}

// Puts two controls in the place of one label. The box carries the label's name, so a lookup of
// pfl1 finds the pair, and it owns both buttons as their parent.
QWidget* VGroupHeaderStrip::CreateLabelWidget(const QString& text, const char* name,
                                              QWidget* parent) {
  if (qstrcmp(name, "pfl1") != 0) return MastersHeaderStrip::CreateLabelWidget(text, name, parent);
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("pfl1"));
  QBoxLayout* layout = NewVBoxLayout(box, 2, 2);
  // The base class version is named explicitly. An unqualified call with pfl1 would come back to
  // this method and never end.
  QWidget* clear = MastersHeaderStrip::CreateLabelWidget(tr("CLEAR"), "pfl1", box);
  layout->addWidget(clear);
  VexoToggleButtonWidget* hold = NewHeaderToggle(
      text, this, ControlPointAddress(kz::VGroup, kz::Listen, kz::Hold), QColor(Qt::green), box);
  hold->setObjectName(QStringLiteral("hold"));
  layout->addWidget(hold);
  return box;
}

// ---- Factory

void InstallMastersWindowCreators() {
  (void)SetDefaultVexoWindowCreator(kInputMastersWindowType, &NewVexoWindowOf<InputMastersWindow>);
  (void)SetDefaultVexoWindowCreator(kOutputMastersWindowType,
                                    &NewVexoWindowOf<OutputMastersWindow>);
  (void)SetDefaultVexoWindowCreator(kAuxMastersWindowType, &NewVexoWindowOf<AuxMastersWindow>);
  (void)SetDefaultVexoWindowCreator(kBusMastersWindowType, &NewVexoWindowOf<BusMastersWindow>);
  (void)SetDefaultVexoWindowCreator(kVGroupsWindowType, &NewVexoWindowOf<VGroupsWindow>);
}

}  // namespace vexo
