// ExtSub.h: the external-control subsystem (number 37). It keeps 128 external triggers
// ("buttons") that send a stored frame when a hardware input rises or a matching MIDI message
// arrives, maps MIDI program changes to cue selection, runs 8 automatic level controls (ALC) that
// turn a measured level into a fader setting, unwraps acknowledged batches, and answers requests
// for the current cue and for parameter values. In the simulated frame the hardware inputs read
// 0 and the hub link's messages carry port −1, so triggers and program changes fire only for
// messages from a serial port.
#ifndef KZ700_SUBSYS_EXTSUB_H
#define KZ700_SUBSYS_EXTSUB_H

#include <stdint.h>

#include "kz700/prax/PV44ControlPointSpec.h"
#include "kz700/subsys/MIDISubSystemManager.h"

constexpr int EXTSUB_BUTTONS = 128;
constexpr int EXTSUB_ALCS = 8;
constexpr int EXTSUB_BUTTON_BYTES = 20;
constexpr int EXTSUB_ALC_RING = 4096;
// One second of TIMER_GET_COUNT.
constexpr uint32_t EXTSUB_ALC_SECOND_COUNTS = 38000000;
// Values one command 66 reads at most.
constexpr int EXTSUB_VALUE_RUN_LIMIT = 32;
// Characters of a text value a reply carries at most: its length byte (the zero counted) holds
// 7 bits.
constexpr int EXTSUB_TEXT_LIMIT = 126;

struct EXTSUB_Button {
  bool enabled;
  int type;  // 1..63 a mask of MIDI ports, 64..79 digital, 80..95 inverted, 96..111 analog, 112..127 inverted
  int input;
  int lastState;
  int invert;
  int status;  // 255: none
  int data1;
  int data2;
  int route;  // −1: none
  int length;
  uint8_t bytes[EXTSUB_BUTTON_BYTES];
};

struct EXTSUB_ALC {
  int number;
  bool enabled;
  int kind;
  int point;
  int averageSeconds;  // 1..EXTSUB_ALC_RING once set up
  int printSeconds;
  float lowSound, highSound;
  float calibration;
  PV44ControlPointSpec target;
  float lowControl, highControl;  // dB
  int fade;
  float ring[EXTSUB_ALC_RING];
  int ringIndex;
  int samples;
  bool doEnabled;
  bool doPrint;
  int doSeconds;
  bool doSend;
  float secondLevel;
  uint32_t secondStart;
  int doCountdown;
  int printCountdown;
  float average;
  float sum;
  bool valid;
};

// The subsystem's record; the header comes first, as the manager expects.
struct extsub_subsystem {
  MIDISubSystem header;
  EXTSUB_Button buttons[EXTSUB_BUTTONS];
  int cueChannel;  // 16: off
  int cuePortMask;
  int cuePage;
  EXTSUB_ALC alcs[EXTSUB_ALCS];
  MIDISysEx reply;
  uint8_t replyData[96];
};

// EXTSUB_Record: the record EXTSUB_Init registered.
extsub_subsystem* EXTSUB_Record();

// EXTSUB_Init: registers "EXTSUB" version "0.9e", number 37 (which resets it); false when
// registration fails.
bool EXTSUB_Init(MIDISubSystemManager* mgr);

int EXTSUB_Sysex(MIDISubSystem* sub, MIDISubSystemManager* mgr, MIDISysEx* sysex, int source);
int EXTSUB_Msg(MIDISubSystem* sub, MIDISubSystemManager* mgr, const MIDITimedMsg* msg);
void EXTSUB_Reset(MIDISubSystem* sub, MIDISubSystemManager* mgr);
void EXTSUB_Poll(MIDISubSystem* sub, MIDISubSystemManager* mgr);

// EXTSUB_SendButtonMessage: the button's stored frame (F0, its bytes, checksum, F7) towards its
// route; nothing while the route is negative. With a source, the trigger is alerted first.
void EXTSUB_SendButtonMessage(const char* source, int number, const EXTSUB_Button* button, MIDISysEx* reply);
// Ext_SendReplySysex: port −1 sends towards 63 (the hub link, and the copy handed back to the
// frame is for the host, so the hub gets it twice); any other port writes it there.
void Ext_SendReplySysex(int port, MIDISysEx* sysex);
// Ext_SendStringValue: a text value (at most EXTSUB_TEXT_LIMIT characters and its zero).
void Ext_SendStringValue(MIDISubSystemManager* mgr, int port, int echo, int space, const PV44ControlPointSpec& spec,
                         const char* text);

// ALC steps, for the record's ALCs.
void EXTSUB_ALC_UpdateRunningAverage(EXTSUB_ALC* alc, float x);
float EXTSUB_ALC_LevelFromAverage(const EXTSUB_ALC* alc);
void EXTSUB_ALC_PerformDo(EXTSUB_ALC* alc, MIDISysEx* reply);
void EXTSUB_ALC_Calibrate(EXTSUB_ALC* alc, int target);
void EXTSUB_ALC_Dump(const EXTSUB_ALC* alc);

// The simulated hardware inputs: the latch word whose bits 8 to 11 are the digital inputs, and
// the analog readings (entries 8 and 9 are the two analog inputs). Both read 0 unless set.
extern uint32_t LATCH_RD1;
extern float MISC_ADValues[16];

// EXTSUB_SetCountClock: what the ALCs read as TIMER_GET_COUNT (null: TIMER_GET_COUNT).
void EXTSUB_SetCountClock(uint32_t (*count)());

#endif
