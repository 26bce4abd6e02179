// The meters windows: the view of labelled meters, its columns and scale, the tablet controls,
// the window with its Display menu and archive.
#include "app/windows/MetersWindow.h"

#include <QBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <new>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/AxisLabelsWidget.h"
#include "app/widgets/LabelledDecibelsMeterWidget.h"
#include "app/widgets/VexoButtonWidget.h"
#include "app/windows/MastersView.h"
#include "app/windows/MastersWindow.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/system/Time.h"

namespace vexo {

// Shows a row of level meters with an optional scale header, a strip of tablet buttons and page
// group controls, and lets a Display menu choose what is visible. MetersWindow owns the menu
// actions, and UpdateMeteringMode turns their check marks into flags and a category for
// MetersView, which passes changed flags on to its columns. A column subscribes its meter, mute
// and isolate points through gateways and colours its own margin from the last two. A click
// travels from meter to MetersView::MeterClicked and on to TabletControlsView, which toggles a
// point or asks the window to open another one. Child widgets exist only after ReadyToRun, so
// window methods test them for null, and archived state is applied to the actions first and shown
// by UpdateMeteringMode last.
static IControlPointValueUpdateGateway* OrDummy(IControlPointValueUpdateGateway* g) {
  // A null gateway is swapped for the dummy mixer gateway, so callers can use the result without a
  // null test of their own.
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

// How long after a layout change the shared label size is worked out.
static constexpr uint64 kLabelSizeDelayMicros = 100000;
// The mute and isolate subscribers' disable bit that stands for "tablet feedback off".
static constexpr uint32 kFeedbackOffBit = 0;

PeakValueLabel::PeakValueLabel(QWidget* parent) : QLabel(parent) {}

// ---- View

MetersView::MetersView(const ControlPointAddress& category,
                       IControlPointValueUpdateGateway* stripGateway,
                       IControlPointValueUpdateGateway* viewGateway, QWidget* parent)
    : VexoPageView(stripGateway, viewGateway, false, true, 8, 128, false, 0, 0, parent),
      _category(category),
      _stripGateway(stripGateway),
      _viewGateway(viewGateway) {
  // More or fewer strips or cells change the width a label gets, so both signals lead to a new
  // shared label size.
  connect(this, &VexoPageView::NumStripsChanged, this, &MetersView::InvalidateCellFontSize);
  connect(this, &VexoPageView::NumCellsPerStripChanged, this, &MetersView::InvalidateCellFontSize);
}

// When _clock is set it replaces the system run time, in microseconds, for the label size
// deadline. The Qt timer still runs on real time, which is why DoCellResizeCheck compares against
// Now() again when the timer fires.
uint64 MetersView::Now() const { return _clock ? _clock() : korvel::GetRunTime64(); }

// Only key 0 exists and it is the category; any other number gives an empty address.
ControlPointAddress MetersView::GetIndexKey(unsigned long which, long&) const {
  return (which == 0) ? _category : ControlPointAddress();
}

// Strips that are not MetersColumn objects are skipped, so the result can be shorter than
// GetStrips().
QList<MetersColumn*> MetersView::GetColumns() const {
  QList<MetersColumn*> out;
  for (VexoPageStrip* s : GetStrips()) {
    if (auto* c = qobject_cast<MetersColumn*>(s)) out.append(c);
  }
  return out;
}

// Gives 0 until CreateStrip has seen a parent; MetersColumn::UpdateLabelSize then falls back to
// its smallest text size.
int MetersView::GetStripsHolderWidth() const { return _holder ? _holder->width() : 0; }

MetersColumn* MetersView::CreateMetersColumn(QWidget* parent) {
  return new MetersColumn(this, parent);
}

VexoPageStrip* MetersView::CreateStrip(QWidget* parent) {
  // The first parent passed in is remembered as the holder of the strips and painted black once;
  // later strips leave both as they are.
  if (!_holder && (parent != nullptr)) {
    _holder = parent;
    SetPaletteBackgroundColor(parent, QColor(Qt::black), false);
  }
  MetersColumn* column = CreateMetersColumn(parent);
  // A changed label text may need a smaller font, and since the size is shared, one column's
  // change leads to a new size for all of them.
  connect(column, &MetersColumn::TextChanged, this, &MetersView::InvalidateCellFontSize);
  return column;
}

VexoPageStrip* MetersView::CreateHeaderStrip(QWidget* parent) {
  return new MetersHeaderStrip(_stripGateway, _viewGateway, parent);
}

QLayout* MetersView::CreateStripsLayout(QWidget* parent, bool horizontalStrips) {
  // Horizontal strips are stacked top to bottom, upright ones are placed side by side.
  return horizontalStrips ? static_cast<QLayout*>(NewVBoxLayout(parent, 0, 1))
                          : static_cast<QLayout*>(NewHBoxLayout(parent, 0, 1));
}

void MetersView::RepaintHeader() {
  // No pointer to the header is kept here, so it is looked up among the children; without a header
  // this does nothing.
  if (auto* h = findChild<MetersHeaderStrip*>()) h->update();
}

void MetersView::NumStripsChangedAux() {
  VexoPageView::NumStripsChangedAux();
  auto* header = findChild<MetersHeaderStrip*>();
  const QList<MetersColumn*> columns = GetColumns();
  // The header keeps its example column until that column is destroyed. ExampleDestroyed then
  // clears it, and the next change in the number of strips picks the first column again.
  if ((header != nullptr) && (header->GetExample() == nullptr) && !columns.isEmpty())
    header->SetExample(columns.first());
  RepaintHeader();
}

// Compares the six wanted flags with _show and pushes only the changed ones to the existing
// columns. Columns made later read the same flags in MetersColumn::ReadyToRun, so a new flag has
// to be handled in both places.
void MetersView::SetShowFlags(bool levels, bool compression, bool peakHold, bool peakValueText,
                              bool labels, bool tabletFeedback) {
  // The order here fixes the meaning of the _show indices, which the switch below and resizeEvent
  // (3 for peak text, 4 for labels) also rely on.
  const bool wanted[6] = {levels, compression, peakHold, peakValueText, labels, tabletFeedback};
  for (int f = 0; f < 6; f++) {
    if (wanted[f] == _show[f]) continue;
    _show[f] = wanted[f];
    for (MetersColumn* c : GetColumns()) {
      // The meter is null until the column's ReadyToRun has run; the flag stored in _show is then
      // picked up there.
      LabelledDecibelsMeterWidget* m = c->GetMeter();
      switch (f) {
        case 0:
          if (m != nullptr) m->SetShowLevel(wanted[f]);
          break;
        case 1:
          if (m != nullptr) m->SetShowCompression(wanted[f]);
          break;
        case 2:
          if (m != nullptr) m->SetShowPeakHold(wanted[f]);
          // The peak readout needs both peak hold and peak text, so a change of peak hold alone
          // can show or hide it.
          c->UpdatePeakLabel();
          break;
        case 3:
          c->SetShowPeakValue(wanted[f]);
          break;
        case 4:
          if (m != nullptr) m->SetShowLabel(wanted[f]);
          break;
        default:
          c->SetShowTabletFeedback(wanted[f]);
          break;
      }
    }
    // These three flags show or hide the peak readout or change the column margin. Either one
    // moves the meter inside its column, and the scale in the header has to follow.
    if ((f == 2) || (f == 3) || (f == 5)) RepaintHeader();
  }
}

void MetersView::SetCategory(const ControlPointAddress& category) {
  if (category == _category) return;
  _category = category;
  // With a config already at hand, it is passed to the update handler again as if it had just
  // arrived, so the view is worked out anew for the new category. Without one, storing the
  // category is enough until a config comes.
  if (GetConfig()()) {
    ControlPointValue value;
    value.SetConfig(GetConfig());
    ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), value);
  }
}

