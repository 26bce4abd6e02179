// FilterValueSet.h: the values that go with the addresses a filter accepts ('cvi5'): taken from a
// value source walked in step with the address source, or supplied for each accepted address by
// a value filter. Flattened or archived, it becomes the plain list of the values it shows.
#ifndef VEXO_CONTROLPOINTS_FILTERVALUESET_H
#define VEXO_CONTROLPOINTS_FILTERVALUESET_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/controlpoints/FilterAddressSet.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Supplies the value to report for an address, implemented by the mixer control server.
class IValueFilter : public korvel::RefCountable {
 public:
  ~IValueFilter() override = default;
  // The value for address, or null; the value belongs to the filter and stays valid until the
  // next call.
  virtual const ControlPointValue* GetValueForAddress(const ControlPointAddress& address) const = 0;
};

using ValueFilterRef = korvel::Ref<IValueFilter>;

// Holds either a value source or a value filter, never both. Sources and filters are shared by
// reference and must not change while a walk runs.
class FilterValueSet : public IControlPointValueSet {
 public:
  FilterValueSet() = default;

  // Stores the three references and drops the value filter.
  void SetFilter(const ControlPointAddressSetRef& addresses, const AddressFilterRef& addressFilter,
                 const ControlPointValueSetRef& values);
  // Stores the three references and drops the value source.
  void SetFilter(const ControlPointAddressSetRef& addresses, const AddressFilterRef& addressFilter,
                 const ValueFilterRef& valueFilter);

  // Without an address source the value source's count (-1 without one); without an address
  // filter the address source's size; with one, the number of values a full walk yields.
  status_t GetNumValues(uint32& out) const override;
  const char* GetClassName() const override { return "FilterValueSet"; }
  // Drops all four references.
  void Clear() override;
  // Nothing: the values belong to the sources and filters.
  void SetAllTimeStamps(uint32) override {}
  // Yields nothing unless the set has a value source or a value filter and every source it has
  // can be walked.
  ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

  // Body: a list set's body with restart index and count limit -1 and the GetNumValues values the
  // set yields.
  uint32 TypeCode() const override { return FILTER_VALUE_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // Writes at most the count it measured, never past numBytes; -1 (the bytes then hold a valid
  // list, padded with unset values) when the walk disagrees with that count or the buffer size,
  // or when the count exceeds kMaxAddressSetWalkSize (then the list is empty).
  status_t FlattenChecked(uint8* buffer, uint32 numBytes) const override;
  // Reads the bytes into a new list value set from the default factory and makes it the value
  // source, with no address source and no filters; -1 and no change when that fails.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  // The count that flattening writes: GetNumValues, or 0 when that fails or exceeds the walk
  // limit (refused is then set).
  uint32 GetFlattenCount(bool& refused) const;

  ControlPointAddressSetRef _addresses;
  ControlPointValueSetRef _values;
  AddressFilterRef _addressFilter;
  ValueFilterRef _valueFilter;
};

using FilterValueSetRef = korvel::Ref<FilterValueSet>;

}  // namespace vexo

#endif
