// NumericQueryFilter.h: the filters that compare one numeric field value with a reference value,
// one template with nine instances (bool, double, float, int64, int32, int16, int8, Point, Rect).
//
// The field's value stands on the left of the operator and the reference on the right. Integers
// compare signed, bool false below true, floats by IEEE rules (with a NaN on either side only
// OP_NOT_EQUAL_TO matches). Points and Rects compare component by component in order (x, y; left,
// top, right, bottom): equal when every component is, and for the orderings the first component
// that differs decides. A field of another type (an int16 field for the int32 filter) or without
// a value at the index never matches; neither does an operator code above OP_NOT_EQUAL_TO.
//
// Archive: the value fields ("fn", "idx"), then "op" int8 (required) and "val", one value of the
// instance's data type (required).
#ifndef KORVEL_REGEX_NUMERICQUERYFILTER_H
#define KORVEL_REGEX_NUMERICQUERYFILTER_H

#include "korvel/regex/QueryFilter.h"
#include "korvel/util/Point.h"
#include "korvel/util/Rect.h"

namespace korvel {

// Operators of the numeric filters.
enum {
  NQF_OP_EQUAL_TO = 0,
  NQF_OP_LESS_THAN,
  NQF_OP_GREATER_THAN,
  NQF_OP_LESS_THAN_OR_EQUAL_TO,
  NQF_OP_GREATER_THAN_OR_EQUAL_TO,
  NQF_OP_NOT_EQUAL_TO,
  NUM_NQF_OPERATORS
};

// Typed access to one value of each instance's type, and the comparison of two of them.
namespace numeric_query_filter_detail {

inline status_t Find(const Message& m, const String& n, uint32 i, bool& v) {
  return m.FindBool(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, double& v) {
  return m.FindDouble(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, float& v) {
  return m.FindFloat(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, int64& v) {
  return m.FindInt64(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, int32& v) {
  return m.FindInt32(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, int16& v) {
  return m.FindInt16(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, int8& v) {
  return m.FindInt8(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, Point& v) {
  return m.FindPoint(n, i, v);
}
inline status_t Find(const Message& m, const String& n, uint32 i, Rect& v) {
  return m.FindRect(n, i, v);
}

inline status_t Add(Message& m, const String& n, bool v) { return m.AddBool(n, v); }
inline status_t Add(Message& m, const String& n, double v) { return m.AddDouble(n, v); }
inline status_t Add(Message& m, const String& n, float v) { return m.AddFloat(n, v); }
inline status_t Add(Message& m, const String& n, int64 v) { return m.AddInt64(n, v); }
inline status_t Add(Message& m, const String& n, int32 v) { return m.AddInt32(n, v); }
inline status_t Add(Message& m, const String& n, int16 v) { return m.AddInt16(n, v); }
inline status_t Add(Message& m, const String& n, int8 v) { return m.AddInt8(n, v); }
inline status_t Add(Message& m, const String& n, const Point& v) { return m.AddPoint(n, v); }
inline status_t Add(Message& m, const String& n, const Rect& v) { return m.AddRect(n, v); }

// Apply: the operator on the relations of the two sides.
inline bool Apply(uint8 op, bool equal, bool less, bool greater) {
  switch (op) {
    case NQF_OP_EQUAL_TO:
      return equal;
    case NQF_OP_LESS_THAN:
      return less;
    case NQF_OP_GREATER_THAN:
      return greater;
    case NQF_OP_LESS_THAN_OR_EQUAL_TO:
      return less || equal;
    case NQF_OP_GREATER_THAN_OR_EQUAL_TO:
      return greater || equal;
    case NQF_OP_NOT_EQUAL_TO:
      return !equal;
    default:
      return false;
  }
}

template <typename T>
bool Compare(uint8 op, const T& value, const T& ref) {
  return Apply(op, value == ref, value<ref, value> ref);
}

// CompareComponents: the first component that differs decides the ordering (a NaN differs from
// everything and orders neither way).
inline bool CompareComponents(uint8 op, const float* value, const float* ref, int count) {
  int i = 0;
  while (i < count && value[i] == ref[i]) i++;
  if (i == count) return Apply(op, true, false, false);
  return Apply(op, false, value[i]<ref[i], value[i]> ref[i]);
}

template <>
inline bool Compare<Point>(uint8 op, const Point& value, const Point& ref) {
  const float v[2] = {value.x(), value.y()};
  const float r[2] = {ref.x(), ref.y()};
  return CompareComponents(op, v, r, 2);
}

template <>
inline bool Compare<Rect>(uint8 op, const Rect& value, const Rect& ref) {
  const float v[4] = {value.left(), value.top(), value.right(), value.bottom()};
  const float r[4] = {ref.left(), ref.top(), ref.right(), ref.bottom()};
  return CompareComponents(op, v, r, 4);
}

}  // namespace numeric_query_filter_detail

template <typename DataType, uint32 DataTypeCode, uint32 FilterTypeCode>
class NumericQueryFilter : public ValueQueryFilter {
 public:
  // Defaults: value DataType() (false, 0, (0, 0) or the default Rect), operator NQF_OP_EQUAL_TO.
  NumericQueryFilter() : _value(), _op(NQF_OP_EQUAL_TO) {}
  NumericQueryFilter(const String& fieldName, uint8 op, const DataType& value, uint32 index = 0)
      : ValueQueryFilter(fieldName, index), _value(value), _op(op) {}

  status_t SaveToArchive(Message& archive) const override {
    if (ValueQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
    if (archive.AddInt8("op", static_cast<int8>(_op)) != B_NO_ERROR) return B_ERROR;
    return numeric_query_filter_detail::Add(archive, "val", _value);
  }

  status_t SetFromArchive(const Message& archive) override {
    if (ValueQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
    int8 op;
    if (archive.FindInt8("op", op) != B_NO_ERROR) return B_ERROR;
    _op = static_cast<uint8>(op);
    return numeric_query_filter_detail::Find(archive, "val", 0, _value);
  }

  uint32 TypeCode() const override { return FilterTypeCode; }

  bool Matches(const Message& msg, const DataNode*) const override {
    DataType value;
    if (numeric_query_filter_detail::Find(msg, GetFieldName(), GetIndex(), value) != B_NO_ERROR) {
      return false;
    }
    return numeric_query_filter_detail::Compare(_op, value, _value);
  }

  uint32 GetDataTypeCode() const { return DataTypeCode; }
  const DataType& GetValue() const { return _value; }
  void SetValue(const DataType& value) { _value = value; }
  uint8 GetOperator() const { return _op; }
  void SetOperator(uint8 op) { _op = op; }

 private:
  DataType _value;
  uint8 _op;
};

using BoolQueryFilter = NumericQueryFilter<bool, TYPE_CODE_BOOL, QUERY_FILTER_TYPE_BOOL>;
using DoubleQueryFilter = NumericQueryFilter<double, TYPE_CODE_DOUBLE, QUERY_FILTER_TYPE_DOUBLE>;
using FloatQueryFilter = NumericQueryFilter<float, TYPE_CODE_FLOAT, QUERY_FILTER_TYPE_FLOAT>;
using Int64QueryFilter = NumericQueryFilter<int64, TYPE_CODE_INT64, QUERY_FILTER_TYPE_INT64>;
using Int32QueryFilter = NumericQueryFilter<int32, TYPE_CODE_INT32, QUERY_FILTER_TYPE_INT32>;
using Int16QueryFilter = NumericQueryFilter<int16, TYPE_CODE_INT16, QUERY_FILTER_TYPE_INT16>;
using Int8QueryFilter = NumericQueryFilter<int8, TYPE_CODE_INT8, QUERY_FILTER_TYPE_INT8>;
using PointQueryFilter = NumericQueryFilter<Point, TYPE_CODE_POINT, QUERY_FILTER_TYPE_POINT>;
using RectQueryFilter = NumericQueryFilter<Rect, TYPE_CODE_RECT, QUERY_FILTER_TYPE_RECT>;

}  // namespace korvel

#endif