void MetersView::SetPeakHoldDuration(uint64 micros) {
  _peakHold = micros;
  UpdatePeakHoldDurations();
}

void MetersView::UpdatePeakHoldDurations() {
  for (MetersColumn* c : GetColumns()) {
    if (c->GetMeter() != nullptr) c->GetMeter()->SetPeakHoldIndicatorDuration(_peakHold);
  }
}

void MetersView::MeterClickedSlot() {
  // The sender is the meter itself, reached through its subscriber base. Without a subscription
  // there is no address to read an index from.
  auto* meter = dynamic_cast<SingleAddressSubscriber*>(sender());
  if ((meter == nullptr) || !meter->IsSubscribed()) return;
  const ControlPointAddress& a = meter->GetSubscribedAddress();
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    // The first slot holding zero or more is sent as the index and negative slots are passed over.
    // An address without such a slot sends nothing.
    if (a[i] >= 0) {
      emit MeterClicked(a[i]);
      return;
    }
  }
}

void MetersView::resizeEvent(QResizeEvent* e) {
  VexoPageView::resizeEvent(e);
  // The label size depends on the width of the view, and the height of the peak readout on the
  // width of the strips, so each is refreshed only while it is shown.
  if (_show[4]) InvalidateCellFontSize();
  if (_show[3]) RepaintHeader();
}

// Starts the delay for a new shared label size. Further calls while a deadline is pending are
// dropped rather than extending it, so a burst of changes, such as many columns reporting new
// text, costs one calculation about 100 ms after the first.
void MetersView::InvalidateCellFontSize() {
  if (_deadline != kNoDeadline) return;
  _deadline = Now() + kLabelSizeDelayMicros;
  DoCellResizeCheck();
}

void MetersView::DoCellResizeCheckTimer() {
  // Cleared before the check, so that a timer which fired too early by Now() can be armed again.
  _timerArmed = false;
  DoCellResizeCheck();
}

// Does nothing without a deadline, arms one timer while the deadline lies ahead, and works out the
// size once it has passed.
void MetersView::DoCellResizeCheck() {
  if (_deadline == kNoDeadline) return;
  const uint64 now = Now();
  if (now < _deadline) {
    if (!_timerArmed) {
      _timerArmed = true;
      // The remaining microseconds are rounded down to milliseconds and one is added, so the timer
      // does not fire just short of the deadline. A full delay of 100000 gives 101 ms.
      QTimer::singleShot(static_cast<int>((_deadline - now) / 1000 + 1), this,
                         &MetersView::DoCellResizeCheckTimer);
    }
    return;
  }
  // Reset before the work, so a change that arrives from now on starts a new delay instead of
  // being dropped.
  _deadline = kNoDeadline;
  const QList<MetersColumn*> columns = GetColumns();
  // Without strips there is nothing to size (and no width to share out).
  if (columns.isEmpty()) return;
  // The width is shared out evenly less 4 pixels: 800 pixels and 16 columns give 50 - 4 = 46. A
  // very narrow view would go below zero and is held at 0.
  int size = std::max(0, width() / static_cast<int>(columns.size()) - 4);
  // At 8 or less the meters are not asked to reduce the size further, and the value is applied as
  // it is.
  if (size > 8) {
    for (int i = static_cast<int>(columns.size()) - 1; i >= 0; i--) {
      LabelledDecibelsMeterWidget* m = columns[i]->GetMeter();
      if (m != nullptr) m->ReduceFontSizeIfNecessary(size);
    }
  }
  // A second pass, because the size is final only after the last meter has been asked; this way
  // all labels share one size.
  for (MetersColumn* c : columns) {
    if (c->GetMeter() != nullptr) c->GetMeter()->SetFixedLabelFontSize(size);
  }
}

