// StandardWindowServices.h: the process-wide services that a console window joins while it
// exists, reached through entry points that the services' own code installs once:
// - the log distribution, which hands the process's log lines to the windows (a window counted
//   in twice must be counted out twice);
// - the application event watcher, which lets a window see the events of its child widgets
//   before they are delivered (the window's eventFilterFromApp).
// A window made while an entry point is empty goes without that service. GUI thread only.
#ifndef VEXO_WINDOWS_STANDARDWINDOWSERVICES_H
#define VEXO_WINDOWS_STANDARDWINDOWSERVICES_H

#include "korvel/util/KorvelSupport.h"

class QObject;

namespace vexo {

class VexoStandardWindow;

struct StandardWindowServices {
  // Counts window in; 0, or -1 when it could not join.
  korvel::status_t (*addToLogDistribution)(VexoStandardWindow* window) = nullptr;
  // Counts window out; a window not counted in is ignored.
  void (*removeFromLogDistribution)(VexoStandardWindow* window) = nullptr;
  // A new watcher whose QObject parent is window, already filtering the application's events;
  // deleting it removes the filter. Null when none could be made.
  QObject* (*createAppEventWatcher)(VexoStandardWindow* window) = nullptr;
};

// SetStandardWindowServices: the entry points for windows made from now on (a copy is kept).
void SetStandardWindowServices(const StandardWindowServices& services);
const StandardWindowServices& GetStandardWindowServices();

}  // namespace vexo

#endif
