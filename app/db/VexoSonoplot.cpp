/*
 * Saves the points and links of a spatial map to archives, reads them back, compares them and
 * describes them as text. Each operation runs the base class's part first and then handles its own
 * fields; on reading, that order lets the base turn away a foreign archive before a field changes.
 * Some fields are left out of the archive while they hold their default, and a reader fills in the
 * same default for a missing one. Constructor, writer and reader therefore have to agree on every
 * default.
 */
#include "app/db/VexoSonoplot.h"

namespace vexo {

// These strings are the keys in stored archives. After a rename, older archives would still load,
// but with the default in place of the stored value.
const char* const VEXO_SPACE_NODE_FIELD_POSITION = "sn_pos";
const char* const VEXO_SPACE_NODE_FIELD_TYPE = "sn_type";
const char* const VEXO_SPACE_NODE_FIELD_OUTPUT = "sn_out";
const char* const VEXO_SPACE_NODE_FIELD_ATTENUATION = "sn_atn";

const char* const VEXO_SPACE_LINK_FIELD_TYPE = "sl_typ";
const char* const VEXO_SPACE_LINK_FIELD_TARGET = "sl_trg";
const char* const VEXO_SPACE_LINK_FIELD_WEIGHT = "sl_wgt";

// Written out like any other output number, unlike a missing link target, which is left out of the
// archive.
static constexpr int16 kNoOutput = -1;
static constexpr int32 kNoTarget = -1;
// Links with this weight are stored without it, so a different default would change the meaning of
// archives already written.
static constexpr float kDefaultLinkWeight = 1.0f;

VexoSonoplot::VexoSonoplot() = default;

VexoSonoplot::~VexoSonoplot() = default;

// The pointer form of dynamic_cast gives null for another class instead of throwing. The base
// comparison is named explicitly, as an unqualified call would recurse into this method.
bool VexoSonoplot::IsEqualTo(const VexoDBObject& other) const {
  return dynamic_cast<const VexoSonoplot*>(&other) != nullptr && VexoDBObject::IsEqualTo(other);
}

VexoSpaceNode::VexoSpaceNode()
    : _position(0.0f, 0.0f),
      _nodeType(VEXO_SPACE_NODE_TYPE_SPEAKER),
      _output(kNoOutput),
      _attenuation(0.0f) {}

VexoSpaceNode::~VexoSpaceNode() = default;

// An error returns at once, so the archive may already hold the base fields and some of the node's
// own.
status_t VexoSpaceNode::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // The && skips the add for an attenuation of 0, so leaving the field out does not count as a
  // failure.
  if (_attenuation != 0.0f &&
      archive.AddFloat(VEXO_SPACE_NODE_FIELD_ATTENUATION, _attenuation) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (archive.AddPoint(VEXO_SPACE_NODE_FIELD_POSITION, _position) != B_NO_ERROR ||
      archive.AddInt32(VEXO_SPACE_NODE_FIELD_TYPE, _nodeType) != B_NO_ERROR ||
      archive.AddInt16(VEXO_SPACE_NODE_FIELD_OUTPUT, _output) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

// The base call must stay first: it rejects an archive of another class while the node's own
// fields are still untouched.
status_t VexoSpaceNode::SetFromArchive(const korvel::Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // The fallback matters when a node is reused: without it, a value from earlier use could survive
  // an archive that lacks the field. The fields below follow the same pattern.
  if (archive.FindFloat(VEXO_SPACE_NODE_FIELD_ATTENUATION, _attenuation) != B_NO_ERROR) {
    _attenuation = 0.0f;
  }
  if (archive.FindPoint(VEXO_SPACE_NODE_FIELD_POSITION, _position) != B_NO_ERROR) {
    _position.Set(0.0f, 0.0f);
  }
  if (archive.FindInt32(VEXO_SPACE_NODE_FIELD_TYPE, _nodeType) != B_NO_ERROR) {
    _nodeType = VEXO_SPACE_NODE_TYPE_SPEAKER;
  }
  if (archive.FindInt16(VEXO_SPACE_NODE_FIELD_OUTPUT, _output) != B_NO_ERROR) _output = kNoOutput;
  return B_NO_ERROR;
}

// The null test comes first in the && chain, so n is not dereferenced for another class.
bool VexoSpaceNode::IsEqualTo(const VexoDBObject& other) const {
  const VexoSpaceNode* n = dynamic_cast<const VexoSpaceNode*>(&other);
  return n != nullptr && VexoDBObject::IsEqualTo(other) && _position.x() == n->_position.x() &&
         _position.y() == n->_position.y() && _nodeType == n->_nodeType && _output == n->_output &&
         _attenuation == n->_attenuation;
}

// No space separates the base text from "pos=", giving for example "name=[L1]pos=[1.500000,...". A
// test compares this text exactly.
korvel::String VexoSpaceNode::ToString() const {
  return VexoDBObject::ToString() +
         korvel::String("pos=[%1,%2] type=[%3] output=[%4] attenuation=[%5]")
             .Arg(static_cast<double>(_position.x()), "%f")
             .Arg(static_cast<double>(_position.y()), "%f")
             .Arg(_nodeType, "%li")
             .Arg(_output, "%i")
             .Arg(static_cast<double>(_attenuation), "%f");
}

// SetNodeType accepts any number, so a value outside the named types, such as 0, ends up here as
// false.
bool VexoSpaceNode::IsAssociatedWithSpeaker() const {
  return _nodeType == VEXO_SPACE_NODE_TYPE_SPEAKER || _nodeType == VEXO_SPACE_NODE_TYPE_DERIVED;
}

VexoSpaceLink::VexoSpaceLink()
    : _linkType(VEXO_SPACE_LINK_TYPE_VIRTUAL),
      _targetNodeID(kNoTarget),
      _weight(kDefaultLinkWeight) {}

VexoSpaceLink::~VexoSpaceLink() = default;

status_t VexoSpaceLink::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (_linkType != VEXO_SPACE_LINK_TYPE_VIRTUAL &&
      archive.AddInt32(VEXO_SPACE_LINK_FIELD_TYPE, _linkType) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Node 0 is a valid target and is written. Any negative target is left out, so -5 would read
  // back as -1.
  if (_targetNodeID >= 0 &&
      archive.AddInt32(VEXO_SPACE_LINK_FIELD_TARGET, _targetNodeID) != B_NO_ERROR) {
    return B_ERROR;
  }
  // The comparison is exact: 1.0 is left out, while a weight even slightly off it is stored.
  if (_weight != kDefaultLinkWeight &&
      archive.AddFloat(VEXO_SPACE_LINK_FIELD_WEIGHT, _weight) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

// As with nodes, the base check precedes all field changes. An archive with none of the three link
// fields yields a virtual link without a target and with weight 1.0.
status_t VexoSpaceLink::SetFromArchive(const korvel::Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.FindInt32(VEXO_SPACE_LINK_FIELD_TYPE, _linkType) != B_NO_ERROR) {
    _linkType = VEXO_SPACE_LINK_TYPE_VIRTUAL;
  }
  if (archive.FindInt32(VEXO_SPACE_LINK_FIELD_TARGET, _targetNodeID) != B_NO_ERROR) {
    _targetNodeID = kNoTarget;
  }
  if (archive.FindFloat(VEXO_SPACE_LINK_FIELD_WEIGHT, _weight) != B_NO_ERROR) {
    _weight = kDefaultLinkWeight;
  }
  return B_NO_ERROR;
}

bool VexoSpaceLink::IsEqualTo(const VexoDBObject& other) const {
  const VexoSpaceLink* l = dynamic_cast<const VexoSpaceLink*>(&other);
  return l != nullptr && VexoDBObject::IsEqualTo(other) && _linkType == l->_linkType &&
         _targetNodeID == l->_targetNodeID && _weight == l->_weight;
}

korvel::String VexoSpaceLink::ToString() const {
  return VexoDBObject::ToString() + korvel::String(" type=[%1] targetSpeaker=[%2] weight=[%3]")
                                        .Arg(_linkType, "%li")
                                        .Arg(_targetNodeID, "%li")
                                        .Arg(static_cast<double>(_weight), "%f");
}

}  // namespace vexo