static const char kPeakHoldField[] = "mtv_pk";

status_t MetersView::SaveToArchive(korvel::Message& archive) const {
  if (archive.AddInt64(kPeakHoldField, static_cast<int64>(_peakHold)) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  return VexoPageView::SaveToArchive(archive);
}

status_t MetersView::SetFromArchive(const korvel::Message& archive) {
  // The base class status is what the caller gets, but the peak hold time is set whether or not
  // the base succeeded.
  const status_t r = VexoPageView::SetFromArchive(archive);
  int64 peak = 0;
  // A missing or negative value gives the default. A negative one must not reach the cast, where
  // -1 would become the largest uint64 and the hold would practically never end.
  _peakHold = ((archive.FindInt64(kPeakHoldField, peak) == korvel::B_NO_ERROR) && (peak >= 0))
                  ? static_cast<uint64>(peak)
                  : kDefaultPeakHoldMicros;
  // Existing meters hold their own copy of the duration and need to be told; new columns ask the
  // view in ReadyToRun.
  UpdatePeakHoldDurations();
  return r;
}

// ---- Column

MetersColumn::MetersColumn(MetersView* view, QWidget* parent)
    : VexoPageStrip(ControlPointAddress(), 0, view->GetMetersStripGateway(),
                    view->GetMetersViewGateway(), view, parent),
      _view(view),
      _mute(this, OrDummy(view->GetMetersViewGateway()), view, 3),
      _isolate(this, OrDummy(view->GetMetersViewGateway()), view, 3) {}

MetersColumn::~MetersColumn() {
  // Both subscribers were given this column as their target. They are detached first, so they do
  // not call back into a column that is being destroyed.
  _mute.SetTarget(nullptr);
  _isolate.SetTarget(nullptr);
}

// Builds the peak readout above the meter and subscribes meter, mute and isolate. The view's
// current display flags are copied at the end, when the layout and both widgets they act on exist.
void MetersColumn::ReadyToRun() {
  VexoPageStrip::ReadyToRun();
  QBoxLayout* layout = NewVBoxLayout(this, -1, -1);
  short c = _view->GetCategory()[0];
  // Columns of a listen category take their meter, mute and isolate points from Aux.
  if (c == kz::Listen) c = kz::Aux;
  _peakLabel = new PeakValueLabel(this);
  SetPaletteBackgroundColor(_peakLabel, QColor(Qt::black), false);
  _peakLabel->setAlignment(Qt::AlignCenter);
  // The width of the text is ignored, so a long peak value cannot widen the column;
  // UpdateLabelSize sets the fixed height.
  _peakLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(_peakLabel, 0);
  _meter = new LabelledDecibelsMeterWidget(true, OrDummy(GetOwnGateway()), _view, this);
  _meter->setObjectName(QStringLiteral("meter"));
  _meter->SetFixedLabelFontSize(0);
  _meter->SetColorRangeInfo(GetDecibelColorRangeInfo());
  MastersColumn::SetupItem(_meter, ControlPointAddress(c, kz::Meter), GetMeterDecibelsNormalizer(),
                           -1);
  layout->addWidget(_meter, 20);
  connect(_meter, &VexoMeterWidget::MeterClicked, _view, &MetersView::MeterClickedSlot);
  connect(_meter, &DecibelsMeterWidget::PeakValueChanged, this, &MetersColumn::PeakValueChanged);
  connect(_meter, &LabelledDecibelsMeterWidget::TextChanged, this, &MetersColumn::TextChanged);
  const ControlPointValueNormalizerRef none;
  MastersColumn::SetupItem(&_mute, ControlPointAddress(c, kz::Mute), none, -1);
  MastersColumn::SetupItem(&_isolate, ControlPointAddress(c, kz::Isolate), none, -1);
  _meter->SetShowLevel(_view->IsShowLevels());
  _meter->SetShowCompression(_view->IsShowCompression());
  _meter->SetShowPeakHold(_view->IsShowPeakHold());
  _meter->SetShowLabel(_view->IsShowLabels());
  _meter->SetPeakHoldIndicatorDuration(_view->GetPeakHoldDuration());
  // Stored directly rather than through SetShowPeakValue, since UpdatePeakLabel runs once below
  // with everything in place.
  _showPeakValue = _view->IsShowPeakValue();
  SetShowTabletFeedback(_view->IsShowTabletFeedback());
  UpdatePeakLabel();
}

void MetersColumn::ControlPointValueUpdated(const ControlPointAddress& address,
                                            const ControlPointValue& value) {
  // Changes of mute and isolate end here, as they affect nothing but the rim. Other addresses go
  // on to the base strip.
  if ((_mute.IsSubscribed() && (address == _mute.GetSubscribedAddress())) ||
      (_isolate.IsSubscribed() && (address == _isolate.GetSubscribedAddress()))) {
    UpdateRim();
    return;
  }
  VexoPageStrip::ControlPointValueUpdated(address, value);
}

void MetersColumn::UpdateRim() {
  const ControlPointValue& m = _mute.GetRawValue();
  const ControlPointValue& i = _isolate.GetRawValue();
  // The type is tested before the value is read, so a point that has no value yet counts as not
  // muted or not isolated.
  const bool muted = (m.GetType() == CPV_TYPE_BOOL) && m.GetBool();
  const bool isolated = (i.GetType() == CPV_TYPE_INT32) && (i.GetInt32() > 0);
  // Both states give white, mute alone red, isolate alone yellow and neither black. An isolate
  // value of 2 counts like 1, while 0 or a negative one is off.
  Qt::GlobalColor c = Qt::black;
  if (muted && isolated) {
    c = Qt::white;
  } else if (muted) {
    c = Qt::red;
  } else if (isolated) {
    c = Qt::yellow;
  }
  // The column's own background is coloured; it shows as a rim through the 3 pixel margin that
  // SetShowTabletFeedback puts around the contents.
  SetPaletteBackgroundColor(this, ForColorSet(QColor(c)), false);
}

// Turns the rim and the two subscriptions that feed it on or off together. It can be called before
// ReadyToRun, when there is no layout; ReadyToRun calls it again with the view's flag.
void MetersColumn::SetShowTabletFeedback(bool on) {
  const int margin = on ? 3 : 0;
  if (layout() != nullptr) layout()->setContentsMargins(margin, margin, margin, margin);
  if (on) {
    _mute.ClearDisableBit(kFeedbackOffBit);
    _isolate.ClearDisableBit(kFeedbackOffBit);
    // The rim is drawn from the values held now, without waiting for the next change of either
    // point.
    UpdateRim();
  } else {
    UnsetPalette(this);
    _mute.SetDisableBit(kFeedbackOffBit);
    _isolate.SetDisableBit(kFeedbackOffBit);
  }
}

void MetersColumn::SetShowPeakValue(bool on) {
  _showPeakValue = on;
  UpdatePeakLabel();
}

void MetersColumn::UpdatePeakLabel() {
  if ((_peakLabel == nullptr) || (_meter == nullptr)) return;
  const bool visible = _showPeakValue && _meter->IsShowPeakHold();
  _peakLabel->setVisible(visible);
  // Text and colour are filled in after the label is made visible, because PeakValueChanged
  // returns early while it is hidden.
  if (visible) PeakValueChanged(_meter->GetPeakLevel());
}

void MetersColumn::PeakValueChanged(float dB) {
  // isHidden() is true only for a label hidden explicitly or not yet shown, so the text stays
  // current while just a parent window is out of sight.
  if ((_peakLabel == nullptr) || _peakLabel->isHidden()) return;
  // Levels of -90 dB or less leave the readout blank; above that the value is rounded to whole
  // decibels, so -12.4 shows as -12.
  if (dB > -90.0f) {
    _peakLabel->setText(QString::asprintf("%.0f", static_cast<double>(dB)));
    SetPaletteForegroundColor(_peakLabel, _meter->GetPeakColor());
  } else {
    _peakLabel->setText(QString());
  }
}

void MetersColumn::UpdateLabelSize(int width) {
  if (_peakLabel == nullptr) return;
  const int strips = static_cast<int>(_view->GetColumns().size());
  // The text size follows the average strip width, not this column's own width, so readouts side
  // by side get the same size and their meters start at the same height.
  const int s = (strips > 0) ? _view->GetStripsHolderWidth() / strips : 0;
  // Half the strip width, kept between 8 and 35 pixels: 800 pixels over 16 strips give 50 and so
  // 25, while 4 strips give 100 and stop at 35.
  const int pixels = std::min(35, std::max(8, s / 2));
  QFont f = _peakLabel->font();
  f.setPixelSize(pixels);
  _peakLabel->setFont(f);
  _peakLabel->SetHint(QSize(width, pixels));
  _peakLabel->setFixedHeight(pixels);
  if (layout() != nullptr) layout()->invalidate();
}

void MetersColumn::resizeEvent(QResizeEvent* e) {
  VexoPageStrip::resizeEvent(e);
  UpdateLabelSize(width());
}

void MetersColumn::showEvent(QShowEvent* e) {
  VexoPageStrip::showEvent(e);
  // Lifts only the bit that hideEvent set; tablet feedback being off is recorded separately by
  // SetShowTabletFeedback.
  _mute.ClearDisableBit(kButtonHiddenBitIndex);
  _isolate.ClearDisableBit(kButtonHiddenBitIndex);
}

void MetersColumn::hideEvent(QHideEvent* e) {
  VexoPageStrip::hideEvent(e);
  // A hidden column has no rim to draw, so its mute and isolate subscribers are disabled until it
  // is shown again.
  _mute.SetDisableBit(kButtonHiddenBitIndex);
  _isolate.SetDisableBit(kButtonHiddenBitIndex);
}

// ---- Header

MetersHeaderStrip::MetersHeaderStrip(IControlPointValueUpdateGateway* stripGateway,
                                     IControlPointValueUpdateGateway* viewGateway, QWidget* parent)
    : VexoPageStrip(ControlPointAddress(), 0, stripGateway, viewGateway, nullptr, parent) {
  QBoxLayout* layout = NewVBoxLayout(this, -1, -1);
  // Starts with a scale that has no meter to follow; SetExample replaces it once the first column
  // exists.
  _axis = new AxisLabelsWidget(nullptr, false, 1, this);
  SetPaletteBackgroundColor(_axis, QColor(Qt::black), true);
  layout->addWidget(_axis);
}

// Makes the scale follow the given column, or none for null. The axis widget is replaced as a
// whole, since its meter and readout are passed in through the constructor.
void MetersHeaderStrip::SetExample(MetersColumn* column) {
  // The former example must no longer report its destruction here, or ExampleDestroyed would clear
  // the new one.
  if (_example != nullptr) disconnect(_example, nullptr, this, nullptr);
  _example = column;
  if (column != nullptr)
    connect(column, &QObject::destroyed, this, &MetersHeaderStrip::ExampleDestroyed);
  // The scale lines up with the example's meter below its peak readout.
  auto* fresh = new AxisLabelsWidget((column != nullptr) ? column->GetMeter() : nullptr, false, 1,
                                     this, (column != nullptr) ? column->GetPeakLabel() : nullptr);
  SetPaletteBackgroundColor(fresh, QColor(Qt::black), true);
  delete layout()->replaceWidget(_axis, fresh);  // the old item is ours to delete
  delete _axis;
  _axis = fresh;
  update();
}

void MetersHeaderStrip::ExampleDestroyed() {
  _example = nullptr;
  // The scale must let go of the meter, which goes away together with the column.
  if (_axis != nullptr) _axis->SetProvider(nullptr);
}

// ---- Tablet controls

TabletControlsView::TabletControlsView(IControlPointValueUpdateGateway* gateway, short category,
                                       QWidget* parent)
    : QWidget(parent),
      IControlPointValueSubscriber(gateway, false),
      _gateway(gateway),
      _category(category) {
  QBoxLayout* layout = NewHBoxLayout(this, 2, 2);
  // A button's position is its mode number: SetCurrentMode uses the same order for its colours,
  // and MeterClicked for its cases.
  static const char* const kLabels[4] = {"&SHOW EQ", "M&UTE", "SHOW S&TRIP", "&ISOLATE"};
  for (int i = 0; i < 4; i++) {
    auto* b = new QToolButton(this);
    b->setText(tr(kLabels[i]));
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    connect(b, &QToolButton::toggled, this, &TabletControlsView::ButtonToggled);
    layout->addWidget(b);
    _buttons[i] = b;
  }
  // Needs all four buttons, so it comes after the loop that fills _buttons.
  SetCurrentMode(0);
}

IControlPointValueUpdateGateway* TabletControlsView::Gateway() const { return OrDummy(_gateway); }

uint32 TabletControlsView::GetProcessingWindowType(short category) {
  const uint32 t = GetEQWindowTypeFor(category);
  // A category without an EQ window type of its own gets the type '0', as in GetStripWindowType.
  return (t != 0) ? t : WindowTypeCode('0');
}

uint32 TabletControlsView::GetStripWindowType(short category) {
  switch (category) {
    case kz::Input:
      return WindowTypeCode('@');
    case kz::Output:
      return WindowTypeCode('3');
    case kz::Aux:
      return WindowTypeCode('4');
    default:
      return WindowTypeCode('0');
  }
}

void TabletControlsView::SetCurrentMode(uint32 mode) {
  // setChecked raises toggled, which leads to ButtonToggled. The counter makes that return at
  // once, so the mode is not set again from inside this loop.
  _reentry++;
  // Keeps the mode within 0 to 3 and so within the button array; 5 would become 1.
  _mode = mode & 3;
  static const QColor kColors[4] = {QColor(Qt::cyan), QColor(Qt::red), QColor(255, 192, 96),
                                    QColor(Qt::yellow)};
  for (uint32 i = 0; i < 4; i++) {
    _buttons[i]->setChecked(i == _mode);
    if (i == _mode) {
      SetButtonColor(_buttons[i], ForColorSet(kColors[i]), nullptr);
    } else {
      UnsetPalette(_buttons[i]);
    }
  }
  emit CurrentModeChanged();
  _reentry--;
}

void TabletControlsView::ButtonToggled() {
  if (_reentry > 0) return;
  for (uint32 i = 0; i < 4; i++) {
    // The mode is set whichever way the button went. A click on the button already down unchecks
    // it, and SetCurrentMode checks it again, so one of the four stays down.
    if (sender() == _buttons[i]) SetCurrentMode(i);
  }
}

void TabletControlsView::MeterClicked(int16 index) {
  // Clicks on meters act only while the tablet controls are shown; otherwise they are ignored.
  if (isHidden()) return;
  switch (_mode) {
    case 0:
      emit ShowWindowForTablet(GetProcessingWindowType(_category), index);
      break;
    case 1:
      // Mute is toggled as a bool and isolate below as an int32, the same types
      // MetersColumn::UpdateRim expects.
      ToggleControlPoint(ControlPointAddress(_category, kz::Mute, index), false);
      break;
    case 2:
      emit ShowWindowForTablet(GetStripWindowType(_category), index);
      break;
    default:
      ToggleControlPoint(ControlPointAddress(_category, kz::Isolate, index), true);
      break;
  }
}

// The toggled value: an inverted bool, or an int32 that is 1 for 0 (or no int32), else 0.
static ControlPointValue Toggled(const ControlPointValue* current, bool asInteger) {
  if (!asInteger) {
    return MakeBoolValue(
        !((current != nullptr) && (current->GetType() == CPV_TYPE_BOOL) && current->GetBool()));
  }
  const bool zero =
      (current == nullptr) || (current->GetType() != CPV_TYPE_INT32) || (current->GetInt32() == 0);
  return MakeInt32Value(zero ? 1 : 0);
}

static const char kToggleTag[] = "toggle";

// Flips a point at once when the gateway holds its value. Otherwise it requests the value, and
// ControlPointValuesRequestResultsReturned does the flip when the answer arrives.
void TabletControlsView::ToggleControlPoint(const ControlPointAddress& address, bool asInteger) {
  IControlPointValueUpdateGateway* gw = Gateway();
  // Like every other control: only with the right to set this point.
  if (!gw->IsAccessAllowed(0, &address)) return;
  if (const ControlPointValue* v = gw->GetSubscribedLocalValue(address)) {
    SingleValueSet value(Toggled(v, asInteger));
    (void)gw->SetControlPointValues(SingleAddressSet(address), value, nullptr, 0);
    return;
  }
  ListAddressSet* set = new (std::nothrow) ListAddressSet;
  if (set == nullptr) return;
  // The reference takes the set over before the address is added, so the early return below
  // releases it.
  const ControlPointAddressSetRef request(set);
  if (set->AddAddress(address) != korvel::B_NO_ERROR) return;
  (void)gw->RequestControlPointValues(korvel::String(kToggleTag), request, 0, this);
}

void TabletControlsView::ControlPointValuesRequestResultsReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  // Answers under another tag belong to some other request and are left alone.
  if ((tag != kToggleTag) || (addresses == nullptr) || (values == nullptr)) return;
  AddressValueTable answers;
  // One point was asked for; a longer answer is not ours to act on in full.
  (void)UnpackAddressValuePairs(*addresses, *values, answers, 4);
  IControlPointValueUpdateGateway* gw = Gateway();
  // The batch is closed after the loop; a point without access is skipped with continue, so the
  // end call is still reached.
  gw->BeginGatewayOperationBatch(korvel::String());
  for (auto it = answers.GetIterator(); it.HasData();) {
    const ControlPointAddress address = *it.GetNextKey();
    const ControlPointValue* current = it.GetNextValue();
    // The right to set the point is tested again, since it may have changed between the request
    // and the answer.
    if (!gw->IsAccessAllowed(0, &address)) continue;
    // The request does not carry the asInteger choice, so the type of the answer decides: true
    // becomes false, and an int32 of 1 becomes 0.
    const bool isBool = (current != nullptr) && (current->GetType() == CPV_TYPE_BOOL);
    SingleValueSet value(Toggled(current, !isBool));
    (void)gw->SetControlPointValues(SingleAddressSet(address), value, this, 0);
  }
  (void)gw->EndGatewayOperationBatch();
}

