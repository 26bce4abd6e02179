// PraxSpatialTestSupport.h: a show frame (8 inputs, 4 buses, 4 outputs) whose maps and
// trajectories are built over the link with the spatial commands (18), and the field encoders
// those commands take.
#ifndef KZ700_PRAX_PRAXSPATIALTESTSUPPORT_H
#define KZ700_PRAX_PRAXSPATIALTESTSUPPORT_H

#include <math.h>

#include "kz700/prax/PraxShowTestSupport.h"
#include "kz700/prax/PraxSpatial.h"
#include "kz700/prax/PraxTrajectory.h"

namespace prax {
namespace testing {

// Coord: a map coordinate in three bytes.
inline Bytes Coord(float v) {
  const uint32 n = (uint32)lroundf((v + 1000.0f) * 1000.0f);
  return Bytes{(uint8_t)(n & 0x7F), (uint8_t)((n >> 7) & 0x7F), (uint8_t)((n >> 14) & 0x7F)};
}
// Long: a 35-bit count in five bytes.
inline Bytes Long(uint32 v) {
  Bytes b;
  for (int k = 0; k < 5; k++) b.push_back((uint8_t)((v >> (7 * k)) & 0x7F));
  return b;
}
// Signed: a pan or divergence of -1 .. +1 in two bytes.
inline Bytes Signed(float v) { return W((int)lroundf((v + 1.0f) * 8192.0f)); }

struct SpatialFrame : ShowFrame {
  SpatialFrame() : ShowFrame(2) {}
  int Sp(int command, const Bytes& data = {}) {
    return Dispatch(kz700test::Frame(18, kFrameId, command, data));
  }
  // NewPoint: 18/2 with or without the attenuation field.
  int NewPoint(int map, int point, int type, int output, float x, float y, int attenuation = -1) {
    Bytes d = Cat({W(map), W(point), {(uint8_t)type}, W(output), Coord(x), Coord(y)});
    if (attenuation >= 0) d = Cat({d, W(attenuation)});
    return Sp(2, d);
  }
  int NewTriangle(int map, int id, int a, int b, int c) {
    return Sp(3, Cat({W(map), W(id), W(a), W(b), W(c)}));
  }
  // Triangle map: map 1 with speakers 1, 2 and 3 at (0, 0), (10, 0), (0, 10) on outputs 0, 1
  // and 2, and triangle 1 between them.
  void TriangleMap() {
    EXPECT_EQ(0, Sp(1, W(1)));
    EXPECT_EQ(0, NewPoint(1, 1, 1, 0, 0, 0));
    EXPECT_EQ(0, NewPoint(1, 2, 1, 1, 10, 0));
    EXPECT_EQ(0, NewPoint(1, 3, 1, 2, 0, 10));
    EXPECT_EQ(0, NewTriangle(1, 1, 1, 2, 3));
  }
  // Node: 18/4 (or 20, 35) with pan and divergence 0, level position 1000 and an index when
  // given.
  int Node(int trajectory, float x, float y, uint32 duration, int index = -1, int command = 4,
           int bus = 0) {
    Bytes d = Cat({W(trajectory), {(uint8_t)bus}, Coord(x), Coord(y), Signed(0), Signed(0), W(1000),
                   Long(duration)});
    if (index >= 0) d = Cat({d, Long((uint32)index)});
    return Sp(command, d);
  }
  // Place: 18/17, the bus's source at (x, y) with pan, divergence and level as 0 .. 127.
  int Place(int bus, float x, float y, int pan = 64, int divergence = 0, int level = 127) {
    return Sp(17, Cat({{(uint8_t)bus}, Coord(x), Coord(y), {(uint8_t)pan, (uint8_t)divergence, (uint8_t)level}}));
  }
  static float Gain(int bus, int output) { return cpvMatrixLevel[bus].records[output].gain; }
  static PV44TrajectoryPlayer& Player(int bus) { return gTrajectoryPlayers[bus]; }
};

}  // namespace testing
}  // namespace prax

#endif
