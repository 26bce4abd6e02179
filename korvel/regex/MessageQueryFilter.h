// MessageQueryFilter.h: the filter ('qfl<') that applies a child filter to a nested Message.
//
// It matches when the field holds a Message at the index and either there is no child or the
// child accepts that nested Message (given the same node). Archive: the value fields ("fn",
// "idx"), then "kid", the child's archive (absent without a child); the child is rebuilt through
// the global query filter factory.
#ifndef KORVEL_REGEX_MESSAGEQUERYFILTER_H
#define KORVEL_REGEX_MESSAGEQUERYFILTER_H

#include "korvel/regex/QueryFilter.h"

namespace korvel {

class MessageQueryFilter : public ValueQueryFilter {
 public:
  MessageQueryFilter() = default;
  MessageQueryFilter(const String& fieldName, const QueryFilterRef& childFilter, uint32 index = 0)
      : ValueQueryFilter(fieldName, index), _childFilter(childFilter) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_MESSAGE; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  const QueryFilterRef& GetChildFilter() const { return _childFilter; }
  void SetChildFilter(const QueryFilterRef& childFilter) { _childFilter = childFilter; }

 private:
  QueryFilterRef _childFilter;
};

}  // namespace korvel

#endif
