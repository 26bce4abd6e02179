/*
 * Lets a stub take any type code but equal only other stubs.
 */
#include "app/widgets/VexoStub.h"

namespace vexo {

bool VexoStub::AcceptsTypeCode(uint32) const { return true; }

bool VexoStub::IsEqualTo(const VexoDBObject& other) const {
  return (dynamic_cast<const VexoStub*>(&other) != nullptr) && VexoDBObject::IsEqualTo(other);
}

}  // namespace vexo
