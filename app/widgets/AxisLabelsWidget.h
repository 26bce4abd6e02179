// AxisLabelsWidget.h: the scale of a neighbouring widget (a meter, a curve display) drawn beside
// it, from the texts and positions that widget's label provider gives. Labels that would overlap
// the one drawn before are left out; the first and last are kept inside the widget's edges.
// Companion widgets in line with the labelled one (not owned) take their share of the length
// while shown. GUI thread only.
#ifndef VEXO_WIDGETS_AXISLABELSWIDGET_H
#define VEXO_WIDGETS_AXISLABELSWIDGET_H

#include <QPointer>
#include <QWidget>

#include "app/widgets/PixmapGenerator.h"

namespace vexo {

class AxisLabelsWidget : public QWidget {
  Q_OBJECT

 public:
  // provider: not owned, may be null. horizontal: labels spread along x. axis: passed to the
  // provider (0 for x, 1 for y).
  AxisLabelsWidget(const ILabelInfoProvider* provider, bool horizontal, unsigned long axis,
                   QWidget* parent, QWidget* leadingCompanion = nullptr,
                   QWidget* trailingCompanion = nullptr);

  // Also forgets the measured label width and sets the minimum size to the minimum size hint.
  void SetProvider(const ILabelInfoProvider* provider);
  const ILabelInfoProvider* GetProvider() const { return _provider; }
  // The widest label text, measured once per provider.
  int GetMaxLabelWidth() const;
  void SetTextFlags(int flags) { _textFlags = flags; }
  void SetMargin(int margin) { _margin = margin; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The rectangles the last paint drew labels in, with their texts.
  const QVector<QRect>& GetDrawnRects() const { return _drawnRects; }
  const QStringList& GetDrawnTexts() const { return _drawnTexts; }

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  const ILabelInfoProvider* _provider;
  const bool _horizontal;
  const unsigned long _axis;
  int _textFlags = Qt::AlignHCenter | Qt::AlignVCenter;
  int _margin = 1;
  mutable int _maxLabelWidth = -1;
  QPointer<QWidget> _companions[2];
  QVector<QRect> _drawnRects;
  QStringList _drawnTexts;
};

}  // namespace vexo

#endif
