// ExecutiveRoutines.h: the executive's routines for a shell: the allowed-clients list, waiting
// for daemons to register, the live execution trace, the instance's shared memory use, and the
// clock, processor, floating-point and memory debug and stress loops. The loops that run until
// stopped end, with status 0, at SIGTERM or SIGINT.
#ifndef KZGRXD_EXECUTIVEROUTINES_H
#define KZGRXD_EXECUTIVEROUTINES_H

#include <string>

#include "korvel/message/Message.h"
#include "kzgrxd/DaemonSlots.h"

namespace kzgrxd {

// RunSpecialRoutine: when the part of word after its last "/" is the name of a routine
// ("listallowedclients", "setallowedclients", "clock", "testclock", "eatcpu", "waitforprocs",
// "testfloat", "testmem", "eatmem", "mem", "trace"), runs it with the words in args, the
// instance's area key and the memory limit in bytes, and returns 0 once it is done; -1 (nothing
// run) for any other word.
int RunSpecialRoutine(const char* word, const korvel::Message& args, const char* areaKey,
                      uint32 memoryLimit);

// IsRoutineName: whether word, whole, names one of the routines above.
bool IsRoutineName(const char* word);

// FormatTraceSample: one daemon's line of the trace routine: its label "<name> #<pid> (@<p>)"
// padded to 22 characters, where p is the position of the ring's end marker (0 when none), then
// the nine checkpoints before it, newest first, each " <c><c><line>" (the checkpoint's top two
// bytes as characters, its low 16 bits as five digits), and a line end. slotWords is the slot's
// eleven words.
std::string FormatTraceSample(const char* name, const uint32* slotWords);

// EatCPUTimes: the spin and rest of each second of the eatcpu routine for a percentage (limited
// to 0..100; 0 spins 99 percent), in microseconds.
struct EatCPUTimes {
  double fraction;
  korvel::uint64 spinMicros;
  korvel::uint64 restMicros;
};
EatCPUTimes GetEatCPUTimes(double percent);

// InstallRoutineStopHandler: SIGTERM and SIGINT set the flag that RoutineStopRequested reads
// (the routines look at it between steps and return).
void InstallRoutineStopHandler();
bool RoutineStopRequested();

// SleepMicros: sleeps micros unless a stop is requested first; false when stopped.
bool SleepMicros(korvel::uint64 micros);

}  // namespace kzgrxd

#endif
