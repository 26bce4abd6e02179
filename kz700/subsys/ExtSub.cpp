#include "kz700/subsys/ExtSub.h"

#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PendingSubsystem.h"

static MIDISubSystem extsub_subsystem;

bool EXTSUB_Init(MIDISubSystemManager* mgr) {
  return SUBSYS_RegisterPending(mgr, &extsub_subsystem, "EXTSUB", "0.9e", 37, 37);
}
