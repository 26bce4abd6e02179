/*
 * Drives the blink from one timer: a timeout applies the colour of the current phase and then
 * flips the phase. State changes go through SetBlinking, which also settles the phase, the detail
 * text and the tool tip. The colour and tool tip are derived from the stored state whenever they
 * are applied.
 */
#include "app/windows/BlinkyStatusBarWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

namespace {
constexpr int kBlinkIntervalMs = 500;
}  // namespace

BlinkyStatusBarWidget::BlinkyStatusBarWidget(const QString& activeToolTip,
                                             const QString& idleToolTip, QWidget* parent)
    : QLabel(parent),
      _timer(this),
      _blinking(false),
      _phase(false),
      _alertColor(GetNormalColor()),
      _activeToolTip(activeToolTip),
      _idleToolTip(idleToolTip) {
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(&_timer, &QTimer::timeout, this, &BlinkyStatusBarWidget::Blink);
  UpdateToolTip();
  UpdateColors();
}

QColor BlinkyStatusBarWidget::GetNormalColor() {
  return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void BlinkyStatusBarWidget::UpdateToolTip() {
  if (!_blinking) {
    setToolTip(_idleToolTip);
  } else {
    // The test is for null, so an empty but non-null detail text still replaces the active tool
    // tip.
    setToolTip(_detailText.isNull() ? _activeToolTip : _detailText);
  }
}

void BlinkyStatusBarWidget::UpdateColors() {
  // Idle, or the "on" phase of a blink: the alert colour; the "off" phase: the base colour.
  const bool on = !_blinking || _phase;
  SetPaletteBackgroundColor(this, on ? _alertColor : GetNormalColor(), false);
}

void BlinkyStatusBarWidget::Blink() {
  UpdateColors();
  _phase = !_phase;
}

void BlinkyStatusBarWidget::SetBlinking(bool b) {
  if (b == _blinking) return;
  _blinking = b;
  if (b) {
    Blink();
    _timer.start(kBlinkIntervalMs);
  } else {
    _detailText = QString();
    _timer.stop();
    // With the timer stopped, this turns a phase left on back to off, so that the next start
    // begins from the same phase.
    if (_phase) Blink();
  }
  UpdateToolTip();
  UpdateColors();
}

void BlinkyStatusBarWidget::mousePressEvent(QMouseEvent* e) {
  e->accept();
  emit BlinkyStatusBarWidgetClicked(IsRightClickEvent(e));
}

}  // namespace vexo
