/*
 * Adds a second subscription, to the patch point that belongs to the button's own address, and
 * marks the label and its buddy while that point holds a patch. Address changes, showing and
 * hiding are passed on to both subscriptions. ControlPointValueUpdated hands each value to the
 * base class first, then uses the address to pick out the patch values.
 */
#include "app/widgets/VexoPatchablePageLabelToggleButtonWidget.h"

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/ColorSets.h"

namespace vexo {

VexoPatchablePageLabelToggleButtonWidget::VexoPatchablePageLabelToggleButtonWidget(
    int16 signalTraceCategory, int32 labelSlot, IControlPointValueUpdateGateway* patchGateway,
    IControlPointValueUpdateGateway* gateway, IPageController* pageController, QWidget* parent)
    : VexoPageLabelToggleButtonWidget(signalTraceCategory, labelSlot, gateway, pageController,
                                      parent),
      _patchSubscriber(this, patchGateway, nullptr, kDisableBitHidden) {}

bool VexoPatchablePageLabelToggleButtonWidget::IsAllowPatching() const { return true; }

// 0 is a valid patch; -1 and values of other types count as unpatched.
bool VexoPatchablePageLabelToggleButtonWidget::IsPatchedValue(const ControlPointValue& v) {
  return (v.GetType() == CPV_TYPE_INT32) && (v.GetInt32() >= 0);
}

const QColor* VexoPatchablePageLabelToggleButtonWidget::GetCustomTextColor() const {
  static const QColor red(Qt::red);
  return IsPatchedValue(_patchSubscriber.GetRawValue()) ? &red : nullptr;
}

void VexoPatchablePageLabelToggleButtonWidget::ChangeSubscribedAddressTo(
    const ControlPointAddress& address) {
  VexoPageLabelToggleButtonWidget::ChangeSubscribedAddressTo(address);
  const bool empty = address.GetSignificantLength() == 0;
  // Swaps the middle slot: (input, Select, 6) leads to (input, Patch, 6).
  _patchSubscriber.SetBaseAddress(empty ? ControlPointAddress()
                                        : ControlPointAddress(address[0], kz::Patch, address[2]));
}

void VexoPatchablePageLabelToggleButtonWidget::ControlPointValueUpdated(
    const ControlPointAddress& address, const ControlPointValue& value) {
  VexoPageLabelToggleButtonWidget::ControlPointValueUpdated(address, value);
  if (!_patchSubscriber.IsSubscribed() || (address != _patchSubscriber.GetSubscribedAddress())) {
    return;
  }
  const bool patched = IsPatchedValue(value);
  // The underline doubles as the memory of the last state, so font and buddy change only when it
  // flips; going from patch 0 to patch 5 leaves both alone.
  if (font().underline() != patched) {
    QFont f = font();
    f.setUnderline(patched);
    setFont(f);
    if (_buddy != nullptr) {
      if (patched) {
        SetPaletteBackgroundColor(_buddy, Qt::red, true);
      } else {
        UnsetPalette(_buddy);
      }
    }
  }
  UpdateColors();
}

void VexoPatchablePageLabelToggleButtonWidget::showEvent(QShowEvent* e) {
  VexoPageLabelToggleButtonWidget::showEvent(e);
  // The subscriber was constructed as hidden, so the first show is what starts it.
  _patchSubscriber.ClearDisableBit(kButtonHiddenBitIndex);
}

void VexoPatchablePageLabelToggleButtonWidget::hideEvent(QHideEvent* e) {
  VexoPageLabelToggleButtonWidget::hideEvent(e);
  _patchSubscriber.SetDisableBit(kButtonHiddenBitIndex);
}

}  // namespace vexo
