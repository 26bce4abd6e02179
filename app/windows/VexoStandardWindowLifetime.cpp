// How a console window ends (Close Window, Quit, Quit All and the waits for pending output),
// how its title and mode entries follow its state, and what it does with the events of its
// widgets ahead of them: focus tracking for the Edit menu, the click that activates the window,
// key mappings and the window keys, and layout changes.
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcutEvent>
#include <QSizeGrip>
#include <QTimer>

#include "app/qtsupport/VirtualDesktop.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

namespace {

// A left click no later than this after the window's activation only activates it.
constexpr korvel::uint64 kActivationClickMicros = 100000;

}  // namespace

korvel::status_t VexoStandardWindow::Quit() {
  if (_quitting) return korvel::B_NO_ERROR;
  if (_stateUploadDeadline != 0) {
    UploadState(true);
    _stateUploadDeadline = 0;
  }
  // Console start-up opens this type when it is given no other.
  (void)SaveMessageToRegistry("defaultwintype", korvel::Message(_typeCode));
  _quitting = true;
  DisconnectFromHost();
  ShutdownGateways();
  if (_projectConnected) {
    korvel::MessageRef drained = korvel::GetMessageFromPool();
    if (drained.IsValid() &&
        _projectLink.RequestOutputQueueDrainedNotification(drained) == korvel::B_NO_ERROR) {
      _quitAwaitsProjectDrain = true;
      hide();
      return korvel::B_NO_ERROR;
    }
  }
  QuitAux();
  return korvel::B_NO_ERROR;
}

void VexoStandardWindow::AutomationOutputQueueDrained() {
  if (!_quitAwaitsProjectDrain) return;
  _quitAwaitsProjectDrain = false;
  QuitAux();
}

void VexoStandardWindow::QuitAux() {
  DisconnectFromHost();
  DisconnectFromServers();
  CloseAsync();
}

void VexoStandardWindow::RequestQuitAsync() {
  QTimer::singleShot(0, this, [this] { (void)Quit(); });
}

void VexoStandardWindow::CloseAsync() {
  QTimer::singleShot(0, this, &VexoStandardWindow::CloseAndDelete);
}

void VexoStandardWindow::CloseAndDelete() {
  AboutToDelete();
  deleteLater();
}

void VexoStandardWindow::closeEvent(QCloseEvent* event) {
  if (_stateUploadDeadline != 0) {
    UploadState(true);
    _stateUploadDeadline = 0;
  }
  if (_quitting) {
    // A window that waits for its output is hidden; it is deleted once the output has gone.
    if (_quitAwaitsProjectDrain) {
      event->ignore();
    } else {
      event->accept();
    }
    return;
  }
  // Unsaved changes: the user may keep the window, or have the project backed up first, in
  // which case the window closes once the backup file is written.
  bool backup = false;
  if (AskUserAboutUnsavedProjectData(tr("Quit"), false, &backup) != korvel::B_NO_ERROR ||
      (backup && SetupAutoExitBackup(SLOT(CloseAndDelete())) == korvel::B_NO_ERROR)) {
    event->ignore();
    return;
  }
  if (Quit() == korvel::B_NO_ERROR && !_quitAwaitsProjectDrain) {
    event->accept();
  } else {
    event->ignore();
  }
}

void VexoStandardWindow::QuitAll() {
  // The backup goes over the project link, so it is made with or without the host link; its
  // written file runs QuitAll again, which then asks nothing.
  bool backup = false;
  if (AskUserAboutUnsavedProjectData(tr("Quit"), true, &backup) != korvel::B_NO_ERROR) return;
  if (backup && SetupAutoExitBackup(SLOT(QuitAll())) == korvel::B_NO_ERROR) return;
  if (_hostConnected) {
    korvel::MessageRef quit = korvel::GetMessageFromPool(kWindowCommandQuit);
    // The host daemon hands the message to the console's other windows, each of which quits.
    if (quit.IsValid() &&
        _hostProjectGateway()->SendMessageToGateway(quit, nullptr) == korvel::B_NO_ERROR &&
        _hostConnected) {
      korvel::MessageRef drained = korvel::GetMessageFromPool();
      // The host link's drain report asks this window to quit.
      if (drained.IsValid() &&
          _hostLink.RequestOutputQueueDrainedNotification(drained) == korvel::B_NO_ERROR) {
        return;
      }
    }
  }
  RequestQuitAsync();
}

QString VexoStandardWindow::GetWindowTitleToDisplay() const {
  QString title = VexoWindow::GetWindowTitleToDisplay();
  if (_mixerConnected && _projectConnected) {
    title += QStringLiteral(" (") + QString::fromUtf8(_currentServerText.Cstr()) +
             QLatin1Char(')');
  }
  return title;
}

void VexoStandardWindow::SetWindowMode(uint32 windowModes) {
  VexoWindow::SetWindowMode(windowModes);
  UpdateWindowModeMenuItems();
}

