/*
 * Implements a tagged value that holds one of nine payload types or nothing, plus a time stamp.
 * The type tag says which payload member is alive, and the setters, assignment and Unflatten
 * change it through ChangeType, which destroys the old member before constructing the new one.
 * Getters, comparison, arithmetic, hashing and text conversion switch on the same tag and fall
 * back to a neutral result when it does not fit. For the binary form a caller measures with
 * FlattenedSize, provides a buffer of that size, then calls Flatten; for a configuration the
 * measured size is remembered between the two calls.
 */
#include "app/controlpoints/ControlPointValue.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "app/controlpoints/WordTokenizer.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// The flattened type byte carries this bit when a time stamp follows it.
constexpr uint8 kTimeStampFlag = 0x40;

// FlattenedSize of a configuration whose archive cannot be built.
constexpr uint32 kUnmeasurableConfigSize = 4096;

// Size of the buffer the debug texts are formatted into.
constexpr size_t kDebugTextSize = 128;

constexpr uint32 kSlots = kControlPointAddressSlots;

// The archive of a configuration, built in a pooled message; an empty reference when memory
// runs out.
korvel::MessageRef BuildConfigArchive(const Config& config) {
  // An archive that was only partly written is dropped, so callers need a single IsValid test to
  // cover both a failed allocation and a failed save.
  korvel::MessageRef archive = korvel::GetMessageFromPool(0);
  if (archive.IsValid() && config.SaveToArchive(*archive) != korvel::B_NO_ERROR) archive.Reset();
  return archive;
}

// Keeps the low 16 bits and reads them as signed, so 32768 becomes -32768 and 90000 becomes 24464.
int16 WrapInt16(int32 v) { return static_cast<int16>(static_cast<uint16>(static_cast<uint32>(v))); }

// Two's-complement arithmetic on int32 or int64: the result wraps instead of overflowing.
template <typename T>
T WrapAdd(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Signed overflow is undefined in C++, while unsigned arithmetic is modulo a power of two. For
  // int32, 2147483647 + 1 therefore gives -2147483648.
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <typename T>
T WrapSub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // The same detour through unsigned: for int32, -2147483648 - 1 gives 2147483647.
  return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}
template <typename T>
T WrapMul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Works for int32 and int64, whose unsigned types are not promoted to a signed int before the
  // multiplication. A 16-bit type would be, and could overflow again.
  return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}
// Truncating quotient; a zero divisor leaves the dividend, and the one overflowing case wraps.
template <typename T>
T SafeDiv(T a, T b) {
  using U = std::make_unsigned_t<T>;
  if (b == 0) return a;
  // The lowest value divided by -1 has no signed result, and on some processors the division
  // traps. Negating in unsigned arithmetic returns the lowest value itself, and gives the ordinary
  // quotient for all others, such as 7 / -1 = -7.
  if (b == -1) return static_cast<T>(U{0} - static_cast<U>(a));
  return a / b;
}

// The built-in < promises no order between pointers to unrelated objects. std::less gives a
// consistent total order, which sorting needs.
bool PointerLess(const void* a, const void* b) { return std::less<const void*>()(a, b); }

