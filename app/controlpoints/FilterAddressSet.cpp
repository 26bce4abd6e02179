/*
 * Shows the addresses of a source set that pass a filter, without copying them.
 * CreateImplementation wraps the source's own walk in a pooled iterator that skips rejected
 * addresses; counting and flattening both run on that walk. Reading bytes back replaces source and
 * filter with a plain list. SetFilter is the one place that changes the source or the filter,
 * which keeps the cached size in line with them.
 */
#include "app/controlpoints/FilterAddressSet.h"

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"

namespace vexo {

namespace {

// Pulls addresses from the source's iterator and passes on the accepted ones. An iterator that was
// never started has no source and ends at once, which is how an empty or refused walk is
// expressed.
class FilterAddressSetIteratorImplementation
    : public IControlPointAddressSetIteratorImplementation {
 public:
  void Start(const ControlPointAddressSetIteratorImplementationRef& source,
             const AddressFilterRef& filter) {
    _source = source;
    _filter = filter;
  }

  ControlPointAddressSetIteratorImplementationRef Clone() const override;

  const ControlPointAddress* GetNextAddress() override {
    if (!_source()) return nullptr;
    for (const ControlPointAddress* a = _source->GetNextAddress(); a;
         a = _source->GetNextAddress()) {
      // Without a filter every address is accepted.
      if (!_filter() || _filter->DoesAddressMatch(*a)) return a;
    }
    return nullptr;
  }

  // Drops both references, so an iterator resting in the pool keeps no source or filter alive.
  static void Recycle(FilterAddressSetIteratorImplementation* impl, void*) {
    impl->Start(ControlPointAddressSetIteratorImplementationRef(), AddressFilterRef());
  }

 private:
  ControlPointAddressSetIteratorImplementationRef _source;
  AddressFilterRef _filter;
};

// Stands between the class and Clone because the pool needs the complete class and Clone needs the
// pool.
korvel::ObjectPool<FilterAddressSetIteratorImplementation>& GetFilterIteratorPool() {
  static korvel::ObjectPool<FilterAddressSetIteratorImplementation> pool(
      100, FilterAddressSetIteratorImplementation::Recycle);
  return pool;
}

ControlPointAddressSetIteratorImplementationRef FilterAddressSetIteratorImplementation::Clone()
    const {
  FilterAddressSetIteratorImplementation* c = GetFilterIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  // The reference takes charge of the object before anything can fail, so the early return below
  // does not leak it.
  ControlPointAddressSetIteratorImplementationRef ref(c);
  if (_source()) {
    // The source's iterator holds the position, so it must be cloned too; sharing it would make
    // the copy and the original steal addresses from one another. The filter can be shared.
    ControlPointAddressSetIteratorImplementationRef clone = _source->Clone();
    if (!clone()) return ControlPointAddressSetIteratorImplementationRef();
    c->Start(clone, _filter);
  }
  return ref;
}

}  // namespace

void FilterAddressSet::SetFilter(const ControlPointAddressSetRef& source,
                                 const AddressFilterRef& filter) {
  _source = source;
  _filter = filter;
  // -1 marks the size as not counted; 0 is a valid count and could not serve as the marker.
  _cachedSize = -1;
}

uint32 FilterAddressSet::GetSize() const {
  if (_cachedSize >= 0) return static_cast<uint32>(_cachedSize);
  uint32 size = 0;
  if (!_filter()) {
    size = _source() ? _source->GetSize() : 0;
  } else {
    ControlPointAddressSetIterator iter;
    if (GetIterator(iter) == korvel::B_NO_ERROR) {
      while (iter.GetNextAddress() != nullptr) size++;
    }
  }
  // A source's size above the int32 range is not kept; it is asked again next time.
  if (size <= 0x7FFFFFFF) _cachedSize = static_cast<int32>(size);
  return size;
}

uint64 FilterAddressSet::GetWalkSize() const {
  if (!_source()) return 0;
  // A filtered walk yields no more than the source's, and counting it needs the source's walk.
  return _source->GetWalkSize();
}

ControlPointAddressSetIteratorImplementationRef FilterAddressSet::CreateImplementation() const {
  FilterAddressSetIteratorImplementation* impl = GetFilterIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  ControlPointAddressSetIteratorImplementationRef ref(impl);
  ControlPointAddressSetIterator source;
  // When the source refuses its walk the iterator goes back unstarted and yields nothing, rather
  // than the call failing.
  if (_source() && _source->GetIterator(source) == korvel::B_NO_ERROR) {
    impl->Start(source.GetImplementation(), _filter);
  }
  return ref;
}

uint32 FilterAddressSet::FlattenedSize() const {
  // The body starts with a four-byte address count, so an empty set still takes 4 bytes.
  uint64 size = 4;
  ControlPointAddressSetIterator iter;
  if (GetIterator(iter) == korvel::B_NO_ERROR) {
    for (const ControlPointAddress* a = iter.GetNextAddress(); a; a = iter.GetNextAddress()) {
      size += GetCompactAddressFlattenedSize(*a);
    }
  }
  return static_cast<uint32>(size);
}

void FilterAddressSet::Flatten(uint8* buffer) const {
  (void)FlattenChecked(buffer, FlattenedSize());
}

status_t FilterAddressSet::FlattenChecked(uint8* buffer, uint32 numBytes) const {
  if (numBytes < 4) return korvel::B_ERROR;
  ControlPointAddressSetIterator iter;
  const bool walkable = (GetIterator(iter) == korvel::B_NO_ERROR);
  const uint32 count = walkable ? GetSize() : 0;
  uint32 written = 0;
  uint32 offset = 4;
  bool overflow = false;
  for (const ControlPointAddress* a = iter.GetNextAddress(); a && written < count;
       a = iter.GetNextAddress()) {
    const uint32 len = GetCompactAddressFlattenedSize(*a);
    // offset starts at 4 and grows by lengths that fit, so it stays within numBytes and the
    // subtraction cannot wrap.
    if (len > numBytes - offset) {
      overflow = true;
      break;
    }
    offset += FlattenCompactAddress(*a, buffer + offset);
    written++;
  }
  const bool more = overflow || (written == count && iter.GetNextAddress() != nullptr);
  // The count goes in after the walk, when the number of addresses really written is known, so a
  // walk cut short still leaves a header that matches its list.
  korvel::WriteLE32(buffer, written);
  // The reader ignores bytes after the last address, so a shortfall only needs zeros.
  if (offset < numBytes) memset(buffer + offset, 0, numBytes - offset);
  // A refused source gives count 0 and would pass for an empty set in a four-byte buffer; this
  // turns it into an error.
  const bool sourceRefused = _source() && !walkable;
  return (written == count && !more && offset == numBytes && !sourceRefused) ? korvel::B_NO_ERROR
                                                                             : korvel::B_ERROR;
}

status_t FilterAddressSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  ControlPointAddressSetRef list =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
  if (!list() || list->Unflatten(buffer, numBytes) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Reached after the list has been read in full, so bad bytes leave the old source, filter and
  // cached size in place. The list already holds just the accepted addresses and needs no filter.
  SetFilter(list, AddressFilterRef());
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
