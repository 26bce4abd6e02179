/*
 * Shows the running time code and dims it unless processing is on. The enable point is the label's
 * base address, and the time code is an extra subscription held only while the label is shown.
 * Updates for either point are stored in members first, then UpdateUserInterface() derives both
 * the dimming and the text from them.
 */
#include "app/widgets/TimeCodeLabelWidget.h"

#include <QApplication>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/util/TimeDisplayNormalizers.h"

namespace vexo {

namespace {

const ControlPointAddress kTimeCodeEnableAddress(kz::System, kz::TimeCode, kz::Enable);
const ControlPointAddress kTimeCodeAddress(kz::TimeCode);

}  // namespace

TimeCodeLabelWidget::TimeCodeLabelWidget(IControlPointValueUpdateGateway* gateway, QWidget* parent)
    : VexoLabelWidget((gateway != nullptr) ? gateway : GetDummyMixerGateway(), nullptr, parent),
      _normalizer(GetSMPTEDisplayNormalizer(true, true)) {
  SetBaseAddress(kTimeCodeEnableAddress);
  // Dimmed with the time code 0 until the values arrive.
  UpdateUserInterface();
}

TimeCodeLabelWidget::~TimeCodeLabelWidget() = default;

bool TimeCodeLabelWidget::BaseIsEnableAddress() const {
  return GetBaseAddress() == kTimeCodeEnableAddress;
}

void TimeCodeLabelWidget::showEvent(QShowEvent* e) {
  VexoLabelWidget::showEvent(e);
  (void)AddMixerSubscription(kTimeCodeAddress);
  // When the base address is the enable point, the base address already covers it; a separate
  // subscription is needed only if the base has been changed. hideEvent() uses the same test so
  // that the two stay paired.
  if (!BaseIsEnableAddress()) (void)AddMixerSubscription(kTimeCodeEnableAddress);
}

void TimeCodeLabelWidget::hideEvent(QHideEvent* e) {
  VexoLabelWidget::hideEvent(e);
  if (!BaseIsEnableAddress()) (void)RemoveMixerSubscription(kTimeCodeEnableAddress);
  (void)RemoveMixerSubscription(kTimeCodeAddress);
}

void TimeCodeLabelWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                   const ControlPointValue& value) {
  if (address[0] == kz::TimeCode) {
    // A value of another type counts as 0, so the label does not go on showing an old time.
    _timeCode = (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : 0;
    UpdateUserInterface();
  } else if (address == kTimeCodeEnableAddress) {
    _timeCodeEnabled = (value.GetType() == CPV_TYPE_BOOL) && value.GetBool();
    UpdateUserInterface();
  }
  VexoLabelWidget::ControlPointValueUpdated(address, value);
}

void TimeCodeLabelWidget::UpdateUserInterface() {
  const ControlPointValue& own = GetRawValue();
  const bool ownOn = (own.GetType() == CPV_TYPE_BOOL) && own.GetBool();
  // Both the tracked enable state and the label's own value must be a true bool; an int32 of 1
  // leaves the text dimmed.
  const bool dimmed = !(_timeCodeEnabled && ownOn);
  // The palette is touched only when the state changes. Since _dimmed starts false and processing
  // starts off, the constructor's call applies the dimmed colour.
  if (dimmed != _dimmed) {
    _dimmed = dimmed;
    if (dimmed) {
      SetPaletteForegroundColor(this, QApplication::palette().color(QPalette::Disabled,
                                                                    QPalette::Text));
    } else {
      UnsetPalette(this);
    }
  }
  const ControlPointValue tc = MakeInt32Value(_timeCode);
  SetTextFromValue(_normalizer() ? _normalizer->NormalizeValue(tc) : tc);
}

}  // namespace vexo
