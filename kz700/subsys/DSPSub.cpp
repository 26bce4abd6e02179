#include "kz700/subsys/DSPSub.h"

#include <new>

#include "kz700/subsys/MIDISubSystemManager.h"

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

static int DSPSUB_Sysex(MIDISubSystem*, MIDISubSystemManager*, MIDISysEx*, int) {
  return MIDISUB_UNKNOWN_COMMAND;
}

static MIDISubSystem dspsub_subsystem;

bool DSPSUB_Init(MIDISubSystemManager* mgr, IOPoints*) {
  dspsub_subsystem = MIDISubSystem();
  dspsub_subsystem.sysexHandler = DSPSUB_Sysex;
  dspsub_subsystem.first = dspsub_subsystem.last = 125;
  dspsub_subsystem.version = "0.1";
  return MIDISubSystemManager_Add(mgr, &dspsub_subsystem, "DSPSUB");
}
