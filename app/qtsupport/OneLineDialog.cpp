/*
 * Installs an application-wide event filter in showEvent and removes it in hideEvent or the
 * destructor, all through one switch that keeps the two paired. While installed, the filter sees
 * key presses before the focused child does.
 */
#include "app/qtsupport/OneLineDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include "app/qtsupport/ColorSets.h"

namespace vexo {

OneLineDialog::OneLineDialog() : QWidget(nullptr, Qt::Dialog) {}

OneLineDialog::~OneLineDialog() { SetKeyFilterInstalled(false); }

void OneLineDialog::SetKeyFilterInstalled(bool on) {
  // Repeating the current state does nothing, and without an application object there is nothing
  // to filter.
  if (on == _filterInstalled || qApp == nullptr) return;
  _filterInstalled = on;
  if (on) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

void OneLineDialog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  SetKeyFilterInstalled(true);
}

void OneLineDialog::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  SetKeyFilterInstalled(false);
}

bool OneLineDialog::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the whole application's events, so keys meant for another active window must
  // pass.
  if (event->type() == QEvent::KeyPress && isActiveWindow() && !isHidden()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      hide();
      return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && _doItButton != nullptr) {
      _doItButton->animateClick();  // shown pressed for 100 ms, then clicked
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void OneLineDialog::paintEvent(QPaintEvent* e) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  // A widget takes one active painter at a time, so this one ends before further painting.
  painter.end();
  QWidget::paintEvent(e);
  PaintNoirWindowBorder(this);
}

}  // namespace vexo
