/*
 * Shows a page of strips, and of cells within them, out of two index lists: list 0 runs over the
 * strips, list 1 over their cells. The first show builds an example strip to learn the
 * orientation, assigns the pagers and subscribes to the configuration. A configuration refills the
 * lists and pager counts and leads to UpdateStrips, which pager changes reach through a timer; it
 * creates or deletes strips, moves the page and rebinds the widgets. A request to the server after
 * each update holds back the next one until the reply comes or a time limit passes. Arrow keys,
 * the channel menu and the archives work on the same lists and pagers.
 */
#include "app/windows/VexoPageView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/LayoutManagers.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/util/UtilityFunctions.h"
#include "app/windows/SignalTraceDialog.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPagerWidget.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace vexo {

namespace {

// How long UpdateStrips waits for the reply to its last request before it goes ahead without it:
// two seconds.
constexpr uint64 kRoundTripPatienceMicros = 2000000;
// Delay between a change in the number of strips and the restoring of the scroll bars. A scroll
// bar clamps a value to its present range, so a restore before the layout has grown would lose the
// position.
constexpr int kScrollRestoreMillis = 200;
// Menu results below this id are channel indices to swap with; this id and the next three are
// commands.
constexpr int kIdResetOrdering = 10000;
constexpr int kIdRemovePatch = 10001;
constexpr int kIdRemoveAllPatches = 10002;
constexpr int kIdShowSignalPath = 10003;
// Has to stay the highest id, because PopupMenuResultChosen reads each result above
// kIdShowSignalPath as this base plus a source channel. Source 5 comes back as 10009.
constexpr int kIdPatchFirst = 10004;
constexpr uint32 kMaxMenuItems = 8;

const ControlPointAddress kConfigAddress(kz::System, kz::Config);

// The ascending values of list.
std::vector<unsigned long> Sorted(const StripIndexList& list) {
  // Works on a copy, so the display order in the list itself, with the user's swaps, is left as it
  // is.
  std::vector<unsigned long> v;
  for (uint32 i = 0; i < list.GetNumItems(); i++) v.push_back(list[i]);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

KeepSmallWidget::KeepSmallWidget(VexoPageView* view, QWidget* parent)
    : QWidget(parent), _view(view) {}

// By default a QScrollArea leaves the size of its widget alone, so the holder has to shrink or
// grow itself when its layout changes. The view's maximum size depends on the same hint and is
// updated in the same step.
bool KeepSmallWidget::event(QEvent* e) {
  const bool r = QWidget::event(e);
  if (e->type() == QEvent::LayoutRequest) {
    resize(minimumSizeHint());
    if (_view != nullptr) _view->UpdateMaximumSize();
  }
  return r;
}

// An ignored key event goes on to the parent widget, so the arrow keys move the focus and do not
// scroll the area.
void NoArrowKeysScrollArea::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      e->ignore();
      return;
    default:
      QAbstractScrollArea::keyPressEvent(e);
  }
}

// Builds the frame without strips: CreateStrip is left to the first show, since a virtual call
// from a constructor would not reach a derived class. Which pager is primary also stays open until
// then.
VexoPageView::VexoPageView(IControlPointValueUpdateGateway* stripGateway,
                           IControlPointValueUpdateGateway* viewGateway, bool scrollArea,
                           bool horizontalPager, long horizontalDefaultVisible,
                           unsigned long horizontalMaxVisible, bool verticalPager,
                           long verticalDefaultVisible, unsigned long verticalMaxVisible,
                           QWidget* parent)
    : QWidget(parent),
      IndexedPageController(PageIndexOffsets(1, 0, 0)),
      IControlPointValueSubscriber(viewGateway, false),
      _stripGateway(stripGateway),
      _viewGateway(viewGateway),
      _keys{Qt::Key_F7, Qt::Key_F8, Qt::Key_F5, Qt::Key_F6} {
  // The watchers are members registered by address, so the destructor has to unregister them from
  // the same gateway.
  for (VexoSelectedIndicesWatcher& w : _selectedWatchers) {
    w.SetGateway(StripGateway());
    StripGateway()->RegisterSubscriber(&w, false);
  }
  QBoxLayout* top = NewVBoxLayout(this, -1, -1);
  _noConfigLabel = new QLabel(tr("(No Configuration for these controls)"), this);
  _noConfigLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  top->addWidget(_noConfigLabel);
  _main = new QWidget(this);
  top->addWidget(_main);
  QGridLayout* grid = NewGridLayout(_main, 2, -1);
  if (scrollArea) {
    _scrollArea = new NoArrowKeysScrollArea(_main);
    _scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &VexoPageView::ScrollBarsChanged);
    connect(_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &VexoPageView::ScrollBarsChanged);
    // Needs no parent here, as setWidget takes ownership of the holder.
    _holder = new KeepSmallWidget(this, nullptr);
    _scrollArea->setWidget(_holder);
    grid->addWidget(_scrollArea, 0, 0);
  } else {
    _holder = new QWidget(_main);
    grid->addWidget(_holder, 0, 0);
  }
  if (verticalPager) {
    _vPager = AddScrollBar(grid, true, verticalDefaultVisible, verticalMaxVisible);
  }
  if (horizontalPager) {
    _hPager = AddScrollBar(grid, false, horizontalDefaultVisible, horizontalMaxVisible);
  }
  // There is no configuration and no strip yet, so this shows the label and hides the main area.
  UpdateVisibleWidgets();
}

// Takes things down in the order of their dependence: dialogs, strips, side bars, then the links
// from pagers and gateway into this object's members.
VexoPageView::~VexoPageView() {
  DestroyAllDialogs();
  // The strips' widgets unregister from this controller as they go, while it still exists. Each
  // strip leaves the list before it is deleted: deleting a focused strip moves the focus, and an
  // event filter that walks the strips then must not meet one already gone.
  while (!_strips.isEmpty()) delete _strips.takeFirst();
  delete _header;
  delete _footer;
  _header = _footer = nullptr;
  // The pagers are child widgets and are deleted by the QWidget destructor, after the lists are
  // gone. Their pointers into the lists are cleared while both still exist.
  if (_primaryPager != nullptr) _primaryPager->SetIndexList(nullptr);
  if (_secondaryPager != nullptr) _secondaryPager->SetIndexList(nullptr);
  for (VexoSelectedIndicesWatcher& w : _selectedWatchers) StripGateway()->UnregisterSubscriber(&w);
}

// A view made without a gateway uses the dummy one, so callers need no null check.
IControlPointValueUpdateGateway* VexoPageView::StripGateway() const {
  return (_stripGateway != nullptr) ? _stripGateway : GetDummyMixerGateway();
}

IControlPointValueUpdateGateway* VexoPageView::ViewGateway() const {
  return (_viewGateway != nullptr) ? _viewGateway : GetDummyMixerGateway();
}

// Replaces the time source of the wait in UpdateStrips. The function must return microseconds; an
// empty one brings back the system's run time.
void VexoPageView::SetClock(std::function<uint64()> clock) { _clock = std::move(clock); }

