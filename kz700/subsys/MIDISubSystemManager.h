// MIDISubSystemManager.h: the frame's dispatcher. Every complete message from the hub link, and
// every message the frame sends itself, goes to MIDISubSystemManager_HandleMsg: time code to the
// time-code parser, frames of the system's own sysex format addressed to this frame to the
// subsystem registered for their number (127 is the manager's own control set), MIDI Show Control
// to the host protocol subsystem. The manager polls the subsystems once a tick and builds the
// reply and acknowledgement frames. Single-threaded; handlers may re-enter HandleMsg by sending
// to the frame itself, and the current source and port are restored when the inner call returns.
#ifndef KZ700_SUBSYS_MIDISUBSYSTEMMANAGER_H
#define KZ700_SUBSYS_MIDISUBSYSTEMMANAGER_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"
#include "kz700/subsys/MTC.h"

// Handler results, used in acknowledgements.
enum {
  MIDISUB_DONE = 0,
  MIDISUB_NO_ACK = -1,
  MIDISUB_BAD_LENGTH = 124,
  MIDISUB_NO_SUBSYSTEM = 125,
  MIDISUB_UNKNOWN_COMMAND = 126,
  MIDISUB_CHECKSUM_ERROR = 127,
  MIDISUB_NOT_DISPATCHED = -2,  // only for MIDISubSystemManager_LastResult: reached no handler
};

// Targets of a frame.
enum {
  MIDITARGET_SELF = 59,
  MIDITARGET_HOST = 62,
  MIDITARGET_ALL = 63,
  MIDITARGET_HOST_ALT = 126,
  MIDITARGET_NO_CHECKSUM = 64,  // added to a target: the checksum is not checked
};

constexpr int MIDISUB_MAX_SUBSYSTEMS = 16;
constexpr int MIDISUB_MANAGER_SUBSYSTEM = 127;
constexpr int MIDISUB_TICKSYNC_SUBSYSTEM = 20;

struct MIDISubSystem;
struct MIDISubSystemManager;
struct Velmor;

typedef int (*MIDISubSysexHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr,
                                   MIDISysEx* sysex, int source);
typedef int (*MIDISubMsgHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr,
                                 const MIDITimedMsg* msg);
typedef void (*MIDISubResetHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr);
typedef void (*MIDISubPollHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr);
typedef int (*MIDISubEnableHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr, bool on);
typedef void (*MIDISubMTCHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr, const MTC* time);
typedef void (*MIDISubNotifyHandler)(MIDISubSystem* sub, MIDISubSystemManager* mgr, int code,
                                     void* p, void* q);

// Room for a handler's timing statistics; the simulated frame never fills it.
struct MIDISubTiming {
  int average;
  int maximum;
};

// MIDISubSystem: what a subsystem registers. A subsystem's own state follows this header in its
// record (the record embeds it first).
struct MIDISubSystem {
  MIDISubSysexHandler sysexHandler;
  MIDISubTiming sysexTiming;
  MIDISubMsgHandler msgHandler;
  MIDISubTiming msgTiming;
  MIDISubResetHandler resetHandler;
  MIDISubPollHandler pollHandler;
  MIDISubTiming pollTiming;
  MIDISubEnableHandler enableHandler;
  MIDISubMTCHandler mtcHandler;
  MIDISubTiming mtcTiming;
  MIDISubNotifyHandler notifyHandler;
  bool enabled;
  int first;
  int last;
  const char* name;
  const char* version;
};

// The sender: writes a sysex (msg null, or a message whose status is F0) or a short message.
typedef void (*MIDISubSender)(void* user, const MIDISysEx* sysex, const MIDITimedMsg* msg);
// A pre-filter returns true when it consumed the frame.
typedef bool (*MIDISubPreFilter)(void* user, MIDISysEx* sysex, int source, int port);

struct MIDISubSystemManager {
  MIDISubSender sender;
  void* senderUser;
  MIDISubPreFilter preFilter;
  void* preFilterUser;
  MIDISysEx reply;
  int frameId;
  int numSubsystems;
  bool acksOn;
  int mtcPortMask;
  int msgPortMask;
  bool thru[3];
  uint8_t ident[2];
  MTCParser mtcParser;
  MTC* curTime;
  MTC lastTime;
  int curSource;
  int curPort;
  Velmor* velmor;
  MIDISubSystem* subsystems[MIDISUB_MAX_SUBSYSTEMS];
  MIDISubSystem* mtcHandlers[MIDISUB_MAX_SUBSYSTEMS];
  int numMtcHandlers;
  MIDISubSystem* msgHandlers[MIDISUB_MAX_SUBSYSTEMS];
  int numMsgHandlers;
  MIDISubSystem* pollHandlers[MIDISUB_MAX_SUBSYSTEMS];
  int numPollHandlers;
  MIDISubSystem* byNumber[128];
};

