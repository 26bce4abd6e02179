// SingleValueSet.h: value sets that yield one value for every address ('cvi4'):
// SingleReferenceValueSet points at a value owned elsewhere, SingleValueSet holds its own.
#ifndef VEXO_CONTROLPOINTS_SINGLEVALUESET_H
#define VEXO_CONTROLPOINTS_SINGLEVALUESET_H

#include "app/controlpoints/ControlPointValueSet.h"

namespace vexo {

class SingleReferenceValueSet : public IControlPointValueSet {
 public:
  // value (not owned) must outlive the set; the declared count is 1. SetAllTimeStamps writes
  // its time stamp.
  explicit SingleReferenceValueSet(ControlPointValue* value) : _value(value) {}

  const ControlPointValue& GetValue() const { return *_value; }

  // The declared count: how many values flattening and printing take (default 1); the walk
  // yields the value without end whatever it says.
  uint32 GetCount() const { return _count; }
  void SetCount(uint32 count) { _count = count; }

  status_t GetNumValues(uint32& out) const override {
    out = _count;
    return korvel::B_NO_ERROR;
  }
  const char* GetClassName() const override { return "SingleReferenceValueSet"; }
  // The count back to 1; the value is left as it is.
  void Clear() override { _count = 1; }
  void SetAllTimeStamps(uint32 stamp) override;
  // Yields the value at every call, never ending.
  ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

  // Body: the declared count (uint32), then the value's flattened form.
  uint32 TypeCode() const override { return SINGLE_VALUE_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override { return 4 + _value->FlattenedSize(); }
  void Flatten(uint8* buffer) const override;
  // Always -1: there is no value of its own to fill.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 protected:
  // The value the set reports; for a SingleValueSet always its own.
  ControlPointValue* _value;
  uint32 _count = 1;
};

class SingleValueSet : public SingleReferenceValueSet {
 public:
  // An unset value with time stamp 0.
  SingleValueSet() : SingleReferenceValueSet(&_own) {}
  explicit SingleValueSet(const ControlPointValue& v) : SingleReferenceValueSet(&_own), _own(v) {}
  SingleValueSet(const SingleValueSet& other) : SingleReferenceValueSet(&_own), _own(other._own) {
    _count = other._count;
  }
  SingleValueSet& operator=(const SingleValueSet& other) {
    _own = other._own;
    _count = other._count;
    return *this;
  }

  ControlPointValue& GetOwnValue() { return _own; }
  void SetValue(const ControlPointValue& v) { _own = v; }

  const char* GetClassName() const override { return "SingleValueSet"; }
  void SetAllTimeStamps(uint32 stamp) override { _own.SetTimeStamp(stamp); }
  // 4 bytes or more: the count from the first 4 and the value from the rest (the value's status).
  // Fewer: the value unset, the count kept, and 0.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  ControlPointValue _own;
};

using SingleValueSetRef = korvel::Ref<SingleValueSet>;

}  // namespace vexo

#endif