// Builds one pager with its four buttons. Clicks go to the pager, and the pager's signals enable
// or disable the buttons, so the buttons hold no state of their own.
VexoPagerWidget* VexoPageView::AddScrollBar(QGridLayout* grid, bool vertical, long defaultVisible,
                                            unsigned long maxVisible) {
  QWidget* bar = new QWidget(_main);
  QBoxLayout* box = vertical ? NewVBoxLayout(bar, -1, -1) : NewHBoxLayout(bar, -1, -1);
  auto* pager = new VexoPagerWidget(vertical, defaultVisible, maxVisible, bar);
  auto* minus = new PagerWidgetButton(pager, QStringLiteral("-"), bar);
  auto* plus = new PagerWidgetButton(pager, QStringLiteral("+"), bar);
  auto* back = new PagerWidgetButton(pager, GetSpecialChar(vertical ? 1 : 3, fontMetrics()), bar);
  auto* forward =
      new PagerWidgetButton(pager, GetSpecialChar(vertical ? 2 : 4, fontMetrics()), bar);
  minus->setObjectName(QStringLiteral("pagerminus"));
  plus->setObjectName(QStringLiteral("pagerplus"));
  back->setObjectName(QStringLiteral("pagerback"));
  forward->setObjectName(QStringLiteral("pagerforward"));
  connect(minus, &QToolButton::clicked, pager, &VexoPagerWidget::RemoveCell);
  connect(pager, &VexoPagerWidget::SetCanRemoveCells, minus, &QWidget::setEnabled);
  connect(plus, &QToolButton::clicked, pager, &VexoPagerWidget::AddCell);
  connect(pager, &VexoPagerWidget::SetCanAddCells, plus, &QWidget::setEnabled);
  connect(back, &QToolButton::clicked, pager, &VexoPagerWidget::PageBackward);
  connect(pager, &VexoPagerWidget::SetCanPage, back, &QWidget::setEnabled);
  connect(forward, &QToolButton::clicked, pager, &VexoPagerWidget::PageForward);
  connect(pager, &VexoPagerWidget::SetCanPage, forward, &QWidget::setEnabled);
  // In a vertical bar these two ignore their width hint; the minimum width set below is then what
  // keeps them readable.
  if (vertical) {
    minus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    plus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // Both buttons get the wider of the two hints, so they line up.
  const int w = std::max(minus->sizeHint().width(), plus->sizeHint().width());
  minus->setMinimumWidth(w);
  plus->setMinimumWidth(w);
  box->addWidget(minus);
  box->addWidget(plus);
  // The stretch of 1 gives the pager the length that the buttons leave over.
  box->addWidget(pager, 1);
  box->addWidget(back);
  box->addWidget(forward);
  // Buttons start as the pager's empty state allows.
  minus->setEnabled(false);
  plus->setEnabled(false);
  back->setEnabled(false);
  forward->setEnabled(false);
  // The grid has the strips at (0, 0), the vertical bar on their right and the horizontal bar
  // below them.
  if (vertical) {
    grid->addWidget(bar, 0, 1);
  } else {
    grid->addWidget(bar, 1, 0);
  }
  return pager;
}

// Without a configuration the pager has no cells to move to. The index is then stored as a
// restored one, and MixerConfigurationUpdatedAux calls RestoreOffsets once the cell count is
// known.
void VexoPageView::SetPagerFirstVisibleIndex(VexoPagerWidget* pager, int32 index) {
  if (pager == nullptr) return;
  if (_config()) {
    pager->SetFirstVisibleCellIndex(index, true, true);
  } else {
    pager->SetRestoredFirstVisibleCellIndex(index, true);
  }
}

// DoPagingKey looks the keys up by these positions. Until this is called they are F7 and F8 for
// the primary pager and F5 and F6 for the secondary.
void VexoPageView::SetPagingKeys(int primaryBack, int primaryForward, int secondaryBack,
                                 int secondaryForward) {
  _keys[0] = primaryBack;
  _keys[1] = primaryForward;
  _keys[2] = secondaryBack;
  _keys[3] = secondaryForward;
}

// Returns -1 without a primary pager, which is also the case before the first show.
int32 VexoPageView::GetPrimaryFirstVisibleIndex() const {
  return (_primaryPager != nullptr) ? static_cast<int32>(_primaryPager->GetFirstVisibleCellIndex())
                                    : -1;
}

int32 VexoPageView::GetSecondaryFirstVisibleIndex() const {
  return (_secondaryPager != nullptr)
             ? static_cast<int32>(_secondaryPager->GetFirstVisibleCellIndex())
             : -1;
}

// Has no effect before the first show, because the primary pager is assigned there.
void VexoPageView::SetPrimaryFirstVisibleIndex(int32 index) {
  if (_primaryPager != nullptr) _primaryPager->SetFirstVisibleCellIndex(index, false, false);
}

void VexoPageView::SetSecondaryFirstVisibleIndex(int32 index) {
  if (_secondaryPager != nullptr) _secondaryPager->SetFirstVisibleCellIndex(index, false, false);
}

// The full list is withheld until UpdateStrips has run with a configuration; the list of selected
// channels is returned at any time.
const StripIndexList* VexoPageView::GetControllerIndex(bool selectedOnly) const {
  if (selectedOnly) return &GetSelectedIndex(0);
  return _stripsUpdated ? &_lists[0] : nullptr;
}

// Finds the nearest strip above the widget and accepts it just when the nearest view above that
// strip is this one. For a widget in a view nested inside a strip, the outer view therefore gets
// null and not its own enclosing strip.
VexoPageStrip* VexoPageView::GetStripForWidget(const QWidget* widget) const {
  for (const QWidget* w = widget; (w != nullptr) && (w != this); w = w->parentWidget()) {
    auto* strip = qobject_cast<VexoPageStrip*>(const_cast<QWidget*>(w));
    if (strip == nullptr) continue;
    for (const QWidget* v = strip->parentWidget(); v != nullptr; v = v->parentWidget()) {
      if (qobject_cast<const VexoPageView*>(v) != nullptr) return (v == this) ? strip : nullptr;
    }
    return nullptr;
  }
  return nullptr;
}

void VexoPageView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The setup below must run once: a second pass would connect the pagers again and subscribe
  // twice.
  if (_firstShowPending) {
    _firstShowPending = false;
    // The orientation is known to the strip class alone, so one strip is made to ask it and is
    // deleted again below.
    VexoPageStrip* example = CreateStrip(_holder);
    if (example == nullptr) {
      // With no example both pager roles stay null, but the configuration is still subscribed to.
      // UpdateStrips treats a missing pager as if the whole list were visible.
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "VexoPageView:  Couldn't create example strip!\n");
    } else {
      example->ReadyToRun();
      StripReadyToRun(example);
      const bool horizontal = example->IsHorizontal();
      // Rows are stacked from top to bottom, so the vertical pager turns them and the horizontal
      // one turns their cells; for columns it is the other way round.
      _primaryPager = horizontal ? _vPager : _hPager;
      _secondaryPager = horizontal ? _hPager : _vPager;
      if (_primaryPager != nullptr) {
        // The pager keeps a pointer to the list, which is why the lists are later cleared and
        // refilled in place.
        _primaryPager->SetIndexList(&_lists[0]);
        _primaryPager->DumpJumpMenu();
        connect(_primaryPager, &VexoPagerWidget::StateChanged, this,
                &VexoPageView::ScheduleUpdateStrips);
        connect(_primaryPager, &VexoPagerWidget::UserChangedFirstVisibleIndex, this,
                &VexoPageView::UserChangedFirstPrimaryVisibleIndex);
        _primaryPager->update();
      }
      if (_secondaryPager != nullptr) {
        _secondaryPager->SetIndexList(&_lists[1]);
        _secondaryPager->DumpJumpMenu();
        connect(_secondaryPager, &VexoPagerWidget::StateChanged, this,
                &VexoPageView::ScheduleUpdateStrips);
        connect(_secondaryPager, &VexoPagerWidget::UserChangedFirstVisibleIndex, this,
                &VexoPageView::UserChangedFirstSecondaryVisibleIndex);
        _secondaryPager->update();
      }
      delete example;
    }
    (void)ViewGateway()->AddMixerSubscription(SingleAddressSet(kConfigAddress), this);
  }
  UpdateVisibleWidgets();
}

