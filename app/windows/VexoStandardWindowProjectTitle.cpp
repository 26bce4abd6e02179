// The console window's project title (set by the user, or the default one from the file the
// project was last saved as), clearing the project on the server, and the question before an
// action would leave unsaved project changes behind.
#include <QCoreApplication>
#include <QMessageBox>

#include "app/qtsupport/VexoMessageBox.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

namespace {

using korvel::MessageRef;
using korvel::String;

constexpr uint32 kFactoryDefaultCommand = korvel::FourCC("CueO");
constexpr int kButtonYes = 0x4000;
constexpr int kButtonNo = 0x10000;
constexpr int kButtonCancel = 0x400000;

QString Tr(const char* text) { return QCoreApplication::translate("VexoStandardWindow", text); }

}  // namespace

void VexoStandardWindow::HandleNewProjectTitle(const MessageRef& node, bool isDefault) {
  QString text;  // null unless the node holds a title
  String title;
  if (node.IsValid() && node()->FindString("title", title) == korvel::B_NO_ERROR &&
      title.HasChars()) {
    text = QString::fromUtf8(title.Cstr());
  }
  if (isDefault) {
    SetProjectTitles(_projectTitle, text);
  } else {
    SetProjectTitles(text, _projectDefaultTitle);
  }
}

void VexoStandardWindow::SetProjectTitle() {
  const QString start = _projectTitle.isEmpty() ? _projectDefaultTitle : _projectTitle;
  VexoInputDialog* d = new VexoInputDialog(
      true, this, SLOT(SetProjectTitleComplete(int, const QString&)), Tr("Set Project Title"),
      Tr("Please enter a new title for the current Project."), start, this);
  d->Go(0, 0, MessageRef());
}

void VexoStandardWindow::SetProjectTitleComplete(int result, const QString& newText) {
  if (result == 0) return;
  IAutomationUpdateGateway* gw = _projectGateway();
  // The batch's name becomes the name of the undo step on the server.
  gw->BeginGatewayOperationBatch(String(Tr("Set Project Title").toUtf8().constData()));
  const QString trimmed = newText.trimmed();
  MessageRef title;
  if (!trimmed.isEmpty()) {
    title = korvel::GetMessageFromPool();
    if (title.IsValid() &&
        title()->AddString("title", String(trimmed.toUtf8().constData())) != korvel::B_NO_ERROR) {
      title.Reset();
    }
  }
  // Without a title the node goes, and the default title shows again.
  if (trimmed.isEmpty() || title.IsValid()) {
    (void)gw->UploadAutomationNodeValue(String("default/title"), title, 0, nullptr, nullptr);
  }
  (void)gw->EndGatewayOperationBatch();
}

void VexoStandardWindow::ClearProject() {
  VexoMessageBox* box = new VexoMessageBox(
      true, this, SLOT(ClearProjectItemChosen(int)), Tr("Clear Project Warning"),
      Tr("This will erase the current project in the server.\n\nAll unsaved changes will be "
         "lost!\n\nAre you sure you want to do this?"),
      QMessageBox::Warning, kButtonYes, kButtonCancel | kMessageBoxEscapeFlag, 0, this);
  box->Go(0, 0, MessageRef());
}

void VexoStandardWindow::ClearProjectItemChosen(int button) {
  if (button != kButtonYes) return;
  (void)UploadProjectFilePath(String());
  const MessageRef clear = korvel::GetMessageFromPool(kFactoryDefaultCommand);
  if (clear.IsValid()) (void)_projectGateway()->SendMessageToGateway(clear, nullptr);
}

status_t VexoStandardWindow::AskUserAboutUnsavedProjectData(const QString& action, bool global,
                                                            bool* confirmed) {
  if (confirmed != nullptr) *confirmed = false;
  if (_autoExitBackup || !_projectConnected || !_projectModified) return korvel::B_NO_ERROR;
  if (!global) {
    // Another window of this console on the same server still holds the project open.
    auto it = _otherWindows.GetIterator();
    for (const MessageRef* m; (m = it.GetNextValue()) != nullptr;) {
      bool connected = false;
      String server;
      if (m->IsValid() && (*m)()->FindBool("connected", connected) == korvel::B_NO_ERROR &&
          connected && (*m)()->FindString("server", server) == korvel::B_NO_ERROR &&
          server == _currentServerText) {
        return korvel::B_NO_ERROR;
      }
    }
  }
  const QString text =
      Tr("The current Project contains unsaved changes. \n\nAre you sure you want to %1?")
          .arg(action);
  if (!AskUnsavedChangesQuestion(Tr("Changed Project Warning"), text)) return korvel::B_ERROR;
  if (confirmed != nullptr) *confirmed = true;
  return korvel::B_NO_ERROR;
}

bool VexoStandardWindow::AskUnsavedChangesQuestion(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, this);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace vexo
