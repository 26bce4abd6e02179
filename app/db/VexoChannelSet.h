// VexoChannelSet.h: an "Index Set" ('dbom') at "default/csets/<id>": a named choice of indices
// (channels, buses, players ...) of one category of control points, with the indices selected
// by default and the indices that may be chosen at all. Subcue types refer to it by ID.
#ifndef VEXO_DB_VEXOCHANNELSET_H
#define VEXO_DB_VEXOCHANNELSET_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/IndexRange.h"
#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_CHANNEL_SET_FIELD_CATEGORY;        // "cs_cat" (message)
extern const char* const VEXO_CHANNEL_SET_FIELD_ALLOWED_RANGES;  // "cs_allow" (index ranges)
extern const char* const VEXO_CHANNEL_SET_FIELD_DEFAULT_RANGES;  // "cs_ranges" (index ranges)

// VexoChannelSet: a value class with times.
class VexoChannelSet : public VexoDBObject {
 public:
  // Empty default and allowed ranges; category (-1, 0, 0, 0, 0, 0, 0, 0).
  VexoChannelSet();
  VexoChannelSet(const VexoChannelSet& other) = default;
  VexoChannelSet& operator=(const VexoChannelSet& other) = default;
  ~VexoChannelSet() override;

  // SaveToArchive: the base part, then always "cs_cat" (the archive of a list address set holding
  // the category alone), "cs_allow" and "cs_ranges". B_ERROR at the first failed step.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, set unchanged, when the base refuses the archive. Otherwise the two
  // range sets (missing: empty) and the category: the first address of the list address set
  // archived in "cs_cat", or (-1, 0, ...) when the field is missing, is not such an archive or
  // holds no address. B_ERROR when memory runs out (partly read).
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_CHANNEL_SET; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoChannelSet"; }

  // IsEqualTo: another channel set (or a derived class), same category slot by slot, base equal,
  // equal default and allowed ranges range by range.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " defaultRanges=[%1] allowedRanges=[%2] category=[%3]",
  // the ranges user-friendly with an empty set as "*", the category with the default translator.
  korvel::String ToString() const override;

  // GetDefaultCategory: the category of a new set, (-1, 0, 0, 0, 0, 0, 0, 0).
  static ControlPointAddress GetDefaultCategory();

  const IndexRangeSet& GetDefaultRanges() const { return _defaultRanges; }
  IndexRangeSet& GetDefaultRanges() { return _defaultRanges; }
  const IndexRangeSet& GetAllowedRanges() const { return _allowedRanges; }
  IndexRangeSet& GetAllowedRanges() { return _allowedRanges; }
  const ControlPointAddress& GetCategory() const { return _category; }
  void SetCategory(const ControlPointAddress& category) { _category = category; }

 private:
  IndexRangeSet _defaultRanges;
  IndexRangeSet _allowedRanges;
  ControlPointAddress _category;
};

}  // namespace vexo

#endif
