// ChannelLabelTextWidget.h: text fields that show a channel's name.
//
// - ChannelLabelTextWidget shows {X, Label, n}; with show-position it also follows the channel's
//   position {X, Channel, Position, n} and ends its tooltip with the position's text.
// - ExtraLabelTextWidget is a second copy of a label (below a masters column, say): it can be
//   copied and dragged, but window value archives and captured subcues leave it out, so they hold
//   the name once, from the primary label.
//
// GUI thread only.
#ifndef VEXO_WIDGETS_CHANNELLABELTEXTWIDGET_H
#define VEXO_WIDGETS_CHANNELLABELTEXTWIDGET_H

#include "app/widgets/VexoTextWidget.h"

namespace vexo {

class ChannelLabelTextWidget : public VexoTextWidget {
  Q_OBJECT

 public:
  ChannelLabelTextWidget(bool showPosition, IControlPointValueUpdateGateway* gateway,
                         IPageController* pageController, QWidget* parent);

  // {A[0], Channel, Position, A[2]}: [Input, Label, 5] gives [Input, Channel, Position, 5].
  static ControlPointAddress GetPositionAddress(const ControlPointAddress& labelAddress);

  // With show-position the position is subscribed first; when that fails the label is not
  // subscribed either (-1).
  status_t AddMixerSubscription(const ControlPointAddress& address) override;
  status_t RemoveMixerSubscription(const ControlPointAddress& address) override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // Empty while unsubscribed; else the address part of the ordinary tooltip and, with
  // show-position and an int32 position, a line with the position's text.
  QString GetToolTipText(const QPoint& pos) const override;

  bool GetShowPosition() const { return _showPosition; }
  const ControlPointValue& GetChannelPosition() const { return _position; }

 private:
  bool _showPosition;
  ControlPointValue _position;
};

class ExtraLabelTextWidget : public ChannelLabelTextWidget {
  Q_OBJECT

 public:
  using ChannelLabelTextWidget::ChannelLabelTextWidget;

  // Nothing is archived or captured but while a copy or a press (the value drag) runs.
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;
  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  status_t CopyRequested() override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  bool _archivingAllowed = false;
};

}  // namespace vexo

#endif