// A configuration that lists no channels also brings up the label, because there are no strips
// then.
void VexoPageView::UpdateVisibleWidgets() {
  const bool show = (_config() != nullptr) && !_strips.isEmpty();
  _main->setVisible(show);
  _noConfigLabel->setVisible(!show);
}

void VexoPageView::ControlPointValueUpdated(const ControlPointAddress& address,
                                            const ControlPointValue& value) {
  // Checks the first two slots and ignores values of other addresses.
  if ((address.GetSlot(0) != kz::System) || (address.GetSlot(1) != kz::Config)) return;
  // The batches enclose the whole change, so subscriptions dropped and added by the strips go out
  // together. UpdateStrips opens its own batches inside these.
  ViewGateway()->BeginGatewayOperationBatch(korvel::String());
  StripGateway()->BeginGatewayOperationBatch(korvel::String());
  // A value of another type, or one without a configuration, puts the blank configuration in place
  // and does not keep the previous one.
  _config = ((value.GetType() == CPV_TYPE_CONFIG) && (value.GetConfig()() != nullptr))
                ? value.GetConfig()
                : ControlPointValue::_blankConfig;
  MixerConfigurationUpdatedAux();
  UpdateVisibleWidgets();
  (void)StripGateway()->EndGatewayOperationBatch();
  (void)ViewGateway()->EndGatewayOperationBatch();
}

// Order matters here: lists first, then pager counts and offsets, then the hook, side bars and
// strips, and UpdateStrips last, which reads the lists and pagers.
void VexoPageView::MixerConfigurationUpdatedAux() {
  if (_config() == nullptr) return;
  for (int which = 0; which < 2; which++) {
    // PopulateIndex appends to the list, so it has to be emptied first.
    _lists[which].Clear();
    PopulateIndex(static_cast<unsigned long>(which), _lists[which]);
    _selectedWatchers[which].SetWatchSet(SelectWatchSet(which));
  }
  VexoPagerWidget* pagers[2] = {_primaryPager, _secondaryPager};
  for (int which = 0; which < 2; which++) {
    if (pagers[which] == nullptr) continue;
    pagers[which]->DumpJumpMenu();
    // The count comes before RestoreOffsets, because a restored offset needs cells to point at.
    pagers[which]->SetNumCells(_lists[which].GetNumItems());
    pagers[which]->RestoreOffsets();
    pagers[which]->update();
  }
  MixerConfigurationUpdated();
  const Config& config = *_config();
  if (_header != nullptr) _header->MixerConfigurationUpdated(config);
  if (_footer != nullptr) _footer->MixerConfigurationUpdated(config);
  for (int k = static_cast<int>(_strips.size()) - 1; k >= 0; k--) {
    // The slot is the strip's position, the same number that UpdateStrips set when it created the
    // strip, so widgets registered during the call go where the earlier ones are.
    SetRegistrationSlot(static_cast<uint32>(k));
    _strips[k]->MixerConfigurationUpdated(config);
  }
  UpdateStrips();
}

// Builds the set of select addresses for the channels of one list. Negative slots of the key are
// skipped and the first other slot takes Select: a key of (Input) gives the base (Input, Select),
// and the channels fill the slot after it. When a step fails the result is an empty set, so
// nothing is watched.
IndexedBlockAddressSet VexoPageView::SelectWatchSet(int which) const {
  long category = -1;
  ControlPointAddress select = GetIndexKey(static_cast<unsigned long>(which), category);
  uint32 slot = 0;
  while ((slot < kControlPointAddressSlots) && (select.GetSlot(slot) < 0)) slot++;
  korvel::Queue<int16> values;
  for (uint32 i = 0; i < _lists[which].GetNumItems(); i++) {
    if (values.AddTail(static_cast<int16>(_lists[which][i])) != korvel::B_NO_ERROR) {
      return IndexedBlockAddressSet();
    }
  }
  // The channel slot follows the Select slot: both must lie inside the address.
  if ((slot + 1 >= kControlPointAddressSlots) || values.IsEmpty()) return IndexedBlockAddressSet();
  select.SetSlot(slot, kz::Select);
  // Clears what the key had behind the Select slot, since the base must end there.
  for (uint32 i = slot + 1; i < kControlPointAddressSlots; i++) select.SetSlot(i, 0);
  IndexedBlockAddressSet set(select);
  IndexRangeSet channels;
  // The base has to be exactly as long as the slots up to Select, or the channel ranges added next
  // would land in the wrong slot.
  if ((set.GetNumSlots() != slot + 1) ||
      (channels.SetFromUnpacked(values, 0, values.GetNumItems()) != korvel::B_NO_ERROR) ||
      (set.GetSlots().AddTail(channels) != korvel::B_NO_ERROR)) {
    return IndexedBlockAddressSet();
  }
  return set;
}

