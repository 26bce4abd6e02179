// VexoVGroupBarDecibelFaderWidget.h: a decibel fader that also shows where the channel's level
// lands once its two virtual groups (their levels and trims) are added in, as a bar beside the
// groove: red when a group is muted, yellow at 0.1 dB or more, green below. While the channel's
// clip latch is set the thumb alternates red every 500 ms; a press by an operator allowed to set
// control points resets the latch on the mixer. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOVGROUPBARDECIBELFADERWIDGET_H
#define VEXO_WIDGETS_VEXOVGROUPBARDECIBELFADERWIDGET_H

#include <memory>

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/ClipBlinker.h"
#include "app/widgets/VexoDecibelFaderWidget.h"

namespace vexo {

class VexoVGroupBarDecibelFaderWidget : public VexoDecibelFaderWidget {
  Q_OBJECT

 public:
  VexoVGroupBarDecibelFaderWidget(bool horizontal, IControlPointValueUpdateGateway* gateway,
                                  IPageController* pageController, QWidget* parent);
  ~VexoVGroupBarDecibelFaderWidget() override;

  // Also points the two group assignments ({C, VGroup, 0, i}) and the clip latch ({C, Clip}) at
  // the channel category C of address.
  void SetBaseAddress(const ControlPointAddress& address) override;
  // The fader's and the clip latch's.
  void SetPageDelta(uint32 position, const ControlPointAddress& delta) override;
  // The fader's own values, then those of the extra subscribers, which forward theirs here.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  bool HasAllNecessaryValueData() const override;
  // The thumb bands, then the old and new bar bands when the bar moved or changed colour.
  void UpdateUserInterface() override;

  // The bar centre over the travel length with the mute state and the summed raw level; -1
  // without a normalizer or without an assigned group.
  int GetBarCenter(int length, bool& muted, float& sum) const;
  int GetStoredBarCenter() const { return _barCenter; }
  bool IsClipActive() const { return _blinker.IsActive(); }
  bool IsBlinkOn() const { return _blinker.IsOn(); }
  // Arms the 500 ms blink timer unless it is armed already.
  void ScheduleBlink();

  // Subscriber [column][row]: rows assignment, group trim, group level, group mute; and the
  // clip latch. For tests and owners that inspect them.
  const SingleAddressSubscriber& GetAssignmentSubscriber(int column, int row) const {
    return *_assign[column][row];
  }
  const SingleAddressSubscriber& GetClipSubscriber() const { return *_clip; }

 public slots:
  void BlinkClipIndicator();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void DrawGroove(QPainter& p, const QRect& groove) override;
  void DrawThumb(QPainter& p, const QRect& thumb) override;

 private:
  // The 3-pixel band across the travel at bar centre b.
  QRect GetBarBand(int b) const;
  void SetGroupAddresses(int column, int group);

  std::unique_ptr<ProxySingleAddressSubscriber> _assign[2][4];
  std::unique_ptr<ProxySingleAddressSubscriber> _clip;
  int _barCenter = -1;
  bool _barMuted = false;
  ClipBlinker _blinker;
};

}  // namespace vexo

#endif
