// LogCallbackMultiplexer.h: the one log callback of the console process that hands each log line
// to the console windows, so that each project server's log receives the line once, however many
// windows of this process are connected to that server.
//
// Lines logged on a pool I/O thread are posted as thread log events to the thread's log target and
// never touch a window; lines logged on any other thread than the GUI thread reach no window.
// A line logged while a window is filing a line (on the same thread) is dropped, so that a window
// whose send path logs does not feed its own lines back into the server's log.
//
// The tables are changed and read only under the library's global recursive lock, which the
// logging library also holds while it calls the callbacks.
#ifndef VEXO_WINDOWS_LOGCALLBACKMULTIPLEXER_H
#define VEXO_WINDOWS_LOGCALLBACKMULTIPLEXER_H

#include "korvel/system/Log.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"

namespace vexo {

using korvel::status_t;
using korvel::uint32;

class VexoStandardWindow;

class LogCallbackMultiplexer : public korvel::LogLineCallback {
 public:
  LogCallbackMultiplexer();
  // Unregisters from the logging library when still registered.
  ~LogCallbackMultiplexer() override;
  LogCallbackMultiplexer(const LogCallbackMultiplexer&) = delete;
  LogCallbackMultiplexer& operator=(const LogCallbackMultiplexer&) = delete;

  // GetInstance: the process-wide multiplexer, a static object that lives until the process ends.
  static LogCallbackMultiplexer& GetInstance();

  // AddWindow: under the global lock adds one to window's registration count (a new window starts
  // at 0); the first window in the table registers the multiplexer as a log callback (an uncounted
  // reference). 0, or -1 when the library has no enabled global lock (single-threaded set-up), or
  // the entry or the registration cannot be made (the table is then as before).
  status_t AddWindow(VexoStandardWindow* window);

  // RemoveWindow: under the global lock (nothing happens without it) takes one from window's
  // count; at 0 the window leaves, and when the table is empty the multiplexer unregisters.
  // Absent windows are ignored.
  void RemoveWindow(VexoStandardWindow* window);

  // LogLine: on the GUI thread, for each window in table order that is connected to its project
  // server, calls its LogLine unless a window of the same server name (empty counts as a name)
  // has had the line already.
  void LogLine(long when, int level, const char* text) override;

  // FileLine: hands one line to window's LogLine unless this thread is handing a line to a window
  // already (then the line is dropped); LogLine above hands out its lines under the same guard.
  // A window files the I/O-thread lines that come to it as events this way.
  static void FileLine(VexoStandardWindow* window, long when, int level, const char* text);

  // Log, Flush: as the base, except on a thread that is handing a line to the windows: there the
  // text is dropped and the pending line left alone (the line being handed out may be the
  // base's own buffer).
  void Log(long when, int level, const char* format, va_list args) override;
  void Flush() override;

  // GetWindowCount: the windows in the table; GetRegistrationCount: window's count (0 when
  // absent); IsRegistered: whether the multiplexer is a log callback now.
  uint32 GetWindowCount() const;
  uint32 GetRegistrationCount(VexoStandardWindow* window) const;
  bool IsRegistered() const;

 private:
  korvel::Hashtable<VexoStandardWindow*, uint32> _windows;
  // Server names that had the current line; empty between lines.
  korvel::Hashtable<korvel::String, bool> _namesSeen;
  bool _registered;
};

}  // namespace vexo

#endif
