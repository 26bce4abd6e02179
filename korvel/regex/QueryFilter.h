// QueryFilter.h: predicates on a node's Message that can be saved into a Message and rebuilt from
// one: the filter base and its type codes, the base of the filters that test one field value, and
// the two simplest filters (a range of what codes, the existence of a value).
//
// Clients send filters inside storage commands as archive Messages; the server rebuilds them with
// the process-wide factory (QueryFilterFactory.h) and attaches them to path patterns. After that a
// filter is shared by reference and not changed, so no filter locks anything; Matches never fails
// (a missing or mistyped value simply does not match).
//
// An application filter derives from QueryFilter, returns its own type code (different from the
// library's 'qfl0' to 'qfl@'), implements Matches, and calls the base SaveToArchive and
// SetFromArchive first in its own archive operations.
#ifndef KORVEL_REGEX_QUERYFILTER_H
#define KORVEL_REGEX_QUERYFILTER_H

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace korvel {

class DataNode;

// The library's filter type codes, 'qfl0' upwards by one to 'qfl@'.
constexpr uint32 QUERY_FILTER_TYPE_WHATCODE = FourCC("qfl0");
constexpr uint32 QUERY_FILTER_TYPE_VALUEEXISTS = FourCC("qfl1");
constexpr uint32 QUERY_FILTER_TYPE_BOOL = FourCC("qfl2");
constexpr uint32 QUERY_FILTER_TYPE_DOUBLE = FourCC("qfl3");
constexpr uint32 QUERY_FILTER_TYPE_FLOAT = FourCC("qfl4");
constexpr uint32 QUERY_FILTER_TYPE_INT64 = FourCC("qfl5");
constexpr uint32 QUERY_FILTER_TYPE_INT32 = FourCC("qfl6");
constexpr uint32 QUERY_FILTER_TYPE_INT16 = FourCC("qfl7");
constexpr uint32 QUERY_FILTER_TYPE_INT8 = FourCC("qfl8");
constexpr uint32 QUERY_FILTER_TYPE_POINT = FourCC("qfl9");
constexpr uint32 QUERY_FILTER_TYPE_RECT = FourCC("qfl:");
constexpr uint32 QUERY_FILTER_TYPE_STRING = FourCC("qfl;");
constexpr uint32 QUERY_FILTER_TYPE_MESSAGE = FourCC("qfl<");
constexpr uint32 QUERY_FILTER_TYPE_RAWDATA = FourCC("qfl=");
constexpr uint32 QUERY_FILTER_TYPE_NANDNOT = FourCC("qfl>");
constexpr uint32 QUERY_FILTER_TYPE_ANDOR = FourCC("qfl?");
constexpr uint32 QUERY_FILTER_TYPE_XOR = FourCC("qfl@");

class QueryFilter : public RefCountable {
 public:
  QueryFilter() = default;
  ~QueryFilter() override = default;

  // SaveToArchive: sets archive.what to TypeCode(); 0. Subclasses add their fields after it and
  // return -1 at the first field that cannot be added.
  virtual status_t SaveToArchive(Message& archive) const;

  // SetFromArchive: 0 when AcceptsTypeCode(archive.what), else -1. Subclasses then read their
  // fields; a missing required field gives -1, leaving the fields read before it changed.
  virtual status_t SetFromArchive(const Message& archive);

  // TypeCode: this filter's type code.
  virtual uint32 TypeCode() const = 0;

  // Matches: whether msg passes; optNode is the node holding msg, or null.
  virtual bool Matches(const Message& msg, const DataNode* optNode) const = 0;

  // AcceptsTypeCode: whether an archive of this code can restore this filter.
  virtual bool AcceptsTypeCode(uint32 typeCode) const { return typeCode == TypeCode(); }
};
using QueryFilterRef = Ref<QueryFilter>;

// WhatCodeQueryFilter ('qfl0'): matches when lowest <= msg.what <= highest (unsigned).
// Archive: "min" int32 (required), "max" int32 (absent when equal to "min").
class WhatCodeQueryFilter : public QueryFilter {
 public:
  WhatCodeQueryFilter() : _minWhatCode(0), _maxWhatCode(0) {}
  explicit WhatCodeQueryFilter(uint32 what) : _minWhatCode(what), _maxWhatCode(what) {}
  WhatCodeQueryFilter(uint32 minWhat, uint32 maxWhat)
      : _minWhatCode(minWhat), _maxWhatCode(maxWhat) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_WHATCODE; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  uint32 GetMinimumWhatCode() const { return _minWhatCode; }
  uint32 GetMaximumWhatCode() const { return _maxWhatCode; }
  void SetRange(uint32 minWhat, uint32 maxWhat) {
    _minWhatCode = minWhat;
    _maxWhatCode = maxWhat;
  }

 private:
  uint32 _minWhatCode;
  uint32 _maxWhatCode;
};

// ValueQueryFilter: the base of the filters that test the value at one index of one field.
// Archive: "fn" string (required), "idx" int32 (absent when 0).
class ValueQueryFilter : public QueryFilter {
 public:
  ValueQueryFilter() : _index(0) {}
  explicit ValueQueryFilter(const String& fieldName, uint32 index = 0)
      : _fieldName(fieldName), _index(index) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;

  const String& GetFieldName() const { return _fieldName; }
  void SetFieldName(const String& fieldName) { _fieldName = fieldName; }
  uint32 GetIndex() const { return _index; }
  void SetIndex(uint32 index) { _index = index; }

 private:
  String _fieldName;
  uint32 _index;
};

// ValueExistsQueryFilter ('qfl1'): matches when the field has a value of the type code at the
// index; TYPE_CODE_ANY accepts a field of any type. Archive: the value fields, then "type" int32
// (absent when TYPE_CODE_ANY).
class ValueExistsQueryFilter : public ValueQueryFilter {
 public:
  ValueExistsQueryFilter() : _typeCode(TYPE_CODE_ANY) {}
  explicit ValueExistsQueryFilter(const String& fieldName, uint32 typeCode = TYPE_CODE_ANY,
                                  uint32 index = 0)
      : ValueQueryFilter(fieldName, index), _typeCode(typeCode) {}

  status_t SaveToArchive(Message& archive) const override;
  status_t SetFromArchive(const Message& archive) override;
  uint32 TypeCode() const override { return QUERY_FILTER_TYPE_VALUEEXISTS; }
  bool Matches(const Message& msg, const DataNode* optNode) const override;

  uint32 GetValueTypeCode() const { return _typeCode; }
  void SetValueTypeCode(uint32 typeCode) { _typeCode = typeCode; }

 private:
  uint32 _typeCode;
};

}  // namespace korvel

#endif
