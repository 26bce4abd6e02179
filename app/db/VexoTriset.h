// VexoTriset.h: a triangle of three map nodes used for panning ('dboi', the node
// "default/maps/<id>/sets/<n>"), with the hash, ordering and overlap helpers the map scene uses
// to find triangles again.
#ifndef VEXO_DB_VEXOTRISET_H
#define VEXO_DB_VEXOTRISET_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field name: the three corner node IDs as three int32 items.
extern const char* const VEXO_TRISET_FIELD_NODES;  // "ts_n"

constexpr uint32 VEXO_TRISET_NUM_NODES = 3;

// VexoTriset: a value class without times.
class VexoTriset : public VexoDBObject {
 public:
  // Corners -1, -1, -1 (none).
  VexoTriset();
  VexoTriset(int32 id0, int32 id1, int32 id2);
  VexoTriset(const VexoTriset& other) = default;
  VexoTriset& operator=(const VexoTriset& other) = default;
  ~VexoTriset() override;

  // SaveToArchive: the base fields and what code, then the three IDs as three "ts_n" items,
  // always. B_ERROR when an add fails.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, triangle unchanged, for an archive of another class; otherwise the
  // base fields and "ts_n" items 0 to 2 one by one (a missing or mistyped item gives -1), and
  // B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_TRISET; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoTriset"; }

  // IsEqualTo: another triangle (or a derived class) with equal base fields and the same three IDs
  // in the same order.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // HashCodeByNodeIDs: ID0 + 1001 * ID1 + 1001 * 1001 * ID2 in wrapping unsigned 32-bit
  // arithmetic; the order of the corners matters.
  uint32 HashCodeByNodeIDs() const;

  // CompareNodeIDs: at the first corner where the IDs differ, other's ID minus this one's (held to
  // the int32 range, so the sign is always right); 0 when all three are equal.
  int32 CompareNodeIDs(const VexoTriset& other) const;

  // GetMatchingPointCount: how many distinct IDs of this triangle occur anywhere among other's
  // corners (0 to 3); 3 means the same triangle whatever the order of the corners.
  uint32 GetMatchingPointCount(const VexoTriset& other) const;

  // The corner IDs; an index of 3 or more reads as -1.
  int32 GetNodeID(uint32 index) const;

 private:
  int32 _nodeIDs[VEXO_TRISET_NUM_NODES];
};

}  // namespace vexo

#endif
