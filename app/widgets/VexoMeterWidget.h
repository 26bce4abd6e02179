// VexoMeterWidget.h: the bar meter of the mixer windows and the colour bands of every meter.
//
// A meter fills from the bottom (vertical) or the left in colour bands up to its normalized level
// and paints the rest in the background colour; each update repaints only the band between the
// previous and the new level. With the level switched off it shows background only and holds no
// subscription to the real meter point. Meters never enter captured subcues. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOMETERWIDGET_H
#define VEXO_WIDGETS_VEXOMETERWIDGET_H

#include <QColor>
#include <QRect>
#include <vector>

#include "app/widgets/VexoSimpleWidget.h"
#include "korvel/util/RefCount.h"

class QPainter;

namespace vexo {

// Colour bands over the normalized range: band k runs from the end of band k - 1 (0.0 for the
// first) up to its own end.
class ColorRangeInfo : public korvel::RefCountable {
 public:
  explicit ColorRangeInfo(const QColor& background = QColor(Qt::black))
      : _background(background) {}
  // Appends a band; ends go in ascending order.
  void AddRange(float end, const QColor& color);
  size_t GetNumRanges() const { return _ends.size(); }
  float GetRangeEnd(size_t k) const { return _ends[k]; }
  const QColor& GetRangeColor(size_t k) const { return _colors[k]; }
  const QColor& GetBackgroundColor() const { return _background; }
  void SetBackgroundColor(const QColor& c) { _background = c; }

 private:
  std::vector<float> _ends;
  std::vector<QColor> _colors;
  QColor _background;
};
using ColorRangeInfoRef = korvel::Ref<ColorRangeInfo>;

// The program's one table of decibel bands (green to -6 dB, yellow to -1 dB, red to 0 dB) on a
// black background, uncounted. The bands are added at the first call at which the meter decibel
// normalizer exists.
ColorRangeInfoRef GetDecibelColorRangeInfo();

class VexoMeterWidget : public VexoSimpleWidget {
  Q_OBJECT

 public:
  VexoMeterWidget(bool vertical, IControlPointValueUpdateGateway* gateway,
                  IPageController* pageController, QWidget* parent);
  ~VexoMeterWidget() override;

  // Without bands the meter is one green band up to 1.0 on black.
  void SetColorRangeInfo(const ColorRangeInfoRef& ranges);
  const ColorRangeInfoRef& GetColorRangeInfo() const { return _ranges; }
  // Off: background only, and the real point is not subscribed.
  virtual void SetShowLevel(bool show);
  bool IsShowLevel() const { return _showLevel; }
  bool IsVertical() const { return _vertical; }

  // The band between two normalized positions for a widget of width x height.
  QRect GetRangeRect(float from, float to, int width, int height) const;
  // The colour and end of band k; -1.0 past the last band.
  float GetRangeInfo(size_t k, QColor& color) const;
  // The colour of the band that holds v (white without bands).
  QColor GetColorForNormalizedValue(float v) const;

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  bool HasAllNecessaryValueData() const override;
  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  // Repaints only the band between the previous and the new level.
  void UpdateUserInterface() override;
  // With the level off, a stand-in address in place of the real point.
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;

 signals:
  void MeterClicked();

 protected:
  // e: the paint event being handled (its region bounds what needs drawing).
  virtual void DrawMeter(QPainter& p, const QPaintEvent* e, float level, int width,
                         int height) const;
  // The bands up to level and the background above it, whatever the show-level state.
  void DrawBands(QPainter& p, float level, int width, int height) const;
  virtual void FillBackground(QPainter& p, float from, float to, int width, int height) const;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

  // The normalized level as a float; -1.0 when it is none.
  float GetLevel() const;

 private:
  const bool _vertical;
  bool _showLevel = true;
  float _previousLevel = -1.0f;
  ColorRangeInfoRef _ranges;
};

}  // namespace vexo

#endif
