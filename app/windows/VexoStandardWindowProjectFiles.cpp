// The console window's project files: saving the project (the window asks the project server for
// it and writes the answer together with the console's layout), backing it up, the waiting exit
// backup, the frames' flash, reports, and opening or merging a project file into the server.
//
// Only answers to this window's own requests are written: a save answer or a report for a path
// the window did not ask for (or already had) is logged and dropped, so the server cannot make
// the console write where it likes. Every write goes through a temporary file in the same folder
// that is synced and renamed.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoFileDialog.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/FilterProjectFileDialog.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

namespace {

using korvel::MessageRef;
using korvel::String;

constexpr uint32 kSaveProjectCommand = korvel::FourCC("CueK");
constexpr uint32 kMergeProjectCommand = korvel::FourCC("Cuee");
constexpr uint32 kSendConfigurationCommand = korvel::FourCC("CueN");
constexpr uint32 kSaveToFlashCommand = korvel::FourCC("Cue]");
// The doubled backslash is one character in the string, which makes this a code of four characters
// like the others.
constexpr uint32 kOpenFromFlashCommand = korvel::FourCC("Cue\\");
constexpr uint32 kReportCommand = korvel::FourCC("Cuec");

// Carries the target path in the path upload and in the save request, and comes back in the
// answer, where it tells which request is being answered.
const char* const kSaveToField = "saveto";
// Sent with the save request when the save dialog's filter may be applied, and looked for in the
// answer, so the choice travels with the request and needs no state in the window.
const char* const kAllowFilterField = "allowfilter";
const char* const kReportPathField = "report_path";
const char* const kReportTextField = "reporttext";
const char* const kProjectExtension = ".okvProject";
const char* const kDefaultProjectName = "Default.okvProject";
// Sent with the placeholder in it; nothing on the console's side of these functions fills it in.
const char* const kProjectPathNode = "default/ppath/%clientip%";

// The dialog table's entries.
constexpr unsigned long kOpenDialog = 3;
// These values index _projectFileDialogs, so they must stay within 0 to 7, the range
// OpenProjectAux accepts.
constexpr unsigned long kOpenDefaultDialog = 4;
constexpr unsigned long kSaveDialog = 5;
constexpr unsigned long kReportDialog = 6;
constexpr unsigned long kMergeDialog = 7;

// Texts carry the window's context, as its other texts do.
QString Tr(const char* text) { return QCoreApplication::translate("VexoStandardWindow", text); }
// Paths are kept and sent as the bytes the file system uses. They are decoded for display and for
// Qt calls, and Encoded turns a dialog's answer back into that form.
QString Decoded(const String& path) { return QFile::decodeName(path.Cstr()); }
String Encoded(const QString& name) { return String(QFile::encodeName(name).constData()); }
// For texts that are not paths, such as titles and batch names. A path converted this way could
// miss its file where the file system's encoding is not UTF-8.
String Utf8(const QString& text) { return String(text.toUtf8().constData()); }

// TakeRequested: removes path from the paths asked for; false (logged, what naming the answer)
// when it was not there.
bool TakeRequested(korvel::Queue<String>& requested, const String& path, const char* what) {
  // Removes a single entry, so a path asked for twice accepts two answers and drops a third.
  if (requested.RemoveFirstInstanceOf(path) == korvel::B_NO_ERROR) return true;
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "Ignored a %s for [%s] that this window did not ask for\n", what, path.Cstr());
  return false;
}

// SendBareCommand: a command without fields on gateway.
void SendBareCommand(IAutomationUpdateGateway* gateway, uint32 what) {
  // If no message can be had, nothing is sent and the caller is not told.
  const MessageRef m = korvel::GetMessageFromPool(what);
  if (m.IsValid()) (void)gateway->SendMessageToGateway(m, nullptr);
}

// BaseTitle: the file name of path without its folders and before its last full stop.
QString BaseTitle(const String& path) {
  // "/shows/opening.night.okvProject" gives "opening.night". The folders are cut off first, so
  // that a full stop in a folder name cannot shorten the title: "/a.b/show" gives "show". A name
  // that starts with its last full stop gives an empty title.
  QString name = Decoded(path);
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) name = name.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name;
}

}  // namespace

