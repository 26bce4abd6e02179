// DecibelsMeterWidget.h: the channel meter of the masters, meters and EQ windows: a bar meter of a
// decibel level with a peak-hold indicator (the highest level of a time window, in its band's
// colour), the channel's two dynamics gain meters drawn over the bar, a reset of the channel's
// clip latch on a press by an operator allowed to set control points, a tooltip that reads the
// level under the pointer, and decibel scale labels for an axis widget beside it.
//
// The owner installs the meter decibel normalizer and the decibel colour bands. Peak and dynamics
// changes repaint only their 4-pixel bands (or the band between two positions). GUI thread only;
// the peak timer is a Qt timer of the same thread.
#ifndef VEXO_WIDGETS_DECIBELSMETERWIDGET_H
#define VEXO_WIDGETS_DECIBELSMETERWIDGET_H

#include <QTimer>
#include <functional>
#include <memory>

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/util/WindowedMaxHistory.h"
#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/VexoMeterWidget.h"

namespace vexo {

class DecibelsMeterWidget : public VexoMeterWidget, public ILabelInfoProvider {
  Q_OBJECT

 public:
  DecibelsMeterWidget(bool vertical, IControlPointValueUpdateGateway* gateway,
                      IPageController* pageController, QWidget* parent);
  ~DecibelsMeterWidget() override;

  // The decibel scale (0 to -80 dB) on the meter's own axis: 1 for a vertical meter, 0 for a
  // horizontal one; -1 for the other axis, past the last label or without a normalizer.
  status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length, QString& label,
                              int& position) const override;
  // The meter's and the clip latch's.
  void SetPageDelta(uint32 position, const ControlPointAddress& delta) override;
  virtual void SetShowCompression(bool show);
  virtual void SetShowPeakHold(bool show);
  // Also forgets the peak (PeakValueChanged(-90) when it held another) and the dynamics readings.
  void UnsetValue() override;
  QString GetToolTipText(const QPoint& pos) const override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;

  // How long a peak is held, in microseconds; forgets the peaks so far.
  void SetPeakHoldIndicatorDuration(uint64 micros);
  // The time source of the peak history (korvel::GetRunTime64 unless a test sets one; empty
  // restores it).
  void SetClock(std::function<uint64()> clock);
  // Repaints the 4-pixel band at normalized position v (nothing outside 0.0 to 1.0).
  void UpdateBar(float v);
  // Moves dynamics subscription index (0 or 1) to address (empty: none).
  void UpdateDynamicsAddress(const ControlPointAddress& address, int index);
  // The dynamics addresses for the subscribed address and the show-compression state.
  void UpdateDynamicsMeteringSubscription();

  bool IsShowCompression() const { return _showCompression; }
  bool IsShowPeakHold() const { return _showPeakHold; }
  bool IsReductionMode() const { return _reductionMode; }
  float GetPeakLevel() const { return _peakLevel; }
  float GetPeakPosition() const { return _peakPosition; }
  const QColor& GetPeakColor() const { return _peakColor; }
  bool IsPeakTimerActive() const { return _peakTimer.isActive(); }
  const ControlPointAddress& GetDynamicsAddress(int index) const { return _dynamicsAddress[index]; }
  float GetDynamicsPosition(int index) const { return _dynamicsPosition[index]; }
  const SingleAddressSubscriber& GetClipSubscriber() const { return *_clip; }

 signals:
  void PeakValueChanged(float decibels);

 public slots:
  void UpdatePeakValue();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

  // address without the leading Unknown token of the stand-in a level-off meter subscribes.
  static ControlPointAddress WithoutStandIn(const ControlPointAddress& address);
  static bool IsEmptyAddress(const ControlPointAddress& a) { return a[0] == 0; }
  // The 4-pixel band at normalized position v.
  QRect GetBarRect(float v) const;
  // Whether the latch reset of a press is allowed; then sends false to the clip latch.
  bool ResetClipLatch();
  ProxySingleAddressSubscriber& ClipSubscriber() { return *_clip; }

 private:
  // Which dynamics meter is drawn first (the other is drawn over it).
  int GetFirstDynamicsMeter() const;
  void HandleDynamicsReading(int index, const ControlPointValue& value);
  // Starts or stops the peak timer as peak hold and the history ask.
  void UpdatePeakTimer();
  void ForgetPeaks();
  uint64 Now() const;

  std::unique_ptr<ProxySingleAddressSubscriber> _clip;
  ControlPointAddress _dynamicsAddress[2];
  float _dynamicsPosition[2] = {2.0f, 2.0f};
  bool _showCompression = true;
  bool _reductionMode = false;
  bool _showPeakHold = true;
  float _peakLevel = 666.0f;
  float _peakPosition = 2.0f;
  QColor _peakColor;
  QTimer _peakTimer;
  WindowedMaxHistory _history;
  std::function<uint64()> _clock;
};

}  // namespace vexo

#endif