static const char kTabletModeField[] = "tcv_mode";

status_t TabletControlsView::SaveToArchive(korvel::Message& archive) const {
  return archive.AddInt32(kTabletModeField, static_cast<int32>(_mode));
}

void TabletControlsView::SetFromArchive(const korvel::Message& archive) {
  int32 mode = 0;
  // A missing or out of range mode falls back to 0. Without the range test, SetCurrentMode would
  // wrap a value such as 6 to mode 2.
  if ((archive.FindInt32(kTabletModeField, mode) != korvel::B_NO_ERROR) || (mode < 0) || (mode > 3))
    mode = 0;
  SetCurrentMode(static_cast<uint32>(mode));
}

// ---- Window

// The Display menu's entries: archive key, text, default, aux window only.
struct DisplayEntry {
  const char* key;
  const char* text;
  bool on;
  bool auxOnly;
};
static const DisplayEntry kDisplayEntries[9] = {
    {"mt_ax", "Show Aux Meters", true, true},
    {"mt_pf", "Show PFL/AFL Meters", false, true},
    {"mt_sl", "Show Meter Levels", true, false},
    {"mt_sc", "Show Compression", true, false},
    {"mt_sh", "Show Peak Hold", true, false},
    {"mt_sv", "Show Peak Hold Text", false, false},
    {"mt_sb", "Show Labels", true, false},
    {"mt_st", "Show Tablet Controls", false, false},
    {"mt_sp", "Show Page Group Controls", false, false},
};
// Indices into kDisplayEntries, kSlots and _actions. The order has to be the same in all of them,
// and a new entry also changes their size of 9.
enum DisplayIndex {
  kAux,
  kListen,
  kLevels,
  kCompression,
  kPeakHold,
  kPeakText,
  kLabels,
  kTablet,
  kPageGroups
};

