// VexoPatchablePageLabelToggleButtonWidget.h: a page label that also shows whether its channel is
// patched: while the channel's patch value (slot 0 of the address, Patch, slot 2) is 0 or more
// the number is underlined and drawn red and the strip's highlight buddy turns red.
#ifndef VEXO_WIDGETS_VEXOPATCHABLEPAGELABELTOGGLEBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOPATCHABLEPAGELABELTOGGLEBUTTONWIDGET_H

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"

namespace vexo {

class VexoPatchablePageLabelToggleButtonWidget : public VexoPageLabelToggleButtonWidget {
  Q_OBJECT

 public:
  // patchGateway carries the patch values (null: the dummy gateway).
  VexoPatchablePageLabelToggleButtonWidget(int16 signalTraceCategory, int32 labelSlot,
                                           IControlPointValueUpdateGateway* patchGateway,
                                           IControlPointValueUpdateGateway* gateway,
                                           IPageController* pageController, QWidget* parent);

  bool IsAllowPatching() const override;
  // Red while the channel is patched, else none.
  const QColor* GetCustomTextColor() const override;
  // The page label's handling, then the patch subscription follows the channel.
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  // The subscriber's handling; a patch value then updates the underline, the buddy and the faces.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  // The widget that turns red with a patched channel (not owned; null: none).
  void SetPatchHighlightBuddy(QWidget* buddy) { _buddy = buddy; }
  const SingleAddressSubscriber& GetPatchSubscriber() const { return _patchSubscriber; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  static bool IsPatchedValue(const ControlPointValue& v);

  ProxySingleAddressSubscriber _patchSubscriber;
  QWidget* _buddy = nullptr;
};

}  // namespace vexo

#endif
