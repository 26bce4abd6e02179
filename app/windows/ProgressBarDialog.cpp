/*
 * Keeps a table of progress bars keyed by operation id and drives them from a periodic
 * UpdateProgress call. A tick pulls each bar's transfer fraction from the window, while the
 * configuration, the system type and the DSP values arrive through the gateway between ticks.
 * SetDone switches a bar from the transfer fraction to the share of matching rows and lets
 * IsRemovable begin to judge it. A removed bar leaves the table first, then the layout, and is
 * then deleted; the dialog shrinks at the following tick.
 */
#include "app/windows/ProgressBarDialog.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHideEvent>
#include <QShowEvent>
#include <cmath>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/ProjectChecksumWidget.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Shared by every dialog in the process; while it is null, Now() reads the window's clock.
ProgressBarDialog::ClockFunction gClock = nullptr;

// The counter a window expects while it has heard of no track from top.
constexpr int32 kNoExpectedCounter = -666;

const ControlPointAddress& ConfigAddress() {
  static const ControlPointAddress a(kz::System, kz::Config);
  return a;
}
const ControlPointAddress& SystemTypeAddress() {
  static const ControlPointAddress a(kz::System, kz::Type);
  return a;
}

// The value a row's widget compares: a 32-bit integer as it stands, anything else as 0.
uint32 RowValue(const ControlPointValue& v) {
  // The expected counter is cast to uint32 in the same way, so negative counters still compare
  // equal: -1 is 4294967295 on both sides.
  return (v.GetType() == CPV_TYPE_INT32) ? static_cast<uint32>(v.GetInt32()) : 0;
}

}  // namespace

// ---- ProgressBarDialog ----

ProgressBarDialog::ProgressBarDialog(VexoStandardWindow* window,
                                     IControlPointValueUpdateGateway* gateway)
    : QDialog(window),
      IControlPointValueSubscriber(gateway),
      _window(window),
      _itemsLayout(NewHBoxLayout(this, 5, 5)),
      _needsResize(false),
      _needsActivation(false) {}

// Clear drops only the pointers. The bars are deleted later, by the QWidget base destructor, when
// the dialog's own members are already gone, so a bar's destructor must not reach back into the
// dialog.
ProgressBarDialog::~ProgressBarDialog() {
  // The bars are children; they go with the dialog and leave the gateway themselves.
  _items.Clear();
}

void ProgressBarDialog::SetClockFunction(ClockFunction f) { gClock = f; }

uint64 ProgressBarDialog::Now() {
  return (gClock != nullptr) ? gClock() : VexoStandardWindow::Now();
}

float ProgressBarDialog::GetFraction(int32 operationID, uint32 linkTag, bool incoming) const {
  return (_window != nullptr) ? _window->GetProgressFor(operationID, linkTag, incoming) : 0.0f;
}

int32 ProgressBarDialog::GetExpectedTrackFromTopCounter() const {
  return (_window != nullptr) ? _window->GetExpectedTrackFromTopCounter() : kNoExpectedCounter;
}

// The table holds pointers, so GetValue gives the address of a slot, or null for an unknown id.
// The dialog still owns the bar, and a tick may delete it, so look it up again after
// UpdateProgress.
ProgressBarDialog::ProgressBarItem* ProgressBarDialog::GetItem(int32 operationID) const {
  ProgressBarItem* const* item = _items.GetValue(operationID);
  return (item != nullptr) ? *item : nullptr;
}

