// AppEventWatcher.h: lets a console window see the events of itself and all its child widgets
// before they are delivered. The watcher is a child object of the window and an event filter of
// the application object; every event whose object is the window or lies inside it goes to the
// window's eventFilterFromApp first, and true from there stops the event.
//
// Once the window's own destructor has finished (its children are being deleted), the watcher
// passes every event on without asking the window.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_APPEVENTWATCHER_H
#define VEXO_WINDOWS_APPEVENTWATCHER_H

#include <QObject>

namespace vexo {

class VexoStandardWindow;

class AppEventWatcher : public QObject {
  Q_OBJECT

 public:
  // window: the parent; the watcher installs itself as an event filter of the application object
  // when one exists.
  explicit AppEventWatcher(VexoStandardWindow* window);
  // Removes itself from the application object's event filters.
  ~AppEventWatcher() override;

  bool eventFilter(QObject* object, QEvent* event) override;
};

}  // namespace vexo

#endif
