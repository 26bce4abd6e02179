// VexoDecibelFaderWidget.h: the fader of levels and trims, with a decibel scale in its groove.
// The ticks are placed through the groove normalizer (the widget's own by default); without one
// the groove has none. GUI thread only.
#ifndef VEXO_WIDGETS_VEXODECIBELFADERWIDGET_H
#define VEXO_WIDGETS_VEXODECIBELFADERWIDGET_H

#include "app/widgets/VexoFaderWidget.h"

namespace vexo {

class VexoDecibelFaderWidget : public VexoFaderWidget {
  Q_OBJECT

 public:
  VexoDecibelFaderWidget(bool horizontal, IControlPointValueUpdateGateway* gateway,
                         IPageController* pageController, QWidget* parent);
  ~VexoDecibelFaderWidget() override;

  // The whole widget.
  QRect GetGrooveRectangle(int width, int height) const override;
  // The base thumb narrowed across the travel to half.
  QRect GetThumbRectangle(int width, int height) const override;
  // The normalizer that places the scale ticks; the widget's own by default, possibly empty.
  virtual ControlPointValueNormalizerRef GetGrooveNormalizer() const;
  // The groove's background (the window colour at first).
  void SetGrooveColor(const QColor& c) {
    _grooveColor = c;
    update();
  }
  const QColor& GetGrooveColor() const { return _grooveColor; }

  // Groove pictures: "vfaderdbgroove_" or "hfaderdbgroove_", the active flag, background red,
  // green, blue, scale red, green, blue, then the normalized position of each tick ("-" for
  // none); other keys go to the thumb drawing.
  status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const override;

 protected:
  void DrawGroove(QPainter& p, const QRect& groove) override;

 private:
  QColor _grooveColor;
};

}  // namespace vexo

#endif
