// MixerValueNormalizers.h: the two normalizers through which the mixer-settings payload shows,
// parses and clamps the values of its entries, chosen by the value category of an entry's first
// address (GetAddressInfo). Kept in one place so that the payload names the catalogue once.
#ifndef VEXO_DB_MIXERVALUENORMALIZERS_H
#define VEXO_DB_MIXERVALUENORMALIZERS_H

#include "app/controlpoints/ControlPointValueNormalizer.h"

namespace vexo {

// The value category of the control points of address; -1 when the grammar does not know them.
int32 GetMixerValueCategory(const ControlPointAddress& address);

// GetMixerValueParseNormalizer: the text normalizer of category (parseKind: the time-code format;
// relative: the operand of an increase, decrease, multiply or divide); empty when there is none.
// Shared instances; any thread once built.
ControlPointValueNormalizerRef GetMixerValueParseNormalizer(int32 category, uint32 parseKind,
                                                            bool relative);

// GetMixerClampNormalizer: the range normalizer of category, whose 0.0 and 1.0 give the lowest and
// highest raw value; empty for an unknown category.
ControlPointValueNormalizerRef GetMixerClampNormalizer(int32 category);

}  // namespace vexo

#endif
