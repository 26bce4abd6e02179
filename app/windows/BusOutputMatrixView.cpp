/*
 * Shows and edits a bus-by-output matrix in which the current mode chooses whether the cells stand
 * for levels, wait times or fade times. A mode change re-addresses the existing cells within
 * gateway batches, and cells made later read the mode when they are created. The menu commands
 * build address sets from the view's index lists, drop the addresses that may not be set and send
 * the rest. The cells share one draw font, refitted once changes in size or count have paused for
 * 250 ms. The header adds a corner with the master select buttons.
 */
#include "app/windows/BusOutputMatrixView.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/MasterSelectToggleButtonWidget.h"
#include "app/widgets/TextWidgetSetups.h"
#include "app/windows/SelectWatcherTextWidget.h"
#include "app/windows/VexoPagerWidget.h"
#include "korvel/system/Time.h"

namespace vexo {

// Key of the mode in the archive. With another name, archives already saved would load without a
// mode and end in mode 0.
const char* const kMatrixModeField = "matmode";

namespace {

constexpr uint64 kNoDeadline = ~uint64(0);
constexpr uint64 kFontFitDelay = 250000;  // microseconds after the last change
const QString kCellFontTemplate = QStringLiteral("-88.88");
constexpr float kClearedLevel = -90.0f;
// Right 0: set control points.
constexpr int32 kSetControlPointsRight = 0;

ControlPointAddress SlotDelta(uint32 slot) {
  ControlPointAddress a;
  a.SetSlot(slot, 1);
  return a;
}

// The crosspoint prefix of a mode; empty for an unknown one.
ControlPointAddress ModePrefix(unsigned long mode) {
  // The prefix lengths differ: levels take 3 slots, waits and fades 4. Callers therefore place the
  // bus at slot GetSignificantLength() and the output one after it, and read a length of 0 as an
  // unknown mode.
  switch (mode) {
    case kMatrixModeLevels: return ControlPointAddress(kz::Bus, kz::Output, kz::Level);
    case kMatrixModeWaits: return ControlPointAddress(kz::WaitTime, kz::Bus, kz::Output, kz::Level);
    case kMatrixModeFades: return ControlPointAddress(kz::FadeTime, kz::Bus, kz::Output, kz::Level);
    default: return ControlPointAddress();
  }
}

// The block of prefix followed by one slot per range set; false when a slot cannot be added or
// a range set is empty (an empty slot would stand for every index).
bool MakeBlock(const ControlPointAddress& prefix, std::initializer_list<const IndexRangeSet*> sets,
               IndexedBlockAddressSet& out) {
  if (out.SetFromControlPointAddress(prefix) != korvel::B_NO_ERROR) return false;
  for (const IndexRangeSet* s : sets) {
    if (s->IsEmpty() || (out.GetSlots().AddTail(*s) != korvel::B_NO_ERROR)) return false;
  }
  return true;
}

}  // namespace

// ---- The view

BusOutputMatrixView::BusOutputMatrixView(IControlPointValueUpdateGateway* stripGateway,
                                         IControlPointValueUpdateGateway* viewGateway,
                                         QWidget* parent)
    : MatrixView(ControlPointAddress(kz::Bus, kz::Output, kz::Level), stripGateway, viewGateway,
                 kMatrixViewHorizontalPager | kMatrixViewVerticalPager, 8, 32, 8, 32, parent) {
  connect(this, &VexoPageView::NumStripsChanged, this,
          &BusOutputMatrixView::InvalidateCellFontSize);
  connect(this, &VexoPageView::NumCellsPerStripChanged, this,
          &BusOutputMatrixView::InvalidateCellFontSize);
}

IControlPointValueUpdateGateway* BusOutputMatrixView::ViewGatewayOrDummy() const {
  return (GetMatrixOwnGateway() != nullptr) ? GetMatrixOwnGateway() : GetDummyMixerGateway();
}

IControlPointValueUpdateGateway* BusOutputMatrixView::StripGatewayOrDummy() const {
  return (GetMatrixStripGateway() != nullptr) ? GetMatrixStripGateway() : GetDummyMixerGateway();
}

VexoPageStrip* BusOutputMatrixView::CreateStrip(QWidget* parent) {
  return new BusOutputMatrixStrip(this, parent);
}

VexoPageStrip* BusOutputMatrixView::CreateHeaderStrip(QWidget* parent) {
  _header = new BusOutputMatrixHeaderStrip(this, parent);
  return _header;
}

QMenu* BusOutputMatrixView::CreateDisplayMenu() {
  _displayMenu = new QMenu(this);
  struct Entry {
    QString text;
    QKeySequence key;
    void (BusOutputMatrixView::*slot)();
  };
  const Entry entries[3] = {
      {tr("Show Levels"), QKeySequence(tr("Ctrl+L", "Matrix|Levels")),
       &BusOutputMatrixView::ShowLevels},
      {tr("Show Waits"), QKeySequence(tr("Ctrl+J", "Matrix|Waits")),
       &BusOutputMatrixView::ShowWaits},
      {tr("Show Fades"), QKeySequence(tr("Ctrl+K", "Matrix|Fades")),
       &BusOutputMatrixView::ShowFades},
  };
  // The position in the list is the mode number that ModeChangedAux compares with, so the entries
  // must stay in mode order.
  for (int i = 0; i < 3; i++) {
    QAction* a = _displayMenu->addAction(entries[i].text, this, entries[i].slot);
    a->setShortcut(entries[i].key);
    a->setCheckable(true);
    _modeActions[i] = a;
  }
  ModeChangedAux();
  return _displayMenu;
}

QMenu* BusOutputMatrixView::CreateControlMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(tr("Clear Matrix"), this, &BusOutputMatrixView::ClearBusOutputMatrix);
  menu->addAction(tr("Clear Displayed Region"), this, &BusOutputMatrixView::ClearDisplayedRegion);
  menu->addSeparator();
  menu->addAction(tr("Set Diagonal"), this, &BusOutputMatrixView::SetDiagonal);
  menu->addAction(tr("Set Diagonal, Buses, Outputs"), this,
                  &BusOutputMatrixView::SetDiagonalBusesOutputs);
  return menu;
}

