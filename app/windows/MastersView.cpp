// The masters view: display set, flip modes, master locks, phantom lock, peak hold, archive,
// and the button grids of columns and header.
#include "app/windows/MastersView.h"

#include <QApplication>
#include <QGridLayout>
#include <QMenu>
#include <cstdlib>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/util/MapNormalizers.h"
#include "app/widgets/FlipButtonWidget.h"
#include "app/widgets/GuardedMasterToggleButtonWidget.h"

namespace vexo {

// Holds the state shared by the masters columns and their header strip, and pushes changes out to
// both. Options say which regions are built, the visible set which of them are shown; flip modes
// are kept as a default plus exceptions per channel; a bit chord records which master buttons are
// locked. User actions arrive as signals from columns, header or menus, change the state here,
// reach the strips through their update methods, and are then announced by the view's own signals.
// The archive methods save and restore this state, with fallbacks for missing fields.
const char* MastersGridButtonName(int position);

// Lets the batch and grid code call a gateway without testing for null.
static IControlPointValueUpdateGateway* OrDummy(IControlPointValueUpdateGateway* g) {
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

// A negative slot gets a pager: the first slot a horizontal one, unless it equals kz::System, and
// the second slot a vertical one.
static uint32 ViewFlags(const ControlPointAddress& category, uint32 options) {
  uint32 flags = kMatrixViewScrollArea;
  if (options & kMastersLabelPosition) flags |= 0x200;
  if ((category[0] < 0) && (category[0] != kz::System)) flags |= kMatrixViewHorizontalPager;
  if (category[1] < 0) flags |= kMatrixViewVerticalPager;
  return flags;
}

// Takes milliseconds as typed and returns microseconds. "250ms" gives 250000, since reading stops
// at the first non-digit; text without a leading number gives 0. Negative values and those above
// the limit give the maximum, while "-0" gives 0.
uint64 ParsePeakHoldMillis(const QString& text) {
  const QByteArray t = text.trimmed().toLatin1();
  const char* p = t.constData();
  bool negative = false;
  if ((*p == '-') || (*p == '+')) negative = (*p++ == '-');
  if ((*p < '0') || (*p > '9')) return 0;
  uint64 ms = 0;
  for (; (*p >= '0') && (*p <= '9'); p++) {
    ms = ms * 10 + static_cast<uint64>(*p - '0');
    // Tested after each digit, so a long run of digits returns here before the 64-bit product can
    // wrap.
    if (ms > kMaxPeakHoldMicros / 1000) return kMaxPeakHoldMicros;
  }
  if (negative && (ms > 0)) return kMaxPeakHoldMicros;
  return ms * 1000;
}

MastersView::MastersView(const ControlPointAddress& category,
                         IControlPointValueUpdateGateway* stripGateway,
                         IControlPointValueUpdateGateway* ownGateway, uint32 regionOptions,
                         uint32 visibleRegions, QWidget* parent)
    : MatrixView(category, stripGateway, ownGateway, ViewFlags(category, regionOptions), 8, 32, 4,
                 32, parent),
      _vgroupNorm(new LinearFloatControlPointValueNormalizer()),
      _options(regionOptions),
      _visible(visibleRegions) {}

// The pointer clears itself when the dialog is closed and deleted, so only a dialog still open is
// deleted here.
MastersView::~MastersView() {
  if (_peakDialog) delete _peakDialog.data();
}

// Keeps the order of the strips, which Partner relies on to find a neighbour.
QList<MastersColumn*> MastersView::GetColumns() const {
  QList<MastersColumn*> out;
  for (VexoPageStrip* s : GetStrips()) {
    if (auto* c = qobject_cast<MastersColumn*>(s)) out.append(c);
  }
  return out;
}

// Null for a position outside 0 to 5, for a button the header has not built, and for position 2,
// because the flip button is not kept in this array.
GuardedMasterToggleButtonWidget* MastersView::GetMasterButton(int position) const {
  return ((position >= 0) && (position < 6)) ? _masters[position] : nullptr;
}

// The function gets the real modifier and button state by reference and may overwrite it before
// FlipButtonClicked chooses its case.
void MastersView::SetInputStateProvider(
    std::function<void(Qt::KeyboardModifiers&, Qt::MouseButtons&)> p) {
  _inputState = std::move(p);
}

// Pair each call with EndBatches, which closes the two batches in reverse order. Pairs may nest:
// FlipButtonClicked holds one open while SetAllFlipModes opens another.
void MastersView::BeginBatches() {
  OrDummy(GetMatrixOwnGateway())->BeginGatewayOperationBatch(korvel::String());
  OrDummy(GetMatrixStripGateway())->BeginGatewayOperationBatch(korvel::String());
}

void MastersView::EndBatches() {
  (void)OrDummy(GetMatrixStripGateway())->EndGatewayOperationBatch();
  (void)OrDummy(GetMatrixOwnGateway())->EndGatewayOperationBatch();
}

// ---- Strips

uint32 MastersView::GetHeaderFlags() const {
  uint32 flags = 0;
  if (_options & kMastersChannelNumber) flags |= 0x100;
  if (_options & kMastersCategorySelect) flags |= kMatrixStripIndexType;
  if (_options & kMastersPatchableSelect) flags |= kMatrixStripPatchable;
  return flags;
}

MastersColumn* MastersView::CreateMastersColumn(QWidget* parent) {
  return new MastersColumn(this, true, _vgroupNorm, _options, parent);
}

MastersHeaderStrip* MastersView::CreateMastersHeaderStrip(QWidget* parent) {
  return new MastersHeaderStrip(this, GetHeaderFlags(), parent);
}

// Builds a throwaway column without a parent, takes it through the same setup as a real one, and
// keeps the larger of its two minimum widths.
void MastersView::MeasureColumnWidth() {
  const uint32 saved = _visible;
  // All regions count as visible while measuring, so the width does not depend on what happens to
  // be shown. The real set is put back at the end.
  _visible = 0xffffffff;
  MastersColumn* example = CreateMastersColumn(nullptr);
  example->ReadyToRun();
  StripReadyToRun(example);
  if (GetConfig()()) example->MixerConfigurationUpdated(*GetConfig()());
  _minColumnWidth = std::max(example->minimumSizeHint().width(), example->minimumWidth());
  _widthMeasurements++;
  delete example;
  _visible = saved;
}

VexoPageStrip* MastersView::CreateStrip(QWidget* parent) {
  // A negative width means not measured yet. MixerConfigurationUpdated sets it back to -1, so the
  // next strip created triggers a new measurement.
  if (_minColumnWidth < 0) MeasureColumnWidth();
  MastersColumn* column = CreateMastersColumn(parent);
  if (_minColumnWidth > 0) column->setMinimumWidth(_minColumnWidth);
  connect(column, &MastersColumn::LaunchEQWindow, this, &MastersView::LaunchEQWindow);
  connect(column, &MastersColumn::FlipButtonClicked, this, &MastersView::FlipButtonClicked);
  return column;
}

VexoPageStrip* MastersView::CreateHeaderStrip(QWidget* parent) {
  MastersHeaderStrip* header = CreateMastersHeaderStrip(parent);
  _header = header;
  // Hands over the current lock, since it may have been set before the header existed.
  header->SetPhantomPowerLocked(_phantomLocked);
  connect(this, &VexoPageView::NumCellsPerStripChanged, header,
          &MastersHeaderStrip::ExampleResized);
  connect(this, &MastersView::FlipModeChanged, header, &MastersHeaderStrip::FlipModeUpdated);
  connect(header, &MastersHeaderStrip::PhantomPowerLockToggled, this,
          &MastersView::PhantomPowerLockToggledSlot);
  // Qt calls slots in the order they were connected, so the modes are already changed when the
  // next connection emits FlipModeChanged.
  connect(header, &MastersHeaderStrip::FlipButtonClicked, this, &MastersView::SetAllFlipModes);
  connect(header, &MastersHeaderStrip::FlipButtonClicked, this, &MastersView::FlipModeChanged);
  return header;
}

void MastersView::NumStripsChangedAux() {
  MatrixView::NumStripsChangedAux();
  const QList<MastersColumn*> columns = GetColumns();
  if (columns.isEmpty()) return;
  // The first column serves as the example until it is destroyed; the header then drops it, and
  // the next change in the number of strips picks another.
  if ((_header != nullptr) && (_header->GetExample() == nullptr))
    _header->SetExample(columns.first());
}

bool MastersView::AreSideBarsFullySetUp() const {
  return (_header != nullptr) && (_header->GetExample() != nullptr);
}

void MastersView::MixerConfigurationUpdated() {
  const IndexRangeSet* groups =
      GetConfig()() ? GetConfig()()->GetSingleMapping(ControlPointAddress(kz::VGroup)) : nullptr;
  if (groups != nullptr) {
    // Looks for the highest group index. Ranges 0 to 7 and 8 to 15 give 15, so the normalizer maps
    // -1 to 15 onto 0.0 to 1.0, with -1 at the bottom.
    int32 m = -1;
    for (uint32 i = 0; i < groups->GetNumRanges(); i++)
      m = std::max<int32>(m, groups->GetRangeAt(i).last);
    _vgroupNorm()->SetRanges(MakeInt32Value(-1), MakeInt32Value(m), 0.0f, 1.0f);
  } else {
    _vgroupNorm()->SetRanges(ControlPointValue(), ControlPointValue(), 0.0f, 1.0f);
  }
  // Reset before the base update, so a strip created from there on is measured against the new
  // configuration.
  _minColumnWidth = -1;
  MatrixView::MixerConfigurationUpdated();
  emit MixerConfigurationUpdatedSignal();
}

// ---- Button grids

VexoToggleButtonWidget* MastersView::CreateFlipButtonWidget(QWidget* parent, IPageController* pc) {
  return new FlipButtonWidget(QStringLiteral("F"), pc, parent);
}

// Serves both a column and the header. The options decide which buttons exist, but each keeps its
// fixed cell, so an absent button leaves a gap rather than shifting the rest.
QWidget* MastersView::CreateButtonGrid(QWidget* parent, MatrixStrip* strip, unsigned long options,
                                       VexoToggleButtonWidget** flipButtonOut, short category,
                                       bool isHeader) {
  auto* frame = new VexoWidgetFrame(tr("Masters Buttons"), parent);
  frame->setObjectName(QStringLiteral("buttons"));
  QGridLayout* grid = NewGridLayout(frame, 2, 1);
  IControlPointValueUpdateGateway* gw =
      OrDummy((strip != nullptr) ? strip->GetOwnGateway() : nullptr);
  IPageController* pc = (isHeader || (strip == nullptr)) ? nullptr : strip->GetView();
  // Cleared first, so the caller can tell from null that no flip button was made.
  if (flipButtonOut != nullptr) *flipButtonOut = nullptr;
  struct Entry {
    uint32 option;
    const char* label;
    bool translate;
    ControlPointAddress address;
    QColor on;
  };
  const QFontMetrics fm(frame->font());
  // The index in this table is also the grid cell, the bit in the lock chord and the slot in
  // _masters. Reordering the entries would change the meaning of saved chords.
  const Entry entries[6] = {
      {kMastersMute, "M", true, ControlPointAddress(category, kz::Mute), QColor(Qt::red)},
      {kMastersInvert, "+", true, ControlPointAddress(category, kz::Invert), QColor(Qt::black)},
      {kMastersFlip, "F", false, ControlPointAddress(), QColor(Qt::blue).lighter(150)},
      {kMastersSolo, "S", isHeader, ControlPointAddress(category, kz::Solo), QColor(Qt::green)},
      {kMastersEQBypass, "B", true, ControlPointAddress(category, kz::EQ, kz::Enable),
       QColor(Qt::red)},
      {kMastersIsolate, "I", true, ControlPointAddress(category, kz::Isolate), QColor(Qt::yellow)},
  };
  for (int p = 0; p < 6; p++) {
    const Entry& e = entries[p];
    if (!(options & e.option)) continue;
    const QString label = e.translate ? tr(e.label) : QString::fromLatin1(e.label);
    // Only the invert button shows a different label when on.
    const QString onLabel = (p == 1) ? GetSpecialChar(10, fm) : QString();
    VexoToggleButtonWidget* b =
        AddGridButton(label, onLabel, gw, pc, frame, grid, e.address, isHeader, e.on, p);
    if ((p == 2) && (flipButtonOut != nullptr)) *flipButtonOut = b;
  }
  return frame;
}

VexoToggleButtonWidget* MastersView::AddGridButton(const QString& label, const QString& onLabel,
                                                   IControlPointValueUpdateGateway* gateway,
                                                   IPageController* pc, QWidget* parent,
                                                   QGridLayout* grid,
                                                   const ControlPointAddress& address,
                                                   bool isHeader, const QColor& onColor,
                                                   int position) {
  VexoToggleButtonWidget* b = nullptr;
  ControlPointAddress a = address;
  ControlPointValueNormalizerRef normalizer;
  // The address is the EQ's enable value while the option is bypass, so the value is inverted: the
  // button is on when the EQ is disabled.
  if (position == 4) normalizer = GetNotNormalizer();
  if (position == 5) normalizer = GetIsolateNormalizer();
  // Tested before the header case, so the flip button is a plain toggle in both places and never
  // becomes a guarded master.
  if (position == 2) {
    b = CreateFlipButtonWidget(parent, pc);
  } else if (isHeader) {
    GuardedMasterToggleButtonWidget* m =
        onLabel.isEmpty() ? new GuardedMasterToggleButtonWidget(label, gateway, nullptr, parent)
                          : new GuardedMasterToggleButtonWidget(label, onLabel, gateway, nullptr,
                                                                parent);
    _masters[position] = m;
    connect(m, &GuardedMasterToggleButtonWidget::UserChangedMasterLockState, this,
            &MastersView::UserChangedMasterLockState);
    // Applies a lock that was set before this button existed, for example by SetFromArchive.
    m->SetMasterLocked((_chord & (1u << position)) != 0, false);
    // The header acts on the category's masters: {Master, category, ...}.
    ControlPointAddress shifted(kz::Master);
    // Shifts each slot up by one: {Input, Mute} becomes {Master, Input, Mute}. The loop stops one
    // short because the last slot has nowhere to go.
    for (uint32 i = 0; i + 1 < kControlPointAddressSlots; i++) shifted.SetSlot(i + 1, address[i]);
    a = shifted;
    normalizer = ControlPointValueNormalizerRef();
    b = m;
  } else if (position == 3) {
    b = new SoloToggleButtonWidget(label, gateway, pc, parent);
  } else {
    b = onLabel.isEmpty() ? new VexoToggleButtonWidget(label, gateway, pc, parent)
                          : new VexoToggleButtonWidget(label, onLabel, gateway, pc, parent);
    // A function locked at the master can't be operated in the columns. The solo button is created
    // in the branch above and gets the same treatment below.
    if (_chord & (1u << position)) b->SetReadOnly(true);
  }
  if (position == 3 && !isHeader && (_chord & (1u << position))) b->SetReadOnly(true);
  b->setObjectName(QString::fromLatin1(MastersGridButtonName(position)));
  const bool dark = (GetVTColorSet() == 1);
  const QColor on = dark ? onColor.darker(140) : onColor;
  QColor off;
  if (position <= 2) {
    off = GetSelectButtonBackgroundColor();
  } else {
    off = dark ? QColor(83, 83, 83) : QApplication::palette().color(QPalette::Active,
                                                                     QPalette::Button);
  }
  b->SetColors(on, off);
  // The flip button has no control point address; it works through the view's flip modes instead.
  if (position != 2) MastersColumn::SetupItem(b, a, normalizer, -1);
  b->setMinimumWidth(17);
  // Ignoring the width hint lets the three grid columns share the space whatever their labels,
  // down to the minimum width set above.
  b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Three buttons to a row: position 4 lands in row 1, column 1.
  grid->addWidget(b, position / 3, position % 3);
  return b;
}

// ---- Display set

QMenu* MastersView::CreateRegionDisplayMenu() {
  auto* menu = new QMenu(this);
  _menus.append(menu);
  // The id doubles as the bit number in the visible set; RegionDisplayToggled reads it back from
  // the action's data.
  auto add = [&](const QString& text, int id) {
    (void)CreateNumberedMenuAction(menu, text, this, SLOT(RegionDisplayToggled()), QKeySequence(),
                                   id, -1, true);
  };
  if (_options & kMastersPhantom) add(tr("Show Phantom Power"), kShowPhantom);
  if (_options & kMastersAnalogScale) add(tr("Show Analog Scale"), kShowAnalogScale);
  if (_options & kMastersTrimArea) add(tr("Show Trims"), kShowTrims);
  if (_options & kMastersAnyButtons) add(tr("Show Buttons"), kShowButtons);
  if (_options & kMastersFader) {
    menu->addSeparator();
    add(tr("Show Faders"), kShowFaders);
    add(tr("Show Levels"), kShowLevels);
    add(tr("Show Level Wait/Fades"), kShowWaitFades);
  }
  if (_options & kMastersMeter) {
    menu->addSeparator();
    add(tr("Show Meters"), kShowMeters);
    add(tr("Show Compression"), kShowCompression);
    add(tr("Show Peak Hold"), kShowPeakHold);
    // Has no number in its data and is not checkable, so UpdateVisibleRegions passes it over.
    QAction* peak =
        menu->addAction(tr("Set Peak Hold Duration") + GetSpecialChar(11, menu->fontMetrics()));
    connect(peak, &QAction::triggered, this, [this] { ChangePeakHoldDuration(); });
  }
  if (_options & kMastersPageGroups) {
    menu->addSeparator();
    add(tr("Show Page Group Controls"), kShowPageGroups);
  }
  // Gives the new check marks their initial state; it also refreshes the columns.
  UpdateVisibleRegions();
  return menu;
}

// Relies on sender(), so it works only as a slot of a menu action.
void MastersView::RegionDisplayToggled() {
  auto* action = qobject_cast<QAction*>(sender());
  if (action == nullptr) return;
  bool ok = false;
  const int b = action->data().toInt(&ok);
  if (!ok || (b < 0) || (b > 31)) return;
  // Flips a single bit: id 3 toggles the value 8. The signal after it marks a change by the user,
  // whereas VisibleRegionsChanged is also emitted on loading an archive.
  SetVisibleRegions(_visible ^ (1u << b));
  emit UserChangedRegionDisplaySet();
}

void MastersView::SetVisibleRegions(uint32 regions) {
  _visible = regions;
  UpdateVisibleRegions();
  emit VisibleRegionsChanged(regions);
}

void MastersView::UpdateVisibleRegions() {
  for (const QPointer<QMenu>& m : _menus) {
    // Menus are held by guarded pointers, so one deleted elsewhere shows up as null and is
    // skipped.
    if (!m) continue;
    for (QAction* a : m->actions()) {
      bool ok = false;
      const int b = a->data().toInt(&ok);
      // Separators carry no number, so ok is false for them and they are left alone.
      if (ok && a->isCheckable() && (b >= 0) && (b <= 31)) a->setChecked((_visible >> b) & 1u);
    }
  }
  BeginBatches();
  const QList<MastersColumn*> columns = GetColumns();
  for (int i = columns.size() - 1; i >= 0; i--) columns[i]->UpdateVisibleRegions();
  EndBatches();
}

// ---- Flip

uint16 MastersView::GetFlipMode(int16 channel) const {
  return _flipModes.value(channel, _defaultFlip);
}

void MastersView::SetFlipMode(MastersColumn* column, uint16 mode) {
  if (column == nullptr) return;
  const int16 channel = column->GetChannel();
  // Only modes that differ from the default are stored. With default 1, setting 1 removes the
  // channel's entry and setting 0 adds one.
  if (mode == _defaultFlip) {
    _flipModes.remove(channel);
  } else {
    _flipModes.insert(channel, mode);
  }
  // Updates this column alone; callers emit FlipModeChanged afterwards so that the header follows.
  column->FlipModeUpdated();
}

void MastersView::FlipModeUpdated() {
  BeginBatches();
  const QList<MastersColumn*> columns = GetColumns();
  for (int i = columns.size() - 1; i >= 0; i--) columns[i]->FlipModeUpdated();
  if (_header != nullptr) _header->FlipModeUpdated();
  EndBatches();
}

// Changing the default also covers channels that have no column at the moment. It does not emit
// FlipModeChanged; that is left to the callers.
void MastersView::SetAllFlipModes(uint16 mode) {
  _flipModes.clear();
  _defaultFlip = mode;
  FlipModeUpdated();
}

void MastersView::UnflipAll() {
  SetAllFlipModes(0);
  emit FlipModeChanged();
}

void MastersView::FlipAllToTrims() {
  SetAllFlipModes(1);
  emit FlipModeChanged();
}

void MastersView::ClickMasterFlipButton() {
  if (_header != nullptr) _header->ClickFlipButton();
}

// The result depends on b: with true it tells whether at least one channel is flipped, with false
// whether no channel is unflipped. Channels 0 to 3 with only 2 flipped give true for b true and
// false for b false. It covers the configured channels, not just those with a column.
bool MastersView::CheckAllFlipped(bool b) const {
  long category = -1;
  const ControlPointAddress key = GetIndexKey(0, category);
  const IndexRangeSet* ranges = GetConfig()() ? GetConfig()()->GetSingleMapping(key) : nullptr;
  // Without a configuration or ranges there are no channels: none counts as flipped, and none as
  // unflipped.
  if (ranges == nullptr) return !b;
  for (uint32 i = 0; i < ranges->GetNumRanges(); i++) {
    const IndexRange& r = ranges->GetRangeAt(i);
    for (int32 ch = r.first; ch <= r.last; ch++) {
      if ((GetFlipMode(static_cast<int16>(ch)) != 0) == b) return b;
    }
  }
  return !b;
}

// Pairs channels by their place in the configured ranges, not by number. With ranges 0 to 3 and 10
// to 13, channel 11 has place 5; odd places pair with the column before, even ones with the column
// after. The result is null if that neighbour isn't among the columns or the channel isn't
// configured.
MastersColumn* MastersView::Partner(MastersColumn* column) const {
  if (!GetConfig()()) return nullptr;
  long category = -1;
  const IndexRangeSet* ranges = GetConfig()()->GetSingleMapping(GetIndexKey(0, category));
  if (ranges == nullptr) return nullptr;
  const int16 channel = column->GetChannel();
  korvel::Queue<int16> values;
  int32 k = -1, n = 0;
  for (uint32 i = 0; (i < ranges->GetNumRanges()) && (k < 0); i++) {
    const IndexRange& r = ranges->GetRangeAt(i);
    // n counts the channels in the ranges before this one.
    if ((channel >= r.first) && (channel <= r.last)) k = n + (channel - r.first);
    n += r.last - r.first + 1;
  }
  if (k < 0) return nullptr;
  const QList<MastersColumn*> columns = GetColumns();
  const int at = columns.indexOf(column);
  const int other = (k % 2 == 0) ? at + 1 : at - 1;
  return ((other >= 0) && (other < columns.size())) ? columns[other] : nullptr;
}

void MastersView::FlipButtonClicked() {
  auto* column = qobject_cast<MastersColumn*>(sender());
  if (column == nullptr) return;
  Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
  Qt::MouseButtons buttons = QApplication::mouseButtons();
  if (_inputState) _inputState(mods, buttons);
  BeginBatches();
  // Toggles between 0 and 1, based on the clicked column; the other columns take the same value
  // instead of toggling on their own.
  const uint16 next = static_cast<uint16>((column->GetFlipMode() + 1) % 2);
  // Has to come before the plain Control case, which would match as well. This one changes just
  // the channels that have columns, while Control alone replaces the default and clears all
  // exceptions.
  if ((mods & Qt::ControlModifier) && (buttons & Qt::MiddleButton)) {
    const QList<MastersColumn*> columns = GetColumns();
    for (int i = columns.size() - 1; i >= 0; i--) SetFlipMode(columns[i], next);
  } else if (mods & Qt::ControlModifier) {
    SetAllFlipModes(next);
  } else if (mods & Qt::ShiftModifier) {
    SetFlipMode(column, next);
    if (MastersColumn* partner = Partner(column)) SetFlipMode(partner, next);
  } else {
    SetFlipMode(column, next);
  }
  EndBatches();
  emit FlipModeChanged();
}

// ---- Master locks, phantom lock, peak hold

void MastersView::UserChangedMasterLockState() {
  uint32 chord = 0;
  for (int i = 0; i < 6; i++) {
    // Rebuilds the chord from the buttons: mute at position 0 and solo at position 3 locked give 1
    // + 8 = 9.
    if ((_masters[i] != nullptr) && _masters[i]->IsMasterLocked()) chord |= 1u << i;
  }
  _chord = chord;
  for (MastersColumn* c : GetColumns()) c->SetMasterGridLockChord(chord);
  emit MasterLockStateChanged();
}

void MastersView::PhantomPowerLockToggledSlot(bool locked) {
  // This also sets the header that sent the signal. It doesn't loop, because the header's setter
  // emits nothing.
  SetPhantomPowerLocked(locked);
  emit PhantomPowerLockToggled(locked);
}

void MastersView::SetPhantomPowerLocked(bool locked) {
  _phantomLocked = locked;
  for (MastersColumn* c : GetColumns()) c->SetPhantomPowerLocked(locked);
  if (_header != nullptr) _header->SetPhantomPowerLocked(locked);
}

void MastersView::UpdatePeakHoldDurations() {
  for (MastersColumn* c : GetColumns()) c->UpdatePeakHoldDuration();
}

// Shows the duration in whole milliseconds, so 1500000 appears as "1500ms"; ParsePeakHoldMillis
// accepts that suffix when the text comes back. The slot is called by its signature string, so a
// changed signature must be changed there too.
QWidget* OpenPeakHoldDialog(QWidget* parent, const char* slot, uint64 currentMicros) {
  auto* dlg = new VexoInputDialog(
      true, parent, slot, QObject::tr("Set Metering Peak Hold Indicator Duration"),
      QObject::tr("Please enter the new peak hold time in milliseconds."),
      QString::asprintf("%llums", static_cast<unsigned long long>(currentMicros / 1000)), parent,
      Qt::MSWindowsFixedSizeDialogHint);
  dlg->Go(0, 0, MessageRef());
  return dlg;
}

void MastersView::ChangePeakHoldDuration() {
  // Allows one dialog at a time; a second request while it is open does nothing.
  if (_peakDialog) return;
  _peakDialog =
      OpenPeakHoldDialog(this, SLOT(ChangePeakHoldDuration(int, const QString&)), _peakHold);
}

void MastersView::ChangePeakHoldDuration(int button, const QString& text) {
  // Only button 1 applies the text; any other leaves the duration as it was.
  if (button != 1) return;
  _peakHold = ParsePeakHoldMillis(text);
  UpdatePeakHoldDurations();
  emit UserChangedRegionDisplaySet();
}

// ---- Archive

static const char kDefaultFlipField[] = "mv_dflp";
static const char kVisibleField[] = "mv_vr";
// Records the default regions at the time of saving, so that loading can spot regions whose
// default has changed since.
static const char kKnownField[] = "mv_known";
static const char kPeakField[] = "mv_peakdur";
static const char kPhantomField[] = "mv_ppl";
static const char kChordField[] = "mv_mglc";
static const char kFlipField[] = "mv_flip";

status_t MastersView::SaveToArchive(korvel::Message& archive) const {
  if (MatrixView::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if ((archive.AddInt16(kDefaultFlipField, static_cast<int16>(_defaultFlip)) !=
       korvel::B_NO_ERROR) ||
      (archive.AddInt32(kVisibleField, static_cast<int32>(_visible)) != korvel::B_NO_ERROR) ||
      (archive.AddInt32(kKnownField, static_cast<int32>(GetDefaultVisibleRegions())) !=
       korvel::B_NO_ERROR) ||
      (archive.AddInt64(kPeakField, static_cast<int64>(_peakHold)) != korvel::B_NO_ERROR) ||
      (archive.AddBool(kPhantomField, _phantomLocked) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  // Left out when no lock is set; loading treats a missing field as 0.
  if ((_chord != 0) &&
      (archive.AddInt32(kChordField, static_cast<int32>(_chord)) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  for (auto it = _flipModes.constBegin(); it != _flipModes.constEnd(); ++it) {
    // The channel goes in the upper 16 bits, the mode in the lower: channel 5 with mode 1 gives
    // 0x00050001. Each exception adds another value under the same field name.
    const uint32 packed = (static_cast<uint32>(static_cast<uint16>(it.key())) << 16) | it.value();
    if (archive.AddInt32(kFlipField, static_cast<int32>(packed)) != korvel::B_NO_ERROR)
      return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t MastersView::SetFromArchive(const korvel::Message& archive) {
  if (MatrixView::SetFromArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  int16 dflp = 0;
  _defaultFlip = (archive.FindInt16(kDefaultFlipField, dflp) == korvel::B_NO_ERROR)
                     ? static_cast<uint16>(dflp)
                     : 0;
  _flipModes.clear();
  int32 packed = 0;
  for (uint32 i = 0; archive.FindInt32(kFlipField, i, packed) == korvel::B_NO_ERROR; i++) {
    const uint32 u = static_cast<uint32>(packed);
    // Converting back to a signed 16-bit value restores negative channels.
    _flipModes.insert(static_cast<int16>(u >> 16), static_cast<uint16>(u & 0xffff));
  }
  const uint32 def = GetDefaultVisibleRegions();
  int32 vr = 0, known = 0;
  const uint32 visible =
      (archive.FindInt32(kVisibleField, vr) == korvel::B_NO_ERROR) ? static_cast<uint32>(vr) : def;
  const uint32 knownBits = (archive.FindInt32(kKnownField, known) == korvel::B_NO_ERROR)
                               ? static_cast<uint32>(known)
                               : 0;
  // Regions whose default differs from the one saved are switched on, whatever the saved set says.
  // With default 1111 and known 0111 in binary, 1000 is added. If the known field is missing, the
  // whole default set is switched on.
  SetVisibleRegions(visible | (def ^ knownBits));
  int32 chord = 0;
  if (archive.FindInt32(kChordField, chord) != korvel::B_NO_ERROR) chord = 0;
  // Buttons and columns are touched only when the chord really changes. No MasterLockStateChanged
  // is emitted here.
  if (static_cast<uint32>(chord) != _chord) {
    _chord = static_cast<uint32>(chord);
    for (int i = 0; i < 6; i++) {
      if (_masters[i] != nullptr) _masters[i]->SetMasterLocked((_chord >> i) & 1u, false);
    }
    for (MastersColumn* c : GetColumns()) c->SetMasterGridLockChord(_chord);
  }
  int64 peak = 0;
  _peakHold = (archive.FindInt64(kPeakField, peak) == korvel::B_NO_ERROR)
                  ? static_cast<uint64>(peak)
                  : kDefaultPeakHoldMicros;
  UpdatePeakHoldDurations();
  bool ppl = true;
  // A missing field leaves phantom power locked, so switching it needs a deliberate unlock.
  if (archive.FindBool(kPhantomField, ppl) != korvel::B_NO_ERROR) ppl = true;
  SetPhantomPowerLocked(ppl);
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
