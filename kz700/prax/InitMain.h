// InitMain.h: the simulated frame's process: its entry kzpraxemumain, the supervising parent that
// replaces a dead worker, the start-up order, the receive-and-tick loop (a pass of about 40 ms),
// the DSP tick clock, the send path towards the hub and the registration with it. The worker is
// single-threaded; the supervisor only forks, waits and handles signals.
#ifndef KZ700_PRAX_INITMAIN_H
#define KZ700_PRAX_INITMAIN_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"

struct Socket;

// The pass length and the sleep between reconnection attempts, in microseconds.
constexpr uint64_t INITMAIN_PASS_MICROS = 40000;
constexpr uint64_t INITMAIN_RECONNECT_SLEEP_MICROS = 500000;
// A worker that fails at start-up exits with this status.
constexpr int INITMAIN_STARTUP_FAILED = 1;

extern int GLOBAL_BoxNumber;
extern int KUDOR_frame_id;
extern int PRAX_pretend_frame;
extern uint32_t KUDOR_PRAX_Tick;
extern float KUDOR_ClipIndicatorThreshold;
// The clip indicators' hold time in timer counts (3,800,000 a tenth of a second), −1 for none.
extern int64_t KUDOR_ClipIndicatorHoldTime;
extern int INITMAIN_GainrixCount;
extern Socket* main_sock;

// kzpraxemumain: the entry, called with the process's whole argument list (the mode word
// included). Without "catchsignals" a supervising parent forks the worker and replaces it when it
// ends; the supervisor returns never (it exits: 0 after SIGINT or SIGTERM, 1 when its first worker
// failed at start-up, 10 when fork or wait failed). The worker returns 0 when its loop ends.
int kzpraxemumain(int argc, char** argv);

// INITMAIN_Initialize: builds everything (host: the hub's address, null for accept mode); a step
// that fails prints "FATAL ERROR:  Couldn't %s\n" and exits with status 1.
bool INITMAIN_Initialize(const char* host);
// INITMAIN_HandleMIDI: one pass of the main loop, about 40 ms.
void INITMAIN_HandleMIDI(Socket* socket, const char* host);
void INITMAIN_Tick();
void INITMAIN_RegisterWithHub();
void INITMAIN_SignalHandler(int sig);

// GetCurrentKUDORTickTime: the DSP tick (93.75 a second) for run-time clock value now (µs): the
// clock device's count ÷ 64 when it can be read, otherwise the estimator's.
uint32_t GetCurrentKUDORTickTime(uint64_t now);
// SyncTick: feeds a tick count from the frames' sync message into the estimator.
void SyncTick(uint32_t tick);
// INITMAIN_TickRate: the estimator's rate in ticks per 100 seconds (9375 at start).
uint32_t INITMAIN_TickRate();
// INITMAIN_ResetTickClock: the estimator as at start (the clock device stays as it was).
void INITMAIN_ResetTickClock();
// INITMAIN_SetClock: the run-time clock (µs) the frame reads; null restores GetRunTime64.
void INITMAIN_SetClock(uint64_t (*clock)());
// INITMAIN_LastTickMicros: the run-time clock value of the last tick (0 before the first).
uint64_t INITMAIN_LastTickMicros();

int INITMAIN_GetBootID();
// INITMAIN_SetPorts: the hub port and the accept port that INITMAIN_Initialize uses, as the words
// host= and accept= set them (a non-positive value keeps the current one).
void INITMAIN_SetPorts(int connectPort, int acceptPort);

// The senders: everything goes to main_sock, the port is ignored. MAIN_SenderProc is the
// manager's sender (user: the socket object).
void MAIN_SenderProc(void* user, const MIDISysEx* sysex, const MIDITimedMsg* msg);
void MDSERIAL_SendMsg(int port, const MIDITimedMsg* msg);
void MDSERIAL_SendSysEx(int port, const MIDISysEx* sysex);
int MDSERIAL_Send(int port, const MIDITimedMsg* msg, const MIDISysEx* sysex);
// MIDI_ShortMessageLength: the bytes of a short message with that status (0: nothing is sent).
int MIDI_ShortMessageLength(uint8_t status);

void SnoozeMicros(uint64_t us);
void ser_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int MISC_GetDeviceID();
void InitProfiles();
void MISC_ADUpdate();
void MAIN_DumpKUDOR();

#endif
