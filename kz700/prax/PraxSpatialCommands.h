// PraxSpatialCommands.h: the spatial command set (subsystem 18): maps with their points,
// triangles and links, trajectories with their nodes, and the play, pause and cancel commands of
// the trajectory players. A frame shorter than its command's fixed fields is ignored.
#ifndef KZ700_PRAX_PRAXSPATIALCOMMANDS_H
#define KZ700_PRAX_PRAXSPATIALCOMMANDS_H

#include "kz700/subsys/MIDISysEx.h"

namespace prax {

// PRAX_SonoplotSysEx: 0, or the code of the reporter that the command raised.
int PRAX_SonoplotSysEx(const MIDISysEx* sysex);

}  // namespace prax

#endif
