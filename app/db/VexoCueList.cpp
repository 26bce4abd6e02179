// VexoCueList.cpp: a cue list compares its base part only.
#include "app/db/VexoCueList.h"

namespace vexo {

VexoCueList::~VexoCueList() = default;

bool VexoCueList::IsEqualTo(const VexoDBObject& other) const {
  return dynamic_cast<const VexoCueList*>(&other) != nullptr && VexoDBObject::IsEqualTo(other);
}

}  // namespace vexo
