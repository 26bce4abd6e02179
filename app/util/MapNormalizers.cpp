/*
 * Normalizers that translate by lookup or comparison instead of arithmetic. The map class keeps
 * one table for each direction; PutMapping fills both, and a value found in neither goes to the
 * optional fallback. The comparison and isolate classes reduce a raw value to a bool, so
 * converting back yields a fixed value and not the original. The getters at the end share static
 * or cached instances and take no lock.
 */
#include "app/util/MapNormalizers.h"

#include "app/util/NormalizerText.h"

namespace vexo {

MapControlPointValueNormalizer::MapControlPointValueNormalizer(
    const ControlPointValueNormalizerRef& fallback, const ControlPointValue& raw,
    const ControlPointValue& normalized, bool caseSensitive)
    : _fallback(fallback), _caseSensitive(caseSensitive) {
  // A constructor cannot report; a pair that does not fit was logged by PutMapping's tables and
  // simply does not map.
  (void)PutMapping(raw, normalized);
}

// Storing and looking up both go through here, so "Off" and "OFF" meet at one key. The case rule
// must not change once pairs are stored, or their keys would no longer be found. Mapped values are
// kept as given, so shown text keeps its own case.
ControlPointValue MapControlPointValueNormalizer::GetKey(const ControlPointValue& v) const {
  if (_caseSensitive || (v.GetType() != CPV_TYPE_STRING)) return v;
  return MakeStringValue(v.GetString().ToUpperCase());
}

status_t MapControlPointValueNormalizer::PutMapping(const ControlPointValue& raw,
                                                    const ControlPointValue& normalized) {
  const ControlPointValue rawKey = GetKey(raw);
  const ControlPointValue normKey = GetKey(normalized);
  // Holds the earlier value for this key, needed if the second table cannot take its half of the
  // pair.
  ControlPointValue replaced;
  bool didReplace = false;
  if (_forward.Put(rawKey, normalized, replaced, &didReplace) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  // The last pair wins in this direction: after mapping 1 and then 2 to "on", "on" converts back
  // to 2.
  if (_reverse.Put(normKey, raw) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    // Undo the forward half, giving back the pair it replaced rather than losing it.
    if (didReplace) {
      (void)_forward.Put(rawKey, replaced);  // replaces in place: cannot need memory
    } else {
      (void)_forward.Remove(rawKey);
    }
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

ControlPointValue MapControlPointValueNormalizer::Lookup(
    const korvel::Hashtable<ControlPointValue, ControlPointValue>& table,
    const ControlPointValue& v, bool forward) const {
  const ControlPointValue* found = table.GetValue(GetKey(v));
  if (found != nullptr) return *found;
  // The fallback receives the value as it came in, not the upper-case key. Without a fallback an
  // unknown value gives unset.
  if (_fallback.IsValid()) {
    return forward ? _fallback->NormalizeValue(v) : _fallback->DenormalizeValue(v);
  }
  return ControlPointValue();
}

ControlPointValue MapControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  return Lookup(_forward, raw, true);
}

ControlPointValue MapControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& normalized) const {
  return Lookup(_reverse, normalized, false);
}

// The stored pairs play no part in typing: the fallback alone decides, and without one each
// character is refused.
status_t MapControlPointValueNormalizer::FilterInputCharacter(korvel::String& textSoFar,
                                                              char typed) const {
  return _fallback.IsValid() ? _fallback->FilterInputCharacter(textSoFar, typed) : korvel::B_ERROR;
}

ComparisonControlPointValueNormalizer::ComparisonControlPointValueNormalizer(
    const ControlPointValue& comparison, const ControlPointValue& trueValue,
    const ControlPointValue& falseValue, int32 op)
    : _comparison(comparison), _trueValue(trueValue), _falseValue(falseValue), _op(op) {}

// The two or-equal cases negate the opposite test, so a pair for which neither less nor greater
// holds passes both. An unknown operator gives false.
ControlPointValue ComparisonControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  bool result = false;
  switch (_op) {
    case CPV_COMPARE_EQUAL:
      result = (raw == _comparison);
      break;
    case CPV_COMPARE_LESS:
      result = (raw < _comparison);
      break;
    case CPV_COMPARE_LESS_OR_EQUAL:
      result = !(raw > _comparison);
      break;
    case CPV_COMPARE_GREATER:
      result = (raw > _comparison);
      break;
    case CPV_COMPARE_GREATER_OR_EQUAL:
      result = !(raw < _comparison);
      break;
    case CPV_COMPARE_NOT_EQUAL:
      result = !(raw == _comparison);
      break;
    default:
      break;
  }
  return MakeBoolValue(result);
}

// Anything other than a bool true, unset included, gives the false value.
ControlPointValue ComparisonControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& normalized) const {
  const bool isTrue = (normalized.GetType() == CPV_TYPE_BOOL) && normalized.GetBool();
  return isTrue ? _trueValue : _falseValue;
}

// Keeps only whether the number is positive: 5 becomes true, and true converts back to 1. Other
// types, floats included, count as false.
ControlPointValue IsolateNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  return MakeBoolValue((raw.GetType() == CPV_TYPE_INT32) && (raw.GetInt32() > 0));
}

ControlPointValue IsolateNormalizer::DenormalizeValue(const ControlPointValue& normalized) const {
  const bool isTrue = (normalized.GetType() == CPV_TYPE_BOOL) && normalized.GetBool();
  return MakeInt32Value(isTrue ? 1 : 0);
}

ControlPointValueNormalizerRef GetNotNormalizer() {
  // Holds the pair false to true; the opposite pair is added once below. There is no fallback, so
  // a value that is not a bool gives unset. The case flag has no effect on bool keys.
  static MapControlPointValueNormalizer s_not(ControlPointValueNormalizerRef(),
                                              MakeBoolValue(false), MakeBoolValue(true), true);
  static bool s_filled = false;
  if (!s_filled) {
    s_filled = true;
    (void)s_not.PutMapping(MakeBoolValue(true), MakeBoolValue(false));
    // Set once with the second pair, as later calls return the filled instance.
    s_not.SetDataTypeKey(3);
  }
  return SharedNormalizerRef(s_not);
}

ControlPointValueNormalizerRef GetEqualityNormalizer(const ControlPointValue& value) {
  // Nothing is ever removed, so the table gains an entry for each distinct value that is asked for
  // and stored.
  static korvel::Hashtable<ControlPointValue, ControlPointValueNormalizerRef> s_table;
  const ControlPointValueNormalizerRef* found = s_table.GetValue(value);
  if (found != nullptr) return *found;
  // The true and false values are bools, so converting back gives a bool and never the value
  // compared with.
  ComparisonControlPointValueNormalizer* n = korvel::TryNew<ComparisonControlPointValueNormalizer>(
      value, MakeBoolValue(true), MakeBoolValue(false), CPV_COMPARE_EQUAL);
  if (n == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  // Ownership passes to the reference before the table is touched, so the instance survives a
  // failed Put for as long as the caller holds it.
  ControlPointValueNormalizerRef ref(n);
  // An instance that cannot be cached still works; the next call simply builds another.
  if (s_table.Put(value, ref) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  return ref;
}

ControlPointValueNormalizerRef GetIsolateNormalizer() {
  static IsolateNormalizer s_isolate;
  // Repeated on each call, which is harmless because the same key is written to the same instance.
  s_isolate.SetDataTypeKey(31);
  return SharedNormalizerRef(s_isolate);
}

}  // namespace vexo
