// ControlPointValue.h: the value of one control point: a tagged value of one of ten types with an
// optional 32-bit time stamp, its text forms and its flattened form 'cpvv'.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTVALUE_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTVALUE_H

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/message/Message.h"
#include "korvel/util/Flattenable.h"
#include "korvel/util/Point.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

// Type code of the flattened form: FourCC("cpvv").
constexpr uint32 CONTROL_POINT_VALUE_TYPE_CODE = 0x63707676;

// Value types; the numbers travel in the flattened form.
enum : uint8 {
  CPV_TYPE_UNSET = 0,
  CPV_TYPE_BOOL,
  CPV_TYPE_FLOAT,
  CPV_TYPE_INT32,
  CPV_TYPE_STRING,
  CPV_TYPE_POINT,
  CPV_TYPE_MESSAGE,
  CPV_TYPE_CONFIG,
  CPV_TYPE_ADDRESS,
  CPV_TYPE_INT64,
  NUM_CPV_TYPES
};

// Scalar, point and address payloads live inside the value, so sets of values need no heap
// block per value; strings use the string's inline buffer for short texts. Message and
// configuration payloads are shared references: copying a value shares the object. A value is
// not locked; each belongs to one thread at a time (the shared objects' counts are atomic).
//
// Typed reads never fail: reading as another type than the value holds gives that type's
// fallback (false, -1.0, 0, the empty string, (0,0), no message, no configuration, the all-zero
// address, 0).
class ControlPointValue : public korvel::Flattenable {
 public:
  // Unset, time stamp 0.
  ControlPointValue();
  // A string value, time stamp 0.
  explicit ControlPointValue(const char* text);
  ControlPointValue(const ControlPointValue& other);
  ~ControlPointValue() override;

  // Copies time stamp, type and payload (message and configuration by reference, address with
  // its flag). A string that cannot be copied for want of memory leaves an empty string.
  ControlPointValue& operator=(const ControlPointValue& other);

  uint8 GetType() const { return _type; }
  uint32 GetTimeStamp() const { return _timeStamp; }
  void SetTimeStamp(uint32 stamp) { _timeStamp = stamp; }

  // Releases the old payload (a string or point destroyed, a reference dropped) and makes the
  // value of type t. String, point, message, configuration and address payloads start empty or
  // zero; bool, float, int32 and int64 payloads are left for the caller to store next. A type
  // outside 0 to 9 makes the value unset. The same type changes nothing.
  void ChangeType(int t);

  // ChangeType, then the type's default (false, 0.0, 0, empty, (0,0), none, all zero, 0); a
  // number outside 1 to 9 makes the value unset.
  void SetToDefaultForValueType(uint8 t);

  // True when the payload equals its type's default (an address by its slots only); always
  // true for unset.
  bool IsDefaultValue() const;

  // Typed reads with the fallbacks above.
  bool GetBool() const;
  float GetFloat() const;
  int32 GetInt32() const;
  int64 GetInt64() const;
  const korvel::String& GetString() const;
  const korvel::Point& GetPoint() const;
  const korvel::MessageRef& GetMessage() const;
  const ConfigRef& GetConfig() const;
  const ControlPointAddress& GetAddress() const;

  // Typed writes: the value takes the type and the payload; the time stamp is kept.
  void SetBool(bool b);
  void SetFloat(float f);
  void SetInt32(int32 i);
  void SetInt64(int64 i);
  // -1 (the value then holds an empty string) when the text cannot be copied.
  status_t SetString(const korvel::String& s);
  void SetPoint(const korvel::Point& p);
  void SetMessage(const korvel::MessageRef& m);
  void SetConfig(const ConfigRef& c);
  void SetAddress(const ControlPointAddress& a);

  // Same type and equal payload (floats numerically, strings by bytes, messages and
  // configurations by identity, addresses by slots). The time stamp is not compared.
  bool operator==(const ControlPointValue& other) const;
  bool operator!=(const ControlPointValue& other) const { return !(*this == other); }

  // Different types order by type number; otherwise by payload (points by x*x + y*y, messages
  // and configurations by object identity, addresses by signed slots). Unset is never smaller
  // or greater.
  bool operator<(const ControlPointValue& other) const;
  bool operator>(const ControlPointValue& other) const { return other < *this; }

