// How the console's windows reach each other through the host daemon, in this process or in
// others: a message to one window by its session, raising the next or previous window, minimising
// them all, showing, minimising, closing or creating the windows of a type, and the capture
// request of F1 to F4; and the paging keys of table views.
#include <stdio.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>

#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

// The command that an action sends to the other windows of a type (0: none).
uint32 WindowCommandForAction(korvel::uint8 action) {
  switch (action) {
    case 0:
    case 3:
      return kWindowCommandShow;
    case 1:
      return kWindowCommandMinimize;
    case 4:
      return kWindowCommandQuit;
    default:
      return 0;
  }
}

bool IsShiftHeld() {
  const VexoApplication* app = VexoApplication::GetInstance();
  return app != nullptr && (app->GetLastKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

}  // namespace

long VexoStandardWindow::SessionOfWindowPath(const String& path) {
  const QStringList parts =
      QString::fromUtf8(path.Cstr()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() < 2) return -1;
  bool ok = false;
  const long session = parts[1].toLong(&ok);
  return (ok && session >= 0) ? session : -1;
}

status_t VexoStandardWindow::SendMessageToWindow(long sessionID, const MessageRef& message) {
  if (!message.IsValid()) return korvel::B_ERROR;
  char path[32];
  snprintf(path, sizeof(path), "/*/%li", sessionID);
  if (message()->AddString(korvel::PR_NAME_KEYS, path) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return _hostProjectGateway()->SendMessageToGateway(message, nullptr);
}

void VexoStandardWindow::ClientWindowSelected(long sessionID) {
  if (sessionID < 0) return;
  (void)SendMessageToWindow(sessionID, korvel::GetMessageFromPool(kWindowCommandShow));
}

void VexoStandardWindow::ClientWindowSelectedAux() {
  long session = -1;
  if (const QAction* action = qobject_cast<const QAction*>(sender())) {
    bool ok = false;
    const int data = action->data().toInt(&ok);
    if (ok) session = data;
  }
  ClientWindowSelected(session);
}

void VexoStandardWindow::SkipToAdjacentWindow(int delta) {
  if (_otherWindows.GetNumItems() == 0) return;
  // This window joins the sorted table for a moment, under a key that no node path can be.
  const String own;
  const MessageRef self = korvel::GetMessageFromPool(_typeCode);
  if (!self.IsValid() ||
      self()->AddInt32(kWindowSessionIDField, GetWindowSessionOrderTag(_typeCode, _windowID)) !=
          korvel::B_NO_ERROR ||
      _otherWindows.Put(own, self) != korvel::B_NO_ERROR) {
    return;
  }
  const int32 n = static_cast<int32>(_otherWindows.GetNumItems());
  const int32 p = _otherWindows.IndexOfKey(own);
  long target = -1;
  if (p >= 0) {
    const int32 index = (((p + delta) % n) + n) % n;
    const String* key = _otherWindows.GetKeyAt(static_cast<uint32>(index));
    if (key != nullptr && *key != own) target = SessionOfWindowPath(*key);
  }
  (void)_otherWindows.Remove(own);
  ClientWindowSelected(target);
}

void VexoStandardWindow::HideAllWindows() {
  MinimizeWindow();
  // Without a path the host daemon hands the message to every other window of the console.
  const MessageRef minimize = korvel::GetMessageFromPool(kWindowCommandMinimize);
  if (minimize.IsValid()) (void)_hostProjectGateway()->SendMessageToGateway(minimize, nullptr);
}

void VexoStandardWindow::ShowHideWindowType(korvel::uint8 action, int windowType,
                                            const MessageRef& message, bool allowAnother,
                                            bool useSavedSettings) {
  const uint32 type = static_cast<uint32>(windowType);
  const uint32 command = WindowCommandForAction(action);
  bool found = false;
  if (action != 2) {
    // Each window gets its own copy: a sent message belongs to the link that sends it.
    auto it = _otherWindows.GetIterator();
    for (const String* key; (key = it.GetNextKey()) != nullptr;) {
      const MessageRef* state = _otherWindows.GetValue(*key);
      if (state == nullptr || !state->IsValid() || (*state)()->what != type) continue;
      found = true;
      const long session = SessionOfWindowPath(*key);
      if (command != 0) (void)SendMessageToWindow(session, korvel::GetMessageFromPool(command));
      if (message.IsValid()) {
        (void)SendMessageToWindow(session, korvel::GetMessageFromPool(*message()));
      }
    }
    // Without the host link the table is empty: this process's windows stand in for it, so
    // that a type shown twice is not opened twice.
    if (!_hostConnected) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        VexoStandardWindow* other = qobject_cast<VexoStandardWindow*>(top);
        if (other == nullptr || other == this || other->_quitting || other->_typeCode != type) {
          continue;
        }
        found = true;
        if (command != 0) other->MessageReceivedFromHost(korvel::GetMessageFromPool(command));
        if (message.IsValid()) {
          other->MessageReceivedFromHost(korvel::GetMessageFromPool(*message()));
        }
      }
    }
    if (type == _typeCode) {
      found = true;
      switch (action) {
        case 0:
        case 3:
          ShowWindow();
          break;
        case 1:
          MinimizeWindow();
          break;
        case 4:
          RequestQuitAsync();
          break;
        default:
          break;
      }
      if (message.IsValid()) MessageReceivedFromHost(message);
    }
  }
  const bool create = (action == 2) || (action == 3 && !found) || (allowAnother && IsShiftHeld());
  if (!create) return;

  Message archive;
  if (useSavedSettings) {
    char key[32];
    snprintf(key, sizeof(key), "wintype_%lu", static_cast<unsigned long>(type));
    if (LoadMessageFromRegistry(key, archive) != korvel::B_NO_ERROR) archive.Clear();
  }
  archive.what = type;
  (void)archive.RemoveName("ctitle");
  (void)archive.RemoveName("desktop");
  const bool connected = (_mixerConnected && _projectConnected) || _reconnectPending;
  if (archive.ReplaceString(true, "server", _currentServerText) != korvel::B_NO_ERROR ||
      archive.ReplaceBool(true, "connected", connected) != korvel::B_NO_ERROR) {
    return;
  }
  if (message.IsValid()) {
    const MessageRef initial = korvel::GetMessageFromPool(*message());
    if (!initial.IsValid() || archive.ReplaceMessage(true, "vxsw_initmsg", initial) != 0) return;
  }
  (void)CreateNewWindow(archive);
}

