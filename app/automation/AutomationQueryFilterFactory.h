// AutomationQueryFilterFactory.h: the process-wide query-filter factory of the console and of the
// project database server: the library's filters plus the control-point query filter ('qvt4'),
// so that both sides rebuild the filter from its archive. Installed once at start-up with
// korvel::SetGlobalQueryFilterFactory, before any thread rebuilds filters.
#ifndef VEXO_AUTOMATION_AUTOMATIONQUERYFILTERFACTORY_H
#define VEXO_AUTOMATION_AUTOMATIONQUERYFILTERFACTORY_H

#include "korvel/regex/QueryFilterFactory.h"

namespace vexo {

class AutomationQueryFilterFactory : public korvel::KorvelQueryFilterFactory {
 public:
  AutomationQueryFilterFactory() = default;

  using korvel::QueryFilterFactory::CreateQueryFilter;
  // CreateQueryFilter: a new ControlPointQueryFilter (operator 0, no patterns) for 'qvt4', the
  // library's filter for its codes, an empty reference otherwise or when memory runs out
  // (logged). The caller owns the result.
  korvel::QueryFilterRef CreateQueryFilter(korvel::uint32 typeCode) const override;
};

}  // namespace vexo

#endif