status_t ProgressBarDialog::AddProgressBar(int32 operationID, const QString& title,
                                           uint32 linkTag, bool incoming, int32 dspMode) {
  ProgressBarItem* old = nullptr;
  // The old bar goes before the new one is made, so a failure further down leaves this id with no
  // bar at all.
  if (_items.Remove(operationID, old) == korvel::B_NO_ERROR) DeleteItem(old);
  ProgressBarItem* item = new (std::nothrow) ProgressBarItem(
      this, GetAttachedMixerGateway(), operationID, title, linkTag, incoming, dspMode);
  if (item == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  // A bar missing from the table would get no ticks and no removal, so it is deleted before it
  // enters the layout.
  if (_items.Put(operationID, item) != korvel::B_NO_ERROR) {
    delete item;
    return korvel::B_ERROR;
  }
  // Top alignment keeps the titles level when one bar has DSP rows below it and its neighbour has
  // none.
  _itemsLayout->addWidget(item, 0, Qt::AlignTop);
  // Qt leaves a child hidden when it is added to a parent that is already visible, so it needs its
  // own show().
  item->show();
  return korvel::B_NO_ERROR;
}

// The caller must have taken the entry out of the table already. Several removals in one pass set
// the same flag and cost a single resize.
void ProgressBarDialog::DeleteItem(ProgressBarItem* item) {
  _itemsLayout->removeWidget(item);
  delete item;
  _needsResize = true;
}

void ProgressBarDialog::UpdateProgress() {
  // Set by showEvent, so activation waits for the first tick after the dialog is shown.
  if (_needsActivation) {
    _needsActivation = false;
    activateWindow();
  }
  if (_needsResize) {
    _needsResize = false;
    // The bars stand side by side, so a bar that went frees width as well as height.
    _itemsLayout->activate();
    resize(minimumSizeHint());
  }
  for (ItemTable::Iterator it = _items.GetIterator(); it.HasData();) {
    ProgressBarItem* item = *it.GetNextValue();
    it.GetNextKey();
    const float p = item->GetShownFraction(
        GetFraction(item->GetOperationID(), item->GetLinkTag(), item->IsIncoming()));
    // Rounds to the nearest whole percent, halves up: 0.125 gives floor(12.5 + 0.5) = 13.
    item->GetProgressBar()->setValue(static_cast<int>(std::floor(p * 100.0f + 0.5f)));
  }
  // Runs last, so a bar gets its final value before it is judged, and the resize a removal asks
  // for waits for the next tick.
  RemoveItems(false);
}

void ProgressBarDialog::RemoveItems(bool all) {
  // Read once, so all bars of a pass are judged at the same moment.
  const uint64 now = Now();
  for (ItemTable::Iterator it = _items.GetIterator(); it.HasData();) {
    const int32 id = *it.GetNextKey();
    ProgressBarItem* item = *it.GetNextValue();
    if (all || item->IsRemovable(now)) {
      // The iterator is registered with the table, so the entry it just passed may go.
      (void)_items.Remove(id);
      DeleteItem(item);
    }
  }
}

void ProgressBarDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  resize(minimumSizeHint());
  _needsActivation = true;
}

void ProgressBarDialog::closeEvent(QCloseEvent* e) {
  // Takes unfinished bars too, including those still waiting for rows.
  RemoveItems(true);
  QDialog::closeEvent(e);
}

void ProgressBarDialog::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  PaintNoirWindowBorder(this);
}

// ---- ProgressBarItem ----

ProgressBarDialog::ProgressBarItem::ProgressBarItem(ProgressBarDialog* dialog,
                                                    IControlPointValueUpdateGateway* gateway,
                                                    int32 operationID, const QString& title,
                                                    uint32 linkTag, bool incoming, int32 dspMode)
    : QWidget(dialog),
      IControlPointValueSubscriber(gateway),
      _bar(nullptr),
      _dialog(dialog),
      _operationID(operationID),
      _linkTag(linkTag),
      _incoming(incoming),
      _dspMode(dspMode),
      _done(false),
      _firstRowOnly(false),
      _dspPanel(nullptr),
      _rowsValid(false),
      _removalTime(kNoRemovalTime),
      _layout(NewVBoxLayout(this, 3, -1)),
      _title(new QLabel(title, this)) {
  _title->setAlignment(Qt::AlignCenter);
  _layout->addWidget(_title);
  _bar = new QProgressBar(this);
  _bar->setRange(0, 100);
  _bar->setValue(0);
  _layout->addWidget(_bar, 1);
  // Subscribing comes last, so an update delivered during the call finds the title, bar and layout
  // in place. A mode other than 0, 1 or 2 subscribes as well.
  if (dspMode != kProgressPlain) {
    const ListAddressSet points(ConfigAddress(), SystemTypeAddress());
    (void)GetMixerGateway()->AddMixerSubscription(points, this);
  }
}

