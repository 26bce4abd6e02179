/*
 * Yields the values that belong to accepted addresses, either from a value source walked in step
 * with the addresses or from a value filter asked per address. CreateImplementation joins the
 * parts into one pooled iterator, and counting and flattening run on it. Flattening first settles
 * a count, then writes no more than that count and the buffer allow, and pads any room left.
 * Reading bytes back turns the set into a plain value list.
 */
#include "app/controlpoints/FilterValueSet.h"

#include "app/controlpoints/ControlPointValueList.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"

namespace vexo {

namespace {

// Restart index, count limit and the value list's count.
constexpr uint32 kHeaderSize = 12;
constexpr uint8 kUnsetValueByte = 0;

// Walks the address and value iterators side by side. Any of the four parts may be empty, so each
// is tested before use.
class FilterValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation {
 public:
  void Start(const ControlPointAddressSetIteratorImplementationRef& addresses,
             const ControlPointValueSetIteratorImplementationRef& values,
             const AddressFilterRef& addressFilter, const ValueFilterRef& valueFilter) {
    _addresses = addresses;
    _values = values;
    _addressFilter = addressFilter;
    _valueFilter = valueFilter;
    // With neither values nor a value filter there is nothing to report, so the walk ends at the
    // first call.
    _ready = (values() || valueFilter());
  }

  ControlPointValueSetIteratorImplementationRef Clone() const override;

  const ControlPointValue* GetNextValue() override {
    if (!_ready) return nullptr;
    const ControlPointAddress* a = nullptr;
    const ControlPointValue* v = nullptr;
    if (_addressFilter()) {
      for (;;) {
        a = _addresses() ? _addresses->GetNextAddress() : nullptr;
        // The value advances for rejected addresses too; otherwise the pairs would drift apart.
        // With addresses A, B, C, values 1, 2, 3 and B rejected, the walk yields 1 and 3.
        v = _values() ? _values->GetNextValue() : nullptr;
        if (a == nullptr) return nullptr;
        if (_addressFilter->DoesAddressMatch(*a)) break;
      }
    } else {
      a = _addresses() ? _addresses->GetNextAddress() : nullptr;
      v = _values() ? _values->GetNextValue() : nullptr;
    }
    // Without an address source the values pass straight through. With just a value filter there
    // is no address to ask about, v is null and the walk ends.
    if (a == nullptr) return v;
    // The value filter wins over v. A null answer from it is passed on and reads as the end of the
    // walk to the callers here.
    return _valueFilter() ? _valueFilter->GetValueForAddress(*a) : v;
  }

  // Starting with empty parts releases the references and also clears _ready, so a reused iterator
  // yields nothing until it is started again.
  static void Recycle(FilterValueSetIteratorImplementation* impl, void*) {
    impl->Start(ControlPointAddressSetIteratorImplementationRef(),
                ControlPointValueSetIteratorImplementationRef(), AddressFilterRef(),
                ValueFilterRef());
  }

 private:
  ControlPointAddressSetIteratorImplementationRef _addresses;
  ControlPointValueSetIteratorImplementationRef _values;
  AddressFilterRef _addressFilter;
  ValueFilterRef _valueFilter;
  bool _ready = false;
};

korvel::ObjectPool<FilterValueSetIteratorImplementation>& GetFilterValueIteratorPool() {
  static korvel::ObjectPool<FilterValueSetIteratorImplementation> pool(
      100, FilterValueSetIteratorImplementation::Recycle);
  return pool;
}

ControlPointValueSetIteratorImplementationRef FilterValueSetIteratorImplementation::Clone() const {
  FilterValueSetIteratorImplementation* c = GetFilterValueIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
  ControlPointValueSetIteratorImplementationRef ref(c);
  ControlPointAddressSetIteratorImplementationRef addresses;
  ControlPointValueSetIteratorImplementationRef values;
  // Both positions have to be copied together to stay in step, so if either clone fails the whole
  // copy is given up.
  if (_addresses()) {
    addresses = _addresses->Clone();
    if (!addresses()) return ControlPointValueSetIteratorImplementationRef();
  }
  if (_values()) {
    values = _values->Clone();
    if (!values()) return ControlPointValueSetIteratorImplementationRef();
  }
  c->Start(addresses, values, _addressFilter, _valueFilter);
  c->_ready = _ready;
  return ref;
}

// Feeds a value list writer with copies of the walked values: a value filter may hand out the
// same storage for every answer, and the writer compares each value with the one before it.
class CopyingValueWriter {
 public:
  explicit CopyingValueWriter(uint8* buffer) : _writer(buffer) {}
  void AddValue(const ControlPointValue& v) {
    // Two slots used in turn keep the previous value intact while the writer compares the new one
    // with it: values 0, 1, 2 go to slots 0, 1, 0.
    ControlPointValue& slot = _copies[_next];
    _next ^= 1;
    slot = v;
    _writer.AddValue(slot);
  }
  uint32 GetNumBytes() const { return _writer.GetNumBytes(); }

