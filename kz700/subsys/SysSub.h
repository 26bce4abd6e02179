// SysSub.h: the system subsystem (number 0): the frame's alert channel (every alert of the control
// layer goes to standard output, to the host and into the debug store), version, time, statistics
// and configuration answers, the text input queue, the debug store and the simulated reboot.
#ifndef KZ700_SUBSYS_SYSSUB_H
#define KZ700_SUBSYS_SYSSUB_H

#include <stdint.h>

struct MIDISubSystemManager;

constexpr int SYSSUB_DEBUG_STORAGE_SIZE = 32768;
constexpr int SYSSUB_REBOOT_COUNTDOWN = 500;  // hundredths of a second

// The six characters that must follow a reboot command (count 6) for it to arm or disarm.
constexpr const char* SYSSUB_REBOOT_CONFIRM_WORD = "REBOOT";

// SmallQ: a byte queue of 256 slots holding at most 255 values.
struct SmallQ {
  uint8_t slots[256];
  uint8_t put;
  uint8_t get;
};
int SmallQ_Size(const SmallQ* q);
bool SmallQ_Put(SmallQ* q, uint8_t value);

// SYSSUB_Init: makes the record, allocates and zeroes the debug store and registers "SYSSUB"
// version "0.9c", number 0; false when memory or registration fails.
bool SYSSUB_Init(MIDISubSystemManager* mgr, int boxNumber);
// SYSSUB_Free: releases the record and the debug store; later alerts are dropped.
void SYSSUB_Free();

// SYSSUB_MsgAlertPrint: formats an alert (511 characters kept); with the subsystem present, sends
// it to the host as reply command 1 without its trailing line ends ("Length exceeded" when longer
// than 127 characters) and records its first 128 characters at level 0 in the debug store.
void SYSSUB_MsgAlertPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SYSSUB_MsgAlert(const char* text);
// SYSSUB_SendReply: prints ": text" and, with the subsystem enabled and length ≤ 127, sends a
// reply of subsystem 0 with that command.
void SYSSUB_SendReply(int command, int length, const char* text);
void SYSSUB_MsgDbgPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SYSSUB_MsgPutChar(char c);
int SYSSUB_MsgCanGet();
int SYSSUB_MsgGetChar();
void SYSSUB_MsgDbgEnable(bool on);
void SYSSUB_MsgDbgEnableToggle();
void SYSSUB_Flush();
void SYSSUB_TemperatureYellowAlert();
void SYSSUB_TemperatureRedAlert();
bool SYSSUB_MallocDebugStorage(int size);

// The debug store and its write index (records: FF, level, text, 00).
extern uint8_t* SYSSUB_DebugStorage;
extern int SYSSUB_DebugStorageSize;
extern int SYSSUB_debug_index;
extern int MAXIMUM_GAINRIX_POINTS;

// For inspection: the text input queue's size, whether the reboot is armed, the master port.
int SYSSUB_TextInputSize();
bool SYSSUB_RebootArmed();
int SYSSUB_MasterPort();

// SYSSUB_SetConsoleEcho: whether replies and alerts are also printed on standard output (on by
// default; a fuzz run turns it off).
void SYSSUB_SetConsoleEcho(bool on);

// SYSSUB_SetRebootAction: what a reboot whose countdown ran out does (by default the worker
// process ends with status 0); null restores the default.
void SYSSUB_SetRebootAction(void (*action)());

#endif
