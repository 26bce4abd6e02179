// LabelledDecibelsMeterWidget.h: a decibel meter with the channel's number and name written up
// the lower part of its bar (or an override text), lit where the level covers it. While the
// channel's clip latch is set the text alternates red and white every 500 ms; a press by an
// operator allowed to set control points resets the latch and stops the blinking.
//
// The label area is composed from two cached pictures, the bottom of a full and of an empty meter
// with the text drawn in, so a level update never draws text. GUI thread only.
#ifndef VEXO_WIDGETS_LABELLEDDECIBELSMETERWIDGET_H
#define VEXO_WIDGETS_LABELLEDDECIBELSMETERWIDGET_H

#include <QPixmap>

#include "app/widgets/ClipBlinker.h"
#include "app/widgets/DecibelsMeterWidget.h"

namespace vexo {

class LabelledDecibelsMeterWidget : public DecibelsMeterWidget, public IPixmapGenerator {
  Q_OBJECT

 public:
  LabelledDecibelsMeterWidget(bool vertical, IControlPointValueUpdateGateway* gateway,
                              IPageController* pageController, QWidget* parent);
  ~LabelledDecibelsMeterWidget() override;

  virtual void SetShowLabel(bool show);
  bool IsShowLabel() const;
  // Shown in place of the channel's number and name when not empty.
  void SetOverrideLabel(const QString& label);
  // The label's pixel size; -1 follows the meter's width.
  void SetFixedLabelFontSize(int size);
  int GetFixedLabelFontSize() const { return _fixedFontSize; }
  // Lowers size to the largest from 9 up that lets the label fit along the meter, 8 when none
  // does; unchanged when it fits.
  void ReduceFontSizeIfNecessary(int& size) const;
  // The override label, or "<channel>  <name>" while the channel's label is followed.
  void GetMeterLabel(korvel::String& out) const;
  QString GetMeterLabelText() const;
  // The picture of the bottom text length pixels of a full (lit) or empty meter with the label
  // written upward in it; null when the meter is not wider than its font's line height.
  QPixmap GenerateMeterLabelPixmap(const QString& label, int fontSize, bool lit, int textLength,
                                   int meterWidth) const;
  void SetBlinkingLabelActive(bool on);
  bool IsBlinkingLabelActive() const { return _blinker.IsActive(); }
  bool IsBlinkOn() const { return _blinker.IsOn(); }
  void ScheduleBlink();
  // Follows the channel's label, or none with an override or without a meter address.
  void UpdateLabelProxy();
  const SingleAddressSubscriber& GetLabelSubscriber() const { return *_label; }
  // The size of the label pictures of the last paint (empty without a label).
  QSize GetLabelPictureSize() const { return _unlitLabel.size(); }

  void SetShowLevel(bool show) override;
  void SetShowCompression(bool show) override;
  bool HasAllNecessaryValueData() const override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  void UnsetValue() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const override;

 signals:
  void TextChanged();

 public slots:
  void BlinkClipIndicator();

 protected:
  void DrawMeter(QPainter& p, const QPaintEvent* e, float level, int width,
                 int height) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // The label's font at the automatic or the fixed size.
  QFont GetLabelFont(int width) const;
  // What besides the key's numbers shapes the pictures: the font and the colour bands.
  QString GetStyleKey() const;
  void RebuildLabels(int width) const;
  void MarkLabelsDirty() { _labelsDirty = true; }

  std::unique_ptr<ProxySingleAddressSubscriber> _label;
  QString _overrideLabel;
  int _fixedFontSize = -1;
  ClipBlinker _blinker;
  // Rebuilt on the first paint after a change.
  mutable bool _labelsDirty = true;
  mutable QPixmap _litLabel;
  mutable QPixmap _unlitLabel;
};

}  // namespace vexo

#endif
