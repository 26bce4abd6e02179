// VexoCueList.h: a cue list ('dbob'), the order in which the frames' cue list players play cues.
// It holds only the base fields; its content is the list of its child entry nodes
// (VexoCueEntry) below "default/cuelists/<id>".
#ifndef VEXO_DB_VEXOCUELIST_H
#define VEXO_DB_VEXOCUELIST_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// VexoCueList: a value class with times; archive, equality and text are the base's.
class VexoCueList : public VexoDBObject {
 public:
  VexoCueList() = default;
  VexoCueList(const VexoCueList& other) = default;
  VexoCueList& operator=(const VexoCueList& other) = default;
  ~VexoCueList() override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_CUE_LIST; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoCueList"; }

  // IsEqualTo: another cue list (or a class derived from it) with equal base fields.
  bool IsEqualTo(const VexoDBObject& other) const override;
};

}  // namespace vexo

#endif
