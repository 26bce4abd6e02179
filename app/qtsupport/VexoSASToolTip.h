// VexoSASToolTip.h: the tooltip of a control bound to one control point. It names the control
// point in its user-friendly text form and, one line each below it, the operator's labels of the
// channels the address refers to, as far as the console already holds them (the server is never
// asked). Control widgets carry it beside their SingleAddressSubscriber and hand every tooltip
// event to DoTooltip; a widget with a text of its own overrides GetToolTipText.
//
// The text is shown as rich text made from the plain text, so markup in a label (labels come
// from the mixer and from other consoles) shows literally.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOSASTOOLTIP_H
#define VEXO_QTSUPPORT_VEXOSASTOOLTIP_H

#include <QPoint>
#include <QString>

#include "app/controlpoints/ControlPointAddress.h"

class QHelpEvent;
class QWidget;

namespace vexo {

class SingleAddressSubscriber;

class VexoSASToolTip {
 public:
  // Neither is owned; both stay for the object's life.
  VexoSASToolTip(QWidget* widget, const SingleAddressSubscriber* subscriber)
      : _widget(widget), _subscriber(subscriber) {}
  virtual ~VexoSASToolTip() = default;
  VexoSASToolTip(const VexoSASToolTip&) = delete;
  VexoSASToolTip& operator=(const VexoSASToolTip&) = delete;

  // pos: the mouse in widget coordinates (ignored here). The text for the subscribed address when
  // the base address starts with a keyword and the paged address is bound (non-zero first slot);
  // otherwise a null string.
  virtual QString GetToolTipText(const QPoint& pos) const;

  // The address (user-friendly, its type part's trailing index 0 slots included), then
  // "\n(label)" for each non-empty string label of its index slots, in slot order, that the
  // subscriber's gateway holds locally.
  QString GetToolTipTextForAddress(const ControlPointAddress& address) const;

  // Shows GetToolTipText, or the widget's own tooltip when that is null, at the event's global
  // position; nothing when both are null or the widget or subscriber is missing.
  void DoTooltip(const QHelpEvent* event) const;

 private:
  QWidget* _widget;
  const SingleAddressSubscriber* _subscriber;
};

}  // namespace vexo

#endif
