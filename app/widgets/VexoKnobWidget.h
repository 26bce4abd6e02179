// VexoKnobWidget.h: the rotary control. It turns clockwise over 270 degrees from the lower left
// (0.0) through straight up (0.5) to the lower right (1.0); the quarter below its centre is a dead
// zone where a press restores the centre value, when the owner set one. Like the faders it knows
// only normalized positions. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOKNOBWIDGET_H
#define VEXO_WIDGETS_VEXOKNOBWIDGET_H

#include <QColor>
#include <QRect>

#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/VexoSimpleWidget.h"

class QPainter;

namespace vexo {

class VexoKnobWidget : public VexoSimpleWidget, public IPixmapGenerator {
  Q_OBJECT

 public:
  VexoKnobWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                 QWidget* parent);
  ~VexoKnobWidget() override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The raw value a press in the dead zone restores; unset for none. Repaints when it changes.
  void SetCenterValue(const ControlPointValue& value);
  const ControlPointValue& GetCenterValue() const { return _centerValue; }
  bool HasCenterValue() const { return _centerValue.GetType() != CPV_TYPE_UNSET; }
  bool IsDragging() const { return _dragging; }
  // The knob's face while it takes input.
  void SetKnobColor(const QColor& c) {
    _knobColor = c;
    update();
  }
  const QColor& GetKnobColor() const { return _knobColor; }

  // The centred square of the smaller extent.
  QRect GetKnobRect(int width, int height) const;
  // Whether p lies inside the ellipse inscribed in the widget.
  bool IsPointInKnobArea(const QPoint& p) const;
  // The position of p on the knob's arc: 0.0 to 1.0 on the arc, beyond it in the dead zone.
  float GetPositionAt(const QPoint& p) const;
  // Applies one pointer position (a press or a drag move); true when it set a value.
  bool MouseUpdate(const QPoint& p, bool press);

  // Knob faces: "rknob_" or "cknob_" (at the centre value), the active flag, knob red, green,
  // blue, background red, green, blue, then 1 when the dead-zone wedge is drawn.
  status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

  status_t DrawKnob(QPainter& p, int width, int height, const QColor& knob,
                    const QColor& background, bool atCenter, bool wedge,
                    const QColor& outline) const;
  // A line from the rectangle's centre at angle (radians, screen axes), f of its half size long.
  void DrawRadial(QPainter& p, const QRect& r, float angle, float f) const;

 private:
  bool _dragging = false;
  ControlPointValue _centerValue;
  QColor _knobColor{192, 192, 192};
};

}  // namespace vexo

#endif