void BusOutputMatrixView::SetCurrentMode(unsigned long mode) {
  // A number above the last mode becomes Fades, which keeps ModePrefix from getting one it does
  // not know.
  mode = std::min(mode, kMatrixModeFades);
  if (mode == _mode) return;
  _mode = mode;
  ModeChangedAux();
  emit ModeChanged();
}

void BusOutputMatrixView::ModeChangedAux() {
  for (unsigned long i = 0; i < 3; i++) {
    // An action is null until CreateDisplayMenu has made it, and the mode can be set before that,
    // for example from an archive.
    if (_modeActions[i] != nullptr) _modeActions[i]->setChecked(i == _mode);
  }
  IControlPointValueUpdateGateway* view = ViewGatewayOrDummy();
  IControlPointValueUpdateGateway* strips = StripGatewayOrDummy();
  // Re-addressing touches many cells at once, so both gateways collect the changes in a batch; the
  // one opened first is closed last.
  view->BeginGatewayOperationBatch(korvel::String());
  strips->BeginGatewayOperationBatch(korvel::String());
  const QList<VexoPageStrip*>& all = GetStrips();
  for (int i = all.size() - 1; i >= 0; i--) {
    if (auto* s = dynamic_cast<BusOutputMatrixStrip*>(all[i])) s->ReconfigureCells();
  }
  (void)strips->EndGatewayOperationBatch();
  (void)view->EndGatewayOperationBatch();
}

void BusOutputMatrixView::ClearBusOutputMatrix() { SetAllValues(false, false, _mode); }

void BusOutputMatrixView::ClearDisplayedRegion() { SetAllValues(false, true, _mode); }

void BusOutputMatrixView::SetDiagonal() { SetAllValues(true, false, kMatrixModeLevels); }

void BusOutputMatrixView::SetDiagonalBusesOutputs() {
  SetAllValues(true, false, kMatrixModeLevels);
  SetLevels(kz::Bus, 0, false);
  SetLevels(kz::Output, 1, false);
}

