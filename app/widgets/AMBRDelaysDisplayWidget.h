// AMBRDelaysDisplayWidget.h: a processing channel's early-reflection taps as points in a
// delay-by-level plane, each labelled with its tap number; the operator drags a tap to change its
// delay and level. The axes start at 0..4800 samples and -10..0 dB and grow to keep every shown
// tap in view (4800..32784000 samples, -90..10 dB), announced by HorizontalAxisChanged() and
// VerticalAxisChanged(); axis widgets read the scales through ILabelInfoProvider (axis 0 delay,
// 1 level).
//
// The subscribed address is (AMBR, Channel, EarlyReflection, Level, channel, first tap); the
// level and delay of every shown tap are subscribed together while the widget is shown. Updates
// are stored and drawn once per batch. GUI thread only.
#ifndef VEXO_WIDGETS_AMBRDELAYSDISPLAYWIDGET_H
#define VEXO_WIDGETS_AMBRDELAYSDISPLAYWIDGET_H

#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/VexoSimpleWidget.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

class AMBRDelaysDisplayWidget : public VexoSimpleWidget, public ILabelInfoProvider {
  Q_OBJECT

 public:
  AMBRDelaysDisplayWidget(int16 firstTap, unsigned long tapCount,
                          IControlPointValueUpdateGateway* gateway,
                          IPageController* pageController, QWidget* parent);

  // Recomputes the axes from the shown taps (when the channel is not negative) and repaints.
  void UpdateDisplayState();
  // The x of a delay and the delay of an x, in 64 bits across the widest axis.
  int GetXForDelay(long delay, int w) const;
  int32 GetDelayForX(int x, int w) const;
  int GetYForAttenuation(float level, int h) const;
  float GetAttenuationForY(int y, int h) const;

  int32 GetDelayAxisEnd() const { return _delayEnd; }
  float GetLevelAxisBottom() const { return _levelMin; }
  float GetLevelAxisTop() const { return _levelMax; }
  int GetGrabbedTap() const { return _grabbed; }
  QString GetToolTipText(const QPoint& pos) const override;

  void UpdateUserInterface() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void ControlPointValueUpdateBatchCompleted() override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length, QString& label,
                              int& position) const override;
  status_t AddMixerSubscription(const ControlPointAddress& address) override;
  status_t RemoveMixerSubscription(const ControlPointAddress& address) override;

 signals:
  void VerticalAxisChanged();
  void HorizontalAxisChanged();
  void DelaysStateChanged();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  status_t DoSubscription(const ControlPointAddress& address, bool subscribe);
  ControlPointAddress TapAddress(int16 parameter, int16 tap) const;
  int16 Channel() const;
  // The tap's point when it has a float level and an int32 delay.
  bool GetTapPoint(int16 tap, int w, int h, QPoint& point) const;
  // The delay text of the axis labels: the display normalizer's milliseconds, cut at ".".
  static QString DelayText(int32 delay);

  int16 _firstTap;
  unsigned long _tapCount;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> _values;
  int _grabbed = -1;
  int _lastX = 0;
  int _lastY = 0;
  int _grabX = 0;
  int _grabY = 0;
  int32 _delayEnd = 4800;
  float _levelMin = -10.0f;
  float _levelMax = 0.0f;
};

}  // namespace vexo

#endif
