#include "kz700/subsys/ExtSub.h"

#include "kz700/subsys/MIDISubSystemManager.h"

static int EXTSUB_Sysex(MIDISubSystem*, MIDISubSystemManager*, MIDISysEx*, int) {
  return MIDISUB_UNKNOWN_COMMAND;
}

static void EXTSUB_Poll(MIDISubSystem*, MIDISubSystemManager*) {}

static MIDISubSystem extsub_subsystem;

bool EXTSUB_Init(MIDISubSystemManager* mgr) {
  extsub_subsystem = MIDISubSystem();
  extsub_subsystem.sysexHandler = EXTSUB_Sysex;
  extsub_subsystem.pollHandler = EXTSUB_Poll;
  extsub_subsystem.first = extsub_subsystem.last = 37;
  extsub_subsystem.version = "0.9e";
  return MIDISubSystemManager_Add(mgr, &extsub_subsystem, "EXTSUB");
}
