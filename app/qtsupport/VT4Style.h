// VT4Style.h: the console's default look: the toolkit's Windows style with a flat dark scroll-bar
// groove, the sorted column's header section shaded (its sort arrow left out when the section is
// too narrow for it), and tool-button panels that always look raised.
#ifndef VEXO_QTSUPPORT_VT4STYLE_H
#define VEXO_QTSUPPORT_VT4STYLE_H

#include <QProxyStyle>

namespace vexo {

class VT4Style : public QProxyStyle {
  Q_OBJECT

 public:
  // Over the toolkit's "Windows" style (or its default style when that is missing).
  VT4Style();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace vexo

#endif
