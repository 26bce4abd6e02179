/*
 * Translates between node names and int32 ids, builds the path of a node from its wildcard path,
 * and puts unpacked objects into a widget's id table.
 */
#include "app/widgets/ProjectNodeIDs.h"

#include <cstdint>

#include "korvel/system/Log.h"

namespace vexo {

int32 ProjectNodeIDFromName(const korvel::String& name) {
  const char* s = name.Cstr();
  // Turns away an empty name as well, since its terminator is no digit, and any sign or leading
  // space.
  if ((*s < '0') || (*s > '9')) return -1;
  korvel::int64 id = 0;
  for (; (*s >= '0') && (*s <= '9'); s++) {
    id = id * 10 + (*s - '0');
    // Checked after each digit, so id is at most 2147483647 before the next multiplication and
    // cannot overflow int64. "2147483648" gives -1, and "12abc" gives 12.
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

VexoDBObject* PutProjectObject(ProjectObjectTable& table, int32 id, VexoDBObject* object,
                               const korvel::Message& archive, const korvel::String& path,
                               const char* who, VexoDBObject*& old, bool& replaced) {
  old = nullptr;
  replaced = false;
  if (object == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  // Unpacking comes first, so an object that fails to unpack never reaches the table. The caller
  // gives object up either way: the table holds it or it is deleted here.
  if ((object->SetFromArchive(archive) != korvel::B_NO_ERROR) ||
      (table.Put(id, object, old, &replaced) != korvel::B_NO_ERROR)) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "%s: Error unpacking object [%s]!\n", who,
                    path.Cstr());
    delete object;
    return nullptr;
  }
  return object;
}

}  // namespace vexo