void VexoStandardWindow::ShowOrCreateWindowType(int type) {
  if (type < 0) return;
  ShowHideWindowType(3, type, MessageRef(), true, true);
}

void VexoStandardWindow::DoCapturePopup(int key) {
  const int index = key - Qt::Key_F1;
  if (index < 0 || index > 3) return;
  int32 player = -1;
  int32 cueList = -1;
  int32 cue = -3;
  GetCurrentCaptureIDs(player, cueList, cue);
  if (cue == -3) cue = -2;  // the cue active on the player
  static const int32 kActions[4] = {2, 1, 0, 0};
  const MessageRef request = korvel::GetMessageFromPool(kCapturePopupRequest);
  if (!request.IsValid()) return;
  Message& r = *request();
  const bool toCueList = (index == 3);
  if (r.AddInt32("pane", 0) != korvel::B_NO_ERROR || r.AddBool("atcl", toCueList) != 0 ||
      (toCueList && r.AddInt32("cuelistid", cueList) != korvel::B_NO_ERROR) ||
      r.AddInt32("cueid", (index < 2) ? cue : -1) != korvel::B_NO_ERROR ||
      r.AddInt32("daction", kActions[index]) != korvel::B_NO_ERROR ||
      r.AddInt32("playerid", player) != korvel::B_NO_ERROR) {
    return;
  }
  if (_typeCode == kCaptureWindowType) {
    MessageReceivedFromHost(request);
  } else {
    ShowHideWindowType(3, static_cast<int>(kCaptureWindowType), request, true, true);
  }
}

bool VexoStandardWindow::HandleTablePagingKeys(QAbstractScrollArea* view, QEvent* event) {
  if (view == nullptr || event == nullptr || event->type() != QEvent::KeyPress ||
      !isActiveWindow() || _openMenus > 0) {
    return false;
  }
  // F5 and F6 page up and down, F7 and F8 left and right.
  const int key = static_cast<const QKeyEvent*>(event)->key();
  if (key < Qt::Key_F5 || key > Qt::Key_F8) return false;
  const bool vertical = (key <= Qt::Key_F6);
  const int direction = ((key - Qt::Key_F5) % 2 == 0) ? -1 : 1;
  QScrollBar* bar = vertical ? view->verticalScrollBar() : view->horizontalScrollBar();
  if (bar != nullptr) bar->setValue(bar->value() + direction * bar->pageStep());
  return true;
}

}  // namespace vexo