void VexoStandardWindow::UpdateWindowModeMenuItems() {
  const uint32 modes = GetWindowMode();
  if (QAction* a = GetMenuAction("Minimize Window")) {
    a->setChecked((modes & kWindowModeMinimized) != 0);
  }
  if (QAction* a = GetMenuAction("Zoom Window")) a->setChecked((modes & kWindowModeMaximized) != 0);
  if (QAction* a = GetMenuAction("Full Screen Mode")) {
    const bool fullScreen = (modes & kWindowModeFullScreen) != 0;
    a->setChecked(fullScreen);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize need = (screen != nullptr) ? screen->geometry().size() : QSize(0, 0);
    const QSize max = maximumSize();
    a->setEnabled(fullScreen || (max.width() >= need.width() && max.height() >= need.height()));
  }
}

void VexoStandardWindow::showEvent(QShowEvent* event) {
  if (_quitting) return;
  VexoWindow::showEvent(event);
  RefreshWindowMenu();
  ScheduleUpdateWindowStatus();
  UpdateWindowModeMenuItems();
  if (_mixerConnected) SetMixerGatewayConnected(true);
  if (_hostConnected) SetHostGatewayConnected(true);
  UpdateUDPMeteringSource();
  UpdateEditMenuFor(nullptr);
  RequestDelayedWindowStateUpload();
}

void VexoStandardWindow::hideEvent(QHideEvent* event) {
  VexoWindow::hideEvent(event);
  UpdateWindowModeMenuItems();
  // A hidden window takes no control-point updates; a minimised one is still shown and keeps
  // them.
  if (isHidden()) {
    SetMixerGatewayConnected(false);
    SetHostGatewayConnected(false);
  }
  RequestDelayedWindowStateUpload();
}

void VexoStandardWindow::resizeEvent(QResizeEvent* event) {
  VexoWindow::resizeEvent(event);
  RequestDelayedWindowStateUpload();
}

void VexoStandardWindow::moveEvent(QMoveEvent* event) {
  VexoWindow::moveEvent(event);
  RequestDelayedWindowStateUpload();
}

bool VexoStandardWindow::nativeEvent(const QByteArray& eventType, void* message,
                                     qintptr* result) {
  // Every xcb event begins with its response type; the top bit marks one sent by a client.
  if (message != nullptr && eventType == "xcb_generic_event_t") {
    X11EventReceived(static_cast<const unsigned char*>(message)[0] & 0x7F);
  }
  return VexoWindow::nativeEvent(eventType, message, result);
}

void VexoStandardWindow::X11EventReceived(int type) {
  const korvel::int32 change = ExamineX11EventForDesktopChange(type);
  if (change == 0) return;
  const int desktop = GetVirtualDesktopForWindow(this);
  if (change > 0) {
    _virtualDesktop = desktop;
  } else if (desktop != _virtualDesktop) {
    _virtualDesktop = desktop;
    RequestDelayedWindowStateUpload();
  }
}

void VexoStandardWindow::TriggerWindowLayoutChangedAsync() {
  if (_layoutChangeScheduled) return;
  _layoutChangeScheduled = true;
  QTimer::singleShot(0, this, &VexoStandardWindow::LayoutChangedAsync);
}

void VexoStandardWindow::LayoutChangedAsync() {
  _layoutChangeScheduled = false;
  WindowLayoutChanged();
}

bool VexoStandardWindow::eventFilterFromApp(QObject* object, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const QMouseEvent* me = static_cast<const QMouseEvent*>(event);
      if (object != this && me->button() == Qt::LeftButton && _activationTime != 0 &&
          Now() <= _activationTime + kActivationClickMicros) {
        // The click only activates the window; the size grip still resizes.
        return qobject_cast<QSizeGrip*>(object) == nullptr;
      }
      return false;
    }
    case QEvent::KeyPress: {
      const QKeyEvent* ke = static_cast<const QKeyEvent*>(event);
      if (HandleKeyMapping(ke->key(), ke->modifiers(), true)) return true;
      const int key = ke->key();
      if (key >= Qt::Key_F1 && key <= Qt::Key_F4) {
        DoCapturePopup(key);
        return true;
      }
      if (key == Qt::Key_F11 || key == Qt::Key_F12) {
        SkipToAdjacentWindow((key == Qt::Key_F12) ? 1 : -1);
        return true;
      }
      return false;
    }
    case QEvent::ShortcutOverride: {
      // A mapped key taken here is delivered as a key press, which the stage above runs, instead
      // of being spent on a menu entry's shortcut.
      const QKeyEvent* ke = static_cast<const QKeyEvent*>(event);
      if (!HandleKeyMapping(ke->key(), ke->modifiers(), false)) return false;
      event->accept();
      return true;
    }
    case QEvent::Shortcut: {
      // Mappings come before the toolkit's shortcuts: the check sees the shortcut's first key.
      const QKeySequence seq = static_cast<const QShortcutEvent*>(event)->key();
      if (seq.isEmpty()) return false;
      const QKeyCombination first = seq[0];
      return HandleKeyMapping(first.key(), first.keyboardModifiers(), false);
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      TrackClipboardTargetFocus(object, event);
      return false;
    case QEvent::WindowActivate:
      if (object == this && _activationTime == 0) {
        const korvel::uint64 now = Now();
        _activationTime = (now != 0) ? now : 1;
      }
      return false;
    case QEvent::WindowDeactivate:
      if (object == this) _activationTime = 0;
      return false;
    case QEvent::LayoutRequest:
      TriggerWindowLayoutChangedAsync();
      return false;
    default:
      return false;
  }
}

}  // namespace vexo
