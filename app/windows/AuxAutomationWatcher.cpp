/*
 * Passes project-tree updates from the subscriber base class on to a window, adding the stored tag
 * so that the window can tell several watchers apart.
 */
#include "app/windows/AuxAutomationWatcher.h"

namespace vexo {

VexoStandardWindow::AuxAutomationWatcher::AuxAutomationWatcher(IAutomationUpdateGateway* gateway,
                                                               VexoStandardWindow* window,
                                                               void* tag)
    : IAutomationSubscriber(gateway), _window(window), _tag(tag) {}

VexoStandardWindow::AuxAutomationWatcher::~AuxAutomationWatcher() = default;

void VexoStandardWindow::AuxAutomationWatcher::AutomationEntryUpdated(
    const korvel::String& path, const korvel::MessageRef& data) {
  // Without a window the update is dropped.
  if (_window != nullptr) _window->AuxAutomationWatcherEntryUpdated(path, data, _tag);
}

}  // namespace vexo
