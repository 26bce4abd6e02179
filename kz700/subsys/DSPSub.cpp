#include "kz700/subsys/DSPSub.h"

#include <new>

#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PendingSubsystem.h"

DSPPlugInManager* dspplugin_manager = nullptr;

IOPoints* IOPoints_Create() {
  IOPoints* p = new (std::nothrow) IOPoints;
  if (p != nullptr) p->numPoints = 0;
  return p;
}

void IOPoints_Free(IOPoints* points) { delete points; }

bool DSPSUB_HasStubDSP() { return dspplugin_manager != nullptr; }
int DSPSUB_StubDSPStatus() { return 0; }
void DSPSUB_TickStubDSP() {}

static MIDISubSystem dspsub_subsystem;

bool DSPSUB_Init(MIDISubSystemManager* mgr, IOPoints*) {
  return SUBSYS_RegisterPending(mgr, &dspsub_subsystem, "DSPSUB", "0.1", 125, 125);
}
