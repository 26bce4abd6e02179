// The console window's layout files: writing the console's windows to a layout file or the
// default layout, opening layouts beside or in place of the open windows, and moving the
// console's other windows to another server.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/LayoutFileDialog.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

const char* const kLayoutExtension = ".okvLayout";
const char* const kProjectExtension = ".okvProject";
const char* const kDefaultLayoutName = "Default.okvLayout";

// Looks the text up in the LayoutFileDialog translation context, so the filter names need no
// VexoStandardWindow entries; the dialog titles do use that class's own tr().
QString LayoutTr(const char* text) { return QCoreApplication::translate("LayoutFileDialog", text); }

// Layout file names are held as file-system bytes, not as QString. Messages shown to the user turn
// them back with QFile::decodeName.
String EncodeFileName(const QString& name) { return String(QFile::encodeName(name).constData()); }

// The length test must come first, since it keeps the start of the comparison inside s. For
// "show.okvProject" (15 characters) and ".okvProject" (11) the comparison starts at index 4. It is
// case-sensitive, so ".OKVPROJECT" does not match.
bool EndsWith(const String& s, const char* suffix) {
  const korvel::uint32 n = static_cast<korvel::uint32>(strlen(suffix));
  return s.Length() >= n && strcmp(s.Cstr() + (s.Length() - n), suffix) == 0;
}

}  // namespace

