// ProjectNodeIDs.h: how the widgets that mirror one project path ("default/cuelists/*") name its
// objects. A node name that begins with a digit and whose leading digits fit an int32 is an id;
// any other name is no id (-1). An id's node lives beside the path's wildcard clause.
#ifndef VEXO_WIDGETS_PROJECTNODEIDS_H
#define VEXO_WIDGETS_PROJECTNODEIDS_H

#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;

// The id of a node name, or -1.
int32 ProjectNodeIDFromName(const korvel::String& name);
// The id of the last clause of path (the whole path when it has no '/'), or -1.
int32 ProjectNodeIDFromPath(const korvel::String& path);
// The id in decimal, empty for a negative id.
korvel::String ProjectNodeNameForID(int32 id);
// wildcardPath cut before its last '/', then "/", then nodeName ("default/cuelists/*", "12":
// "default/cuelists/12").
korvel::String ProjectNodePath(const korvel::String& wildcardPath, const korvel::String& nodeName);

}  // namespace vexo

#endif