// Appends the channels of a list in display order: those named by the user's map first, the rest
// ascending. A key whose first slot is 0 means that there is no such list.
void VexoPageView::PopulateIndex(unsigned long which, StripIndexList& out) const {
  long category = -1;
  const ControlPointAddress key = GetIndexKey(which, category);
  if ((_config() == nullptr) || (key.GetSlot(0) == 0)) return;
  const IndexRangeSet* ranges = nullptr;
  DoubleMappingRef dbl;
  // A negative category takes the single mapping of the key. Otherwise the channels come from the
  // double mapping, from the first entry whose key ranges contain the category.
  if (category < 0) {
    ranges = _config()->GetSingleMapping(key);
  } else {
    // The reference lives as long as the function, because ranges may point into the mapping.
    dbl = _config()->GetDoubleMapping(key);
    if (dbl() != nullptr) {
      for (DoubleMapping::Table::Iterator it = dbl()->GetIterator(); it.HasData();) {
        const IndexRangeSet* from = it.GetNextKey();
        const IndexRangeSet* to = it.GetNextValue();
        for (uint32 r = 0; (ranges == nullptr) && (r < from->GetNumRanges()); r++) {
          const IndexRange& range = from->GetRangeAt(r);
          if ((category >= range.first) && (category <= range.last)) ranges = to;
        }
        if (ranges != nullptr) break;
      }
    }
  }
  if (ranges == nullptr) return;
  korvel::Queue<int16> values;
  (void)ranges->UnpackValues(values);
  std::vector<unsigned long> ascending;
  for (uint32 i = 0; i < values.GetNumItems(); i++) {
    // Negative values are dropped, and IsOkayToShowItem lets a subclass hide channels. Hidden ones
    // do not count in the positions that the user's map refers to.
    if ((values[i] >= 0) && IsOkayToShowItem(which, values[i])) ascending.push_back(values[i]);
  }
  std::sort(ascending.begin(), ascending.end());
  ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
  std::vector<bool> taken(ascending.size(), false);
  // The map holds positions in the ascending list, not channel numbers. With channels 4, 5, 6, 7
  // and the map 2, 0 the result is 6, 4, 5, 7.
  const korvel::Queue<uint32>& map = _userMaps[which & 1];
  for (uint32 i = 0; i < map.GetNumItems(); i++) {
    const uint32 p = map[i];
    // A map made for a longer list may point past the end, and one from an archive may repeat a
    // position; both kinds of entry are skipped, so a channel appears once.
    if ((p < ascending.size()) && !taken[p]) {
      taken[p] = true;
      (void)out.AddTail(ascending[p]);
    }
  }
  for (size_t i = 0; i < ascending.size(); i++) {
    if (!taken[i]) (void)out.AddTail(ascending[i]);
  }
}

// Rows are stacked vertically, columns stand side by side.
QLayout* VexoPageView::CreateStripsLayout(QWidget* parent, bool horizontalStrips) {
  return horizontalStrips ? static_cast<QLayout*>(NewVBoxLayout(parent, -1, -1))
                          : static_cast<QLayout*>(NewHBoxLayout(parent, -1, -1));
}

// Runs the update from the event loop and not inside the pager's signal. The timer is tied to this
// object, so it does not fire after the view is gone.
void VexoPageView::ScheduleUpdateStrips() {
  QTimer::singleShot(0, this, &VexoPageView::UpdateStrips);
}

// Must be called before the strip is appended to the list, as the list size is used as its place.
// With a header and three strips the new one goes to position 4, behind them and in front of the
// footer.
void VexoPageView::InsertIntoLayout(VexoPageStrip* strip, int stretch) {
  if (_stripsLayout == nullptr) return;
  // The header goes first; the strips follow it, in front of the footer.
  int at = static_cast<int>(_strips.size()) + ((_header != nullptr) ? 1 : 0);
  if (strip == _header) at = 0;
  // Keeps the position valid when the layout holds fewer items than counted.
  at = std::min(at, _stripsLayout->count());
  // Kind 0 is a box layout and 1 a flow layout. A strip is not inserted into a layout of another
  // kind.
  if (_stripsLayoutKind == 0) {
    static_cast<QBoxLayout*>(_stripsLayout)->insertWidget(at, strip, stretch);
  } else if (_stripsLayoutKind == 1) {
    static_cast<FlowLayout*>(_stripsLayout)->insertWidget(at, strip);
  }
  _stripsLayout->invalidate();
}

// Prepares a header or footer as UpdateStrips does a strip, but shows it at once and gives it no
// stretch. Null is accepted, since a view need not have side bars.
void VexoPageView::SetupSideBarStrip(VexoPageStrip* strip) {
  if (strip == nullptr) return;
  strip->ReadyToRun();
  StripReadyToRun(strip);
  bool ignored = false;
  (void)strip->UpdateCells(&_lists[1], 0, 0, ignored);
  if (_config() != nullptr) strip->MixerConfigurationUpdated(*_config());
  InsertIntoLayout(strip, 0);
  strip->show();
}

// Passes a strip the window of cells it should show. With six cells listed, four visible and 2 as
// the first, it gets first 2 and count 4; without a secondary pager it gets the whole list.
bool VexoPageView::UpdateStrip(VexoPageStrip* strip, bool& cellsChanged) {
  if (strip == nullptr) return false;
  const uint32 first =
      (_secondaryPager != nullptr) ? _secondaryPager->GetFirstVisibleCellIndex() : 0;
  uint32 count = _lists[1].GetNumItems();
  if (_secondaryPager != nullptr) count = std::min(count, _secondaryPager->GetNumVisibleCells());
  return strip->UpdateCells(&_lists[1], first, count, cellsChanged);
}