// Fills layout with one "_subs" message per window: this window's own archive first, then the
// states held in _otherWindows. On failure layout may already be partly filled, so callers must
// not write it out.
status_t VexoStandardWindow::SaveWindowPositionsToArchive(Message& layout) const {
  layout.what = kLayoutFileCode;
  const MessageRef own = korvel::GetMessageFromPool();
  if (!own.IsValid() || SaveToArchive(*own()) != korvel::B_NO_ERROR ||
      layout.AddMessage("_subs", own) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  auto it = _otherWindows.GetIterator();
  for (const String* key; (key = it.GetNextKey()) != nullptr;) {
    const MessageRef* state = _otherWindows.GetValue(*key);
    // A window whose state is absent is left out of the layout instead of failing the whole save.
    if (state == nullptr || !state->IsValid()) continue;
    if (layout.AddMessage("_subs", *state) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Without a usable file name this only shows the save dialog and returns. The dialog's choice
// comes back later through SaveLayoutAs, which sets the name and calls this method again to do the
// writing.
void VexoStandardWindow::SaveLayout() {
  // A layout opened from a project file never overwrites that project file.
  if (_layoutFileName.IsEmpty() || EndsWith(_layoutFileName, kProjectExtension)) {
    SaveLayoutAsRequester();
    return;
  }
  Message layout;
  if (SaveWindowPositionsToArchive(layout) == korvel::B_NO_ERROR &&
      WriteSettingsFile(_layoutFileName.Cstr(), layout, 9) == korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Saved Layout settings to %s\n", _layoutFileName.Cstr());
    return;
  }
  (void)ShowAndLogErrorBox(this, tr("Layout File Save Error"),
                           tr("Error saving Layout settings to %1")
                               .arg(QFile::decodeName(_layoutFileName.Cstr())),
                           korvel::LOG_LEVEL_ERROR);
}

// Only the first name is used. The name is adopted before the write, so it stays the current
// layout name even if SaveLayout then reports an error.
void VexoStandardWindow::SaveLayoutAs(const QStringList& names) {
  if (names.isEmpty()) return;
  SetLayoutFileName(
      EncodeFileName(AddFileExtension(names.first(), QString::fromLatin1(kLayoutExtension))), true);
  SaveLayout();
}

// Writes the same archive as SaveLayout, but to the fixed default name in the settings folder.
// _layoutFileName is left alone, so a later SaveLayout still goes to the layout that was open
// before.
void VexoStandardWindow::SaveLayoutAsDefault() {
  Message layout;
  if (SaveWindowPositionsToArchive(layout) != korvel::B_NO_ERROR) {
    (void)ShowAndLogErrorBox(this, tr("Save Layout Settings Error"),
                             tr("Error archiving window positions"), korvel::LOG_LEVEL_ERROR);
    return;
  }
  const String folder = GetSettingsFolder(nullptr, true);
  // Checked separately so that a missing folder gets its own message instead of the general write
  // error.
  if (!IsExistingFolder(folder)) {
    (void)ShowAndLogErrorBox(this, tr("Save Layout Settings Error"),
                             tr("Couldn't create settings folder"), korvel::LOG_LEVEL_ERROR);
    return;
  }
  String path = folder;
  path += "/";
  path += kDefaultLayoutName;
  if (WriteSettingsFile(path.Cstr(), layout, 9) == korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Saved Layout settings to %s\n", path.Cstr());
    return;
  }
  (void)ShowAndLogErrorBox(this, tr("Layout File Save Error"),
                           tr("Error saving Layout settings to %1").arg(QFile::decodeName(path.Cstr())),
                           korvel::LOG_LEVEL_ERROR);
}

// An unchanged name returns early, which avoids rewriting the preferences each time the same
// layout is saved or opened. A failure to store the preferences is ignored; the new name still
// holds for this window.
void VexoStandardWindow::SetLayoutFileName(const String& name, bool savePreferences) {
  if (name == _layoutFileName) return;
  SetLayoutFileName(name);
  if (savePreferences) (void)SaveGlobalPreferencesToRegistry(true);
}

// The three dialogs: 0 save, 1 open more, 2 open in place of the console's windows.
static LayoutFileDialog* MakeLayoutDialog(VexoStandardWindow* w, int which) {
  QStringList filters;
  filters << LayoutTr("Layout File") + QStringLiteral(" (*.okvLayout)");
  if (which > 0) filters << LayoutTr("Project File") + QStringLiteral(" (*.okvProject)");
  LayoutFileDialog* d = new LayoutFileDialog(
      String("layouts"), filters, (which == 0) ? QFileDialog::AnyFile : QFileDialog::ExistingFiles,
      w);
  // which indexes this array directly, so it must be 0, 1 or 2, even though the switch below would
  // treat other values as 2.
  static const char* const kTitles[] = {"Save Layout", "Open More Layout", "Open Layout"};
  d->setWindowTitle(VexoStandardWindow::tr(kTitles[which]));
  d->SetDefaultExtension(String(kLayoutExtension));
  // Only the two opening dialogs get the box. It starts unchecked, so unless the user ticks it,
  // opened windows take this window's server instead of the one stored in the file.
  if (which > 0) {
    QCheckBox* box = new QCheckBox(VexoStandardWindow::tr("Load Port Settings"), d);
    box->setChecked(false);
    box->setFixedSize(box->sizeHint());
    d->AddBottomWidget(box, Qt::AlignHCenter);
    d->SetLoadPortsCheckBox(box);
  }
  switch (which) {
    case 0:
      QObject::connect(d, &VexoFileDialog::FilesSelected, w,
                       qOverload<const QStringList&>(&VexoStandardWindow::SaveLayoutAs));
      break;
    case 1:
      QObject::connect(d, &VexoFileDialog::FilesSelected, w,
                       qOverload<const QStringList&>(&VexoStandardWindow::OpenLayout));
      break;
    default:
      QObject::connect(d, &VexoFileDialog::FilesSelected, w,
                       qOverload<const QStringList&>(&VexoStandardWindow::ExclusiveOpenLayout));
      break;
  }
  return d;
}

// slot is a reference into _layoutDialogs, so the dialog made on first use is kept there and shown
// again later. A reused dialog rereads its directory to pick up files that changed in the
// meantime.
static void ShowLayoutDialog(VexoStandardWindow* w, LayoutFileDialog*& slot, int which) {
  if (slot == nullptr) {
    slot = MakeLayoutDialog(w, which);
  } else {
    slot->RereadDir();
  }
  ShowDialog(slot);
}

void VexoStandardWindow::SaveLayoutAsRequester() { ShowLayoutDialog(this, _layoutDialogs[0], 0); }
void VexoStandardWindow::OpenLayoutRequester() { ShowLayoutDialog(this, _layoutDialogs[1], 1); }
void VexoStandardWindow::ExclusiveOpenLayoutRequester() {
  ShowLayoutDialog(this, _layoutDialogs[2], 2);
}

// A null dialog, meaning that requester was never opened, counts as unchecked.
bool VexoStandardWindow::GetDefaultLoadPorts(const LayoutFileDialog* dialog) const {
  return dialog != nullptr && dialog->IsLoadPortsChecked();
}

void VexoStandardWindow::OpenLayout(const QStringList& files, bool loadPorts) {
  OpenLayoutAux(files, false, loadPorts, MessageRef());
}
void VexoStandardWindow::OpenLayout(const QStringList& files) {
  OpenLayout(files, GetDefaultLoadPorts(_layoutDialogs[1]));
}
void VexoStandardWindow::ExclusiveOpenLayout(const QStringList& files, bool loadPorts) {
  OpenLayoutAux(files, true, loadPorts, MessageRef());
}
void VexoStandardWindow::ExclusiveOpenLayout(const QStringList& files) {
  ExclusiveOpenLayout(files, GetDefaultLoadPorts(_layoutDialogs[2]));
}

// Packs the arguments into one request message that MessageReceivedFromHost acts on. An exclusive
// open with a host connection sends it to the host as a ping and handles it when the pong returns;
// otherwise it is handled directly, before this method returns.
void VexoStandardWindow::OpenLayoutAux(const QStringList& files, bool exclusive, bool loadPorts,
                                       const MessageRef& layoutData) {
  const MessageRef request = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (!request.IsValid()) return;
  for (const QString& f : files) (void)request()->AddString("files", EncodeFileName(f));
  if (layoutData.IsValid()) (void)request()->AddMessage("layoutdata", layoutData);
  (void)request()->AddBool("loadports", loadPorts);
  if (exclusive) {
    // Only a single file can become the current layout name. With two files, or none, the name is
    // emptied, so the next SaveLayout asks for one.
    SetLayoutFileName((files.size() == 1) ? EncodeFileName(files.first()) : String(), true);
    (void)request()->AddBool("dieafter", true);
    if (_hostConnected) {
      // The host daemon hands the quit to the console's other windows before it returns the
      // request to this one as its pong.
      const MessageRef quit = korvel::GetMessageFromPool(kWindowCommandQuit);
      // The order matters: the quit must go out ahead of the request, so that the other windows
      // are told to close before the new ones open. If either message cannot be made or sent,
      // control falls through and the request is handled locally.
      if (quit.IsValid() &&
          _hostProjectGateway()->SendMessageToGateway(quit, nullptr) == korvel::B_NO_ERROR &&
          _hostProjectGateway()->SendMessageToGateway(request, nullptr) == korvel::B_NO_ERROR) {
        return;
      }
    }
    ScheduleUpdateWindowStatus();
  }
  // Retyping the ping as a pong lets the local path use the same handler as a reply from the host.
  request()->what = korvel::PR_RESULT_PONG;
  MessageReceivedFromHost(request);
}

// Changes layout in place before launching unless the stored port settings are wanted. The windows
// are marked connected if any of this window's three links is up or being set up. Launching no
// window at all counts as an error.
status_t VexoStandardWindow::DoActualLayoutLoading(Message& layout, bool loadPorts) {
  if (!loadPorts) {
    ReplacePortSettings(layout, _currentServerText.Cstr(),
                        IsConnectedOrConnecting() || _mixerConnecting || _projectConnecting);
  }
  const int launched = ExecuteVexoSettings(IsLaunchingWindowsInSeparateProcesses(), _arguments,
                                           layout, nullptr, false, false, _availableTypesMask);
  return (launched > 0) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// Walks the message tree recursively. A message whose type lies in the window range, widened by
// one at each end, gets the server and connected fields and is not searched further; any other
// message is searched through its message fields. A null server is stored as an empty string.
void VexoStandardWindow::ReplacePortSettings(Message& msg, const char* server,
                                             bool connected) const {
  if (msg.what >= kFirstWindowType - 1 && msg.what <= kLastWindowType + 1) {
    (void)msg.ReplaceString(true, "server", (server != nullptr) ? server : "");
    (void)msg.ReplaceBool(true, "connected", connected);
    return;
  }
  korvel::MessageFieldNameIterator it(msg, korvel::TYPE_CODE_MESSAGE);
  for (const String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    // Copied so that the name does not depend on the iterator's pointer while the field's messages
    // are being replaced.
    const String field = *name;
    MessageRef sub;
    // Ends at the first index with no message: with three windows under "_subs", indexes 0 to 2
    // are handled and the lookup at 3 fails. Replacing in place keeps the count and order
    // unchanged.
    for (korvel::uint32 i = 0; msg.FindMessage(field, i, sub) == korvel::B_NO_ERROR; i++) {
      if (!sub.IsValid()) continue;
      // Nested messages may be shared (the table of other windows, a pong): change a copy.
      const MessageRef copy = korvel::GetMessageFromPool(*sub());
      // Without memory for the copy, this window keeps its stored settings and the loop goes on to
      // the next.
      if (!copy.IsValid()) continue;
      ReplacePortSettings(*copy(), server, connected);
      (void)msg.ReplaceMessage(false, field, i, copy);
    }
  }
}

// Needs the host connection, since the host passes the command on to the other windows. Either
// argument may be null, which leaves its field out of the message; without matchServer the command
// carries no server condition.
status_t VexoStandardWindow::MigrateWindows(const char* matchServer, const char* newServer) {
  if (!_hostConnected) return korvel::B_ERROR;
  const MessageRef msg = korvel::GetMessageFromPool(kWindowCommandMigrate);
  if (!msg.IsValid()) return korvel::B_ERROR;
  if (matchServer != nullptr &&
      msg()->AddString("vxsw_onlyifhost", matchServer) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (newServer != nullptr && msg()->AddString("vxsw_host", newServer) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // Success means that the gateway took the message, not that any window has moved yet.
  return _hostProjectGateway()->SendMessageToGateway(msg, nullptr);
}

}  // namespace vexo