// Clears the chosen block and, for a diagonal, then sets the crosspoints with equal bus and output
// index to 0.0. The clear must go first, or it would wipe the diagonal. A diagonal is refused in
// the other modes, as its value is a level.
void BusOutputMatrixView::SetAllValues(bool diagonal, bool displayedOnly, unsigned long mode) {
  if (diagonal && (mode != kMatrixModeLevels)) return;
  const ControlPointAddress prefix = ModePrefix(mode);
  if (prefix.GetSignificantLength() == 0) return;
  const ControlPointValue cleared =
      (mode == kMatrixModeLevels) ? MakeFloatValue(kClearedLevel) : MakeInt32Value(0);
  const IndexRangeSet buses = MakeIndexRangeSet(0, displayedOnly);
  const IndexRangeSet outputs = MakeIndexRangeSet(1, displayedOnly);
  IndexedBlockAddressSet block;
  if (!MakeBlock(prefix, {&buses, &outputs}, block)) return;
  SetMatrixValues(block, cleared);
  if (!diagonal) return;

  // Both lists ascending, walked together: each bus that has the output of its own index.
  korvel::Queue<int16> b, o;
  if ((buses.UnpackValues(b) != korvel::B_NO_ERROR) ||
      (outputs.UnpackValues(o) != korvel::B_NO_ERROR)) {
    return;
  }
  const uint32 prefixLength = prefix.GetSignificantLength();
  ListAddressSet pairs;
  // j is kept from bus to bus, which relies on the ascending order. With buses 0, 1, 2, 5 and
  // outputs 1, 2, 3, bus 0 finds no partner, 1 and 2 pair up, and bus 5 runs past the end and
  // stops the loop.
  uint32 j = 0;
  for (uint32 i = 0; i < b.GetNumItems(); i++) {
    const int16 bus = b[i];
    if (displayedOnly && !IsDisplayedIndex(0, bus)) continue;
    while ((j < o.GetNumItems()) && (o[j] < bus)) j++;
    if (j >= o.GetNumItems()) break;
    if ((o[j] == bus) && (!displayedOnly || IsDisplayedIndex(1, bus))) {
      // In levels mode the prefix has 3 slots, so bus 2 gives {Bus, Output, Level, 2, 2}.
      ControlPointAddress a(prefix);
      a.SetSlot(prefixLength, bus);
      a.SetSlot(prefixLength + 1, bus);
      if (pairs.AddAddress(a) != korvel::B_NO_ERROR) return;
    }
  }
  SetMatrixValues(pairs, MakeFloatValue(0.0f));
}

void BusOutputMatrixView::SetLevels(int16 keyword, unsigned long dimension, bool displayedOnly) {
  const IndexRangeSet indices = MakeIndexRangeSet(dimension, displayedOnly);
  IndexedBlockAddressSet block;
  if (!MakeBlock(ControlPointAddress(keyword, kz::Level), {&indices}, block)) return;
  SetMatrixValues(block, MakeFloatValue(0.0f));
}

// Sends one value to those addresses of the set that the gateway allows to be changed. The rest
// are dropped silently, so a partly locked matrix is still changed where it may be; with none left
// nothing is sent.
void BusOutputMatrixView::SetMatrixValues(const IControlPointAddressSet& addresses,
                                          const ControlPointValue& value) {
  ControlPointAddressSetIterator it;
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return;
  IControlPointValueUpdateGateway* gateway = ViewGatewayOrDummy();
  ListAddressSet allowed(static_cast<uint32>(std::min<uint64>(addresses.GetWalkSize(), 1u << 20)));
  while (const ControlPointAddress* a = it.GetNextAddress()) {
    if (!gateway->IsAccessAllowed(kSetControlPointsRight, a)) continue;
    if (allowed.AddAddress(*a) != korvel::B_NO_ERROR) return;
  }
  if (allowed.GetSize() == 0) return;
  // The value set is built on the address of this local copy, so the copy must live through the
  // send.
  ControlPointValue v(value);
  SingleReferenceValueSet values(&v);
  (void)gateway->SetControlPointValues(allowed, values, nullptr, 0);
}

// Collects the indices of one dimension, 0 for buses and 1 for outputs, and packs them into
// ranges: 0, 1, 2, 5 becomes 0-2,5. A failure gives an empty set, which MakeBlock rejects, so a
// partial list is not sent.
IndexRangeSet BusOutputMatrixView::MakeIndexRangeSet(unsigned long dimension,
                                                     bool displayedOnly) const {
  const StripIndexList& list = GetIndexList((dimension == 0) ? 0 : 1);
  korvel::Queue<int16> values;
  for (uint32 i = 0; i < list.GetNumItems(); i++) {
    const int16 index = static_cast<int16>(list[i]);
    if (displayedOnly && !IsDisplayedIndex(dimension, index)) continue;
    if (values.AddTail(index) != korvel::B_NO_ERROR) return IndexRangeSet();
  }
  IndexRangeSet out;
  if (out.SetFromUnpacked(values, 0, values.GetNumItems()) != korvel::B_NO_ERROR) {
    return IndexRangeSet();
  }
  return out;
}

bool BusOutputMatrixView::IsDisplayedIndex(unsigned long dimension, int16 index) const {
  const VexoPagerWidget* pager = (dimension == 0) ? GetPrimaryPager() : GetSecondaryPager();
  // The sign is checked before the cast, as -1 would turn into 4294967295. Without a pager nothing
  // counts as displayed.
  return (pager != nullptr) && (index >= 0) && pager->IsIndexVisible(static_cast<uint32>(index));
}

