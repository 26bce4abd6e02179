// The masters column and its two guarded buttons.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHideEvent>
#include <QShowEvent>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/util/DisplayNormalizers.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/AnalogScaleSpinBoxWidget.h"
#include "app/widgets/DecibelsMeterWidget.h"
#include "app/widgets/EQButtonWidget.h"
#include "app/widgets/IndexTextWidget.h"
#include "app/widgets/PFLToggleButtonWidget.h"
#include "app/widgets/TextWidgetSetups.h"
#include "app/widgets/VexoDecibelFaderWidget.h"
#include "app/widgets/VexoKnobWidget.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/VexoPageLabelWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/widgets/VexoVGroupBarDecibelFaderWidget.h"
#include "app/windows/MastersView.h"

namespace vexo {

// Lets the widgets be built with a usable gateway when the strip has none, so callers don't have
// to test for null before subscribing or batching.
static IControlPointValueUpdateGateway* OrDummy(IControlPointValueUpdateGateway* g) {
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

// The card kind of a channel position on the loopback card.
static constexpr int32 kLoopbackCardKind = 22;
// Special glyph of the infinity sign.
static constexpr uint32 kGlyphInfinity = 9;

// ---- Phantom power button

PhantomPowerToggleButtonWidget::PhantomPowerToggleButtonWidget(
    const QString& label, IControlPointValueUpdateGateway* gateway, IPageController* pc,
    QWidget* parent)
    : VexoToggleButtonWidget(label, gateway, pc, parent) {}

// Keeps the latest configuration for ShouldAcceptUserInput(). A value of another type at that
// address clears it, which turns input off until a configuration arrives again. The base class
// still sees each update, including this one.
void PhantomPowerToggleButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                              const ControlPointValue& value) {
  if (address == ControlPointAddress(kz::System, kz::Config)) {
    _config = (value.GetType() == CPV_TYPE_CONFIG) ? value.GetConfig() : ConfigRef();
    UpdateIsAcceptingUserInput();
  }
  VexoToggleButtonWidget::ControlPointValueUpdated(address, value);
}

// Input is accepted only if the channel lies in one of the ranges that the configuration maps to
// analog channels of this category. The base address is (Analog, category, Phantom, Enable), so
// after paging slot 1 holds the category and slot 4 the channel. Both ends of a range count: with
// a range of 0 to 7, channel 7 is accepted and channel 8 is not. Without a configuration or a
// mapping the answer is no.
bool PhantomPowerToggleButtonWidget::ShouldAcceptUserInput() const {
  if (!VexoToggleButtonWidget::ShouldAcceptUserInput() || !_config()) return false;
  const ControlPointAddress paged = GetPagedAddress(GetBaseAddress(), true);
  const int16 channel = paged[4];
  const IndexRangeSet* ranges =
      _config()->GetSingleMapping(ControlPointAddress(kz::Analog, kz::Analog, paged[1]));
  if (ranges == nullptr) return false;
  for (uint32 i = 0; i < ranges->GetNumRanges(); i++) {
    const IndexRange& r = ranges->GetRangeAt(i);
    if ((channel >= r.first) && (channel <= r.last)) return true;
  }
  return false;
}

// Another page means another channel, which may fall outside the analog ranges, so the answer has
// to be worked out again.
void PhantomPowerToggleButtonWidget::PagesChanged(const PageIndexOffsets& offsets) {
  VexoToggleButtonWidget::PagesChanged(offsets);
  UpdateIsAcceptingUserInput();
}

// ---- Solo button

SoloToggleButtonWidget::SoloToggleButtonWidget(const QString& label,
                                               IControlPointValueUpdateGateway* gateway,
                                               IPageController* pc, QWidget* parent)
    : VexoToggleButtonWidget(label, gateway, pc, parent),
      _position(this, gateway, nullptr, kDisableBitHidden) {}

// Detaches the position subscriber while the button is still whole, so that it can't call back
// into an object that is being destroyed.
SoloToggleButtonWidget::~SoloToggleButtonWidget() { _position.SetTarget(nullptr); }

// Takes the card kind from the top eight bits of the position value and returns true only if the
// loopback state changed, so callers refresh only when needed. For example, 0x16000003 shifted
// right by 24 gives 0x16, which is 22, the loopback kind. The cast to unsigned keeps a negative
// value from being shifted with its sign. A value that isn't an int32 counts as not loopback.
bool SoloToggleButtonWidget::UpdateLoopback(const ControlPointValue& value) {
  const bool loop = (value.GetType() == CPV_TYPE_INT32) &&
                    (((static_cast<uint32>(value.GetInt32()) >> 24) & 0xff) == kLoopbackCardKind);
  if (loop == _loopback) return false;
  _loopback = loop;
  return true;
}

// Follows the button to its new address by subscribing to the position of the same channel. The
// raw value is then read at once, so the loopback state fits the new channel without waiting for
// an update.
void SoloToggleButtonWidget::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  VexoToggleButtonWidget::ChangeSubscribedAddressTo(address);
  // The first index value: the first non-negative slot.
  int16 index = 0;
  // If the first two slots are negative and the third holds 5, index becomes 5 and the search
  // stops there. If all the slots are negative, index stays 0.
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    if (address[i] >= 0) {
      index = address[i];
      break;
    }
  }
  _position.SetBaseAddress(ControlPointAddress(address[0], kz::Channel, kz::Position, index));
  if (UpdateLoopback(_position.GetRawValue())) UpdateIsAcceptingUserInput();
}

