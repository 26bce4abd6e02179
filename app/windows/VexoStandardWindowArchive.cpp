// The console window's archive (its server, connection, custom utility buttons, the project file
// to upload and the initial message) and the Windows-menu operations built on it: a new window
// from an archive, Clone, Reset and Rename.
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/UtilityFunctions.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

bool gSeparateProcesses = false;

constexpr korvel::uint8 kCreateWindowAction = 2;

}  // namespace

void VexoStandardWindow::SetLaunchWindowsInSeparateProcesses(bool separate) {
  gSeparateProcesses = separate;
}

bool VexoStandardWindow::IsLaunchingWindowsInSeparateProcesses() { return gSeparateProcesses; }

status_t VexoStandardWindow::SaveToArchive(Message& archive) const {
  if (VexoWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const bool connected = IsConnectedOrConnecting() || _mixerConnecting || _projectConnecting;
  if (archive.AddString("server", _currentServerText) != korvel::B_NO_ERROR ||
      archive.AddBool("connected", connected) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // A button that cannot be added ends the buttons; the rest of the archive stands.
  if (_buttonRow != nullptr) (void)_buttonRow->SaveToArchive(archive);
  return korvel::B_NO_ERROR;
}

status_t VexoStandardWindow::SetFromArchive(const Message& archive, uint32& windowMode) {
  if (VexoWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // A restore starts the links afresh, even for the same server.
  _reconnectTarget = String();
  _reconnectAttempts = 0;
  _reconnectPending = false;
  if (_reconnectTimer != nullptr) _reconnectTimer->stop();
  DisconnectFromServers();

  if (archive.FindString("uploadproject", _projectFileToUpload) != korvel::B_NO_ERROR) {
    _projectFileToUpload = String();
  }
  String server;
  if (archive.FindString("server", server) == korvel::B_NO_ERROR) {
    bool connected = false;
    if (archive.FindBool("connected", connected) != korvel::B_NO_ERROR) connected = false;
    if (connected && server.HasChars()) {
      ConnectTo(server);
    } else {
      NoteServerText(server);
    }
  }
  MessageRef initial;
  if (archive.FindMessage("vxsw_initmsg", initial) == korvel::B_NO_ERROR && initial.IsValid()) {
    _initialMessage = initial;
    QTimer::singleShot(0, this, &VexoStandardWindow::HandleInitMessage);
  } else {
    _initialMessage.Reset();
  }
  // The utility bar takes the "cub" buttons in order (a mistyped field gives none).
  if (_buttonRow != nullptr) (void)_buttonRow->RestoreFromArchive(archive);
  return korvel::B_NO_ERROR;
}


void VexoStandardWindow::HandleInitMessage() {
  if (!_initialMessage.IsValid()) return;
  const MessageRef msg = _initialMessage;
  _initialMessage.Reset();
  MessageReceivedFromHost(msg);
}

status_t VexoStandardWindow::CreateNewWindow(const Message& archive) {
  const MessageRef copy = korvel::GetMessageFromPool(archive);
  Message layout;
  if (!copy.IsValid() || layout.AddMessage("_subs", copy) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  const int launched = ExecuteVexoSettings(gSeparateProcesses, _arguments, layout, nullptr, false,
                                           true, _availableTypesMask);
  return (launched > 0) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

void VexoStandardWindow::CloneThisWindow() {
  Message archive;
  if (SaveToArchive(archive) != korvel::B_NO_ERROR) return;
  if (archive.HasName("title")) {
    // The clone is named from the window's own title, without the server text the title bar
    // adds while connected.
    const String title(VexoWindow::GetWindowTitleToDisplay().toUtf8().constData());
    if (archive.ReplaceString(true, "ctitle", GetUniqueName(title, 2)) != korvel::B_NO_ERROR) {
      return;
    }
  }
  (void)CreateNewWindow(archive);
}

void VexoStandardWindow::ResetThisWindow() {
  if (!_hostConnected) return;
  ShowHideWindowType(kCreateWindowAction, static_cast<int>(_typeCode), MessageRef(), false, false);
  if (!_hostConnected) return;
  // The host link's drain report makes this window quit, once what it queued there has gone.
  const MessageRef drained = korvel::GetMessageFromPool();
  if (drained.IsValid() &&
      _hostLink.RequestOutputQueueDrainedNotification(drained) == korvel::B_NO_ERROR) {
    hide();
  }
}

void VexoStandardWindow::RenameThisWindow() {
  const QString current =
      GetCustomWindowTitle().isNull() ? GetDefaultWindowTitle() : GetCustomWindowTitle();
  VexoInputDialog* dialog = new (std::nothrow) VexoInputDialog(
      true, this, SLOT(RenameThisWindowComplete(int, const QString&)), tr("Rename Window"),
      tr("Please enter a name for this window."), current, this);
  if (dialog == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  dialog->setModal(false);
  dialog->Go(0, 0, MessageRef());
}

void VexoStandardWindow::RenameThisWindowComplete(int result, const QString& newText) {
  const QString current =
      GetCustomWindowTitle().isNull() ? GetDefaultWindowTitle() : GetCustomWindowTitle();
  if (result == 0 || newText == current) return;
  SetCustomWindowTitle(newText.isEmpty() ? QString() : newText);
  UploadState(false);
}

}  // namespace vexo