// Where pointers are 64 bits wide the upper half is dropped, so two different objects can share a
// hash and equality has to settle the lookup.
uint32 PointerHash(const void* p) { return static_cast<uint32>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// The getters that return references need an object to refer to when the type does not match.
// These constants serve all values and outlive any single one.
const korvel::String ControlPointValue::_blankString;
const korvel::Point ControlPointValue::_blankPoint;
const korvel::MessageRef ControlPointValue::_blankMsg;
const ConfigRef ControlPointValue::_blankConfig;
const ControlPointAddress ControlPointValue::_blankAddress;

// An unset value has no live payload member, so there is nothing to construct here or to destroy
// later.
ControlPointValue::ControlPointValue() : _type(CPV_TYPE_UNSET), _timeStamp(0) {}

// The type must be unset before SetString runs, because ChangeType looks at it to decide what to
// destroy. A failed copy is not reported and leaves an empty string.
ControlPointValue::ControlPointValue(const char* text) : _type(CPV_TYPE_UNSET), _timeStamp(0) {
  (void)SetString(korvel::String(text));
}

// Starts as a valid unset value and then assigns. Without the initial type, the assignment would
// read an undefined tag and might destroy a payload that was never constructed.
ControlPointValue::ControlPointValue(const ControlPointValue& other)
    : korvel::Flattenable(other), _type(CPV_TYPE_UNSET), _timeStamp(0) {
  *this = other;
}

ControlPointValue::~ControlPointValue() { DestroyPayload(); }

// Ends the life of the payload member named by _type, for the types that are class objects. It
// leaves _type alone, so until a new payload is constructed the tag names a dead object; a caller
// that goes on using the value has to construct one at once.
void ControlPointValue::DestroyPayload() {
  switch (_type) {
    case CPV_TYPE_STRING:
      _payload.stringValue.~String();
      break;
    case CPV_TYPE_POINT:
      _payload.pointValue.~Point();
      break;
    case CPV_TYPE_MESSAGE:
      _payload.messageValue.~Ref<korvel::Message>();
      break;
    case CPV_TYPE_CONFIG:
      _payload.configValue.~Ref<Config>();
      break;
    case CPV_TYPE_ADDRESS:
      _payload.addressValue.~ControlPointAddress();
      break;
    default:
      break;
  }
}

// Expects storage without a live object. Class members are created with placement new, because
// plain assignment would run their operator= on bytes that hold no object. Each type starts at the
// value that IsDefaultValue recognises.
void ControlPointValue::ConstructPayload(uint8 t) {
  switch (t) {
    case CPV_TYPE_BOOL:
      _payload.boolValue = false;
      break;
    case CPV_TYPE_FLOAT:
      _payload.floatValue = 0.0f;
      break;
    case CPV_TYPE_INT32:
      _payload.int32Value = 0;
      break;
    case CPV_TYPE_INT64:
      _payload.int64Value = 0;
      break;
    case CPV_TYPE_STRING:
      new (&_payload.stringValue) korvel::String();
      break;
    case CPV_TYPE_POINT:
      new (&_payload.pointValue) korvel::Point();
      break;
    case CPV_TYPE_MESSAGE:
      new (&_payload.messageValue) korvel::MessageRef();
      break;
    case CPV_TYPE_CONFIG:
      new (&_payload.configValue) ConfigRef();
      break;
    case CPV_TYPE_ADDRESS:
      new (&_payload.addressValue) ControlPointAddress();
      break;
    default:
      break;
  }
}

void ControlPointValue::ChangeType(int t) {
  // Numbers outside the known types become unset, so the tag stays within the range that the
  // switches know.
  const uint8 newType =
      (t >= 0 && t < NUM_CPV_TYPES) ? static_cast<uint8>(t) : static_cast<uint8>(CPV_TYPE_UNSET);
  // With an unchanged type the payload keeps its old contents. That lets the setters simply assign
  // over it, and keeps arguments that refer to this value's own payload alive.
  if (newType == _type) return;
  // The order matters: DestroyPayload reads the old tag, so the tag may change only afterwards.
  DestroyPayload();
  _type = newType;
  ConstructPayload(newType);
}

// Unlike ChangeType, this also clears a value that already has the wanted type: an int32 of 7 set
// to the int32 default becomes 0. The time stamp stays as it was.
void ControlPointValue::SetToDefaultForValueType(uint8 t) {
  if (t < CPV_TYPE_BOOL || t >= NUM_CPV_TYPES) {
    ChangeType(CPV_TYPE_UNSET);
    return;
  }
  // Rebuilding the payload also resets a value that already had type t.
  DestroyPayload();
  _type = t;
  ConstructPayload(t);
}

ControlPointValue& ControlPointValue::operator=(const ControlPointValue& other) {
  // Self-assignment would otherwise hand the string's own text to SetFromString as its source.
  if (&other == this) return *this;
  _timeStamp = other._timeStamp;
  // From here on both payloads have the same live member, so the switch can copy member to member
  // without looking at the other tag again.
  ChangeType(other._type);
  switch (_type) {
    case CPV_TYPE_BOOL:
      _payload.boolValue = other._payload.boolValue;
      break;
    case CPV_TYPE_FLOAT:
      _payload.floatValue = other._payload.floatValue;
      break;
    case CPV_TYPE_INT32:
      _payload.int32Value = other._payload.int32Value;
      break;
    case CPV_TYPE_INT64:
      _payload.int64Value = other._payload.int64Value;
      break;
    case CPV_TYPE_STRING:
      // An assignment operator has no status to return. If the copy fails, the value keeps the
      // right type with an empty string instead of old text that belongs to neither value.
      if (_payload.stringValue.SetFromString(other._payload.stringValue) != korvel::B_NO_ERROR) {
        _payload.stringValue.SetCstr("");
      }
      break;
    case CPV_TYPE_POINT:
      _payload.pointValue = other._payload.pointValue;
      break;
    case CPV_TYPE_MESSAGE:
      // Copies the reference, not the message behind it, so both values then refer to the same
      // message. Configurations work the same way.
      _payload.messageValue = other._payload.messageValue;
      break;
    case CPV_TYPE_CONFIG:
      _payload.configValue = other._payload.configValue;
      break;
    case CPV_TYPE_ADDRESS:
      _payload.addressValue = other._payload.addressValue;
      break;
    default:
      break;
  }
  return *this;
}

// An unset value counts as default too. The time stamp is not considered, so a stamped zero is
// still a default value.
bool ControlPointValue::IsDefaultValue() const {
  switch (_type) {
    case CPV_TYPE_BOOL:
      return !_payload.boolValue;
    case CPV_TYPE_FLOAT:
      return _payload.floatValue == 0.0f;
    case CPV_TYPE_INT32:
      return _payload.int32Value == 0;
    case CPV_TYPE_INT64:
      return _payload.int64Value == 0;
    case CPV_TYPE_STRING:
      return _payload.stringValue.IsEmpty();
    case CPV_TYPE_POINT:
      return _payload.pointValue.x() == 0.0f && _payload.pointValue.y() == 0.0f;
    case CPV_TYPE_MESSAGE:
      return !_payload.messageValue.IsValid();
    case CPV_TYPE_CONFIG:
      return !_payload.configValue.IsValid();
    case CPV_TYPE_ADDRESS:
      return _payload.addressValue == GetNullAddress();
    default:
      return true;
  }
}

// This and the following getters do not convert between types: asking an int32 of 1 for its bool
// gives false. A caller that must tell a real value from the fallback has to check the type first.
bool ControlPointValue::GetBool() const {
  return (_type == CPV_TYPE_BOOL) ? _payload.boolValue : false;
}
float ControlPointValue::GetFloat() const {
  // The fallback is -1 here, not 0 as in the integer getters.
  return (_type == CPV_TYPE_FLOAT) ? _payload.floatValue : -1.0f;
}
int32 ControlPointValue::GetInt32() const {
  return (_type == CPV_TYPE_INT32) ? _payload.int32Value : 0;
}
int64 ControlPointValue::GetInt64() const {
  return (_type == CPV_TYPE_INT64) ? _payload.int64Value : 0;
}
// The reference points into this value or at a shared constant. A reference into the value ends
// with the next change of type, so callers that keep the text have to copy it.
const korvel::String& ControlPointValue::GetString() const {
  return (_type == CPV_TYPE_STRING) ? _payload.stringValue : _blankString;
}
const korvel::Point& ControlPointValue::GetPoint() const {
  return (_type == CPV_TYPE_POINT) ? _payload.pointValue : _blankPoint;
}
const korvel::MessageRef& ControlPointValue::GetMessage() const {
  return (_type == CPV_TYPE_MESSAGE) ? _payload.messageValue : _blankMsg;
}
const ConfigRef& ControlPointValue::GetConfig() const {
  return (_type == CPV_TYPE_CONFIG) ? _payload.configValue : _blankConfig;
}
const ControlPointAddress& ControlPointValue::GetAddress() const {
  return (_type == CPV_TYPE_ADDRESS) ? _payload.addressValue : _blankAddress;
}

// Like the other setters, switches the type first so that the payload member is alive before it is
// written. The time stamp is not touched.
void ControlPointValue::SetBool(bool b) {
  ChangeType(CPV_TYPE_BOOL);
  _payload.boolValue = b;
}
void ControlPointValue::SetFloat(float f) {
  ChangeType(CPV_TYPE_FLOAT);
  _payload.floatValue = f;
}
void ControlPointValue::SetInt32(int32 i) {
  ChangeType(CPV_TYPE_INT32);
  _payload.int32Value = i;
}
void ControlPointValue::SetInt64(int64 i) {
  ChangeType(CPV_TYPE_INT64);
  _payload.int64Value = i;
}
status_t ControlPointValue::SetString(const korvel::String& s) {
  ChangeType(CPV_TYPE_STRING);
  // When s is this value's own string, the type was already string, so ChangeType did nothing and
  // s is still alive. It also already holds the wanted text.
  if (&s == &_payload.stringValue) return korvel::B_NO_ERROR;
  if (_payload.stringValue.SetFromString(s) == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  // After a failure the value has become a string all the same; it is empty, and its former
  // contents are gone.
  _payload.stringValue.SetCstr("");
  return korvel::B_ERROR;
}
void ControlPointValue::SetPoint(const korvel::Point& p) {
  ChangeType(CPV_TYPE_POINT);
  _payload.pointValue = p;
}
void ControlPointValue::SetMessage(const korvel::MessageRef& m) {
  ChangeType(CPV_TYPE_MESSAGE);
  _payload.messageValue = m;
}
void ControlPointValue::SetConfig(const ConfigRef& c) {
  ChangeType(CPV_TYPE_CONFIG);
  _payload.configValue = c;
}
void ControlPointValue::SetAddress(const ControlPointAddress& a) {
  ChangeType(CPV_TYPE_ADDRESS);
  _payload.addressValue = a;
}

// Values of different types are never equal, even an int32 of 1 and an int64 of 1. The time stamp
// is ignored, so two values that differ only in age compare as equal.
bool ControlPointValue::operator==(const ControlPointValue& other) const {
  if (_type != other._type) return false;
  switch (_type) {
    case CPV_TYPE_UNSET:
      return true;
    case CPV_TYPE_BOOL:
      return _payload.boolValue == other._payload.boolValue;
    case CPV_TYPE_FLOAT:
      return _payload.floatValue == other._payload.floatValue;
    case CPV_TYPE_INT32:
      return _payload.int32Value == other._payload.int32Value;
    case CPV_TYPE_INT64:
      return _payload.int64Value == other._payload.int64Value;
    case CPV_TYPE_STRING:
      return _payload.stringValue == other._payload.stringValue;
    case CPV_TYPE_POINT:
      return _payload.pointValue == other._payload.pointValue;
    case CPV_TYPE_MESSAGE:
      return _payload.messageValue == other._payload.messageValue;
    case CPV_TYPE_CONFIG:
      return _payload.configValue == other._payload.configValue;
    case CPV_TYPE_ADDRESS:
      return _payload.addressValue == other._payload.addressValue;
    default:
      return false;
  }
}

bool ControlPointValue::operator<(const ControlPointValue& other) const {
  // Values of different types are ordered by type number alone, so a sorted list groups them by
  // type whatever their contents.
  if (_type != other._type) return _type < other._type;
  switch (_type) {
    case CPV_TYPE_BOOL:
      // False sorts before true; this is the only pair of bools for which the result is true.
      return !_payload.boolValue && other._payload.boolValue;
    case CPV_TYPE_FLOAT:
      return _payload.floatValue < other._payload.floatValue;
    case CPV_TYPE_INT32:
      return _payload.int32Value < other._payload.int32Value;
    case CPV_TYPE_INT64:
      return _payload.int64Value < other._payload.int64Value;
    case CPV_TYPE_STRING:
      return std::strcmp(_payload.stringValue.Cstr(), other._payload.stringValue.Cstr()) < 0;
    case CPV_TYPE_POINT: {
      const korvel::Point& a = _payload.pointValue;
      const korvel::Point& b = other._payload.pointValue;
      // Points are ordered by squared distance from the origin. The square root can be left out
      // because it would not change the order: (1, 2) gives 5 and comes before (3, 0) with 9.
      return (a.x() * a.x() + a.y() * a.y()) < (b.x() * b.x() + b.y() * b.y());
    }
    case CPV_TYPE_MESSAGE:
      // The order follows the objects' addresses, not their contents, so it holds within one run
      // but may differ in the next. A null reference takes part as a null pointer.
      return PointerLess(_payload.messageValue.GetItemPointer(),
                         other._payload.messageValue.GetItemPointer());
    case CPV_TYPE_CONFIG:
      return PointerLess(_payload.configValue.GetItemPointer(),
                         other._payload.configValue.GetItemPointer());
    case CPV_TYPE_ADDRESS:
      return CompareControlPointAddresses(_payload.addressValue, other._payload.addressValue,
                                          nullptr) < 0;
    default:
      return false;
  }
}

// Combines only values of the same type; otherwise the left side stays as it is and the caller is
// not told. Messages, configurations and unset values are also left unchanged, and the left side's
// time stamp is kept in every case.
ControlPointValue& ControlPointValue::operator+=(const ControlPointValue& other) {
  if (_type != other._type) return *this;
  switch (_type) {
    case CPV_TYPE_BOOL:
      // For bools, adding works as a logical OR: the result is true if either side was.
      if (other._payload.boolValue) _payload.boolValue = true;
      break;
    case CPV_TYPE_FLOAT:
      _payload.floatValue += other._payload.floatValue;
      break;
    case CPV_TYPE_INT32:
      _payload.int32Value = WrapAdd(_payload.int32Value, other._payload.int32Value);
      break;
    case CPV_TYPE_INT64:
      _payload.int64Value = WrapAdd(_payload.int64Value, other._payload.int64Value);
      break;
    case CPV_TYPE_STRING:
      _payload.stringValue += other._payload.stringValue;
      break;
    case CPV_TYPE_POINT: {
      const korvel::Point& o = other._payload.pointValue;
      korvel::Point& p = _payload.pointValue;
      // Both sums are computed before Set stores anything, so adding a value to itself works even
      // though p and o are then the same point.
      p.Set(p.x() + o.x(), p.y() + o.y());
      break;
    }
    case CPV_TYPE_ADDRESS:
      // Each slot is added on its own, with no carry into the next. The sum is formed as an int
      // and then cut to 16 bits, so 32767 + 1 gives -32768.
      for (uint32 i = 0; i < kSlots; i++) {
        _payload.addressValue[i] =
            WrapInt16(_payload.addressValue[i] + other._payload.addressValue[i]);
      }
      break;
    default:
      break;
  }
  return *this;
}

ControlPointValue& ControlPointValue::operator-=(const ControlPointValue& other) {
  if (_type != other._type) return *this;
  switch (_type) {
    case CPV_TYPE_BOOL:
      // Subtracting true clears the bool and subtracting false leaves it, so true minus true is
      // false and false minus true stays false.
      if (other._payload.boolValue) _payload.boolValue = false;
      break;
    case CPV_TYPE_FLOAT:
      _payload.floatValue -= other._payload.floatValue;
      break;
    case CPV_TYPE_INT32:
      _payload.int32Value = WrapSub(_payload.int32Value, other._payload.int32Value);
      break;
    case CPV_TYPE_INT64:
      _payload.int64Value = WrapSub(_payload.int64Value, other._payload.int64Value);
      break;
    case CPV_TYPE_STRING:
      // Subtracting a string from itself is handled apart, because both operands would be the same
      // object, being read while it is changed. The result is simply empty.
      if (&other == this) {
        _payload.stringValue.SetCstr("");
      } else {
        _payload.stringValue -= other._payload.stringValue;
      }
      break;
    case CPV_TYPE_POINT: {
      const korvel::Point& o = other._payload.pointValue;
      korvel::Point& p = _payload.pointValue;
      p.Set(p.x() - o.x(), p.y() - o.y());
      break;
    }
    case CPV_TYPE_ADDRESS:
      for (uint32 i = 0; i < kSlots; i++) {
        _payload.addressValue[i] =
            WrapInt16(_payload.addressValue[i] - other._payload.addressValue[i]);
      }
      break;
    default:
      break;
  }
  return *this;
}

// Strings take no part in multiplication and stay unchanged, in addition to the types that
// addition ignores.
ControlPointValue& ControlPointValue::operator*=(const ControlPointValue& other) {
  if (_type != other._type) return *this;
  switch (_type) {
    case CPV_TYPE_BOOL:
      // For bools, multiplying works as a logical AND: the result is true only if both sides were.
      if (!other._payload.boolValue) _payload.boolValue = false;
      break;
    case CPV_TYPE_FLOAT:
      _payload.floatValue *= other._payload.floatValue;
      break;
    case CPV_TYPE_INT32:
      _payload.int32Value = WrapMul(_payload.int32Value, other._payload.int32Value);
      break;
    case CPV_TYPE_INT64:
      _payload.int64Value = WrapMul(_payload.int64Value, other._payload.int64Value);
      break;
    case CPV_TYPE_POINT: {
      const korvel::Point& o = other._payload.pointValue;
      korvel::Point& p = _payload.pointValue;
      p.Set(p.x() * o.x(), p.y() * o.y());
      break;
    }
    case CPV_TYPE_ADDRESS:
      // The largest product of two slots, -32768 * -32768 = 1073741824, still fits in an int, so
      // only the final cut to 16 bits can lose anything: 300 * 300 = 90000 is stored as 24464.
      for (uint32 i = 0; i < kSlots; i++) {
        _payload.addressValue[i] =
            WrapInt16(_payload.addressValue[i] * other._payload.addressValue[i]);
      }
      break;
    default:
      break;
  }
  return *this;
}

// Bools and strings are left unchanged here. Integer types and address slots go through SafeDiv,
// so a zero divisor leaves the dividend: 7 / 0 stays 7.
ControlPointValue& ControlPointValue::operator/=(const ControlPointValue& other) {
  if (_type != other._type) return *this;
  switch (_type) {
    case CPV_TYPE_FLOAT:
      _payload.floatValue /= other._payload.floatValue;
      break;
    case CPV_TYPE_INT32:
      _payload.int32Value = SafeDiv(_payload.int32Value, other._payload.int32Value);
      break;
    case CPV_TYPE_INT64:
      _payload.int64Value = SafeDiv(_payload.int64Value, other._payload.int64Value);
      break;
    case CPV_TYPE_POINT: {
      const korvel::Point& o = other._payload.pointValue;
      korvel::Point& p = _payload.pointValue;
      p.Set(p.x() / o.x(), p.y() / o.y());
      break;
    }
    case CPV_TYPE_ADDRESS:
      // Unused slots of the divisor are zero and therefore leave the matching slots alone. -32768
      // / -1 gives 32768 in int32 arithmetic, which WrapInt16 turns back into -32768.
      for (uint32 i = 0; i < kSlots; i++) {
        _payload.addressValue[i] =
            WrapInt16(SafeDiv<int32>(_payload.addressValue[i], other._payload.addressValue[i]));
      }
      break;
    default:
      break;
  }
  return *this;
}

uint32 ControlPointValue::GetBits(float f) {
  uint32 bits;
  // Copying the bytes is the defined way to read a float's bit pattern; reading it through a cast
  // pointer would break the aliasing rules.
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

uint32 ControlPointValue::HashCode() const {
  // Seeds the hash with a different bit for each type, so an int32 of 0 and an int64 of 0 hash
  // differently. The time stamp is left out, as it is in operator==.
  uint32 hash = 1u << _type;
  switch (_type) {
    case CPV_TYPE_BOOL:
      hash += _payload.boolValue ? 1u : 0u;
      break;
    case CPV_TYPE_FLOAT:
      hash += GetBits(_payload.floatValue);
      break;
    case CPV_TYPE_INT32:
      hash += static_cast<uint32>(_payload.int32Value);
      break;
    case CPV_TYPE_INT64: {
      const uint64 v = static_cast<uint64>(_payload.int64Value);
      // Folds both halves together so that the upper 32 bits count too: 4294967301, which is 2^32
      // + 5, contributes 1 ^ 5 = 4.
      hash += static_cast<uint32>(v >> 32) ^ static_cast<uint32>(v);
      break;
    }
    case CPV_TYPE_STRING:
      hash += korvel::CStringHashFunc(_payload.stringValue.Cstr());
      break;
    case CPV_TYPE_POINT:
      hash += GetBits(_payload.pointValue.x()) + GetBits(_payload.pointValue.y());
      break;
    case CPV_TYPE_MESSAGE:
      // Hashes the object's address, so the result must not be stored or compared between runs.
      hash += PointerHash(_payload.messageValue.GetItemPointer());
      break;
    case CPV_TYPE_CONFIG:
      hash += PointerHash(_payload.configValue.GetItemPointer());
      break;
    case CPV_TYPE_ADDRESS:
      hash += _payload.addressValue.HashCode();
      break;
    default:
      break;
  }
  return hash;
}

// Writes the bare value without its type, so whoever reads the text back with SetValueFromString
// must supply the type. Messages and configurations give only a pointer for display, which cannot
// be read back.
korvel::String ControlPointValue::SaveValueToString() const {
  // The longest text formatted here is a point: the largest float takes 47 characters with its
  // sign and six decimals, so two and a comma need 95. ToString adds a nine-character prefix and
  // still fits. Strings and addresses bypass the buffer because their length has no such bound.
  char buf[kDebugTextSize];
  switch (_type) {
    case CPV_TYPE_BOOL:
      return korvel::String(_payload.boolValue ? "true" : "false");
    case CPV_TYPE_FLOAT:
      // Six decimals are kept, so a very small number such as 0.0000001 is saved as zero.
      std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(_payload.floatValue));
      break;
    case CPV_TYPE_INT32:
      // The cast makes the argument match %li on platforms where int32 is a plain int.
      std::snprintf(buf, sizeof(buf), "%li", static_cast<long>(_payload.int32Value));
      break;
    case CPV_TYPE_INT64:
      std::snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(_payload.int64Value));
      break;
    case CPV_TYPE_STRING:
      return _payload.stringValue;
    case CPV_TYPE_POINT:
      std::snprintf(buf, sizeof(buf), "%f,%f", static_cast<double>(_payload.pointValue.x()),
                    static_cast<double>(_payload.pointValue.y()));
      break;
    case CPV_TYPE_MESSAGE:
      std::snprintf(buf, sizeof(buf), "msg=%p",
                    static_cast<const void*>(_payload.messageValue.GetItemPointer()));
      break;
    case CPV_TYPE_CONFIG:
      std::snprintf(buf, sizeof(buf), "cfg=%p",
                    static_cast<const void*>(_payload.configValue.GetItemPointer()));
      break;
    case CPV_TYPE_ADDRESS:
      return _payload.addressValue.ToString();
    default:
      return korvel::String("null");
  }
  return korvel::String(buf);
}

// Reports no errors: text that cannot be read gives the type's zero, null or empty value, and an
// unknown type gives an unset value. The time stamp stays as it was.
void ControlPointValue::SetValueFromString(const korvel::String& text, int t) {
  const korvel::String trimmed = text.Trim();
  switch (t) {
    case CPV_TYPE_BOOL: {
      const korvel::String lower = text.ToLowerCase();
      // A 't' in either case or a '1' anywhere makes the value true. So "true", "T" and "1" are
      // true, while "false", "0" and empty text are false.
      SetBool(lower.IndexOf('t') >= 0 || lower.IndexOf('1') >= 0);
      break;
    }
    case CPV_TYPE_FLOAT:
      // Reads as far as the text looks like a number, so "3.5 dB" gives 3.5, and text with no
      // number at its start gives 0.
      SetFloat(static_cast<float>(std::strtod(trimmed.Cstr(), nullptr)));
      break;
    case CPV_TYPE_INT32:
      // Only the low 32 bits of the parsed number are kept, so "4294967297" becomes 1.
      SetInt32(static_cast<int32>(std::strtoll(trimmed.Cstr(), nullptr, 10)));
      break;
    case CPV_TYPE_INT64:
      SetInt64(static_cast<int64>(std::strtoll(trimmed.Cstr(), nullptr, 10)));
      break;
    case CPV_TYPE_STRING:
      (void)SetString(text);
      break;
    case CPV_TYPE_POINT: {
      // Coordinates missing from the text stay 0: "5" gives (5, 0). Words after the second are
      // ignored.
      float xy[2] = {0.0f, 0.0f};
      // Comma and space both separate, so the "%f,%f" text from SaveValueToString reads back, as
      // does "1.5, -2".
      WordTokenizer words(trimmed.Cstr(), ", ");
      const char* start;
      uint32 length;
      for (int i = 0; i < 2 && words.GetNextWord(start, length); i++) {
        // strtod stops at the separator that ends the word.
        xy[i] = static_cast<float>(std::strtod(start, nullptr));
      }
      SetPoint(korvel::Point(xy[0], xy[1]));
      break;
    }
    case CPV_TYPE_MESSAGE:
      // Text cannot carry a message, so the value takes the type with a null reference.
      // Configurations are treated the same way.
      SetMessage(korvel::MessageRef());
      break;
    case CPV_TYPE_CONFIG:
      SetConfig(ConfigRef());
      break;
    case CPV_TYPE_ADDRESS: {
      ControlPointAddress a;
      // Reads numbers as stored, counting from zero, which matches the plain ToString used when
      // saving. Text with an unknown word gives the null address.
      if (a.FromString(trimmed, false) != korvel::B_NO_ERROR) a = ControlPointAddress();
      SetAddress(a);
      break;
    }
    default:
      ChangeType(CPV_TYPE_UNSET);
      break;
  }
}

// Text for logs: a letter in brackets names the type before the value. Unlike SaveValueToString,
// the result is not meant to be parsed.
korvel::String ControlPointValue::ToString() const {
  char buf[kDebugTextSize];
  switch (_type) {
    case CPV_TYPE_UNSET:
      return korvel::String("unset");
    case CPV_TYPE_BOOL:
      std::snprintf(buf, sizeof(buf), "value(b)=%i", _payload.boolValue ? 1 : 0);
      break;
    case CPV_TYPE_FLOAT:
      std::snprintf(buf, sizeof(buf), "value(f)=%f", static_cast<double>(_payload.floatValue));
      break;
    case CPV_TYPE_INT32:
      std::snprintf(buf, sizeof(buf), "value(i)=%li", static_cast<long>(_payload.int32Value));
      break;
    case CPV_TYPE_INT64:
      std::snprintf(buf, sizeof(buf), "value(L)=%lli", static_cast<long long>(_payload.int64Value));
      break;
    case CPV_TYPE_STRING:
      return korvel::String("value(s)=") + _payload.stringValue;
    case CPV_TYPE_POINT:
      std::snprintf(buf, sizeof(buf), "value(p)=%f,%f",
                    static_cast<double>(_payload.pointValue.x()),
                    static_cast<double>(_payload.pointValue.y()));
      break;
    case CPV_TYPE_MESSAGE:
      std::snprintf(buf, sizeof(buf), "value(m)=%p",
                    static_cast<const void*>(_payload.messageValue.GetItemPointer()));
      break;
    case CPV_TYPE_CONFIG:
      std::snprintf(buf, sizeof(buf), "value(c)=%p",
                    static_cast<const void*>(_payload.configValue.GetItemPointer()));
      break;
    case CPV_TYPE_ADDRESS:
      // Eight long keywords do not fit the fixed buffer, so the address text is appended whole.
      return korvel::String("value(a)=") + _payload.addressValue.ToString();
    default:
      std::snprintf(buf, sizeof(buf), "type=%u???", static_cast<unsigned>(_type));
      break;
  }
  return korvel::String(buf);
}

// Prints the contents of a message or configuration, which ToString shows only as a pointer. All
// other types go through ToString.
void ControlPointValue::PrintToStream() const {
  std::printf("ControlPointValue %p: ", static_cast<const void*>(this));
  switch (_type) {
    case CPV_TYPE_MESSAGE:
      std::printf("value(m)=%s\n", _payload.messageValue.IsValid() ? "" : "<null>");
      if (_payload.messageValue.IsValid()) _payload.messageValue->PrintToStream();
      break;
    case CPV_TYPE_CONFIG:
      std::printf("value(c)=%s\n", _payload.configValue.IsValid() ? "" : "<null>");
      if (_payload.configValue.IsValid()) _payload.configValue->PrintToStream();
      break;
    default:
      std::printf("%s\n", ToString().Cstr());
      break;
  }
}

// Counts the bytes after the header. A null message or configuration takes none, so its flattened
// form is the header alone.
uint32 ControlPointValue::PayloadFlattenedSize() const {
  switch (_type) {
    case CPV_TYPE_BOOL:
      return 1;
    case CPV_TYPE_FLOAT:
    case CPV_TYPE_INT32:
      return 4;
    case CPV_TYPE_INT64:
    case CPV_TYPE_POINT:
      return 8;
    case CPV_TYPE_STRING:
      return _payload.stringValue.FlattenedSize();
    case CPV_TYPE_MESSAGE:
      return _payload.messageValue.IsValid() ? _payload.messageValue->FlattenedSize() : 0;
    case CPV_TYPE_CONFIG: {
      if (!_payload.configValue.IsValid()) return 0;
      const korvel::MessageRef archive = BuildConfigArchive(*_payload.configValue);
      return archive.IsValid() ? archive->FlattenedSize() : 0;
    }
    case CPV_TYPE_ADDRESS:
      // Two bytes for each of the eight slots, 16 in all. The address's flag is not written.
      return 2 * kSlots;
    default:
      return 0;
  }
}

// The header is the type byte, plus four bytes for a nonzero time stamp. An int32 thus takes 5
// bytes, or 9 with a stamp, and an address 17 or 21.
uint32 ControlPointValue::FlattenedSize() const {
  const uint32 header = (_timeStamp != 0) ? 5 : 1;
  if (_type == CPV_TYPE_CONFIG && _payload.configValue.IsValid()) {
    // A configuration has no size of its own, so the whole archive is built just to measure it.
    // This makes the call costly compared with the other types.
    const korvel::MessageRef archive = BuildConfigArchive(*_payload.configValue);
    if (!archive.IsValid()) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                      "ControlPointValue:  couldn't determine flattened size for config!!!\n");
      // Remembers what the caller was told, header included, because Flatten has no size argument
      // and needs this number if it cannot build the archive.
      _reportedConfigSize = kUnmeasurableConfigSize;
      return kUnmeasurableConfigSize;
    }
    _reportedConfigSize = header + archive->FlattenedSize();
    return _reportedConfigSize;
  }
  return header + PayloadFlattenedSize();
}