// The base class handles its own value first. Only an update for the subscribed position address
// can change the loopback state, and then both the input state and the look of the button are
// refreshed.
void SoloToggleButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                      const ControlPointValue& value) {
  VexoToggleButtonWidget::ControlPointValueUpdated(address, value);
  if (_position.IsSubscribed() && (address == _position.GetSubscribedAddress())) {
    if (UpdateLoopback(value)) {
      UpdateIsAcceptingUserInput();
      UpdateUserInterface();
    }
  }
}

// A channel on the loopback card can't be soloed from here, whatever the base class would allow.
bool SoloToggleButtonWidget::ShouldAcceptUserInput() const {
  return !_loopback && VexoToggleButtonWidget::ShouldAcceptUserInput();
}

// Sets the hidden bit on the position subscriber, which disables it while the button can't be
// seen. showEvent() clears the same bit, so the two must stay a pair.
void SoloToggleButtonWidget::hideEvent(QHideEvent* e) {
  VexoToggleButtonWidget::hideEvent(e);
  _position.SetDisableBit(kButtonHiddenBitIndex);
  UpdateIsAcceptingUserInput();
}

// Undoes what hideEvent() did, then works out the input state again, since the position may have
// changed while the button was hidden.
void SoloToggleButtonWidget::showEvent(QShowEvent* e) {
  VexoToggleButtonWidget::showEvent(e);
  _position.ClearDisableBit(kButtonHiddenBitIndex);
  UpdateIsAcceptingUserInput();
}

// ---- The column

static uint32 ColumnFlags(bool hasHead, uint32 options) {
  uint32 flags = hasHead ? kMatrixStripHead : 0;
  if (options & kMastersLabelPosition) flags |= kMatrixStripLabelPosition;
  if (options & kMastersPatchableSelect) flags |= kMatrixStripPatchable;
  if (options & kMastersCategorySelect) flags |= kMatrixStripIndexType;
  return flags;
}

// Only stores the settings. The widgets are created in ReadyToRun(), so the member pointers to
// them can't be used before that.
MastersColumn::MastersColumn(MastersView* view, bool hasHead,
                             const FloatControlPointValueNormalizerRef& vgroup,
                             uint32 regionOptions, QWidget* parent)
    : MatrixStrip(view, ColumnFlags(hasHead, regionOptions), parent),
      _mview(view),
      _vgroupNorm(vgroup),
      _options(regionOptions) {}

// A view on Listen shows the Aux addresses in its masters columns. Without a view the column falls
// back to Input.
short MastersColumn::GetColumnCategory() const {
  if (_mview == nullptr) return kz::Input;
  const short c = _mview->GetCategory();
  return (c == kz::Listen) ? static_cast<short>(kz::Aux) : c;
}

// The channel is the page offset at index 0, but only while the offset at index 2 is zero.
// Otherwise the column has no channel and -1 is returned, which GetFlipMode() passes on to the
// view as it is.
int16 MastersColumn::GetChannel() const {
  const PageIndexOffsets offsets = GetUpstreamOffsets();
  if (offsets.GetIndexOffset(2) != 0) return -1;
  return offsets.GetIndexOffset(0);
}

uint16 MastersColumn::GetFlipMode() const {
  const int16 channel = GetChannel();
  return (_mview != nullptr) ? _mview->GetFlipMode(channel) : 0;
}

