// VexoSubcueTypeData.h: the data object of a subcue type ('dbor'), the child "stdata" of the
// type's header node: which control-point sets a subcue of the type covers and how the indices
// of each category are chosen.
#ifndef VEXO_DB_VEXOSUBCUETYPEDATA_H
#define VEXO_DB_VEXOSUBCUETYPEDATA_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/db/SelectorSavedState.h"
#include "app/db/VexoDBObject.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_SUBCUE_TYPE_DATA_FIELD_PARAMETER_SETS;  // "cps_ps" (int32 values)
extern const char* const VEXO_SUBCUE_TYPE_DATA_FIELD_SELECTORS;       // "cps_cs" (message)

// Selector states keyed by category address.
using SelectorStateTable = korvel::Hashtable<ControlPointAddress, SelectorSavedState>;

// VexoSubcueTypeData: a value class without times. "cps_cs" holds one message field per
// selector, named by the category address in the null translator's text form (numbers only), so
// that the archive does not depend on the keyword table.
class VexoSubcueTypeData : public VexoDBObject {
 public:
  VexoSubcueTypeData() = default;
  // Copies every field, lists and tables included (a copy made while memory runs out may be
  // partial; the containers log it).
  VexoSubcueTypeData(const VexoSubcueTypeData& other) = default;
  VexoSubcueTypeData& operator=(const VexoSubcueTypeData& other) = default;
  ~VexoSubcueTypeData() override;

  // SaveToArchive: the base part, each set ID as a "cps_ps" value in list order, then "cps_cs"
  // (always, also when empty) with one field per selector in table order. B_ERROR at the first
  // failed step.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, object unchanged, when the base refuses the archive. Otherwise the
  // list and the table are rebuilt: "cps_ps" values up to the first missing one, and each message
  // field of "cps_cs" whose name parses as an address (null translator) and whose value reads as
  // a selector state; other fields are skipped, and a later field for the same address replaces
  // the earlier one. B_ERROR when memory runs out (the object may then be partly read).
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SUBCUE_TYPE_DATA; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoSubcueTypeData"; }

  // IsEqualTo: another data object (or a derived class), base equal, the set ID lists equal in
  // order, and tables of equal size whose entries have the same channel set ID and manual ranges
  // under the same address (the in-use flag is not compared).
  bool IsEqualTo(const VexoDBObject& other) const override;

  // The IDs of the chosen control-point sets (VexoParameterSet), in order.
  const korvel::Queue<int32>& GetParameterSetIDs() const { return _parameterSetIDs; }
  korvel::Queue<int32>& GetParameterSetIDs() { return _parameterSetIDs; }
  // The selector states by category address.
  const SelectorStateTable& GetSelectorStates() const { return _selectors; }
  SelectorStateTable& GetSelectorStates() { return _selectors; }

 private:
  korvel::Queue<int32> _parameterSetIDs;
  SelectorStateTable _selectors;
};

}  // namespace vexo

#endif