void ProgressBarDialog::ProgressBarItem::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  if (address == ConfigAddress()) {
    BuildRows(value);
  } else if (address == SystemTypeAddress()) {
    // The flag starts false, so every row must match until a system type arrives.
    _firstRowOnly = !((value.GetType() == CPV_TYPE_INT32) && (value.GetInt32() != 0));
  }
}

void ProgressBarDialog::ProgressBarItem::BuildRows(const ControlPointValue& value) {
  // The labels and rows are children of the panel and die with it, so both queues must be emptied
  // before anything reads them again.
  delete _dspPanel;
  _dspPanel = nullptr;
  _rows.Clear();
  _rowLabels.Clear();
  // Set even if the returns below leave no rows: a configuration without DSPs then counts as
  // known, and the finished bar can linger and go.
  _rowsValid = true;

  korvel::Queue<int16> dsps;
  if (value.GetType() != CPV_TYPE_CONFIG || value.GetConfig()() == nullptr) return;
  const IndexRangeSet* frames =
      value.GetConfig()()->GetSingleMapping(ControlPointAddress(kz::Frame));
  // The order matters: emptiness is tested before the emulator's index is added at the head, after
  // which the queue could not be empty. Frames 0 to 2 become 56, 0, 1, 2.
  if (frames == nullptr || frames->UnpackValues(dsps) != korvel::B_NO_ERROR || dsps.IsEmpty() ||
      dsps.AddHead(kEmulatorDSPIndex) != korvel::B_NO_ERROR) {
    return;
  }

  QFrame* panel = NewFrame(this);
  QBoxLayout* across = NewHBoxLayout(panel, 5, 2);
  QWidget* labelColumn = new QWidget(panel);
  QWidget* rowColumn = new QWidget(panel);
  QBoxLayout* labels = NewVBoxLayout(labelColumn, 0, 0);
  QBoxLayout* rows = NewVBoxLayout(rowColumn, 0, 0);
  across->addStretch();
  across->addWidget(labelColumn);
  across->addWidget(rowColumn);
  across->addStretch();
  const uint32 expected = (_dspMode == kProgressChecksums)
                              ? kFollowServerChecksum
                              : static_cast<uint32>(_dialog->GetExpectedTrackFromTopCounter());
  for (uint32 i = 0; i < dsps.GetNumItems(); i++) {
    const int16 dsp = dsps[i];
    // Indexes count from 0 and labels from 1, so index 3 reads "DSP #4".
    QLabel* label = new QLabel((dsp == kEmulatorDSPIndex)
                                   ? ProgressBarDialog::tr("Emulator status:")
                                   : ProgressBarDialog::tr("DSP #%1 status:").arg(dsp + 1),
                               labelColumn);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labels->addWidget(label);
    // The rows take the gateway the bar is attached to (none once it has shut down).
    ProjectChecksumWidget* row = new ProjectChecksumWidget(
        GetAttachedMixerGateway(), nullptr, ProgressBarDialog::tr("Ready"), ProgressBarDialog::tr("NOT READY"),
        ProgressBarDialog::tr("Unknown"), rowColumn, expected);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Taken from _done, so rows rebuilt after SetDone are not forced invalid again.
    row->SetForceInvalid(!_done);
    row->SetBaseAddress((_dspMode == kProgressChecksums)
                            ? ControlPointAddress(kz::DSP, kz::Checksum, dsp)
                            : ControlPointAddress(kz::DSP, kz::Track, kz::Count, dsp));
    rows->addWidget(row);
    if (_rows.AddTail(row) != korvel::B_NO_ERROR || _rowLabels.AddTail(label) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
  }
  _dspPanel = panel;
  _layout->addWidget(panel);
  panel->show();
}

// The counter is not stored here. Rows built by a later configuration ask the window for it again,
// so the window's own counter must change too.
void ProgressBarDialog::ProgressBarItem::SetExpectedTrackFromTopCounter(int32 expected) {
  if (_dspMode != kProgressTrackFromTop) return;
  _title->setText(ProgressBarDialog::tr("Sending Data to DSPs") +
                  GetSpecialChar(11, _title->fontMetrics()));
  for (uint32 i = 0; i < _rows.GetNumItems(); i++) {
    _rows[i]->SetExpectedValue(static_cast<uint32>(expected));
  }
}

void ProgressBarDialog::ProgressBarItem::SetDone() {
  _done = true;
  for (uint32 i = 0; i < _rows.GetNumItems(); i++) _rows[i]->SetForceInvalid(false);
}

bool ProgressBarDialog::ProgressBarItem::RowMatches(uint32 i) const {
  if (i >= _rows.GetNumItems()) return false;
  const ProjectChecksumWidget* row = _rows[i];
  const ControlPointValue& v = row->GetRawValue();
  // The unset test is needed because RowValue turns a missing value into 0, which would match an
  // expected 0.
  return (v.GetType() != CPV_TYPE_UNSET) && (RowValue(v) == row->GetExpectedValue());
}

uint32 ProgressBarDialog::ProgressBarItem::CountMatchingRows() const {
  uint32 n = 0;
  for (uint32 i = 0; i < _rows.GetNumItems(); i++) n += RowMatches(i) ? 1 : 0;
  return n;
}

float ProgressBarDialog::ProgressBarItem::GetShownFraction(float fraction) const {
  // HasItems also guards the division. All rows count here, even when only the emulator's row
  // decides removal, so 1 match of 3 shows 33.
  if (_done && _rowsValid && _rows.HasItems()) {
    return static_cast<float>(CountMatchingRows()) / static_cast<float>(_rows.GetNumItems());
  }
  if (!(fraction > 0.0f)) return 0.0f;  // NaN too
  return (fraction < 1.0f) ? fraction : 1.0f;
}

// Not a pure query: the first call that passes every test fixes the removal time, and later calls
// compare against it.
bool ProgressBarDialog::ProgressBarItem::IsRemovable(uint64 now) {
  if (!_done) return false;
  if (_dspMode == kProgressPlain) return true;
  if (_dspMode == kProgressTrackFromTop && _dialog->GetExpectedTrackFromTopCounter() == -1) {
    return true;
  }
  if (_dspMode == kProgressChecksums || _dspMode == kProgressTrackFromTop) {
    if (!_rowsValid) return false;
    const uint32 n = _rows.GetNumItems();
    // With _firstRowOnly and 4 rows, i starts at 1 and only row 0 is tested; otherwise rows 3 down
    // to 0 are.
    for (uint32 i = (_firstRowOnly && n > 0) ? 1 : n; i-- > 0;) {
      if (!RowMatches(i)) return false;
    }
  }
  // Set once and not reset. First due at 1000, the bar goes at 251000 or later, provided its rows
  // match at that tick.
  if (_removalTime == kNoRemovalTime) _removalTime = now + kProgressLingerMicros;
  return now >= _removalTime;
}

void ProgressBarDialog::ProgressBarItem::hideEvent(QHideEvent* e) {
  // The rows stay in the panel but stop counting: the bar shows the transfer fraction again, and
  // modes 1 and 2 wait for a fresh configuration.
  _rowsValid = false;
  QWidget::hideEvent(e);
}

}  // namespace vexo
