// Tuple.h: a fixed array of NumItems values of one type, with element access, copying and
// element-wise arithmetic. Points, rectangles, control-point addresses and statistics records are
// tuples.
#ifndef KORVEL_UTIL_TUPLE_H
#define KORVEL_UTIL_TUPLE_H

#include <cassert>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Tuple: a value type; copies are deep. Not locked. ItemType must be default-constructible,
// copyable and support the arithmetic operators that are used on the tuple.
template <int NumItems, typename ItemType>
class Tuple {
  static_assert(NumItems > 0, "a Tuple holds at least one item");

 public:
  // Every item is value-initialised (0 for numbers).
  Tuple() : items_() {}

  // Every item is a copy of fill.
  explicit Tuple(const ItemType& fill) {
    for (int i = 0; i < NumItems; i++) items_[i] = fill;
  }

  Tuple(const Tuple&) = default;
  Tuple& operator=(const Tuple&) = default;
  ~Tuple() = default;

  static constexpr int GetNumItems() { return NumItems; }

  // Element access; an index outside 0..NumItems-1 is a programming error.
  ItemType& operator[](int i) {
    assert(i >= 0 && i < NumItems && "Tuple index out of range");
    return items_[i];
  }
  const ItemType& operator[](int i) const {
    assert(i >= 0 && i < NumItems && "Tuple index out of range");
    return items_[i];
  }

  // Equality item by item with ItemType's operator== (for floats: floating-point equality).
  bool operator==(const Tuple& rhs) const {
    for (int i = 0; i < NumItems; i++) {
      if (!(items_[i] == rhs.items_[i])) return false;
    }
    return true;
  }
  bool operator!=(const Tuple& rhs) const { return !(*this == rhs); }

  // Element-wise arithmetic with another tuple of the same shape. Division by an item that is
  // zero is the caller's to avoid for integer item types.
  Tuple& operator+=(const Tuple& rhs) {
    for (int i = 0; i < NumItems; i++) items_[i] += rhs.items_[i];
    return *this;
  }
  Tuple& operator-=(const Tuple& rhs) {
    for (int i = 0; i < NumItems; i++) items_[i] -= rhs.items_[i];
    return *this;
  }
  Tuple& operator*=(const Tuple& rhs) {
    for (int i = 0; i < NumItems; i++) items_[i] *= rhs.items_[i];
    return *this;
  }
  Tuple& operator/=(const Tuple& rhs) {
    for (int i = 0; i < NumItems; i++) items_[i] /= rhs.items_[i];
    return *this;
  }

  // Every item scaled by one value.
  Tuple& operator*=(const ItemType& factor) {
    for (int i = 0; i < NumItems; i++) items_[i] *= factor;
    return *this;
  }
  Tuple& operator/=(const ItemType& divisor) {
    for (int i = 0; i < NumItems; i++) items_[i] /= divisor;
    return *this;
  }

  Tuple operator+(const Tuple& rhs) const { return Tuple(*this) += rhs; }
  Tuple operator-(const Tuple& rhs) const { return Tuple(*this) -= rhs; }
  Tuple operator*(const Tuple& rhs) const { return Tuple(*this) *= rhs; }
  Tuple operator/(const Tuple& rhs) const { return Tuple(*this) /= rhs; }
  Tuple operator*(const ItemType& factor) const { return Tuple(*this) *= factor; }
  Tuple operator/(const ItemType& divisor) const { return Tuple(*this) /= divisor; }
  Tuple operator-() const {
    Tuple result(*this);
    for (int i = 0; i < NumItems; i++) result.items_[i] = -items_[i];
    return result;
  }

 private:
  ItemType items_[NumItems];
};

}  // namespace korvel

#endif
