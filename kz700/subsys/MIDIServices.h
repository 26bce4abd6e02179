// MIDIServices.h: the small services of the control layer that stand in for hardware: fixed-size
// queues of MIDI messages, the per-port output throttle, the tick counter and waits, the mapping
// between the layer's port numbers and the serial ports, and the latch stubs.
#ifndef KZ700_SUBSYS_MIDISERVICES_H
#define KZ700_SUBSYS_MIDISERVICES_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"

// Fixed-capacity ring queues; the array is allocated by Create (korvelAlloc) and freed by Free.
struct MIDIMsgQ {
  uint16_t put;
  uint16_t get;
  uint16_t capacity;
  bool full;
  bool empty;
  MIDIMsg* entries;
};
struct MIDITimedMsgQ {
  uint16_t put;
  uint16_t get;
  uint16_t capacity;
  bool full;
  bool empty;
  MIDITimedMsg* entries;
};

// Create: capacity entries (1..65535); false when memory runs out.
bool MIDIMsgQ_Create(MIDIMsgQ* q, int capacity);
void MIDIMsgQ_Free(MIDIMsgQ* q);
bool MIDIMsgQ_Put(MIDIMsgQ* q, const MIDIMsg* msg);  // false when full
bool MIDIMsgQ_Get(MIDIMsgQ* q, MIDIMsg* out);        // false when empty
bool MIDITimedMsgQ_Create(MIDITimedMsgQ* q, int capacity);
void MIDITimedMsgQ_Free(MIDITimedMsgQ* q);
bool MIDITimedMsgQ_Put(MIDITimedMsgQ* q, const MIDITimedMsg* msg);
bool MIDITimedMsgQ_Get(MIDITimedMsgQ* q, MIDITimedMsg* out);

// Port throttle, ports 0 to 5 (0 none, 1 Velmor, 2 "C (RS-232)", 3 "A (RS-422)", 4 "B (RS-422)",
// 5 "MIDI"). Ports outside 1..5 are taken as 1 by the first three.
void MDSERIAL_SetPortThroughput(int port, int bitsPerSecond, int milliseconds);
bool MDSERIAL_ThrottleSpaceAvailable(int port);
void MDSERIAL_MarkSentBytes(int port, int n);
void MDSERIAL_NoteMillisecondsElapsed(int ms);
// MDSERIAL_ResetThrottle: every port back to its default rate and limit, nothing pending.
void MDSERIAL_ResetThrottle();
// MDSERIAL_ThrottleCount, MDSERIAL_ThrottleLimit: for inspection.
int MDSERIAL_ThrottleCount(int port);
int MDSERIAL_ThrottleLimit(int port);

int PRAXPortToHiSerialPort(int port);
int HiSerialPortToPRAXPort(int port);

// TIMER_GET_COUNT: a counter at 38 counts a microsecond of the time of day, modulo 2^32 − 1.
uint32_t TIMER_GET_COUNT(int ignored);
uint32_t TIMER_DiffTime(uint32_t start);
void TIMER_WaitmSecond();
void TIMER_WaitUSeconds(uint32_t us);
void TIMER_StartTickTimer();
bool TIMER_CheckDSPUseage();
float TIMER_GetDSPUseage();

extern int LATCH_DummyWriteAddress[8];
void LATCH_Init();
void LATCH_SlotStorage();
void LATCH_ReStart();
int LATCH_SlotRead(int slot);
// MISC_SlotNum2PCBtype: the card type in a slot (none in the simulated frame: 0).
int MISC_SlotNum2PCBtype(int slot);

#endif