// Brings the strips in line with lists and pagers. The steps build on each other: set the page
// position, fix the number of strips, set the cells of each, rebind the widgets, and then show
// what is new.
void VexoPageView::UpdateStrips() {
  const uint64 now = _clock ? _clock() : korvel::GetRunTime64();
  // While a reply is outstanding the call is just noted, so fast paging does not pile up commands;
  // the reply starts the update again. After two seconds the wait is given up, in case the reply
  // is lost.
  if ((_pendingRequest >= 0) && (now - _lastUpdateTime <= kRoundTripPatienceMicros)) {
    _updateDeferred = true;
    return;
  }
  _updateDeferred = false;
  ResetProfileTimer();
  ProfilePrint("BeginUpdateStrips():  Timer starts now!!\n");
  _pendingRequest = ++_requestCounter;
  _lastUpdateTime = now;

  ViewGateway()->BeginGatewayOperationBatch(korvel::String());
  StripGateway()->BeginGatewayOperationBatch(korvel::String());
  if (_config() != nullptr) {
    _stripsUpdated = true;
    // The number of strips is the smaller of list length and visible cells: sixteen channels with
    // four visible give four strips.
    uint32 target = _lists[0].GetNumItems();
    if (_primaryPager != nullptr) target = std::min(target, _primaryPager->GetNumVisibleCells());
    const uint32 first =
        (_primaryPager != nullptr) ? _primaryPager->GetFirstVisibleCellIndex() : 0;
    bool changed = SetIndex(&_lists[0], first);
    bool countChanged = false;
    bool cellsChanged = false;
    // Net change in pixels along the direction in which strips are stacked; negative when strips
    // go.
    int extent = 0;
    bool lastHorizontal = false;
    QList<VexoPageStrip*> added;
    while (static_cast<uint32>(_strips.size()) > target) {
      changed = countChanged = true;
      // Strips leave from the end, so the others keep their position and registration slot. Each
      // is off the list before it is deleted, as in the destructor.
      VexoPageStrip* s = _strips.takeLast();
      extent -= s->IsHorizontal() ? s->height() : s->width();
      lastHorizontal = s->IsHorizontal();
      delete s;
    }
    while (static_cast<uint32>(_strips.size()) < target) {
      changed = countChanged = true;
      SetRegistrationSlot(static_cast<uint32>(_strips.size()));
      VexoPageStrip* s = CreateStrip(_holder);
      // Without this the loop would not end, as the number of strips would stay below the target.
      if (s == nullptr) break;
      s->ReadyToRun();
      StripReadyToRun(s);
      connect(s, &VexoPageStrip::PageLabelContextMenuRequested, this,
              &VexoPageView::SwapPrimaryIndex);
      // A new strip has not been laid out yet, so the size of the first strip stands in for it.
      // The first strip of all adds nothing.
      if (!_strips.isEmpty()) {
        extent += _strips.first()->IsHorizontal() ? _strips.first()->height()
                                                  : _strips.first()->width();
      }
      (void)s->UpdateCells(&_lists[1], 0, 0, cellsChanged);
      s->MixerConfigurationUpdated(*_config());
      // The layout waits for the first strip, which tells whether strips are rows or columns. Its
      // kind is worked out once and used by InsertIntoLayout.
      if (_stripsLayout == nullptr) {
        _stripsLayout = CreateStripsLayout(_holder, s->IsHorizontal());
        if (qobject_cast<QBoxLayout*>(_stripsLayout) != nullptr) {
          _stripsLayoutKind = 0;
        } else if (dynamic_cast<FlowLayout*>(_stripsLayout) != nullptr) {
          _stripsLayoutKind = 1;
        } else {
          _stripsLayoutKind = 2;
        }
      }
      if (_header == nullptr) {
        _header = CreateHeaderStrip(_holder);
        if (_header != nullptr) {
          SetupSideBarStrip(_header);
          // The header's labels stand for the cells, so their menu works on list 1, while the
          // menus of the strips work on list 0.
          connect(_header, &VexoPageStrip::PageLabelContextMenuRequested, this,
                  &VexoPageView::SwapSecondaryIndex);
        }
      }
      if (_footer == nullptr) {
        _footer = CreateFooterStrip(_holder);
        SetupSideBarStrip(_footer);
      }
      // Insertion comes before the append, because InsertIntoLayout counts the strips already
      // listed.
      InsertIntoLayout(s, 1);
      _strips.append(s);
      added.append(s);
      lastHorizontal = s->IsHorizontal();
    }
    changed |= UpdateStrip(_header, cellsChanged);
    for (VexoPageStrip* s : _strips) {
      changed |= UpdateStrip(s, cellsChanged);
      lastHorizontal = s->IsHorizontal();
    }
    changed |= UpdateStrip(_footer, cellsChanged);
    ProfilePrint("About to re-assign on-screen widgets\n");
    // Has to follow SetIndex and the UpdateStrip calls, since the widgets take their new addresses
    // from the page position and cell windows set there.
    UpdateSubscribers();
    ProfilePrint("Finished re-assigning on-screen widgets\n");
    // New strips appear after they have been bound to their channels, so they are not seen without
    // them.
    for (int i = static_cast<int>(added.size()) - 1; i >= 0; i--) added[i]->show();
    for (int i = 1; i < _strips.size(); i++) _strips[i]->CheckFocusTraversalLinks(_strips[i - 1]);
    if (changed) emit VisiblePagesChanged();
    // The notices about counts are sent from the event loop, after this update and its batches are
    // finished.
    if (countChanged) QTimer::singleShot(0, this, &VexoPageView::NumStripsChangedAux);
    if (cellsChanged) QTimer::singleShot(0, this, &VexoPageView::NumCellsPerStripChanged);
    // Reports the wanted extent of the view: its present size along the stacking direction plus
    // the change. Two more rows of 30 pixels in a view 400 high give 460.
    if (extent != 0) emit TotalStripAreaExtentChanged(extent + (lastHorizontal ? height() : width()));
  }
  ProfilePrint("About to create and send add/remove subscription commands to server\n");
  (void)StripGateway()->EndGatewayOperationBatch();
  (void)ViewGateway()->EndGatewayOperationBatch();
  ProfilePrint("Done creating and sending add/remove subscription commands to server\n");

  char tag[32];
  // The number makes each tag unique, for example pg7, so a late reply to an older request is not
  // taken for the current one.
  snprintf(tag, sizeof(tag), "pg%li", static_cast<long>(_pendingRequest));
  // The value itself is not used; its reply tells that the round trip is over.
  ControlPointAddressSetRef request(new SingleAddressSet(ControlPointAddress(kz::System, kz::Level)));
  if (ViewGateway()->RequestControlPointValues(korvel::String(tag), request, 0, this) !=
      korvel::B_NO_ERROR) {
    // No reply will follow a failed request, so the next update must not wait for one.
    _pendingRequest = -1;
  }
  UpdateVisibleWidgets();
}

void VexoPageView::ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                            const IControlPointAddressSet*,
                                                            const IControlPointValueSet*) {
  if (_pendingRequest < 0) return;
  char expected[32];
  snprintf(expected, sizeof(expected), "pg%li", static_cast<long>(_pendingRequest));
  // Replies to requests that were given up after the time limit are ignored here.
  if (tag != korvel::String(expected)) return;
  _pendingRequest = -1;
  // However many calls were held back, they lead to one update, which reads the latest state.
  if (_updateDeferred) {
    _updateDeferred = false;
    ScheduleUpdateStrips();
  }
}

// On a lost connection the outstanding reply is no longer expected, so the next update runs
// without waiting.
void VexoPageView::MixerGatewayConnectionStateChanged() {
  if (!ViewGateway()->IsConnected()) {
    _pendingRequest = -1;
    _updateDeferred = false;
  }
}

// Limits the view to the size at which its strips fit without scrolling, with room for scroll bars
// and pagers. It applies only to views with a scroll area.
void VexoPageView::UpdateMaximumSize() {
  if ((_scrollArea == nullptr) || !AreSideBarsFullySetUp()) return;
  // Qt's upper limit for widget sizes, in effect no limit; it stays in place while list 0 is
  // empty.
  int w = 16777215;
  int h = 16777215;
  if (_lists[0].GetNumItems() > 0) {
    const QSize hint = _holder->minimumSizeHint();
    w = hint.width() + _scrollArea->verticalScrollBar()->sizeHint().width() + 14;
    h = hint.height() + _scrollArea->horizontalScrollBar()->sizeHint().height() + 12;
    // The pager's parent is the whole bar with its buttons, so their width is included.
    if (_vPager != nullptr) w += _vPager->parentWidget()->width() + 2;
    if (_hPager != nullptr) h += _hPager->parentWidget()->height() + 2;
  }
  setMaximumSize(w, h);
  emit MaximumSizeChanged();
}

// Listeners are told first and may resize the view; the scroll bars are restored afterwards.
void VexoPageView::NumStripsChangedAux() {
  emit NumStripsChanged();
  QTimer::singleShot(kScrollRestoreMillis, this, &VexoPageView::RestoreScrollBarOffsets);
}

// Applies the offsets from the archive once. They are then set to -1, so that later changes in the
// number of strips do not move the user's view back.
void VexoPageView::RestoreScrollBarOffsets() {
  if (_scrollArea != nullptr) {
    if (_restoreH >= 0) _scrollArea->horizontalScrollBar()->setValue(_restoreH);
    if (_restoreV >= 0) _scrollArea->verticalScrollBar()->setValue(_restoreV);
  }
  _restoreH = _restoreV = -1;
}

void VexoPageView::InstallKeyPressEventFilter(QObject* target) {
  if (target != nullptr) target->installEventFilter(this);
}

