// StringNormalizers.h: small text normalizers for particular kinds of raw value (points, keyword
// tokens, the analog input scale, dynamics times, multitrack track numbers, IP addresses, decibel
// levels, makeup gain and repetition counts) and two combinators, one that swaps the directions of
// another normalizer and one that answers with fixed values.
//
// NormalizeValue gives the shown text as a string value (or an unset value when there is nothing
// to show); DenormalizeValue reads typed text from a string value (any other value reads as the
// empty text). Nothing here reports an error: text without a usable number reads as 0, held
// within the class's limits. Instances are set up once and then shared read-only.
#ifndef VEXO_UTIL_STRINGNORMALIZERS_H
#define VEXO_UTIL_STRINGNORMALIZERS_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "app/controlpoints/StringControlPointValueNormalizer.h"

namespace vexo {

// PointStringNormalizer: a point shows as "%g, %g"; text gives x and y from its first two tokens
// (separated by commas, blanks or tabs; a missing y is 0); text with no token gives unset.
class PointStringNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

// CategoryControlPointValueNormalizer: a 32-bit integer keyword token shows as the default
// address translator's word for it; a word (any case) parses to its token. Unset when the
// translator knows no such token or word, or when no translator is installed.
class CategoryControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

// AnalogScaleNormalizer: the analog input scale in decibels, -57 to +16 and +26.
class AnalogScaleNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

// DynamicsTimeDisplayNormalizer: times in sixths of a millisecond, shown "%li.%sms" with the
// sixths as two digits; parsed values are held between the minimum and 30000.
class DynamicsTimeDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  explicit DynamicsTimeDisplayNormalizer(int32 minimum) : _minimum(minimum) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
  // A typed '.' is appended when the text holds none yet (0); anything else is the caller's (-1).
  status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const override;

 private:
  int32 _minimum;
};

// TPLMTrackStringNormalizer: raw = track index (0..63) + 256 * sub-track (0..63), shown from 1
// as "3" or "3.2".
class TPLMTrackStringNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

// IPAddressNormalizer: a 32-bit integer IPv4 address (first number in the top byte) shown
// dotted; blanks may stand for the points when typed.
class IPAddressNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

// InverseControlPointValueNormalizer: the inner normalizer with its directions swapped; unset
// both ways without one. Holds the reference it is given (counting when that reference counts).
class InverseControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  explicit InverseControlPointValueNormalizer(const ControlPointValueNormalizerRef& inner)
      : _inner(inner) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& shown) const override;

 private:
  ControlPointValueNormalizerRef _inner;
};

// ConstantControlPointValueNormalizer: NormalizeValue always gives the shown value and
// DenormalizeValue the raw value.
class ConstantControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  ConstantControlPointValueNormalizer(const ControlPointValue& raw, const ControlPointValue& shown)
      : _raw(raw), _shown(shown) {}

  ControlPointValue NormalizeValue(const ControlPointValue&) const override { return _shown; }
  ControlPointValue DenormalizeValue(const ControlPointValue&) const override { return _raw; }

 private:
  ControlPointValue _raw;
  ControlPointValue _shown;
};

// DecibelStringNormalizer: a level in decibels; -90 and below show "-inf". Typed words: i... and
// n... give -90, z... 0, x... the maximum. A number typed without '+' is a cut unless asTyped,
// and is held between -90 and the maximum unless asTyped (then only the text range holds it).
class DecibelStringNormalizer : public StringControlPointValueNormalizer {
 public:
  DecibelStringNormalizer(const korvel::String& format, float textMinimum, float textMaximum,
                          float maximum, bool asTyped);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

 private:
  float _maximum;
  bool _asTyped;
};

// MakeupGainDecibelStringNormalizer: as the decibel text, with the limits -90 and +50 and the one
// word rule: text holding an i (either case) gives -90.
class MakeupGainDecibelStringNormalizer : public StringControlPointValueNormalizer {
 public:
  MakeupGainDecibelStringNormalizer(const korvel::String& format, float textMinimum,
                                    float textMaximum, bool asTyped);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

 private:
  bool _asTyped;
};

// RepetitionsDisplayNormalizer: a repetition count, negative meaning for ever ("Infinite"); text
// holding an f (either case: inf, Forever) gives -1.0.
class RepetitionsDisplayNormalizer : public StringControlPointValueNormalizer {
 public:
  RepetitionsDisplayNormalizer(const korvel::String& format, float textMinimum, float textMaximum);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

}  // namespace vexo

#endif