// The buffer must hold at least the number of bytes that FlattenedSize returned, since nothing
// here checks its length. Numbers are written in little-endian order whatever the platform.
void ControlPointValue::Flatten(uint8* buffer) const {
  uint8* p = buffer;
  // A zero stamp means that there is none and is not written, so the reader restores it as 0 from
  // the missing flag bit.
  if (_timeStamp != 0) {
    *p++ = static_cast<uint8>(_type | kTimeStampFlag);
    korvel::WriteLE32(p, _timeStamp);
    p += 4;
  } else {
    *p++ = _type;
  }
  switch (_type) {
    case CPV_TYPE_BOOL:
      *p = _payload.boolValue ? 1 : 0;
      break;
    case CPV_TYPE_FLOAT:
      korvel::WriteLEFloat(p, _payload.floatValue);
      break;
    case CPV_TYPE_INT32:
      korvel::WriteLE32(p, static_cast<uint32>(_payload.int32Value));
      break;
    case CPV_TYPE_INT64:
      korvel::WriteLE64(p, static_cast<uint64>(_payload.int64Value));
      break;
    case CPV_TYPE_STRING:
      _payload.stringValue.Flatten(p);
      break;
    case CPV_TYPE_POINT:
      _payload.pointValue.Flatten(p);
      break;
    case CPV_TYPE_MESSAGE:
      if (_payload.messageValue.IsValid()) _payload.messageValue->Flatten(p);
      break;
    case CPV_TYPE_CONFIG: {
      if (!_payload.configValue.IsValid()) break;
      // Builds the archive a second time, so the configuration must not change between
      // FlattenedSize and this call, or the bytes written may no longer match the buffer.
      const korvel::MessageRef archive = BuildConfigArchive(*_payload.configValue);
      if (archive.IsValid()) {
        archive->Flatten(p);
      } else {
        // Out of memory: zero-fill what the caller set aside (the fallback size, or the size an
        // earlier FlattenedSize measured), never a fixed amount that could run past its buffer.
        const uint32 used = static_cast<uint32>(p - buffer);
        if (_reportedConfigSize > used) std::memset(p, 0, _reportedConfigSize - used);
      }
      break;
    }
    case CPV_TYPE_ADDRESS:
      for (uint32 i = 0; i < kSlots; i++) {
        korvel::WriteLE16(p + 2 * i, static_cast<uint16>(_payload.addressValue[i]));
      }
      break;
    default:
      break;
  }
}