status_t BusOutputMatrixView::SaveToArchive(korvel::Message& archive) const {
  if (MatrixView::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return archive.AddInt32(kMatrixModeField, static_cast<int32>(_mode));
}

status_t BusOutputMatrixView::SetFromArchive(const korvel::Message& archive) {
  if (MatrixView::SetFromArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  int32 mode = 0;
  if (archive.FindInt32(kMatrixModeField, mode) != korvel::B_NO_ERROR) mode = 0;
  // Negative numbers are raised to 0 before the cast; otherwise -1 would become a huge value and
  // be clamped to Fades.
  SetCurrentMode(static_cast<unsigned long>(std::max<int32>(mode, 0)));
  return korvel::B_NO_ERROR;
}

// ---- The shared cell font

uint64 BusOutputMatrixView::Now() const {
  // A clock set in _fontClock replaces the run time, so it has to count in microseconds too.
  return _fontClock ? _fontClock() : korvel::GetRunTime64();
}

void BusOutputMatrixView::resizeEvent(QResizeEvent* e) {
  MatrixView::resizeEvent(e);
  InvalidateCellFontSize();
}

// Moves the deadline to 250 ms from now, so a run of changes leads to one fit after the last of
// them. A timer already running is left as it is.
void BusOutputMatrixView::InvalidateCellFontSize() {
  _fontDeadline = Now() + kFontFitDelay;
  DoCellResizeCheck();
}

void BusOutputMatrixView::DoCellResizeCheck() {
  const uint64 now = Now();
  if ((_fontDeadline != kNoDeadline) && (now < _fontDeadline)) {
    // One timer at a time is enough, as the deadline is looked at again when it fires. With
    // changes at 0 and 100 ms it fires at about 251 ms, finds 99 ms left and starts again for 100
    // ms.
    if (_fontTimerPending) return;
    _fontTimerPending = true;
    // Microseconds become milliseconds, rounded down, and the added 1 keeps the interval from
    // being shorter than the time left: 250000 gives 251.
    QTimer::singleShot(static_cast<int>((_fontDeadline - now) / 1000 + 1), this,
                       &BusOutputMatrixView::DoCellResizeCheckTimer);
    return;
  }
  if (_fontDeadline == kNoDeadline) return;
  // Cleared before the early returns, so a view without cells does not keep trying; the next
  // change sets a new deadline.
  _fontDeadline = kNoDeadline;
  const QList<VexoPageStrip*>& strips = GetStrips();
  if (strips.isEmpty()) return;
  auto* first = dynamic_cast<BusOutputMatrixStrip*>(strips.front());
  if ((first == nullptr) || first->GetCells().isEmpty()) return;
  auto* cell = static_cast<VexoTextWidget*>(first->GetCells().front());
  _fontFits++;
  _lastFontFit = now;
  if (!cell->SetDrawFontToFitString(kCellFontTemplate)) return;
  const QFont font = cell->GetDrawFont();
  for (int i = strips.size() - 1; i >= 0; i--) {
    if (auto* s = dynamic_cast<BusOutputMatrixStrip*>(strips[i])) s->SetCellDrawFonts(font);
  }
}

void BusOutputMatrixView::DoCellResizeCheckTimer() {
  if (!_fontTimerPending) return;
  // Must be reset before the check, or a check that comes too early would find it set and start no
  // new timer.
  _fontTimerPending = false;
  DoCellResizeCheck();
}

// ---- Rows

BusOutputMatrixStrip::BusOutputMatrixStrip(BusOutputMatrixView* view, QWidget* parent)
    : MatrixStrip(view, kMatrixStripHead | kMatrixStripIndexType, parent), _matrix(view) {}

QWidget* BusOutputMatrixStrip::CreateCell(QWidget* parent) {
  auto* cell = new SelectWatcherTextWidget(GetOwnGateway(), GetStripGateway(), this, parent);
  (void)SetupTextWidgetForDecibels(cell, true, 1, nullptr);
  cell->SetStripeIndexProvider(&_matrix->GetPlaceholderSubscriber());
  cell->SetBarStyle(8);
  (void)cell->GetSelectWatcher(0).SetSelectBase(ControlPointAddress(kz::Bus, kz::Select), 0);
  (void)cell->GetSelectWatcher(1).SetSelectBase(ControlPointAddress(kz::Output, kz::Select), 1);
  // All cells share one draw font: this row's first, else the first row's.
  const QWidget* model = nullptr;
  if (!GetCells().isEmpty()) {
    model = GetCells().front();
  } else if (!_matrix->GetStrips().isEmpty()) {
    auto* first = dynamic_cast<BusOutputMatrixStrip*>(_matrix->GetStrips().front());
    if ((first != nullptr) && !first->GetCells().isEmpty()) model = first->GetCells().front();
  }
  // Copied rather than fitted, so a cell added later matches its neighbours at once; the very
  // first cell keeps its own font until the next fit.
  if (auto* m = dynamic_cast<const VexoTextWidget*>(model)) cell->SetDrawFont(m->GetDrawFont());
  // Replaces the decibel setup above when the view is showing waits or fades.
  ReconfigureBusOutputMatrixCell(cell);
  return cell;
}

void BusOutputMatrixStrip::ReconfigureBusOutputMatrixCell(VexoTextWidget* cell) const {
  const unsigned long mode = _matrix->GetCurrentMode();
  const ControlPointAddress prefix = ModePrefix(mode);
  const uint32 n = prefix.GetSignificantLength();
  if (n == 0) return;
  cell->SetBaseAddress(prefix);
  // Page offset 0 moves the bus slot and offset 1 the output slot: slots 3 and 4 for levels, 4 and
  // 5 for waits and fades.
  cell->SetPageDelta(0, SlotDelta(n));
  cell->SetPageDelta(1, SlotDelta(n + 1));
  switch (mode) {
    case kMatrixModeLevels:
      cell->SetForegroundColor(QColor(205, 175, 255));
      (void)SetupTextWidgetForDecibels(cell, true, 1, nullptr);
      break;
    case kMatrixModeWaits:
      cell->SetForegroundColor(QColor(255, 155, 255));
      (void)SetupTextWidgetForWaitFade(cell);
      break;
    // Reached for fades; an unknown mode has an empty prefix and returned above.
    default:
      cell->SetForegroundColor(QColor(255, 255, 105));
      (void)SetupTextWidgetForWaitFade(cell);
      break;
  }
}

void BusOutputMatrixStrip::ReconfigureCells() {
  for (QWidget* c : GetCells()) {
    if (auto* cell = dynamic_cast<VexoTextWidget*>(c)) ReconfigureBusOutputMatrixCell(cell);
  }
}

void BusOutputMatrixStrip::SetCellDrawFonts(const QFont& font) {
  for (QWidget* c : GetCells()) {
    if (auto* cell = dynamic_cast<VexoTextWidget*>(c)) cell->SetDrawFont(font);
  }
}

// ---- The header

BusOutputMatrixHeaderStrip::BusOutputMatrixHeaderStrip(BusOutputMatrixView* view, QWidget* parent)
    : MatrixHeaderStrip(view,
                        kMatrixStripIndexType | kMatrixStripHorizontalHeader | 0x100 |
                            kMatrixStripLabelPosition,
                        parent) {}

// The base class runs first, because the widget group and its layout are read right after. Without
// a box layout no corner is made, which is why MixerConfigurationUpdated tests for null.
void BusOutputMatrixHeaderStrip::ReadyToRun() {
  MatrixHeaderStrip::ReadyToRun();
  QWidget* group = GetWidgetGroup();
  auto* groupLayout = (group != nullptr) ? qobject_cast<QBoxLayout*>(group->layout()) : nullptr;
  if (groupLayout == nullptr) return;
  const ControlPointAddress& header = GetView()->GetHeaderBaseAddress();
  _corner = new QWidget(group);
  QBoxLayout* layout = NewVBoxLayout(_corner, 0, 0);
  // Outputs run across ("Select" with a rightwards arrow), buses down (a downwards arrow).
  layout->addWidget(CreateMasterSelectButton(header[1], true, _corner));
  // The stretch pushes the output button to the top and the bus button to the bottom of the
  // corner.
  layout->addStretch(100);
  layout->addWidget(CreateMasterSelectButton(header[0], false, _corner));
  groupLayout->insertWidget(0, _corner);
}

void BusOutputMatrixHeaderStrip::MixerConfigurationUpdated(const Config& config) {
  MatrixHeaderStrip::MixerConfigurationUpdated(config);
  if (_corner == nullptr) return;
  // The corner stands exactly above the row heads: a select button and a channel label.
  _corner->setFixedWidth(SetUniformSelectButtonWidth(nullptr) +
                         SetChannelLabelWidgetWidth(nullptr));
}

}  // namespace vexo
