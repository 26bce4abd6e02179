// VT4TestSupport.h: a configured frame for the host protocol's tests, and the point-list and
// answer builders they share.
#ifndef KZ700_SUBSYS_VT4TESTSUPPORT_H
#define KZ700_SUBSYS_VT4TESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxShowTestSupport.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/VT4Sub.h"

namespace vt4test {

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::Hex;
using prax::testing::Cat;
using prax::testing::ConfigureData;
using prax::testing::kFrameId;
using prax::testing::W;

// Addr: a tag-0 address.
inline Bytes Addr(int category, int i0, int i1 = 0, int space = 0) {
  return Cat({{0, (uint8_t)category}, W(i0), W(i1), {(uint8_t)space}});
}
// Int: a tag-2 integer of the groups needed.
inline Bytes Int(uint32_t v) {
  Bytes g;
  do {
    g.push_back((uint8_t)(v & 0x7F));
    v >>= 7;
  } while (v != 0);
  return Cat({{2, (uint8_t)g.size(), 0}, g});
}
inline Bytes Text(const std::string& t) { return Cat({{1}, W((int)t.size()), Bytes(t.begin(), t.end())}); }
inline const Bytes kCommit = {0x7F};

// An answer of the host protocol as the host receives it.
inline Bytes Answer(int code, const Bytes& data) { return Frame(0x31, 0x3E, kFrameId, Cat({{(uint8_t)code}, data})); }

// HostFrame: a frame configured with 16 inputs, 4 buses and 3 players, a show document and the
// output throttle at rest.
struct HostFrame : prax::testing::MixerFrame {
  HostFrame() {
    MDSERIAL_ResetThrottle();
    EXPECT_EQ(0, Dispatch(Frame(16, kFrameId, 0, ConfigureData(16, 4, 3, 4, 3))));
    EXPECT_EQ(0, Dispatch(Frame(17, kFrameId, 0, {})));
    Tick();
  }
  ~HostFrame() { prax::PRAX_FreeCues(); }
  int Host(int command, const Bytes& data) { return Dispatch(Frame(49, kFrameId, command, data)); }
  // Answers: the host protocol's answers with that code sent since from.
  std::vector<Bytes> Answers(int code, size_t from = 0) const {
    std::vector<Bytes> out;
    for (size_t i = from; i < sent.size(); i++) {
      const Bytes& r = sent[i];
      if (r.size() > 7 && r[3] == 0x31 && r[4] == 0x3E && r[6] == code) out.push_back(r);
    }
    return out;
  }
  uint32_t Read(int category, int i0, int i1 = 0, int space = 0) {
    uint32_t v = 0xFFFFFFFF;
    VT4GetValue(space, PV44ControlPointSpec{category, i0, i1, 0}, &v, nullptr);
    return v;
  }
};

}  // namespace vt4test

#endif