// Returns what DoPage returns, so a key whose pager does nothing may be passed on by the caller.
// If a key is set for both pagers, the primary one gets it.
bool VexoPageView::DoPagingKey(int key, Qt::KeyboardModifiers modifiers) {
  if (_primaryPager != nullptr) {
    if (key == _keys[0]) return _primaryPager->DoPage(false, modifiers);
    if (key == _keys[1]) return _primaryPager->DoPage(true, modifiers);
  }
  if (_secondaryPager != nullptr) {
    if (key == _keys[2]) return _secondaryPager->DoPage(false, modifiers);
    if (key == _keys[3]) return _secondaryPager->DoPage(true, modifiers);
  }
  return false;
}

bool VexoPageView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (DoPagingKey(k->key(), k->modifiers())) return true;
    switch (k->key()) {
      case Qt::Key_Left:
      case Qt::Key_Up:
      case Qt::Key_Right:
      case Qt::Key_Down:
        // Looks for the nearest view above the focused widget, so with nested views the inner one
        // handles the arrow key even if the outer one filters the event.
        for (QWidget* w = focusWidget(); w != nullptr; w = w->parentWidget()) {
          if (auto* view = qobject_cast<VexoPageView*>(w)) return view->DoArrowKey(k->key());
        }
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, e);
}

// Finds the widget under p that takes keyboard focus. A child that takes none, or takes it by
// mouse click alone, is searched further with p mapped into its own coordinates; null means that
// no child was hit.
QWidget* LeafChildAt(QWidget* w, const QPoint& p) {
  QWidget* child = w->childAt(p);
  if (child == nullptr) return nullptr;
  const Qt::FocusPolicy f = child->focusPolicy();
  if ((f != Qt::NoFocus) && (f != Qt::ClickFocus)) return child;
  return LeafChildAt(child, child->mapFrom(w, p));
}

bool VexoPageView::IsSideBar(const VexoPageStrip* strip) const {
  // The null check is needed because header and footer can be null themselves and would then match
  // a null strip.
  return (strip != nullptr) && ((strip == _header) || (strip == _footer));
}

// Decides whether an arrow key may move the focus. Inside one strip the strip itself decides; from
// another strip a side bar cannot be entered, and a side bar can be left only without wrapping
// round.
bool VexoPageView::CanJumpTo(QWidget* from, QWidget* to, bool wrapped) const {
  const Qt::FocusPolicy f = to->focusPolicy();
  if ((f == Qt::NoFocus) || (f == Qt::ClickFocus) || to->isHidden() || !to->isEnabled()) {
    return false;
  }
  VexoPageStrip* a = GetStripForWidget(from);
  VexoPageStrip* b = GetStripForWidget(to);
  if ((a == nullptr) || (b == nullptr)) return false;
  if (a == b) return a->CanJumpTo(from, to, wrapped);
  if (IsSideBar(b)) return false;
  return !(IsSideBar(a) && wrapped);
}

// Walks from the focused widget in steps of five pixels until it hits a widget that may take the
// focus, wrapping once at the edge of the view. A wrap also means that the page ends there, so the
// matching pager is turned. The key counts as handled in every case.
bool VexoPageView::DoArrowKey(int key) {
  QWidget* focus = focusWidget();
  QWidget* top = parentWidget();
  if ((focus == nullptr) || (focus->parentWidget() == nullptr) || (top == nullptr)) return true;
  const bool horizontalStrips = !_strips.isEmpty() && _strips.first()->IsHorizontal();
  // Relative to the parent widget, like the walking point, so one contains call tells when the
  // walk leaves the view.
  const QRect v = geometry();
  const QRect f = focus->geometry();
  const int dx = (key == Qt::Key_Left) ? -5 : ((key == Qt::Key_Right) ? 5 : 0);
  const int dy = (key == Qt::Key_Up) ? -5 : ((key == Qt::Key_Down) ? 5 : 0);
  // Besides the centre line the walk probes a quarter of the widget's size to either side. Moving
  // right from a widget 40 high it looks at offsets 0, 10 and -10, so slightly shifted neighbours
  // are found as well.
  const double spreadX = (dy != 0) ? f.width() / 4.0 : 0.0;
  const double spreadY = (dx != 0) ? f.height() / 4.0 : 0.0;
  QPoint start = f.center();
  if (dx < 0) start.setX(f.left() - 5);
  if (dx > 0) start.setX(f.right() + 5);
  if (dy < 0) start.setY(f.top() - 5);
  if (dy > 0) start.setY(f.bottom() + 5);
  QPoint p = focus->parentWidget()->mapTo(top, start);
  bool wrapped = false;
  QWidget* target = nullptr;
  while (target == nullptr) {
    if (!v.contains(p)) {
      // The second time the walk leaves the view it has covered the whole line, so the search ends
      // without a target.
      if (wrapped) break;
      // Brings the point back in at the opposite edge. With left 0 and width 400, x = 403 becomes
      // 3 and x = -3 becomes 397; adding the width keeps the remainder from being negative.
      p.setX(v.left() + ((p.x() - v.left() + v.width()) % v.width()));
      p.setY(v.top() + ((p.y() - v.top() + v.height()) % v.height()));
      wrapped = true;
    }
    for (int k : {0, 1, -1}) {
      const QPoint probe(p.x() + static_cast<int>(std::floor(k * spreadX + 0.5)),
                         p.y() + static_cast<int>(std::floor(k * spreadY + 0.5)));
      QWidget* c = LeafChildAt(top, probe);
      if ((c != nullptr) && (c != focus) && CanJumpTo(focus, c, wrapped)) {
        target = c;
        break;
      }
    }
    p += QPoint(dx, dy);
  }
  if (target == nullptr) return true;
  if (wrapped) {
    VexoPageStrip* strip = GetStripForWidget(focus);
    // Across means from strip to strip, which is up and down for rows and left and right for
    // columns. That direction belongs to the primary pager, the other one to the secondary.
    const bool across = horizontalStrips ? (dy != 0) : (dx != 0);
    const bool forward = (dx + dy) > 0;
    VexoPagerWidget* pager = across ? _primaryPager : _secondaryPager;
    // Leaving a side bar over the edge does not turn the page, and the focus stays where it is.
    if (across && IsSideBar(strip)) return true;
    if (!across && ((strip == nullptr) || !strip->AllowStripFocusPage(focus, forward))) {
      // If the strip does not allow paging from this widget, the focus still wraps round within
      // the page.
      pager = nullptr;
    }
    if (pager != nullptr) {
      const uint32 before = pager->GetFirstVisibleCellIndex();
      (void)pager->DoPage(forward, Qt::NoModifier);
      // At the end of the list the pager does not move. The focus then stays put and does not jump
      // to the far side of the same page.
      if (pager->GetFirstVisibleCellIndex() == before) target = nullptr;
    }
  }
  if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
  return true;
}

// Gives the display position of a channel, or -1 if the list does not hold it.
int32 VexoPageView::PositionOf(int which, unsigned long index) const {
  const StripIndexList& list = _lists[which & 1];
  for (uint32 i = 0; i < list.GetNumItems(); i++) {
    if (list[i] == index) return static_cast<int32>(i);
  }
  return -1;
}

