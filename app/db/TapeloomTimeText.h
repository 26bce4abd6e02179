// TapeloomTimeText.h: the time texts of multitrack positions (64-bit sample counts) in one of the
// seven time formats of the sample-count time normalizer, as the deck and envelope text forms
// write and read them. Stateless apart from the shared normalizers, which live for the whole
// program; one thread at a time (the normalizer getters take no lock).
#ifndef VEXO_DB_TAPELOOMTIMETEXT_H
#define VEXO_DB_TAPELOOMTIMETEXT_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

// ClampTapeloomTimeFormat: the time format to use for a caller's number: 0 to 6 as given, any
// other number 0.
korvel::uint32 ClampTapeloomTimeFormat(korvel::int32 timeFormat);

// TapeloomTimeToString: the time text of samples in the format ("-" before a negative count);
// empty for 0x7FFFFFFFFFFFFFFF (no position).
korvel::String TapeloomTimeToString(korvel::int64 samples, korvel::int32 timeFormat);

// TapeloomTimeFromString: B_NO_ERROR with the sample count in out, or B_ERROR (out unchanged)
// when the normalizer gives no 64-bit value for the text.
korvel::status_t TapeloomTimeFromString(const korvel::String& text, korvel::int32 timeFormat,
                                        korvel::int64& out);

}  // namespace vexo

#endif
