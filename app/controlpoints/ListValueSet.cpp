/*
 * Stores values in order and hands out walks that can go on past the end of the list.
 * CreateImplementation binds a pooled walk state to the set, and GetNextValue then applies the
 * restart index and count limit that Start took over. The body is an 8-byte header with those two
 * settings, followed by the stored values, so repeats made by a walk are never written.
 */
#include "app/controlpoints/ListValueSet.h"

#include "app/controlpoints/ControlPointValueList.h"

namespace vexo {

namespace {

constexpr uint32 kHeaderSize = 8;

class ListValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation {
 public:
  // The settings are copied here, so changing them later does not affect a walk under way, while
  // the values are read live from the set. A null set gets a remaining count of 0 and yields
  // nothing.
  void Start(const ListValueSet* set) {
    _set = set;
    _position = 0;
    _restart = set ? set->GetRestartIndex() : -1;
    _remaining = set ? set->GetCountLimit() : 0;
  }

  ControlPointValueSetIteratorImplementationRef Clone() const override;

  const ControlPointValue* GetNextValue() override {
    if (_set == nullptr || _remaining == 0) return nullptr;
    const korvel::Queue<ControlPointValue>& values = _set->GetValues();
    const uint32 n = values.GetNumItems();
    if (n == 0) return nullptr;
    // A negative count means no limit and is left as it is. Counting it down would serve no
    // purpose and could overflow in a long walk.
    if (_remaining > 0) _remaining--;
    // Also true when the list has shrunk below the position during the walk, so the index below
    // stays in range.
    if (_position >= n) {
      // Worked in 64 bits so that a negative index is not turned into a large unsigned one. With
      // three values, -2 becomes 1, -9 becomes -6 and is raised to 0, and 7 is lowered to 2.
      int64 r = (_restart < 0) ? static_cast<int64>(_restart) + n : _restart;
      if (r < 0) r = 0;
      if (r > static_cast<int64>(n) - 1) r = n - 1;
      _position = static_cast<uint32>(r);
    }
    return &values[_position++];
  }

 private:
  const ListValueSet* _set = nullptr;
  uint32 _position = 0;
  int32 _restart = -1;
  int32 _remaining = 0;
};

korvel::ObjectPool<ListValueSetIteratorImplementation>& GetListValueIteratorPool() {
  static korvel::ObjectPool<ListValueSetIteratorImplementation> pool(100);
  return pool;
}

// Copies position, restart index and remaining count together, so the clone yields the same rest
// of the walk independently.
ControlPointValueSetIteratorImplementationRef ListValueSetIteratorImplementation::Clone() const {
  ListValueSetIteratorImplementation* c = GetListValueIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
  *c = *this;
  return ControlPointValueSetIteratorImplementationRef(c);
}

// Sets the flag for one scope, so that GetNumValues reports the list while the body is measured
// or written.
class FlatteningScope {
 public:
  explicit FlatteningScope(bool& flag) : _flag(flag) { _flag = true; }
  // Writes false and does not restore an earlier value, so two scopes on one flag must not
  // overlap.
  ~FlatteningScope() { _flag = false; }

 private:
  bool& _flag;
};

}  // namespace

ListValueSet::ListValueSet(uint32 n) { (void)_values.EnsureSize(n); }

ListValueSet::ListValueSet(const ControlPointValue& a) { (void)_values.AddTail(a); }

ListValueSet::ListValueSet(const ControlPointValue& a, const ControlPointValue& b) {
  (void)_values.AddTail(a);
  (void)_values.AddTail(b);
}

status_t ListValueSet::GetNumValues(uint32& out) const {
  out =
      (!_flattening && _countLimit >= 0) ? static_cast<uint32>(_countLimit) : _values.GetNumItems();
  return korvel::B_NO_ERROR;
}

void ListValueSet::Clear() {
  _values.Clear();
  _restartIndex = -1;
  _countLimit = -1;
}

// Each stored value is stamped once. Repeats in a walk point at the same entry and so show the
// same stamp.
void ListValueSet::SetAllTimeStamps(uint32 stamp) {
  for (uint32 i = 0; i < _values.GetNumItems(); i++) _values[i].SetTimeStamp(stamp);
}

ControlPointValueSetIteratorImplementationRef ListValueSet::CreateImplementation() const {
  ListValueSetIteratorImplementation* impl = GetListValueIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointValueSetIteratorImplementationRef();
  impl->Start(this);
  return ControlPointValueSetIteratorImplementationRef(impl);
}

uint32 ListValueSet::FlattenedSize() const {
  FlatteningScope scope(_flattening);
  return kHeaderSize + GetFlattenedControlPointValuesSize(_values);
}

void ListValueSet::Flatten(uint8* buffer) const {
  FlatteningScope scope(_flattening);
  // Negative settings travel as their unsigned bit pattern, -1 as 0xFFFFFFFF, and Unflatten casts
  // them back to int32.
  korvel::WriteLE32(buffer, static_cast<uint32>(_restartIndex));
  korvel::WriteLE32(buffer + 4, static_cast<uint32>(_countLimit));
  (void)FlattenControlPointValuesToBuffer(_values, buffer + kHeaderSize);
}

status_t ListValueSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  _values.Clear();
  // Must come before the subtraction below, which would wrap to a huge length for a body shorter
  // than the header.
  if (numBytes < kHeaderSize) {
    _restartIndex = -1;
    _countLimit = -1;
    return korvel::B_NO_ERROR;
  }
  _restartIndex = static_cast<int32>(korvel::ReadLE32(buffer));
  _countLimit = static_cast<int32>(korvel::ReadLE32(buffer + 4));
  return UnflattenControlPointValuesFromBuffer(_values, buffer + kHeaderSize,
                                               numBytes - kHeaderSize);
}

}  // namespace vexo
