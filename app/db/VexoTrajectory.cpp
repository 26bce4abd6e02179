/*
 * Stores, restores, compares and prints trajectories and their nodes. A trajectory relies on the
 * base for its data and adds only a class check to equality, while a node adds a position and four
 * floats. A node writes both fields even at zero, and reading replaces whatever is missing with
 * zero, so no old value survives a successful read.
 */
#include "app/db/VexoTrajectory.h"

namespace vexo {

const char* const VEXO_TRAJECTORY_NODE_FIELD_POSITION = "p";
const char* const VEXO_TRAJECTORY_NODE_FIELD_VALUES = "d";

VexoTrajectory::VexoTrajectory() = default;

VexoTrajectory::~VexoTrajectory() = default;

// Without the cast, the check would rest on the base comparison alone. The result is used only as
// a yes or no, as there are no further fields to compare.
bool VexoTrajectory::IsEqualTo(const VexoDBObject& other) const {
  return dynamic_cast<const VexoTrajectory*>(&other) != nullptr && VexoDBObject::IsEqualTo(other);
}

VexoTrajectoryNode::VexoTrajectoryNode() : _position(0.0f, 0.0f), _values{0.0f, 0.0f, 0.0f, 0.0f} {}

VexoTrajectoryNode::~VexoTrajectoryNode() = default;

status_t VexoTrajectoryNode::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddPoint(VEXO_TRAJECTORY_NODE_FIELD_POSITION, _position) != B_NO_ERROR) {
    return B_ERROR;
  }
  // One add for all four values: the field never holds only some of them.
  return archive.AddData(VEXO_TRAJECTORY_NODE_FIELD_VALUES, korvel::TYPE_CODE_FLOAT, _values,
                         sizeof(_values));
}

status_t VexoTrajectoryNode::SetFromArchive(const korvel::Message& archive) {
  // The base must accept the archive before any member changes, which keeps the node intact on
  // refusal.
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.FindPoint(VEXO_TRAJECTORY_NODE_FIELD_POSITION, _position) != B_NO_ERROR) {
    _position.Set(0.0f, 0.0f);
  }
  // Items are looked up by index in the order of the enum, so reordering the enum would change the
  // meaning of stored data. A list holding just 200 and 0.5 gives duration 200, pan 0.5, and 0 for
  // divergence and level.
  for (uint32 i = 0; i < kNumValues; i++) {
    if (archive.FindFloat(VEXO_TRAJECTORY_NODE_FIELD_VALUES, i, _values[i]) != B_NO_ERROR) {
      _values[i] = 0.0f;
    }
  }
  return B_NO_ERROR;
}

bool VexoTrajectoryNode::IsEqualTo(const VexoDBObject& other) const {
  const VexoTrajectoryNode* n = dynamic_cast<const VexoTrajectoryNode*>(&other);
  if (n == nullptr || !VexoDBObject::IsEqualTo(other)) return false;
  if (_position.x() != n->_position.x() || _position.y() != n->_position.y()) return false;
  for (uint32 i = 0; i < kNumValues; i++) {
    if (_values[i] != n->_values[i]) return false;
  }
  return true;
}

korvel::String VexoTrajectoryNode::ToString() const {
  // The Arg calls must stay in placeholder order. The unit is literal text after %6, so a level of
  // -6 prints as "-6.000000dB".
  return VexoDBObject::ToString() +
         korvel::String(" pos=[%1,%2] duration=[%3] pan=[%4] div=[%5] level=[%6dB]")
             .Arg(static_cast<double>(_position.x()), "%f")
             .Arg(static_cast<double>(_position.y()), "%f")
             .Arg(static_cast<double>(_values[kDuration]), "%f")
             .Arg(static_cast<double>(_values[kPan]), "%f")
             .Arg(static_cast<double>(_values[kDivergence]), "%f")
             .Arg(static_cast<double>(_values[kLevel]), "%f");
}

}  // namespace vexo
