#include "kz700/subsys/PraxSub.h"

#include "kz700/subsys/MIDISubSystemManager.h"

static int PRAXSUB_Sysex(MIDISubSystem*, MIDISubSystemManager*, MIDISysEx*, int) {
  return MIDISUB_UNKNOWN_COMMAND;
}

static void PRAXSUB_Poll(MIDISubSystem*, MIDISubSystemManager*) {}

static MIDISubSystem praxsub_subsystem;

bool PRAXSUB_Init(MIDISubSystemManager* mgr) {
  praxsub_subsystem = MIDISubSystem();
  praxsub_subsystem.sysexHandler = PRAXSUB_Sysex;
  praxsub_subsystem.pollHandler = PRAXSUB_Poll;
  praxsub_subsystem.first = 16;
  praxsub_subsystem.last = 31;
  praxsub_subsystem.version = "1909";
  return MIDISubSystemManager_Add(mgr, &praxsub_subsystem, "PRAXSUB");
}
