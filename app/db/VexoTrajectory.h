// VexoTrajectory.h: a path along which a sound moves over a spatial map ('dboj', the node
// "default/traj/<id>") and its points ('dbok', the children of that node): where each point lies,
// how long the segment to it takes and the pan, divergence and level applied there. Sync-map
// entries play a trajectory by its ID.
#ifndef VEXO_DB_VEXOTRAJECTORY_H
#define VEXO_DB_VEXOTRAJECTORY_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Point.h"

namespace vexo {

// Archive field names of a node.
extern const char* const VEXO_TRAJECTORY_NODE_FIELD_POSITION;  // "p" (point)
extern const char* const VEXO_TRAJECTORY_NODE_FIELD_VALUES;    // "d" (four float items)

// VexoTrajectory: a value class with times and no fields beyond the base (its name is the
// trajectory's name). Archive and text are the base's.
class VexoTrajectory : public VexoDBObject {
 public:
  VexoTrajectory();
  VexoTrajectory(const VexoTrajectory& other) = default;
  VexoTrajectory& operator=(const VexoTrajectory& other) = default;
  ~VexoTrajectory() override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_TRAJECTORY; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoTrajectory"; }

  // IsEqualTo: another trajectory (or a derived class) with equal base fields.
  bool IsEqualTo(const VexoDBObject& other) const override;
};

// VexoTrajectoryNode: one point of a trajectory, a value class without times.
class VexoTrajectoryNode : public VexoDBObject {
 public:
  // Position (0, 0), duration, pan, divergence and level 0.
  VexoTrajectoryNode();
  VexoTrajectoryNode(const VexoTrajectoryNode& other) = default;
  VexoTrajectoryNode& operator=(const VexoTrajectoryNode& other) = default;
  ~VexoTrajectoryNode() override;

  // SaveToArchive: the base fields and what code, then "p" and "d" (duration, pan, divergence,
  // level as four float items in one add), both always. B_ERROR when an add fails.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, node unchanged, for an archive of another class; otherwise the base
  // fields, "p" (missing or mistyped: (0, 0)) and "d" items 0 to 3 one by one (each missing item
  // gives 0), and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_TRAJECTORY_NODE; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoTrajectoryNode"; }

  // IsEqualTo: another node (or a derived class) with equal base fields, positions and four values
  // (exact float comparisons).
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by
  // " pos=[<x>,<y>] duration=[<ms>] pan=[<v>] div=[<v>] level=[<v>dB]", every value with "%f".
  korvel::String ToString() const override;

  const korvel::Point& GetPosition() const { return _position; }
  void SetPosition(const korvel::Point& position) { _position = position; }
  // Time of the segment to this point, in milliseconds.
  float GetDuration() const { return _values[kDuration]; }
  void SetDuration(float ms) { _values[kDuration] = ms; }
  float GetPan() const { return _values[kPan]; }
  void SetPan(float pan) { _values[kPan] = pan; }
  float GetDivergence() const { return _values[kDivergence]; }
  void SetDivergence(float divergence) { _values[kDivergence] = divergence; }
  // Level at this point, in dB.
  float GetLevel() const { return _values[kLevel]; }
  void SetLevel(float dB) { _values[kLevel] = dB; }

 private:
  // Item numbers of "d".
  enum { kDuration = 0, kPan, kDivergence, kLevel, kNumValues };

  korvel::Point _position;
  float _values[kNumValues];
};

}  // namespace vexo

#endif
