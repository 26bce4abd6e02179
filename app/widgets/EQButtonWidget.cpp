/*
 * Shows which processing a channel has and reports clicks on it by channel index. Configurations
 * and address changes both lead to CheckConfig, which derives three flags from the stored
 * configuration and the subscribed address; the flags then decide the text, the tooltip, whether
 * input is accepted and whether the face is coloured. Status values go to the base class and
 * colour the face. A press is either left to a base class or turned into a click at once, and
 * Clicked emits the signal.
 */
#include "app/widgets/EQButtonWidget.h"

#include <QMouseEvent>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/qtsupport/ColorSets.h"

namespace vexo {

namespace {

const ControlPointAddress kSystemConfig(kz::System, kz::Config);

// The channel slot of the subscribed address.
constexpr uint32 kChannelSlot = 3;

bool Contains(const IndexRangeSet& set, int16 v) {
  for (uint32 i = 0; i < set.GetNumRanges(); i++) {
    const IndexRange& r = set.GetRangeAt(i);
    if ((r.first <= v) && (v <= r.last)) return true;
  }
  return false;
}

}  // namespace

EQButtonWidget::EQButtonWidget(IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, QWidget* parent)
    : VexoButtonWidget(tr("EQ"), gateway, pageController, parent) {
  (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(kSystemConfig), this);
  // Without a configuration there is nothing to open.
  UpdateIsAcceptingUserInput();
  // The flags are still false here, so the button is disabled and has no colour of its own. Its
  // text stays "EQ" until CheckConfig first runs.
  UpdateUserInterface();
  connect(this, SIGNAL(clicked()), this, SLOT(Clicked()));
}

// A source range holding the channel is enough; the destinations are not looked at, unlike in the
// EQ test of CheckConfig.
bool EQButtonWidget::HasDoubleMap(const Config& config, const ControlPointAddress& address,
                                  int16 channel) {
  const DoubleMappingRef mapping = config.GetDoubleMapping(address);
  if (!mapping()) return false;
  for (auto it = mapping()->GetIterator(); it.HasData();) {
    if (Contains(*it.GetNextKey(), channel)) return true;
  }
  return false;
}

void EQButtonWidget::CheckConfig() {
  // Cleared first, so that nothing found for an earlier channel or configuration survives when a
  // mapping is gone.
  _hasEQ = _hasDynamics = _hasDelay = false;
  if (_config()) {
    const ControlPointAddress& a = GetSubscribedAddress();
    const int16 c = a[kChannelSlot];
    _hasDynamics = HasDoubleMap(*_config(), ControlPointAddress(a[0], kz::Dynamics), c);
    _hasDelay = HasDoubleMap(*_config(), ControlPointAddress(a[0], kz::Delay), c);
    // The key is the first two slots of the subscribed address, so {Input, EQ, Status, 4} looks up
    // {Input, EQ}.
    const DoubleMappingRef bands = _config()->GetDoubleMapping(ControlPointAddress(a[0], a[1]));
    if (bands()) {
      for (auto it = bands()->GetIterator(); it.HasData();) {
        const IndexRangeSet& sources = *it.GetNextKey();
        const IndexRangeSet& destinations = *it.GetNextValue();
        if (!Contains(sources, c)) continue;
        for (uint32 i = 0; i < destinations.GetNumRanges(); i++) {
          if (destinations.GetRangeAt(i).last >= 0) _hasEQ = true;
        }
        // The first entry holding the channel decides alone. With "4" mapped to nothing ahead of
        // "4-5" mapped to "0-4", channel 4 has no EQ although the second entry would give it one.
        break;
      }
    }
  }
  UpdateIsAcceptingUserInput();
  UpdateUserInterface();
  setText(_hasEQ         ? QStringLiteral("EQ")
          : _hasDynamics ? QStringLiteral("DY")
          : _hasDelay    ? QStringLiteral("DL")
                         : QString());
}

bool EQButtonWidget::ShouldAcceptUserInput() const {
  return !IsReadOnly() && (GetSubscribedAddress()[0] != 0) && AnySection();
}

QColor EQButtonWidget::StatusColor(int32 status) {
  QColor c;
  // The lowest of the four bits wins: 3 gives red and 12 gives the colour of bit 4. A mask with
  // none of them, such as 0 or 16, returns the select-button background, which skips the darkening
  // below.
  if ((status & 1) != 0) {
    c = QColor(Qt::red);
  } else if ((status & 2) != 0) {
    c = QColor(Qt::blue).lighter(140);
  } else if ((status & 4) != 0) {
    c = QColor(255, 192, 96);
  } else if ((status & 8) != 0) {
    c = QColor(Qt::green).lighter(140);
  } else {
    return GetSelectButtonBackgroundColor();
  }
  return (GetVTColorSet() == 1) ? c.darker(140) : c;
}

void EQButtonWidget::UpdateUserInterface() {
  VexoButtonWidget::UpdateUserInterface();
  if (!AnySection()) {
    UnsetPalette(this);
    return;
  }
  const ControlPointValue& v = GetRawValue();
  // A value that is not an int32 counts as status 0.
  SetButtonColor(this, StatusColor((v.GetType() == CPV_TYPE_INT32) ? v.GetInt32() : 0), nullptr);
}

void EQButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                              const ControlPointValue& value) {
  if ((address[0] != kz::System) || (address[1] != kz::Config)) {
    VexoButtonWidget::ControlPointValueUpdated(address, value);
    return;
  }
  // The own subscription is dropped while the configuration changes and taken up again only
  // when nothing else had dropped it.
  const bool wasClear = (GetDisableBits() & kDisableBitNotApplicable) == 0;
  SetDisableBit(0);
  // Another type of value gives the blank configuration.
  _config = value.GetConfig();
  // Runs after the new configuration is stored, since it reads _config, and while bit 0 is still
  // set.
  CheckConfig();
  if (wasClear) ClearDisableBit(0);
}

void EQButtonWidget::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  // The base class goes first because CheckConfig reads the channel from the subscribed address,
  // which must already be the new one.
  VexoButtonWidget::ChangeSubscribedAddressTo(address);
  CheckConfig();
}

status_t EQButtonWidget::AddValuesForSubcue(AddressValueTable&, uint32) const {
  return korvel::B_NO_ERROR;
}

QString EQButtonWidget::GetToolTipText(const QPoint&) const {
  if ((GetSubscribedAddress()[0] == 0) || !AnySection()) return tr("Jump to EQ (disabled)");
  QStringList sections;
  if (_hasEQ) sections << tr("EQ");
  if (_hasDynamics) sections << tr("Dynamics");
  if (_hasDelay) sections << tr("Delay");
  return tr("Jump to") + QLatin1Char(' ') + sections.join(QLatin1Char('/'));
}

void EQButtonWidget::mousePressEvent(QMouseEvent* e) {
  if ((e->button() == Qt::RightButton) || (GetDisableBits() != 0) ||
      (GetSubscribedAddress()[0] == 0)) {
    VexoButtonWidget::mousePressEvent(e);
    return;
  }
  // A middle press emits clicked itself and so acts without waiting for the release.
  if (e->button() == Qt::MiddleButton) {
    e->accept();
    emit clicked(false);
    return;
  }
  // Calls QToolButton directly, passing over VexoButtonWidget's own press handling; the click then
  // follows on release.
  QToolButton::mousePressEvent(e);
}

void EQButtonWidget::Clicked() {
  const int16 c = GetSubscribedAddress()[kChannelSlot];
  // A negative channel index emits nothing.
  if (c >= 0) emit UserClickedEQ(c);
}

}  // namespace vexo
