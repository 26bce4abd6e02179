// AMBRERDampingDisplayWidget.h: the damping one channel applies to its early reflections, drawn
// as one high-shelf response from the channel's damping frequency and attenuation, with a handle
// the operator drags to change both (Shift and Ctrl fan the change out through the page
// controller's index). Scales go to axis widgets through ILabelInfoProvider: axis 0 frequency,
// 1 gain (0 dB at the top, -45 dB at the bottom).
//
// The attenuation is a percentage of the meter decibel scale: a stands for the gain whose
// normalised position is (100 - a)/100. The widget subscribes to exactly the two points of the
// channel SetDisplayedChannel names. GUI thread only.
#ifndef VEXO_WIDGETS_AMBRERDAMPINGDISPLAYWIDGET_H
#define VEXO_WIDGETS_AMBRERDAMPINGDISPLAYWIDGET_H

#include <QWidget>
#include <vector>

#include "app/controlpoints/ListAddressSet.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/IndexedPageController.h"
#include "app/widgets/PixmapGenerator.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

class AMBRERDampingDisplayWidget : public QWidget,
                                   public IControlPointValueSubscriber,
                                   public ILabelInfoProvider {
 public:
  AMBRERDampingDisplayWidget(IControlPointValueUpdateGateway* gateway,
                             IndexedPageController* pageController, QWidget* parent);

  // Subscribes the channel's two points in one batch; a negative channel subscribes nothing.
  void SetDisplayedChannel(int16 channel);
  int16 GetChannel() const { return _channel; }
  const ControlPointValue* GetEQParameter(int16 parameter) const;
  bool IsAMBRParameterAccessAllowed(int16 parameter) const;
  QColor GetHandleColor() const;
  bool IsDragging() const { return _dragging; }

  float AttenuationToGain(float attenuation) const;
  float GainToAttenuation(float gain) const;
  static int GetXForFrequency(float f, int w);
  static float GetFrequencyForX(int x, int w);
  static int GetYForGain(float g, int h);
  static float GetGainForY(int y, int h);
  // The curve heights of the current values at width w and height h; false (only the grid)
  // without both values.
  bool ComputeCurve(int w, int h, std::vector<float>& y) const;
  QString GetToolTipText(const QPoint& pos) const;

  status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length, QString& label,
                              int& position) const override;
  void AccessPoliciesChanged() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  ControlPointAddress Address(int16 parameter, int16 channel) const;
  bool HasBothValues() const;
  float StoredFloat(int16 parameter) const;
  status_t AddListItem(korvel::Queue<ControlPointAddress>& queue, bool requireSubscribed,
                       const ControlPointAddress& address) const;
  void SendToList(korvel::Queue<ControlPointAddress>& list, int16 parameter, float value);

  bool _dragging = false;
  int _lastX = 0;
  int _lastY = 0;
  bool _rightButton = false;
  int _dragX = 0;
  int _dragY = 0;
  int16 _channel = 0;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> _values;
  IndexedPageController* _pageController;
  ListAddressSet _subscribed;
};

}  // namespace vexo

#endif
