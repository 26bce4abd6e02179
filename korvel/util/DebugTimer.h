// DebugTimer.h: a scoped stopwatch that measures how long a piece of code spends in each of
// several modes and logs the totals when it goes out of scope.
#ifndef KORVEL_UTIL_DEBUGTIMER_H
#define KORVEL_UTIL_DEBUGTIMER_H

#include "korvel/system/Log.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {

// DebugTimer: keeps a running total of wall-clock microseconds per mode (in the order the modes
// were first entered). On destruction, when enabled, it logs one line per mode whose total is at
// least the minimum time to log, at its log level:
//   "<title>: mode <n>: <ms> milliseconds elapsed" (totals of 1000 microseconds or more), or
//   "<title>: mode <n>: <us> microseconds elapsed".
// The clock is injectable for tests. Not locked: it belongs to the thread that made it.
class DebugTimer {
 public:
  using ClockFunc = uint64 (*)();

  // DebugTimer: starts timing startMode now.
  explicit DebugTimer(const String& title = String(), uint64 minLogTimeMicros = 1000,
                      uint32 startMode = 0, int logLevel = LOG_LEVEL_INFO,
                      ClockFunc clock = nullptr);
  ~DebugTimer();
  DebugTimer(const DebugTimer&) = delete;
  DebugTimer& operator=(const DebugTimer&) = delete;

  // SetMode: nothing when mode is the current mode; otherwise the time since the current mode
  // began is added to its total and mode becomes current (its total starts at 0 when new).
  void SetMode(uint32 mode);
  uint32 GetMode() const { return _currentMode; }

  // GetElapsedMicros: the total recorded for mode so far (the running stretch of the current mode
  // not included), 0 for a mode never entered.
  uint64 GetElapsedMicros(uint32 mode) const;

  // SetEnabled: a disabled timer logs nothing when destroyed.
  void SetEnabled(bool enabled) { _enabled = enabled; }
  bool IsEnabled() const { return _enabled; }

 private:
  uint64 Now() const;

  uint32 _currentMode;
  uint64 _modeStartTime;
  Hashtable<uint32, uint64> _elapsed;
  String _title;
  uint64 _minLogTime;
  int _logLevel;
  bool _enabled;
  ClockFunc _clock;
};

}  // namespace korvel

#endif
