/*
 * Keeps an ordered list of addresses, hands out walks over it and converts it to and from the
 * compact address list. Reading, measuring and writing go through _walked, which points at the
 * set's own queue or at one the caller owns. CreateImplementation takes a pooled walk state and
 * binds it to the set by a plain pointer, so the set must outlive its walks.
 */
#include "app/controlpoints/ListAddressSet.h"

#include "app/controlpoints/ControlPointAddressList.h"

namespace vexo {

namespace {

class ListAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation {
 public:
  // Sets both fields, so a state reused from the pool keeps nothing of its former walk.
  void Start(const ListAddressSet* set) {
    _set = set;
    _next = 0;
  }

  ControlPointAddressSetIteratorImplementationRef Clone() const override;

  const ControlPointAddress* GetNextAddress() override {
    // The size is read again at each step, so addresses appended during a walk are still reached.
    // The result points into the walked queue and is not a copy.
    if (_set == nullptr || _next >= _set->GetSize()) return nullptr;
    return &_set->GetAddresses()[_next++];
  }

 private:
  const ListAddressSet* _set = nullptr;
  uint32 _next = 0;
};

korvel::ObjectPool<ListAddressSetIteratorImplementation>& GetListIteratorPool() {
  static korvel::ObjectPool<ListAddressSetIteratorImplementation> pool(100);
  return pool;
}

// The copy continues from the same position and then advances on its own. An empty reference means
// the pool gave no object.
ControlPointAddressSetIteratorImplementationRef ListAddressSetIteratorImplementation::Clone()
    const {
  ListAddressSetIteratorImplementation* c = GetListIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  c->_set = _set;
  c->_next = _next;
  return ControlPointAddressSetIteratorImplementationRef(c);
}

}  // namespace

ListAddressSet::ListAddressSet() : _walked(&_own) {}

ListAddressSet::ListAddressSet(uint32 n) : _walked(&_own) { (void)_own.EnsureSize(n); }

ListAddressSet::ListAddressSet(const ControlPointAddress& a) : _walked(&_own) {
  (void)_own.AddTail(a);
}

ListAddressSet::ListAddressSet(const ControlPointAddress& a, const ControlPointAddress& b)
    : _walked(&_own) {
  (void)_own.AddTail(a);
  (void)_own.AddTail(b);
}

// A null queue falls back to the own list, so _walked is never null.
ListAddressSet::ListAddressSet(korvel::Queue<ControlPointAddress>* callersQueue)
    : _walked(callersQueue ? callersQueue : &_own) {}

// Copying the pointer as it stands would leave the new set walking other's queue. It is aimed at
// the new set's own list instead.
ListAddressSet::ListAddressSet(const ListAddressSet& other)
    : IControlPointAddressSet(other), _own(*other._walked), _walked(&_own) {}

ListAddressSet& ListAddressSet::operator=(const ListAddressSet& other) {
  // Without this test, assigning a set over a caller's queue to itself would detach it from that
  // queue.
  if (&other != this) {
    _own = *other._walked;
    _walked = &_own;
  }
  return *this;
}

ControlPointAddressSetIteratorImplementationRef ListAddressSet::CreateImplementation() const {
  ListAddressSetIteratorImplementation* impl = GetListIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  impl->Start(this);
  return ControlPointAddressSetIteratorImplementationRef(impl);
}

uint32 ListAddressSet::FlattenedSize() const {
  return GetControlPointAddressesFlattenedSize(*_walked);
}

// No length is passed, so the buffer must hold FlattenedSize() bytes, measured while the list was
// the same.
void ListAddressSet::Flatten(uint8* buffer) const {
  (void)FlattenControlPointAddressesToBuffer(*_walked, buffer);
}

status_t ListAddressSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  // Unlike Clear(), this empties a caller's queue too, and the addresses read then land there.
  _walked->Clear();
  return UnflattenControlPointAddressesFromBuffer(*_walked, buffer, numBytes);
}

}  // namespace vexo