void VexoPageView::SwapPrimaryIndex(uint32 index, bool allowPatching, int16 signalTraceCat) {
  DoIndexSwapMenu(0, index, allowPatching, signalTraceCat);
}

void VexoPageView::SwapSecondaryIndex(uint32 index, bool allowPatching, int16 signalTraceCat) {
  DoIndexSwapMenu(1, index, allowPatching, signalTraceCat);
}

// Builds the menu for one channel of a list. The patch entries appear if patching is allowed and a
// patch group holds the channel, the signal path entry if a trace category other than -1 is given.
void VexoPageView::DoIndexSwapMenu(int which, uint32 index, bool allowPatching,
                                   int16 signalTraceCat) {
  if (PositionOf(which, index) < 0) return;
  auto* menu = new VexoPopupMenu(true, nullptr, nullptr, this);
  connect(menu, &VexoPopupMenu::PopupMenuResult, this,
          [this](int a, int b, int id, QAction*) { PopupMenuResultChosen(a, b, id); });
  long category = -1;
  const int16 family = GetIndexKey(static_cast<unsigned long>(which), category).GetSlot(0);
  const ControlPointValue* cfg = ViewGateway()->GetSubscribedLocalValue(kConfigAddress);
  if (allowPatching && (cfg != nullptr) && (cfg->GetType() == CPV_TYPE_CONFIG) &&
      (cfg->GetConfig()() != nullptr)) {
    korvel::Queue<int16> sources;
    // Groups are numbered from 0 without gaps, so the first missing one ends the search. The first
    // group that holds the channel supplies the possible sources.
    for (int16 group = 0; group < 0x7FFF; group++) {
      const IndexRangeSet* g =
          cfg->GetConfig()()->GetSingleMapping(ControlPointAddress(family, kz::Patch, group));
      if (g == nullptr) break;
      korvel::Queue<int16> v;
      (void)g->UnpackValues(v);
      bool has = false;
      for (uint32 i = 0; i < v.GetNumItems(); i++) has |= (v[i] == static_cast<int16>(index));
      if (has) {
        sources = v;
        break;
      }
    }
    if (sources.GetNumItems() > 0) {
      const ControlPointValue* cur = ViewGateway()->GetSubscribedLocalValue(
          ControlPointAddress(family, kz::Patch, static_cast<int16>(index)));
      // A missing value or one of another type counts as unpatched: no source is marked and Remove
      // Patch is disabled.
      const int32 current =
          ((cur != nullptr) && (cur->GetType() == CPV_TYPE_INT32)) ? cur->GetInt32() : -1;
      korvel::Queue<uint32> labels;
      for (uint32 i = 0; i < sources.GetNumItems(); i++) (void)labels.AddTail(sources[i]);
      // The ids are the base plus the channel number, not the position in the menu, as
      // PopupMenuResultChosen subtracts the base to get the source.
      VexoPopupMenu* patch = CreateNumericSubmenuTree(
          menu, 0, sources.GetNumItems(), (current >= 0) ? kIdPatchFirst + current : -1,
          kIdPatchFirst, 1, kMaxMenuItems, &labels, nullptr, nullptr);
      menu->InsertSubmenu(tr("Patch in Audio From"), patch);
      (void)menu->InsertItem(tr("Remove Patch"), kIdRemovePatch, current >= 0);
      (void)menu->InsertItem(tr("Remove All Patches"), kIdRemoveAllPatches);
      menu->InsertSeparator();
    }
  }
  const std::vector<unsigned long> ascending = Sorted(_lists[which & 1]);
  korvel::Queue<uint32> labels;
  for (unsigned long v : ascending) (void)labels.AddTail(static_cast<uint32>(v));
  // With base 0 the result is the channel number itself. The entries are ascending even if the
  // strips have been reordered.
  VexoPopupMenu* swap = CreateNumericSubmenuTree(menu, 0, labels.GetNumItems(), -1, 0, 1,
                                                 kMaxMenuItems, &labels, nullptr, nullptr);
  // Swapping a channel with itself makes no sense, so its own entry is disabled.
  if (QAction* own = swap->GetActionForID(static_cast<int>(index))) own->setEnabled(false);
  menu->InsertSubmenu(tr("GUI Swap With"), swap);
  (void)menu->InsertItem(tr("Reset GUI Ordering"), kIdResetOrdering);
  if (signalTraceCat != -1) {
    menu->InsertSeparator();
    (void)menu->InsertItem(tr("Show Signal Path"), kIdShowSignalPath);
  }
  // Packs list and trace category into one number; the 128 keeps a category of -1 from becoming
  // negative. List 1 with category 3 gives 1 + 131 * 256 = 33537, which PopupMenuResultChosen
  // takes apart again.
  menu->Go(which | ((signalTraceCat + 128) << 8), static_cast<int>(index), -1);
}

void VexoPageView::PopupMenuResultChosen(int axis, int index, int result) {
  if (result == -1) return;
  const int which = axis & 0xFF & 1;
  // The configuration may have changed while the menu was open, so the channel is looked up again.
  if (PositionOf(which, static_cast<unsigned long>(index)) < 0) return;
  StripIndexList& list = _lists[which];
  korvel::Queue<uint32>& map = _userMaps[which];
  if (result == kIdResetOrdering) {
    // An empty map means that the list is in ascending order already.
    if (!map.IsEmpty()) {
      map.Clear();
      const std::vector<unsigned long> ascending = Sorted(list);
      for (uint32 i = 0; i < list.GetNumItems(); i++) list[i] = ascending[i];
      UpdateStrips();
      emit VisiblePagesChanged();
    }
  } else if (result == kIdRemovePatch) {
    SetPatch(which, index, -1);
  } else if (result == kIdRemoveAllPatches) {
    // One batch for the whole list, with one command per channel inside it.
    ViewGateway()->BeginGatewayOperationBatch(korvel::String());
    for (int i = static_cast<int>(list.GetNumItems()) - 1; i >= 0; i--) {
      SetPatch(which, static_cast<int>(list[i]), -1);
    }
    (void)ViewGateway()->EndGatewayOperationBatch();
  } else if (result == kIdShowSignalPath) {
    ShowSignalPath(static_cast<int16>((axis >> 8) - 128), static_cast<int16>(index));
  } else if (result > kIdShowSignalPath) {
    SetPatch(which, index, result - kIdPatchFirst);
  } else if (result >= 0) {
    // Swaps two channels in the list and in the map, so the order is seen at once and
    // PopulateIndex can rebuild it later. Swapping 2 and 5 in a plain list 0 to 7 leaves the map
    // at 0, 1, 5, 3, 4, 2, 6, 7.
    const int32 p = PositionOf(which, static_cast<unsigned long>(index));
    const int32 q = PositionOf(which, static_cast<unsigned long>(result));
    if ((q >= 0) && (p != q)) {
      const uint32 needed = static_cast<uint32>(std::max(p, q)) + 1;
      // An empty or short map is first written out in full from the present order, each entry
      // being the position of that channel in the ascending list.
      if (map.GetNumItems() < needed) {
        const std::vector<unsigned long> ascending = Sorted(list);
        map.Clear();
        for (uint32 i = 0; i < list.GetNumItems(); i++) {
          const auto at = std::lower_bound(ascending.begin(), ascending.end(), list[i]);
          (void)map.AddTail(static_cast<uint32>(at - ascending.begin()));
        }
      }
      // Skips the map if filling it failed and left it too short for the two positions.
      if (map.GetNumItems() >= needed) std::swap(map[p], map[q]);
      std::swap(list[p], list[q]);
      UpdateStrips();
      // Emitted here as well, because UpdateStrips may see the same list and position and report
      // no change, although other channels are visible.
      emit VisiblePagesChanged();
    }
  }
  // The jump menus follow the order of the lists, so they are dropped after each choice and the
  // pagers are redrawn.
  for (VexoPagerWidget* pager : {_primaryPager, _secondaryPager}) {
    if (pager == nullptr) continue;
    pager->DumpJumpMenu();
    pager->update();
  }
}

