// Velmor.h: the frame-to-frame network port. In the simulated frame it carries no state of its
// own: sending over it routes a frame by target, to the hub link, back into the frame, or both.
#ifndef KZ700_SUBSYS_VELMOR_H
#define KZ700_SUBSYS_VELMOR_H

#include "kz700/subsys/MIDISysEx.h"

struct MIDISubSystemManager;

struct Velmor {
  MIDISubSystemManager* mgr;
  uint8_t spare[512];
  int spareInts[3];
};

// Velmor_Create: a new port for mgr (new, no-throw), or null when memory runs out.
// Velmor_Free: releases it (null is accepted).
Velmor* Velmor_Create(MIDISubSystemManager* mgr);
void Velmor_Free(Velmor* velmor);

// Velmor_Send_: targets 57, 58, 60, 61, 62 and 63 are written to the hub link through the
// manager's sender; targets 59, 60 and 63 and the frame's own id are then handed to the frame's
// own manager as if received (source as given, port −1); other frames' ids go nowhere. A null
// velmor uses the frame's manager (mdsubsys_mgr).
void Velmor_Send_(Velmor* velmor, int target, const MIDITimedMsg* msg, MIDISysEx* sysex, int port,
                  int source);

#endif
