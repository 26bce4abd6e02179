// SingleAddressSet.h: sets of exactly one address ('csi6'), for the many operations that act on
// one control point: SingleReferenceAddressSet points at an address owned elsewhere,
// SingleAddressSet holds its own.
#ifndef VEXO_CONTROLPOINTS_SINGLEADDRESSSET_H
#define VEXO_CONTROLPOINTS_SINGLEADDRESSSET_H

#include "app/controlpoints/ControlPointAddressSet.h"

namespace vexo {

class SingleReferenceAddressSet : public IControlPointAddressSet {
 public:
  // address (not owned) must outlive the set.
  explicit SingleReferenceAddressSet(const ControlPointAddress* address) : _address(address) {}

  const ControlPointAddress& GetAddress() const { return *_address; }

  uint32 GetSize() const override { return 1; }
  // Nothing to clear: the address belongs to someone else.
  void Clear() override {}
  const char* GetClassName() const override { return "SingleReferenceAddressSet"; }
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  // Body: the compact address list holding the one address.
  uint32 TypeCode() const override { return SINGLE_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // Always -1: there is no address of its own to fill.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 protected:
  const ControlPointAddress* _address;
};

class SingleAddressSet : public SingleReferenceAddressSet {
 public:
  // The all-zero address.
  SingleAddressSet() : SingleReferenceAddressSet(&_own) {}
  explicit SingleAddressSet(const ControlPointAddress& a)
      : SingleReferenceAddressSet(&_own), _own(a) {}
  SingleAddressSet(const SingleAddressSet& other)
      : SingleReferenceAddressSet(&_own), _own(other._own) {}
  SingleAddressSet& operator=(const SingleAddressSet& other) {
    _own = other._own;
    return *this;
  }

  void SetAddress(const ControlPointAddress& a) { _own = a; }

  // The address's slots to 0.
  void Clear() override;
  const char* GetClassName() const override { return "SingleAddressSet"; }
  // Takes the first address of the compact list (slots and flag); an empty or malformed body
  // gives the all-zero address. Always 0.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  ControlPointAddress _own;
};

using SingleAddressSetRef = korvel::Ref<SingleAddressSet>;

}  // namespace vexo

#endif