// Binds an item to an address whose channel slot is filled by paging. With deltaSlot negative, the
// channel goes in the first slot after the significant ones: (c, Trim) uses slots 0 and 1, so the
// delta is 1 in slot 2 and channel 5 gives (c, Trim, 5). A caller passes the slot itself when the
// channel sits further forward in the address.
void MastersColumn::SetupItem(SingleAddressSubscriber* item, const ControlPointAddress& address,
                              const ControlPointValueNormalizerRef& normalizer, int deltaSlot) {
  item->SetBaseAddress(address);
  // A full address leaves no slot for the channel: then the item is not paged.
  const uint32 slot =
      (deltaSlot < 0) ? address.GetSignificantLength() : static_cast<uint32>(deltaSlot);
  ControlPointAddress delta;
  if (slot < kControlPointAddressSlots) delta.SetSlot(slot, 1);
  item->SetPageDelta(0, delta);
  item->SetNormalizer(normalizer);
}

// Lets a button shrink below the width its label asks for, so a long label can't widen the whole
// strip.
static void PrepareItemWidget(QWidget* w) {
  if (qobject_cast<QAbstractButton*>(w) != nullptr)
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The item is bound even if it isn't a widget; only the layout step depends on the cast. A
// subscriber that isn't a QWidget is therefore set up but not shown.
void MastersColumn::AddItem(QBoxLayout* layout, SingleAddressSubscriber* item,
                            const ControlPointAddress& address, int stretch,
                            const ControlPointValueNormalizerRef& normalizer, int deltaSlot,
                            Qt::Alignment alignment) {
  SetupItem(item, address, normalizer, deltaSlot);
  if (auto* w = dynamic_cast<QWidget*>(item)) {
    PrepareItemWidget(w);
    layout->addWidget(w, stretch, alignment);
  }
}

// The same for a grid cell, which may span several rows or columns. It takes no alignment, so the
// widget fills its cell as far as its size policy lets it.
void MastersColumn::AddItem(QGridLayout* layout, SingleAddressSubscriber* item,
                            const ControlPointAddress& address, int row, int column, int rowSpan,
                            int columnSpan, const ControlPointValueNormalizerRef& normalizer,
                            int deltaSlot) {
  SetupItem(item, address, normalizer, deltaSlot);
  if (auto* w = dynamic_cast<QWidget*>(item)) {
    PrepareItemWidget(w);
    layout->addWidget(w, row, column, rowSpan, columnSpan);
  }
}

// Builds the strip from top to bottom as the options ask: top content, phantom power, analog
// scale, trim, button grid, then fader and meter. The object names set here matter, because
// UpdateVisibleRegions(), SetMasterGridLockChord() and UpdatePeakHoldDuration() find widgets by
// them. Items that are left out keep a null member or can't be found, and the update methods allow
// for both.
void MastersColumn::ReadyToRun() {
  MatrixStrip::ReadyToRun();
  if (GetCellArea() != nullptr)
    GetCellArea()->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  QWidget* group = GetWidgetGroup();
  auto* layout = qobject_cast<QBoxLayout*>(group->layout());
  IControlPointValueUpdateGateway* gw = OrDummy(GetOwnGateway());
  const short c = GetColumnCategory();
  const ControlPointValueNormalizerRef none;
  // Items take the channel from the view, which pages every strip.
  IPageController* pc = GetView();

  if (QWidget* top = CreateTopContent(group)) layout->addWidget(top);
  if (_options & kMastersPhantom) {
    auto* b = new PhantomPowerToggleButtonWidget(QStringLiteral("+48v"), gw, pc, group);
    // Caps the width at the label plus 4 pixels. The button is also subscribed to the system
    // configuration, without which its ShouldAcceptUserInput() would refuse all input.
    b->setMaximumWidth(QFontMetrics(b->font()).horizontalAdvance(QStringLiteral("+48v")) + 4);
    (void)gw->AddMixerSubscription(
        SingleAddressSet(ControlPointAddress(kz::System, kz::Config)), b);
    b->SetColors(ForColorSet(QColor(255, 192, 96)), GetSelectButtonBackgroundColor());
    b->setObjectName(QStringLiteral("phantom"));
    _phantomButton = b;
    // Sets the lock before the button can be used. Without a view to ask, phantom power starts out
    // locked.
    SetPhantomPowerLocked((_mview == nullptr) || _mview->IsPhantomPowerLocked());
    AddItem(layout, b, ControlPointAddress(kz::Analog, c, kz::Phantom, kz::Enable), 1, none, -1,
            Qt::AlignCenter);
  }
  if (_options & kMastersAnalogScale) {
    auto* s = new AnalogScaleSpinBoxWidget(gw, pc, group);
    s->setObjectName(QStringLiteral("anascale"));
    AddItem(layout, s, ControlPointAddress(kz::Analog, c, kz::Scale), 1, none, -1, Qt::Alignment());
  }
  if (_options & kMastersTrimArea) {
    auto* frame = new VexoWidgetFrame(tr("Trim Control Points"), group);
    frame->setObjectName(QStringLiteral("trimarea"));
    QBoxLayout* fl = NewVBoxLayout(frame, 2, -1);
    auto* row = new QWidget(frame);
    row->setObjectName(QStringLiteral("trimandunity"));
    QBoxLayout* rl = NewHBoxLayout(row, 1, -1);
    // The knob, the unity button and the text field share this address, so they show and set the
    // same value. FlipModeUpdated() later moves all three together.
    const ControlPointAddress trim(c, kz::Trim);
    _trimKnob = new VexoKnobWidget(gw, pc, row);
    _trimKnob->setObjectName(QStringLiteral("trim"));
    AddItem(rl, _trimKnob, trim, 1, GetDecibelsNormalizer(), -1, Qt::Alignment());
    _trimUnity = new VexoSetValueButtonWidget(true, tr("U"), MakeFloatValue(0.0f), gw, pc, row);
    _trimUnity->setObjectName(QStringLiteral("trimunity"));
    AddItem(rl, _trimUnity, trim, 0, none, -1, Qt::Alignment());
    fl->addWidget(row);
    _trimText = SetupTextWidgetForDecibels(new VexoTextWidget(gw, pc, frame), false, 1, nullptr);
    _trimText->setObjectName(QStringLiteral("trimtext"));
    AddItem(fl, _trimText, trim, 0, GetDecibelsNormalizer(), -1, Qt::Alignment());
    layout->addWidget(frame);
  }
  if (QWidget* above = CreateAboveButtonsContent(group)) layout->addWidget(above);
  // The view builds the grid and hands back the flip button through the pointer, which stays null
  // if the grid has none. That is why the connection below is made only after a test.
  if ((_options & kMastersAnyButtons) && (_mview != nullptr)) {
    QWidget* grid = _mview->CreateButtonGrid(group, this, _options, &_flipButton, c, false);
    if (grid != nullptr) layout->addWidget(grid);
    if (_flipButton != nullptr)
      connect(_flipButton, &QAbstractButton::clicked, this, &MastersColumn::FlipButtonClicked);
  }
  if (QWidget* below = CreateBelowButtonsContent(group)) layout->addWidget(below);
  if (_options & (kMastersFader | kMastersMeter)) {
    auto* all = new QWidget(group);
    all->setObjectName(QStringLiteral("faderall"));
    SetPatchHighlightBuddy(all);
    QBoxLayout* al = NewVBoxLayout(all, 0, 0);
    // The fader area is also built when only the meter is wanted; CreateFader() then returns null
    // and the fader's own buttons are left out.
    al->addWidget(CreateFaderArea(pc, all, c, _options, "faderbox"), 0);
    if (_options & kMastersFader) {
      _levelText = SetupTextWidgetForDecibels(new VexoTextWidget(gw, pc, all), false, 1, nullptr);
      _levelText->setObjectName(QStringLiteral("level"));
      AddItem(al, _levelText, ControlPointAddress(c, kz::Level), 1, GetDecibelsNormalizer(), -1,
              Qt::Alignment());
      // The wait and fade addresses have three fixed slots, (WaitTime, c, Level) and (FadeTime, c,
      // Level), so SetupItem() puts their channel in slot 3, where the level itself has it in slot
      // 2.
      _waitText = SetupTextWidgetForWaitFade(new VexoTextWidget(gw, pc, all));
      _waitText->setObjectName(QStringLiteral("level_wait"));
      AddItem(al, _waitText, ControlPointAddress(kz::WaitTime, c, kz::Level), 1,
              GetWaitFadeNormalizer(100), -1, Qt::Alignment());
      _fadeText = SetupTextWidgetForWaitFade(new VexoTextWidget(gw, pc, all));
      _fadeText->setObjectName(QStringLiteral("level_fade"));
      AddItem(al, _fadeText, ControlPointAddress(kz::FadeTime, c, kz::Level), 1,
              GetWaitFadeNormalizer(100), -1, Qt::Alignment());
    }
    layout->addWidget(all, 0);
  }
  // These three come last because they work on widgets created above. FlipModeUpdated() also
  // replaces the unflipped addresses used so far if the channel is flipped.
  UpdateVisibleRegions();
  FlipModeUpdated();
  UpdatePeakHoldDuration();
}

// Returns null when no fader is asked for. Either of the two VGroup options is enough to get the
// fader with the group bar.
SingleAddressSubscriber* MastersColumn::CreateFader(unsigned long options, IPageController* pc,
                                                    QWidget* parent) {
  if (!(options & kMastersFader)) return nullptr;
  IControlPointValueUpdateGateway* gw = OrDummy(GetOwnGateway());
  if (options & (kMastersVGroupA | kMastersVGroupB))
    return new VexoVGroupBarDecibelFaderWidget(false, gw, pc, parent);
  return new VexoDecibelFaderWidget(false, gw, pc, parent);
}

// Lays out a grid with the meter in column 0, the fader in column 1 and the small controls in
// column 2. From row 0 to row 8 that last column holds channel number, EQ, unity, L1, L2, VGroup
// A, VGroup B, loopback and infinity. The rows are fixed, so a control that is left out doesn't
// shift the others.
QWidget* MastersColumn::CreateFaderArea(IPageController* pc, QWidget* parent, short c,
                                        unsigned long options, const char* name) {
  IControlPointValueUpdateGateway* gw = OrDummy(GetOwnGateway());
  const ControlPointValueNormalizerRef none;
  auto* frame = new VexoWidgetFrame(tr("Fader Control Points"), parent);
  frame->setObjectName(QString::fromLatin1(name));
  QGridLayout* grid = NewGridLayout(frame, 3, 1);
  grid->setColumnStretch(1, 1);
  // Reserves room for three digits in the column of small controls, so its width doesn't depend on
  // which of them exist.
  grid->setColumnMinimumWidth(2, QFontMetrics(frame->font()).horizontalAdvance(tr("555")) + 4);
  // Keeps 8 pixels free on the left even if there is no meter to fill column 0.
  if (options & kMastersTrimArea) grid->setColumnMinimumWidth(0, 8);
  const ControlPointAddress level(c, kz::Level);
  if (options & kMastersMeter) {
    auto* meter = new DecibelsMeterWidget(true, gw, pc, frame);
    meter->setObjectName(QStringLiteral("meter"));
    meter->SetColorRangeInfo(GetDecibelColorRangeInfo());
    AddItem(grid, meter, ControlPointAddress(c, kz::Meter), 0, 0, 9, 1,
            GetMeterDecibelsNormalizer(), -1);
  }
  // May be null, and then neither the infinity nor the unity button is created. Both set the same
  // level address as the fader, to -90.0 and 0.0.
  _fader = CreateFader(options, pc, frame);
  if (_fader != nullptr) {
    auto* fw = dynamic_cast<QWidget*>(_fader);
    if (fw != nullptr) {
      fw->setObjectName(QStringLiteral("fader"));
      fw->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      fw->setMinimumHeight(200);
    }
    // Spans all nine rows, so the fader runs alongside the whole column of small controls.
    AddItem(grid, _fader, level, 0, 1, 9, 1, GetDecibelsNormalizer(), -1);
    _infinity = new VexoSetValueButtonWidget(
        true, GetSpecialChar(kGlyphInfinity, QFontMetrics(font())), MakeFloatValue(-90.0f), gw,
        pc, frame);
    _infinity->setObjectName(QStringLiteral("nada"));
    AddItem(grid, _infinity, level, 8, 2, 1, 1, none, -1);
    _unity = new VexoSetValueButtonWidget(true, tr("U"), MakeFloatValue(0.0f), gw, pc, frame);
    _unity->setObjectName(QStringLiteral("unity"));
    AddItem(grid, _unity, level, 2, 2, 1, 1, none, -1);
  }
  if (options & kMastersChannelNumber) {
    if (options & kMastersChannelEnable) {
      auto* en = new VexoPageLabelToggleButtonWidget(-1, 3, gw, pc, frame);
      en->setText(QStringLiteral("EQ"));
      en->SetColors(ForColorSet(QColor(Qt::red)), GetSelectButtonBackgroundColor());
      en->setObjectName(QStringLiteral("channum"));
      AddItem(grid, en, ControlPointAddress(c, kz::Channel, kz::Enable), 0, 2, 1, 1,
              GetNotNormalizer(), -1);
    } else {
      // This label takes its number from the page controller and has no control point address, so
      // it goes straight into the grid and not through AddItem().
      auto* num = new VexoPageLabelWidget(0, pc, frame);
      num->setObjectName(QStringLiteral("channum"));
      grid->addWidget(num, 0, 2, Qt::AlignHCenter | Qt::AlignTop);
    }
  }
  if (options & kMastersEQButton) {
    auto* eq = new EQButtonWidget(gw, pc, frame);
    eq->setObjectName(QStringLiteral("eq"));
    connect(eq, &EQButtonWidget::UserClickedEQ, this, &MastersColumn::LaunchEQWindow);
    AddItem(grid, eq, ControlPointAddress(c, kz::EQ, kz::Status), 1, 2, 1, 1, none, -1);
  }
  // The channel belongs in slot 3 and slot 4 tells the two listen buses apart, hence the explicit
  // delta slot. On channel 5, L2 addresses (c, Listen, Enable, 5, 1). A single button is labelled
  // "L" instead of "L1".
  if (options & kMastersListen1) {
    const bool two = (options & kMastersListen2) != 0;
    // Input gets watch without afterFade, VGroup gets neither, and the other categories get
    // afterFade alone.
    const bool watch = (c == kz::Input);
    const bool afterFade = (c != kz::Input) && (c != kz::VGroup);
    auto* l1 = new PFLToggleButtonWidget(two ? tr("L1") : tr("L"), watch, afterFade, 0, gw, pc,
                                         frame);
    l1->setObjectName(QStringLiteral("pfl1"));
    AddItem(grid, l1, ControlPointAddress(c, kz::Listen, kz::Enable, 0, 0), 3, 2, 1, 1, none, 3);
    if (two) {
      auto* l2 = new PFLToggleButtonWidget(tr("L2"), watch, afterFade, 1, gw, pc, frame);
      l2->setObjectName(QStringLiteral("pfl2"));
      AddItem(grid, l2, ControlPointAddress(c, kz::Listen, kz::Enable, 0, 1), 4, 2, 1, 1, none,
              3);
    } else {
      // An empty widget takes the place of L2 and carries its name, so row 4 and a lookup of
      // "pfl2" work the same with one listen button or two.
      auto* empty = new QWidget(frame);
      empty->setObjectName(QStringLiteral("pfl2"));
      grid->addWidget(empty, 4, 2);
    }
  }
  const bool dark = (GetVTColorSet() == 1);
  const QColor vgroupBar = dark ? QColor(102, 96, 114) : QColor(205, 175, 255);
  // Runs once for VGroup A (g = 0, row 5) and once for B (g = 1, row 6), skipping the one not
  // asked for. The group number goes in slot 3, so the channel has to be paged into slot 2: B on
  // channel 5 is (c, VGroup, 5, 1).
  for (int g = 0; g < 2; g++) {
    if (!(options & (g ? kMastersVGroupB : kMastersVGroupA))) continue;
    auto* v = new IndexTextWidget(gw, pc, frame);
    v->setObjectName(QString::fromLatin1(g ? "vgroupB" : "vgroupA"));
    v->SetMaxString(QStringLiteral("88"));
    v->SetBarStyle(kTextBarTintAtMinimum);
    v->SetForegroundColor(vgroupBar);
    AddItem(grid, v, ControlPointAddress(c, kz::VGroup, 0, static_cast<int16>(g)), 5 + g, 2, 1, 1,
            ControlPointValueNormalizerRef(_vgroupNorm()), 2);
  }
  if (options & kMastersLoopback) {
    auto* loop = new VexoLabelWidget(gw, pc, frame);
    loop->setObjectName(QStringLiteral("loop"));
    SetPaletteForegroundColor(loop, ForColorSet(QColor(Qt::blue)));
    // Bound with SetupItem() alone, because the label needs an alignment that the grid version of
    // AddItem() doesn't offer.
    SetupItem(loop, ControlPointAddress(c, kz::Channel, kz::Loopback),
              GetLoopbackChannelNormalizer(), -1);
    grid->addWidget(loop, 7, 2, Qt::AlignHCenter | Qt::AlignTop);
  }
  return frame;
}

// Finds the widget by object name at any depth below the column. B_ERROR only means that this
// column was built without it, so the callers here ignore the result.
status_t MastersColumn::SetWidgetVisible(const char* name, bool visible) {
  QWidget* w = findChild<QWidget*>(QString::fromLatin1(name));
  if (w == nullptr) return korvel::B_ERROR;
  w->setVisible(visible);
  return korvel::B_NO_ERROR;
}

// The region constants are bit numbers, not masks, so each is shifted into place before the test.
// Without a view the default regions apply. It can be called again whenever the view's regions
// change.
void MastersColumn::UpdateVisibleRegions() {
  const uint32 v = (_mview != nullptr) ? _mview->GetVisibleRegions() : kMastersDefaultVisibleRegions;
  auto bit = [v](uint32 b) { return (v & (1u << b)) != 0; };
  (void)SetWidgetVisible("anascale", bit(kShowAnalogScale));
  (void)SetWidgetVisible("phantom", bit(kShowPhantom));
  (void)SetWidgetVisible("trimarea", bit(kShowTrims));
  (void)SetWidgetVisible("buttons", bit(kShowButtons));
  (void)SetWidgetVisible("faderbox", bit(kShowFaders));
  (void)SetWidgetVisible("level", bit(kShowLevels));
  (void)SetWidgetVisible("level_wait", bit(kShowWaitFades));
  (void)SetWidgetVisible("level_fade", bit(kShowWaitFades));
  (void)SetWidgetVisible("meter", bit(kShowMeters) || bit(kShowCompression));
  // Level and compression share one meter widget, which is shown if either region is on. These
  // calls then choose what it draws.
  if (auto* meter = findChild<DecibelsMeterWidget*>(QStringLiteral("meter"))) {
    meter->SetShowLevel(bit(kShowMeters));
    meter->SetShowCompression(bit(kShowCompression));
    meter->SetShowPeakHold(bit(kShowPeakHold));
  }
}

// Fills four entries: 0 for the trim controls, 1 for the fader and its text, 2 for the wait time
// and 3 for the fade time. Kind 1 stands for level, 2 for trim and 0 for nothing, and it selects
// the colour. When flipped, entry 0 becomes the level with kind 1 and entry 1 the trim with kind
// 2, while the two times get empty addresses. Each array must have room for four elements.
void MastersColumn::GetFlipModeParameters(ControlPointAddress* addresses,
                                          ControlPointAddress* deltas, unsigned long* kinds) {
  const short c = GetColumnCategory();
  const bool flipped = GetFlipMode() != 0;
  const ControlPointAddress trim(c, kz::Trim), level(c, kz::Level);
  addresses[0] = flipped ? level : trim;
  kinds[0] = flipped ? 1 : 2;
  addresses[1] = flipped ? trim : level;
  kinds[1] = flipped ? 2 : 1;
  addresses[2] = flipped ? ControlPointAddress() : ControlPointAddress(kz::WaitTime, c, kz::Level);
  addresses[3] = flipped ? ControlPointAddress() : ControlPointAddress(kz::FadeTime, c, kz::Level);
  kinds[2] = kinds[3] = flipped ? 0 : 1;
  for (int i = 0; i < 4; i++) {
    deltas[i] = ControlPointAddress();
    // Uses the same rule as SetupItem(): the channel goes in the first free slot, so (c, Level) is
    // paged in slot 2 and (WaitTime, c, Level) in slot 3. An entry that is full, or whose slot 0
    // is zero, keeps an empty delta.
    const uint32 slot = addresses[i].GetSignificantLength();
    if ((slot < kControlPointAddressSlots) && (addresses[i][0] != 0)) deltas[i].SetSlot(slot, 1);
  }
}

// Accepts null, because the options decide which items exist. Address and delta are replaced
// together, since the channel slot depends on the length of the address.
static void Rebind(SingleAddressSubscriber* item, const ControlPointAddress& address,
                   const ControlPointAddress& delta) {
  if (item == nullptr) return;
  item->SetBaseAddress(address);
  item->SetPageDelta(0, delta);
}

// Points the trim and fader controls at the addresses for the current flip mode and recolours them
// to match. It is safe to repeat, as it derives everything from the view's state and keeps none of
// its own.
void MastersColumn::FlipModeUpdated() {
  const uint16 mode = GetFlipMode();
  // setChecked() doesn't emit clicked(), so bringing the button into line here can't trigger
  // FlipButtonClicked().
  if (_flipButton != nullptr) _flipButton->setChecked(mode != 0);
  ControlPointAddress a[4], d[4];
  unsigned long k[4];
  GetFlipModeParameters(a, d, k);
  IControlPointValueUpdateGateway* own = OrDummy(GetOwnGateway());
  IControlPointValueUpdateGateway* strip = OrDummy(GetStripGateway());
  // Groups the address changes of all the items into one batch on each gateway. Each Begin needs
  // its End below, in reverse order, so an early return must not be added between them.
  own->BeginGatewayOperationBatch(korvel::String());
  strip->BeginGatewayOperationBatch(korvel::String());
  Rebind(_fader, a[1], d[1]);
  if (auto* f = dynamic_cast<VexoDecibelFaderWidget*>(_fader))
    f->SetGrooveColor(GetCategoryColor(k[1], 0));
  Rebind(_levelText, a[1], d[1]);
  if (_levelText != nullptr) _levelText->SetBackgroundColor(GetCategoryColor(k[1], 1));
  Rebind(_unity, a[1], d[1]);
  Rebind(_infinity, a[1], d[1]);
  VexoTextWidget* times[2] = {_waitText, _fadeText};
  for (int i = 0; i < 2; i++) {
    if (times[i] == nullptr) continue;
    Rebind(times[i], a[2 + i], d[2 + i]);
    times[i]->SetBackgroundColor(GetCategoryColor(k[2 + i], 1));
    // The time fields can be edited only while slot 0 of their address is below -1.
    times[i]->SetReadOnly(a[2 + i][0] >= -1);
  }
  Rebind(_trimKnob, a[0], d[0]);
  if (_trimKnob != nullptr) _trimKnob->SetKnobColor(GetCategoryColor(k[0], 0));
  Rebind(_trimText, a[0], d[0]);
  if (_trimText != nullptr) _trimText->SetBackgroundColor(GetCategoryColor(k[0], 1));
  Rebind(_trimUnity, a[0], d[0]);
  (void)strip->EndGatewayOperationBatch();
  (void)own->EndGatewayOperationBatch();
}

// Flip mode is kept per channel, so the newly paged channel may need the other binding.
void MastersColumn::PagesChanged(const PageIndexOffsets& offsets) {
  MatrixStrip::PagesChanged(offsets);
  FlipModeUpdated();
}

// Does nothing if there is no fader, since the cast of a null pointer is null too.
void MastersColumn::SetFaderThumbColor(const QColor& color) {
  if (auto* f = dynamic_cast<VexoFaderWidget*>(_fader)) f->SetThumbColor(color);
}

// The order is part of the contract: the index is both the position given to
// MastersGridButtonName() and the bit number in the lock chord.
static const char* const kGridButtonNames[6] = {"mute", "invert", "flip",
                                                "solo", "eqbypass", "isolate"};

// Out of range positions give an empty string rather than null, so the result can be used as text
// without a test.
const char* MastersGridButtonName(int position) {
  return ((position >= 0) && (position < 6)) ? kGridButtonNames[position] : "";
}

// Bit i locks the button named at index i, and a clear bit unlocks it. A chord of 5 has bits 0 and
// 2 set, so "mute" and "flip" become read-only and the other four can be used. Buttons that this
// grid lacks are skipped.
void MastersColumn::SetMasterGridLockChord(uint32 chord) {
  for (int i = 0; i < 6; i++) {
    auto* b = findChild<VexoToggleButtonWidget*>(QString::fromLatin1(kGridButtonNames[i]));
    if (b != nullptr) b->SetReadOnly((chord & (1u << i)) != 0);
  }
}

// Makes the button read-only, which is separate from the channel test in ShouldAcceptUserInput().
// Columns without a phantom button ignore the call.
void MastersColumn::SetPhantomPowerLocked(bool locked) {
  if (_phantomButton != nullptr) _phantomButton->SetReadOnly(locked);
}

// Without a view there is no duration to ask for, and the meter keeps the one it has.
void MastersColumn::UpdatePeakHoldDuration() {
  auto* meter = findChild<DecibelsMeterWidget*>(QStringLiteral("meter"));
  if ((meter != nullptr) && (_mview != nullptr))
    meter->SetPeakHoldIndicatorDuration(_mview->GetPeakHoldDuration());
}

// Emitted after the base class has handled the event, so receivers see the column at its new size.
void MastersColumn::resizeEvent(QResizeEvent* e) {
  MatrixStrip::resizeEvent(e);
  emit Resized();
}

}  // namespace vexo
