// MapNormalizers.h: the normalizers of control points whose values are not a continuous range:
// one-to-one translation of listed values (enumerations, the inverted on/off switch), comparison
// with a fixed value (a button lit while a control point holds one value), and the isolate flag.
//
// Like every normalizer these are set up once and then shared read-only; the getters below build
// their instances on first use without a lock and are meant for one thread per process (the GUI
// thread in the console, the server thread in a daemon).
#ifndef VEXO_UTIL_MAPNORMALIZERS_H
#define VEXO_UTIL_MAPNORMALIZERS_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// MapControlPointValueNormalizer: raw values translated one to one through a forward table, and
// back through its mirror image. A value that neither table holds goes to the fallback (when
// there is one) or gives an unset value.
class MapControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  // Holds fallback (may be null) until destroyed, then PutMapping(raw, normalized). Without case
  // sensitivity, string keys are compared upper-cased; the mapped values keep their case.
  MapControlPointValueNormalizer(const ControlPointValueNormalizerRef& fallback,
                                 const ControlPointValue& raw, const ControlPointValue& normalized,
                                 bool caseSensitive);

  // PutMapping: adds raw -> normalized and normalized -> raw, replacing the pair of an existing
  // key. 0, or -1 when a table cannot grow; a failed call leaves both tables as they were.
  status_t PutMapping(const ControlPointValue& raw, const ControlPointValue& normalized);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const override;
  // The fallback's answer; -1 without a fallback.
  status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const override;

  bool IsCaseSensitive() const { return _caseSensitive; }
  uint32 GetNumMappings() const { return _forward.GetNumItems(); }

 private:
  // The table key for v: v itself, or an upper-cased string when not case sensitive.
  ControlPointValue GetKey(const ControlPointValue& v) const;
  ControlPointValue Lookup(const korvel::Hashtable<ControlPointValue, ControlPointValue>& table,
                           const ControlPointValue& v, bool forward) const;

  korvel::Hashtable<ControlPointValue, ControlPointValue> _forward;
  korvel::Hashtable<ControlPointValue, ControlPointValue> _reverse;
  ControlPointValueNormalizerRef _fallback;
  bool _caseSensitive;
};

// Comparison operator codes.
enum : int32 {
  CPV_COMPARE_EQUAL = 0,
  CPV_COMPARE_LESS,
  CPV_COMPARE_LESS_OR_EQUAL,
  CPV_COMPARE_GREATER,
  CPV_COMPARE_GREATER_OR_EQUAL,
  CPV_COMPARE_NOT_EQUAL,
};

// ComparisonControlPointValueNormalizer: a raw value normalizes to the bool outcome of (value op
// comparison value), under the value ordering in which values of different types are never
// equal; true denormalizes to a copy of the true value, anything else to the false value.
class ComparisonControlPointValueNormalizer : public IControlPointValueNormalizer {
 public:
  ComparisonControlPointValueNormalizer(const ControlPointValue& comparison,
                                        const ControlPointValue& trueValue,
                                        const ControlPointValue& falseValue, int32 op);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const override;

  const ControlPointValue& GetComparisonValue() const { return _comparison; }

 private:
  ControlPointValue _comparison;
  ControlPointValue _trueValue;
  ControlPointValue _falseValue;
  int32 _op;
};

// IsolateNormalizer: a 32-bit integer above 0 is true, everything else false; true denormalizes
// to the integer 1, anything else to 0.
class IsolateNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const override;
};

// GetNotNormalizer: the shared inverted on/off (false <-> true), key 3, case sensitive.
ControlPointValueNormalizerRef GetNotNormalizer();

// GetEqualityNormalizer: a counted reference to the comparison normalizer "equal to value"
// (true value bool true, false value bool false, key -1), one instance per distinct value, kept
// for the life of the process. A null reference when the instance cannot be built (logged).
ControlPointValueNormalizerRef GetEqualityNormalizer(const ControlPointValue& value);

// GetIsolateNormalizer: the shared isolate normalizer, key 31.
ControlPointValueNormalizerRef GetIsolateNormalizer();

}  // namespace vexo

#endif
