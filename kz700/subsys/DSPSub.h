// DSPSub.h: the DSP subsystem (number 125), the frame's I/O point table and the stub DSP that
// stands in for the plug-in manager. Until the DSP commands are built, the subsystem answers
// every command 126, its poll does nothing and no stub DSP exists.
#ifndef KZ700_SUBSYS_DSPSUB_H
#define KZ700_SUBSYS_DSPSUB_H

struct MIDISubSystemManager;

// IOPoints: the frame's I/O point table.
struct IOPoints {
  int numPoints;
};

// IOPoints_Create: an empty table (new, no-throw), null when memory runs out. IOPoints_Free.
IOPoints* IOPoints_Create();
void IOPoints_Free(IOPoints* points);

// DSPPlugInManager: the stub DSP; none exists until the DSP subsystem ends a plug-in list.
struct DSPPlugInManager;
extern DSPPlugInManager* dspplugin_manager;

// DSPSUB_HasStubDSP: true when the stub DSP exists.
bool DSPSUB_HasStubDSP();
// DSPSUB_StubDSPStatus: the stub DSP's status value (0 without one).
int DSPSUB_StubDSPStatus();
// DSPSUB_TickStubDSP: the stub DSP's low-level table and tick, when it exists.
void DSPSUB_TickStubDSP();

// DSPSUB_Init: registers "DSPSUB" version "0.1", number 125; false when registration fails.
bool DSPSUB_Init(MIDISubSystemManager* mgr, IOPoints* points);

#endif
