/*
 * Stores and resets a policy's header and rights independently, changing each object together with
 * its presence flag. Clearing assigns a default object, so old data cannot be read back.
 */
#include "app/windows/AccessPolicyRecord.h"

namespace vexo {

void VexoStandardWindow::AccessPolicyRecord::SetHeader(const VexoAccessPolicyHeader& header) {
  _header = header;
  _hasHeader = true;
}

void VexoStandardWindow::AccessPolicyRecord::SetRights(const VexoAccessPolicyData& rights) {
  _rights = rights;
  _hasRights = true;
}

void VexoStandardWindow::AccessPolicyRecord::ClearHeader() {
  _header = VexoAccessPolicyHeader();
  _hasHeader = false;
}

void VexoStandardWindow::AccessPolicyRecord::ClearRights() {
  _rights = VexoAccessPolicyData();
  _hasRights = false;
}

}  // namespace vexo
