// ExecutionTrace.cpp: the execution trace ring (ExecutionTrace.h).
#include "korvel/util/ExecutionTrace.h"

#include <atomic>

namespace korvel {

namespace {
volatile uint32 gPrivateRing[KORVEL_TRACE_RING_SIZE];
std::atomic<volatile uint32*> gRing(gPrivateRing);
// Relaxed atomics: no ordering is promised to readers, only that the position stays in range.
std::atomic<uint32> gNextPosition(0);
}  // namespace

uint32 MakeTraceCheckpoint(const char* functionName, uint32 line) {
  uint32 first = 0;
  uint32 second = 0;
  if (functionName != nullptr) {
    // The uint8 cast stops a negative char from spreading sign bits over the rest of the value.
    first = static_cast<uint8>(functionName[0]);
    // The second character is read only when the first is not the terminator, so an empty name is
    // not read past its end.
    if (first != 0) second = static_cast<uint8>(functionName[1]);
  }
  return (first << 24) | (second << 16) | (line & 0xFFFF);
}

void RecordTraceCheckpoint(uint32 value) {
  volatile uint32* ring = gRing.load(std::memory_order_relaxed);
  uint32 pos = gNextPosition.load(std::memory_order_relaxed) % KORVEL_TRACE_RING_SIZE;
  ring[pos] = value;
  // The marker replaces the oldest entry: a value written at position 9 puts it at 0.
  pos = (pos + 1) % KORVEL_TRACE_RING_SIZE;
  ring[pos] = KORVEL_TRACE_END_MARKER;
  // The stored position is the marker's own, so the next checkpoint overwrites the marker.
  gNextPosition.store(pos, std::memory_order_relaxed);
}

void SetTraceValuesLocation(volatile uint32* location) {
  volatile uint32* ring = (location != nullptr) ? location : gPrivateRing;
  // Clearing removes leftover words that a reader could take for checkpoints.
  for (uint32 i = 0; i < KORVEL_TRACE_RING_SIZE; i++) ring[i] = 0;
  gNextPosition.store(0, std::memory_order_relaxed);
  gRing.store(ring, std::memory_order_relaxed);
}

volatile uint32* GetTraceValuesLocation() { return gRing.load(std::memory_order_relaxed); }

}  // namespace korvel