MetersWindow::MetersWindow(uint32 typeCode, short category,
                           const korvel::Queue<korvel::String>& arguments,
                           uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags)
    : VexoStandardWindow(typeCode, arguments, availableTypesMask, parent, flags),
      _category(category) {
  _menu = new QMenu(this);
  using Slot = void (MetersWindow::*)();
  static const Slot kSlots[9] = {
      &MetersWindow::ToggleShowAuxEnabled,       &MetersWindow::ToggleShowPFLAFLEnabled,
      &MetersWindow::ToggleShowLevelsEnabled,    &MetersWindow::ToggleShowCompressionEnabled,
      &MetersWindow::ToggleShowPeakHoldEnabled,  &MetersWindow::ToggleShowPeakValueEnabled,
      &MetersWindow::ToggleShowLabelsEnabled,    &MetersWindow::ToggleShowTabletControlsEnabled,
      &MetersWindow::ToggleShowPageGroupsEnabled};
  auto add = [&](int i) {
    QAction* a = _menu->addAction(tr(kDisplayEntries[i].text));
    a->setCheckable(true);
    a->setChecked(kDisplayEntries[i].on);
    // triggered comes from the user choosing the entry and not from setChecked, so restoring an
    // archive does not run the toggle slots.
    connect(a, &QAction::triggered, this, kSlots[i]);
    _actions[i] = a;
  };
  // The other categories get no actions for these two, so their places in _actions stay empty and
  // users of the array have to test for null.
  if (category == kz::Aux) {
    add(kAux);
    add(kListen);
    _menu->addSeparator();
  }
  // The menu order differs from the table order; it is the index, not the position in the menu,
  // that ties an action to its key and slot.
  for (int i : {kLevels, kCompression, kLabels, kPeakHold, kPeakText}) add(i);
  QAction* peak =
      _menu->addAction(tr("Set Peak Hold Duration") + GetSpecialChar(11, _menu->fontMetrics()));
  connect(peak, &QAction::triggered, this, [this] { ChangePeakHoldDuration(); });
  _menu->addSeparator();
  add(kTablet);
  add(kPageGroups);
}

