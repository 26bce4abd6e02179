// CPULoadMeter.cpp: processor load from the kernel's tick counters (CPULoadMeter.h).
#include "korvel/system/CPULoadMeter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvel/util/ExecutionTrace.h"

namespace korvel {

CPULoadMeter::CPULoadMeter(const char* statPath) : _previousTotal(0), _previousIdle(0) {
  (void)_statPath.SetCstr(statPath);
}

float CPULoadMeter::CalculateCPULoad(uint64 idleTicks, uint64 totalTicks) {
  float load = 1.0f;
  // Without this test an unchanged total would divide by zero.
  if (totalTicks != _previousTotal) {
    const uint64 idleDelta = idleTicks - _previousIdle;
    const uint64 totalDelta = totalTicks - _previousTotal;
    // After a sample of 80 idle in 100 ticks, 130 in 180 gives 1 - 50/80 = 0.375.
    load = 1.0f - static_cast<float>(idleDelta) / static_cast<float>(totalDelta);
  }
  _previousIdle = idleTicks;
  _previousTotal = totalTicks;
  return load;
}

float CPULoadMeter::GetCPULoad() {
  KORVEL_TRACE_CHECKPOINT;
  FILE* f = fopen(_statPath.Cstr(), "r");
  if (f == nullptr) return -1.0f;
  char line[1024];
  float result = -1.0f;
  // A line longer than the buffer arrives in pieces; only a piece that starts a line counts.
  bool atLineStart = true;
  while (fgets(line, sizeof(line), f) != nullptr) {
    // Saved before the next line updates the flag for the piece that follows.
    const bool startsLine = atLineStart;
    atLineStart = (strchr(line, '\n') != nullptr);
    // The blank in "cpu " keeps out the lines of single processors, such as "cpu0".
    if ((!startsLine) || (strncmp(line, "cpu ", 4) != 0)) continue;
    uint64 fields[4] = {0, 0, 0, 0};
    char* save = nullptr;
    // strtok_r skips runs of separators, so two blanks after "cpu" do not produce an empty field.
    char* token = strtok_r(line + 4, ", \t\n", &save);
    for (uint32 i = 0; (i < 4) && (token != nullptr); i++) {
      fields[i] = strtoull(token, nullptr, 10);
      token = strtok_r(nullptr, ", \t\n", &save);
    }
    const uint64 idle = fields[3];
    result = CalculateCPULoad(idle, fields[0] + fields[1] + fields[2] + idle);
    // Leaves the loop instead of returning, so that the file is still closed.
    break;
  }
  fclose(f);
  return result;
}

}  // namespace korvel
