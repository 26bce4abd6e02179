// ProjectNodeIDs.h: how the widgets that mirror one project path ("default/cuelists/*") name its
// objects. A node name that begins with a digit and whose leading digits fit an int32 is an id;
// any other name is no id (-1). An id's node lives beside the path's wildcard clause.
#ifndef VEXO_WIDGETS_PROJECTNODEIDS_H
#define VEXO_WIDGETS_PROJECTNODEIDS_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Hashtable.h"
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

// The mirrored objects of a path, by id (owned by the widget).
using ProjectObjectTable = korvel::Hashtable<int32, VexoDBObject*>;

// Puts object (made by the caller; null means its allocation failed, which is logged) into
// table under id once it is set from archive. When that fails "<who>: Error unpacking object
// [<path>]!" is logged, object is deleted and the table keeps what it had. Returns the object put,
// or null; old and replaced as ProjectObjectTable::Put (the caller deletes old).
VexoDBObject* PutProjectObject(ProjectObjectTable& table, int32 id, VexoDBObject* object,
                               const korvel::Message& archive, const korvel::String& path,
                               const char* who, VexoDBObject*& old, bool& replaced);

}  // namespace vexo

#endif
