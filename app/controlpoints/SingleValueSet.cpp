/*
 * Serves one value both as an endless walk and as a byte stream. Iterators come from one shared
 * pool, whether made by CreateImplementation or by Clone, and hold just a pointer to the set's
 * value, so they must not outlive it. In the stream a little-endian 32-bit count stands before the
 * value's own flattened form.
 */
#include "app/controlpoints/SingleValueSet.h"

namespace vexo {

namespace {

class SingleValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation {
 public:
  void Start(const ControlPointValue* value) { _value = value; }

  ControlPointValueSetIteratorImplementationRef Clone() const override;

  // There is no position to advance, so a caller has to bound its own loop, for example by the
  // set's count.
  const ControlPointValue* GetNextValue() override { return _value; }

 private:
  const ControlPointValue* _value = nullptr;
};

korvel::ObjectPool<SingleValueSetIteratorImplementation>& GetSingleValueIteratorPool() {
  static korvel::ObjectPool<SingleValueSetIteratorImplementation> pool(100);
  return pool;
}

ControlPointValueSetIteratorImplementationRef SingleValueSetIteratorImplementation::Clone() const {
  SingleValueSetIteratorImplementation* c = GetSingleValueIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
  // The clone shares the pointer, not a copy of the value, so a later change to the value shows
  // through both iterators.
  c->_value = _value;
  return ControlPointValueSetIteratorImplementationRef(c);
}

}  // namespace

void SingleReferenceValueSet::SetAllTimeStamps(uint32 stamp) { _value->SetTimeStamp(stamp); }

ControlPointValueSetIteratorImplementationRef SingleReferenceValueSet::CreateImplementation()
    const {
  SingleValueSetIteratorImplementation* impl = GetSingleValueIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointValueSetIteratorImplementationRef();
  impl->Start(_value);
  return ControlPointValueSetIteratorImplementationRef(impl);
}

void SingleReferenceValueSet::Flatten(uint8* buffer) const {
  korvel::WriteLE32(buffer, _count);
  // The value starts right behind the 4 count bytes; the caller's buffer must hold FlattenedSize()
  // bytes.
  _value->Flatten(buffer + 4);
}

status_t SingleReferenceValueSet::Unflatten(const uint8*, uint32) { return korvel::B_ERROR; }

status_t SingleValueSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes < 4) {
    _own = ControlPointValue();
    return korvel::B_NO_ERROR;
  }
  _count = korvel::ReadLE32(buffer);
  return _own.Unflatten(buffer + 4, numBytes - 4);
}

}  // namespace vexo