// A project file is a message coded kProjectFileCode with the project as a message inside it. Both
// the code and the inner message are checked, so another readable settings file is refused. On
// failure project is always empty, while file may still hold what was read.
status_t VexoStandardWindow::ReadProjectFile(const char* path, MessageRef& file,
                                             MessageRef& project) {
  project.Reset();
  file = korvel::GetMessageFromPool();
  if (!file.IsValid() || ReadSettingsFile(path, *file()) != korvel::B_NO_ERROR ||
      file()->what != kProjectFileCode ||
      file()->FindMessage("project", project) != korvel::B_NO_ERROR || !project.IsValid()) {
    project.Reset();
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// ---- Saving

status_t VexoStandardWindow::UploadProjectFilePath(const String& path) {
  // SaveProjectAs sends this ahead of its save, and OpenProjectAux sends it inside the batch of
  // the open. The saves to the default file and to backups leave it out, so they do not change
  // which file counts as this console's project.
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid() || msg()->AddString(kSaveToField, path) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return _projectGateway()->UploadAutomationNodeValue(String(kProjectPathNode), msg,
                                                      kUploadFlagDoNotMarkModified, nullptr,
                                                      nullptr);
}

// Asks for the project and writes nothing: the file is written by HandleProjectSaveAnswer once an
// answer with the same path arrives. B_NO_ERROR therefore means that the request went out, not
// that a file exists.
status_t VexoStandardWindow::SaveProjectAux(const String& path, bool setDefaultTitle,
                                            bool allowFilter) {
  // Marked as incoming, since the project travels from the server to the console; opening and
  // merging pass false here.
  const long op = BeginProgressBarOperation(Tr("Save Project to ") + Decoded(path),
                                            kProjectServerLinkTag, true, 0);
  // With the link down no operation starts. Returning here comes before the batch is begun, so no
  // batch is left open.
  if (op < 0) return korvel::B_ERROR;
  AboutToRequestProject();
  IAutomationUpdateGateway* gw = _projectGateway();
  gw->BeginGatewayOperationBatch(String());
  if (setDefaultTitle) {
    // The title goes ahead of the save request in the same batch; the other way round, the saved
    // project could still carry the old title. If the title message can't be built, the save goes
    // on without it.
    MessageRef title = korvel::GetMessageFromPool();
    if (title.IsValid() && title()->AddString("title", Utf8(BaseTitle(path))) == korvel::B_NO_ERROR) {
      (void)gw->UploadAutomationNodeValue(String("default/deftitle"), title, 0, nullptr, nullptr);
    }
  }
  MessageRef request = korvel::GetMessageFromPool(kSaveProjectCommand);
  // The chain stops at its first failure, so a request with a field missing is never sent. The
  // filter flag is added only when it is true, and HandleProjectSaveAnswer takes its absence as
  // false.
  bool sent = request.IsValid() && request()->AddString(kSaveToField, path) == korvel::B_NO_ERROR &&
              (!allowFilter || request()->AddBool(kAllowFilterField, true) == korvel::B_NO_ERROR) &&
              gw->SendMessageToGateway(request, nullptr) == korvel::B_NO_ERROR;
  // Runs even when the request failed, because the batch begun above has to be closed on every
  // path from here.
  if (gw->EndGatewayOperationBatch() != korvel::B_NO_ERROR) sent = false;
  // Without this entry TakeRequested would drop the answer, so a path that can't be recorded
  // counts as a failed save.
  if (sent && _requestedSavePaths.AddTail(path) != korvel::B_NO_ERROR) sent = false;
  // Cleared again in HandleProjectSaveAnswer when the answer for this same path arrives. A later
  // save replaces it.
  if (sent) SetAwaitedProjectFile(path);
  (void)EndProgressBarOperation(op);
  return sent ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

void VexoStandardWindow::SaveProject() {
  if (!_projectConnected) return;
  // Without a file name the user is asked for one, and the save then goes on through
  // SaveProjectAs. Otherwise the known file is written again, titled by its name and without the
  // dialog's filter.
  if (_projectFileName.IsEmpty()) {
    SaveProjectAsRequester();
  } else {
    (void)SaveProjectAux(_projectFileName, true, false);
  }
}

void VexoStandardWindow::SaveProjectAsRequester() {
  // A reference into the table, so the assignment to d below stores the new dialog there. The
  // dialog is built and connected once and then used again; connecting at each call would start
  // several saves for one selection.
  VexoFileDialog*& d = _projectFileDialogs[kSaveDialog];
  if (d == nullptr) {
    FilterProjectFileDialog* f = new FilterProjectFileDialog(
        Tr("save"), false, String("projects"),
        Tr("Project File") + QStringLiteral(" (*.okvProject)"), QFileDialog::AnyFile, this);
    f->SetDefaultExtension(String(kProjectExtension));
    f->setWindowTitle(Tr("Save Project"));
    connect(f, &VexoFileDialog::FilesSelected, this, &VexoStandardWindow::SaveProjectAs);
    d = f;
  } else {
    d->RereadDir();
  }
  ShowDialog(d);
}

// The one save that allows the dialog's filter. The extension is added before the path is used, so
// choosing "/shows/opening.night" uploads, requests and finally writes
// "/shows/opening.night.okvProject".
void VexoStandardWindow::SaveProjectAs(const QStringList& names) {
  if (names.isEmpty() || !_projectConnected) return;
  const String path =
      Encoded(AddFileExtension(names.first(), QString::fromLatin1(kProjectExtension)));
  // The server names the new file as this console's project before the project is asked for.
  if (UploadProjectFilePath(path) != korvel::B_NO_ERROR) return;
  (void)SaveProjectAux(path, true, true);
}

// Saves a copy under the default name. The title is left alone, since it would otherwise become
// "Default", and the path is not uploaded, so the console's project file stays the one it was.
void VexoStandardWindow::SaveProjectAsDefault() {
  String path = GetSettingsFolder(nullptr, true);
  path += "/";
  path += kDefaultProjectName;
  (void)SaveProjectAux(path, false, false);
  ScheduleUpdateWindowStatus();
}

// Starts a save under a time-stamped name and returns once it has been asked for; the file follows
// with the server's answer. The path goes to _lastBackupPath only after the request succeeded.
status_t VexoStandardWindow::BackupProject() {
  const String folder = GetSettingsFolder(SETTINGS_BACKUPS_FOLDER, true);
  // GetSettingsFolder is asked to create the folder but returns just a path, so whether the folder
  // is really there is checked here.
  if (!IsExistingFolder(folder)) {
    (void)ShowAndLogErrorBox(
        this, Tr("Project Backup Error"),
        Tr("Couldn't create %1 folder").arg(QString::fromLatin1(SETTINGS_BACKUPS_FOLDER)), 2);
    return korvel::B_ERROR;
  }
  String stamp = korvel::GetHumanReadableTimeString(korvel::GetCurrentTime64(), 0);
  // A slash in the stamp would be read as a folder boundary. Spaces and colons are replaced too,
  // so a time such as 12:30:05 becomes 12_30_05.
  stamp.Replace('/', '_');
  stamp.Replace(' ', '_');
  stamp.Replace(':', '_');
  String base = folder;
  base += "/Backup_";
  base += stamp;
  // Backups within one second get a counter rather than replacing each other.
  String path = base + kProjectExtension;
  // A backup that was asked for but not yet answered is not on the disk, so the requested paths
  // are searched as well. With Backup_X.okvProject taken either way, the next names tried are
  // Backup_X_2.okvProject and Backup_X_3.okvProject.
  for (int n = 2; QFileInfo::exists(Decoded(path)) || _requestedSavePaths.IndexOf(path) >= 0; n++) {
    // Room enough for the underscore, the longest int with its sign and the terminating zero.
    char suffix[24];
    snprintf(suffix, sizeof(suffix), "_%i", n);
    path = base + suffix + kProjectExtension;
  }
  const status_t result = SaveProjectAux(path, false, false);
  ScheduleUpdateWindowStatus();
  if (result != korvel::B_NO_ERROR) {
    (void)ShowAndLogErrorBox(this, Tr("Project Backup Error"),
                             Tr("Couldn't ask the project server for a backup to %1")
                                 .arg(Decoded(path)),
                             2);
    return korvel::B_ERROR;
  }
  _lastBackupPath = path;
  return korvel::B_NO_ERROR;
}

// With a slot, asks for a backup and runs the slot once that backup has been handled; with null,
// cancels a waiting exit. A cancel also returns B_ERROR, so B_NO_ERROR means just one thing: an
// exit is now waiting for its backup.
status_t VexoStandardWindow::SetupAutoExitBackup(const char* slot) {
  // Both possible follow-ups are removed first, so asking again, or asking to quit after asking to
  // close, leaves one connected and not two.
  disconnect(this, SIGNAL(AutoBackupComplete()), this, SLOT(CloseAndDelete()));
  disconnect(this, SIGNAL(AutoBackupComplete()), this, SLOT(QuitAll()));
  if (slot != nullptr) {
    connect(this, SIGNAL(AutoBackupComplete()), this, slot);
    _autoExitBackup = true;
    if (BackupProject() == korvel::B_NO_ERROR) {
      // Taken from BackupProject and not worked out again, as the name may have been given a
      // counter. HandleProjectSaveAnswer compares against it to know the answer the exit waits
      // for.
      _autoExitBackupPath = _lastBackupPath;
      return korvel::B_NO_ERROR;
    }
    // Takes the follow-up off again; left connected, it would run at the next AutoBackupComplete
    // even though this exit was refused.
    disconnect(this, SIGNAL(AutoBackupComplete()), this, slot);
  }
  _autoExitBackup = false;
  _autoExitBackupPath = String();
  return korvel::B_ERROR;
}

// Second half of SaveProjectAux: matches the answer to a request, applies the filter if that was
// asked for, adds the window layout, writes the file and then releases whatever waited for it. An
// answer without a path is dropped silently.
void VexoStandardWindow::HandleProjectSaveAnswer(const MessageRef& answer) {
  String saveTo;
  if (!answer.IsValid() || answer()->FindString(kSaveToField, saveTo) != korvel::B_NO_ERROR) {
    return;
  }
  // The request is used up before anything is written, so a repeated answer can't write the file
  // again, even if the first write failed.
  if (!TakeRequested(_requestedSavePaths, saveTo, "project file")) return;
  // Set before the project goes into the file. OpenProjectAux later sends the stored message with
  // whatever code it has, so the code written here is the one that goes out on opening.
  answer()->what = kProjectMessageCode;
  // Stays false when the answer has no such field. A field that was found is removed, since it
  // belongs to the request and should not end up in the file.
  bool allowFilter = false;
  if (answer()->FindBool(kAllowFilterField, allowFilter) == korvel::B_NO_ERROR) {
    (void)answer()->RemoveName(kAllowFilterField);
  }
  if (allowFilter) {
    // The cast gives null when the save dialog has never been opened, and the project is then
    // written unfiltered.
    if (auto* f = qobject_cast<FilterProjectFileDialog*>(_projectFileDialogs[kSaveDialog])) {
      (void)f->FilterProject(*answer());
    }
  }
  MessageRef file = korvel::GetMessageFromPool(kProjectFileCode);
  MessageRef layout = korvel::GetMessageFromPool();
  // The layout is taken now, when the answer arrives, and not when the save was asked for. The
  // project is added last, after the filter has worked on it, and any failure leaves built false.
  bool built = file.IsValid() && layout.IsValid() &&
               SaveWindowPositionsToArchive(*layout()) == korvel::B_NO_ERROR &&
               file()->AddMessage("layout", layout) == korvel::B_NO_ERROR &&
               file()->AddMessage("project", answer) == korvel::B_NO_ERROR;
  bool done = true;  // a save the window type refuses counts as handled
  if (!built) {
    done = false;
  } else if (AboutToSaveProject(answer) == korvel::B_NO_ERROR) {
    done = WriteSettingsFile(saveTo.Cstr(), *file(), 9) == korvel::B_NO_ERROR;
    if (done) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s\n",
                      Tr("Project file saved to: %1").arg(Decoded(saveTo)).toUtf8().constData());
    }
  }
  if (!done) {
    (void)ShowAndLogErrorBox(this, Tr("Project write error"),
                             Tr("Error saving project file to: %1").arg(Decoded(saveTo)), 2);
  }
  // Cleared after a failed write too, since the answer has come. The comparison matters when saves
  // overlap: the answer to an earlier one must not clear the path of a later one.
  if (saveTo == _awaitedProjectFile) SetAwaitedProjectFile(String());
  // Another save may be answered while an exit waits for its backup. Only the answer with the
  // backup's own path lets the exit go on or cancels it.
  if (_autoExitBackup && saveTo == _autoExitBackupPath) {
    if (done) {
      // The follow-up runs while the flag still says that the question was answered.
      emit AutoBackupComplete();
      _projectModified = false;
      _autoExitBackup = false;
      _autoExitBackupPath = String();
    } else {
      // A lost backup is no reason to leave: the exit is cancelled and the next one asks again.
      (void)SetupAutoExitBackup(nullptr);
    }
  }
  ScheduleUpdateWindowStatus();
}

// ---- Flash and reports

void VexoStandardWindow::SaveProjectToFlash() {
  // The command carries neither a path nor project data and writes no file on the console, so it
  // needs no progress operation and no requested path.
  SendBareCommand(_projectGateway(), kSaveToFlashCommand);
}

void VexoStandardWindow::OpenProjectFromFlash() {
  SendBareCommand(_projectGateway(), kOpenFromFlashCommand);
}

void VexoStandardWindow::GenerateProjectReportAsRequester() {
  // Kept in the table and connected once, as in SaveProjectAsRequester.
  VexoFileDialog*& d = _projectFileDialogs[kReportDialog];
  if (d == nullptr) {
    d = new VexoFileDialog(String("text"), Tr("Text File") + QStringLiteral(" (*.txt)"),
                           QFileDialog::AnyFile, this);
    d->setWindowTitle(Tr("Generate Project Report"));
    d->SetDefaultExtension(String(".txt"));
    connect(d, &VexoFileDialog::FilesSelected, this, &VexoStandardWindow::GenerateProjectReportAs);
  } else {
    d->RereadDir();
  }
  ShowDialog(d);
}

// The path goes out with the request and comes back beside the text, which is how
// HandleProjectReport finds its file. Choosing "report" asks for "report.txt".
void VexoStandardWindow::GenerateProjectReportAs(const QStringList& names) {
  if (names.isEmpty()) return;
  const String path = Encoded(AddFileExtension(names.first(), QStringLiteral(".txt")));
  MessageRef request = korvel::GetMessageFromPool(kReportCommand);
  if (!request.IsValid() || request()->AddString(kReportPathField, path) != korvel::B_NO_ERROR ||
      _projectGateway()->SendMessageToGateway(request, nullptr) != korvel::B_NO_ERROR) {
    // Leaves before the path is recorded, so a request that was never sent does not leave an entry
    // that a later report could match.
    return;
  }
  (void)_requestedReportPaths.AddTail(path);
}

void VexoStandardWindow::HandleProjectReport(const korvel::Message& report) {
  String path, text;
  // Both fields are needed. A report without its text leaves here before the path is used up, so a
  // complete one for that path is still accepted.
  if (report.FindString(kReportPathField, path) != korvel::B_NO_ERROR ||
      report.FindString(kReportTextField, text) != korvel::B_NO_ERROR) {
    return;
  }
  if (!TakeRequested(_requestedReportPaths, path, "project report")) return;
  // The text goes with its terminating zero byte, as report readers expect.
  if (WriteFileReplacing(path.Cstr(), text.Cstr(), text.Length() + 1) != korvel::B_NO_ERROR) {
    (void)ShowAndLogErrorBox(this, Tr("Report write error"),
                             Tr("Error saving report file to: %1").arg(Decoded(path)), 2);
  }
}

// ---- Opening and merging

status_t VexoStandardWindow::SendSetSendConfigurationEnabled(bool enabled) {
  // Used in pairs around a project message: off before it and on again after it. The callers
  // ignore the result and send the project either way.
  MessageRef m = korvel::GetMessageFromPool(kSendConfigurationCommand);
  if (!m.IsValid() || m()->AddBool("enabled", enabled) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return _projectGateway()->SendMessageToGateway(m, nullptr);
}

// Sends a project file to the server. mode is the index of the dialog the choice came from; a
// value outside 0 to 7, such as 8, means no dialog, and then there is no filter and the defaults
// below apply. Success means that the project was handed over, not that its echo has returned.
status_t VexoStandardWindow::OpenProjectAux(const String& path, int mode) {
  FilterProjectFileDialog* dialog =
      (mode >= 0 && mode < 8)
          ? qobject_cast<FilterProjectFileDialog*>(_projectFileDialogs[mode])
          : nullptr;
  if (!_projectConnected) return korvel::B_ERROR;
  const QString decoded = Decoded(path);
  MessageRef file, project;
  if (ReadProjectFile(path.Cstr(), file, project) != korvel::B_NO_ERROR) {
    (void)ShowAndLogErrorBox(this, Tr("Project read error"),
                             Tr("Couldn't read project file %1").arg(decoded), 2);
    return korvel::B_ERROR;
  }
  // Changes the project in place, so it has to happen before the project is sent below.
  if (dialog != nullptr) (void)dialog->FilterProject(*project());
  const long op = BeginProgressBarOperation(Tr("Open Project from ") + decoded,
                                            kProjectServerLinkTag, false, 1);
  if (op < 0) return korvel::B_ERROR;
  // Used when the choice did not come from an OpenProjectFileDialog: project and configuration are
  // loaded, while the window layout and port settings stay as they are.
  bool loadProject = true, sendConfig = true, loadLayout = false, loadPorts = false;
  if (auto* open = qobject_cast<OpenProjectFileDialog*>(dialog)) {
    loadProject = open->GetLoadProjectBox()->isChecked();
    sendConfig = open->GetSendConfigurationBox()->isChecked();
    loadLayout = open->GetLoadLayoutBox()->isChecked();
    loadPorts = open->GetLoadPortSettingsBox()->isChecked();
  }
  IAutomationUpdateGateway* gw = _projectGateway();
  // Groups everything sent for this open under one name, and keeps the switching of the
  // configuration around the project in its order.
  gw->BeginGatewayOperationBatch(Utf8(Tr("Open Project")));
  if (loadProject) {
    if (!sendConfig) (void)SendSetSendConfigurationEnabled(false);
    (void)gw->SendMessageToGateway(project, nullptr);
    // Turns the sending back on behind the project, so that the switch covers this one message and
    // not what follows it.
    if (!sendConfig) (void)SendSetSendConfigurationEnabled(true);
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s\n",
                    Tr("Opened project file: %1").arg(decoded).toUtf8().constData());
  } else if (sendConfig) {
    // The project box is off but the configuration box is on: the data is dug out of the tree,
    // from the project's children to the "config" node to its data, and uploaded alone. With both
    // boxes off, just the file's path is uploaded. A file without that node is logged and the open
    // goes on.
    MessageRef kids, config, data;
    if (project()->FindMessage(korvel::PR_NAME_NODECHILDREN, kids) == korvel::B_NO_ERROR &&
        kids.IsValid() && kids()->FindMessage("config", config) == korvel::B_NO_ERROR &&
        config.IsValid() &&
        config()->FindMessage(korvel::PR_NAME_NODEDATA, data) == korvel::B_NO_ERROR) {
      (void)gw->UploadAutomationNodeValue(String("default/config"), data, 0, nullptr, nullptr);
      korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s\n",
                      Tr("Sent config from project file: %1").arg(decoded).toUtf8().constData());
    } else {
      korvel::LogTime(
          korvel::LOG_LEVEL_ERROR, "%s\n",
          Tr("Couldn't find any config in project file: %1").arg(decoded).toUtf8().constData());
    }
  }
  (void)UploadProjectFilePath(path);
  (void)gw->EndGatewayOperationBatch();
  (void)EndProgressBarOperation(op);
  // Comes after the batch has ended, so a verification request is sent separately, behind the
  // project. Without a dialog it does nothing.
  HandleTapeloomSubcuesVerification(dialog);
  // The layout is read from the same file. The port settings are looked at here alone, so that box
  // has no effect while the layout box is off.
  if (loadLayout) ExclusiveOpenLayout(QStringList() << decoded, loadPorts);
  return korvel::B_NO_ERROR;
}