 private:
  ControlPointValueListWriter _writer;
  ControlPointValue _copies[2];
  uint32 _next = 0;
};

}  // namespace

void FilterValueSet::SetFilter(const ControlPointAddressSetRef& addresses,
                               const AddressFilterRef& addressFilter,
                               const ControlPointValueSetRef& values) {
  _addresses = addresses;
  _addressFilter = addressFilter;
  _values = values;
  // A value filter left behind would take precedence over the new values in GetNextValue.
  _valueFilter.Reset();
}

void FilterValueSet::SetFilter(const ControlPointAddressSetRef& addresses,
                               const AddressFilterRef& addressFilter,
                               const ValueFilterRef& valueFilter) {
  _addresses = addresses;
  _addressFilter = addressFilter;
  _valueFilter = valueFilter;
  _values.Reset();
}

void FilterValueSet::Clear() {
  _addresses.Reset();
  _values.Reset();
  _addressFilter.Reset();
  _valueFilter.Reset();
}

status_t FilterValueSet::GetNumValues(uint32& out) const {
  if (!_addresses()) {
    if (!_values()) return korvel::B_ERROR;
    return _values->GetNumValues(out);
  }
  if (!_addressFilter()) {
    // Every address counts here, so its size answers without a walk and the values are not
    // consulted.
    out = _addresses->GetSize();
    return korvel::B_NO_ERROR;
  }
  // Which addresses pass is known only by asking the filter, so this costs a full walk. out is set
  // on success alone.
  ControlPointValueSetIterator iter;
  if (GetIterator(iter) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  uint32 n = 0;
  while (iter.GetNextValue() != nullptr) n++;
  out = n;
  return korvel::B_NO_ERROR;
}

ControlPointValueSetIteratorImplementationRef FilterValueSet::CreateImplementation() const {
  FilterValueSetIteratorImplementation* impl = GetFilterValueIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointValueSetIteratorImplementationRef();
  ControlPointValueSetIteratorImplementationRef ref(impl);
  // From here on the early returns hand back an unstarted iterator, which yields nothing; an empty
  // reference is returned only when the pool has no object to give.
  if (!_values() && !_valueFilter()) return ref;
  ControlPointAddressSetIterator addresses;
  ControlPointValueSetIterator values;
  if (_addresses() && _addresses->GetIterator(addresses) != korvel::B_NO_ERROR) return ref;
  if (_values() && _values->GetIterator(values) != korvel::B_NO_ERROR) return ref;
  // The iterator of an absent source was never filled, and GetNextValue checks for the empty part
  // that results.
  impl->Start(addresses.GetImplementation(), values.GetImplementation(), _addressFilter,
              _valueFilter);
  return ref;
}

uint32 FilterValueSet::GetFlattenCount(bool& refused) const {
  uint32 count = 0;
  refused = false;
  // A failed count is treated as an empty set and not as a refusal, so a cleared set flattens to a
  // valid empty list. Only exceeding the walk limit sets refused.
  if (GetNumValues(count) != korvel::B_NO_ERROR) return 0;
  if (count > kMaxAddressSetWalkSize) {
    refused = true;
    return 0;
  }
  return count;
}

uint32 FilterValueSet::FlattenedSize() const {
  bool refused = false;
  const uint32 count = GetFlattenCount(refused);
  // A null buffer makes the writer measure without storing. Sizes cannot be added up per value,
  // because the writer looks at each value's predecessor, so the same sequence as in
  // FlattenChecked is run through it.
  CopyingValueWriter counter(nullptr);
  ControlPointValueSetIterator iter;
  if (count > 0 && GetIterator(iter) == korvel::B_NO_ERROR) {
    for (uint32 n = 0; n < count; n++) {
      const ControlPointValue* v = iter.GetNextValue();
      if (v == nullptr) break;
      counter.AddValue(*v);
    }
  }
  return kHeaderSize + counter.GetNumBytes();
}

void FilterValueSet::Flatten(uint8* buffer) const { (void)FlattenChecked(buffer, FlattenedSize()); }

status_t FilterValueSet::FlattenChecked(uint8* buffer, uint32 numBytes) const {
  if (numBytes < kHeaderSize) return korvel::B_ERROR;
  bool refused = false;
  const uint32 count = GetFlattenCount(refused);
  // A restart index and count limit of -1 are written before the walk; the value count at offset 8
  // has to wait until the walk is over.
  korvel::WriteLE32(buffer, static_cast<uint32>(-1));
  korvel::WriteLE32(buffer + 4, static_cast<uint32>(-1));
  uint8* items = buffer + kHeaderSize;
  const uint32 budget = numBytes - kHeaderSize;
  // The probe sees each value before the writer does, so a value that would not fit is found out
  // before any of its bytes are stored. Both must receive the same values in the same order for
  // their sizes to agree.
  CopyingValueWriter probe(nullptr);
  CopyingValueWriter writer(items);
  uint32 written = 0;
  ControlPointValueSetIterator iter;
  if (count > 0 && GetIterator(iter) == korvel::B_NO_ERROR) {
    while (written < count) {
      const ControlPointValue* v = iter.GetNextValue();
      if (v == nullptr) break;
      probe.AddValue(*v);
      // With a budget of 10 and 8 bytes used, a value needing 4 brings the probe to 12 and stops
      // the loop; the writer stays at 8.
      if (probe.GetNumBytes() > budget) break;
      writer.AddValue(*v);
      written++;
    }
  }
  const uint32 used = writer.GetNumBytes();
  const bool exact = (written == count && used == budget && !refused);
  // Whatever the walk did, the bytes must read back as a value list of the count in its header:
  // the room left is filled with unset values, one byte each.
  const uint32 padding = budget - used;
  memset(items + used, kUnsetValueByte, padding);
  // Each padding byte counts as one value: three values in 8 of 10 bytes give 2 bytes of padding
  // and a header count of 5.
  korvel::WriteLE32(buffer + 8, written + padding);
  return exact ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

status_t FilterValueSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  ControlPointValueSetRef list =
      GetDefaultValueSetFactory().GetControlPointValueSet(LIST_VALUE_SET_TYPE_CODE);
  if (!list() || list->Unflatten(buffer, numBytes) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Runs after the list has been read, so bad bytes change nothing. The old addresses and filters
  // must go, or they would be applied to values that are already the filtered result.
  Clear();
  _values = list;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
