#include "korvel/system/Log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "korvel/system/SetupSystem.h"
#include "korvel/util/Hashtable.h"

namespace korvel {

namespace {

struct LevelText {
  const char* keyword;
  const char* name;
};

constexpr LevelText kLevels[NUM_LOG_LEVELS] = {
    {"none", "None"},          {"critical", "Critical Errors Only"},
    {"errors", "Errors Only"}, {"warnings", "Warnings and Errors Only"},
    {"info", "Informational"}, {"debug", "Debug"},
    {"trace", "Trace"},
};

constexpr uint32 kMaxStackFrames = 256;

DefaultConsoleLogger gConsoleLogger;
DefaultFileLogger gFileLogger;
// The callback registry, used as an insertion-ordered set. Guarded by the global lock.
Hashtable<LogCallbackRef, bool> gCallbacks;
bool gInLogCall = false;
LogTimeSourceFunc gTimeSource = nullptr;

long CurrentLogTime() {
  return (gTimeSource != nullptr) ? gTimeSource() : static_cast<long>(time(nullptr));
}

// LogLock: entering a logging call. Without a set-up process there is no global lock, and
// logging would race with nothing to guard it: the process is ended instead.
class LogLock {
 public:
  LogLock() : _lock(GetGlobalKorvelLock()) {
    if (_lock == nullptr) {
      printf(
          "Please instantiate a CompleteSetupSystem object on the stack before doing any logging "
          "(at beginning of main() is preferred)\n");
      fflush(stdout);
      exit(10);
    }
    _lock->Lock();
  }
  ~LogLock() { _lock->Unlock(); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

 private:
  RecursiveLock* _lock;
};

// CallLogWithArgs: gives each output its own copy of the argument list, since every output
// formats the text afresh.
void CallLogWithArgs(LogCallback& cb, long when, int level, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  cb.Log(when, level, format, copy);
  va_end(copy);
}

// LogPlainText: writes an already formatted text through an output, which takes a va_list.
void LogPlainText(LogCallback& cb, long when, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  cb.Log(when, level, format, args);
  va_end(args);
}

// The iterator survives a callback that removes itself or others; the copied reference keeps a
// callback alive until its call returns.
void DispatchToCallbacks(long when, int level, const char* format, va_list args) {
  LogCallbackRef cb;
  for (auto it = gCallbacks.GetIterator(); it.GetNextKey(cb) == B_NO_ERROR;) {
    if (cb()) CallLogWithArgs(*cb(), when, level, format, args);
  }
}

// DispatchLine: the body of LogTime (withPreamble) and Log. Called under the log lock.
void DispatchLine(bool withPreamble, int level, const char* format, va_list args) {
  if (gInLogCall) return;
  gInLogCall = true;
  long when = CurrentLogTime();
  if (withPreamble) {
    char preamble[32];
    GetStandardLogLinePreamble(preamble, level, when);
    LogPlainText(gFileLogger, when, level, "%s", preamble);
    LogPlainText(gConsoleLogger, when, level, "%s", preamble);
  }
  CallLogWithArgs(gFileLogger, when, level, format, args);
  CallLogWithArgs(gConsoleLogger, when, level, format, args);
  DispatchToCallbacks(when, level, format, args);
  gInLogCall = false;
}

}  // namespace

status_t LogTime(int level, const char* format, ...) {
  LogLock lock;
  va_list args;
  va_start(args, format);
  DispatchLine(true, level, format, args);
  va_end(args);
  return B_NO_ERROR;
}

status_t Log(int level, const char* format, ...) {
  LogLock lock;
  va_list args;
  va_start(args, format);
  DispatchLine(false, level, format, args);
  va_end(args);
  return B_NO_ERROR;
}

void WarnOutOfMemory(const char* file, int line) {
  LogTime(LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", file, line);
}

const char* GetLogLevelName(int level) {
  return (level >= 0 && level < NUM_LOG_LEVELS) ? kLevels[level].name : "???";
}

const char* GetLogLevelKeyword(int level) {
  return (level >= 0 && level < NUM_LOG_LEVELS) ? kLevels[level].keyword : "???";
}

int ParseLogLevelKeyword(const char* text) {
  if (text == nullptr) return -1;
  for (int i = 0; i < NUM_LOG_LEVELS; i++) {
    if (strcmp(text, kLevels[i].keyword) == 0) return i;
  }
  return -1;
}

int GetStandardLogLinePreamble(char* buffer, int level, long when) {
  time_t t = static_cast<time_t>(when);
  struct tm fields;
  if (localtime_r(&t, &fields) == nullptr) memset(&fields, 0, sizeof(fields));
  // The buffer holds 20 characters; month, day and time fields never exceed two digits, so the
  // text is exactly 19 characters.
  int n = snprintf(buffer, 20, "[%c %02i/%02i %02i:%02i:%02i] ", GetLogLevelName(level)[0],
                   fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return (n < 0) ? 0 : ((n > 19) ? 19 : n);
}

status_t SetConsoleLogLevel(int level) {
  LogLock lock;
  gConsoleLogger.SetConsoleLevel(level);
  LogTime(LOG_LEVEL_DEBUG, "Console logging level set to: %s\n", GetLogLevelName(level));
  return B_NO_ERROR;
}

status_t SetFileLogLevel(int level) {
  LogLock lock;
  gFileLogger.SetFileLevel(level);
  LogTime(LOG_LEVEL_DEBUG, "File logging level set to: %s\n", GetLogLevelName(level));
  return B_NO_ERROR;
}

int GetConsoleLogLevel() {
  LogLock lock;
  return gConsoleLogger.GetConsoleLevel();
}

int GetFileLogLevel() {
  LogLock lock;
  return gFileLogger.GetFileLevel();
}

int GetMaxLogLevel() {
  LogLock lock;
  int c = gConsoleLogger.GetConsoleLevel();
  int f = gFileLogger.GetFileLevel();
  return (c > f) ? c : f;
}

status_t SetLogFileFolder(const char* folder) {
  LogLock lock;
  return gFileLogger.SetFolder(folder);
}

void SetLogTimeSource(LogTimeSourceFunc source) {
  LogLock lock;
  gTimeSource = source;
}

status_t PutLogCallback(const LogCallbackRef& cb) {
  LogLock lock;
  if (cb() == nullptr) return B_ERROR;
  if (gCallbacks.ContainsKey(cb)) return B_NO_ERROR;
  return gCallbacks.Put(cb, true);
}

status_t RemoveLogCallback(const LogCallbackRef& cb) {
  LogLock lock;
  LogCallbackRef keepAlive(cb);  // its destructor runs after the table is consistent again
  return gCallbacks.Remove(cb);
}

status_t ClearLogCallbacks() {
  LogLock lock;
  // The callbacks are released from a table of their own, so that a callback whose destructor
  // logs finds the registry already empty.
  Hashtable<LogCallbackRef, bool> removed;
  removed.SwapContents(gCallbacks);
  removed.Clear();
  return B_NO_ERROR;
}

status_t LogFlush() {
  LogLock lock;
  LogCallbackRef cb;
  for (auto it = gCallbacks.GetIterator(); it.GetNextKey(cb) == B_NO_ERROR;) {
    if (cb()) cb()->Flush();
  }
  return B_NO_ERROR;
}

namespace {
// CaptureStack: the frames' text lines, to be freed by the caller; null when they cannot be made.
char** CaptureStack(uint32 maxDepth, int& numFrames) {
  void* frames[kMaxStackFrames];
  int depth = static_cast<int>((maxDepth > kMaxStackFrames) ? kMaxStackFrames : maxDepth);
  numFrames = backtrace(frames, depth);
  return backtrace_symbols(frames, numFrames);
}
}  // namespace

status_t LogStackTrace(int level, uint32 maxDepth) {
  int numFrames = 0;
  char** lines = CaptureStack(maxDepth, numFrames);
  if (lines == nullptr) return B_ERROR;
  LogTime(level, "--Stack trace follows (%zd frames):\n", static_cast<ssize_t>(numFrames));
  for (int i = 0; i < numFrames; i++) LogTime(level, "  %s\n", lines[i]);
  LogTime(level, "--End Stack trace\n");
  free(lines);
  return B_NO_ERROR;
}

status_t PrintStackTrace(uint32 maxDepth) {
  int numFrames = 0;
  char** lines = CaptureStack(maxDepth, numFrames);
  if (lines == nullptr) return B_ERROR;
  printf("--Stack trace follows (%zd frames):\n", static_cast<ssize_t>(numFrames));
  for (int i = 0; i < numFrames; i++) printf("  %s\n", lines[i]);
  printf("--End Stack trace\n");
  fflush(stdout);
  free(lines);
  return B_NO_ERROR;
}

LogCallback::~LogCallback() = default;

LogLineCallback::LogLineCallback() : _lastTime(0), _lastLevel(LOG_LEVEL_NONE), _writeTo(_buffer) {
  _buffer[0] = '\0';
  _buffer[kBufferSize - 1] = '\0';
}

LogLineCallback::~LogLineCallback() = default;

void LogLineCallback::Log(long when, int level, const char* format, va_list args) {
  // The text may fill the buffer up to, not including, its last character, which stays NUL.
  size_t room = static_cast<size_t>(&_buffer[kBufferSize - 1] - _writeTo);
  int wanted = vsnprintf(_writeTo, room, format, args);
  size_t stored = strlen(_writeTo);
  bool cut = (wanted < 0) || (static_cast<size_t>(wanted) != stored);

  char* lineStart = _buffer;
  bool delivered = false;
  char* end = _writeTo + stored;
  for (char* p = _writeTo; p < end; p++) {
    if (*p == '\n') {
      *p = '\0';
      LogLine(when, level, lineStart);
      lineStart = p + 1;
      delivered = true;
    }
  }

  if (cut) {
    LogLine(when, level, lineStart);
    _buffer[0] = '\0';
    _writeTo = _buffer;
  } else if (delivered) {
    size_t keep = static_cast<size_t>(end - lineStart);
    memmove(_buffer, lineStart, keep + 1);
    _writeTo = _buffer + keep;
  } else {
    _writeTo = end;
  }
  _lastTime = when;
  _lastLevel = level;
}

void LogLineCallback::Flush() {
  if (_buffer[0] != '\0') {
    LogLine(_lastTime, _lastLevel, _buffer);
    _buffer[0] = '\0';
  }
  _writeTo = _buffer;
}

void DefaultConsoleLogger::Log(long, int level, const char* format, va_list args) {
  if (level > _consoleLevel) return;
  vprintf(format, args);
  fflush(stdout);
}

void DefaultConsoleLogger::Flush() { fflush(stdout); }

DefaultFileLogger::~DefaultFileLogger() { CloseFile(); }

bool DefaultFileLogger::EnsureFileOpen(long when) {
  if (_file != nullptr) return true;
  time_t t = static_cast<time_t>(when);
  struct tm fields;
  if (localtime_r(&t, &fields) == nullptr) return false;
  char name[32];
  snprintf(name, sizeof(name), "%02i%02i%02i%02i.log", fields.tm_mon + 1, fields.tm_mday,
           fields.tm_hour, fields.tm_min);
  char path[sizeof(_folder) + sizeof(name) + 1];
  if (_folder[0] != '\0') {
    snprintf(path, sizeof(path), "%s/%s", _folder, name);
  } else {
    snprintf(path, sizeof(path), "%s", name);
  }
  // Appending, not truncating: daemons started in the same minute write the same name.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  _file = fdopen(fd, "a");
  if (_file == nullptr) {
    close(fd);
    return false;
  }
  return true;
}

void DefaultFileLogger::Log(long when, int level, const char* format, va_list args) {
  if (level > _fileLevel) return;
  if (!EnsureFileOpen(when)) return;
  vfprintf(_file, format, args);
  fflush(_file);
}

void DefaultFileLogger::Flush() {
  if (_file != nullptr) fflush(_file);
}

status_t DefaultFileLogger::SetFolder(const char* folder) {
  if (folder == nullptr) folder = "";
  size_t len = strlen(folder);
  if (len >= sizeof(_folder)) return B_ERROR;
  if (strcmp(folder, _folder) != 0) {
    CloseFile();
    memcpy(_folder, folder, len + 1);
  }
  return B_NO_ERROR;
}

void DefaultFileLogger::CloseFile() {
  if (_file != nullptr) {
    fclose(_file);
    _file = nullptr;
  }
}

}  // namespace korvel
