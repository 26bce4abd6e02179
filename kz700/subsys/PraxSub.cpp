#include "kz700/subsys/PraxSub.h"

#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PendingSubsystem.h"

static MIDISubSystem praxsub_subsystem;

bool PRAXSUB_Init(MIDISubSystemManager* mgr) {
  return SUBSYS_RegisterPending(mgr, &praxsub_subsystem, "PRAXSUB", "1909", 16, 31);
}
