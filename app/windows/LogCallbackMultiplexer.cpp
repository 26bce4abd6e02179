#include "app/windows/LogCallbackMultiplexer.h"

#include <QCoreApplication>
#include <QThread>

#include "app/qtsupport/VexoMessageTransceiverThread.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/system/RecursiveLock.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::RecursiveLock;
using korvel::RecursiveLockGuard;

namespace {

// Set while this thread hands a line to the windows.
thread_local bool tFilingLine = false;

bool IsGUIThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return (app != nullptr) && (QThread::currentThread() == app->thread());
}

// The global lock when it guards anything: null when there is none or it is disabled.
RecursiveLock* EnabledGlobalLock() {
  RecursiveLock* lock = korvel::GetGlobalKorvelLock();
  return ((lock != nullptr) && lock->IsEnabled()) ? lock : nullptr;
}

}  // namespace

LogCallbackMultiplexer::LogCallbackMultiplexer() : _registered(false) {}

// At process exit the library may be torn down already; without a global lock the registry
// cannot be touched (nothing can log then either).
LogCallbackMultiplexer::~LogCallbackMultiplexer() {
  if ((_registered) && (korvel::GetGlobalKorvelLock() != nullptr)) {
    (void)korvel::RemoveLogCallback(korvel::LogCallbackRef(this, false));
  }
}

LogCallbackMultiplexer& LogCallbackMultiplexer::GetInstance() {
  static LogCallbackMultiplexer instance;
  return instance;
}

status_t LogCallbackMultiplexer::AddWindow(VexoStandardWindow* window) {
  RecursiveLock* lock = EnabledGlobalLock();
  if (lock == nullptr) return B_ERROR;
  RecursiveLockGuard guard(lock);
  const bool wasAbsent = !_windows.ContainsKey(window);
  uint32* count = wasAbsent ? _windows.PutAndGet(window, 0) : _windows.GetValue(window);
  if (count == nullptr) return B_ERROR;
  if ((!_registered) || (_windows.GetNumItems() == 1)) {
    if (korvel::PutLogCallback(korvel::LogCallbackRef(this, false)) != B_NO_ERROR) {
      if (wasAbsent) (void)_windows.Remove(window);
      return B_ERROR;
    }
    _registered = true;
  }
  (*count)++;
  return B_NO_ERROR;
}

void LogCallbackMultiplexer::RemoveWindow(VexoStandardWindow* window) {
  RecursiveLock* lock = EnabledGlobalLock();
  if (lock == nullptr) return;
  RecursiveLockGuard guard(lock);
  uint32* count = _windows.GetValue(window);
  if (count == nullptr) return;
  if (*count > 1) {
    (*count)--;
    return;
  }
  (void)_windows.Remove(window);
  if (_windows.IsEmpty() && _registered) {
    (void)korvel::RemoveLogCallback(korvel::LogCallbackRef(this, false));
    _registered = false;
  }
}

void LogCallbackMultiplexer::LogLine(long when, int level, const char* text) {
  // An I/O thread's line travels as an event to the thread's log target; the windows are touched
  // on the GUI thread only.
  if (VexoMessageTransceiverThread::PostThreadLogEvent(when, level, text) == B_NO_ERROR) return;
  if ((tFilingLine) || (!IsGUIThread())) return;
  tFilingLine = true;
  RecursiveLockGuard guard(korvel::GetGlobalKorvelLock());
  VexoStandardWindow* window = nullptr;
  for (auto it = _windows.GetIterator(); it.GetNextKey(window) == B_NO_ERROR;) {
    if (!window->IsConnectedToProjectServer()) continue;
    const char* name = window->GetProjectServerName();
    const korvel::String serverName((name != nullptr) ? name : "");
    if (_namesSeen.ContainsKey(serverName)) continue;
    // A name that cannot be recorded still gets the line: a line twice beats a line lost.
    (void)_namesSeen.Put(serverName, true);
    window->LogLine(when, level, text);
  }
  _namesSeen.Clear();
  tFilingLine = false;
}

void LogCallbackMultiplexer::FileLine(VexoStandardWindow* window, long when, int level,
                                      const char* text) {
  if (tFilingLine) return;
  tFilingLine = true;
  window->LogLine(when, level, text);
  tFilingLine = false;
}

void LogCallbackMultiplexer::Log(long when, int level, const char* format, va_list args) {
  if (!tFilingLine) LogLineCallback::Log(when, level, format, args);
}

void LogCallbackMultiplexer::Flush() {
  if (!tFilingLine) LogLineCallback::Flush();
}

uint32 LogCallbackMultiplexer::GetWindowCount() const {
  RecursiveLockGuard guard(korvel::GetGlobalKorvelLock());
  return _windows.GetNumItems();
}

uint32 LogCallbackMultiplexer::GetRegistrationCount(VexoStandardWindow* window) const {
  RecursiveLockGuard guard(korvel::GetGlobalKorvelLock());
  const uint32* count = _windows.GetValue(window);
  return (count != nullptr) ? *count : 0;
}

bool LogCallbackMultiplexer::IsRegistered() const {
  RecursiveLockGuard guard(korvel::GetGlobalKorvelLock());
  return _registered;
}

}  // namespace vexo
