/*
 * Supplies message queues, output pacing, port mapping, timing and latch stubs. Both queue types
 * share templates that work on a ring with explicit full and empty flags. The throttle keeps a
 * count for each port: a sender checks for space and marks what it sent, and a separate call
 * drains the counts by elapsed time. Queues and throttle take no lock, so sharing them between
 * threads needs one outside.
 */
#include "kz700/subsys/MIDIServices.h"

#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "korvel/system/KorvelAlloc.h"

// The fields are set before any check can fail, so a queue whose creation failed has capacity 0
// and refuses Put and Get. 65535 is the largest count that fits the uint16_t capacity.
template <typename Q, typename M>
static bool QCreate(Q* q, int capacity) {
  q->put = q->get = 0;
  q->full = false;
  q->empty = true;
  q->capacity = 0;
  q->entries = nullptr;
  if (capacity < 1 || capacity > 65535) return false;
  q->entries = static_cast<M*>(korvel::korvelAlloc((uint32_t)(sizeof(M) * (size_t)capacity), false));
  if (q->entries == nullptr) return false;
  q->capacity = (uint16_t)capacity;
  return true;
}

// Frees whatever entries points to, so q must have been through Create. Capacity 0 then makes Put
// and Get return false until the next Create.
template <typename Q>
static void QFree(Q* q) {
  korvel::korvelFree(q->entries);
  q->entries = nullptr;
  q->capacity = 0;
  q->put = q->get = 0;
  q->full = false;
  q->empty = true;
}

// put equals get both in a full and in an empty ring, so the flags tell the two apart. In a new
// queue of capacity 3, the third Put brings put from 2 back to 0 and sets full.
template <typename Q, typename M>
static bool QPut(Q* q, const M* msg) {
  if (q->full || q->capacity == 0) return false;
  q->entries[q->put] = *msg;
  q->put = (uint16_t)((q->put + 1) % q->capacity);
  q->empty = false;
  q->full = (q->put == q->get);
  return true;
}

template <typename Q, typename M>
static bool QGet(Q* q, M* out) {
  if (q->empty || q->capacity == 0) return false;
  *out = q->entries[q->get];
  q->get = (uint16_t)((q->get + 1) % q->capacity);
  q->full = false;
  q->empty = (q->put == q->get);
  return true;
}

bool MIDIMsgQ_Create(MIDIMsgQ* q, int capacity) { return QCreate<MIDIMsgQ, MIDIMsg>(q, capacity); }
void MIDIMsgQ_Free(MIDIMsgQ* q) { QFree(q); }
bool MIDIMsgQ_Put(MIDIMsgQ* q, const MIDIMsg* msg) { return QPut(q, msg); }
bool MIDIMsgQ_Get(MIDIMsgQ* q, MIDIMsg* out) { return QGet(q, out); }
bool MIDITimedMsgQ_Create(MIDITimedMsgQ* q, int capacity) {
  return QCreate<MIDITimedMsgQ, MIDITimedMsg>(q, capacity);
}
void MIDITimedMsgQ_Free(MIDITimedMsgQ* q) { QFree(q); }
bool MIDITimedMsgQ_Put(MIDITimedMsgQ* q, const MIDITimedMsg* msg) { return QPut(q, msg); }
bool MIDITimedMsgQ_Get(MIDITimedMsgQ* q, MIDITimedMsg* out) { return QGet(q, out); }

// ---- Throttle ---------------------------------------------------------------------------------

struct ThrottlePort {
  int rate;   // bytes per second
  int limit;  // bytes
  int count;  // bytes sent and not yet drained
};

// Each limit is about 50 ms of its port's rate, such as 14400 × 0.05 = 720. The live table below
// starts with the same values, so the throttle works before any reset; change both together.
static const ThrottlePort kDefaultThrottle[6] = {
    {1250000, 62500, 0}, {14400, 720, 0}, {3906, 195, 0},
    {4800, 240, 0},      {4800, 240, 0},  {4800, 240, 0}};
static ThrottlePort s_throttle[6] = {
    {1250000, 62500, 0}, {14400, 720, 0}, {3906, 195, 0},
    {4800, 240, 0},      {4800, 240, 0},  {4800, 240, 0}};

// Port 0 has a table entry but is mapped to 1 here too, so no call that names a port reaches it.
static int ThrottlePortIndex(int port) { return (port >= 1 && port <= 5) ? port : 1; }

