// QueryFilterFactory.h: rebuilding query filters from their archives, and the process-wide factory
// through which the library rebuilds every filter (path patterns, storage commands, the children
// of the Message filter and of the combinators).
//
// An application factory derives from KorvelQueryFilterFactory, creates its own filters for its
// own type codes and passes every other code to KorvelQueryFilterFactory::CreateQueryFilter, so
// that library filters (also nested inside its own) still rebuild. It is installed with
// SetGlobalQueryFilterFactory at start-up, before any thread rebuilds filters: the global factory
// is a plain reference without a lock, only read after that.
#ifndef KORVEL_REGEX_QUERYFILTERFACTORY_H
#define KORVEL_REGEX_QUERYFILTERFACTORY_H

#include "korvel/regex/QueryFilter.h"

namespace korvel {

class QueryFilterFactory : public RefCountable {
 public:
  QueryFilterFactory() = default;
  ~QueryFilterFactory() override = default;

  // CreateQueryFilter: a new filter of the class for typeCode with its defaults, or a null
  // reference for a code this factory does not know (or when memory runs out).
  virtual QueryFilterRef CreateQueryFilter(uint32 typeCode) const = 0;

  // CreateQueryFilter: the filter for archive.what restored from archive; a null reference when
  // the code is unknown or the filter refuses the archive.
  QueryFilterRef CreateQueryFilter(const Message& archive) const;
};
using QueryFilterFactoryRef = Ref<QueryFilterFactory>;

// KorvelQueryFilterFactory: creates the library's seventeen filters, 'qfl0' to 'qfl@'.
class KorvelQueryFilterFactory : public QueryFilterFactory {
 public:
  KorvelQueryFilterFactory() = default;

  using QueryFilterFactory::CreateQueryFilter;
  QueryFilterRef CreateQueryFilter(uint32 typeCode) const override;
};

// GetGlobalQueryFilterFactory: the installed factory, or, when none is installed, a reference to
// one default KorvelQueryFilterFactory that lives as long as the process (never null).
QueryFilterFactoryRef GetGlobalQueryFilterFactory();

// SetGlobalQueryFilterFactory: installs factory, releasing the previous one; a null reference
// returns to the default.
void SetGlobalQueryFilterFactory(const QueryFilterFactoryRef& factory);

}  // namespace korvel

#endif
