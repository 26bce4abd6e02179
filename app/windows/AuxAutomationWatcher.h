// AuxAutomationWatcher.h: an extra project-tree subscriber of a console window. Every node update
// it receives goes to the window's AuxAutomationWatcherEntryUpdated with the tag the window gave
// (the window uses 1 on its project gateway and 2 on its host project gateway).
//
// GUI thread only.
#ifndef VEXO_WINDOWS_AUXAUTOMATIONWATCHER_H
#define VEXO_WINDOWS_AUXAUTOMATIONWATCHER_H

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

class VexoStandardWindow::AuxAutomationWatcher : public IAutomationSubscriber {
 public:
  // Registers with gateway (not owned; may be null); window and tag are kept as given.
  AuxAutomationWatcher(IAutomationUpdateGateway* gateway, VexoStandardWindow* window, void* tag);
  // Unregisters from its gateway, if any (the base does it).
  ~AuxAutomationWatcher() override;

  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;

  VexoStandardWindow* GetWindow() const { return _window; }
  void* GetTag() const { return _tag; }

 private:
  VexoStandardWindow* const _window;
  void* const _tag;
};

}  // namespace vexo

#endif
