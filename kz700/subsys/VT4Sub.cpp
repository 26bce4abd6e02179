#include "kz700/subsys/VT4Sub.h"

#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PendingSubsystem.h"

static MIDISubSystem vt4sub_subsystem;

bool VT4SUB_Init(MIDISubSystemManager* mgr) {
  return SUBSYS_RegisterPending(mgr, &vt4sub_subsystem, "VT4SUB", "1.0a", 49, 49);
}

void VT4SUB_HandleMSC(MIDISubSystemManager*, MIDISysEx*) {}

int GetVT4SubscriptionCount() { return 0; }
