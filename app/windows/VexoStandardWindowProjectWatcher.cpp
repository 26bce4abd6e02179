// The dispatcher of the console window's two node watchers: watcher 1 follows the project
// server's title, undo and redo nodes, this console's own dirty, log-alert and project-path nodes,
// the key mappings and the access policies; watcher 2 keeps the table of the console's other
// windows from their "vexo" nodes on the host daemon.
#include <QStringList>

#include "app/windows/AuxAutomationWatcher.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

namespace {

using korvel::MessageRef;
using korvel::String;

bool HasPrefix(const String& path, const char* prefix) { return path.StartsWith(prefix); }

}  // namespace

void VexoStandardWindow::HandleProjectServerParameters(const korvel::Message& parameters) {
  // "/<client host text>/<session number>"
  const QStringList parts = SessionRootParts(parameters);
  if (parts.size() < 2) return;
  const String client(parts[0].toUtf8().constData());
  bool ok = false;
  const int32 session = static_cast<int32>(parts[1].toLong(&ok));
  _sessionNumber = ok ? session : -1;
  if (client == _clientHostText) return;
  _clientHostText = client;
  for (const char* prefix : {"dirty/", "logi/", "default/ppath/"}) {
    (void)_projectGateway()->AddAutomationSubscription(String(prefix) + client,
                                                       korvel::QueryFilterRef(), _projectWatcher,
                                                       false);
  }
}

void VexoStandardWindow::AuxAutomationWatcherEntryUpdated(const String& path,
                                                          const MessageRef& node, void* tag) {
  if (tag == kProjectWatcherTag) {
    ProjectNodeUpdated(path, node);
  } else if (tag == kHostWatcherTag) {
    HostWindowNodeUpdated(path, node);
  }
}

void VexoStandardWindow::ProjectNodeUpdated(const String& path, const MessageRef& node) {
  const bool haveClient = _clientHostText.HasChars();
  if (path == "default/title") {
    HandleNewProjectTitle(node, false);
  } else if (path == "default/deftitle") {
    HandleNewProjectTitle(node, true);
  } else if (path == "default/undo") {
    HandleUndoUpdate(node, false);
  } else if (path == "default/redo") {
    HandleUndoUpdate(node, true);
  } else if (haveClient && path == String("dirty/") + _clientHostText) {
    SetProjectModified(node.IsValid());
  } else if (haveClient && path == String("logi/") + _clientHostText) {
    SetLogAlertEntry(node);
  } else if (HasPrefix(path, "default/kmaps/")) {
    HandleKeyMappingNode(path, node);
  } else if (HasPrefix(path, "default/policies/")) {
    HandleAccessPolicyNode(path, node);
  } else if (haveClient && path == String("default/ppath/") + _clientHostText) {
    String saveTo;
    if (!node.IsValid() || node()->FindString("saveto", saveTo) != korvel::B_NO_ERROR) {
      saveTo = String();
    }
    SetProjectFileName(saveTo);
  }
}

void VexoStandardWindow::HostWindowNodeUpdated(const String& path, const MessageRef& node) {
  // "/<client address>/<session number>/vexo..."; deeper nodes are no window's state.
  const QStringList parts =
      QString::fromUtf8(path.Cstr()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() != 3 || !parts[2].startsWith(QLatin1String("vexo"))) return;
  bool ok = false;
  const int32 session = static_cast<int32>(parts[1].toLong(&ok));
  if (!ok) return;
  _otherWindowsChanged = true;
  if (!node.IsValid()) {
    (void)_otherWindows.Remove(path);
    return;
  }
  // The tag goes into a copy: the gateway's node is shared with its other subscribers.
  MessageRef entry = korvel::GetMessageFromPool(*node());
  if (!entry.IsValid() ||
      entry()->ReplaceInt32(true, kWindowSessionIDField,
                            GetWindowSessionOrderTag(entry()->what, session)) !=
          korvel::B_NO_ERROR) {
    return;
  }
  (void)_otherWindows.Put(path, entry);
}

}  // namespace vexo
