// CPULoadMeter.h: the computer's processor load between two calls, from the kernel's tick
// counters.
#ifndef KORVEL_SYSTEM_CPULOADMETER_H
#define KORVEL_SYSTEM_CPULOADMETER_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {

// The file the meter reads unless told otherwise.
constexpr const char* KORVEL_DEFAULT_PROC_STAT_PATH = "/proc/stat";

// CPULoadMeter: keeps the last sample (total and idle ticks, both 0 at construction). Not locked:
// one thread uses a meter.
class CPULoadMeter {
 public:
  // statPath: the file to read (KORVEL_DEFAULT_PROC_STAT_PATH; tests give a fixture).
  explicit CPULoadMeter(const char* statPath = KORVEL_DEFAULT_PROC_STAT_PATH);

  // GetCPULoad: the load from 0 to 1 since the previous call (the first call: since the computer
  // started), from the first line beginning with "cpu " (user, nice, system and idle ticks, a
  // missing field counting as 0); -1 when the file cannot be read or has no such line.
  float GetCPULoad();

  // CalculateCPULoad: 1 - (idle - previous idle) / (total - previous total), or 1.0 when the
  // total did not change; then idle and total become the previous sample.
  float CalculateCPULoad(uint64 idleTicks, uint64 totalTicks);

  // SetStatPath: reads another file from the next call on. -1 when the text cannot be stored.
  status_t SetStatPath(const char* statPath) { return _statPath.SetCstr(statPath); }
  const String& GetStatPath() const { return _statPath; }

 private:
  String _statPath;
  uint64 _previousTotal;
  uint64 _previousIdle;
};

}  // namespace korvel

#endif