MetersWindow::~MetersWindow() {
  // The widgets unregister from the window's gateways, which the standard window destroys first.
  if (_peakDialog) delete _peakDialog.data();
  // The page group view was constructed with a pointer to _view, so it is deleted before the view.
  delete _pageGroups;
  _pageGroups = nullptr;
  delete _tablet;
  _tablet = nullptr;
  delete _view;
  _view = nullptr;
}

// Returns null for an unknown key, and for the aux and PFL/AFL keys in a window of another
// category.
QAction* MetersWindow::GetDisplayAction(const char* key) const {
  for (int i = 0; i < 9; i++) {
    if (qstrcmp(kDisplayEntries[i].key, key) == 0) return _actions[i];
  }
  return nullptr;
}

MetersView* MetersWindow::CreateMetersView(QWidget* parent) {
  return new MetersView(ControlPointAddress(_category), GetHostControlPointGateway(),
                        GetMixerGatewayOrDummy(), parent);
}

// Creates the view first, because the page group view needs it and its clicks are connected to the
// tablet controls. The menu states, which exist since the constructor, are applied at the end.
void MetersWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  QWidget* content = GetContentArea();
  QBoxLayout* layout = NewVBoxLayout(content, -1, -1);
  _view = CreateMetersView(content);
  _view->SetPagingKeys(Qt::Key_F7, Qt::Key_F8, 0, 0);
  _view->InstallKeyPressEventFilter(this);
  // With a stretch of 10 against 0 for the two control rows, the meters take the spare height.
  layout->addWidget(_view, 10);
  connect(_view, &VexoPageView::VisiblePagesChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  _tablet = new TabletControlsView(GetMixerGatewayOrDummy(), _category, content);
  connect(_tablet, &TabletControlsView::CurrentModeChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  connect(_tablet, &TabletControlsView::ShowWindowForTablet, this,
          &MetersWindow::ShowWindowForTablet);
  connect(_view, &MetersView::MeterClicked, _tablet, &TabletControlsView::MeterClicked);
  layout->addWidget(_tablet, 0);
  _pageGroups = new PageGroupView(GetMixerGatewayOrDummy(), _view, false, content);
  connect(_pageGroups, &PageGroupView::PageGroupSettingsChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  layout->addWidget(_pageGroups, 0);
  InsertUserMenu(tr("&Display"), _menu);
  UpdateMeteringMode();
}

// The second argument stands in for an action this window does not have.
static bool Checked(QAction* a, bool otherwise) {
  return (a != nullptr) ? a->isChecked() : otherwise;
}

// Brings the widgets in line with the menu. It can be repeated freely, as SetShowFlags and
// SetCategory skip what has not changed, and it does nothing before ReadyToRun has made the view.
void MetersWindow::UpdateMeteringMode() {
  if (_view == nullptr) return;
  if (_tablet != nullptr) _tablet->setVisible(Checked(_actions[kTablet], false));
  if (_pageGroups != nullptr) _pageGroups->setVisible(Checked(_actions[kPageGroups], false));
  _view->SetShowFlags(Checked(_actions[kLevels], true), Checked(_actions[kCompression], true),
                      Checked(_actions[kPeakHold], true), Checked(_actions[kPeakText], false),
                      Checked(_actions[kLabels], true), Checked(_actions[kTablet], false));
  // Only the aux window can switch its category; the others keep the one given to
  // CreateMetersView.
  if (_category != kz::Aux) return;
  const bool aux = Checked(_actions[kAux], true), listen = Checked(_actions[kListen], false);
  // Stays empty when both entries are off, so the view is then given an empty category.
  ControlPointAddress category;
  if (aux && listen) {
    category = ControlPointAddress(kz::Aux, kz::Listen);
  } else if (aux) {
    category = ControlPointAddress(kz::Aux);
  } else if (listen) {
    category = ControlPointAddress(kz::Listen);
  }
  _view->SetCategory(category);
}

// Shared by the menu slots: the new state is shown first, then an upload of the window state is
// requested.
void MetersWindow::Toggled() {
  UpdateMeteringMode();
  RequestDelayedWindowStateUpload();
}

void MetersWindow::ToggleShowAuxEnabled() { Toggled(); }
void MetersWindow::ToggleShowPFLAFLEnabled() { Toggled(); }
void MetersWindow::ToggleShowLevelsEnabled() { Toggled(); }
void MetersWindow::ToggleShowCompressionEnabled() { Toggled(); }
void MetersWindow::ToggleShowPeakHoldEnabled() { Toggled(); }
void MetersWindow::ToggleShowPeakValueEnabled() { Toggled(); }
void MetersWindow::ToggleShowLabelsEnabled() { Toggled(); }
void MetersWindow::ToggleShowPageGroupsEnabled() { Toggled(); }
void MetersWindow::ToggleShowTabletControlsEnabled() { Toggled(); }

void MetersWindow::SetViewColumn(uint32 column) {
  if (_view != nullptr)
    _view->SetPagerFirstVisibleIndex(_view->GetPrimaryPager(), static_cast<int32>(column));
}

static constexpr uint32 kViewIndicesMessage = korvel::FourCC("Crew");

void MetersWindow::ShowWindowForTablet(uint32 winType, int16 colIdx) {
  korvel::MessageRef msg;
  // A negative index still opens the window, just without a message saying which column to show.
  if (colIdx >= 0) {
    msg = korvel::MessageRef(new (std::nothrow) korvel::Message(kViewIndicesMessage));
    if (!msg() || (msg()->AddInt32("colidx", colIdx) != korvel::B_NO_ERROR)) return;
  }
  ShowHideWindowType(3, static_cast<int>(winType), msg, true, true);
}

void MetersWindow::ChangePeakHoldDuration() {
  // One dialog at a time: while it is open, choosing the menu entry again does nothing.
  if (_peakDialog || (_view == nullptr)) return;
  // The overload is named through SLOT as text and matched at run time, so renaming it or changing
  // its parameters would still compile but break the connection.
  _peakDialog = OpenPeakHoldDialog(this, SLOT(ChangePeakHoldDuration(int, const QString&)),
                                   _view->GetPeakHoldDuration());
}

void MetersWindow::ChangePeakHoldDuration(int which, const QString& s) {
  // Only button 1 accepts the entered text; any other answer leaves the duration as it was.
  if ((which != 1) || (_view == nullptr)) return;
  _view->SetPeakHoldDuration(ParsePeakHoldMillis(s));
  RequestDelayedWindowStateUpload();
}

static const char kTabletField[] = "mt_tc";
static const char kPageGroupsField[] = "mt_pg";

// Stops at the first field that cannot be added. Parts that do not exist, such as the aux entries
// in other windows or the widgets before ReadyToRun, are left out without an error.
status_t MetersWindow::SaveToArchive(korvel::Message& archive) const {
  if (VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (int i = 0; i < 9; i++) {
    if ((_actions[i] != nullptr) &&
        (archive.AddBool(kDisplayEntries[i].key, _actions[i]->isChecked()) != korvel::B_NO_ERROR))
      return korvel::B_ERROR;
  }
  // The view writes into the same message as the menu flags, so their field names must differ; the
  // tablet controls get a message of their own.
  if ((_view != nullptr) && (_view->SaveToArchive(archive) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  if (_tablet != nullptr) {
    korvel::MessageRef t(new (std::nothrow) korvel::Message());
    if (!t() || (_tablet->SaveToArchive(*t()) != korvel::B_NO_ERROR) ||
        (archive.AddMessage(kTabletField, t) != korvel::B_NO_ERROR))
      return korvel::B_ERROR;
  }
  if ((_pageGroups != nullptr) &&
      (_pageGroups->SaveToArchiveField(archive, kPageGroupsField) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

// Restores the menu, then the widgets, then shows the result. Fields missing from the archive
// return to their defaults instead of keeping the present state.
status_t MetersWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  for (int i = 0; i < 9; i++) {
    if (_actions[i] == nullptr) continue;
    bool on = kDisplayEntries[i].on;
    if (archive.FindBool(kDisplayEntries[i].key, on) != korvel::B_NO_ERROR)
      on = kDisplayEntries[i].on;
    _actions[i]->setChecked(on);
  }
  status_t r = korvel::B_NO_ERROR;
  // A failure in the view is kept for the return value, but the remaining parts are still
  // restored.
  if (_view != nullptr) r = _view->SetFromArchive(archive);
  if (_tablet != nullptr) {
    korvel::MessageRef t;
    if ((archive.FindMessage(kTabletField, t) == korvel::B_NO_ERROR) && t()) {
      _tablet->SetFromArchive(*t());
    } else {
      _tablet->SetCurrentMode(0);
    }
  }
  if (_pageGroups != nullptr) _pageGroups->SetFromArchiveField(archive, kPageGroupsField);
  // Needed here because setChecked above does not raise triggered, so nothing else would carry the
  // restored check marks to the widgets.
  UpdateMeteringMode();
  return r;
}

// ---- Factory

void InstallMetersWindowCreators() {
  (void)SetDefaultVexoWindowCreator(
      kInputMetersWindowType, &NewVexoWindowOf<MetersWindowOf<kInputMetersWindowType, kz::Input>>);
  (void)SetDefaultVexoWindowCreator(
      kOutputMetersWindowType,
      &NewVexoWindowOf<MetersWindowOf<kOutputMetersWindowType, kz::Output>>);
  (void)SetDefaultVexoWindowCreator(
      kAuxMetersWindowType, &NewVexoWindowOf<MetersWindowOf<kAuxMetersWindowType, kz::Aux>>);
}

}  // namespace vexo
