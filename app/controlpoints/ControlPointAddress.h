// ControlPointAddress.h: the name of one control point of the mixer, eight signed 16-bit slots.
// A negative slot is a keyword token of the frames' keyword table, a non-negative slot an index
// counted from 0. Addresses are plain values: copied, compared, hashed and sorted by value, with
// no heap storage.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTADDRESS_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTADDRESS_H

#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"
#include "korvel/util/Tuple.h"

namespace vexo {

using korvel::int16;
using korvel::int32;
using korvel::int64;
using korvel::int8;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

class IAddressProtocolTranslator;

// Number of slots of every address.
constexpr int kControlPointAddressSlots = 8;

// The slots are the items of a korvel::Tuple (element access with operator[], copying); the
// flag is one more field outside the tuple.
class ControlPointAddress : public korvel::Tuple<kControlPointAddressSlots, int16> {
 public:
  // An all-zero address with flag 0.
  ControlPointAddress();

  // An address whose first slots are the given values and whose other slots are 0; flag 0.
  // (Input, Level, 3) is ControlPointAddress(-114, -94, 3).
  explicit ControlPointAddress(int16 s0, int16 s1 = 0, int16 s2 = 0, int16 s3 = 0, int16 s4 = 0,
                               int16 s5 = 0, int16 s6 = 0, int16 s7 = 0);

  // Slot access; index must be below kControlPointAddressSlots (asserted, as is operator[]).
  int16 GetSlot(uint32 index) const;
  void SetSlot(uint32 index, int16 value);

  // The byte carried with the address: copied with it, never compared, hashed, printed or
  // flattened. Every address that is created or parsed has flag 0.
  uint8 GetFlag() const { return _flag; }
  void SetFlag(uint8 flag) { _flag = flag; }

  // Slot-wise equality; the flag takes no part.
  bool operator==(const ControlPointAddress& other) const;
  bool operator!=(const ControlPointAddress& other) const { return !(*this == other); }

  // Sum of slot i times the i-th of 1, 1009, 1013, 1019, 1021, 1031, 1033, 1039 (32-bit wrap,
  // slots sign-extended). Hash tables keyed by address use it with operator==.
  uint32 HashCode() const;

  // Position of the last non-zero slot plus one; 0 for the all-zero address.
  uint32 GetSignificantLength() const;

  // Number of slots from slot 0 on that are negative (0 to 8).
  uint32 GetNumLeadingTokens() const;

  // True when both have the same number of leading tokens and those tokens are equal.
  bool CategoryMatches(const ControlPointAddress& other) const;

  // The order of address lists in tables: addresses of one kind sort by their second index
  // first and by their first index second. Returns -1, 0 or 1.
  int SmartCompare(const ControlPointAddress& other) const;

  // The order users expect: slot by slot, keywords (of the default translator) by their text,
  // keywords before numbers, numbers by value. Returns -1, 0 or 1.
  int UserFriendlyCompare(const ControlPointAddress& other) const;

  // UserFriendlyCompare of MakeIndicesPrimary() of both.
  int IndicesFirstUserFriendlyCompare(const ControlPointAddress& other) const;

  // Value of the n-th slot that is not negative (zero slots count), or defaultValue.
  int16 GetNthIndexValue(uint8 n, int16 defaultValue) const;

  // Position (0 to 7) of the n-th slot that is not negative, or -1.
  int32 GetNthIndexSlot(uint8 n) const;

  // A copy (flag included) in which every slot whose delta slot is non-zero becomes that delta
  // slot times multiplier, kept to 16 bits.
  ControlPointAddress GetDeltaOverlay(const ControlPointAddress& delta, uint32 multiplier) const;

  // All index slots (zero slots included) in order, then all token slots in order; flag 0.
  ControlPointAddress MakeIndicesPrimary() const;

  // The user-friendly order, each category keyword followed by its own index, over the first
  // numSlots slots (below 0: the significant length). A first token in -128 to -116 is a prefix
  // and stands alone. Flag 0, zeros after the emitted slots.
  ControlPointAddress ToUserFriendly(int32 numSlots) const;

  // Undoes ToUserFriendly: of the first numSlots slots (below 0: the significant length) the
  // negative ones in order, then the others in order; flag 0, zeros after them.
  ControlPointAddress FromUserFriendly(int32 numSlots) const;

  // Text form through the translator (the default translator when null). userFriendly adds 1
  // to every slot printed as a number; it does not reorder (see ToUserFriendly).
  korvel::String ToString(bool userFriendly = false,
                          const IAddressProtocolTranslator* translator = nullptr) const;

  // Parses the text form into this address through the translator (the default translator when
  // null); userFriendly subtracts 1 from every number. Returns 0, or -1 with this address left
  // unchanged.
  status_t FromString(const korvel::String& text, bool userFriendly,
                      const IAddressProtocolTranslator* translator = nullptr);

  // Writes "CPA %p: %s\n" (this object's location and ToString) to standard output.
  void PrintToStream(bool userFriendly = false,
                     const IAddressProtocolTranslator* translator = nullptr) const;

  // n above 0: slot i takes slot i+n and the last n slots become 0; n below 0 shifts right by
  // -n; a shift by 8 or more empties the address. The flag is kept.
  void ShiftValuesLeft(int32 n);

  // n above 0: slot i takes slot i-n and the first n slots become 0; n below 0 shifts left.
  void ShiftValuesRight(int32 n);

  // The process-wide NullAddressProtocolTranslator: every slot prints as a number.
  static const IAddressProtocolTranslator& GetNullTranslator();

  // The translator used when an operation is given none. Starts as the null translator; the
  // console's start-up stores the keyword translator here once, before any other thread runs.
  // The object pointed to must outlive every use; the pointer is never reset afterwards.
  static const IAddressProtocolTranslator* _defaultTranslator;

 private:
  uint8 _flag;
};

// The static all-zero address.
const ControlPointAddress& GetNullAddress();

// Plain lexicographic order of the eight slots as signed numbers, slot 0 most significant;
// -1, 0 or 1. The cookie is ignored. These are the functions handed to queue and table sorting.
int CompareControlPointAddresses(const ControlPointAddress& a, const ControlPointAddress& b,
                                 void* cookie);
int CompareControlPointAddressPointers(const ControlPointAddress* const& pa,
                                       const ControlPointAddress* const& pb, void* cookie);

// Tables keyed by pointers to addresses compare the addresses pointed to (found by
// argument-dependent lookup from korvel::Hashtable); the pointers must not be null.
inline bool HashtableKeysEqual(const ControlPointAddress* const& a,
                               const ControlPointAddress* const& b) {
  return *a == *b;
}
inline bool HashtableKeysEqual(ControlPointAddress* const& a, ControlPointAddress* const& b) {
  return *a == *b;
}

}  // namespace vexo

namespace korvel {

// ... and hash the addresses pointed to, not the pointers.
template <>
struct HashFunctor<const vexo::ControlPointAddress*, void> {
  uint32 operator()(const vexo::ControlPointAddress* key) const { return key->HashCode(); }
};
template <>
struct HashFunctor<vexo::ControlPointAddress*, void> {
  uint32 operator()(const vexo::ControlPointAddress* key) const { return key->HashCode(); }
};

}  // namespace korvel

#endif