// For callers that do not need to know where the value ended; the count is dropped.
status_t ControlPointValue::Unflatten(const uint8* buffer, uint32 numBytes) {
  uint32 numBytesUsed;
  return Unflatten(buffer, numBytes, numBytesUsed);
}

// Reads the form that Flatten writes. The lengths of fixed-size payloads are checked before a
// setter runs, and larger payloads are parsed into temporaries first, so a buffer that is too
// short or malformed leaves this value as it was. numBytesUsed is written only on success.
status_t ControlPointValue::Unflatten(const uint8* buffer, uint32 numBytes, uint32& numBytesUsed) {
  if (numBytes == 0) return korvel::B_ERROR;
  uint8 type = buffer[0];
  uint32 offset = 1;
  uint32 timeStamp = 0;
  if (type & kTimeStampFlag) {
    if (numBytes < 5) return korvel::B_ERROR;
    timeStamp = korvel::ReadLE32(buffer + 1);
    offset = 5;
    // The flag must be removed before the range check and the switch, since the remaining bits
    // alone name the type.
    type = static_cast<uint8>(type & ~kTimeStampFlag);
  }
  if (type >= NUM_CPV_TYPES) return korvel::B_ERROR;

  const uint8* p = buffer + offset;
  // Cannot go below zero: the checks above have made sure that numBytes covers the 1-byte or
  // 5-byte header.
  const uint32 remaining = numBytes - offset;
  uint32 payloadSize = 0;
  switch (type) {
    case CPV_TYPE_UNSET:
      ChangeType(CPV_TYPE_UNSET);
      break;
    case CPV_TYPE_BOOL:
      if (remaining < 1) return korvel::B_ERROR;
      // Flatten writes 0 or 1, but any nonzero byte is accepted as true.
      SetBool(p[0] != 0);
      payloadSize = 1;
      break;
    case CPV_TYPE_FLOAT:
      if (remaining < 4) return korvel::B_ERROR;
      SetFloat(korvel::ReadLEFloat(p));
      payloadSize = 4;
      break;
    case CPV_TYPE_INT32:
      if (remaining < 4) return korvel::B_ERROR;
      SetInt32(static_cast<int32>(korvel::ReadLE32(p)));
      payloadSize = 4;
      break;
    case CPV_TYPE_INT64:
      if (remaining < 8) return korvel::B_ERROR;
      SetInt64(static_cast<int64>(korvel::ReadLE64(p)));
      payloadSize = 8;
      break;
    case CPV_TYPE_STRING: {
      korvel::String s;
      // The remaining length bounds the read, so the text need not end in a NUL within the buffer.
      if (s.SetCstr(reinterpret_cast<const char*>(p), remaining) != korvel::B_NO_ERROR ||
          SetString(s) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      payloadSize = s.FlattenedSize();  // its NUL may lie past the end of the buffer
      break;
    }
    case CPV_TYPE_POINT: {
      korvel::Point point;
      if (point.Unflatten(p, remaining) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      SetPoint(point);
      payloadSize = korvel::Point::kFlattenedSize;
      break;
    }
    case CPV_TYPE_MESSAGE: {
      korvel::MessageRef message;
      // No bytes after the header means a null message, matching Flatten, which writes none for
      // it. The only sign is that the buffer ends there, so numBytes must not include data that
      // follows the value.
      if (remaining > 0) {
        message = korvel::GetMessageFromPool(0);
        if (!message.IsValid() || message->Unflatten(p, remaining) != korvel::B_NO_ERROR) {
          return korvel::B_ERROR;
        }
        // The consumed length is taken as the size the parsed message would flatten to, not as a
        // count from the parser.
        payloadSize = message->FlattenedSize();
      }
      SetMessage(message);
      break;
    }
    case CPV_TYPE_CONFIG: {
      ConfigRef config;
      if (remaining > 0) {
        korvel::MessageRef archive = korvel::GetMessageFromPool(0);
        if (!archive.IsValid() || archive->Unflatten(p, remaining) != korvel::B_NO_ERROR) {
          return korvel::B_ERROR;
        }
        // The configuration is built apart and handed to the value only once SetFromArchive has
        // succeeded, so a rejected archive does not replace the current payload.
        config.SetRef(korvel::TryNew<Config>());
        if (!config.IsValid()) {
          KORVEL_WARN_OUT_OF_MEMORY;
          return korvel::B_ERROR;
        }
        if (config->SetFromArchive(*archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
        payloadSize = archive->FlattenedSize();
      }
      SetConfig(config);
      break;
    }
    case CPV_TYPE_ADDRESS: {
      // All 16 bytes are required even when the last slots are zero, because Flatten always writes
      // every slot.
      if (remaining < 2 * kSlots) return korvel::B_ERROR;
      ControlPointAddress a;
      for (uint32 i = 0; i < kSlots; i++) {
        a[i] = static_cast<int16>(korvel::ReadLE16(p + 2 * i));
      }
      SetAddress(a);
      payloadSize = 2 * kSlots;
      break;
    }
    default:
      return korvel::B_ERROR;
  }
  // Stored last, after every failure exit, so a failed read keeps the old time stamp. On success
  // it also clears an earlier stamp when the data carries none.
  _timeStamp = timeStamp;
  // Clamped because a string's size counts its NUL: "abc" at the end of a buffer without one
  // measures 4, but only 3 bytes were there to use.
  numBytesUsed = offset + ((payloadSize < remaining) ? payloadSize : remaining);
  return korvel::B_NO_ERROR;
}

// The Make functions build a value of a given type in one expression, where converting
// constructors would leave the choice between int32, float and bool to overload rules. The time
// stamp of the result is 0.
ControlPointValue MakeBoolValue(bool b) {
  ControlPointValue v;
  v.SetBool(b);
  return v;
}

ControlPointValue MakeFloatValue(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

ControlPointValue MakeInt32Value(int32 i) {
  ControlPointValue v;
  v.SetInt32(i);
  return v;
}

ControlPointValue MakeInt64Value(int64 i) {
  ControlPointValue v;
  v.SetInt64(i);
  return v;
}

// If memory runs out the result is still a string value, but an empty one; the status is dropped.
ControlPointValue MakeStringValue(const char* text) {
  ControlPointValue v;
  (void)v.SetString(korvel::String(text));
  return v;
}

ControlPointValue MakeStringValue(const korvel::String& text) {
  ControlPointValue v;
  (void)v.SetString(text);
  return v;
}

}  // namespace vexo
