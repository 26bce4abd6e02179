// VT4MSC.h: MIDI Show Control on the frame, and the host-protocol commands the frame sends its
// companion disk-track processor (the device whose id is the frame's id + 64).
//
// Show Control messages (F0 7F device 02 format command data F7) pass the device and command
// format filters that host command 62 sets, then drive the cue list players: GO and its timed
// and clocked forms recall a cue, a subcue or a cue list entry; STOP, LOAD, ALL OFF, RESTORE,
// RESET, STANDBY + and −, MTC CHASE ON and OFF as in VT4MSC.cpp. A cue number is up to three
// decimal parts joined by dots; its first part picks the kind of item the rest names.
#ifndef KZ700_SUBSYS_VT4MSC_H
#define KZ700_SUBSYS_VT4MSC_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"

struct VT4SubSystem;

// Show Control command numbers the frame handles.
enum {
  MSC_GO = 0x01,
  MSC_STOP = 0x02,
  MSC_TIMED_GO = 0x04,
  MSC_LOAD = 0x05,
  MSC_ALL_OFF = 0x08,
  MSC_RESTORE = 0x09,
  MSC_RESET = 0x0A,
  MSC_GO_JAM_CLOCK = 0x10,
  MSC_STANDBY_PLUS = 0x11,
  MSC_STANDBY_MINUS = 0x12,
  MSC_SET_CLOCK = 0x18,
  MSC_MTC_CHASE_ON = 0x19,
  MSC_MTC_CHASE_OFF = 0x1A,
};

// HandleIncomingMSCPacket: −1 when the message is not handled (no host protocol, another device
// or format, malformed, unsupported), 0 without any action while reception is disabled,
// otherwise the result of the player operation (0 for those that return nothing).
int HandleIncomingMSCPacket(const MIDISysEx* sysex);

// VT4SetMSC: host command 62 (enable byte 6, device byte 7, format byte 8; 127 means any); a
// change is alerted. Frames shorter than 11 bytes change nothing.
void VT4SetMSC(VT4SubSystem* sub, const MIDISysEx* sysex);

// SendSysexToTapeloom: F0 1F 7E 31 3F 08 (t div 7) 01 (1 << t mod 7) 1F 7E subsystem 3F command
// data… checksum F7 towards the hub link, a targeted frame that reaches only the processor t.
void SendSysexToTapeloom(int subsystem, int command, const uint8_t* data, int length);
// SendStopToTapeloom: command 21 with the player (127 when negative), then the stop notice 0x3D
// with the same byte to the host.
void SendStopToTapeloom(int player);
// TapeloomId: the disk-track processor's id, the frame's device id + 64.
int TapeloomId();

#endif
