// PraxSpatial.h: the spatial engine's maps. A map (PV44Sonoplot) holds points (PV44Speaker:
// real speakers, virtual points that pass their share on, derived points that copy a weighted
// sum of other points, silent points) and triangles (PV44Triset) between three points. A source
// position inside a triangle gives its corners shares in proportion to their barycentric
// weights, in bary units (thousandths of the source, power-like); SpaceOut adds a map's levels
// to a bus's row of the bus-to-output matrix and PRAX_ConvertLinFadeLevelValue turns the summed
// row into linear gains and fader positions. Triangles refer to their corners by ID only, so a
// triangle whose corner is gone simply never contains a position.
#ifndef KZ700_PRAX_PRAXSPATIAL_H
#define KZ700_PRAX_PRAXSPATIAL_H

#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxMixerVectors.h"

namespace prax {

class PV44Sonoplot;

constexpr uint32 kSpeakerReal = 1;
constexpr uint32 kSpeakerVirtual = 2;
constexpr uint32 kSpeakerDerived = 3;
constexpr uint32 kSpeakerSilent = 4;

// SpeakerLink: a virtual link names the point that receives a share, a derived link the point
// whose level is copied.
struct SpeakerLink {
  uint32 id;
  uint32 speakerID;
  float weight;
};

class PV44Speaker {
 public:
  PV44Speaker(uint32 id, uint32 type, int32 output, float x, float y, float attenuation)
      : id(id), type(type), output(output), x(x), y(y), attenuation(attenuation) {}
  ~PV44Speaker();
  PV44Speaker(const PV44Speaker&) = delete;
  PV44Speaker& operator=(const PV44Speaker&) = delete;

  // IsLocalDSP: this simulated frame owns every point.
  static bool IsLocalDSP(uint32, int32) { return true; }
  // SetType: links that the new type does not use are emptied first.
  void SetType(uint32 newType);
  // PutVirtual, PutDerived: replace a link of the same ID; false without memory.
  bool PutVirtual(uint32 linkID, uint32 speakerID, float weight);
  bool RemoveVirtual(uint32 linkID);
  bool ChangeVirtualWeight(uint32 linkID, float weight);
  bool PutDerived(uint32 linkID, uint32 speakerID, float weight);
  bool RemoveDerived(uint32 linkID);
  void EmptyVirtual();
  void EmptyDerived();
  // DistributeToVirtuals: share × weight / total to each linked point found in the map.
  void DistributeToVirtuals(PV44Sonoplot* map, float share);
  // AddDerivedLevels: adds each linked point's level × weight to this point's level.
  void AddDerivedLevels(PV44Sonoplot* map);

  uint32 id;
  uint32 type;
  int32 output;
  float x, y;
  float level = 0;
  JHashtable virtualLinks{7};  // link ID -> SpeakerLink, owned
  JHashtable derivedLinks{7};
  float virtualWeightTotal = 0;
  float attenuation;  // a power ratio applied on output
};

class PV44Triset {
 public:
  PV44Triset(uint32 id, int32 a, int32 b, int32 c) : id(id), corner{a, b, c} {}
  bool Uses(int32 pointID) const {
    return corner[0] == pointID || corner[1] == pointID || corner[2] == pointID;
  }
  // Area: twice the signed area of the corners found in the map (0 when one is missing).
  float Area(PV44Sonoplot* map) const;
  // IsWithin: the weights of A, B and C in thousandths (summing to 1000) are written even when
  // the point is outside; degenerate triangles contain nothing.
  bool IsWithin(PV44Sonoplot* map, float x, float y, float weights[3]) const;

  uint32 id;
  int32 corner[3];
};

class PV44Sonoplot {
 public:
  explicit PV44Sonoplot(uint32 id) : id(id) {}
  ~PV44Sonoplot();
  PV44Sonoplot(const PV44Sonoplot&) = delete;
  PV44Sonoplot& operator=(const PV44Sonoplot&) = delete;

  // PutSpeaker, PutTriset: take ownership, replacing an object of the same ID; on failure the
  // new object is destroyed and false answered.
  bool PutSpeaker(PV44Speaker* point);
  bool RemoveSpeaker(uint32 pointID);
  PV44Speaker* FindSpeaker(uint32 pointID);
  bool ChangeSpeaker(uint32 pointID, uint32 type, int32 output, float x, float y,
                     float attenuation);
  bool PutTriset(PV44Triset* triangle);
  // RemoveTriset: every trajectory player forgets the triangle before it is freed.
  bool RemoveTriset(uint32 trisetID);
  PV44Triset* FindTriset(uint32 trisetID);
  // FindTrisetAtPoint: the first triangle in table order that contains the point.
  PV44Triset* FindTrisetAtPoint(float x, float y, float weights[3]);
  // Optimize: rebuilds the local table from every point this frame owns.
  void Optimize();
  // InitVols: every level to 0, then share × 1000 spread evenly over the real speakers.
  void InitVols(float share);
  // SpaceOut: derived levels, then each real or derived point's attenuated level added to its
  // output's record in the bus's matrix row.
  void SpaceOut(int32 bus);

  uint32 id;
  JHashtable speakers{7};       // point ID -> PV44Speaker, owned, insertion order
  JHashtable trisets{7};        // triangle ID -> PV44Triset, owned
  JHashtable localSpeakers{7};  // the points of this frame's DSP, not owned
};

float min3(float a, float b, float c);
float max3(float a, float b, float c);
// Area: twice the signed area (positive counter-clockwise); 0 when a point is missing.
float Area(const PV44Speaker* a, const PV44Speaker* b, const PV44Speaker* c);
void PRAX_AddLinFadeLevelValue(FadeLevelVector* v, int32 index, float value);
// PRAX_ConvertLinFadeLevelValue: each record's summed share becomes its linear gain and the
// fader position of that gain, with no fade left running.
void PRAX_ConvertLinFadeLevelValue(FadeLevelVector* v);
// DecibelsToPowerRatio: 0 at or below -99.9 dB.
float DecibelsToPowerRatio(float dB);
// The default taper's dB value and linear gain at a position clamped to 0 .. 2000.
float DefaultTaperDB(int32 position);
float DefaultTaperGain(int32 position);

// PRAX_Optimize: every map of the show document rebuilds its local table.
void PRAX_Optimize();

}  // namespace prax

#endif
