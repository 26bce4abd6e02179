// MultiQueryFilter.h: the combinators over an ordered list of child filters: AND/OR with a
// minimum match count ('qfl?'), NAND/NOT with a maximum match count ('qfl>'), and XOR ('qfl@').
//
// Children are tried in order; a null child never counts as matching. Archive: one "kid" Message
// per non-null child, in child order (the child's archive), then "min" int32 for And/Or (absent
// when 0xFFFFFFFF) or "max" int32 for Nand/Not (absent when 0). Children are rebuilt through the
// global query filter factory; the first that cannot be rebuilt fails the restore, the children
// rebuilt before it staying.
#ifndef KORVEL_REGEX_MULTIQUERYFILTER_H
#define KORVEL_REGEX_MULTIQUERYFILTER_H

#include "korvel/regex/QueryFilter.h"
#include "korvel/util/Queue.h"

namespace korvel {

class MultiQueryFilter : public QueryFilter {
 public:
  MultiQueryFilter() = default;

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;

  // The children, in order (null entries allowed); the filter shares them.
  const Queue<QueryFilterRef>& GetChildren() const { return _children; }
  Queue<QueryFilterRef>& GetChildren() { return _children; }

 private:
  Queue<QueryFilterRef> _children;
};

// AndOrQueryFilter: with t the smaller of the minimum match count and the number of children, it
// matches as soon as t children matched (the rest are not tried); it never matches with no
// children or t == 0. The default minimum 0xFFFFFFFF makes it an AND, a minimum of 1 an OR.
class AndOrQueryFilter : public MultiQueryFilter {
 public:
  explicit AndOrQueryFilter(uint32 minMatches = 0xFFFFFFFF) : _minMatches(minMatches) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_ANDOR; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  uint32 GetMinMatchCount() const { return _minMatches; }
  void SetMinMatchCount(uint32 minMatches) { _minMatches = minMatches; }

 private:
  uint32 _minMatches;
};

// NandNotQueryFilter: with t the smaller of the maximum match count and the number of children n,
// it fails as soon as more than t children matched (the rest are not tried), and otherwise matches
// when fewer than n matched; it never matches with no children. The default maximum 0 makes it a
// NOT (NOR) of its children, a maximum of at least n a NAND.
class NandNotQueryFilter : public MultiQueryFilter {
 public:
  explicit NandNotQueryFilter(uint32 maxMatches = 0) : _maxMatches(maxMatches) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_NANDNOT; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  uint32 GetMaxMatchCount() const { return _maxMatches; }
  void SetMaxMatchCount(uint32 maxMatches) { _maxMatches = maxMatches; }

 private:
  uint32 _maxMatches;
};

// XorQueryFilter: tries every child and matches when an odd number of them matched.
class XorQueryFilter : public MultiQueryFilter {
 public:
  XorQueryFilter() = default;

  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_XOR; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;
};

}  // namespace korvel

#endif
