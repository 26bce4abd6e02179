// CommandRecordingTestSupport.h: for the tests of the window's show-control, undo and deletion
// commands, a recording window (ProgressTestSupport.h) whose gateways are connected, whose
// rights the test can deny, and that lists what reached each link with batches opened up.
#ifndef VEXO_WINDOWS_COMMANDRECORDINGTESTSUPPORT_H
#define VEXO_WINDOWS_COMMANDRECORDINGTESTSUPPORT_H

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QTimer>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/windows/ProgressTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace testing {

class CommandRecordingWindow : public ProgressRecordingWindow {
 public:
  // Shown (a hidden window keeps its control-point gateways down), ready, and told that both
  // server links are up, so that the gateways pass commands on.
  CommandRecordingWindow() {
    show();
    ReadyToRun();
    ConnectedToMixer();
    ConnectedToAutomation();
    sent.clear();
  }

  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override {
    if (address != nullptr) addressesAsked.push_back(*address);
    return denied.count(right) == 0;
  }

  // Refresh: the deferred status update has run.
  bool Refresh() {
    ScheduleUpdateWindowStatus();
    bool done = false;
    QTimer::singleShot(0, this, [&] { done = true; });
    return WaitFor([&] { return done; });
  }
  bool Enabled(const char* entry) const { return GetMenuAction(entry)->isEnabled(); }
  std::string Text(const char* entry) const {
    return GetMenuAction(entry)->text().toStdString();
  }

  // A command as it reached the link, and the undo title of the batch it came in ("" outside one).
  struct Command {
    korvel::MessageRef msg;
    std::string batchTitle;
  };
  std::vector<Command> Commands(NetworkLinkTag tag) const {
    std::vector<Command> out;
    for (const auto& s : sent) {
      if (s.first != tag) continue;
      const korvel::Message& m = *s.second();
      if (m.what != korvel::PR_COMMAND_BATCH) {
        out.push_back({s.second, std::string()});
        continue;
      }
      const char* title = "";
      (void)m.FindString("undotitle", title);
      korvel::MessageRef sub;
      for (uint32 i = 0; m.FindMessage(korvel::PR_NAME_KEYS, i, sub) == korvel::B_NO_ERROR; i++) {
        out.push_back({sub, title});
      }
    }
    return out;
  }
  // The commands of one what code on tag.
  std::vector<Command> CommandsOf(NetworkLinkTag tag, uint32 what) const {
    std::vector<Command> out;
    for (const Command& c : Commands(tag)) {
      if (c.msg()->what == what) out.push_back(c);
    }
    return out;
  }
  // The strings of field name in msg.
  static std::vector<std::string> Strings(const korvel::Message& msg, const char* name) {
    std::vector<std::string> out;
    const char* s = nullptr;
    for (uint32 i = 0; msg.FindString(name, i, s) == korvel::B_NO_ERROR; i++) out.push_back(s);
    return out;
  }

  std::set<int32> denied;
  mutable std::vector<ControlPointAddress> addressesAsked;
};

// The application and one recording window, deleted in that order's reverse.
struct CommandRecordingSetup {
  CommandRecordingSetup() {
    app.reset(VexoApplication::CreateVexoApplication(ProgramArguments()));
    if (app) window.reset(new CommandRecordingWindow);
  }
  std::unique_ptr<VexoApplication> app;
  std::unique_ptr<CommandRecordingWindow> window;
};

}  // namespace testing
}  // namespace vexo

#endif