void VexoPageView::ShowSignalPath(int16 category, int16 index) {
  // A dialog closed and deleted elsewhere leaves a null QPointer behind; such entries are removed
  // first, using the iterator that erase returns.
  for (auto it = _dialogs.begin(); it != _dialogs.end();) {
    it = (it.value() == nullptr) ? _dialogs.erase(it) : std::next(it);
  }
  // Dialogs are kept by channel index, so asking again for a channel raises the one that is still
  // open.
  QPointer<QWidget>& dialog = _dialogs[index];
  if (dialog == nullptr) {
    dialog = new SignalTraceDialog(
        true, QApplication::palette().color(QPalette::Window), ViewGateway(),
        ControlPointAddress(category, kz::Active, kz::Channel, kz::Set, index), this);
  }
  ShowDialog(dialog);
  dialog->setFocus();
}

void VexoPageView::DestroyAllDialogs() {
  // The pointers turn null when a dialog is deleted elsewhere, and deleting null does nothing.
  for (const QPointer<QWidget>& d : _dialogs) delete d.data();
  _dialogs.clear();
}

// Runs an archive operation over one cell position of all strips, with the first strip as the
// cursor that is moved along the view's list. It fails without strips or when the first one is not
// indexed.
status_t VexoPageView::CrossStripArchive(
    unsigned long position,
    const std::function<status_t(VexoIndexedPageStrip&, unsigned long)>& archive) {
  if (_strips.isEmpty()) return korvel::B_ERROR;
  auto* first = dynamic_cast<VexoIndexedPageStrip*>(_strips.first());
  if (first == nullptr) return korvel::B_ERROR;
  const uint32 before = GetPosition();
  // The position counts from the first visible cell: position 1 with aux 2 in front is column 3.
  // Without a secondary pager the -1 is raised to 0.
  const unsigned long column =
      position + static_cast<unsigned long>(std::max<int32>(GetSecondaryFirstVisibleIndex(), 0));
  const status_t result = archive(*first, column);
  (void)SetIndex(&_lists[0], before);
  UpdateSubscriber(first);
  return result;
}

status_t VexoPageView::SaveCrossStripAddressesToArchiveAux(korvel::Message& archive,
                                                           unsigned long position) {
  return CrossStripArchive(position, [&](VexoIndexedPageStrip& strip, unsigned long column) {
    // Passing the view as controller makes the strip walk over the view's channels at a fixed
    // column, and not over its own cells.
    return strip.SaveAddressesToArchiveAux(archive, this, column);
  });
}

status_t VexoPageView::SetCrossStripAddressesFromArchive(const korvel::Message& archive,
                                                         unsigned long position) {
  return CrossStripArchive(position, [&](VexoIndexedPageStrip& strip, unsigned long column) {
    return strip.SetAddressesFromArchive(archive, this, column);
  });
}

void VexoPageView::SetPatch(int which, int index, int source) {
  long category = -1;
  const int16 family = GetIndexKey(static_cast<unsigned long>(which), category).GetSlot(0);
  ControlPointValue v;
  // A channel patched to itself is stored as -1, the value that also removes a patch.
  v.SetInt32((source == index) ? -1 : source);
  SingleValueSet values(v);
  (void)ViewGateway()->SetControlPointValues(
      SingleAddressSet(ControlPointAddress(family, kz::Patch, static_cast<int16>(index))), values,
      nullptr, 0);
}

// Stores the scroll offsets, the two user maps and the pagers.
status_t VexoPageView::SaveToArchive(korvel::Message& archive) const {
  if (_scrollArea != nullptr) {
    // Two values under one name, horizontal first; SetFromArchive tells them apart by their index.
    if ((archive.AddInt32("sbo", _scrollArea->horizontalScrollBar()->value()) !=
         korvel::B_NO_ERROR) ||
        (archive.AddInt32("sbo", _scrollArea->verticalScrollBar()->value()) !=
         korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  for (const auto& map : _userMaps) {
    // An empty map still gets its message, so that the secondary map stays at index 1.
    korvel::MessageRef m(new korvel::Message(0));
    for (uint32 i = 0; i < map.GetNumItems(); i++) {
      if (m()->AddInt32("map", static_cast<int32>(map[i])) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
    }
    if (archive.AddMessage("usermap", m) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  // The pagers are named by direction and not by role, since the roles are not known before the
  // first show.
  const std::pair<const char*, VexoPagerWidget*> pagers[] = {{"vpager", _vPager},
                                                            {"hpager", _hPager}};
  for (const auto& p : pagers) {
    if (p.second == nullptr) continue;
    korvel::MessageRef m(new korvel::Message(0));
    if ((p.second->SaveToArchive(*m()) != korvel::B_NO_ERROR) ||
        (archive.AddMessage(p.first, m) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// Can be called before the first show. The scroll offsets are kept until the number of strips
// changes, and the maps take effect when PopulateIndex next runs.
status_t VexoPageView::SetFromArchive(const korvel::Message& archive) {
  if (archive.FindInt32("sbo", 0, _restoreH) != korvel::B_NO_ERROR) _restoreH = -1;
  if (archive.FindInt32("sbo", 1, _restoreV) != korvel::B_NO_ERROR) _restoreV = -1;
  const std::pair<const char*, VexoPagerWidget*> pagers[] = {{"vpager", _vPager},
                                                            {"hpager", _hPager}};
  for (const auto& p : pagers) {
    if (p.second == nullptr) continue;
    korvel::Message m;
    // A missing entry is replaced by an empty message, so the pager is still told to restore and
    // does not just keep its state.
    if (archive.FindMessage(p.first, m) != korvel::B_NO_ERROR) m = korvel::Message();
    (void)p.second->SetFromArchive(m);
  }
  for (uint32 which = 0; which < 2; which++) {
    _userMaps[which].Clear();
    korvel::Message m;
    // A map that is missing stays cleared, which means ascending order.
    if (archive.FindMessage("usermap", which, m) != korvel::B_NO_ERROR) continue;
    int32 v = 0;
    for (uint32 i = 0; m.FindInt32("map", i, v) == korvel::B_NO_ERROR; i++) {
      // Negative numbers are dropped, as they would turn into huge positions when stored unsigned.
      if (v >= 0) (void)_userMaps[which].AddTail(static_cast<uint32>(v));
    }
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
