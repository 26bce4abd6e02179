#include "kz700/prax/PraxSpatial.h"

#include <gtest/gtest.h>

#include "kz700/prax/PraxSpatialTestSupport.h"
#include "kz700/prax/PraxTapers.h"

namespace prax {
namespace {

using testing::Cat;
using testing::SpatialFrame;
using testing::W;

// Gains pass through the point attenuation of position 760 (about 0 dB) and the level table.
constexpr float kGainTolerance = 2e-3f;

// Corners: a map with the points given (IDs 1 ..), every one a real speaker on output ID - 1.
struct Corners {
  explicit Corners(std::initializer_list<std::pair<float, float>> points) {
    uint32 id = 1;
    for (const auto& p : points) {
      EXPECT_TRUE(map.PutSpeaker(PraxNew<PV44Speaker>(id, 1, (int32)id - 1, p.first, p.second, 1.0f)));
      id++;
    }
  }
  PV44Sonoplot map{1};
};

TEST(PraxSpatial, ContainmentAndWeights) {
  Corners c({{0, 0}, {10, 0}, {0, 10}, {5, 5}, {20, 20}});
  const PV44Triset ccw(1, 1, 2, 3), cw(2, 1, 3, 2);
  struct Case {
    float x, y;
    bool within;
    float wa, wb, wc;  // of corners 1, 2 and 3; -1 where the box test stops before them
  } cases[] = {
      {0, 0, true, 1000, 0, 0},           // a corner
      {5, 0, true, 500, 500, 0},          // on an edge
      {5, 5, true, 0, 500, 500},          // on the long edge
      {2, 2, true, 600, 200, 200},
      {5, -0.00005f, true, 500, 500, 0},  // just outside the box, weights still not negative
      {5, -0.001f, false, -1, -1, -1},    // past the margin
      {6, 6, false, -200, 600, 600},      // inside the box, outside the triangle
  };
  for (const Case& k : cases) {
    for (const PV44Triset* t : {&ccw, &cw}) {
      float w[3] = {-1, -1, -1};
      EXPECT_EQ(k.within, t->IsWithin(&c.map, k.x, k.y, w)) << k.x << "," << k.y << " triangle " << t->id;
      const bool clockwise = t == &cw;
      EXPECT_FLOAT_EQ(k.wa, w[0]) << k.x << "," << k.y;
      EXPECT_FLOAT_EQ(clockwise ? k.wc : k.wb, w[1]) << k.x << "," << k.y;
      EXPECT_FLOAT_EQ(clockwise ? k.wb : k.wc, w[2]) << k.x << "," << k.y;
      if (k.wa >= 0 || k.within) {
        EXPECT_FLOAT_EQ(1000, w[0] + w[1] + w[2]);
      }
    }
  }
}

TEST(PraxSpatial, DegenerateTrianglesNeverContainAPoint) {
  Corners c({{0, 0}, {10, 0}, {20, 0}, {0, 10}});
  float w[3];
  const PV44Triset collinear(1, 1, 2, 3), missing(2, 1, 2, 9), twice(3, 1, 1, 4);
  for (const PV44Triset* t : {&collinear, &missing, &twice}) {
    EXPECT_FALSE(t->IsWithin(&c.map, 10, 0, w)) << t->id;
    EXPECT_FALSE(t->IsWithin(&c.map, 0, 0, w)) << t->id;
  }
  EXPECT_EQ(0, missing.Area(&c.map));
  // A triangle whose corner is deleted stays in the map but contains nothing any more.
  ASSERT_TRUE(c.map.PutTriset(PraxNew<PV44Triset>(4, 1, 2, 4)));
  EXPECT_NE(nullptr, c.map.FindTrisetAtPoint(1, 1, w));
  EXPECT_TRUE(c.map.RemoveSpeaker(4));
  EXPECT_EQ(nullptr, c.map.FindTrisetAtPoint(1, 1, w));
  EXPECT_NE(nullptr, c.map.FindTriset(4));
}

TEST(PraxSpatial, OfTwoTrianglesSharingAnEdgeTheFirstStoredWins) {
  Corners c({{0, 0}, {10, 0}, {0, 10}, {10, 10}});
  ASSERT_TRUE(c.map.PutTriset(PraxNew<PV44Triset>(7, 2, 4, 3)));
  ASSERT_TRUE(c.map.PutTriset(PraxNew<PV44Triset>(3, 1, 2, 3)));
  float w[3];
  const PV44Triset* t = c.map.FindTrisetAtPoint(5, 5, w);  // on the shared edge
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(7u, t->id);
  // Replacing a triangle stores it anew, behind the other.
  ASSERT_TRUE(c.map.PutTriset(PraxNew<PV44Triset>(7, 2, 4, 3)));
  EXPECT_EQ(3u, c.map.FindTrisetAtPoint(5, 5, w)->id);
}

TEST(PraxSpatial, VirtualAndDerivedPoints) {
  Corners c({{0, 0}, {10, 0}});
  PV44Speaker* v = PraxNew<PV44Speaker>(10, kSpeakerVirtual, -1, 0.0f, 0.0f, 1.0f);
  ASSERT_TRUE(c.map.PutSpeaker(v));
  ASSERT_TRUE(v->PutVirtual(1, 1, 2));
  ASSERT_TRUE(v->PutVirtual(2, 2, 1));
  EXPECT_FLOAT_EQ(3, v->virtualWeightTotal);
  ASSERT_TRUE(v->ChangeVirtualWeight(1, 3));
  EXPECT_FLOAT_EQ(4, v->virtualWeightTotal);
  c.map.InitVols(0);
  v->DistributeToVirtuals(&c.map, 1000);
  EXPECT_FLOAT_EQ(750, c.map.FindSpeaker(1)->level);
  EXPECT_FLOAT_EQ(250, c.map.FindSpeaker(2)->level);
  EXPECT_FALSE(v->ChangeVirtualWeight(9, 1));
  // Links to deleted points, or none at all, pass nothing on.
  ASSERT_TRUE(c.map.RemoveSpeaker(1));
  ASSERT_TRUE(v->RemoveVirtual(2));
  c.map.InitVols(0);
  v->DistributeToVirtuals(&c.map, 1000);
  EXPECT_FLOAT_EQ(0, c.map.FindSpeaker(2)->level);
  EXPECT_FLOAT_EQ(3, v->virtualWeightTotal);
  // A type change drops the links the new type does not use.
  v->SetType(kSpeakerDerived);
  EXPECT_EQ(0u, v->virtualLinks.GetNumItems());
  EXPECT_FLOAT_EQ(0, v->virtualWeightTotal);
  ASSERT_TRUE(v->PutDerived(1, 2, 0.5f));
  c.map.FindSpeaker(2)->level = 800;
  v->level = 0;
  v->AddDerivedLevels(&c.map);
  EXPECT_FLOAT_EQ(400, v->level);
}

TEST(PraxSpatial, InitVolsSpreadsOverRealSpeakersOnly) {
  Corners c({{0, 0}, {10, 0}});
  ASSERT_TRUE(c.map.PutSpeaker(PraxNew<PV44Speaker>(5, kSpeakerSilent, 4, 0.0f, 0.0f, 1.0f)));
  c.map.FindSpeaker(5)->level = 9;
  c.map.InitVols(0.5f);
  EXPECT_FLOAT_EQ(250, c.map.FindSpeaker(1)->level);
  EXPECT_FLOAT_EQ(250, c.map.FindSpeaker(2)->level);
  EXPECT_FLOAT_EQ(0, c.map.FindSpeaker(5)->level);
  c.map.InitVols(0);
  EXPECT_FLOAT_EQ(0, c.map.FindSpeaker(1)->level);
}

// ---- Rendering through the commands -----------------------------------------------------------

TEST(PraxSpatial, APositionRendersTheBusRow) {
  SpatialFrame f;
  f.TriangleMap();
  ASSERT_EQ(&f.Player(0), TrajectoryPlayerFor(0));
  EXPECT_EQ(Doc_FindSonoplotByID(1), f.Player(0).mapA);  // the first map goes to every player

  EXPECT_EQ(0, f.Place(0, 0, 0));
  EXPECT_NEAR(1.0f, f.Gain(0, 0), kGainTolerance);
  EXPECT_FLOAT_EQ(0, f.Gain(0, 1));
  EXPECT_FLOAT_EQ(0, f.Gain(0, 3));
  EXPECT_FLOAT_EQ(0, cpvMatrixLevel[0].records[3].current);
  EXPECT_NEAR(global_tapers[0]->lut_db_to_mm[2000], cpvMatrixLevel[0].records[0].current, 1.0f);
  EXPECT_EQ(-1, cpvMatrixLevel[0].records[0].owner);
  EXPECT_FLOAT_EQ(0, f.Gain(1, 0));  // other buses keep their rows

  EXPECT_EQ(0, f.Place(0, 2, 2));  // weights 600, 200, 200
  EXPECT_NEAR(BARYtoLIN(600), f.Gain(0, 0), kGainTolerance);
  EXPECT_NEAR(BARYtoLIN(200), f.Gain(0, 1), kGainTolerance);
  EXPECT_NEAR(BARYtoLIN(200), f.Gain(0, 2), kGainTolerance);
  float power = 0;
  for (int o = 0; o < 4; o++) power += f.Gain(0, o) * f.Gain(0, o);
  EXPECT_NEAR(1.0f, power, 0.01f);

  // A position outside every triangle leaves the row silent.
  EXPECT_EQ(0, f.Place(0, 50, 50));
  for (int o = 0; o < 4; o++) EXPECT_FLOAT_EQ(0, f.Gain(0, o));
}

TEST(PraxSpatial, VirtualWeightsFromTheCommands) {
  SpatialFrame f;
  f.TriangleMap();
  EXPECT_EQ(0, f.NewPoint(1, 4, 2, 16383, -10, -10));  // a virtual point, feeding no output itself
  EXPECT_EQ(0, f.NewTriangle(1, 2, 4, 2, 3));
  EXPECT_EQ(0, f.Sp(13, Cat({W(1), W(4), W(1), W(1), W(200)})));  // to speaker 1, weight 2
  EXPECT_EQ(0, f.Sp(13, Cat({W(1), W(4), W(2), W(2), W(100)})));  // to speaker 2, weight 1
  EXPECT_EQ(0, f.Place(0, -10, -10));
  EXPECT_NEAR(BARYtoLIN(666.667f), f.Gain(0, 0), kGainTolerance);
  EXPECT_EQ(0, f.Sp(26, Cat({W(1), W(4), W(1), W(3000)})));  // weight 3
  EXPECT_EQ(0, f.Place(0, -10, -10));
  EXPECT_NEAR(BARYtoLIN(750), f.Gain(0, 0), kGainTolerance);
  EXPECT_NEAR(BARYtoLIN(250), f.Gain(0, 1), kGainTolerance);
  EXPECT_FLOAT_EQ(0, f.Gain(0, 2));
  // Link removal: 37 takes the virtual link when there is no derived one, silently.
  EXPECT_EQ(0, f.Sp(37, Cat({W(1), W(4), W(1)})));
  EXPECT_EQ(0, f.Place(0, -10, -10));
  EXPECT_NEAR(1.0f, f.Gain(0, 1), kGainTolerance);
  EXPECT_EQ(23, f.Sp(15, Cat({W(1), W(4), W(1)})));  // gone already
}

TEST(PraxSpatial, OutputsOutsideTheMatrixContributeNothing) {
  SpatialFrame f;
  f.TriangleMap();
  EXPECT_EQ(0, f.Sp(18, Cat({W(1), W(2), W(4)})));  // totaloutputs is 4
  EXPECT_EQ(0, f.Place(0, 5, 0));
  EXPECT_NEAR(BARYtoLIN(500), f.Gain(0, 0), kGainTolerance);
  for (int o = 1; o < 4; o++) EXPECT_FLOAT_EQ(0, f.Gain(0, o)) << o;
  PV44Sonoplot* map = Doc_FindSonoplotByID(1);
  ASSERT_TRUE(map->ChangeSpeaker(2, 1, -1, 10, 0, 1.0f));
  EXPECT_EQ(0, f.Place(0, 5, 0));
  for (int o = 1; o < 4; o++) EXPECT_FLOAT_EQ(0, f.Gain(0, o)) << o;
  EXPECT_NEAR(BARYtoLIN(500), f.Gain(0, 0), kGainTolerance);
}

TEST(PraxSpatial, TwoEqualMapsAtHalfPanRenderAsOne) {
  SpatialFrame f;
  f.TriangleMap();
  EXPECT_EQ(0, f.Place(0, 2, 3));
  float one[4];
  for (int o = 0; o < 4; o++) one[o] = f.Gain(0, o);
  EXPECT_EQ(0, f.Sp(24, Cat({{0}, W(1), W(1)})));
  EXPECT_EQ(f.Player(0).mapA, f.Player(0).mapB);
  EXPECT_EQ(0, f.Place(0, 2, 3, 127 / 2));
  f.Player(0).panBase = 0.5f;  // exactly half
  f.Player(0).SpaceOut();
  for (int o = 0; o < 4; o++) EXPECT_NEAR(one[o], f.Gain(0, o), 1e-3) << o;
}

TEST(PraxSpatial, SilentCornersCompensateTheOthers) {
  SpatialFrame f;
  f.TriangleMap();
  const float p0 = global_tapers[0]->lut_db_to_mm[2000];
  const float half = DecibelsToPowerRatio(DefaultTaperDB((int32)(500 * p0 * 0.001f)));
  ASSERT_LT(half, 1.0f);
  EXPECT_EQ(0, f.Place(0, 5, 0));  // corners 1 and 2 at 500 each
  EXPECT_NEAR(BARYtoLIN(500), f.Gain(0, 0), kGainTolerance);
  EXPECT_EQ(0, f.Sp(10, Cat({W(1), W(2), {4}})));  // corner 2 silent
  EXPECT_EQ(0, f.Place(0, 5, 0));
  EXPECT_NEAR(BARYtoLIN(500 * half), f.Gain(0, 0), kGainTolerance);
  EXPECT_LT(f.Gain(0, 0), BARYtoLIN(500) - 0.01f);
  EXPECT_FLOAT_EQ(0, f.Gain(0, 1));
}

TEST(PraxSpatial, PointAttenuationFromAFaderPosition) {
  SpatialFrame f;
  EXPECT_EQ(0, f.Sp(1, W(1)));
  EXPECT_EQ(0, f.NewPoint(1, 1, 1, 0, 0, 0));
  EXPECT_EQ(0, f.NewPoint(1, 2, 1, 0, 0, 0, 520));
  EXPECT_EQ(0, f.NewPoint(1, 3, 1, 0, 0, 0, 0));
  PV44Sonoplot* map = Doc_FindSonoplotByID(1);
  EXPECT_FLOAT_EQ(DecibelsToPowerRatio(global_tapers[0]->lut_mm_to_db[760]), map->FindSpeaker(1)->attenuation);
  EXPECT_NEAR(0.1f, map->FindSpeaker(2)->attenuation, 1e-3);
  EXPECT_FLOAT_EQ(0, map->FindSpeaker(3)->attenuation);
  // 36 changes an existing point the same way.
  EXPECT_EQ(0, f.Sp(36, Cat({W(1), W(3), {3}, W(2), testing::Coord(1), testing::Coord(2)})));
  EXPECT_EQ(3u, map->FindSpeaker(3)->type);
  EXPECT_EQ(2, map->FindSpeaker(3)->output);
  EXPECT_NEAR(2.0f, map->FindSpeaker(3)->y, 1e-3);
  EXPECT_FLOAT_EQ(map->FindSpeaker(1)->attenuation, map->FindSpeaker(3)->attenuation);
}

}  // namespace
}  // namespace prax
