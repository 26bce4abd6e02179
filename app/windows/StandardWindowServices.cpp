/*
 * Keeps the process's one copy of the window service entry points, null until set and built on
 * first use.
 */
#include "app/windows/StandardWindowServices.h"

namespace vexo {

namespace {
StandardWindowServices& Services() {
  static StandardWindowServices services;
  return services;
}
}  // namespace

void SetStandardWindowServices(const StandardWindowServices& services) { Services() = services; }

const StandardWindowServices& GetStandardWindowServices() { return Services(); }

}  // namespace vexo
