// VexoSonoplot.h: a spatial map ('dbog', the node "default/maps/<id>") and the points of it
// ('dboh', "default/maps/<id>/nodes/<n>": speakers and auxiliary points) with the links between
// them ('dboo', stored under the node a link leaves from). The map window builds its scene from
// these and the sync-map payload refers to maps by ID. The triangle sets and pictures of a map are
// in VexoTriset.h and VexoSpacePic.h.
//
// A node, link, triangle or picture archive of another class (a what code neither 0 nor the
// class's own) is refused with B_ERROR and changes nothing, as the map itself does.
#ifndef VEXO_DB_VEXOSONOPLOT_H
#define VEXO_DB_VEXOSONOPLOT_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Point.h"

namespace vexo {

// Archive field names of a node.
extern const char* const VEXO_SPACE_NODE_FIELD_POSITION;     // "sn_pos" (point)
extern const char* const VEXO_SPACE_NODE_FIELD_TYPE;         // "sn_type" (int32)
extern const char* const VEXO_SPACE_NODE_FIELD_OUTPUT;       // "sn_out" (int16)
extern const char* const VEXO_SPACE_NODE_FIELD_ATTENUATION;  // "sn_atn" (float)

// Archive field names of a link.
extern const char* const VEXO_SPACE_LINK_FIELD_TYPE;    // "sl_typ" (int32)
extern const char* const VEXO_SPACE_LINK_FIELD_TARGET;  // "sl_trg" (int32)
extern const char* const VEXO_SPACE_LINK_FIELD_WEIGHT;  // "sl_wgt" (float)

// Node types ("sn_type").
enum : int32 {
  VEXO_SPACE_NODE_TYPE_SPEAKER = 1,
  VEXO_SPACE_NODE_TYPE_VIRTUAL = 2,
  VEXO_SPACE_NODE_TYPE_DERIVED = 3,
  VEXO_SPACE_NODE_TYPE_SILENT = 4,
};

// Link types ("sl_typ"): 0 is a virtual link, any other value a derived link.
constexpr int32 VEXO_SPACE_LINK_TYPE_VIRTUAL = 0;

// VexoSonoplot: the map itself, a value class with times and no fields beyond the base (its name
// is the map's name). Archive, equality and text are the base's.
class VexoSonoplot : public VexoDBObject {
 public:
  VexoSonoplot();
  VexoSonoplot(const VexoSonoplot& other) = default;
  VexoSonoplot& operator=(const VexoSonoplot& other) = default;
  ~VexoSonoplot() override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SONOPLOT; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoSonoplot"; }

  // IsEqualTo: another map (or a derived class) with equal base fields.
  bool IsEqualTo(const VexoDBObject& other) const override;
};

// VexoSpaceNode: a point of a map, a value class without times.
class VexoSpaceNode : public VexoDBObject {
 public:
  // Position (0, 0), type speaker, output -1 (none), attenuation 0 dB.
  VexoSpaceNode();
  VexoSpaceNode(const VexoSpaceNode& other) = default;
  VexoSpaceNode& operator=(const VexoSpaceNode& other) = default;
  ~VexoSpaceNode() override;

  // SaveToArchive: the base fields and what code, then "sn_atn" unless the attenuation is 0, then
  // "sn_pos", "sn_type" and "sn_out" always. B_ERROR at the first failed add.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, node unchanged, for an archive of another class; otherwise the base
  // fields, "sn_atn" (default 0), "sn_pos" (default (0, 0)), "sn_type" (default 1) and "sn_out"
  // (default -1), a missing or mistyped key giving its default, and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SPACE_NODE; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoSpaceNode"; }

  // IsEqualTo: another node (or a derived class) with equal base fields, positions (exact float
  // comparison), types, outputs and attenuations.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed directly by
  // "pos=[<x>,<y>] type=[<n>] output=[<n>] attenuation=[<dB>]".
  korvel::String ToString() const override;

  // IsAssociatedWithSpeaker: true for the speaker and derived types, which drive an output.
  bool IsAssociatedWithSpeaker() const;

  const korvel::Point& GetPosition() const { return _position; }
  void SetPosition(const korvel::Point& position) { _position = position; }
  int32 GetNodeType() const { return _nodeType; }
  void SetNodeType(int32 type) { _nodeType = type; }
  // The output the node feeds; -1 none.
  int16 GetOutput() const { return _output; }
  void SetOutput(int16 output) { _output = output; }
  // The node's trim level in dB.
  float GetAttenuation() const { return _attenuation; }
  void SetAttenuation(float dB) { _attenuation = dB; }

 private:
  korvel::Point _position;
  int32 _nodeType;
  int16 _output;
  float _attenuation;
};

// VexoSpaceLink: a link from the node it is stored under to a target node, a value class without
// times.
class VexoSpaceLink : public VexoDBObject {
 public:
  // Virtual link, target -1 (none), weight 1.0.
  VexoSpaceLink();
  VexoSpaceLink(const VexoSpaceLink& other) = default;
  VexoSpaceLink& operator=(const VexoSpaceLink& other) = default;
  ~VexoSpaceLink() override;

  // SaveToArchive: the base fields and what code, then "sl_typ" unless 0, "sl_trg" when 0 or more
  // and "sl_wgt" unless exactly 1.0. B_ERROR at the first failed add.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, link unchanged, for an archive of another class; otherwise the base
  // fields, "sl_typ" (default 0), "sl_trg" (default -1) and "sl_wgt" (default 1.0), a missing or
  // mistyped key giving its default, and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SPACE_LINK; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoSpaceLink"; }

  // IsEqualTo: another link (or a derived class) with equal base fields, types, targets and
  // weights.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " type=[<n>] targetSpeaker=[<n>] weight=[<%f>]".
  korvel::String ToString() const override;

  int32 GetLinkType() const { return _linkType; }
  void SetLinkType(int32 type) { _linkType = type; }
  // The node the link leads to; negative means none.
  int32 GetTargetNodeID() const { return _targetNodeID; }
  void SetTargetNodeID(int32 id) { _targetNodeID = id; }
  // The share passed along the link (a derived link shows it as 10 * log10(weight) dB).
  float GetWeight() const { return _weight; }
  void SetWeight(float weight) { _weight = weight; }

 private:
  int32 _linkType;
  int32 _targetNodeID;
  float _weight;
};

}  // namespace vexo

#endif
