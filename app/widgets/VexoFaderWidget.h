// VexoFaderWidget.h: the linear fader, the base of the decibel and delay faders.
//
// A fader knows positions only in the normalized range 0.0 to 1.0 (1.0 at the right of a
// horizontal fader, at the top of a vertical one); the law that maps it to decibels or pan is
// the normalizer its owner installs. Thumbs and grooves come from the shared pixmap cache under
// keys that describe the whole picture. A value update repaints only the bands of the old and the
// new thumb. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOFADERWIDGET_H
#define VEXO_WIDGETS_VEXOFADERWIDGET_H

#include <QColor>
#include <QRect>

#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/VexoSimpleWidget.h"

class QPainter;

namespace vexo {

class VexoFaderWidget : public VexoSimpleWidget, public IPixmapGenerator {
  Q_OBJECT

 public:
  VexoFaderWidget(bool horizontal, IControlPointValueUpdateGateway* gateway,
                  IPageController* pageController, QWidget* parent);
  ~VexoFaderWidget() override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // White under the dark colour set, else a dark grey.
  QColor GetDefaultThumbColor() const;
  void SetThumbColor(const QColor& color);
  const QColor& GetThumbColor() const { return _thumbColor; }
  bool IsHorizontal() const { return _horizontal; }

  // Geometry, in widget pixels. The extent is odd and about 15% of the length.
  int GetThumbExtent(int length) const;
  // The thumb centre of normalized position x over length.
  int GetThumbCenter(float x, int length) const;
  // That of the current normalized value; -1 when it is not a float.
  int GetThumbCenter(int length) const;
  // The thumb at the centre of the last paint, across the whole cross length.
  virtual QRect GetThumbRectangle(int width, int height) const;
  // A 3-pixel line between the two extreme thumb centres.
  virtual QRect GetGrooveRectangle(int width, int height) const;
  // The thumb centre of the last paint; -1 when no thumb was drawn.
  int GetStoredThumbCenter() const { return _thumbCenter; }
  bool IsDragging() const { return _dragging; }

  // Applies one pointer position along the travel; true when it set a value. A press beyond
  // the travel off the thumb, a fader without travel or a refused input set nothing.
  bool MouseUpdate(QMouseEvent* e, int pointer, bool press);

  // Repaints only the old and the new thumb band.
  void UpdateUserInterface() override;
  // Enabled state and a repaint of the whole widget.
  void FullUpdateUserInterface() override;

  // Thumb pictures: "hfaderthumb_" or "vfaderthumb_", the active flag, red, green, blue.
  status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const override;

 protected:
  virtual void DrawGroove(QPainter& p, const QRect& groove);
  virtual void DrawThumb(QPainter& p, const QRect& thumb);
  // The thumb picture in colour at rectangle thumb.
  void DrawThumbInColor(QPainter& p, const QRect& thumb, const QColor& color);
  // The extent along the travel and across it.
  int GetLength() const { return _horizontal ? width() : height(); }
  char GetOrientationLetter() const { return _horizontal ? 'h' : 'v'; }
  // The band of the thumb at centre c across the whole widget.
  QRect GetThumbBand(int c) const;

  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int PointerOf(const QMouseEvent* e) const;

  const bool _horizontal;
  bool _dragging = false;
  int _thumbCenter = -1;
  int _dragOffset = 0;
  QColor _thumbColor;
};

}  // namespace vexo

#endif