void MDSERIAL_ResetThrottle() { memcpy(s_throttle, kDefaultThrottle, sizeof(s_throttle)); }

void MDSERIAL_SetPortThroughput(int port, int bitsPerSecond, int milliseconds) {
  ThrottlePort& p = s_throttle[ThrottlePortIndex(port)];
  p.rate = bitsPerSecond / 8;
  // The product is taken in 64 bits because it can pass an int. 38400 bits a second over 50 ms
  // give 1920000 / 8000 = 240 bytes. The pending count is kept.
  p.limit = (int)((int64_t)bitsPerSecond * milliseconds / 8000);
}

bool MDSERIAL_ThrottleSpaceAvailable(int port) {
  const ThrottlePort& p = s_throttle[ThrottlePortIndex(port)];
  // A count equal to the limit still has space, and the size of the next send is not considered,
  // so the count can go past the limit.
  return p.count <= p.limit;
}

void MDSERIAL_MarkSentBytes(int port, int n) {
  ThrottlePort& p = s_throttle[ThrottlePortIndex(port)];
  const int64_t c = (int64_t)p.count + n;
  p.count = c > 0x7FFFFFFF ? 0x7FFFFFFF : (c < 0 ? 0 : (int)c);
}

void MDSERIAL_NoteMillisecondsElapsed(int ms) {
  if (ms <= 0) return;
  for (ThrottlePort& p : s_throttle) {
    // Adding 500 rounds to the nearest byte: 15 ms at 4800 bytes a second give 72500 / 1000 = 72.
    const int64_t drain = ((int64_t)ms * p.rate + 500) / 1000;
    p.count = (p.count > drain) ? (int)(p.count - drain) : 0;
  }
}

int MDSERIAL_ThrottleCount(int port) { return s_throttle[ThrottlePortIndex(port)].count; }
int MDSERIAL_ThrottleLimit(int port) { return s_throttle[ThrottlePortIndex(port)].limit; }

// Inverse of HiSerialPortToPRAXPort for ports 2 to 5. The two report no match differently: -1
// here, 0 there.
int PRAXPortToHiSerialPort(int port) {
  switch (port) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 0;
    default: return -1;
  }
}

int HiSerialPortToPRAXPort(int port) {
  switch (port) {
    case 0: return 5;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return 0;
  }
}

// ---- Timers -----------------------------------------------------------------------------------

uint32_t TIMER_GET_COUNT(int) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint64_t us = (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
  // Wraps about every 113 seconds, so only shorter spans can be measured, and it follows any
  // change of the system clock.
  return (uint32_t)((38u * us) % 4294967295u);
}

uint32_t TIMER_DiffTime(uint32_t start) { return TIMER_GET_COUNT(0) - start; }

// Spins instead of sleeping. 40000 counts at 38 a microsecond are about 1053 microseconds.
void TIMER_WaitmSecond() {
  const uint32_t start = TIMER_GET_COUNT(0);
  while (TIMER_DiffTime(start) <= 40000) {
  }
}

void TIMER_WaitUSeconds(uint32_t us) {
  struct timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
  // When a signal interrupts the sleep, nanosleep leaves the remaining time in ts, so the loop
  // waits only for the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void TIMER_StartTickTimer() {}
bool TIMER_CheckDSPUseage() { return true; }
float TIMER_GetDSPUseage() { return 1.0f; }

// ---- Latch ------------------------------------------------------------------------------------

int LATCH_DummyWriteAddress[8];

int MISC_SlotNum2PCBtype(int) { return 0; }

// With MISC_SlotNum2PCBtype returning 0 for every slot, all eight values come out as 0.
void LATCH_Init() {
  for (int slot = 0; slot < 8; slot++) {
    const int type = MISC_SlotNum2PCBtype(slot);
    int v = 0;
    if (slot <= 2)
      v = (type == 1 || type == 2 || type == 4 || type == 5) ? 3 : (type == 3 ? 1 : 0);
    else if (slot <= 6)
      v = (type == 1 || type == 2) ? 192 : 0;
    LATCH_DummyWriteAddress[slot] = v;
  }
}

void LATCH_SlotStorage() {}
void LATCH_ReStart() {}
int LATCH_SlotRead(int) { return 0; }
