// ControlPointValueSet.h: the interface of every ordered run of control-point values, its
// iterator, and the archive Message in which a value set travels: what = the set's type code, one
// raw item "cpvs" holding the set's flattened body.
//
// A value set travels beside an address set: a consumer walks both iterators in step, the n-th
// value belonging to the n-th address, and stops when either ends. A value set may yield more
// values than GetNumValues declares (a list whose last value repeats, a single value), so that
// one value covers any number of addresses; GetNumValues bounds flattening and printing.
//
// Ownership: sets are reference counted (ControlPointValueSetRef); a set from the factory goes
// back to its pool when its last reference goes. An iterator points at its set without owning it:
// the set must outlive its iterators and must not change while they are in use. Not locked.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTVALUESET_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTVALUESET_H

#include "app/controlpoints/ControlPointValue.h"
#include "korvel/message/Message.h"
#include "korvel/util/FlatCountable.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Type codes of the value set classes.
constexpr uint32 LIST_VALUE_SET_TYPE_CODE = korvel::FourCC("cvi1");
constexpr uint32 TABLE_VALUE_SET_TYPE_CODE = korvel::FourCC("cvi2");
constexpr uint32 MULTI_VALUE_SET_TYPE_CODE = korvel::FourCC("cvi3");
constexpr uint32 SINGLE_VALUE_SET_TYPE_CODE = korvel::FourCC("cvi4");
constexpr uint32 FILTER_VALUE_SET_TYPE_CODE = korvel::FourCC("cvi5");

// Name of the raw field of the archive Message.
extern const char* const VALUE_SET_ARCHIVE_FIELD;  // "cpvs"

// Multi value sets nest at most this deep, counting the outermost, when they are read.
constexpr uint32 kMaxValueSetNestingDepth = 16;

class IControlPointValueSetIteratorImplementation;
using ControlPointValueSetIteratorImplementationRef =
    korvel::Ref<IControlPointValueSetIteratorImplementation>;

// The position of one walk over one value set.
class IControlPointValueSetIteratorImplementation : public korvel::RefCountable {
 public:
  ~IControlPointValueSetIteratorImplementation() override = default;

  // A new, independent state at the same position; empty when none can be had.
  virtual ControlPointValueSetIteratorImplementationRef Clone() const = 0;

  // The next value, or null at the end. The value belongs to the set (or a set or filter it
  // refers to) and stays valid while that is unchanged.
  virtual const ControlPointValue* GetNextValue() = 0;
};

// The value consumers hold: one reference to a state. Copies share the position.
class ControlPointValueSetIterator {
 public:
  ControlPointValueSetIterator() = default;

  const ControlPointValue* GetNextValue() { return _impl() ? _impl->GetNextValue() : nullptr; }

  const ControlPointValueSetIteratorImplementationRef& GetImplementation() const { return _impl; }
  void SetImplementation(const ControlPointValueSetIteratorImplementationRef& impl) {
    _impl = impl;
  }
  void Reset() { _impl.Reset(); }

 private:
  ControlPointValueSetIteratorImplementationRef _impl;
};

class IControlPointValueSet : public korvel::FlatCountable {
 public:
  ~IControlPointValueSet() override = default;

  // Fills msg (an empty Message) with the archive: what = TypeCode(), "cpvs" = one pooled byte
  // buffer holding the body. -1 when no buffer can be had, the field cannot be added, or the
  // body does not come out at the size measured (then "cpvs" is absent).
  virtual status_t SaveToArchive(korvel::Message& msg) const;

  // Reads an archive: -1 and no change for another what code; no "cpvs" reads an empty body; a
  // "cpvs" that is not raw data gives -1; otherwise Unflatten's result.
  virtual status_t SetFromArchive(const korvel::Message& msg);

  bool IsFixedSize() const override { return false; }

  // The declared number of values; -1 when the set cannot tell.
  virtual status_t GetNumValues(uint32& out) const = 0;
  virtual const char* GetClassName() const = 0;

  // "%s %p: ", then "Contains %lu values:\n" and each value up to the declared count, or the
  // unknown-count line, or "Couldn't iterate over the values!".
  virtual void PrintToStream() const;

  virtual void Clear() = 0;
  // Gives every value the set owns or refers to the time stamp.
  virtual void SetAllTimeStamps(uint32 stamp) = 0;
  // A fresh state before the first value; empty when none can be made.
  virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const = 0;

  // Writes the body into buffer, which holds exactly numBytes bytes: 0 when the body filled it
  // exactly, -1 when it would not (nothing is written past numBytes; what was written reads back
  // as a valid body). The default measures FlattenedSize() again; classes whose body is computed
  // by callbacks write with a byte budget instead.
  virtual status_t FlattenChecked(uint8* buffer, uint32 numBytes) const;

  // Sets out to a new walk; -1 with out unchanged when no state can be made. Value sets have no
  // size limit: a walk is bounded by the address set it is paired with.
  status_t GetIterator(ControlPointValueSetIterator& out) const;
};

using ControlPointValueSetRef = korvel::Ref<IControlPointValueSet>;

// An object pool of value sets of class T that clears each set before caching it.
template <typename T>
class ValueObjectPool : public korvel::ObjectPool<T> {
 public:
  explicit ValueObjectPool(uint32 maxCacheSize = 100) : korvel::ObjectPool<T>(maxCacheSize) {}

  void RecycleObject(void* obj) override {
    if (obj == nullptr) return;
    static_cast<T*>(static_cast<korvel::RefCountable*>(obj))->Clear();
    korvel::ObjectPool<T>::RecycleObject(obj);
  }
};

}  // namespace vexo

#endif