  // Arithmetic between values of the same type (nothing happens across types, or for unset,
  // message and configuration values). Integers wrap; an integer division by zero, or an
  // address slot divided by a zero slot, leaves that number unchanged.
  ControlPointValue& operator+=(const ControlPointValue& other);
  ControlPointValue& operator-=(const ControlPointValue& other);
  ControlPointValue& operator*=(const ControlPointValue& other);
  ControlPointValue& operator/=(const ControlPointValue& other);

  // 1 << type, plus a hash of the payload (32-bit wrap).
  uint32 HashCode() const;

  // The value's text without its type ("true", "%f", "%li", the string, "%f,%f", "msg=%p",
  // "cfg=%p", the address text, "%lli", "null").
  korvel::String SaveValueToString() const;

  // The value takes type t and the payload read from text (the inverse of SaveValueToString
  // for every type but message and configuration, which get no reference). An unknown type
  // makes the value unset.
  void SetValueFromString(const korvel::String& text, int t);

  // The debug text used in logs ("unset", "value(i)=5" ...).
  korvel::String ToString() const;

  // Writes "ControlPointValue %p: " and the debug line to standard output; message and
  // configuration payloads follow with their own print-out.
  void PrintToStream() const;

  // The float's bit pattern.
  static uint32 GetBits(float f);

  // Flattenable: the type byte (plus 0x40 when a time stamp follows), the time stamp when it is
  // not 0, then the payload, little-endian.
  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return CONTROL_POINT_VALUE_TYPE_CODE; }
  // For a configuration the size of its archive, built to measure it; when that cannot be
  // built (logged) the size reported is 4096, and Flatten then writes the header byte(s) and
  // zeros up to 4096 bytes, so that the two agree.
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // -1 with the value unchanged on an empty or short buffer, a type number above 9, or a
  // payload that does not read. A string payload runs to its first NUL or to the end of the
  // buffer, never past it; bytes after the payload are ignored.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

  // Unflatten that also tells how many bytes the value took (header and payload; for a message
  // or configuration the flattened size of the message read), never more than numBytes. Lists
  // of values step from one value to the next with it.
  status_t Unflatten(const uint8* buffer, uint32 numBytes, uint32& numBytesUsed);

  // Process-wide fallbacks of the typed reads, alive for the whole process.
  static const korvel::String _blankString;
  static const korvel::Point _blankPoint;
  static const korvel::MessageRef _blankMsg;
  static const ConfigRef _blankConfig;
  static const ControlPointAddress _blankAddress;

 private:
  // Destroys the payload object of the current type (if it has one) without changing _type.
  void DestroyPayload();
  // Builds the empty payload object of type t (if it has one) without changing _type.
  void ConstructPayload(uint8 t);
  // The payload's flattened size, and the archive built to measure a configuration.
  uint32 PayloadFlattenedSize() const;

  union Payload {
    Payload() : int64Value(0) {}
    ~Payload() {}
    bool boolValue;
    float floatValue;
    int32 int32Value;
    int64 int64Value;
    korvel::String stringValue;
    korvel::Point pointValue;
    korvel::MessageRef messageValue;
    ConfigRef configValue;
    ControlPointAddress addressValue;
  };

  uint8 _type;
  uint32 _timeStamp;
  // The size the last FlattenedSize() reported for a configuration value, so that a Flatten whose
  // archive cannot be built fills exactly the bytes its caller set aside, never more.
  mutable uint32 _reportedConfigSize = 0;
  Payload _payload;
};

// A value that can be shared by reference and kept as a hash-table key.
class RefCountedControlPointValue : public ControlPointValue, public korvel::RefCountable {
 public:
  RefCountedControlPointValue() = default;
  explicit RefCountedControlPointValue(const ControlPointValue& v) : ControlPointValue(v) {}
};

using RefCountedControlPointValueRef = korvel::Ref<RefCountedControlPointValue>;

// Values of one type, time stamp 0.
ControlPointValue MakeBoolValue(bool b);
ControlPointValue MakeFloatValue(float f);
ControlPointValue MakeInt32Value(int32 i);
ControlPointValue MakeInt64Value(int64 i);
// A string value; an empty string value when the text cannot be copied.
ControlPointValue MakeStringValue(const char* text);
ControlPointValue MakeStringValue(const korvel::String& text);

}  // namespace vexo

#endif
