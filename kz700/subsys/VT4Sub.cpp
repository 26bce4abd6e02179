#include "kz700/subsys/VT4Sub.h"

#include "kz700/subsys/MIDISubSystemManager.h"

static int VT4SUB_Sysex(MIDISubSystem*, MIDISubSystemManager*, MIDISysEx*, int) {
  return MIDISUB_UNKNOWN_COMMAND;
}

static void VT4SUB_Poll(MIDISubSystem*, MIDISubSystemManager*) {}

static MIDISubSystem vt4sub_subsystem;

bool VT4SUB_Init(MIDISubSystemManager* mgr) {
  vt4sub_subsystem = MIDISubSystem();
  vt4sub_subsystem.sysexHandler = VT4SUB_Sysex;
  vt4sub_subsystem.pollHandler = VT4SUB_Poll;
  vt4sub_subsystem.first = vt4sub_subsystem.last = 49;
  vt4sub_subsystem.version = "1.0a";
  return MIDISubSystemManager_Add(mgr, &vt4sub_subsystem, "VT4SUB");
}

void VT4SUB_HandleMSC(MIDISubSystemManager*, MIDISysEx*) {}

int GetVT4SubscriptionCount() { return 0; }
