/*
 * Turns an address into its value category and hands that number, with the other arguments
 * unchanged, to the catalogue lookups that return the text and range normalizers; nothing is
 * stored or cached here.
 */
#include "app/db/MixerValueNormalizers.h"

#include "app/controlpoints/AddressCategories.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/ValueParseNormalizer.h"

namespace vexo {

int32 GetMixerValueCategory(const ControlPointAddress& address) {
  int32 category = -1;
  if (GetAddressInfo(address, &category) < 0) return -1;
  return category;
}

ControlPointValueNormalizerRef GetMixerValueParseNormalizer(int32 category, uint32 parseKind,
                                                            bool relative) {
  return GetValueParseNormalizer(category, parseKind, relative);
}

ControlPointValueNormalizerRef GetMixerClampNormalizer(int32 category) {
  return GetNormalizerForValueCategory(category);
}

}  // namespace vexo
