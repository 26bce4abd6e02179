// VexoClickLabel.h: a label with an integer id that reports presses and double clicks with it,
// drawn with a thin frame along its edge; tables and editors use rows of them as clickable headers.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOCLICKLABEL_H
#define VEXO_QTSUPPORT_VEXOCLICKLABEL_H

#include <QLabel>

namespace vexo {

class VexoClickLabel : public QLabel {
  Q_OBJECT

 public:
  VexoClickLabel(int id, const QString& text, QWidget* parent = nullptr,
                 Qt::WindowFlags f = Qt::WindowFlags());
  VexoClickLabel(int id, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

  int GetID() const { return _id; }
  // minimumSizeHint: the label's own, 4 pixels wider (room for the frame).
  QSize minimumSizeHint() const override;

 signals:
  // Clicked: every press, whatever the button; a double click reports Clicked for both presses,
  // then DoubleClicked.
  void Clicked(int id);
  void DoubleClicked(int id);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  const int _id;
};

}  // namespace vexo

#endif
