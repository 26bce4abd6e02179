// ProjectFilesTestSupport.h: for the tests of the window's project files, server requests and
// project title: a recording window whose links count as connected, that answers the
// unsaved-changes question as the test sets and records the view-index hooks; the messages it
// sent with batches opened up; small project files; the message boxes shown.
#ifndef VEXO_WINDOWS_PROJECTFILESTESTSUPPORT_H
#define VEXO_WINDOWS_PROJECTFILESTESTSUPPORT_H

#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "app/automation/NetworkAutomationUpdateGateway.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/ProgressTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace testing {

class ProjectWindow : public ProgressRecordingWindow {
 public:
  explicit ProjectWindow(bool passThrough = false) : ProgressRecordingWindow(passThrough) {}

  // ConnectProject: the project link and its gateway count as up (the server link's first steps
  // are sent on the link itself, which is not set up, and are lost).
  void ConnectProject() { ConnectedToAutomation(); }
  void ConnectHost() {
    SetLinkState(kHostDaemonLinkTag, false, true);
    GetHostProjectGateway()->ConnectedToNetwork(kHostDaemonLinkTag);
    SetHostGatewayConnected(true);
  }
  using VexoStandardWindow::NoteServerText;
  using VexoStandardWindow::SetLinkState;

  bool AskUnsavedChangesQuestion(const QString& title, const QString& text) override {
    questions.push_back((title + QLatin1Char('|') + text).toStdString());
    return answerYes;
  }
  void SetViewColumn(uint32 v) override { views.push_back("col" + std::to_string(v)); }
  void SetViewRow(uint32 v) override { views.push_back("row" + std::to_string(v)); }
  void SetFlipRow(int32 v) override { views.push_back("flip" + std::to_string(v)); }
  void SetEditMode(int32 v) override { views.push_back("mode" + std::to_string(v)); }

  // Flat: everything sent on tag, batches opened up, in order; pings left out unless asked for.
  std::vector<korvel::MessageRef> Flat(NetworkLinkTag tag, bool withPings = false) const {
    std::vector<korvel::MessageRef> out;
    for (const auto& s : sent) {
      if (s.first == tag) AddFlat(s.second, withPings, out);
    }
    return out;
  }
  std::vector<uint32> FlatCodes(NetworkLinkTag tag) const {
    std::vector<uint32> codes;
    for (const auto& m : Flat(tag)) codes.push_back(m()->what);
    return codes;
  }
  // Uploaded: the values uploaded to path on the project link ('CueB' sets, and a null reference
  // for each 'CueH' removal), in order.
  std::vector<korvel::MessageRef> Uploaded(const char* path) const {
    std::vector<korvel::MessageRef> out;
    for (const auto& m : Flat(kProjectServerLinkTag)) {
      korvel::MessageRef v;
      korvel::String key;
      if (m()->what == CUE_COMMAND_SET_DATA && m()->FindMessage(path, v) == korvel::B_NO_ERROR) {
        out.push_back(v);
      } else if (m()->what == CUE_COMMAND_REMOVE_DATA &&
                 m()->FindString(korvel::PR_NAME_KEYS, key) == korvel::B_NO_ERROR && key == path) {
        out.push_back(korvel::MessageRef());
      }
    }
    return out;
  }
  // BatchNames: the undo titles of the batches sent on tag.
  std::vector<std::string> BatchNames(NetworkLinkTag tag) const {
    std::vector<std::string> names;
    for (const auto& s : sent) {
      korvel::String name;
      if (s.first == tag && s.second()->what == korvel::PR_COMMAND_BATCH &&
          s.second()->FindString("undotitle", name) == korvel::B_NO_ERROR) {
        names.push_back(name.Cstr());
      }
    }
    return names;
  }

  bool answerYes = true;
  std::vector<std::string> questions;
  std::vector<std::string> views;

 private:
  static void AddFlat(const korvel::MessageRef& m, bool withPings,
                      std::vector<korvel::MessageRef>& out) {
    if (m()->what == korvel::PR_COMMAND_BATCH) {
      korvel::MessageRef sub;
      for (uint32 i = 0; m()->FindMessage(korvel::PR_NAME_KEYS, i, sub) == korvel::B_NO_ERROR;
           i++) {
        AddFlat(sub, withPings, out);
      }
      return;
    }
    if (withPings || m()->what != korvel::PR_COMMAND_PING) out.push_back(m);
  }
};

// ConnectedProjectWindow: a window (made after the application) whose project link is up, with
// nothing recorded yet; the caller owns it.
inline ProjectWindow* ConnectedProjectWindow() {
  ProjectWindow* w = new ProjectWindow;
  w->ReadyToRun();
  w->ConnectProject();
  w->sent.clear();
  return w;
}
inline bool StartApplication() {
  return VexoApplication::GetInstance() != nullptr ||
         VexoApplication::CreateVexoApplication(ProgramArguments()) != nullptr;
}

// The message boxes shown with that title.
inline std::vector<QMessageBox*> BoxesTitled(const QString& title) {
  std::vector<QMessageBox*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    QMessageBox* box = qobject_cast<QMessageBox*>(w);
    if (box != nullptr && box->isVisible() && box->windowTitle() == title) found.push_back(box);
  }
  return found;
}

// A project message as the server stores one: a configuration node and one cue.
inline korvel::MessageRef SampleProject(uint32 what = korvel::FourCC("CueJ")) {
  korvel::MessageRef project = korvel::GetMessageFromPool(what);
  korvel::MessageRef kids = korvel::GetMessageFromPool();
  korvel::MessageRef config = korvel::GetMessageFromPool();
  korvel::MessageRef configData = korvel::GetMessageFromPool();
  korvel::MessageRef cues = korvel::GetMessageFromPool();
  (void)configData()->AddString("mixer", "two frames");
  (void)config()->AddMessage(korvel::PR_NAME_NODEDATA, configData);
  (void)kids()->AddMessage("config", config);
  (void)kids()->AddMessage("cues", cues);
  (void)project()->AddMessage(korvel::PR_NAME_NODECHILDREN, kids);
  (void)project()->AddString("saveto", "/somewhere/else.okvProject");
  (void)project()->AddInt32("proj_format", 9);
  return project;
}

// WriteProjectFile: a file whose top message is what, holding "layout" and "project" as given
// (null: left out).
inline bool WriteProjectFile(const std::string& path, uint32 what, const korvel::MessageRef& project,
                             bool withLayout = true) {
  korvel::Message file(what);
  if (withLayout) {
    korvel::MessageRef layout = korvel::GetMessageFromPool(korvel::FourCC("qgui"));
    if (file.AddMessage("layout", layout) != korvel::B_NO_ERROR) return false;
  }
  if (project.IsValid() && file.AddMessage("project", project) != korvel::B_NO_ERROR) return false;
  return WriteSettingsFile(path.c_str(), file, 9) == korvel::B_NO_ERROR;
}

// Settle: runs what the event loop has queued so far.
inline void Settle() {
  bool done = false;
  QTimer::singleShot(0, [&] { done = true; });
  (void)WaitFor([&] { return done; });
}

}  // namespace testing
}  // namespace vexo

#endif
