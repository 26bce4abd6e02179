// AMBRDisplayWidget.h: the reverberation time over frequency that one reverb channel's
// recirculating delay loop gives. From the channel's reverberation time (RT), its loop-length
// parameters (delta max, shape factor) and its two damping bands the widget designs the loop's
// damping filter (two first-order shelving sections) and draws the decay time it yields over a
// frequency and time grid, with each damping band as a crossing of a frequency line and a damping
// line. A left drag moves the nearer band's crossing (frequency and damping), a right drag
// changes RT. Scales go to axis widgets through ILabelInfoProvider (axis 0 frequency, 1 time,
// 2 damping); VerticalAxisChanged() tells them that RT, the top of the time axis, changed.
//
// The subscribed address is (AMBR, Reverb, Duration, channel); the nine parameters are
// subscribed together while the widget is shown and the loop is redesigned at the end of each
// batch of updates. GUI thread only.
#ifndef VEXO_WIDGETS_AMBRDISPLAYWIDGET_H
#define VEXO_WIDGETS_AMBRDISPLAYWIDGET_H

#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/VexoSimpleWidget.h"
#include "korvel/util/Queue.h"

namespace vexo {

class AMBRDisplayWidget : public VexoSimpleWidget, public ILabelInfoProvider {
  Q_OBJECT

 public:
  AMBRDisplayWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                    QWidget* parent);

  // The loop's reverberation time at omega radians per sample (48 kHz); 0 when not valid.
  float GetCalculatedGraph(float omega) const;
  float GetReverbTimeForFrequency(float f) const;
  bool AreAMBRParametersValid() const;

  int GetXForFrequency(float f, int w) const;
  float GetFrequencyForX(int x, int w) const;
  int GetYForDamping(float d, int h) const;
  float GetDampingForY(int y, int h) const;
  int GetYForReverbTime(float t, int h) const;
  float GetReverbTimeForY(int y, int h, float reference) const;

  status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length, QString& label,
                              int& position) const override;
  void UpdateUserInterface() override;
  bool IsDragSource() const override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void ControlPointValueUpdateBatchCompleted() override;
  status_t AddMixerSubscription(const ControlPointAddress& address) override;
  status_t RemoveMixerSubscription(const ControlPointAddress& address) override;
  QString GetToolTipText(const QPoint& pos) const override;

  // The loop design, for display and tests.
  bool IsValid() const { return _valid; }
  float GetLoopLength() const { return _loopLength; }
  float GetLoopGain() const { return _loopGain; }
  float GetReverbTime() const { return _rt; }
  int GetDragMode() const { return _dragMode; }
  int GetSelectedBand() const { return _selectedBand; }
  // The mid-band text: "=%.02fs" of the mean of the times at 500 Hz and 1 kHz.
  QString GetMidBandText() const;
  // The pole of a first-order shelving section whose transition lies at f Hz (48 kHz).
  static float P(float f);
  // x^y, 0 for x 0 and y not above 0, y rounded to an integer for negative x.
  static float Pow(float x, float y);

 signals:
  void VerticalAxisChanged();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  status_t DoSubscription(const ControlPointAddress& address, bool subscribe);
  status_t AddListItem(korvel::Queue<ControlPointAddress>& queue, bool requireSubscribed,
                       const ControlPointAddress& address) const;
  ControlPointAddress Address(int16 parameter, int16 sub = 0, int16 band = -1) const;
  void Send(korvel::Queue<ControlPointAddress>& list, float value);
  void ClearCoefficients();

  int _dragMode = 0;
  int _lastX = 0;
  int _lastY = 0;
  int _dragX = 0;
  int _dragY = 0;
  float _dragReference = 0.0f;
  int16 _selectedBand = 0;
  float _rt = 0.0f;
  float _deltaMax = 0.0f;
  float _shapeFactor = 0.0f;
  int32 _bandType[2] = {0, 0};
  float _bandFrequency[2] = {-1.0f, -1.0f};
  float _bandDamping[2] = {-1.0f, -1.0f};
  float _a1 = 0.0f;
  float _a2 = 0.0f;
  float _b0 = 0.0f;
  float _b1 = 0.0f;
  float _b2 = 0.0f;
  float _loopLength = 0.0f;
  float _loopGain = 0.0f;
  bool _valid = false;
};

}  // namespace vexo

#endif
