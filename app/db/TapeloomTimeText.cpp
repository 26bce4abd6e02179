/*
 * Turns sample counts into time texts and back by clamping the format number, fetching the shared
 * normalizer for it and checking the type of the value the normalizer returns.
 */
#include "app/db/TapeloomTimeText.h"

#include "app/controlpoints/ControlPointValue.h"
#include "app/util/TimeDisplayNormalizers.h"

namespace vexo {

using korvel::int32;
using korvel::int64;
using korvel::status_t;
using korvel::uint32;

// The test is made on the signed number, so -1 becomes 0 instead of a huge unsigned value; 6 stays
// 6 and 7 becomes 0.
uint32 ClampTapeloomTimeFormat(int32 timeFormat) {
  return (timeFormat >= 0 && timeFormat <= 6) ? static_cast<uint32>(timeFormat) : 0;
}

korvel::String TapeloomTimeToString(int64 samples, int32 timeFormat) {
  const ControlPointValueNormalizerRef n =
      GetSampleSMPTEDisplayNormalizer(ClampTapeloomTimeFormat(timeFormat));
  if (!n.IsValid()) return korvel::String();
  ControlPointValue raw;
  raw.SetInt64(samples);
  const ControlPointValue text = n->NormalizeValue(raw);
  return (text.GetType() == CPV_TYPE_STRING) ? text.GetString() : korvel::String();
}

status_t TapeloomTimeFromString(const korvel::String& text, int32 timeFormat, int64& out) {
  const ControlPointValueNormalizerRef n =
      GetSampleSMPTEDisplayNormalizer(ClampTapeloomTimeFormat(timeFormat));
  if (!n.IsValid()) return korvel::B_ERROR;
  ControlPointValue typed;
  if (typed.SetString(text) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const ControlPointValue raw = n->DenormalizeValue(typed);
  if (raw.GetType() != CPV_TYPE_INT64) return korvel::B_ERROR;
  // Written only once the type is known to be int64, so no error path touches the caller's value.
  out = raw.GetInt64();
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
