// ControlPointAddressSet.h: the interface of every set of control-point addresses, the iterator
// through which every consumer walks one, and the archive Message in which a set travels: what =
// the set's type code, one raw item "cpas" holding the set's flattened body.
//
// Ownership: sets are reference counted (ControlPointAddressSetRef); a set from the factory goes
// back to its pool when its last reference goes. An iterator implementation points at its set
// without owning it: the set must outlive the walk and must not change during it. Sets are not
// locked; one thread uses a set at a time.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTADDRESSSET_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTADDRESSSET_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/message/Message.h"
#include "korvel/util/FlatCountable.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Type codes of the address set classes.
constexpr uint32 LIST_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi1");
constexpr uint32 BLOCK_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi2");
constexpr uint32 TABLE_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi3");
constexpr uint32 MULTI_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi4");
constexpr uint32 INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi5");
constexpr uint32 SINGLE_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi6");
constexpr uint32 FILTER_ADDRESS_SET_TYPE_CODE = korvel::FourCC("csi7");

// Name of the raw field of the archive Message.
extern const char* const ADDRESS_SET_ARCHIVE_FIELD;  // "cpas"

// The most addresses any walk may yield: a set received from a peer must never make the
// receiver enumerate more than this.
constexpr uint32 kMaxAddressSetWalkSize = 0x100000;

// Multi sets nest at most this deep, counting the outermost, when they are read or walked.
constexpr uint32 kMaxAddressSetNestingDepth = 16;

class IControlPointAddressSetIteratorImplementation;
using ControlPointAddressSetIteratorImplementationRef =
    korvel::Ref<IControlPointAddressSetIteratorImplementation>;

// The position of one walk over one set. Each set class has its own implementation.
class IControlPointAddressSetIteratorImplementation : public korvel::RefCountable {
 public:
  ~IControlPointAddressSetIteratorImplementation() override = default;

  // A new, independent implementation at the same position; empty when none can be had.
  virtual ControlPointAddressSetIteratorImplementationRef Clone() const = 0;

  // The next address, or null when the walk is over. The pointer points into the set or into
  // this implementation and stays valid until the next call or until the set changes.
  virtual const ControlPointAddress* GetNextAddress() = 0;
};

// The value consumers hold: one reference to an implementation. Copies share the position.
class ControlPointAddressSetIterator {
 public:
  ControlPointAddressSetIterator() = default;

  // The next address, or null at the end or when no implementation is held.
  const ControlPointAddress* GetNextAddress() {
    return _impl() ? _impl->GetNextAddress() : nullptr;
  }

  const ControlPointAddressSetIteratorImplementationRef& GetImplementation() const { return _impl; }
  void SetImplementation(const ControlPointAddressSetIteratorImplementationRef& impl) {
    _impl = impl;
  }
  void Reset() { _impl.Reset(); }

 private:
  ControlPointAddressSetIteratorImplementationRef _impl;
};

class IControlPointAddressSet : public korvel::FlatCountable {
 public:
  ~IControlPointAddressSet() override = default;

  bool IsFixedSize() const override { return false; }

  // Fills msg with the archive: what = TypeCode(), "cpas" = one pooled byte buffer holding the
  // body. -1 when no buffer can be had, the field cannot be added, or the body does not come out
  // at the size measured (the field is then removed; the what code stays set).
  virtual status_t SaveToArchive(korvel::Message& msg) const;

  // Reads an archive: -1 and no change for another what code; no "cpas" field reads an empty
  // body; a "cpas" whose first item is not a byte buffer gives -1; otherwise Unflatten's result.
  // A body the class rejects may leave the set partly changed.
  virtual status_t SetFromArchive(const korvel::Message& msg);

  // The number of addresses; 0 when it does not fit 32 bits (block, indexed block).
  virtual uint32 GetSize() const = 0;

  // Prints "%s %p:  contains %lu addresses." then, unless the set is empty, " Addresses are:"
  // and each address on its own line (or "Error, couldn't get iterator!").
  virtual void PrintToStream() const;

  virtual void Clear() = 0;
  virtual const char* GetClassName() const = 0;

  // A fresh implementation positioned before the first address; empty when none can be had.
  // Consumers call GetIterator, which applies the walk limit.
  virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const = 0;

  // The number of addresses a walk would yield, computed in 64 bits and saturating at the
  // largest value instead of wrapping; the walk limit is checked against this, never against
  // GetSize, so that no 32-bit overflow lets a huge set through.
  virtual uint64 GetWalkSize() const { return GetSize(); }

  // Writes the body into buffer, which holds exactly numBytes bytes: 0 when the body filled it
  // exactly, -1 when it would not (nothing is written past numBytes; what was written reads back
  // as a valid body). The default measures FlattenedSize() again; classes whose body is computed
  // by callbacks write with a byte budget instead.
  virtual status_t FlattenChecked(uint8* buffer, uint32 numBytes) const;

  // Sets out to a new walk. A set of more than kMaxAddressSetWalkSize addresses is refused with
  // the error-level log line "%s::GetIterator:  AddressSet size (%lu) is too large to iterate
  // over, GetIterator() failing to avoid denial of service!\n"; that, or no implementation,
  // returns -1 with out unchanged.
  status_t GetIterator(ControlPointAddressSetIterator& out) const;
};

using ControlPointAddressSetRef = korvel::Ref<IControlPointAddressSet>;

// Adds a and b saturating at the largest 64-bit value; the size arithmetic of the walk limit.
inline uint64 SaturatingAdd64(uint64 a, uint64 b) {
  return (a > ~b) ? ~static_cast<uint64>(0) : a + b;
}
// Multiplies a and b saturating at the largest 64-bit value.
uint64 SaturatingMultiply64(uint64 a, uint64 b);

// An object pool of sets of class T that clears each set before caching it, so that a cached set
// never keeps its addresses (or the sets and buffers they reference) alive. Clear runs outside the
// pool's lock.
template <typename T>
class AddressObjectPool : public korvel::ObjectPool<T> {
 public:
  explicit AddressObjectPool(uint32 maxCacheSize) : korvel::ObjectPool<T>(maxCacheSize) {}

  void RecycleObject(void* obj) override {
    if (obj == nullptr) return;
    static_cast<T*>(static_cast<korvel::RefCountable*>(obj))->Clear();
    korvel::ObjectPool<T>::RecycleObject(obj);
  }
};

}  // namespace vexo

#endif
