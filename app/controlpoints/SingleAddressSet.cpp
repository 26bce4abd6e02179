/*
 * Serves a single address through the general address set interface. The base class works through
 * a pointer for walking and flattening, and the owning class points it at its own member, so both
 * share that code. A walk is a pooled object holding the address pointer until it is handed out.
 */
#include "app/controlpoints/SingleAddressSet.h"

#include "app/controlpoints/ControlPointAddressList.h"

namespace vexo {

namespace {

class SingleAddressSetIteratorImplementation
    : public IControlPointAddressSetIteratorImplementation {
 public:
  void Start(const ControlPointAddress* address) { _address = address; }

  ControlPointAddressSetIteratorImplementationRef Clone() const override;

  // Handing out the address clears the pointer, so the second call returns null; a clone taken
  // after the first call is likewise at its end.
  const ControlPointAddress* GetNextAddress() override {
    const ControlPointAddress* a = _address;
    _address = nullptr;
    return a;
  }

 private:
  const ControlPointAddress* _address = nullptr;
};

korvel::ObjectPool<SingleAddressSetIteratorImplementation>& GetSingleIteratorPool() {
  static korvel::ObjectPool<SingleAddressSetIteratorImplementation> pool(100);
  return pool;
}

ControlPointAddressSetIteratorImplementationRef SingleAddressSetIteratorImplementation::Clone()
    const {
  SingleAddressSetIteratorImplementation* c = GetSingleIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  c->_address = _address;
  return ControlPointAddressSetIteratorImplementationRef(c);
}

}  // namespace

ControlPointAddressSetIteratorImplementationRef SingleReferenceAddressSet::CreateImplementation()
    const {
  SingleAddressSetIteratorImplementation* impl = GetSingleIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  // Passes the pointer itself, so the address must outlive the walk.
  impl->Start(_address);
  return ControlPointAddressSetIteratorImplementationRef(impl);
}

uint32 SingleReferenceAddressSet::FlattenedSize() const {
  return 4 + GetCompactAddressFlattenedSize(*_address);
}

void SingleReferenceAddressSet::Flatten(uint8* buffer) const {
  // Writes a list count of 1 ahead of the address, the 4 extra bytes in FlattenedSize.
  korvel::WriteLE32(buffer, 1);
  (void)FlattenCompactAddress(*_address, buffer + 4);
}

status_t SingleReferenceAddressSet::Unflatten(const uint8*, uint32) { return korvel::B_ERROR; }

void SingleAddressSet::Clear() {
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) _own[i] = 0;
}

status_t SingleAddressSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  // Reads into a separate list first: from a body of three addresses only the first is kept.
  korvel::Queue<ControlPointAddress> scratch;
  if (UnflattenControlPointAddressesFromBuffer(scratch, buffer, numBytes) == korvel::B_NO_ERROR &&
      scratch.HasItems()) {
    _own = scratch[0];
  } else {
    Clear();
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
