// ArchivedObjectClasses.h: every class of this folder that reads itself from an archive
// (SetFromArchive) and writes itself to one (SaveToArchive), as one list for the code that must
// visit them all (the robustness tests, the fuzz target of project objects):
//   #define VISIT(T) ...
//   VEXO_DB_FOR_EACH_ARCHIVED_CLASS(VISIT)
// A new archived class of this folder is added here.
#ifndef VEXO_DB_ARCHIVEDOBJECTCLASSES_H
#define VEXO_DB_ARCHIVEDOBJECTCLASSES_H

#include "app/db/AutoSelectState.h"
#include "app/db/MixerParameterAddressesEntry.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoChatEntry.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoKeyMapping.h"
#include "app/db/VexoLogEntry.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSpacePic.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/db/VexoTrajectory.h"
#include "app/db/VexoTriset.h"

#define VEXO_DB_FOR_EACH_ARCHIVED_CLASS(X) \
  X(VexoCue)                               \
  X(VexoCueEntry)                          \
  X(VexoCueList)                           \
  X(VexoChatEntry)                         \
  X(VexoLogEntry)                          \
  X(VexoSonoplot)                          \
  X(VexoSpaceNode)                         \
  X(VexoSpaceLink)                         \
  X(VexoSpacePic)                          \
  X(VexoTrajectory)                        \
  X(VexoTrajectoryNode)                    \
  X(VexoTriset)                            \
  X(VexoParameterSet)                      \
  X(VexoSubcueEntry)                       \
  X(VexoSubcueHeader)                      \
  X(VexoSubcueTypeData)                    \
  X(VexoSubcueTypeHeader)                  \
  X(VexoSupportFileHeader)                 \
  X(VexoAccessPolicyData)                  \
  X(VexoAccessPolicyHeader)                \
  X(VexoChannelSet)                        \
  X(VexoKeyMapping)                        \
  X(MixerParameterSubcueData)              \
  X(MixerParameterAddressesEntry)          \
  X(SyncMapData)                           \
  X(SyncMapEntry)                          \
  X(SysexSubcueData)                       \
  X(TapeloomDeckData)                      \
  X(AutoSelectState)

#endif
