// RawDataQueryFilter.h: the filter ('qfl=') that compares the bytes of one field value with
// reference bytes.
//
// The value is the byte form of the field's value at the index as Message::FindData gives it (for
// a string its characters and the NUL); the field's type must be the filter's type code, where
// TYPE_CODE_ANY accepts any type. The reference is the filter's bytes, none without a buffer.
// Orderings compare the shorter common prefix as unsigned bytes, and equal prefixes put the
// shorter side first. Operators above RDQF_OP_SUBSTRING_OF never match.
//
// Archive: the value fields ("fn", "idx"), then "op" int8 (required), "type" int32 (absent when
// TYPE_CODE_ANY) and "val" raw bytes (absent when there are no reference bytes).
#ifndef KORVEL_REGEX_RAWDATAQUERYFILTER_H
#define KORVEL_REGEX_RAWDATAQUERYFILTER_H

#include "korvel/regex/QueryFilter.h"
#include "korvel/util/ByteBuffer.h"

namespace korvel {

enum {
  RDQF_OP_EQUAL_TO = 0,
  RDQF_OP_LESS_THAN,
  RDQF_OP_GREATER_THAN,
  RDQF_OP_LESS_THAN_OR_EQUAL_TO,     // not RDQF_OP_GREATER_THAN
  RDQF_OP_GREATER_THAN_OR_EQUAL_TO,  // not RDQF_OP_LESS_THAN
  RDQF_OP_NOT_EQUAL_TO,
  RDQF_OP_STARTS_WITH,
  RDQF_OP_ENDS_WITH,
  RDQF_OP_CONTAINS,
  RDQF_OP_START_OF,
  RDQF_OP_END_OF,
  RDQF_OP_SUBSTRING_OF,
  NUM_RDQF_OPERATORS
};

class RawDataQueryFilter : public ValueQueryFilter {
 public:
  // Defaults: no bytes, RDQF_OP_EQUAL_TO, TYPE_CODE_ANY.
  RawDataQueryFilter() : _op(RDQF_OP_EQUAL_TO), _typeCode(TYPE_CODE_ANY) {}
  // value is shared, not copied: its holders must not change it afterwards.
  RawDataQueryFilter(const String& fieldName, uint8 op, const ByteBufferRef& value,
                     uint32 typeCode = TYPE_CODE_ANY, uint32 index = 0)
      : ValueQueryFilter(fieldName, index), _value(value), _op(op), _typeCode(typeCode) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_RAWDATA; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  const ByteBufferRef& GetValue() const { return _value; }
  void SetValue(const ByteBufferRef& value) { _value = value; }
  uint8 GetOperator() const { return _op; }
  void SetOperator(uint8 op) { _op = op; }
  uint32 GetValueTypeCode() const { return _typeCode; }
  void SetValueTypeCode(uint32 typeCode) { _typeCode = typeCode; }

 private:
  ByteBufferRef _value;
  uint8 _op;
  uint32 _typeCode;
};

}  // namespace korvel

#endif