// MIDISubSystemManager_Create: defaults (acknowledgements on, port masks 63, thru off), empty
// lists, cleared time codes. curTime is the frame's current time code, kept up to date.
void MIDISubSystemManager_Create(MIDISubSystemManager* mgr, int frameId, void* senderUser,
                                 MIDISubSender sender, MTC* curTime, Velmor* velmor);

// MIDISubSystemManager_Add: registers sub under name (its first..last numbers); false when 16
// are registered or the range is outside 0..127. Calls its reset handler.
bool MIDISubSystemManager_Add(MIDISubSystemManager* mgr, MIDISubSystem* sub, const char* name);

// MIDISubSystemManager_Enable: −1 when no subsystem has the number; without an enable handler it
// is enabled and −1 returned; otherwise the handler's result, enabled only when that was 0.
int MIDISubSystemManager_Enable(MIDISubSystemManager* mgr, int number, bool on);
int MIDISubSystemManager_Reset(MIDISubSystemManager* mgr);
int MIDISubSystemManager_FindOff(const MIDISubSystemManager* mgr, int number);
void MIDISubSystemManager_Notify(MIDISubSystemManager* mgr, int number, int code, void* p, void* q);

// MIDISubSystemManager_HandleMsg: dispatches one message. message null or status F0: the sysex;
// source is the frame it came from (−1 none), port −1 for the hub link and the frame itself.
void MIDISubSystemManager_HandleMsg(MIDISubSystemManager* mgr, MIDISysEx* sysex,
                                    const MIDITimedMsg* message, int source, int port);
void MIDISubSystemManager_HandleMTC(MIDISubSystemManager* mgr, const MTC* time, int port);
void MIDISubSystemManager_Poll(MIDISubSystemManager* mgr);
int MIDISubSystemManager_Control(MIDISubSystemManager* mgr, MIDISysEx* sysex);

// MIDISubSystemManager_LastResult: the result of the last frame dispatched to a subsystem or the
// control set (whether or not it was acknowledged), for inspection; MIDISUB_NOT_DISPATCHED when
// the last sysex was for the host, another frame or no one.
int MIDISubSystemManager_LastResult(const MIDISubSystemManager* mgr);

// Frame builders: each empties sysex first and leaves it empty when it cannot grow.
// Form: F0 1F 7E subsystem target command length data… checksum F7 (data masked to 7 bits).
void MIDISubSystemManager_Form(MIDISysEx* sysex, int target, int subsystem, int command,
                               int length, const uint8_t* data);
// FormReply: F0 1F 7E subsystem 3E own-id command length data… checksum F7.
void MIDISubSystemManager_FormReply(const MIDISubSystemManager* mgr, MIDISysEx* sysex,
                                    int subsystem, int command, int length, const uint8_t* data);
// FormACK: the reply 7F/7F with data (subsystem, command, result).
void MIDISubSystemManager_FormACK(const MIDISubSystemManager* mgr, MIDISysEx* sysex,
                                  int subsystem, int command, int result);
// FormSendFakeACK: F0 1F 7E 7F 3E frame 7F 03 subsystem command result checksum F7, written at
// once through MDSERIAL_SendSysEx.
void MIDISubSystemManager_FormSendFakeACK(MIDISubSystemManager* mgr, int port, MIDISysEx* sysex,
                                          int frame, int subsystem, int command, int result);

// MIDISubSystemManager_Send: the sysex through the manager's sender (nothing when it is empty).
void MIDISubSystemManager_Send(MIDISubSystemManager* mgr, const MIDISysEx* sysex);

// FORMPRAX_Form: F0 1F 7E subsystem target command byte, a and b as 14-bit values, c as a 14-bit
// value only when c ≥ 0, checksum, F7.
void FORMPRAX_Form(MIDISysEx* sysex, int target, int subsystem, int command, int byte, int a,
                   int b, int c);
// FORMPRAX_FormSend: builds with FORMPRAX_Form and routes it towards route (Velmor_Send_).
void FORMPRAX_FormSend(int route, MIDISysEx* sysex, int target, int subsystem, int command,
                       int byte, int a, int b, int c);
// FORMPRAX_FormSendCueSelect: F0 1F 7E 11 3F 1E cue-low cue-high checksum F7 towards every frame.
void FORMPRAX_FormSendCueSelect(MIDISysEx* sysex, int cue);

// The frame's manager, used by the FORMPRAX_ senders; set by the process at start-up.
extern MIDISubSystemManager* mdsubsys_mgr;

#endif
