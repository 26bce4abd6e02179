// BlinkyStatusBarWidget.h: an alert icon of a console window's status bar. While blinking it
// alternates its background between the alert colour and the palette's base colour every 500 ms
// and shows the detail text (or its active tool tip) as tool tip; while idle it shows the alert
// colour and its idle tool tip. A mouse press is reported as a click, flagged when it asks for a
// context menu. GUI thread only.
#ifndef VEXO_WINDOWS_BLINKYSTATUSBARWIDGET_H
#define VEXO_WINDOWS_BLINKYSTATUSBARWIDGET_H

#include <QColor>
#include <QLabel>
#include <QString>
#include <QTimer>

namespace vexo {

class BlinkyStatusBarWidget : public QLabel {
  Q_OBJECT

 public:
  BlinkyStatusBarWidget(const QString& activeToolTip, const QString& idleToolTip,
                        QWidget* parent = nullptr);

  // SetBlinking: nothing when b is the current state. On: one Blink() now, then one every
  // 500 ms. Off: the detail text becomes null, the timer stops, and the widget ends in its
  // normal phase. Then tool tip and colours are applied.
  virtual void SetBlinking(bool b);
  bool IsBlinking() const { return _blinking; }
  bool IsBlinkPhaseOn() const { return _phase; }

  void SetAlertColor(const QColor& c) { _alertColor = c; }
  const QColor& GetAlertColor() const { return _alertColor; }
  // SetDetailText: the tool tip while blinking, in place of the active tool tip (null: none).
  void SetDetailText(const QString& text) { _detailText = text; }
  const QString& GetDetailText() const { return _detailText; }

  void UpdateToolTip();
  void UpdateColors();
  const QTimer& GetBlinkTimer() const { return _timer; }

  // The application palette's Base colour of the Active group.
  static QColor GetNormalColor();

 signals:
  void BlinkyStatusBarWidgetClicked(bool isContextMenu);

 public slots:
  // Blink: applies the colours of the current phase, then inverts the phase.
  void Blink();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QTimer _timer;
  bool _blinking;
  bool _phase;
  QColor _alertColor;
  const QString _activeToolTip;
  const QString _idleToolTip;
  QString _detailText;
};

}  // namespace vexo

#endif
