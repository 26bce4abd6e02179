/*
 * Turns a type code into an empty query filter: the control-point code gets a newly allocated
 * ControlPointQueryFilter, and other codes are handed to the library factory, whose answer is
 * returned unchanged.
 */
#include "app/automation/AutomationQueryFilterFactory.h"

#include "app/automation/ControlPointQueryFilter.h"

namespace vexo {

korvel::QueryFilterRef AutomationQueryFilterFactory::CreateQueryFilter(
    korvel::uint32 typeCode) const {
  if (typeCode != CONTROL_POINT_QUERY_FILTER_TYPE_CODE) {
    return korvel::KorvelQueryFilterFactory::CreateQueryFilter(typeCode);
  }
  ControlPointQueryFilter* filter = korvel::TryNew<ControlPointQueryFilter>();
  if (filter == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::QueryFilterRef();
  }
  return korvel::QueryFilterRef(filter);
}

}  // namespace vexo
