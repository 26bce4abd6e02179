// VexoSubcueTypeHeader.h: the header of a subcue type ('dboq'), a named template of the subcue
// library and the capture window, stored at "default/stypes/<id>"; its data object
// (VexoSubcueTypeData) is the child node "stdata".
#ifndef VEXO_DB_VEXOSUBCUETYPEHEADER_H
#define VEXO_DB_VEXOSUBCUETYPEHEADER_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_SUBCUE_TYPE_HEADER_FIELD_CATEGORY;       // "sth_cat" (string)
extern const char* const VEXO_SUBCUE_TYPE_HEADER_FIELD_DISPLAY_ORDER;  // "sth_dow" (float)

// VexoSubcueTypeHeader: a value class with times.
class VexoSubcueTypeHeader : public VexoDBObject {
 public:
  // Empty category, display order 0.0.
  VexoSubcueTypeHeader();
  VexoSubcueTypeHeader(const VexoSubcueTypeHeader& other) = default;
  VexoSubcueTypeHeader& operator=(const VexoSubcueTypeHeader& other) = default;
  ~VexoSubcueTypeHeader() override;

  // SaveToArchive: the base part, then "sth_cat" unless empty and "sth_dow" unless 0.0.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, header unchanged, when the base refuses the archive or memory runs
  // out; missing or mistyped fields read as empty and 0.0.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SUBCUE_TYPE_HEADER; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoSubcueTypeHeader"; }

  // IsEqualTo: another header (or a derived class), base equal, equal category and order.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " category=[<category>] weight=[<order, %f>]".
  korvel::String ToString() const override;

  // The group under which the type is listed (column "Category").
  const korvel::String& GetCategory() const { return _category; }
  status_t SetCategory(const korvel::String& category);
  // Sort weight in lists (column "Display Order").
  float GetDisplayOrder() const { return _displayOrder; }
  void SetDisplayOrder(float order) { _displayOrder = order; }

 private:
  korvel::String _category;
  float _displayOrder;
};

}  // namespace vexo

#endif
