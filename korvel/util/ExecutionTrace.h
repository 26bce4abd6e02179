// ExecutionTrace.h: the execution trace ring. Functions of the library and of the daemons record
// checkpoints (a function-name tag and a source line) in a ring of ten words; a daemon's ring can
// be moved into shared memory, so that a watcher sees, live or after a crash, where it was.
#ifndef KORVEL_UTIL_EXECUTIONTRACE_H
#define KORVEL_UTIL_EXECUTIONTRACE_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// The number of words in a ring, and the marker stored behind the newest checkpoint (so a ring
// holds the last nine checkpoints).
constexpr uint32 KORVEL_TRACE_RING_SIZE = 10;
constexpr uint32 KORVEL_TRACE_END_MARKER = 0xFFFFFFFF;

// MakeTraceCheckpoint: the checkpoint value of a function name and line: bits 31-24 the name's
// first character, 23-16 its second (0 when the name is shorter), 15-0 the line.
uint32 MakeTraceCheckpoint(const char* functionName, uint32 line);

// RecordTraceCheckpoint: writes the value at the ring's next position, advances the position
// (wrapping from 9 to 0) and writes the end marker there. Takes no lock: the daemons that use the
// ring are single-threaded, and a reader may see one entry being written.
void RecordTraceCheckpoint(uint32 value);

// SetTraceValuesLocation: the ring becomes the ten words at location, or the process's private
// array when null; the next position becomes 0 and all ten words of the new ring are set to 0.
// The old ring's content is not copied. The caller keeps location valid until the next call.
void SetTraceValuesLocation(volatile uint32* location);

// GetTraceValuesLocation: the ring in use (the private array unless one was set).
volatile uint32* GetTraceValuesLocation();

}  // namespace korvel

// KORVEL_TRACE_CHECKPOINT: records a checkpoint of the enclosing function's own name (without
// class or namespace) and this line.
#define KORVEL_TRACE_CHECKPOINT \
  ::korvel::RecordTraceCheckpoint(::korvel::MakeTraceCheckpoint(__func__, __LINE__))

#endif