void VexoStandardWindow::OpenProject(const QStringList& names) {
  // Passing the dialog's own index makes its check boxes and filter count for this file.
  if (!names.isEmpty()) (void)OpenProjectAux(Encoded(names.first()), kOpenDialog);
}

void VexoStandardWindow::OpenDefaultProject(const QStringList& names) {
  if (!names.isEmpty()) (void)OpenProjectAux(Encoded(names.first()), kOpenDefaultDialog);
}

// Like an open, but the server is asked to add the project to the one it holds. The path is not
// uploaded, so the console keeps its own project file, and the four load boxes are not consulted.
int VexoStandardWindow::MergeProject(const QStringList& names) {
  if (!_projectConnected || names.isEmpty()) return korvel::B_ERROR;
  const QString name = names.first();
  MessageRef file, project;
  if (ReadProjectFile(QFile::encodeName(name).constData(), file, project) != korvel::B_NO_ERROR) {
    (void)ShowAndLogErrorBox(this, Tr("Project merge read error"),
                             Tr("Couldn't read project file %1 for merge").arg(name), 2);
    return korvel::B_ERROR;
  }
  const long op =
      BeginProgressBarOperation(Tr("Merge Project from ") + name, kProjectServerLinkTag, false, 0);
  if (op < 0) return korvel::B_ERROR;
  IAutomationUpdateGateway* gw = _projectGateway();
  gw->BeginGatewayOperationBatch(Utf8(Tr("Merge Project")));
  // Null when no merge dialog has been made, and the project is then merged unfiltered. The filter
  // must run before the project is sent.
  auto* dialog = qobject_cast<FilterProjectFileDialog*>(_projectFileDialogs[kMergeDialog]);
  if (dialog != nullptr) (void)dialog->FilterProject(*project());
  // A merge never hands the configuration on to the frames.
  (void)SendSetSendConfigurationEnabled(false);
  // The tree is the same as for an open; this code alone tells the server to merge it, so it has
  // to be set before the send.
  project()->what = kMergeProjectCommand;
  (void)gw->SendMessageToGateway(project, nullptr);
  (void)SendSetSendConfigurationEnabled(true);
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s\n",
                  Tr("Merged project file: %1").arg(name).toUtf8().constData());
  (void)gw->EndGatewayOperationBatch();
  (void)EndProgressBarOperation(op);
  HandleTapeloomSubcuesVerification(dialog);
  return korvel::B_NO_ERROR;
}

