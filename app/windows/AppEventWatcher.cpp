#include "app/windows/AppEventWatcher.h"

#include <QCoreApplication>

#include "app/windows/VexoStandardWindow.h"

namespace vexo {

AppEventWatcher::AppEventWatcher(VexoStandardWindow* window) : QObject(window) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

AppEventWatcher::~AppEventWatcher() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool AppEventWatcher::eventFilter(QObject* object, QEvent* event) {
  QObject* window = parent();
  if (window == nullptr) return false;
  for (QObject* o = object; o != nullptr; o = o->parent()) {
    if (o != window) continue;
    // The cast checks the window's dynamic type: after the window's own destructor it reads as a
    // plain widget, and its filter is no longer there to ask.
    VexoStandardWindow* w = qobject_cast<VexoStandardWindow*>(window);
    return (w != nullptr) && w->eventFilterFromApp(object, event);
  }
  return false;
}

}  // namespace vexo
