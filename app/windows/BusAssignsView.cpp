/*
 * Builds and resizes a two-column grid of assign buttons from the mixer configuration. A
 * configuration update is turned into two counts, slots and buses; buttons are then added or
 * removed at the end of the list, and the bus count is passed to the ones that remain. Each new
 * button is addressed at channel 0 and shifted to the current channel by its page delta. The page
 * offsets are remembered here for buttons made later, while existing buttons are paged by the
 * controller they were given.
 */
#include "app/windows/BusAssignsView.h"

#include <QGridLayout>
#include <QToolButton>
#include <algorithm>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/IndexedPageController.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/VexoAssignableButtonWidget.h"

namespace vexo {

namespace {

const ControlPointAddress kConfigAddress(kz::System, kz::Config);

// One more than the highest index of the configuration's single mapping for key; 0 without the
// mapping or without ranges.
int CountOf(const Config& config, const ControlPointAddress& key) {
  // The highest index decides, not the number of indices: for "0-2,5" the ranges give 3 and then
  // 6, so the gap at 3 and 4 is counted too.
  const IndexRangeSet* set = config.GetSingleMapping(key);
  if ((set == nullptr) || set->IsNoneSet()) return 0;
  int n = 0;
  for (uint32 i = 0; i < set->GetNumRanges(); i++) {
    const IndexRange& r = set->GetRangeAt(i);
    n = std::max(n, std::max<int>(r.first, r.last) + 1);
  }
  return n;
}

}  // namespace

// The subscription to the configuration comes last, since the buttons it leads to need the page
// controller, the grid and the Edit button.
BusAssignsView::BusAssignsView(bool editButton, IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, QWidget* parent)
    : VexoWidgetFrame(tr("Bus Assigns"), parent),
      IControlPointValueSubscriber(gateway, false),
      _gateway(gateway) {
  SetPageController(pageController);
  setObjectName(QStringLiteral("assigns"));
  _grid = NewGridLayout(this, 6, 0);
  if (editButton) {
    _editButton = new QToolButton(this);
    _editButton->setText(tr("Edit"));
    _editButton->setCheckable(true);
    _editButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    connect(_editButton, &QToolButton::toggled, this, &BusAssignsView::EditStateToggled);
    _grid->addWidget(_editButton, 0, 0, 1, 2);
  }
  (void)Gateway()->AddMixerSubscription(SingleAddressSet(kConfigAddress), this);
}

BusAssignsView::~BusAssignsView() {
  // The buttons are Qt children and go with the frame; the subscriber bases detach and unregister.
  _buttons.clear();
  (void)Gateway()->RemoveAllMixerSubscriptions(this);
}

IControlPointValueUpdateGateway* BusAssignsView::Gateway() const {
  return (_gateway != nullptr) ? _gateway : GetDummyMixerGateway();
}

void BusAssignsView::SetBingoFontSize(int size) {
  if (size == _bingoFontSize) return;
  _bingoFontSize = size;
  for (int i = _buttons.size() - 1; i >= 0; i--) _buttons[i]->SetBingoFontSize(size);
}

void BusAssignsView::ControlPointValueUpdated(const ControlPointAddress& address,
                                              const ControlPointValue& value) {
  if ((address.GetSlot(0) != kz::System) || (address.GetSlot(1) != kz::Config)) return;
  // Another value type is treated as the blank configuration instead of being read as one.
  const ConfigRef& config =
      (value.GetType() == CPV_TYPE_CONFIG) ? value.GetConfig() : ControlPointValue::_blankConfig;
  if (config() == nullptr) return;
  ConfigurationUpdated(*config());
}

void BusAssignsView::ConfigurationUpdated(const Config& config) {
  const int n = CountOf(config, ControlPointAddress(kz::Assign));
  const int targets = CountOf(config, ControlPointAddress(kz::Bus));
  if (n > _buttons.size()) {
    // New buttons register with the controller under the view's own slot, so that they page
    // exactly as the view does.
    if (auto* indexed = dynamic_cast<IndexedPageController*>(GetPageController())) {
      // The slot has to be set before MakeButton hands the controller to a new button.
      indexed->SetRegistrationSlot(static_cast<uint32>(indexed->GetSubscriberSlot(this)));
    }
    const bool edit = (_editButton != nullptr) && _editButton->isChecked();
    while (_buttons.size() < n) MakeButton(_buttons.size(), targets, edit);
  }
  while (_buttons.size() > n) delete _buttons.takeLast();
  // Kept buttons need this as well, as the bus count can change while the slot count stays the
  // same.
  for (VexoAssignableButtonWidget* b : _buttons) b->SetTargetCount(targets);
}

VexoAssignableButtonWidget* BusAssignsView::MakeButton(int slot, int targets, bool edit) {
  auto* b = new VexoAssignableButtonWidget(tr("Bus"), Gateway(), GetPageController(), this);
  if (_bingoFontSize > 0) b->SetBingoFontSize(_bingoFontSize);
  b->SetTargetCount(targets);
  b->SetKeypadOnAnyPress(edit);
  if (GetVTColorSet() == 1) {
    b->SetColors(QColor(30, 30, 97), QColor(132, 132, 165));
  } else {
    b->SetColors(QColor(50, 50, 150), QColor(205, 205, 255));
  }
  const int16 k = static_cast<int16>(slot);
  const ControlPointAddress channelDelta(0, 0, 0, 1);
  // The base holds channel 0: a page offset of 5 adds 5 times the delta, giving {Input, Assign,
  // Enable, 5, k}.
  b->SetBaseAddress(ControlPointAddress(kz::Input, kz::Assign, kz::Enable, 0, k));
  b->SetPageDelta(0, channelDelta);
  b->setMinimumWidth(GetStringWidth(font(), QStringLiteral("888")) + 6);
  b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  b->GetAssignmentSubscriber().SetBaseAddress(
      ControlPointAddress(kz::Input, kz::Assign, kz::Index, 0, k));
  b->GetAssignmentSubscriber().SetPageDelta(0, channelDelta);
  b->GetTargetNameSubscriber().SetBaseAddress(ControlPointAddress(kz::Bus, kz::Label));
  b->GetTargetNameSubscriber().SetPageDelta(0, ControlPointAddress(0, 0, 1));
  // Linked before the append, while last() is still the previous button; afterwards it would
  // connect the button to itself.
  if (!_buttons.isEmpty()) {
    connect(_buttons.last(), &VexoAssignableButtonWidget::SequencingSignal, b,
            &VexoAssignableButtonWidget::SequencingSlot);
  }
  _buttons.append(b);
  const int c = _buttons.size();
  // The button is already in the list, so c - 1 is its slot: slot 3 goes to column 1 of row 1, or
  // of row 2 below an Edit button.
  _grid->addWidget(b, (c - 1) / 2 + ((_editButton != nullptr) ? 1 : 0), (c - 1) % 2);
  // The target-name point follows the assigned bus, which the button itself sets.
  b->PagesChanged(_offsets);
  // Page changes from before the button existed did not reach it, so the stored offsets are
  // applied by hand before the label is updated.
  b->GetAssignmentSubscriber().PagesChanged(_offsets);
  b->UpdateLabel();
  b->show();
  return b;
}

void BusAssignsView::PagesChanged(const PageIndexOffsets& offsets) { _offsets = offsets; }

void BusAssignsView::EditStateToggled() {
  if (_editButton == nullptr) return;
  const bool edit = _editButton->isChecked();
  for (VexoAssignableButtonWidget* b : _buttons) b->SetKeypadOnAnyPress(edit);
  if (edit) {
    SetButtonColor(_editButton, QColor(Qt::yellow), nullptr);
  } else {
    UnsetPalette(_editButton);
  }
}

}  // namespace vexo
