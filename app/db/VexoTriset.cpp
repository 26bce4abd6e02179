/*
 * Holds three node IDs and offers two views of them. Equality, hash and comparison depend on the
 * order of the corners, while the matching count ignores it. The ID -1 marks an empty corner, but
 * the helpers treat it like any other number.
 */
#include "app/db/VexoTriset.h"

#include <cstdint>

namespace vexo {

const char* const VEXO_TRISET_FIELD_NODES = "ts_n";

static constexpr int32 kNoNode = -1;
static constexpr uint32 kHashFactor = 1001;

VexoTriset::VexoTriset() : VexoTriset(kNoNode, kNoNode, kNoNode) {}

VexoTriset::VexoTriset(int32 id0, int32 id1, int32 id2) : _nodeIDs{id0, id1, id2} {}

VexoTriset::~VexoTriset() = default;

// The index is unsigned, so a negative argument turns into a large value and also gives -1.
int32 VexoTriset::GetNodeID(uint32 index) const {
  return (index < VEXO_TRISET_NUM_NODES) ? _nodeIDs[index] : kNoNode;
}

status_t VexoTriset::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  for (int32 id : _nodeIDs) {
    if (archive.AddInt32(VEXO_TRISET_FIELD_NODES, id) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoTriset::SetFromArchive(const korvel::Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < VEXO_TRISET_NUM_NODES; i++) {
    // Each corner falls back separately: with items 4 and 5 only, the corners become 4, 5, -1.
    if (archive.FindInt32(VEXO_TRISET_FIELD_NODES, i, _nodeIDs[i]) != B_NO_ERROR) {
      _nodeIDs[i] = kNoNode;
    }
  }
  return B_NO_ERROR;
}

bool VexoTriset::IsEqualTo(const VexoDBObject& other) const {
  const VexoTriset* t = dynamic_cast<const VexoTriset*>(&other);
  return t != nullptr && VexoDBObject::IsEqualTo(other) && CompareNodeIDs(*t) == 0;
}

uint32 VexoTriset::HashCodeByNodeIDs() const {
  // The casts come before the arithmetic because unsigned overflow wraps, while signed overflow is
  // undefined. Corners 3, 7, 9 give 3 + 7007 + 9018009 = 9025019.
  return static_cast<uint32>(_nodeIDs[0]) + kHashFactor * static_cast<uint32>(_nodeIDs[1]) +
         kHashFactor * kHashFactor * static_cast<uint32>(_nodeIDs[2]);
}

int32 VexoTriset::CompareNodeIDs(const VexoTriset& other) const {
  for (uint32 i = 0; i < VEXO_TRISET_NUM_NODES; i++) {
    // The first differing corner decides: 1, 2, 3 against 1, 5, 0 gives 5 - 2 = 3, and the last
    // corner is not looked at.
    if (other._nodeIDs[i] != _nodeIDs[i]) {
      // The difference of two int32 values can leave the int32 range; held to it, the result
      // keeps its sign instead of wrapping.
      const int64 diff = static_cast<int64>(other._nodeIDs[i]) - _nodeIDs[i];
      if (diff > INT32_MAX) return INT32_MAX;
      if (diff < INT32_MIN) return INT32_MIN;
      return static_cast<int32>(diff);
    }
  }
  return 0;
}

uint32 VexoTriset::GetMatchingPointCount(const VexoTriset& other) const {
  uint32 count = 0;
  for (uint32 i = 0; i < VEXO_TRISET_NUM_NODES; i++) {
    // A repeated corner is counted once: 1, 1, 2 against 1, 5, 6 gives 1, not 2.
    bool repeatsEarlier = false;
    for (uint32 j = 0; j < i; j++) {
      if (_nodeIDs[j] == _nodeIDs[i]) repeatsEarlier = true;
    }
    if (repeatsEarlier) continue;
    for (int32 otherID : other._nodeIDs) {
      if (otherID == _nodeIDs[i]) {
        count++;
        // Stopping at the first hit keeps duplicates on the other side from counting twice.
        break;
      }
    }
  }
  return count;
}

}  // namespace vexo
