// FilterAddressSet.h: a view of the addresses of a source set that a predicate accepts ('csi7').
// Nothing is copied while the view is used; flattened or archived, it becomes the plain list of
// what it shows, so the receiver needs neither the source nor the predicate.
#ifndef VEXO_CONTROLPOINTS_FILTERADDRESSSET_H
#define VEXO_CONTROLPOINTS_FILTERADDRESSSET_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// The predicate, implemented by the mixer control server.
class IAddressFilter : public korvel::RefCountable {
 public:
  ~IAddressFilter() override = default;
  // True keeps the address.
  virtual bool DoesAddressMatch(const ControlPointAddress& address) const = 0;
};

using AddressFilterRef = korvel::Ref<IAddressFilter>;

// The source and the filter are shared by reference and must not change while a walk runs.
class FilterAddressSet : public IControlPointAddressSet {
 public:
  FilterAddressSet() = default;

  // Stores both (either may be empty) and forgets the counted size.
  void SetFilter(const ControlPointAddressSetRef& source, const AddressFilterRef& filter);
  const ControlPointAddressSetRef& GetSource() const { return _source; }
  const AddressFilterRef& GetFilter() const { return _filter; }

  // Without a filter the source's size (0 without a source); with one, the number of addresses a
  // full walk yields, counted once and kept until SetFilter or Unflatten.
  uint32 GetSize() const override;
  uint64 GetWalkSize() const override;
  // SetFilter with an empty source and filter.
  void Clear() override { SetFilter(ControlPointAddressSetRef(), AddressFilterRef()); }
  const char* GetClassName() const override { return "FilterAddressSet"; }
  // The source's walk, filtered; yields nothing without a source or when the source's walk is
  // refused.
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  // Body: the compact address list of every address the set yields.
  uint32 TypeCode() const override { return FILTER_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // Writes at most the count it put in the header and never past numBytes; -1 (the bytes then
  // hold a valid shorter list) when the walk disagrees with that count or the buffer size, or
  // when the source cannot be walked.
  status_t FlattenChecked(uint8* buffer, uint32 numBytes) const override;
  // Reads the bytes into a new list set from the default factory and makes it the source, with no
  // filter; -1 and no change when that fails.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  ControlPointAddressSetRef _source;
  AddressFilterRef _filter;
  mutable int32 _cachedSize = -1;
};

using FilterAddressSetRef = korvel::Ref<FilterAddressSet>;

}  // namespace vexo

#endif
