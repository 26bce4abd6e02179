#include "app/windows/CustomUtilityButtonsWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "app/windows/VexoStandardWindow.h"

namespace vexo {

const char* const kCustomUtilityButtonsMimeType = "data/x-vnd.okv-vt4-ubuttons";

CustomUtilityButtonsWidget::CustomUtilityButtonsWidget(bool dragSource, VexoStandardWindow* window,
                                                       QWidget* parent)
    : QWidget(parent), _dragSource(dragSource), _window(window) {
  setAcceptDrops(true);
}

void CustomUtilityButtonsWidget::mousePressEvent(QMouseEvent* event) {
  if ((_dragSource) && (_window != nullptr) && (event->button() == Qt::RightButton)) {
    (void)_window->StartCustomUtilityButtonsDrag(this);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

const QObject* CustomUtilityButtonsWidget::GetDragSource(const QDropEvent* event) const {
  return event->source();
}

bool CustomUtilityButtonsWidget::IsFromOwnWindow(const QDropEvent* event) const {
  const QWidget* source = qobject_cast<const QWidget*>(GetDragSource(event));
  return (source != nullptr) && (source->window() == window());
}

void CustomUtilityButtonsWidget::dragEnterEvent(QDragEnterEvent* event) {
  if ((!IsFromOwnWindow(event)) && (event->mimeData() != nullptr) &&
      (event->mimeData()->hasFormat(QString::fromLatin1(kCustomUtilityButtonsMimeType)))) {
    event->acceptProposedAction();
    return;
  }
  QWidget::dragEnterEvent(event);
}

void CustomUtilityButtonsWidget::dropEvent(QDropEvent* event) {
  if ((!IsFromOwnWindow(event)) && (_window != nullptr) && (event->mimeData() != nullptr) &&
      (event->mimeData()->hasFormat(QString::fromLatin1(kCustomUtilityButtonsMimeType))) &&
      (_window->PutCustomUtilityButtonsDragObject(*event->mimeData()) == korvel::B_NO_ERROR)) {
    event->acceptProposedAction();
    return;
  }
  QWidget::dropEvent(event);
}

}  // namespace vexo
