// ValueTexts.h: the texts that typed-value controls show for a raw control-point value, the
// values they read back from typed text, and the clamp of a typed value to a float range. Shared by
// the text widget and the line edit wrapper. context names the translation context of "true",
// "false" and "t"/"T".
#ifndef VEXO_WIDGETS_VALUETEXTS_H
#define VEXO_WIDGETS_VALUETEXTS_H

#include <QString>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"

namespace vexo {

// The display normalizer's text when it gives one (display may be null), else by type: unset
// empty, bool "true"/"false", float "%.02f", int32 and int64 decimal, string, address text, "???".
QString FormatValueText(const ControlPointValue& raw, const IControlPointValueNormalizer* display,
                        const char* context);

// The display normalizer's value when it reads the text, else a string value without a range,
// else a value of the range's raw type; numbers that do not parse (an empty text, a lone sign,
// letters) give an unset value.
ControlPointValue ParseValueText(const QString& text, const IControlPointValueNormalizer* display,
                                 const FloatControlPointValueNormalizer* range,
                                 const char* context);

// Brings value within the range's raw minimum and maximum (nothing without a range).
void ClampToRawRange(ControlPointValue& value, const FloatControlPointValueNormalizer* range);

// Whether the range's raw values are numbers.
bool IsNumericRange(const FloatControlPointValueNormalizer* range);

// Floats that are not finite are never sent.
bool IsFiniteValue(const ControlPointValue& v);

}  // namespace vexo

#endif
