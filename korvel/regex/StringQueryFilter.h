// StringQueryFilter.h: the filter ('qfl;') that compares one string field value with a reference
// string: plain and case-insensitive comparisons, prefix, suffix and substring tests, a wildcard
// pattern and a POSIX extended expression.
//
// The field's value stands on the left and the reference on the right. The SQF_OP_*_IGNORECASE
// operators (12 to 23) are operators 0 to 11 applied to lower-case copies of both strings.
// SQF_OP_SIMPLE_WILDCARD_MATCH treats the reference as a wildcard pattern (tilde negation and
// numeric ranges included), SQF_OP_REGEX_MATCH as a raw extended expression; a pattern that does
// not compile never matches (a negated wildcard pattern always does). Operators above
// SQF_OP_REGEX_MATCH never match.
//
// The pattern matcher is built on the first match with operator 24 or 25 and kept; it is dropped
// whenever the reference or the operator changes, and when the filter is restored. Because that
// first match changes the filter, a filter with operator 24 or 25 is matched from one thread only.
//
// Archive: the value fields ("fn", "idx"), then "val" string and "op" int8 (both required).
#ifndef KORVEL_REGEX_STRINGQUERYFILTER_H
#define KORVEL_REGEX_STRINGQUERYFILTER_H

#include "korvel/regex/QueryFilter.h"
#include "korvel/regex/StringMatcher.h"

namespace korvel {

enum {
  SQF_OP_EQUAL_TO = 0,
  SQF_OP_LESS_THAN,
  SQF_OP_GREATER_THAN,
  SQF_OP_LESS_THAN_OR_EQUAL_TO,
  SQF_OP_GREATER_THAN_OR_EQUAL_TO,
  SQF_OP_NOT_EQUAL_TO,
  SQF_OP_STARTS_WITH,
  SQF_OP_ENDS_WITH,
  SQF_OP_CONTAINS,      // an empty value contains nothing
  SQF_OP_START_OF,      // the value is the start of the reference
  SQF_OP_END_OF,        // the value is the end of the reference
  SQF_OP_SUBSTRING_OF,  // the value occurs in the reference; an empty reference contains nothing
  SQF_OP_EQUAL_TO_IGNORECASE,
  SQF_OP_LESS_THAN_IGNORECASE,
  SQF_OP_GREATER_THAN_IGNORECASE,
  SQF_OP_LESS_THAN_OR_EQUAL_TO_IGNORECASE,
  SQF_OP_GREATER_THAN_OR_EQUAL_TO_IGNORECASE,
  SQF_OP_NOT_EQUAL_TO_IGNORECASE,
  SQF_OP_STARTS_WITH_IGNORECASE,
  SQF_OP_ENDS_WITH_IGNORECASE,
  SQF_OP_CONTAINS_IGNORECASE,
  SQF_OP_START_OF_IGNORECASE,
  SQF_OP_END_OF_IGNORECASE,
  SQF_OP_SUBSTRING_OF_IGNORECASE,
  SQF_OP_SIMPLE_WILDCARD_MATCH,
  SQF_OP_REGEX_MATCH,
  NUM_SQF_OPERATORS
};

class StringQueryFilter : public ValueQueryFilter {
 public:
  // Defaults: empty reference, SQF_OP_EQUAL_TO, no matcher.
  StringQueryFilter() : _op(SQF_OP_EQUAL_TO) {}
  StringQueryFilter(const String& fieldName, uint8 op, const String& value, uint32 index = 0)
      : ValueQueryFilter(fieldName, index), _value(value), _op(op) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_STRING; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  const String& GetValue() const { return _value; }
  void SetValue(const String& value) {
    _value = value;
    _matcher.Reset();
  }
  uint8 GetOperator() const { return _op; }
  void SetOperator(uint8 op) {
    _op = op;
    _matcher.Reset();
  }

 private:
  bool MatchPattern(const char* value) const;

  String _value;
  uint8 _op;
  mutable StringMatcherRef _matcher;  // built by the first pattern match
};

}  // namespace korvel

#endif
