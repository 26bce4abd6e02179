#include "app/widgets/ProjectNodeIDs.h"

#include <cstdint>

namespace vexo {

int32 ProjectNodeIDFromName(const korvel::String& name) {
  const char* s = name.Cstr();
  if ((*s < '0') || (*s > '9')) return -1;
  korvel::int64 id = 0;
  for (; (*s >= '0') && (*s <= '9'); s++) {
    id = id * 10 + (*s - '0');
    if (id > INT32_MAX) return -1;  // no int32 id: not one of ours
  }
  return static_cast<int32>(id);
}

int32 ProjectNodeIDFromPath(const korvel::String& path) {
  return ProjectNodeIDFromName(path.Substring("/"));
}

korvel::String ProjectNodeNameForID(int32 id) {
  if (id < 0) return korvel::String();
  return korvel::String("%1").Arg(id);
}

korvel::String ProjectNodePath(const korvel::String& wildcardPath, const korvel::String& nodeName) {
  const int32 slash = wildcardPath.LastIndexOf('/');
  korvel::String parent;
  if (slash > 0) (void)parent.SetFromString(wildcardPath, 0, static_cast<korvel::uint32>(slash));
  return parent + "/" + nodeName;
}

}  // namespace vexo
