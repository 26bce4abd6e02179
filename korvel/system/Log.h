// Log.h: the process-wide logging facility. A line has a level from 0 to 6, is formatted
// printf-style and goes to the console (standard output), to a log file opened when first needed,
// and to every registered LogCallback.
//
// Locking rule: every operation here runs under the global lock (GetGlobalKorvelLock), which is
// recursive, so logging from any thread is serialised; callbacks are called with that lock held on
// the thread that logs, and must not wait for another thread that may be logging. A line logged
// from inside a logging call (for instance by a callback) is dropped, never recursed into.
//
// Logging needs a CompleteSetupSystem: a logging call made while none exists prints a message and
// ends the process with exit status 10.
#ifndef KORVEL_SYSTEM_LOG_H
#define KORVEL_SYSTEM_LOG_H

#include <cstdarg>
#include <cstdio>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// A line is written to an output when the output's level is at least the line's level.
enum {
  LOG_LEVEL_NONE = 0,
  LOG_LEVEL_CRITICAL,
  LOG_LEVEL_ERROR,
  LOG_LEVEL_WARNING,
  LOG_LEVEL_INFO,
  LOG_LEVEL_DEBUG,
  LOG_LEVEL_TRACE,
  NUM_LOG_LEVELS
};

// LogTime: one line: the standard preamble, then the formatted text, to the file, the console and
// the callbacks. Returns 0.
status_t LogTime(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Log: the formatted text without a preamble, to the same outputs; continues a line. Returns 0.
status_t Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// GetLogLevelName: "None", "Critical Errors Only", ..., "Trace"; "???" outside 0 to 6.
const char* GetLogLevelName(int level);

// GetLogLevelKeyword: "none", "critical", "errors", "warnings", "info", "debug", "trace"; "???"
// outside 0 to 6.
const char* GetLogLevelKeyword(int level);

// ParseLogLevelKeyword: the level whose keyword equals text exactly (case matters, no trimming), or
// -1 (also for a null text).
int ParseLogLevelKeyword(const char* text);

// GetStandardLogLinePreamble: writes "[%c %02i/%02i %02i:%02i:%02i] " (the first letter of the
// level's name, month, day, hour, minute, second of when in local time) into buffer, which holds at
// least 20 characters. Returns the number of characters written, without the NUL.
int GetStandardLogLinePreamble(char* buffer, int level, long when);

// SetConsoleLogLevel / SetFileLogLevel: set the level (any int is kept), then announce it at level
// 5 with "Console logging level set to: %s\n" / "File logging level set to: %s\n". Setting the
// file level opens or closes nothing by itself. Both return 0.
status_t SetConsoleLogLevel(int level);
status_t SetFileLogLevel(int level);
int GetConsoleLogLevel();
int GetFileLogLevel();

// GetMaxLogLevel: the larger of the console and file levels (callbacks are not considered).
int GetMaxLogLevel();

// SetLogFileFolder: the folder in which the log file is created; null or "" means the current
// directory (the default). Closes the open log file when the folder changes, so the next line that
// passes the file level opens a new file there. Returns -1 when the path is too long (nothing
// changes).
status_t SetLogFileFolder(const char* folder);

// SetLogTimeSource: the clock that stamps log lines, in seconds since 1970 as from time(); null
// restores time(). Tests inject a fixed time through it.
using LogTimeSourceFunc = long (*)();
void SetLogTimeSource(LogTimeSourceFunc source);

// LogCallback: a receiver of every logging call. Registered callbacks are shared: the registry
// holds a counted reference until the callback is removed.
class LogCallback : public RefCountable {
 public:
  LogCallback() = default;
  ~LogCallback() override;

  // Log: one logging call. when is seconds since 1970; the text is format with args, without a
  // preamble. args may be read once.
  virtual void Log(long when, int level, const char* format, va_list args) = 0;

  // Flush: push out anything held.
  virtual void Flush() = 0;
};
using LogCallbackRef = Ref<LogCallback>;

// LogLineCallback: collects the texts of logging calls into complete lines and hands each line,
// without its newline and without a preamble, to LogLine. A line longer than the buffer holds
// (2046 characters) is delivered cut. Never allocates. Destroying it does not deliver a pending
// partial line: call Flush first.
class LogLineCallback : public LogCallback {
 public:
  LogLineCallback();
  ~LogLineCallback() override;

  void Log(long when, int level, const char* format, va_list args) override;

  // Flush: delivers the pending partial line, if any, with the time and level of the last call.
  void Flush() override;

  // LogLine: one complete line; line is valid only during the call.
  virtual void LogLine(long when, int level, const char* line) = 0;

 private:
  static constexpr int kBufferSize = 2048;
  long _lastTime;
  int _lastLevel;
  char* _writeTo;
  char _buffer[kBufferSize];
};

// DefaultConsoleLogger: the built-in console output: writes to standard output and flushes when the
// level is not above its console level (default LOG_LEVEL_INFO).
class DefaultConsoleLogger : public LogCallback {
 public:
  DefaultConsoleLogger() = default;
  void Log(long when, int level, const char* format, va_list args) override;
  void Flush() override;
  void SetConsoleLevel(int level) { _consoleLevel = level; }
  int GetConsoleLevel() const { return _consoleLevel; }

 private:
  int _consoleLevel = LOG_LEVEL_INFO;
};

// DefaultFileLogger: the built-in file output, off by default (LOG_LEVEL_NONE). A line that passes
// the file level opens the log file when none is open, named "%02i%02i%02i%02i.log" after the
// line's month, day, hour and minute in local time. The file is opened for appending (never
// truncated, so processes started in the same minute share it), created with mode 0644, and a
// symbolic link at that name is refused. Once open it stays open; a file that cannot be opened is
// retried with the next line. Flushes after every write.
class DefaultFileLogger : public LogCallback {
 public:
  DefaultFileLogger() = default;
  ~DefaultFileLogger() override;
  void Log(long when, int level, const char* format, va_list args) override;
  void Flush() override;
  void SetFileLevel(int level) { _fileLevel = level; }
  int GetFileLevel() const { return _fileLevel; }

  // SetFolder: as SetLogFileFolder.
  status_t SetFolder(const char* folder);

  // CloseFile: closes the open log file, if any.
  void CloseFile();

 private:
  bool EnsureFileOpen(long when);

  int _fileLevel = LOG_LEVEL_NONE;
  FILE* _file = nullptr;
  char _folder[4096] = {0};
};

// PutLogCallback: registers cb (a null reference is refused with -1); a callback already
// registered keeps its place. Callbacks are called in registration order. Returns 0, or -1 when
// the registry cannot grow.
status_t PutLogCallback(const LogCallbackRef& cb);

// RemoveLogCallback: unregisters cb. Returns 0, or -1 when it was not registered.
status_t RemoveLogCallback(const LogCallbackRef& cb);

// ClearLogCallbacks: unregisters every callback. Returns 0.
status_t ClearLogCallbacks();

// LogFlush: calls Flush on every registered callback in order. Returns 0.
status_t LogFlush();

// LogStackTrace: logs the current call stack at level: "--Stack trace follows (%zd frames):\n",
// "  %s\n" per frame, "--End Stack trace\n". At most maxDepth frames, and never more than 256.
// Returns 0, or -1 when the frames cannot be turned into text.
status_t LogStackTrace(int level = LOG_LEVEL_INFO, uint32 maxDepth = 64);

// PrintStackTrace: the same, printed to standard output.
status_t PrintStackTrace(uint32 maxDepth = 64);

}  // namespace korvel

#endif
