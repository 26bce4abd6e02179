// StringControlPointValueNormalizer.h: the normalizer whose normalized form is text: a raw value
// printed through a printf-style format, and typed text parsed back into a raw value of the kind
// the format names, with an optional scale and offset undone, a quantum snapped to and a range
// clamped to.
#ifndef VEXO_CONTROLPOINTS_STRINGCONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_STRINGCONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "korvel/util/String.h"

namespace vexo {

// The most characters a printed value keeps.
constexpr uint32 kMaxNormalizedTextLength = 255;

class StringControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  // The value type comes from the format; no range, clamp off.
  explicit StringControlPointValueNormalizer(const korvel::String& format);
  // The same with a range; clamp on.
  StringControlPointValueNormalizer(const korvel::String& format, const ControlPointValue& minimum,
                                    const ControlPointValue& maximum);

  // The value type a format names, from its first deciding conversion letter: "f" float (2),
  // "s" string (4), "d" "i" "l" "u" "x" a 32-bit integer (3) or, followed by "l", a 64-bit one
  // (9), "L" 64-bit; "%%" is no conversion; other letters keep a conversion open. 0 when none.
  int32 GetTypeFromFormat(const korvel::String& format) const;

  // The raw value times the scale plus the offset (those that are set), printed with the format
  // into at most kMaxNormalizedTextLength characters; a string value. The empty string when the
  // scaled value's type differs from the value type. The format is only ever given one argument
  // and only its first value conversion prints it (converted to what that conversion reads);
  // further conversions, "*" widths and "%n" print nothing.
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  // The text (trimmed; a non-string value reads as empty) as a raw value of the value type,
  // snapped to the quantum, the offset subtracted and the scale divided out, then clamped when
  // clamp is on. Unset for a value type that text does not give.
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

  const korvel::String& GetFormat() const { return _format; }

  // Settings, filled in by whoever sets the normalizer up, before it is shared. The value type
  // may also be made bool (1) or address (8), which no format gives.
  int32 GetValueType() const { return _valueType; }
  void SetValueType(int32 type) { _valueType = type; }
  const ControlPointValue& GetMinimum() const { return _minimum; }
  const ControlPointValue& GetMaximum() const { return _maximum; }
  bool GetClamp() const { return _clamp; }
  void SetClamp(bool clamp) { _clamp = clamp; }
  const ControlPointValue& GetScale() const { return _scale; }
  void SetScale(const ControlPointValue& v) { _scale = v; }
  const ControlPointValue& GetOffset() const { return _offset; }
  void SetOffset(const ControlPointValue& v) { _offset = v; }
  const ControlPointValue& GetQuantum() const { return _quantum; }
  void SetQuantum(const ControlPointValue& v) { _quantum = v; }

 private:
  korvel::String _format;
  int32 _valueType;
  ControlPointValue _minimum;
  ControlPointValue _maximum;
  bool _clamp;
  ControlPointValue _scale;
  ControlPointValue _offset;
  ControlPointValue _quantum;
};

}  // namespace vexo

#endif
