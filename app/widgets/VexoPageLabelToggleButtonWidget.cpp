/*
 * Takes the button's text from one slot of the subscribed address, so the number follows address
 * changes and needs no value. The same slot supplies the index for the context menu signal, but
 * without the 1 added for display: a slot value of 4 shows as 5 and is sent as 4.
 */
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"

#include <QMouseEvent>
#include <cstdlib>

namespace vexo {

VexoPageLabelToggleButtonWidget::VexoPageLabelToggleButtonWidget(
    int16 signalTraceCategory, int32 labelSlot, IControlPointValueUpdateGateway* gateway,
    IPageController* pageController, QWidget* parent)
    : VexoToggleButtonWidget(QString(), gateway, pageController, parent),
      _labelSlot(((labelSlot >= 0) && (labelSlot < kControlPointAddressSlots)) ? labelSlot : -1),
      _signalTraceCategory(signalTraceCategory) {
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
}

bool VexoPageLabelToggleButtonWidget::IsAllowPatching() const { return false; }

void VexoPageLabelToggleButtonWidget::ChangeSubscribedAddressTo(
    const ControlPointAddress& address) {
  VexoToggleButtonWidget::ChangeSubscribedAddressTo(address);
  // A negative slot value, such as a keyword's, gives no number.
  const bool hasNumber = (_labelSlot >= 0) && (address.GetSignificantLength() > 0) &&
                         (address.GetSlot(static_cast<uint32>(_labelSlot)) >= 0);
  setText(hasNumber ? QString::number(address.GetSlot(static_cast<uint32>(_labelSlot)) + 1)
                    : QString());
}

bool VexoPageLabelToggleButtonWidget::IsOnLabelText(const QPoint& p) const {
  const QFontMetrics fm(font());
  const int tw = fm.horizontalAdvance(text());
  const int fh = fm.height();
  const int w = width();
  const int h = height();
  // The box gets 10 extra pixels on each side only if at least 21 are free in total. With a text
  // 14 wide on a button 80 wide, presses less than 7 + 10 = 17 pixels from the centre count as on
  // the number.
  const int m = ((w - tw) >= 21) ? 10 : 0;
  return (std::abs(p.x() - (w / 2)) < ((tw / 2) + m)) && (std::abs(p.y() - (h / 2)) < (fh / 2));
}

void VexoPageLabelToggleButtonWidget::mousePressEvent(QMouseEvent* e) {
  const ControlPointAddress& a = GetSubscribedAddress();
  if ((e->button() == Qt::RightButton) && (_labelSlot >= 0) && (a.GetSignificantLength() > 0) &&
      IsOnLabelText(e->position().toPoint())) {
    e->accept();
    emit PageLabelContextMenuRequested(
        static_cast<uint32>(static_cast<uint16>(a.GetSlot(static_cast<uint32>(_labelSlot)))),
        IsAllowPatching(), _signalTraceCategory);
    return;
  }
  VexoToggleButtonWidget::mousePressEvent(e);
}

}  // namespace vexo
