/*
 * Passes the mouse events of a QLabel on as signals that carry the label's id, and paints a thin
 * frame over the label's own drawing.
 */
#include "app/qtsupport/VexoClickLabel.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/qtsupport/ColorSets.h"

namespace vexo {

VexoClickLabel::VexoClickLabel(int id, const QString& text, QWidget* parent, Qt::WindowFlags f)
    : QLabel(text, parent, f), _id(id) {}

VexoClickLabel::VexoClickLabel(int id, QWidget* parent, Qt::WindowFlags f)
    : QLabel(parent, f), _id(id) {}

QSize VexoClickLabel::minimumSizeHint() const {
  const QSize s = QLabel::minimumSizeHint();
  return QSize(s.width() + 4, s.height());
}

void VexoClickLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  emit Clicked(_id);
}

// The plain widget handling turns the double click into one more press (and so one more Clicked).
void VexoClickLabel::mouseDoubleClickEvent(QMouseEvent* e) {
  QWidget::mouseDoubleClickEvent(e);
  emit DoubleClicked(_id);
}

void VexoClickLabel::paintEvent(QPaintEvent* e) {
  QLabel::paintEvent(e);
  QPainter p(this);
  p.setPen(QPen(GetPaletteBackgroundColor(this).darker(150), 1));
  p.setBrush(Qt::NoBrush);
  // A one-pixel pen draws one pixel beyond the rectangle's width and height, so the minus one
  // keeps the right and bottom lines visible: a width of 100 covers columns 0 to 99.
  p.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

}  // namespace vexo