// Shared by opening, opening the default and merging. Returns the dialog shown, or null when the
// question about unsaved data ended the attempt, so callers have to allow for null.
VexoFileDialog* VexoStandardWindow::OpenProjectRequesterAux(unsigned long index) {
  const bool merge = (index == kMergeDialog);
  const QString verb = merge ? Tr("Merge Project") : Tr("Open Project");
  // Asked before the dialog is made or shown, so declining leaves no trace in the table.
  if (AskUserAboutUnsavedProjectData(verb, true, nullptr) != korvel::B_NO_ERROR) return nullptr;
  VexoFileDialog*& d = _projectFileDialogs[index];
  if (d == nullptr) {
    OpenProjectFileDialog* o = new OpenProjectFileDialog(
        merge ? Tr("merge") : Tr("load"), Tr("Project File") + QStringLiteral(" (*.okvProject)"),
        this);
    // Each index connects its own slot, and that slot passes the same index on, so the settings
    // read later are those of the dialog the user saw.
    if (index == kOpenDialog) {
      o->setWindowTitle(Tr("Open Project"));
      connect(o, &VexoFileDialog::FilesSelected, this, &VexoStandardWindow::OpenProject);
    } else if (index == kOpenDefaultDialog) {
      o->setWindowTitle(Tr("Open Default Project"));
      // Starts in the settings folder with the default file selected, which is where
      // SaveProjectAsDefault puts it.
      o->setDirectory(Decoded(GetSettingsFolder(nullptr, false)));
      o->selectFile(QString::fromLatin1(kDefaultProjectName));
      connect(o, &VexoFileDialog::FilesSelected, this, &VexoStandardWindow::OpenDefaultProject);
    } else {
      o->setWindowTitle(Tr("Merge Project"));
      connect(o, &VexoFileDialog::FilesSelected, this, &VexoStandardWindow::MergeProject);
    }
    d = o;
  } else if (index != kOpenDefaultDialog) {
    d->RereadDir();
  }
  // The dialog may still be open behind other windows from an earlier call, so it is brought to
  // the front as well as shown.
  d->raise();
  d->setFocus();
  ShowDialog(d);
  return d;
}

void VexoStandardWindow::OpenProjectRequester() { (void)OpenProjectRequesterAux(kOpenDialog); }

void VexoStandardWindow::OpenDefaultProjectRequester() {
  (void)OpenProjectRequesterAux(kOpenDefaultDialog);
}

void VexoStandardWindow::MergeProjectRequester() {
  // The cast also takes the null that comes back when the user declined, and the body is then
  // skipped.
  if (auto* d = qobject_cast<OpenProjectFileDialog*>(OpenProjectRequesterAux(kMergeDialog))) {
    // The load boxes belong to opening: MergeProject does not read them, so they are not offered
    // here.
    d->SetOpenProjectCheckboxesVisible(false);
  }
}

}  // namespace vexo
