// DebugTimer.cpp: the scoped per-mode stopwatch of DebugTimer.h.
#include "korvel/util/DebugTimer.h"

#include "korvel/system/Time.h"

namespace korvel {

DebugTimer::DebugTimer(const String& title, uint64 minLogTimeMicros, uint32 startMode, int logLevel,
                       ClockFunc clock)
    : _currentMode(startMode + 1),  // so that the SetMode(startMode) below counts as a change
      _modeStartTime(0),
      _title(title),
      _minLogTime(minLogTimeMicros),
      _logLevel(logLevel),
      _enabled(true),
      _clock(clock) {
  // The table is still empty, so no time is added to a total; the call only enters startMode with
  // a total of 0.
  SetMode(startMode);
  // Read again so that the work of setting up the table is not charged to the first mode.
  _modeStartTime = Now();
}

DebugTimer::~DebugTimer() {
  if (!_enabled) return;
  // The stretch since the last mode change is not in the table yet; without this step the final
  // mode would be logged short.
  uint64* running = _elapsed.GetValue(_currentMode);
  if (running != nullptr) *running += Now() - _modeStartTime;
  HashtableIterator<uint32, uint64> it(_elapsed);
  uint32 mode;
  uint64 total;
  while (it.GetNextKeyAndValue(mode, total) == B_NO_ERROR) {
    if (total < _minLogTime) continue;
    // The division drops the remainder: a total of 2600 is logged as 2 milliseconds.
    if (total >= 1000) {
      LogTime(_logLevel, "%s: mode %lu: %llu milliseconds elapsed\n", _title.Cstr(),
              static_cast<unsigned long>(mode), static_cast<unsigned long long>(total / 1000));
    } else {
      LogTime(_logLevel, "%s: mode %lu: %llu microseconds elapsed\n", _title.Cstr(),
              static_cast<unsigned long>(mode), static_cast<unsigned long long>(total));
    }
  }
}

void DebugTimer::SetMode(uint32 mode) {
  if (mode == _currentMode) return;
  // One clock reading both ends the old stretch and starts the new one, so no time is lost or
  // counted twice between modes.
  const uint64 now = Now();
  uint64* total = _elapsed.GetValue(_currentMode);
  if (total != nullptr) *total += now - _modeStartTime;
  _currentMode = mode;
  // An existing total is kept, so a mode entered again goes on adding to it.
  if (_elapsed.GetValue(mode) == nullptr) (void)_elapsed.Put(mode, 0);
  _modeStartTime = now;
}

uint64 DebugTimer::GetElapsedMicros(uint32 mode) const {
  const uint64* total = _elapsed.GetValue(mode);
  return (total != nullptr) ? *total : 0;
}

uint64 DebugTimer::Now() const { return (_clock != nullptr) ? _clock() : GetCurrentTime64(); }

}  // namespace korvel
