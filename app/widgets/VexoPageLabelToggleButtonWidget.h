// VexoPageLabelToggleButtonWidget.h: the toggle that labels a strip with its channel number (the
// index in its label slot plus 1; nothing at an empty page position). A right press on the number
// asks the strip for its context menu; beside the number it drags the value as any button does.
#ifndef VEXO_WIDGETS_VEXOPAGELABELTOGGLEBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOPAGELABELTOGGLEBUTTONWIDGET_H

#include "app/widgets/VexoToggleButtonWidget.h"

namespace vexo {

class VexoPageLabelToggleButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  // labelSlot: which slot of the subscribed address holds the channel index; a slot outside the
  // address (below 0 or past its last slot) is refused: the button then shows no number and asks
  // for no menu.
  VexoPageLabelToggleButtonWidget(int16 signalTraceCategory, int32 labelSlot,
                                  IControlPointValueUpdateGateway* gateway,
                                  IPageController* pageController, QWidget* parent);

  // Whether the strip's context menu offers patching; false here.
  virtual bool IsAllowPatching() const;

  // The subscriber's handling, then the text: the label slot's index + 1, or empty.
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;

  // The label slot, or -1 when the one given was refused.
  int32 GetLabelSlot() const { return _labelSlot; }

 signals:
  void PageLabelContextMenuRequested(uint32 index, bool allowPatching, int16 signalTraceCat);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  // Whether p lies in the box of the label's text.
  bool IsOnLabelText(const QPoint& p) const;

  int32 _labelSlot;
  int16 _signalTraceCategory;
};

}  // namespace vexo

#endif
